// House-number identifiers (kind 6, "H").
//
// BaseHouseNumberItemIdentifier: the generic form, the house-number kind
// letter ("G" 1 a number on a range, "S" 2 a standard address point, "A" 3 a
// generic address point) and the house number. HouseNumberItemIdentifier
// adds the road (generic form, letter "R") and, for kind 1, "P", the
// position along the road times 10000 and three flag letters (first "M"
// 0x08, else "E" 0x20, else "O" 0x40, else "_"; second "B" 0x02, else "R"
// 0x10, else "L"; third "L" 0x04, else "A"); kinds 2 and 3 end with "L".
// Reading a kind 2 or 3 token stops after the number with flags 0 and
// position -1, but takes the road and the "L" that the writer puts there
// when they follow without a blank, so a written token reads back whole.
#ifndef LIBQELD_API_HOUSE_NUMBER_ITEM_IDENTIFIER_H_
#define LIBQELD_API_HOUSE_NUMBER_ITEM_IDENTIFIER_H_

#include "libqeld/api/generic_map_item_identifier.h"

namespace libqeld {
namespace api {

class BaseHouseNumberItemIdentifier : public GenericMapItemIdentifier {
 public:
  BaseHouseNumberItemIdentifier() : GenericMapItemIdentifier(kHouseNumber), flags_(0), houseNumber_(0), kind_(1) {}
  ~BaseHouseNumberItemIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  uint8_t GetFlags() const { return flags_; }
  void SetFlags(uint8_t flags) { flags_ = flags; }
  uint32_t GetHouseNumber() const { return houseNumber_; }
  void SetHouseNumber(uint32_t number) { houseNumber_ = number; }
  uint32_t GetHouseNumberKind() const { return kind_; }
  void SetHouseNumberKind(uint32_t kind) { kind_ = kind; }

 protected:
  uint8_t flags_;
  uint32_t houseNumber_;
  uint32_t kind_;
};

class HouseNumberItemIdentifier : public BaseHouseNumberItemIdentifier {
 public:
  HouseNumberItemIdentifier() : road(kStreet), position_(0) {}
  ~HouseNumberItemIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  float GetPosition() const { return position_; }
  void SetPosition(float position) { position_ = position; }

  GenericMapItemIdentifier road;

 private:
  float position_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_HOUSE_NUMBER_ITEM_IDENTIFIER_H_
