/*
 * Reads the navigation header from a stream into a new FileHeader that replaces the one held
 * before, and passes on the error of a failed read.
 */
#include "libqeld/map/navigation/file.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace navigation {

ErrorType File::Construct(io::IStreamInterface* in) {
  delete header_;
  header_ = new FileHeader();
  if (header_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = header_->Deserialize(in);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace navigation
}  // namespace map
}  // namespace libqeld
