// Error lines: when a call site fails it writes three log records through
// OsalLogPrint, "Error [<item>] at \"<source path>\":<line> in ", then the
// reporting function's name, then "\n". The first record is composed when the
// engine is built; the item is the failed expression exactly as written, the
// source path is the repo-relative path of the file without its extension.
//
//   ErrorType error_ck = file.Construct();
//   if (error_ck != kErrNone) { QELD_ERROR_LINE(error_ck); return error_ck; }
//
// QELD_ERROR_LINE_AT(item, line) takes the line number to log explicitly, for
// the places whose logged line number is fixed; QELD_ERROR_LINE_AT_IN(item,
// line, function) also the function name.
#ifndef LIBQELD_DEBUG_ERROR_LINE_H_
#define LIBQELD_DEBUG_ERROR_LINE_H_

#include <cstddef>

namespace libqeld {
namespace debug {

// Writes the three records of one error line.
void WriteErrorLine(const char* prefix, const char* function);

namespace detail {

// Length of `path` without the extension of its last component.
constexpr size_t PathStemLength(const char* path, size_t length) {
  size_t end = length;
  for (size_t i = length; i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') {
      end = i - 1;
      break;
    }
  }
  return end;
}

template <size_t N>
struct FixedText {
  char text[N];
};

// head + path-without-extension + tail, as one NUL-terminated text (any room
// left by the dropped extension is NUL as well).
template <size_t H, size_t P, size_t T>
constexpr FixedText<H + P + T> ComposeErrorPrefix(const char (&head)[H],
                                                   const char (&path)[P],
                                                   const char (&tail)[T]) {
  FixedText<H + P + T> out{};
  size_t n = 0;
  for (size_t i = 0; i + 1 < H; ++i) out.text[n++] = head[i];
  const size_t stem = PathStemLength(path, P - 1);
  for (size_t i = 0; i < stem; ++i) out.text[n++] = path[i];
  for (size_t i = 0; i + 1 < T; ++i) out.text[n++] = tail[i];
  return out;
}

}  // namespace detail
}  // namespace debug
}  // namespace libqeld

#define QELD_DETAIL_STR2(x) #x
#define QELD_DETAIL_STR(x) QELD_DETAIL_STR2(x)

// The item arrives stringified, so macros inside it are never expanded.
#define QELD_DETAIL_ERROR_LINE(item_text, line, function)                                 \
  do {                                                                                   \
    static constexpr auto kQeldErrorPrefix = ::libqeld::debug::detail::ComposeErrorPrefix( \
        "Error [" item_text "] at \"", __FILE__, "\":" QELD_DETAIL_STR(line) " in ");    \
    ::libqeld::debug::WriteErrorLine(kQeldErrorPrefix.text, function);                   \
  } while (0)

#define QELD_ERROR_LINE_AT(item, line) QELD_DETAIL_ERROR_LINE(#item, line, __func__)

// As QELD_ERROR_LINE_AT, naming `function` (a text) as the reporting
// function: for code that reports under the name its caller knows it by.
#define QELD_ERROR_LINE_AT_IN(item, line, function) QELD_DETAIL_ERROR_LINE(#item, line, function)

#define QELD_ERROR_LINE(item) QELD_ERROR_LINE_AT(item, __LINE__)

// Writes the error line of `item` (a code variable or constant, read twice)
// and returns it from the calling function, which the line then names.
#define QELD_RETURN_ERROR(item) \
  do {                          \
    QELD_ERROR_LINE(item);      \
    return item;                \
  } while (0)

#endif  // LIBQELD_DEBUG_ERROR_LINE_H_
