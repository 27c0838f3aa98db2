/*
 * Builds a map object in a fixed order: the base object first, then its location, graphics, scale
 * and heading attributes. Each step runs only if the one before succeeded, and the first failure
 * is logged and returned, so the later attributes stay unconstructed.
 */
#include "libqeld/api/map_object.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// The logged line numbers are fixed: each names the step that failed.
ErrorType MapObject::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 37);
    return error_ck;
  }
  error_ck = location_.Construct(this, "location");
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 40);
    return error_ck;
  }
  error_ck = graphics_.Construct(this, "graphics", libutils::VornString<>());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 41);
    return error_ck;
  }
  error_ck = scale_.Construct(this, "scale", 1.0f);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT(error_ck, 42);
    return error_ck;
  }
  error_ck = heading_.Construct(this, "heading", 0.0f);
  // As the last step, it needs no return of its own.
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT(error_ck, 43);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
