/*
 * Carries a country number between messages and identifiers, orders identifiers by it, and adds a
 * picked country to a result list.
 */
#include "libqeld/api/country_item_identifier.h"

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType CountryItemIdentifier::Read(InputMessage* in) {
  ErrorType error_ck = in->ReadUint32(&countryId_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType CountryItemIdentifier::Write(OutputText* out) const {
  ErrorType error_ck = ItemIdentifier::Write(out);
  if (error_ck == kErrNone) error_ck = Put(out->PutUint32(countryId_));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Unless both sides are countries, the base class decides. The numbers are compared rather than
// subtracted, because an unsigned difference such as 1 - 2 would wrap to a large value.
int32_t CountryItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const auto* ca = dynamic_cast<const CountryItemIdentifier*>(&a);
  const auto* cb = dynamic_cast<const CountryItemIdentifier*>(&b);
  if (ca == nullptr || cb == nullptr) return MapItemIdentifier::Compare(a, b);
  return ca->countryId_ > cb->countryId_ ? 1 : ca->countryId_ < cb->countryId_ ? -1 : 0;
}

// The list holds a raw pointer and nothing here deletes it, so whoever holds the list must release
// the new identifier.
ErrorType AppendCountryItem(uint32_t code, uint32_t none, std::vector<ItemIdentifier*>* items) {
  if (code == none) return kErrNone;
  auto* country = new CountryItemIdentifier();
  if (country == nullptr) return kErrNoMemory;
  country->SetCountryId(code);
  items->push_back(country);
  return kErrNone;
}

}  // namespace api
}  // namespace libqeld
