// LanguageListWriter: the language list of a map (the road map's
// "search/countriesdata" section) as stored, written from its layout:
//
//   first value            multi-byte unsigned 32-bit (not used by the engine)
//   second value           multi-byte unsigned 32-bit (not used by the engine)
//   list position          unsigned 32-bit little-endian, from the section start
//   ... any bytes up to the list position (SetGap) ...
//   entry count n          multi-byte unsigned 32-bit
//   n entries              language id, flags: multi-byte unsigned 16-bit each;
//                          an extra multi-byte 16-bit value when flags & 0xC
//
//   LanguageListWriter list;
//   list.Add(27, 0x2).Add(37, 0x3).Add(33, 0x6, 9);
//   std::vector<uint8_t> section = list.Build();
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_LANGUAGE_LIST_WRITER_H_
#define TOOLS_FORMATS_LANGUAGE_LIST_WRITER_H_

#include <cstdint>
#include <vector>

namespace formats {

class LanguageListWriter {
 public:
  // Flag bits of an entry.
  static constexpr uint16_t kFlagDefault = 0x1;
  static constexpr uint16_t kFlagNames = 0x2;
  static constexpr uint16_t kFlagExtraValue = 0xC;

  struct Entry {
    uint16_t language_id;
    uint16_t flags;
    uint16_t extra_value;  // written only when flags & kFlagExtraValue
  };

  LanguageListWriter& SetLeadingValues(uint32_t first, uint32_t second);
  // Filler bytes between the list position field and the list.
  LanguageListWriter& SetGap(uint32_t bytes);
  // These bytes in place of the filler (the countries of the same section).
  LanguageListWriter& SetGapBytes(const std::vector<uint8_t>& bytes);
  // Stores `count` in place of the number of entries added (for malformed
  // lists).
  LanguageListWriter& SetStoredCount(uint32_t count);
  LanguageListWriter& Add(uint16_t language_id, uint16_t flags, uint16_t extra_value = 0);

  const std::vector<Entry>& Entries() const { return entries_; }
  std::vector<uint8_t> Build() const;

 private:
  uint32_t first_ = 0;
  uint32_t second_ = 0;
  uint32_t gap_ = 0;
  std::vector<uint8_t> gap_bytes_;
  bool has_stored_count_ = false;
  uint32_t stored_count_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_LANGUAGE_LIST_WRITER_H_
