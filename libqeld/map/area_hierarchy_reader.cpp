/*
 * Answers questions about areas, countries and states from two sections: a table of fixed-width
 * bit records, one per area id, and a list of countries with their states. Construct reads both
 * and keeps the facts about the first country, so many queries need no further decoding. Others
 * decode the country list on first need through KeptCountries and share the kept copy. In the area
 * table a parent has a larger id than its children and an area's descendants fill the ids just
 * below it, so upward walks end and a subtree is a plain id range. Calls share stream positions
 * and the kept maps.
 */
#include "libqeld/map/area_hierarchy_reader.h"

#include <cstring>

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_coder.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/map_layer.h"
#include "libqeld/map/section_bits.h"
#include "libqeld/nav/routing/route_instruction.h"

namespace libqeld {
namespace map {

namespace {

// Switching this channel on also stops the reuse of decoded countries: KeptCountries then decodes
// them on each call, and the trace lines in DecodeCountriesData show up again each time.
constexpr const char* kTraceChannel = "AreaHierarchyReader";

// The shortest stored country entry (five one-byte values) and state entry
// (three): a count that the bytes left cannot hold is damage.
constexpr uint32_t kMinCountryBytes = 5;
constexpr uint32_t kMinStateBytes = 3;
constexpr uint8_t kMaxFieldWidth = 32;

// Added as unsigned numbers, where overflow wraps and is defined, unlike signed overflow. -5 plus
// 3 gives -2, and 2147483647 plus 1 gives -2147483648.
int32_t WrapAdd(int32_t a, uint32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + b); }

// Bytes of a section of `size` bytes left after the stream's position.
ErrorType BytesLeft(io::IStreamInterface* stream, uint32_t size, uint32_t* left) {
  uint32_t position = 0;
  ErrorType error_ck = stream->Tell(&position);
  *left = (error_ck == kErrNone && size > position) ? size - position : 0;
  return error_ck;
}

}  // namespace

CountriesDataMap::~CountriesDataMap() {
  // The map stores bare pointers, so the records are freed before MakeEmpty drops the nodes that
  // point to them. Returning true from a callback makes ForEach go on; false ends the walk.
  ForEach([](CountryData* record) {
    delete record;
    return true;
  });
  MakeEmpty();
}

ErrorType CountriesDataMap::Put(CountryData* record) {
  Node* node = Find(record->countryCode);
  if (node != nullptr) {
    // A second entry of one code replaces the first, which is freed here.
    delete node->value;
    node->value = record;
    return kErrNone;
  }
  ErrorType error_ck = Insert(record->countryCode, record);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

AreaHierarchyReader::AreaHierarchyReader()
    : treeCountA_(0),
      treeCountB_(0),
      countriesValueA_(0),
      countriesValueB_(0),
      originX_(0),
      originY_(0),
      widths_{0, 0, 0, 0, 0, 0, 0},
      treeStream_(nullptr),
      treeBits_(nullptr),
      countriesStream_(nullptr),
      mapCountryAreaId_(kNoArea),
      mapCountryCode_(0xFFFFFFFF),
      hasStates_(false),
      severalCountries_(false),
      recordStart_(0),
      recordWidth_(0),
      areaCount_(0),
      countriesSize_(0),
      keptCountries_(nullptr),
      keptStates_(nullptr) {}

AreaHierarchyReader::~AreaHierarchyReader() {
  delete keptStates_;
  delete keptCountries_;
  delete treeBits_;
  delete treeStream_;
  delete countriesStream_;
}

ErrorType AreaHierarchyReader::Construct(MapFile* map_file) {
  if (map_file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // This decode fills members such as mapCountryCode_, severalCountries_ and hasStates_ and shows
  // that the section can be read. The map itself is dropped on return; KeptCountries decodes again
  // when a query needs it.
  CountriesDataMap countries;
  ErrorType error_ck = countries.Construct();
  if (error_ck == kErrNone) error_ck = OpenSectionBits(map_file, kAreaTreeSection, &treeStream_, &treeBits_);
  io::MbCoder mb(treeBits_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&treeCountA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&treeCountB_);
  // The 4 covers the four one-bit flags, which have no width byte. It also keeps the record width
  // above 0 for the division below, and with seven fields of 32 bits the sum is at most 228.
  uint32_t width_sum = 4;
  for (uint32_t i = 0; i < 7 && error_ck == kErrNone; ++i) {
    error_ck = treeBits_->ReadByte(&widths_[i]);
    if (error_ck == kErrNone && widths_[i] > kMaxFieldWidth) error_ck = kErrBadStream;
    width_sum += widths_[i];
  }
  uint64_t start_bits = 0;
  const uint64_t size_bits = 8 * static_cast<uint64_t>(map_file->GetSectionSize(kAreaTreeSection));
  if (error_ck == kErrNone) error_ck = treeBits_->TellBits(&start_bits);
  if (error_ck == kErrNone) {
    recordStart_ = static_cast<uint32_t>(start_bits / 8);
    recordWidth_ = static_cast<uint16_t>(width_sum);
    // Just whole records count: with records of 100 bits, 1050 bits give 10 areas and the last 50
    // bits are ignored.
    const uint64_t records = size_bits > start_bits ? (size_bits - start_bits) / recordWidth_ : 0;
    // Capped so that kNoArea never becomes a valid id.
    areaCount_ = records >= kNoArea ? kNoArea - 1 : static_cast<uint32_t>(records);
    error_ck = map_file->StreamFactory(&countriesStream_, kCountriesDataSection);
    countriesSize_ = map_file->GetSectionSize(kCountriesDataSection);
  }
  if (error_ck == kErrNone) error_ck = DecodeCountriesData(&countries);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (map_file->GetComplexLayer() != nullptr) map_file->GetComplexLayer()->GetOrigin(&originX_, &originY_);
  return kErrNone;
}

ErrorType AreaHierarchyReader::GetAreaHierarchyData(uint32_t area_id, AreaHierarchyData* out) {
  // No area, or an id past the records: absent.
  if (area_id == 0 || area_id == kNoArea || area_id > areaCount_ || treeBits_ == nullptr) return kErrNotFound;
  // Ids start at 1. With recordStart_ 9 and recordWidth_ 100, area 3 begins at bit 72 + 200 = 272.
  const uint64_t position =
      8 * static_cast<uint64_t>(recordStart_) + static_cast<uint64_t>(area_id - 1) * recordWidth_;
  ErrorType error_ck = treeBits_->SeekBits(position);
  uint32_t fields[11] = {0};
  // The fields in stored order: four for the box, the number of descendants, the distance to the
  // parent, four flags, then the area class, which uses the seventh stored width.
  const uint8_t widths[11] = {widths_[0], widths_[1], widths_[2], widths_[3], widths_[4], widths_[5],
                              1,          1,          1,          1,          widths_[6]};
  io::BitCoder coder(treeBits_);
  for (uint32_t i = 0; i < 11 && error_ck == kErrNone; ++i) {
    if (widths[i] == 0) continue;
    coder.SetWidth(widths[i]);
    error_ck = coder.Decode(&fields[i]);
  }
  // A descendant count reaching below id 1, or a parent beyond the last
  // possible id, would make the subtree walks and the walk upward endless
  // or wrong.
  if (error_ck == kErrNone && (fields[4] >= area_id || static_cast<uint64_t>(area_id) + fields[5] >= kNoArea)) {
    error_ck = kErrBadStream;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The first two fields are offsets from the origin and the next two are extents from that
  // corner, so the minimum must be set first. With originX_ 1000 and x fields 20 and 50, minX is
  // 1020 and maxX 1070.
  out->box.minX = WrapAdd(originX_, fields[0]);
  out->box.minY = WrapAdd(originY_, fields[1]);
  out->box.maxX = WrapAdd(out->box.minX, fields[2]);
  out->box.maxY = WrapAdd(out->box.minY, fields[3]);
  // Area 7 with 3 descendants gets minAreaId 4, so its subtree is ids 4 to 6; with none, minAreaId
  // is the area itself.
  out->minAreaId = area_id - fields[4];
  // The parent is stored as a distance upward: area 7 with distance 5 has parent 12. A distance of
  // 0 marks a root, and parentId 0 is what ends the upward walks.
  out->parentId = fields[5] != 0 ? area_id + fields[5] : 0;
  out->flag1 = fields[6];
  out->flag2 = fields[7] != 0;
  out->flag3 = fields[8] != 0;
  out->flag4 = fields[9] != 0;
  out->areaClass = static_cast<uint8_t>(fields[10]);
  // Box unions ignore points and the empty marker; one unit of width keeps
  // the area's box.
  if (out->box.IsPoint() || out->box.IsEmptyMarker()) out->box.maxX = WrapAdd(out->box.maxX, 1);
  return kErrNone;
}

ErrorType AreaHierarchyReader::GetCountryIdForAreaId(uint32_t area_id, uint32_t* country_area_id) {
  *country_area_id = kNoArea;
  // Both ids for no area give kNoArea with success, while an id past the records gives
  // kErrNotFound from the read below.
  if (area_id == 0 || area_id == kNoArea) return kErrNone;
  AreaHierarchyData data;
  uint32_t current = area_id;
  // The root of the chain, an area without a parent, is taken as the country, so a root asked for
  // its own country returns itself.
  ErrorType error_ck = GetAreaHierarchyData(current, &data);
  // Parents have larger ids than their children: the walk ends.
  while (error_ck == kErrNone && data.parentId != 0) {
    current = data.parentId;
    error_ck = GetAreaHierarchyData(current, &data);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *country_area_id = current;
  return kErrNone;
}

ErrorType AreaHierarchyReader::GetAreaBoundingBox(uint32_t area_id, Box* box) {
  AreaHierarchyData data;
  ErrorType error_ck = GetAreaHierarchyData(area_id, &data);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *box = data.box;
  return kErrNone;
}

ErrorType AreaHierarchyReader::GetAreasBoundingBox(const IdList& ids, Box* box) {
  *box = Box(0, 0, 0, 0);
  Box scratch(0, 0, 0, 0);
  bool first = true;
  // The first box is copied and later ones are merged into it. An empty list gives the zero box,
  // and failed reads do not change the kErrNone returned.
  for (auto* node = ids.First(); node != ids.Zero(); node = node->next) {
    AreaHierarchyData data;
    if (first) {
      if (GetAreaHierarchyData(node->element, &data) == kErrNone) *box = data.box;
      first = false;
      continue;
    }
    // A failed read leaves the scratch box as it was.
    if (GetAreaHierarchyData(node->element, &data) == kErrNone) scratch = data.box;
    box->AddBox(scratch);
  }
  return kErrNone;
}

ErrorType AreaHierarchyReader::DecodeCountriesData(CountriesDataMap* map) {
  if (countriesStream_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  io::MbCoder mb(countriesStream_);
  // Each decode starts over on the same stream, so the position left by an earlier one must be
  // reset.
  ErrorType error_ck = countriesStream_->Seek(0);
  if (error_ck == kErrNone) error_ck = mb.Decode(&countriesValueA_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&countriesValueB_);
  uint8_t skipped[4];
  uint32_t read = 0;
  if (error_ck == kErrNone) error_ck = countriesStream_->ReadBytes(skipped, 4, &read);
  if (error_ck == kErrNone && read != 4) error_ck = kErrEndOfStream;
  uint32_t count = 0;
  uint32_t left = 0;
  if (error_ck == kErrNone) error_ck = mb.Decode(&count);
  if (error_ck == kErrNone) error_ck = BytesLeft(countriesStream_, countriesSize_, &left);
  // With 100 bytes left at most 20 countries fit. The check bounds the loop and its allocations
  // before any record is created.
  if (error_ck == kErrNone && count > left / kMinCountryBytes) error_ck = kErrBadStream;
  for (uint32_t i = 0; i < count && error_ck == kErrNone; ++i) {
    CountryData* record = new CountryData();
    if (record == nullptr) error_ck = kErrNoMemory;
    if (error_ck == kErrNone) error_ck = record->states.Construct();
    if (error_ck == kErrNone) error_ck = mb.Decode(&record->countryCode);
    if (error_ck == kErrNone) error_ck = mb.Decode(&record->areaId);
    if (error_ck == kErrNone) error_ck = mb.Decode(&record->point.x);
    if (error_ck == kErrNone) error_ck = mb.Decode(&record->point.y);
    if (error_ck == kErrNone) {
      // The first entry is the map's own country. A second one sets severalCountries_, which sends
      // queries to the full list and not just to these members.
      if (i == 0) {
        mapCountryCode_ = record->countryCode;
        mapCountryAreaId_ = record->areaId;
        severalCountries_ = false;
      } else {
        severalCountries_ = true;
      }
      QELD_TRACE(kTraceChannel, "country_code=%u area_id=%u", record->countryCode, record->areaId);
    }
    uint32_t state_count = 0;
    if (error_ck == kErrNone) error_ck = mb.Decode(&state_count);
    if (error_ck == kErrNone) error_ck = BytesLeft(countriesStream_, countriesSize_, &left);
    if (error_ck == kErrNone && state_count > left / kMinStateBytes) error_ck = kErrBadStream;
    // State ids are stored as steps from the one before and start again at 0 for each country:
    // steps 5, 3, 4 give ids 5, 8, 12.
    uint32_t state_id = 0;
    for (uint32_t s = 0; s < state_count && error_ck == kErrNone; ++s) {
      hasStates_ = true;
      uint32_t delta = 0;
      units::Point2D point = {0, 0};
      error_ck = mb.Decode(&delta);
      if (error_ck == kErrNone) error_ck = mb.Decode(&point.x);
      if (error_ck == kErrNone) error_ck = mb.Decode(&point.y);
      if (error_ck != kErrNone) break;
      state_id += delta;
      QELD_TRACE(kTraceChannel, "  state_id=%u ", state_id);
      error_ck = record->states.Insert(state_id, point);
    }
    if (error_ck == kErrNone) {
      error_ck = map->Put(record);
    } else {
      delete record;
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class Use>
ErrorType AreaHierarchyReader::WithCountries(Use use) {
  // Common path of the country queries: it fetches the kept map, runs the callback and writes the
  // error line. The callback must not keep the reference or call a method that reaches
  // KeptCountries, because with the trace channel on that deletes the map in use.
  CountriesDataMap* map = nullptr;
  ErrorType error_ck = KeptCountries(&map);
  if (error_ck == kErrNone) error_ck = use(*map);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AreaHierarchyReader::KeptCountries(CountriesDataMap** out) {
  static debug::TraceChannelCache trace_cache;
  const bool tracing = debug::DebugTrace::GetInstance()->IsEnabled(kTraceChannel, &trace_cache);
  if (keptCountries_ != nullptr && !tracing) {
    *out = keptCountries_;
    return kErrNone;
  }
  // The new map is decoded in full before the old one is deleted, so a failure leaves the kept
  // countries and states usable.
  CountriesDataMap* fresh = new CountriesDataMap();
  ErrorType error_ck = fresh == nullptr ? kErrNoMemory : DecodeFresh(fresh);
  if (error_ck != kErrNone) {
    delete fresh;
    return error_ck;
  }
  // The states kept belong to the countries they came from.
  delete keptStates_;
  keptStates_ = nullptr;
  delete keptCountries_;
  keptCountries_ = fresh;
  *out = fresh;
  return kErrNone;
}

ErrorType AreaHierarchyReader::DecodeFresh(CountriesDataMap* map) {
  ErrorType error_ck = map->Construct();
  if (error_ck == kErrNone) error_ck = DecodeCountriesData(map);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AreaHierarchyReader::GetCountriesIds(IdList* ids) {
  ids->Clear();
  ErrorType error_ck = kErrNone;
  if (!severalCountries_) {
    error_ck = ids->PushBack(mapCountryAreaId_);
  } else {
    CountriesDataMap* map = nullptr;
    error_ck = KeptCountries(&map);
    if (error_ck == kErrNone) {
      error_ck = map->ForEach([&](CountryData* record) {
        error_ck = ids->PushBack(record->areaId);
        return error_ck == kErrNone;
      });
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AreaHierarchyReader::GetAreaIdForCountryCode(uint32_t code, uint32_t* area_id) {
  *area_id = kNoArea;
  // The map's own country is answered from the members. An unknown code is no error: it returns
  // kErrNone with kNoArea, so callers must test the id.
  if (code == mapCountryCode_) {
    *area_id = mapCountryAreaId_;
    return kErrNone;
  }
  if (!severalCountries_) return kErrNone;
  return WithCountries([&](CountriesDataMap& map) {
    CountriesDataMap::Node* node = map.Find(code);
    if (node != nullptr) *area_id = node->value->areaId;
    return kErrNone;
  });
}

ErrorType AreaHierarchyReader::GetCountryCodeForAreaId(uint32_t area_id, uint32_t* code) {
  *code = 0xFFFFFFFF;
  // In a map of one country the area id is not looked at, so even an unknown id gets the map's
  // code.
  if (!severalCountries_) {
    *code = mapCountryCode_;
    return kErrNone;
  }
  uint32_t country = kNoArea;
  ErrorType error_ck = GetCountryIdForAreaId(area_id, &country);
  if (error_ck == kErrNone && country == mapCountryAreaId_) {
    *code = mapCountryCode_;
    return kErrNone;
  }
  CountriesDataMap* map = nullptr;
  if (error_ck == kErrNone) error_ck = KeptCountries(&map);
  if (error_ck == kErrNone) {
    // The map is keyed by code, so finding a country by its area id takes a walk. If none matches,
    // the code stays 0xFFFFFFFF, which by itself is not an error.
    error_ck = map->ForEach([&](CountryData* record) {
      if (record->areaId != country) return true;
      *code = record->countryCode;
      return false;
    });
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AreaHierarchyReader::IsCountryAvaiable(uint32_t code, bool* available) {
  *available = false;
  if (code == mapCountryCode_) {
    *available = true;
    return kErrNone;
  }
  if (!severalCountries_) return kErrNone;
  return WithCountries([&](CountriesDataMap& map) {
    *available = map.Find(code) != nullptr;
    return kErrNone;
  });
}

ErrorType AreaHierarchyReader::CountryHaveStates(uint32_t code, bool* has) {
  *has = false;
  if (!hasStates_) return kErrNone;
  return WithCountries([&](CountriesDataMap& map) {
    CountriesDataMap::Node* node = map.Find(code);
    *has = node != nullptr && node->value->states.Count() > 0;
    return kErrNone;
  });
}

ErrorType AreaHierarchyReader::GetCountryPoint(uint32_t country_area_id, units::Point2D* point) {
  return WithCountries([&](CountriesDataMap& map) {
    // Countries are compared by area id, not by code. If none matches, point is left as the caller
    // set it.
    return map.ForEach([&](CountryData* record) {
      if (record->areaId != country_area_id) return true;
      *point = record->point;
      return false;
    });
  });
}

ErrorType AreaHierarchyReader::GetAreaHierarchyDataForCountry(uint32_t code, AreaHierarchyData* data) {
  uint32_t area_id = kNoArea;
  ErrorType error_ck = GetAreaIdForCountryCode(code, &area_id);
  if (error_ck == kErrNone && area_id == kNoArea) return kErrNotFound;
  if (error_ck == kErrNone) error_ck = GetAreaHierarchyData(area_id, data);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AreaHierarchyReader::CollectStates(const uint32_t* code, IdList* ids) {
  ids->Clear();
  if (!hasStates_) return kErrNone;
  ErrorType error_ck = kErrNone;
  return WithCountries([&](CountriesDataMap& map) {
    // Two results are kept apart: walk_ck for the walk over the countries and error_ck for
    // failures inside the callback, which stops the walk by returning false.
    const ErrorType walk_ck = map.ForEach([&](CountryData* record) {
      // A null code takes every country. Ids are appended without a check for duplicates, so one
      // listed under two countries comes out twice.
      if (code != nullptr && record->countryCode != *code) return true;
      CountryData::StateMap::DepthFirstIterator walk;
      error_ck = record->states.CreateDepthFirstIterator(&walk);
      while (error_ck == kErrNone) {
        CountryData::StateMap::Node* node = walk.Next(&error_ck);
        if (node == nullptr) break;
        error_ck = ids->PushBack(node->key);
      }
      return error_ck == kErrNone;
    });
    return walk_ck != kErrNone ? walk_ck : error_ck;
  });
}

ErrorType AreaHierarchyReader::GetStatesIds(uint32_t code, IdList* ids) { return CollectStates(&code, ids); }

ErrorType AreaHierarchyReader::GetAllStatesIds(IdList* ids) { return CollectStates(nullptr, ids); }

ErrorType AreaHierarchyReader::GetStatePoint(uint32_t state_id, units::Point2D* point) {
  *point = {0, 0};
  if (!hasStates_) return kErrNone;
  return WithCountries([&](CountriesDataMap& map) {
    return map.ForEach([&](CountryData* record) {
      // The first country that has the id gives the point. An unknown id leaves (0, 0), the same
      // as a state stored at (0, 0).
      CountryData::StateMap::Node* node = record->states.Find(state_id);
      if (node == nullptr) return true;
      *point = node->value;
      return false;
    });
  });
}

ErrorType AreaHierarchyReader::IsState(uint32_t area_id, bool* is) {
  *is = false;
  if (!hasStates_) return kErrNone;
  return WithCountries([&](CountriesDataMap& map) {
    return map.ForEach([&](CountryData* record) {
      *is = record->states.Find(area_id) != nullptr;
      // Stops at the first match. Going on would let the next country without this id set the
      // result back to false.
      return !*is;
    });
  });
}

ErrorType AreaHierarchyReader::GetStateIdForAreaId(uint32_t area_id, uint32_t* state_id) {
  *state_id = kNoArea;
  if (!hasStates_) return kErrNone;
  // The set of every state id, built once and kept with the countries it
  // came from; with the trace channel on, built afresh as the countries are.
  static debug::TraceChannelCache trace_cache;
  const bool tracing = debug::DebugTrace::GetInstance()->IsEnabled(kTraceChannel, &trace_cache);
  ErrorType error_ck = kErrNone;
  if (keptStates_ == nullptr || tracing) {
    IdList states;
    IdSet* fresh = new IdSet();
    error_ck = fresh == nullptr ? kErrNoMemory : states.Construct();
    if (error_ck == kErrNone) error_ck = fresh->Construct();
    // GetAllStatesIds may decode the countries anew and then deletes keptStates_, so the new set
    // stays in a local until it is complete.
    if (error_ck == kErrNone) error_ck = GetAllStatesIds(&states);
    for (auto* node = states.First(); error_ck == kErrNone && node != states.Zero(); node = node->next) {
      error_ck = fresh->Insert(node->element);
    }
    if (error_ck == kErrNone) {
      delete keptStates_;
      keptStates_ = fresh;
    } else {
      delete fresh;
    }
  }
  IdSet* state_set = keptStates_;
  // Upward from the area; parents have larger ids, so the walk ends.
  uint32_t current = area_id;
  while (error_ck == kErrNone) {
    // The area itself is tested first, so a state returns its own id. For area 7 with parents 12
    // and 20 and state 12, the walk tests 7 and then 12. Reaching a root without a match leaves
    // kNoArea and kErrNone.
    if (state_set->Contains(current)) {
      *state_id = current;
      break;
    }
    AreaHierarchyData data;
    error_ck = GetAreaHierarchyData(current, &data);
    if (error_ck != kErrNone || data.parentId == 0) break;
    current = data.parentId;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

uint32_t AreaHierarchyReader::VectorLength(int32_t dx, int32_t dy) {
  // Squared in 64 bits: a difference of -2^31 squares to 2^62, and two of these add up to 2^63,
  // which fits the unsigned sum.
  const int64_t x = dx;
  const int64_t y = dy;
  const uint64_t square = static_cast<uint64_t>(x * x) + static_cast<uint64_t>(y * y);
  if (square == 0) return 0;
  const float s = static_cast<float>(square);
  uint32_t bits = 0;
  std::memcpy(&bits, &s, sizeof bits);
  // Halving the float's bits and subtracting them from a constant gives a first guess at 1 /
  // sqrt(s), which the step below refines. The result is an estimate with its fraction cut off:
  // for 3 and 4 the guess 0.2064 becomes 0.19969, the length 4.992, and 4 is returned.
  bits = 0x5F375A85u - (bits >> 1);
  float guess = 0;
  std::memcpy(&guess, &bits, sizeof guess);
  // One Newton step; the build keeps these products unfused so every
  // target rounds alike.
  const float half_s = 0.5f * s;
  const float step = 1.5f - half_s * guess * guess;
  const float inverse = guess * step;
  const float length = s * inverse;
  // A cast of a float outside the uint32_t range is undefined, and this form of the test also
  // catches NaN.
  if (!(length < 4294967296.0f)) return 0xFFFFFFFF;
  return static_cast<uint32_t>(length);
}

uint32_t AreaHierarchyReader::CornerDistance(const Box& box, const units::Point2D& point) {
  if (box.IsPoint() || box.IsEmptyMarker()) return kNoDistance;
  // Picks the nearer edge on each axis, so the distance runs to a corner, also for a point inside
  // the box. With edges 0 and 10, p = 4 gives 0 and p = 5 gives 10, as a tie takes the high edge.
  auto nearest = [](int32_t p, int32_t low, int32_t high) {
    const int64_t to_low = static_cast<int64_t>(p) - low;
    const int64_t to_high = static_cast<int64_t>(p) - high;
    return (to_low < 0 ? -to_low : to_low) < (to_high < 0 ? -to_high : to_high) ? low : high;
  };
  nav::routing::IntVector2D vector;
  nav::routing::CalculateDirectionVector(&vector, point.x, point.y, nearest(point.x, box.minX, box.maxX),
                                         nearest(point.y, box.minY, box.maxY), false);
  return VectorLength(vector.x, vector.y);
}

uint32_t AreaHierarchyReader::CentreDistance(const Box& box, const units::Point2D& point) {
  if (box.IsPoint() || box.IsEmptyMarker()) return kNoDistance;
  // The 64-bit sum keeps two large coordinates from overflowing. Division rounds toward 0, so
  // edges -3 and 0 have the centre -1.
  const int32_t cx = static_cast<int32_t>((static_cast<int64_t>(box.minX) + box.maxX) / 2);
  const int32_t cy = static_cast<int32_t>((static_cast<int64_t>(box.minY) + box.maxY) / 2);
  nav::routing::IntVector2D vector;
  nav::routing::CalculateDirectionVector(&vector, point.x, point.y, cx, cy, false);
  return VectorLength(vector.x, vector.y);
}

ErrorType AreaHierarchyReader::GetMapFileBoundingBox(Box* box) {
  ErrorType error_ck = GetAreaBoundingBox(mapCountryAreaId_, box);
  if (error_ck == kErrNone && !severalCountries_) return kErrNone;
  // This map is decoded for the call and freed on return; the kept one is neither used nor
  // replaced.
  CountriesDataMap map;
  if (error_ck == kErrNone) error_ck = DecodeFresh(&map);
  if (error_ck == kErrNone) {
    ErrorType walk_ck = map.ForEach([&](CountryData* record) {
      if (record->areaId == mapCountryAreaId_) return true;
      Box other;
      error_ck = GetAreaBoundingBox(record->areaId, &other);
      if (error_ck == kErrNone) box->AddBox(other);
      return error_ck == kErrNone;
    });
    if (error_ck == kErrNone) error_ck = walk_ck;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AreaHierarchyReader::GetCountryDistance(uint32_t code, const units::Point2D& position,
                                                  uint32_t* distance) {
  *distance = kNoDistance;
  return WithCountries([&](CountriesDataMap& map) {
    CountriesDataMap::Node* node = map.Find(code);
    // Measured to the country's stored point, not to its box. An unknown code leaves kNoDistance
    // with success.
    if (node != nullptr) {
      nav::routing::IntVector2D vector;
      nav::routing::CalculateDirectionVector(&vector, position.x, position.y, node->value->point.x,
                                             node->value->point.y, false);
      *distance = VectorLength(vector.x, vector.y);
    }
    return kErrNone;
  });
}

ErrorType AreaHierarchyReader::GetMapFileDistance(const units::Point2D& position, uint32_t* distance) {
  *distance = kNoDistance;
  return WithCountries([&](CountriesDataMap& map) {
    return map.ForEach([&](CountryData* record) {
      nav::routing::IntVector2D vector;
      nav::routing::CalculateDirectionVector(&vector, position.x, position.y, record->point.x, record->point.y,
                                             false);
      const uint32_t length = VectorLength(vector.x, vector.y);
      if (length < *distance) *distance = length;
      return true;
    });
  });
}

ErrorType AreaHierarchyReader::GetAreaMinDistance(uint32_t area_id, const units::Point2D& position,
                                                  uint32_t* distance, bool* outside, bool with_sub_areas) {
  *distance = kNoDistance;
  AreaHierarchyData data;
  ErrorType error_ck = GetAreaHierarchyData(area_id, &data);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *outside = !data.box.Contains(position.x, position.y);
  *distance = CornerDistance(data.box, position);
  if (!with_sub_areas) return kErrNone;
  // An area without descendants has minAreaId equal to its own id. In this mode the distance just
  // set for the area itself is given up, as sub-areas alone count.
  if (data.minAreaId >= area_id) {
    *distance = kNoDistance;
    *outside = false;
    return kErrNone;
  }
  uint32_t best_inside = kNoDistance;
  uint32_t best_outside = kNoDistance;
  bool found_outside = false;
  // The range is the whole subtree, grandchildren included, and leaves out the area itself: for
  // area 7 with minAreaId 4 it reads 4, 5 and 6.
  for (uint32_t id = data.minAreaId; id < area_id; ++id) {
    AreaHierarchyData sub;
    error_ck = GetAreaHierarchyData(id, &sub);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (sub.parentId == 0) continue;
    if (sub.box.Contains(position.x, position.y)) {
      const uint32_t corner = CornerDistance(sub.box, position);
      if (corner < best_inside) best_inside = corner;
    } else {
      const uint32_t centre = CentreDistance(sub.box, position);
      if (centre < best_outside) {
        best_outside = centre;
        found_outside = true;
      }
    }
  }
  *distance = found_outside ? best_outside : best_inside;
  *outside = found_outside;
  return kErrNone;
}

ErrorType AreaHierarchyReader::GetCountryMinDistance(uint32_t code, const units::Point2D& position,
                                                     uint32_t* distance, bool* outside) {
  *distance = kNoDistance;
  *outside = false;
  uint32_t area_id = mapCountryAreaId_;
  ErrorType error_ck = kErrNone;
  // A single-country map uses its own area whatever the code. With several countries an unknown
  // code leaves kNoArea, which GetAreaMinDistance then turns down with kErrNotFound.
  if (severalCountries_ && code != mapCountryCode_) error_ck = GetAreaIdForCountryCode(code, &area_id);
  if (error_ck == kErrNone) error_ck = GetAreaMinDistance(area_id, position, distance, outside, true);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AreaHierarchyReader::GetMapFileMinDistance(const units::Point2D& position, IdSet& area_ids,
                                                     uint32_t* distance, bool* inside) {
  *distance = kNoDistance;
  *inside = false;
  Box map_box;
  ErrorType error_ck = GetMapFileBoundingBox(&map_box);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Outside the map's box the ids in area_ids are not looked at.
  if (!map_box.Contains(position.x, position.y)) {
    *distance = CornerDistance(map_box, position);
    return kErrNone;
  }
  uint32_t best_centre = kNoDistance;
  uint32_t best_corner = kNoDistance;
  IdSet::DepthFirstIterator walk;
  error_ck = area_ids.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    IdSet::Node* node = walk.Next(&error_ck);
    if (node == nullptr) break;
    AreaHierarchyData data;
    error_ck = GetAreaHierarchyData(node->key, &data);
    if (error_ck != kErrNone || data.parentId == 0) continue;
    if (data.box.Contains(position.x, position.y)) {
      // Areas holding the position compete by centre, the others by corner, and one holding area
      // is enough to decide. Centres at 300 and 120 with a corner at 40 give 120 and inside true.
      const uint32_t centre = CentreDistance(data.box, position);
      if (centre < best_centre) {
        best_centre = centre;
        *inside = true;
      }
    } else {
      const uint32_t corner = CornerDistance(data.box, position);
      if (corner < best_corner) best_corner = corner;
    }
  }
  if (error_ck == kErrNone) {
    *distance = *inside ? best_centre : best_corner;
    // Reached, for example, when the set is empty or holds roots alone. The distance then runs to
    // the centre of the map country's box, and inside stays false.
    if (*distance == kNoDistance) {
      Box country_box;
      error_ck = GetAreaBoundingBox(mapCountryAreaId_, &country_box);
      if (error_ck == kErrNone) *distance = CentreDistance(country_box, position);
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}
}  // namespace map
}  // namespace libqeld
