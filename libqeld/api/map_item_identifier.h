// MapItemIdentifier: an identifier of an item of one map file (map id 1023:
// no map); written as its letter, the map id and "I". Kind 17 (F) stands for
// a map alone. GenericMapItemIdentifier adds the item's 64-bit element id
// inside its map (written after the "I"); AptGenericItemIdentifier is the
// generic identifier of an address point (kind 9, element id 0 at first).
#ifndef LIBQELD_API_MAP_ITEM_IDENTIFIER_H_
#define LIBQELD_API_MAP_ITEM_IDENTIFIER_H_

#include <cstdint>

#include "libqeld/api/item_identifier.h"

namespace libqeld {
namespace api {

class MapItemIdentifier : public ItemIdentifier {
 public:
  static constexpr uint16_t kNoMap = 1023;

  explicit MapItemIdentifier(uint32_t type = kMap) : ItemIdentifier(type), mapId_(kNoMap) {}
  ~MapItemIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  uint16_t GetMapId() const { return mapId_; }
  uint16_t* GetMapIdField() { return &mapId_; }
  void SetMapId(uint16_t map_id) { mapId_ = map_id; }

 protected:
  uint16_t mapId_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MAP_ITEM_IDENTIFIER_H_
