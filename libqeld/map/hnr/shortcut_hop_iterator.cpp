/*
 * Walks the bit-packed hop data of one leaf at a time with the symbol coders held by the shortcut
 * file. Construct opens the section stream and wraps it in a bit adapter; Prepare, needed before
 * each leaf, looks the leaf up in the file's index and leaves the adapter just past hopTotal.
 * Every read continues at the adapter's current bit, so a caller takes a count first and then
 * exactly that many hops, singly or through NextShortcutFast.
 */
#include "libqeld/map/hnr/shortcut_hop_iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/leaf_table.h"
#include "libqeld/map/map_file.h"

namespace libqeld {
namespace map {
namespace hnr {

ShortcutHopIterator::~ShortcutHopIterator() {
  // The adapter is built over stream_, so it goes first.
  delete bits_;
  delete stream_;
}

ErrorType ShortcutHopIterator::Construct(ShortcutFile* file) {
  if (file == nullptr || file->GetMapFile() == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // The ".hsc" section of each variant.
  static constexpr int32_t kSections[kVariantCount] = {7, 8, 9};
  if (file->header.profile >= kVariantCount) return kErrInvalidProfile;
  // The file is not owned and must outlive the iterator: later reads use its header and coders.
  file_ = file;
  countView_ = file->hopCountCoder.GetTableView();
  hopView_ = file->hopCoder.GetTableView();
  ErrorType error_ck = file->GetMapFile()->StreamFactory(&stream_, kSections[file->header.profile]);
  if (error_ck == kErrNone) {
    bits_ = new io::BitIStreamAdapter(stream_);
    if (bits_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType ShortcutHopIterator::Prepare(uint32_t leaf_id) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  uint32_t position = 0;
  uint32_t offset = 0;
  io::StandardCoder words(stream_);
  ErrorType error_ck =
      LeafTablePosition(leaf_id, file_->header.firstLeafId, 4, file_->header.leafIndexOffset, &position);
  // The index entry is read from stream_ directly, beneath the adapter, so bits_ must seek before
  // it decodes anything.
  if (error_ck == kErrNone) error_ck = stream_->Seek(position);
  if (error_ck == kErrNone) error_ck = words.Decode(&offset);
  if (error_ck == kErrNone) error_ck = bits_->Seek(offset);
  io::MbCoder total(bits_);
  if (error_ck == kErrNone) error_ck = total.Decode(&hopTotal_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType ShortcutHopIterator::NextHopCount(uint32_t* count) {
  ErrorType error_ck = file_->hopCountCoder.Decode(count, bits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType ShortcutHopIterator::NextHop(uint16_t* hop) {
  ErrorType error_ck = file_->hopCoder.Decode(hop, bits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

bool ShortcutHopIterator::NextShortcutFast(uint32_t* count, uint16_t* hops, uint32_t room) {
  if (bits_ == nullptr) return false;
  bits_->HoldAhead(32);
  io::BitIStreamInterface::BitWindow window = bits_->TakeWindow();
  uint32_t read = 0;
  // The room check comes before the loop, which keeps the writes inside `hops`.
  if (!io::ReadSymbol(countView_, file_->hopCountCoder, &window, &read) || read > room) return false;
  for (uint32_t i = 0; i < read; ++i) {
    if (!io::ReadSymbol(hopView_, file_->hopCoder, &window, &hops[i])) return false;
  }
  // Only this step moves the adapter on. An earlier return drops the local window, so the slower
  // calls start again at the count, though `hops` may already be partly overwritten.
  bits_->PutWindow(window);
  *count = read;
  return true;
}

}  // namespace hnr
}  // namespace map
}  // namespace libqeld
