// Item lookup: identifiers a client already holds resolved, through a
// searcher of each identifier's map, into the results a search would have
// sent; and the place name of a coordinate result.
#include "libqeld/api/coordinate_item_identifier.h"
#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/crossing_item_identifier.h"
#include "libqeld/api/edge_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/node_id.h"
#include "libqeld/map/poi_searcher.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/snap_candidate.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/nearest_items.h"
#include "libqeld/search/query_analysis.h"
#include "libqeld/search/simple_process_results_interface.h"

namespace libqeld {
namespace search {

namespace {

constexpr uint32_t kGetFieldSet = 2;
// The side mask of an edge's area: either side.
constexpr uint32_t kBothSides = 3;

}  // namespace

// Walks the table of address point files for the one made for this map: both the dependency name
// and the search timestamp must match, so a file built against another edition of the same map is
// passed over. The first match wins. The method takes no lock itself; the callers here hold
// engineMutex_ around it.
ErrorType Engine::FindAptFileForMapFile(map::MapFile* map_file, map::apt::File** apt_file) {
  *apt_file = nullptr;
  FileTable::DepthFirstIterator walk;
  ErrorType error_ck = aptFiles_.CreateDepthFirstIterator(&walk);
  while (error_ck == kErrNone) {
    FileTable::Node* node = walk.Next(&error_ck);
    if (node == nullptr) break;
    auto* points = dynamic_cast<map::apt::File*>(node->value);
    if (points == nullptr || points->GetDependencyName().Compare(map_file->GetName()) != 0 ||
        points->GetSearchTimestamp() != map_file->GetSearchTimestamp()) {
      continue;
    }
    *apt_file = points;
    return kErrNone;
  }
  // The loop ends with a null node both at the end of the table and on a failing walk, and
  // error_ck tells the two apart.
  return error_ck != kErrNone ? error_ck : kErrNotFound;
}

// Gives the searcher the address point file of its map before a house number or address point
// search. Having no such file is not a failure: points stays null, and a file attached earlier is
// then replaced by null.
ErrorType Engine::AttachAptFile(map::search::Searcher* searcher) {
  map::apt::File* points = nullptr;
  {
    MutexHold engine(engineMutex_);
    ErrorType error_ck = FindAptFileForMapFile(searcher->map_file(), &points);
    if (error_ck != kErrNone && error_ck != kErrNotFound) QELD_RETURN_ERROR(error_ck);
  }
  // SetAPTFile is called only when the file differs from the attached one, so repeated sweeps over
  // the same map do not set it again.
  ErrorType error_ck = searcher->apt_file() == points ? kErrNone : searcher->SetAPTFile(points);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Fills in the area names around a coordinate from the nearest road's map, or from the world map
// when no road is near. It binds the given searcher to the road's map, so that searcher must not
// be in use for another map. engineMutex_ is held to the end, which keeps the map tables steady
// while they are read.
ErrorType Engine::SearchCoordinate(const map::units::Point2D& point, map::search::CoordinateSearchResult* result,
                                   map::search::Searcher* searcher) {
  MutexHold engine(engineMutex_);
  map::SnapCandidate candidate;
  uint32_t count = 0;
  // The radius grows step by step and the loop stops at the first one that yields a candidate, so
  // a close road is found without searching the widest circle.
  for (uint32_t radius = kFirstRadius; radius <= kLastRadius && count == 0;
       radius = NextRadius(radius)) {
    // A failing candidate search counts as no candidate.
    FindNearestRoad(mapFiles_, point, radius, &candidate, &count);
  }
  if (count == 0 || candidate.edge.Get() == nullptr) {
    // No road near: the world map's country under the point names it.
    int32_t country = -1;
    // The Locked variants are used because engineMutex_ is already held here.
    ErrorType error_ck = WorldMapCountryAtLocked(point, &country);
    String text;
    if (error_ck == kErrNone) error_ck = WorldMapNameLocked(country, &text);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    map::AreaSettlementName name;
    name.text = text;
    name.language = map::AbstractName::kNoLanguage;
    // On this path the country name is the only area name added; the result's area id and map id
    // are not set.
    error_ck = result->areaNames.PushBack(name);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    return kErrNone;
  }
  MapTable::Node* node = mapFiles_.Find(candidate.mapId);
  if (node == nullptr || node->value.mapFile == nullptr) return kErrNone;
  // Any failure from here leaves the result as it was.
  if (searcher->Construct(node->value.mapFile) != kErrNone) return kErrNone;
  int32_t area = -1;
  // The road may have areas on either side, and both sides are accepted. An edge without an area
  // ends the lookup with success and no names.
  if (searcher->GetAreaIdForEdgeId(candidate.edge->id, &area, kBothSides) != kErrNone || area < 0) return kErrNone;
  map::search::Searcher::NameList names;
  if (names.Construct() != kErrNone) return kErrNone;
  if (searcher->GetAreaHierarchyNames(static_cast<uint32_t>(area), languageId_, &names, true) != kErrNone) {
    return kErrNone;
  }
  // Zero() is null for a list that was not constructed, which could take no names.
  if (result->areaNames.Zero() == nullptr) return kErrNone;
  // A name that cannot be added takes back the ones added before it.
  auto* const last = result->areaNames.Last();
  for (const map::AreaSettlementName& name : names) {
    if (result->areaNames.PushBack(name) != kErrNone) {
      while (result->areaNames.Last() != last) result->areaNames.Unlink(result->areaNames.Last());
      return kErrNone;
    }
  }
  // The ids are set only after the names are all in, so a result never carries an area id with
  // half of its names.
  result->areaId = area;
  result->SetMapId(candidate.mapId);
  return kErrNone;
}

// Describes a country from the world map alone: its name and position are read first, so a code
// the world map cannot answer fails before a result is allocated. Until the collector gets the
// result, it is owned here and deleted on failure.
ErrorType Engine::GetWorldMapCountry(uint32_t code, SimpleProcessResultsInterface* collector) {
  String name;
  map::units::Point2D at = {0, 0};
  ErrorType error_ck = GetWorldMapName(static_cast<int32_t>(code), &name);
  if (error_ck == kErrNone) error_ck = GetCountryPositionFromWorldMap(static_cast<int32_t>(code), &at);
  if (error_ck != kErrNone) return error_ck;
  auto* result = new map::search::CountrySearchResult();
  if (result == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  map::AreaSettlementName primary;
  primary.text = name;
  error_ck = result->Construct();
  if (error_ck == kErrNone) error_ck = result->names.PushBack(primary);
  if (error_ck != kErrNone) {
    delete result;
    QELD_RETURN_ERROR(error_ck);
  }
  // The name has to be in the list before the pointers are updated.
  result->UpdateNamePointers();
  result->SetCountryId(code);
  result->location = at;
  result->expansionLevel = 0;
  // The collector takes the result whatever it answers.
  return collector->ProcessResult(result);
}

// Resolves each identifier with a searcher of its own and gathers the results in one collector.
// The first identifier that fails ends the call with its code, before SendResults is reached;
// coordinates are more lenient, as GetItem passes over one whose name lookup fails. An empty id
// list still reaches SendResults.
ErrorType Engine::Get(SearchReplyInterface* receiver, uint32_t invoke_id,
                      const container::List<api::ItemIdentifier*>& ids, uint16_t language) {
  // The searchers outlive the results, which point to them.
  map::AutoReleasePointerList<map::search::Searcher> searchers;
  ErrorType error_ck = searchers.Construct();
  // Declared after searchers and therefore destroyed before them, since C++ destroys locals in
  // reverse order. Swapping the two declarations would leave the collector's results pointing to
  // deleted searchers.
  SimpleProcessResultsInterface collector(receiver, invoke_id);
  if (error_ck == kErrNone) error_ck = collector.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  {
    // The lock covers just the copy of the position, and is released before GetItem takes it
    // again.
    MutexHold engine(engineMutex_);
    collector.referencePoint = position_;
  }
  for (api::ItemIdentifier* id : ids) {
    auto* searcher = new map::search::Searcher(&countryFormats_);
    if (searcher == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    searcher->defaultNames = useSystemLanguageForAreaNames;
    searcher->mapLanguage = useSystemLanguageForStreetNames;
    // The list owns the searcher once PushBack succeeds; until then it must be deleted here.
    if ((error_ck = searchers.PushBack(searcher)) != kErrNone) {
      delete searcher;
      QELD_RETURN_ERROR(error_ck);
    }
    {
      // itemMutex_ is taken first and engineMutex_ inside GetItem. Code that needs both must keep
      // this order, or two threads can block each other. Taking it per identifier lets other users
      // of the mutex in between two lookups.
      MutexHold item(itemMutex_);
      error_ck = GetItem(id, language, searcher, &collector);
    }
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  error_ck = collector.SendResults(false, kGetFieldSet, true);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

// Works in steps: a coordinate is answered at once; for the other types a map file is chosen, the
// searcher is bound to it with the collector as its receiver, and a bare hit is built from the
// identifier's ids. ProcessResult of the searcher then turns that hit into a full result for the
// collector. The caller holds itemMutex_ and not engineMutex_, which is taken here in short
// blocks.
ErrorType Engine::GetItem(api::ItemIdentifier* id, uint16_t language, map::search::Searcher* searcher,
                          SimpleProcessResultsInterface* collector) {
  if (id == nullptr) return kErrArgument;
  const uint32_t type = id->GetType();
  // Both casts give null when the identifier is of another class; the uses below test for that.
  auto* map_item = dynamic_cast<api::MapItemIdentifier*>(id);
  auto* generic = dynamic_cast<api::GenericMapItemIdentifier*>(id);
  ErrorType error_ck = kErrNone;

  if (type == api::ItemIdentifier::kCoordinate) {
    auto* coordinate = dynamic_cast<api::CoordinateItemIdentifier*>(id);
    if (coordinate == nullptr) return kErrArgument;
    auto* result = new map::search::CoordinateSearchResult();
    if (result == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
    error_ck = result->Construct();
    map::units::Point2D at = {0, 0};
    if (error_ck == kErrNone) error_ck = coordinate->GetMapPoint(&at);
    if (error_ck != kErrNone) {
      delete result;
      QELD_RETURN_ERROR(error_ck);
    }
    map::WgsPoint2D wgs = {0.0f, 0.0f};
    coordinate->GetCoordinate(&wgs.lon, &wgs.lat);
    result->SetCoordinate(wgs.lon, wgs.lat);
    result->location = at;
    // The result keeps a pointer to the searcher, which is why Get holds the searchers in a list
    // until the end.
    result->searcher = searcher;
    FormatCoordinate(wgs, &result->name.text);
    error_ck = SearchCoordinate(at, result, searcher);
    // kErrNotFound is let through: the result then goes out with the formatted coordinate as its
    // name and without area names.
    if (error_ck != kErrNone && error_ck != kErrNotFound) {
      // This identifier is passed over; the others are still looked up.
      delete result;
      return kErrNone;
    }
    // The collector takes the result whatever it answers.
    return collector->ProcessResult(result);
  }

  // Bind the searcher (map lookups under engineMutex_).
  map::pois::File* poi_file = nullptr;
  bool country_found = false;
  // itemMutex_ keeps the bound map loaded between the two locked steps.
  map::MapFile* map_file = nullptr;
  {
    MutexHold engine(engineMutex_);
    switch (type) {
      case api::ItemIdentifier::kStreet:
      case api::ItemIdentifier::kSettlement:
      case api::ItemIdentifier::kArea:
      case api::ItemIdentifier::kState:
      case api::ItemIdentifier::kHouseNumber:
      case api::ItemIdentifier::kPostalcode:
      case api::ItemIdentifier::kCrossing:
      case api::ItemIdentifier::kEdge:
      case api::ItemIdentifier::kAptGeneric: {
        // A map that is not loaded, or an identifier that carries no map id, is answered with
        // kErrNotFound.
        MapTable::Node* node = map_item != nullptr ? mapFiles_.Find(map_item->GetMapId()) : nullptr;
        if (node == nullptr || node->value.mapFile == nullptr) return kErrNotFound;
        map_file = node->value.mapFile;
        break;
      }
      case api::ItemIdentifier::kCountry: {
        auto* country = dynamic_cast<api::CountryItemIdentifier*>(id);
        if (country == nullptr) return kErrArgument;
        container::List<CountryMapStruct> maps;
        error_ck = maps.Construct();
        if (error_ck == kErrNone) error_ck = CollectCountryMaps(static_cast<int32_t>(country->GetCountryId()), &maps);
        // Several maps may serve one country; the first one collected is used. kErrNotFound is not
        // an error here but leaves country_found false, which leads to the world map below.
        if (error_ck == kErrNone) {
          map_file = maps.First()->element.mapFile;
          country_found = true;
        } else if (error_ck != kErrNotFound) {
          QELD_RETURN_ERROR(error_ck);
        }
        break;
      }
      case api::ItemIdentifier::kPoi: {
        // The map id of a POI identifier names a POI file, not a map file, so it is looked up in
        // poiFiles_ and the map file belonging to it is found from there.
        FileTable::Node* node = map_item != nullptr ? poiFiles_.Find(map_item->GetMapId()) : nullptr;
        poi_file = node != nullptr ? dynamic_cast<map::pois::File*>(node->value) : nullptr;
        if (poi_file == nullptr || FindMapFileForPoiFile(poi_file, &map_file) != kErrNone) return kErrNotFound;
        break;
      }
      default:
        return kErrNotSupported;
    }
  }
  // A country no loaded map serves is described by the world map.
  if (type == api::ItemIdentifier::kCountry && !country_found) {
    // The cast needs no check because the country case above has already refused identifiers of
    // another class. The call is made after the locked block has closed.
    return GetWorldMapCountry(static_cast<api::CountryItemIdentifier*>(id)->GetCountryId(), collector);
  }
  {
    MutexHold engine(engineMutex_);
    error_ck = searcher->Construct(map_file);
    // An address point can only be read from its file, so a missing file is an error here, while
    // AttachAptFile accepts it. The file is set after Construct has bound the searcher to the map.
    if (error_ck == kErrNone && type == api::ItemIdentifier::kAptGeneric) {
      map::apt::File* points = nullptr;
      if (FindAptFileForMapFile(map_file, &points) != kErrNone) return kErrNotFound;
      error_ck = searcher->SetAPTFile(points);
    }
    if (error_ck == kErrNone) error_ck = searcher->SetSearchReceiverInterface(collector);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  }

  // Element ids have 64 bits and hit.id keeps the low 32: 0x100000005 would become 5. The POI,
  // crossing and edge cases therefore use element itself for their main id. Identifiers that are
  // not generic give 0.
  const uint64_t element = generic != nullptr ? generic->GetElementId() : 0;
  map::search::BaseSearchResult hit;
  hit.id = static_cast<uint32_t>(element);
  hit.type = static_cast<map::search::SearchResultType>(type);
  hit.languageCode = language;
  switch (type) {
    case api::ItemIdentifier::kStreet:
      // The street id alone does not say where the street lies, so its area is looked up before
      // the hit is processed.
      error_ck = searcher->GetAreaIdForStreet(hit.id, &hit.areaId);
      if (error_ck == kErrNone) error_ck = searcher->ProcessResult(&hit);
      break;
    case api::ItemIdentifier::kSettlement: {
      // A settlement id within the area ids is its own area.
      const uint32_t areas = searcher->hierarchy()->GetAreaCount();
      // With 500 areas, id 500 is taken as its own area, while id 501 is looked up.
      if (hit.id > areas) {
        error_ck = searcher->GetAreaIdForSettlement(hit.id, &hit.areaId);
      } else {
        hit.areaId = static_cast<int32_t>(hit.id);
      }
      if (error_ck == kErrNone) error_ck = searcher->ProcessResult(&hit);
      break;
    }
    case api::ItemIdentifier::kArea:
    case api::ItemIdentifier::kState:
      // For areas and states the element id is the area id itself.
      hit.areaId = static_cast<int32_t>(hit.id);
      error_ck = searcher->ProcessResult(&hit);
      break;
    case api::ItemIdentifier::kCountry: {
      auto* country = static_cast<api::CountryItemIdentifier*>(id);
      uint32_t area = 0;
      // The identifier carries a country code, not an area id. The map's own area id for that code
      // is used for both fields, and a failed lookup skips ProcessResult.
      error_ck = searcher->GetAreaIdForCountryCode(country->GetCountryId(), &area);
      hit.id = area;
      hit.areaId = static_cast<int32_t>(area);
      if (error_ck == kErrNone) error_ck = searcher->ProcessResult(&hit);
      break;
    }
    case api::ItemIdentifier::kHouseNumber: {
      auto* number = dynamic_cast<api::HouseNumberItemIdentifier*>(id);
      if (number == nullptr) return kErrArgument;
      map::search::HouseNumberBaseSearchResult house;
      // Two ids are involved: the street comes from the identifier's road, and the edge the number
      // lies on from the identifier's own element id.
      house.id = static_cast<uint32_t>(number->road.GetElementId());
      house.type = map::search::kSearchResultHouseNumber;
      house.languageCode = language;
      house.edgeId = number->GetElementId();
      house.rangeIndex = number->GetHouseNumber();
      house.rangeFlags = number->GetFlags();
      house.fraction = number->GetPosition();
      house.houseNumberKind = number->GetHouseNumberKind();
      // Fills in both the number's text and its area, working from the edge, range and position
      // fields, so those must be set before this call.
      error_ck = searcher->GetAreaIdForHouseNumberId(house, &house.text, &house.areaId);
      if (error_ck == kErrNone) error_ck = searcher->ProcessResult(&house);
      break;
    }
    case api::ItemIdentifier::kPostalcode:
    case api::ItemIdentifier::kAptGeneric:
      // These two go to ProcessResult without an area lookup of their own.
      error_ck = searcher->ProcessResult(&hit);
      break;
    case api::ItemIdentifier::kPoi: {
      map::search::PoiSearcher poi_searcher(useSystemLanguageForPoiNames != 0);
      map::search::PoiBaseSearchResult poi;
      poi.type = map::search::kSearchResultPoi;
      poi.poiId = element;
      poi.languageCode = language;
      uint32_t area = 0;
      // The POI searcher works on top of the bound address searcher and has its own receiver, so
      // the collector is set here a second time.
      error_ck = poi_searcher.Construct(poi_file, searcher);
      if (error_ck == kErrNone) error_ck = poi_searcher.SetSearchReceiverInterface(collector);
      if (error_ck == kErrNone) error_ck = poi_searcher.GetAreaIdForPoi(element, &area);
      poi.areaId = static_cast<int32_t>(area);
      if (error_ck == kErrNone) error_ck = poi_searcher.ProcessResult(&poi);
      break;
    }
    case api::ItemIdentifier::kCrossing: {
      auto* crossing = dynamic_cast<api::CrossingItemIdentifier*>(id);
      if (crossing == nullptr) return kErrArgument;
      map::search::CrossingBaseSearchResult meeting;
      meeting.type = map::search::kSearchResultCrossing;
      meeting.languageCode = language;
      // The element id is the node where the roads meet. Each road's area is looked up at that
      // same node, because the two streets may belong to different areas.
      meeting.edgeId = element;
      meeting.id = static_cast<uint32_t>(crossing->firstRoad.GetElementId());
      meeting.otherStreet.id = static_cast<uint32_t>(crossing->secondRoad.GetElementId());
      meeting.otherStreet.type = map::search::kSearchResultStreet;
      const map::NodeId node(element);
      error_ck = searcher->GetAreaIdForNodeId(node, meeting.id, &meeting.areaId);
      if (error_ck == kErrNone) {
        error_ck = searcher->GetAreaIdForNodeId(node, meeting.otherStreet.id, &meeting.otherStreet.areaId);
      }
      if (error_ck == kErrNone) error_ck = searcher->ProcessResult(&meeting);
      break;
    }
    case api::ItemIdentifier::kEdge: {
      auto* edge = dynamic_cast<api::EdgeItemIdentifier*>(id);
      if (edge == nullptr) return kErrArgument;
      map::search::EdgeBaseSearchResult road;
      road.type = map::search::kSearchResultEdge;
      road.languageCode = language;
      road.edgeId = element;
      road.fraction = edge->GetPosition();
      road.sideMask = edge->GetSide();
      // The leaf number is read out of the edge id by way of NodeId.
      road.leafId = map::NodeId(element).GetLeafId();
      map::search::Searcher::IdList names;
      error_ck = names.Construct();
      if (error_ck == kErrNone) error_ck = road.streetNameIds.Construct();
      if (error_ck == kErrNone) error_ck = searcher->GetAreaIdForEdgeId(element, &road.areaId, kBothSides);
      // An edge without areas is still described, without area names.
      if (error_ck == kErrNotFound) {
        road.areaId = -1;
        error_ck = kErrNone;
      }
      if (error_ck == kErrNone) error_ck = searcher->GetStreetNamesForEdgeId(element, &names);
      // An unnamed edge still carries one street, id 0.
      if (error_ck == kErrNone && names.IsEmpty()) error_ck = names.PushBack(0);
      for (uint32_t name : names) {
        if (error_ck != kErrNone) break;
        auto* entry = new map::search::StreetNameIdEntry(name);
        if (entry == nullptr) {
          error_ck = kErrNoMemory;
        } else if ((error_ck = road.streetNameIds.PushBack(entry)) != kErrNone) {
          delete entry;
        }
      }
      if (error_ck == kErrNone) error_ck = searcher->ProcessResult(&road);
      break;
    }
    default:
      // The first switch has already turned away the types not listed there, so a new type needs a
      // case in both switches.
      return kErrNotSupported;
  }
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
