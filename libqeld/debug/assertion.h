// Assertions guard invariants no input can break. An Assertion is built on the
// spot; when its condition fails it logs "\nAssert failed at %s(%d):\n" and the
// formatted message as one record of at most 1023 bytes of text, and a fatal
// one then stops the process at once (no clean-up). Any thread may assert.
#ifndef LIBQELD_DEBUG_ASSERTION_H_
#define LIBQELD_DEBUG_ASSERTION_H_

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace debug {

class Assertion {
 public:
  static constexpr int kBufferSize = 1024;

  Assertion(bool condition, const char* source_path, int line, bool fatal, const char* format,
            ...) __attribute__((format(printf, 6, 7)));
  ~Assertion() {}
};

}  // namespace debug
}  // namespace libqeld

// The source path an assertion names is the file's repo-relative path without
// its extension, as in error lines.
#define QELD_DETAIL_SOURCE_STEM()                                                     \
  ([]() -> const char* {                                                              \
    static constexpr auto kStem = ::libqeld::debug::detail::ComposeErrorPrefix("", __FILE__, ""); \
    return kStem.text;                                                                \
  }())

// The condition is tested in place: a holding assertion costs one branch,
// not a call (they sit in the hot loops of the decoders and arrays). The
// message arguments are only evaluated when it fails.
#define QELD_ASSERT_AT(line, condition, ...)                                                    \
  (__builtin_expect(static_cast<bool>(condition), 1)                                            \
       ? static_cast<void>(0)                                                                   \
       : static_cast<void>(::libqeld::debug::Assertion(false, QELD_DETAIL_SOURCE_STEM(), line, \
                                                       false, __VA_ARGS__)))
#define QELD_ASSERT_FATAL_AT(line, condition, ...)                                              \
  (__builtin_expect(static_cast<bool>(condition), 1)                                            \
       ? static_cast<void>(0)                                                                   \
       : static_cast<void>(::libqeld::debug::Assertion(false, QELD_DETAIL_SOURCE_STEM(), line, \
                                                       true, __VA_ARGS__)))
// The explicit-line forms serve the places whose logged line number is fixed.
#define QELD_ASSERT(condition, ...) QELD_ASSERT_AT(__LINE__, condition, __VA_ARGS__)
#define QELD_ASSERT_FATAL(condition, ...) QELD_ASSERT_FATAL_AT(__LINE__, condition, __VA_ARGS__)

#endif  // LIBQELD_DEBUG_ASSERTION_H_
