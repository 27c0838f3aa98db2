/*
 * Logs an error line piece by piece, so no buffer is needed to join its parts.
 */
#include "libqeld/debug/error_line.h"

#include "osal/osal_log.h"

namespace libqeld {
namespace debug {

void WriteErrorLine(const char* prefix, const char* function) {
  OsalLogPrint(prefix);
  OsalLogPrint(function);
  OsalLogPrint("\n");
}

}  // namespace debug
}  // namespace libqeld
