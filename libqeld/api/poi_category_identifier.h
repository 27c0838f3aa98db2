// PoiCategoryIdentifier (kind 10, "T"): a point-of-interest category number,
// written after the letter.
#ifndef LIBQELD_API_POI_CATEGORY_IDENTIFIER_H_
#define LIBQELD_API_POI_CATEGORY_IDENTIFIER_H_

#include "libqeld/api/item_identifier.h"

namespace libqeld {
namespace api {

class PoiCategoryIdentifier : public ItemIdentifier {
 public:
  PoiCategoryIdentifier() : ItemIdentifier(kPoiCategory), categoryId_(0) {}
  ~PoiCategoryIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  uint32_t GetCategoryId() const { return categoryId_; }
  void SetCategoryId(uint32_t id) { categoryId_ = id; }

 private:
  uint32_t categoryId_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_POI_CATEGORY_IDENTIFIER_H_
