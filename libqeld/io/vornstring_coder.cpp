/*
 * Stores a text as a 4-byte little-endian byte count, NUL included, followed by the bytes
 * themselves. Encode and Decode must agree on that layout: "ab" becomes 03 00 00 00 61 62 00.
 * Decode also accepts a count of 0 and a text without a NUL.
 */
#include "libqeld/io/vornstring_coder.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace io {

ErrorType VornStringCoder::Encode(const libutils::VornString<>& string) {
  // The count includes the NUL, so an empty string is written as count 1 and a single zero byte.
  const uint32_t count = string.GetByteLength() + 1;
  const uint8_t count_bytes[4] = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8),
                                  static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
  uint32_t written = 0;
  ErrorType error_ck = output_stream_->WriteBytes(count_bytes, 4, &written);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The text and its NUL (the string's text is always NUL-terminated).
  error_ck = output_stream_->WriteBytes(reinterpret_cast<const uint8_t*>(string.GetText()), count, &written);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType VornStringCoder::Decode(libutils::VornString<>* string) {
  StandardCoder standard_coder(input_stream_);
  uint32_t count = 0;
  ErrorType error_ck = standard_coder.Decode(&count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (count == 0) {
    string->Clear();
    return kErrNone;
  }
  // Refuse a count beyond the stream before allocating for it.
  uint32_t position = 0;
  uint32_t size = 0;
  // The position is already past the count. Comparing with the bytes left avoids a sum that could
  // wrap: at position 8 of 20, a count of 12 passes and 13 is refused. If Tell or Size fails, the
  // check is skipped and the read below decides.
  if (input_stream_->Tell(&position) == kErrNone && input_stream_->Size(&size) == kErrNone &&
      (position > size || count > size - position)) {
    error_ck = kErrEndOfStream;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  char* buffer = static_cast<char*>(manager->Alloc(count));
  if (buffer == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = input_stream_->ReadBytes(reinterpret_cast<uint8_t*>(buffer), count, nullptr);
  if (error_ck != kErrNone) {
    manager->Free(buffer);
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The text stops at the first NUL; if there is none, all count bytes belong to it.
  const void* nul = std::memchr(buffer, '\0', count);
  const uint32_t length = nul == nullptr ? count : static_cast<uint32_t>(static_cast<const char*>(nul) - buffer);
  const bool assigned = string->Assign(buffer, length);
  // Freed before the result is tested, so success and failure both release the buffer.
  manager->Free(buffer);
  if (!assigned) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld
