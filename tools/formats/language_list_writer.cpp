// The language list of a map, written from its layout.
#include "tools/formats/language_list_writer.h"

#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace formats {

LanguageListWriter& LanguageListWriter::SetLeadingValues(uint32_t first, uint32_t second) {
  first_ = first;
  second_ = second;
  return *this;
}

LanguageListWriter& LanguageListWriter::SetGap(uint32_t bytes) {
  // After SetGapBytes, a length other than that of its bytes makes Build write filler instead of
  // them.
  gap_ = bytes;
  return *this;
}

LanguageListWriter& LanguageListWriter::SetGapBytes(const std::vector<uint8_t>& bytes) {
  gap_bytes_ = bytes;
  gap_ = static_cast<uint32_t>(bytes.size());
  return *this;
}

LanguageListWriter& LanguageListWriter::SetStoredCount(uint32_t count) {
  has_stored_count_ = true;
  stored_count_ = count;
  return *this;
}

LanguageListWriter& LanguageListWriter::Add(uint16_t language_id, uint16_t flags, uint16_t extra_value) {
  entries_.push_back({language_id, flags, extra_value});
  return *this;
}

std::vector<uint8_t> LanguageListWriter::Build() const {
  // The head: two multi-byte values, then the list's position, known once
  // the head's length is.
  BitOStream head;
  CodeWriter(&head).MbUnsigned(first_).MbUnsigned(second_);
  // The 4 is this field's own size: leading values of 1 byte each and a gap of 3 give 2 + 4 + 3 =
  // 9.
  const uint32_t position = static_cast<uint32_t>(head.Bytes().size()) + 4 + gap_;

  BitOStream out;
  CodeWriter writer(&out);
  writer.MbUnsigned(first_).MbUnsigned(second_).U32(position);
  writer.Raw(gap_bytes_.size() == gap_ ? gap_bytes_ : std::vector<uint8_t>(gap_, 0xA5));
  // A stored count replaces only this number; the loop below still writes the entries added.
  writer.MbUnsigned(has_stored_count_ ? stored_count_ : static_cast<uint32_t>(entries_.size()));
  for (const Entry& entry : entries_) {
    writer.MbUnsigned(entry.language_id).MbUnsigned(entry.flags);
    // 0x6 & 0xC is 4, so the value follows; 0x3 & 0xC is 0, so it is left out.
    if ((entry.flags & kFlagExtraValue) != 0) writer.MbUnsigned(entry.extra_value);
  }
  // Empty means failure and nothing else: a list that went through holds at least the position's
  // four bytes.
  if (writer.Status() != libqeld::kErrNone) return {};
  return out.Bytes();
}

}  // namespace formats
