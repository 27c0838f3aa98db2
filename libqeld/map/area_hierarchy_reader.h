// AreaHierarchyReader: the administrative areas of a road map ("search" +
// "/areatree") and its countries ("search" + "/countriesdata").
//
// Areas form a tree numbered in post-order from 1: the subtree of area A is
// the id range [minAreaId, A] and a parent has a larger id than its
// children; an area without a parent is a country. Ids 0 and 0xFFFFFFFF
// mean no area.
//
// Area tree section: two multi-byte header counts, seven width bytes (x
// offset, y offset, box width, box height, descendant count, parent offset,
// area class), then one record of W = sum + 4 bits per area id from 1, most
// significant bit first: the six fields of the first widths, four flag bits,
// the class. Boxes are relative to the origin of the map's complex layer; a
// box that is a point or the empty marker gets max x + 1 so that box unions
// keep it.
//
// Countries data section: two multi-byte header values, a 4-byte
// little-endian language list position (skipped here), the country count,
// then per country: code, area id (multi-byte unsigned), point x, y
// (multi-byte signed), state count and per state an id delta (summed from 0
// per country) and its point. The first country is the map's own.
//
// Hostile data: an id past the section's records gives kErrNotFound, a
// parent offset that leaves 32 bits kErrBadStream (so every upward walk
// ends), a width above 32 bits or a count larger than the bytes left could
// hold kErrBadStream. Positions are 64-bit.
//
// The reader caches only the header, the origin and the map's own country
// values; queries that need the countries or states decode them into a
// temporary map on each call. One thread at a time (every read moves the
// reader's stream); no lock.
#ifndef LIBQELD_MAP_AREA_HIERARCHY_READER_H_
#define LIBQELD_MAP_AREA_HIERARCHY_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/units.h"
#include "libqeld/math/aabb2d.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class MapFile;

// One decoded area record.
struct AreaHierarchyData {
  math::Aabb2D<int> box;
  uint32_t minAreaId = 0;
  uint32_t parentId = 0;
  uint32_t flag1 = 0;
  bool flag2 = false;
  bool flag3 = false;
  bool flag4 = false;
  uint8_t areaClass = 0;
};

// One country of the countries data; states by area id, ascending.
struct CountryData : public libcommon::base::Base<> {
  using StateMap = container::Map<uint32_t, units::Point2D>;

  uint32_t countryCode = 0xFFFFFFFF;
  uint32_t areaId = 0;
  StateMap states;
  units::Point2D point = {0, 0};
};

// The countries of a map by country code. Owns its records.
class CountriesDataMap : public container::Map<uint32_t, CountryData*> {
 public:
  CountriesDataMap() = default;
  ~CountriesDataMap() override;
  // Inserts `record` under its code; a record already there is freed.
  ErrorType Put(CountryData* record);
  // Calls visit(record) for each country in ascending code order until it
  // returns false; kErrNoMemory when the walk cannot continue.
  template <class Visit>
  ErrorType ForEach(Visit visit);
};

class AreaHierarchyReader : public libcommon::base::Base<> {
 public:
  using IdList = container::List<uint32_t>;
  using IdSet = container::Set<uint32_t>;
  using Box = math::Aabb2D<int>;

  static constexpr int32_t kAreaTreeSection = 14;
  static constexpr int32_t kCountriesDataSection = 31;
  static constexpr uint32_t kNoArea = 0xFFFFFFFF;
  static constexpr uint32_t kNoDistance = 0xFFFFFFFF;

  AreaHierarchyReader();
  virtual ~AreaHierarchyReader();
  AreaHierarchyReader(const AreaHierarchyReader&) = delete;
  AreaHierarchyReader& operator=(const AreaHierarchyReader&) = delete;

  // Opens both sections, reads the area tree header and the map's own
  // country values. kErrArgument without a map file.
  virtual ErrorType Construct(MapFile* map_file);

  // Records and walks.
  ErrorType GetAreaHierarchyData(uint32_t area_id, AreaHierarchyData* out);
  ErrorType GetCountryIdForAreaId(uint32_t area_id, uint32_t* country_area_id);
  ErrorType GetAreaBoundingBox(uint32_t area_id, Box* box);
  ErrorType GetAreasBoundingBox(const IdList& ids, Box* box);
  ErrorType DecodeCountriesData(CountriesDataMap* map);
  uint32_t GetMapCountryCode() const { return mapCountryCode_; }
  uint32_t GetMapCountryAreaId() const { return mapCountryAreaId_; }
  // The number of area records the section holds.
  uint32_t GetAreaCount() const { return areaCount_; }
  // Whether the map's countries have states.
  bool HasStates() const { return hasStates_; }

  // Countries.
  ErrorType GetCountriesIds(IdList* ids);
  ErrorType GetAreaIdForCountryCode(uint32_t code, uint32_t* area_id);
  ErrorType GetCountryCodeForAreaId(uint32_t area_id, uint32_t* code);
  ErrorType IsCountryAvaiable(uint32_t code, bool* available);
  ErrorType CountryHaveStates(uint32_t code, bool* has);
  ErrorType GetCountryPoint(uint32_t country_area_id, units::Point2D* point);
  ErrorType GetAreaHierarchyDataForCountry(uint32_t code, AreaHierarchyData* data);

  // States.
  ErrorType GetStatesIds(uint32_t code, IdList* ids);
  ErrorType GetAllStatesIds(IdList* ids);
  ErrorType GetStatePoint(uint32_t state_id, units::Point2D* point);
  ErrorType IsState(uint32_t area_id, bool* is);
  ErrorType GetStateIdForAreaId(uint32_t area_id, uint32_t* state_id);

  // Boxes and distances (map units; kNoDistance for none).
  ErrorType GetMapFileBoundingBox(Box* box);
  ErrorType GetCountryDistance(uint32_t code, const units::Point2D& position, uint32_t* distance);
  ErrorType GetMapFileDistance(const units::Point2D& position, uint32_t* distance);
  ErrorType GetAreaMinDistance(uint32_t area_id, const units::Point2D& position, uint32_t* distance,
                               bool* outside, bool with_sub_areas);
  ErrorType GetCountryMinDistance(uint32_t code, const units::Point2D& position, uint32_t* distance,
                                  bool* outside);
  ErrorType GetMapFileMinDistance(const units::Point2D& position, IdSet& area_ids, uint32_t* distance,
                                  bool* inside);

  // The length of the vector (dx, dy): one Newton step of an inverse
  // square root in single precision, truncated; just below the exact
  // length.
  static uint32_t VectorLength(int32_t dx, int32_t dy);
  // Distance from the point to the nearest corner of the box (per axis;
  // ties take the max side), or to its centre; kNoDistance for a box that
  // is a point or the empty marker.
  static uint32_t CornerDistance(const Box& box, const units::Point2D& point);
  static uint32_t CentreDistance(const Box& box, const units::Point2D& point);

 private:
  // Constructs `map` and decodes the countries data into it.
  ErrorType DecodeFresh(CountriesDataMap* map);
  // The countries data, decoded on first use and kept (a failed decoding
  // is not kept, so the next use fails as this one did). While the
  // reader's trace channel is on, every use decodes afresh, tracing the
  // records as before. The line is DecodeFresh's.
  ErrorType KeptCountries(CountriesDataMap** out);
  // use(map) on a freshly decoded map; the first failure with a line.
  template <class Use>
  ErrorType WithCountries(Use use);
  // The state ids of the map's countries (all when `code` is null).
  ErrorType CollectStates(const uint32_t* code, IdList* ids);

  uint32_t treeCountA_;
  uint32_t treeCountB_;
  uint32_t countriesValueA_;
  uint32_t countriesValueB_;
  int32_t originX_;
  int32_t originY_;
  uint8_t widths_[7];
  io::IStreamInterface* treeStream_;
  io::BitIStreamAdapter* treeBits_;
  io::IStreamInterface* countriesStream_;
  uint32_t mapCountryAreaId_;
  uint32_t mapCountryCode_;
  bool hasStates_;
  bool severalCountries_;
  uint32_t recordStart_;
  uint16_t recordWidth_;
  uint32_t areaCount_;
  uint32_t countriesSize_;
  // Owned; null until a decoding succeeded. The kept state ids are those
  // of the kept countries (null until GetStateIdForAreaId built them).
  CountriesDataMap* keptCountries_;
  IdSet* keptStates_;
};

template <class Visit>
ErrorType CountriesDataMap::ForEach(Visit visit) {
  DepthFirstIterator walk;
  ErrorType error_ck = CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    Node* node = walk.Next(&error_ck);
    if (node == nullptr || !visit(node->value)) break;
  }
  return error_ck;
}

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_AREA_HIERARCHY_READER_H_
