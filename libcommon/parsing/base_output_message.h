// BaseOutputMessage: the text forms every reply and notification is written
// with. A concrete message supplies PutChar (append one byte) and GetLength
// (running length); the writers here append their text byte by byte through
// PutChar and stop at its first failure, which they report with an error line
// naming themselves. The message stays usable after a failure, but its text
// is then incomplete.
//
// Threads: one thread at a time (the message's creator until it is handed
// over).
#ifndef LIBCOMMON_PARSING_BASE_OUTPUT_MESSAGE_H_
#define LIBCOMMON_PARSING_BASE_OUTPUT_MESSAGE_H_

#include <cstdint>

#include "libcommon/parsing/parse_status.h"
#include "support/libutils/vorn_string.h"

namespace libcommon {
namespace parsing {

// The integer part of `value` truncated toward zero, saturated to the 64-bit
// range, NaN giving 0 (the conversion of the ARM target, defined everywhere).
int64_t SaturatingFloatToInt64(float value);

class BaseOutputMessage {
 public:
  using String = libutils::VornString<>;

  virtual ~BaseOutputMessage() = default;

  // Appends one byte; a ParseStatus.
  virtual int PutChar(char byte) = 0;
  // The running length; meaningful only as the difference of two calls.
  virtual uint32_t GetLength() const = 0;

  // The bytes as they are.
  int PutRaw(const char* text, uint32_t length);
  int PutRaw(const char* text);
  int PutRaw(const String& text) { return PutRaw(text.GetText(), text.GetByteLength()); }
  // A double-quoted string: '"' as \", '\' as \\, a newline as \n, every
  // other byte as it is.
  int PutString(const char* text, uint32_t length);
  int PutString(const String& text) { return PutString(text.GetText(), text.GetByteLength()); }
  // PutRaw, then ':'.
  int PutDictionaryKey(const String& key);
  int PutDictionaryKey(const char* key);
  // "yes" or "no".
  int PutBoolean(bool value);
  // '-' for a negative value, then the decimal digits without leading zeros.
  int PutInt32(int32_t value);
  int PutInt64(int64_t value);
  int PutUint32(uint32_t value);
  int PutUint64(uint64_t value);
  // The sign and integer digits of the value truncated toward zero (a
  // negative value above -1 writes "-0"), a '.', then 8 minus that many
  // fraction digits, truncated, with leading zeros; nothing after the '.'
  // when sign and digits take eight characters or more. NaN writes as 0 and
  // values beyond the 64-bit range saturate.
  int PutFloat(float value);

 protected:
  BaseOutputMessage() = default;
};

}  // namespace parsing
}  // namespace libcommon

#endif  // LIBCOMMON_PARSING_BASE_OUTPUT_MESSAGE_H_
