// Item identifiers: the small value objects that name an item the engine
// hands to a client and the client may hand back (a search result, a picked
// map item, a route instruction, a country, a category, a coordinate). Each
// writes itself as a compact token that starts with its kind letter (the
// letter at the kind's index of kTypeLetters) and is rebuilt from a request
// by GetObject, which makes the class of the letter and lets it read the
// rest. Identifiers carry only keys (map id, element id, house number,
// position along a road), never names or geometry.
//
// Allocated through the memory manager; plain values without locks, used by
// one thread at a time.
#ifndef LIBQELD_API_ITEM_IDENTIFIER_H_
#define LIBQELD_API_ITEM_IDENTIFIER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace api {

class InputMessage;
class OutputMessage;

class ItemIdentifier : public libcommon::base::Base<> {
 public:
  enum Type : uint32_t {
    kTypeNone = 0,
    kTypeRoad = 1,
    kTypeSettlement = 2,
    kTypeArea = 3,
    kTypeCountry = 4,
    kTypeState = 5,
    kTypeHouseNumber = 6,
    kTypePostalCode = 7,
    kTypePoi = 8,
    kTypeAddressPoint = 9,
    kTypePoiCategory = 10,
    kTypeUnused = 11,
    kTypeCrossing = 12,
    kTypeEdge = 13,
    kTypeUnknown = 14,
    kTypeRouteInstruction = 15,
    kTypeCoordinate = 16,
    kTypeMap = 17,
  };
  static constexpr const char* kTypeLetters = "0RLACSHZPGTUXE?IWF";
  static constexpr uint32_t kTypeCount = 18;

  explicit ItemIdentifier(uint32_t type = kTypeNone) : type_(type) {}
  virtual ~ItemIdentifier() = default;

  // Reads one identifier at the request's position into `*out` (the
  // caller's, also when Read fails).
  static ErrorType GetObject(InputMessage* request, ItemIdentifier** out);
  // The object of kind letter `letter`; kErrNoMemory for "0" and "U",
  // kErrNotSupported for letters outside the table.
  static ErrorType GetObjectInstance(char letter, ItemIdentifier** out);

  // The fields after the kind letter.
  virtual ErrorType Read(InputMessage* /*request*/) { return kErrNone; }
  // The whole token.
  virtual ErrorType Write(OutputMessage* message) const;
  // Positive when a sorts after b, 0 when equal.
  virtual int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const;

  uint32_t GetType() const { return type_; }
  char GetTypeLetter() const { return type_ < kTypeCount ? kTypeLetters[type_] : '?'; }

 protected:
  void SetType(uint32_t type) { type_ = type; }

 private:
  uint32_t type_;
};

class MapItemIdentifier : public ItemIdentifier {
 public:
  static constexpr uint16_t kNoMap = 1023;
  explicit MapItemIdentifier(uint32_t type = kTypeMap) : ItemIdentifier(type) {}
  ErrorType Read(InputMessage* request) override;
  ErrorType Write(OutputMessage* message) const override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;
  uint16_t GetMapId() const { return map_id_; }
  void SetMapId(uint16_t map_id) { map_id_ = map_id; }

 protected:
  // Map id and "I", after the letter.
  ErrorType ReadMapPart(InputMessage* request);
  ErrorType WriteMapPart(OutputMessage* message) const;

 private:
  uint16_t map_id_ = kNoMap;
};

class GenericMapItemIdentifier : public MapItemIdentifier {
 public:
  static constexpr uint64_t kNoElement = 0xFFFFFFFFull;
  explicit GenericMapItemIdentifier(uint32_t type = kTypeArea) : MapItemIdentifier(type) {}
  ErrorType Read(InputMessage* request) override;
  ErrorType Write(OutputMessage* message) const override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;
  uint64_t GetElementId() const { return element_id_; }
  void SetElementId(uint64_t id) { element_id_ = id; }

 protected:
  ErrorType ReadGenericPart(InputMessage* request);
  // Letter, map id, "I", element id.
  ErrorType WriteGenericPart(OutputMessage* message) const;
  int32_t CompareGeneric(const ItemIdentifier* a, const ItemIdentifier* b) const;

 private:
  uint64_t element_id_ = kNoElement;
};

class AptGenericItemIdentifier : public GenericMapItemIdentifier {
 public:
  AptGenericItemIdentifier() : GenericMapItemIdentifier(kTypeAddressPoint) { SetElementId(0); }
};

class CoordinateItemIdentifier : public GenericMapItemIdentifier {
 public:
  CoordinateItemIdentifier() : GenericMapItemIdentifier(kTypeCoordinate) {}
  ErrorType Read(InputMessage* request) override;
  ErrorType Write(OutputMessage* message) const override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;
  void GetCoordinate(float* longitude, float* latitude) const {
    *longitude = longitude_;
    *latitude = latitude_;
  }
  void SetCoordinate(float longitude, float latitude) {
    longitude_ = longitude;
    latitude_ = latitude;
  }

 private:
  float longitude_ = 0;
  float latitude_ = 0;
};

class EdgeItemIdentifier : public GenericMapItemIdentifier {
 public:
  EdgeItemIdentifier() : GenericMapItemIdentifier(kTypeEdge) {}
  ErrorType Read(InputMessage* request) override;
  ErrorType Write(OutputMessage* message) const override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;
  float GetPosition() const { return position_; }
  uint32_t GetSide() const { return side_; }
  void SetPosition(float position) { position_ = position; }
  void SetSide(uint32_t side) { side_ = side; }

 private:
  float position_ = 0;
  uint32_t side_ = 0;
};

class CountryItemIdentifier : public MapItemIdentifier {
 public:
  CountryItemIdentifier() : MapItemIdentifier(kTypeCountry) {}
  ErrorType Read(InputMessage* request) override;
  ErrorType Write(OutputMessage* message) const override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;
  uint32_t GetCountry() const { return country_; }
  void SetCountry(uint32_t country) { country_ = country; }

 private:
  uint32_t country_ = 0;
};

class RouteInstructionItemIdentifier : public MapItemIdentifier {
 public:
  RouteInstructionItemIdentifier() : MapItemIdentifier(kTypeRouteInstruction) {}
  ErrorType Read(InputMessage* request) override;
  ErrorType Write(OutputMessage* message) const override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;
  uint32_t GetPosition() const { return position_; }
  void SetPosition(uint32_t position) { position_ = position; }

 private:
  uint32_t position_ = 0;
};

class PoiCategoryIdentifier : public ItemIdentifier {
 public:
  PoiCategoryIdentifier() : ItemIdentifier(kTypePoiCategory) {}
  ErrorType Read(InputMessage* request) override;
  ErrorType Write(OutputMessage* message) const override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;
  uint32_t GetCategory() const { return category_; }
  void SetCategory(uint32_t category) { category_ = category; }

 private:
  uint32_t category_ = 0;
};

class BaseHouseNumberItemIdentifier : public GenericMapItemIdentifier {
 public:
  static constexpr uint8_t kFlagB = 0x02;
  static constexpr uint8_t kFlagL = 0x04;
  static constexpr uint8_t kFlagM = 0x08;
  static constexpr uint8_t kFlagR = 0x10;
  static constexpr uint8_t kFlagE = 0x20;
  static constexpr uint8_t kFlagO = 0x40;

  explicit BaseHouseNumberItemIdentifier(uint32_t type) : GenericMapItemIdentifier(type) {}
  ErrorType Read(InputMessage* request) override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;

  uint8_t GetFlags() const { return flags_; }
  uint32_t GetHouseNumber() const { return house_number_; }
  uint32_t GetHouseNumberKind() const { return kind_; }
  void SetFlags(uint8_t flags) { flags_ = flags; }
  void SetHouseNumber(uint32_t number) { house_number_ = number; }
  void SetHouseNumberKind(uint32_t kind) { kind_ = kind; }

 private:
  uint8_t flags_ = 0;
  uint32_t house_number_ = 0;
  uint32_t kind_ = 1;
};

class HouseNumberItemIdentifier : public BaseHouseNumberItemIdentifier {
 public:
  HouseNumberItemIdentifier() : BaseHouseNumberItemIdentifier(kTypeHouseNumber) {}
  ErrorType Read(InputMessage* request) override;
  ErrorType Write(OutputMessage* message) const override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;
  GenericMapItemIdentifier& GetRoad() { return road_; }
  const GenericMapItemIdentifier& GetRoad() const { return road_; }
  float GetPosition() const { return position_; }
  void SetPosition(float position) { position_ = position; }

 private:
  GenericMapItemIdentifier road_{kTypeRoad};
  float position_ = 0;
};

class CrossingItemIdentifier : public GenericMapItemIdentifier {
 public:
  CrossingItemIdentifier() : GenericMapItemIdentifier(kTypeCrossing) {}
  ErrorType Read(InputMessage* request) override;
  ErrorType Write(OutputMessage* message) const override;
  int32_t Compare(const ItemIdentifier* a, const ItemIdentifier* b) const override;
  GenericMapItemIdentifier& GetFirstRoad() { return first_; }
  GenericMapItemIdentifier& GetSecondRoad() { return second_; }

 private:
  GenericMapItemIdentifier first_{kTypeRoad};
  GenericMapItemIdentifier second_{kTypeRoad};
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ITEM_IDENTIFIER_H_
