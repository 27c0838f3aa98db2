// Conversion between UTF-8 (native text) and UTF-16 (the code units of a Java
// String, for NewString and GetStringChars). Java's own "modified UTF-8"
// (NewStringUTF, GetStringUTFChars) differs from UTF-8 for NUL and for code
// points above U+FFFF, and the JVM refuses malformed input; these functions
// let JNI code hand any native bytes to Java safely.
//
// Malformed UTF-8 (a stray continuation byte, a truncated or overlong
// sequence, a surrogate or a value above U+10FFFF) gives one U+FFFD per
// offending lead byte; an unpaired surrogate in UTF-16 gives U+FFFD.
//
// Pure functions: any thread.
#ifndef SUPPORT_JAVA_TEXT_JAVA_TEXT_H_
#define SUPPORT_JAVA_TEXT_JAVA_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {
namespace java_text {

constexpr uint32_t kReplacementCharacter = 0xFFFD;

std::vector<uint16_t> Utf8ToUtf16(const char* bytes, size_t length);
std::string Utf16ToUtf8(const uint16_t* units, size_t length);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF).
void AppendUtf8(uint32_t code_point, std::string* out);

}  // namespace java_text
}  // namespace support

#endif  // SUPPORT_JAVA_TEXT_JAVA_TEXT_H_
