/*
 * Reads and writes a category number and orders identifiers by it, leaving the kind's part of
 * writing and comparing to ItemIdentifier.
 */
#include "libqeld/api/poi_category_identifier.h"

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType PoiCategoryIdentifier::Read(InputMessage* in) {
  ErrorType error_ck = in->ReadUint32(&categoryId_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PoiCategoryIdentifier::Write(OutputText* out) const {
  ErrorType error_ck = ItemIdentifier::Write(out);
  if (error_ck == kErrNone) error_ck = Put(out->PutUint32(categoryId_));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t PoiCategoryIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const int32_t kinds = ItemIdentifier::Compare(a, b);
  const auto* pa = dynamic_cast<const PoiCategoryIdentifier*>(&a);
  const auto* pb = dynamic_cast<const PoiCategoryIdentifier*>(&b);
  // The number decides only between two category identifiers that the base finds equal.
  if (kinds != 0 || pa == nullptr || pb == nullptr) return kinds;
  // Compared, not subtracted: 1 against 4294967295 must give -1, while their unsigned difference
  // wraps to 2.
  return pa->categoryId_ > pb->categoryId_ ? 1 : pa->categoryId_ < pb->categoryId_ ? -1 : 0;
}

}  // namespace api
}  // namespace libqeld
