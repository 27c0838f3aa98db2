/*
 * Decodes and encodes the same layout, counts first and groups after them, so a list order used
 * for writing must be repeated for reading. Both coders of a call share one stream and carry on
 * from its current position. AllocateArray stands apart: it turns an element count into a checked
 * byte size.
 */
#include "libqeld/map/content_file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {

ErrorType DecodeCountsAndGroups(io::IStreamInterface* in, std::initializer_list<uint32_t*> values,
                                std::initializer_list<io::MultiBitGroup*> groups) {
  io::MbCoder value_coder(in);
  io::MultiBitGroupCoder group_coder(in);
  ErrorType error_ck = kErrNone;
  for (uint32_t* value : values) {
    // A failed value also stops the group loop below, so later outputs keep what the caller had in
    // them.
    if (error_ck == kErrNone) error_ck = value_coder.Decode(value);
  }
  for (io::MultiBitGroup* group : groups) {
    if (error_ck == kErrNone) error_ck = group_coder.Decode(group);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType EncodeCountsAndGroups(io::OStreamInterface* out, std::initializer_list<uint32_t> values,
                                std::initializer_list<const io::MultiBitGroup*> groups) {
  io::MbCoder value_coder(out);
  io::MultiBitGroupCoder group_coder(out);
  ErrorType error_ck = kErrNone;
  for (uint32_t value : values) {
    if (error_ck == kErrNone) error_ck = value_coder.Encode(value);
  }
  for (const io::MultiBitGroup* group : groups) {
    if (error_ck == kErrNone) error_ck = group_coder.Encode(*group);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

void* AllocateArray(uint32_t count, uint32_t element_size) {
  // Widened before multiplying: 0x20000000 elements of 8 bytes make 0x100000000, which 32 bits
  // would wrap to 0.
  const uint64_t bytes = static_cast<uint64_t>(count) * element_size;
  if (bytes > UINT32_MAX) return nullptr;
  return memory::MemoryManager::GetInstance()->Alloc(bytes == 0 ? 1 : static_cast<size_t>(bytes));
}

}  // namespace map
}  // namespace libqeld
