// RouteInstructionItemIdentifier (kind 15, "I"): an instruction's distance
// from the route's start times 100, written after the letter.
#ifndef LIBQELD_API_ROUTE_INSTRUCTION_ITEM_IDENTIFIER_H_
#define LIBQELD_API_ROUTE_INSTRUCTION_ITEM_IDENTIFIER_H_

#include "libqeld/api/map_item_identifier.h"

namespace libqeld {
namespace api {

class RouteInstructionItemIdentifier : public MapItemIdentifier {
 public:
  RouteInstructionItemIdentifier() : MapItemIdentifier(kRouteInstruction), position_(0) {}
  ~RouteInstructionItemIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  uint32_t GetPosition() const { return position_; }
  void SetPosition(uint32_t position) { position_ = position; }

 private:
  uint32_t position_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ROUTE_INSTRUCTION_ITEM_IDENTIFIER_H_
