/*
 * Builds the failure text in a stack buffer, hands it to the log and aborts when the assertion is
 * fatal.
 */
#include "libqeld/debug/assertion.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "osal/osal_log.h"

namespace libqeld {
namespace debug {

Assertion::Assertion(bool condition, const char* source_path, int line, bool fatal,
                     const char* format, ...) {
  if (condition) return;
  char buffer[kBufferSize];
  int prefix = std::snprintf(buffer, sizeof buffer, "\nAssert failed at %s(%d):\n",
                             source_path ? source_path : "", line);
  // The message continues where the prefix ended; a prefix that fills the buffer leaves no room
  // for it, so it is then left out.
  if (prefix >= 0 && prefix < kBufferSize && format != nullptr) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer + prefix, sizeof buffer - static_cast<size_t>(prefix), format, ap);
    va_end(ap);
  }
  buffer[kBufferSize - 1] = '\0';
  OsalLogPrint(buffer);
  if (fatal) std::abort();
}

}  // namespace debug
}  // namespace libqeld
