// EdgeItemIdentifier (kind 13, "E"): a position on a road element: the
// generic form, "P", the position times 10000, and the side "L" (1), "R"
// (2) or "B" (any other side; reads as 3). Compared by the generic part,
// then 1 for different positions; the side is not compared.
#ifndef LIBQELD_API_EDGE_ITEM_IDENTIFIER_H_
#define LIBQELD_API_EDGE_ITEM_IDENTIFIER_H_

#include "libqeld/api/generic_map_item_identifier.h"

namespace libqeld {
namespace api {

class EdgeItemIdentifier : public GenericMapItemIdentifier {
 public:
  EdgeItemIdentifier() : GenericMapItemIdentifier(kEdge), position_(0), side_(0) {}
  ~EdgeItemIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  float GetPosition() const { return position_; }
  void SetPosition(float position) { position_ = position; }
  uint32_t GetSide() const { return side_; }
  void SetSide(uint32_t side) { side_ = side; }

 private:
  float position_;
  uint32_t side_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_EDGE_ITEM_IDENTIFIER_H_
