// CrossingItemIdentifier (kind 12, "X"): the junction of two roads: the
// crossing's generic form, then the generic forms of the two roads (kind 1,
// letter "R").
#ifndef LIBQELD_API_CROSSING_ITEM_IDENTIFIER_H_
#define LIBQELD_API_CROSSING_ITEM_IDENTIFIER_H_

#include "libqeld/api/generic_map_item_identifier.h"

namespace libqeld {
namespace api {

class CrossingItemIdentifier : public GenericMapItemIdentifier {
 public:
  CrossingItemIdentifier() : GenericMapItemIdentifier(kCrossing), firstRoad(kStreet), secondRoad(kStreet) {}
  ~CrossingItemIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  GenericMapItemIdentifier firstRoad;
  GenericMapItemIdentifier secondRoad;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_CROSSING_ITEM_IDENTIFIER_H_
