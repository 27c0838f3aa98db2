/*
 * Uses the status as an index into a table of engine results, after a check that it lies in 0 to
 * 3.
 */
#include "libcommon/parsing/parse_status.h"

namespace libcommon {
namespace parsing {

libqeld::ErrorType ParseStatusToError(int status) {
  static const libqeld::ErrorType kTable[] = {libqeld::kErrNone, libqeld::kErrNoMemory, libqeld::kErrEmpty,
                                               libqeld::kErrSyntax};
  if (status < 0 || status > kParseMalformed) return libqeld::kErrGeneral;
  return kTable[status];
}

}  // namespace parsing
}  // namespace libcommon
