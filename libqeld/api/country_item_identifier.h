// CountryItemIdentifier (kind 4, "C"): a country number, written after the
// letter; compared by the number alone.
#ifndef LIBQELD_API_COUNTRY_ITEM_IDENTIFIER_H_
#define LIBQELD_API_COUNTRY_ITEM_IDENTIFIER_H_

#include <vector>

#include "libqeld/api/map_item_identifier.h"

namespace libqeld {
namespace api {

class CountryItemIdentifier : public MapItemIdentifier {
 public:
  CountryItemIdentifier() : MapItemIdentifier(kCountry), countryId_(0) {}
  ~CountryItemIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  uint32_t GetCountryId() const { return countryId_; }
  void SetCountryId(uint32_t id) { countryId_ = id; }

 private:
  uint32_t countryId_;
};

// A pick's country: appends a new identifier of `code` to `items` unless the
// code is `none` (no country under the point). kErrNoMemory, with nothing
// appended, when the identifier cannot be made; no error line, so that the
// picking layer reports it as its own.
ErrorType AppendCountryItem(uint32_t code, uint32_t none, std::vector<ItemIdentifier*>* items);

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_COUNTRY_ITEM_IDENTIFIER_H_
