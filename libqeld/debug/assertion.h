// Assertions guard invariants no input can break. An Assertion is built on the
// spot; when its condition fails it logs "\nAssert failed at %s(%d):\n" and the
// formatted message as one record of at most 1023 bytes of text, and a fatal
// one then stops the process at once (no clean-up). Any thread may assert.
#ifndef LIBQELD_DEBUG_ASSERTION_H_
#define LIBQELD_DEBUG_ASSERTION_H_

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

#define QELD_ASSERT(condition, ...) \
  ::libqeld::debug::Assertion(static_cast<bool>(condition), __FILE__, __LINE__, false, __VA_ARGS__)
#define QELD_ASSERT_FATAL(condition, ...) \
  ::libqeld::debug::Assertion(static_cast<bool>(condition), __FILE__, __LINE__, true, __VA_ARGS__)

#endif  // LIBQELD_DEBUG_ASSERTION_H_
