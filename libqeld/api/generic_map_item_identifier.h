// GenericMapItemIdentifier: a map item with its 64-bit element id (road
// element, settlement, area, point of interest ...), written as the map form
// followed by the element id; 4294967295 until set. AptGenericItemIdentifier
// is the same for generic address points (kind 9, element id 0 at first).
#ifndef LIBQELD_API_GENERIC_MAP_ITEM_IDENTIFIER_H_
#define LIBQELD_API_GENERIC_MAP_ITEM_IDENTIFIER_H_

#include <cstdint>

#include "libqeld/api/map_item_identifier.h"

namespace libqeld {
namespace api {

class GenericMapItemIdentifier : public MapItemIdentifier {
 public:
  static constexpr uint64_t kNoElement = 0xFFFFFFFFull;

  explicit GenericMapItemIdentifier(uint32_t type = kArea) : MapItemIdentifier(type), elementId_(kNoElement) {}
  ~GenericMapItemIdentifier() override = default;

  ErrorType Read(InputMessage* in) override;
  ErrorType Write(OutputText* out) const override;
  int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const override;

  uint64_t GetElementId() const { return elementId_; }
  void SetElementId(uint64_t element_id) { elementId_ = element_id; }

  // The generic part alone (no letter), for the classes that embed roads.
  ErrorType ReadGeneric(InputMessage* in);
  ErrorType WriteGeneric(OutputText* out) const;
  static int32_t CompareGeneric(const GenericMapItemIdentifier& a, const GenericMapItemIdentifier& b);

 protected:
  uint64_t elementId_;
};

class AptGenericItemIdentifier : public GenericMapItemIdentifier {
 public:
  AptGenericItemIdentifier() : GenericMapItemIdentifier(kAptGeneric) { elementId_ = 0; }
  ~AptGenericItemIdentifier() override = default;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_GENERIC_MAP_ITEM_IDENTIFIER_H_
