/*
 * Turns an address with any of its parts filled in into one map point, by narrowing a set of
 * candidate places from country through state, city, postal code and street to house number. Each
 * level searches inside the candidates left by the level before, collects the accepted hits in a
 * second set, and then swaps the two sets; empty address parts skip their level. When the last
 * given part leaves one candidate, its location is the answer, otherwise the result is a not-found
 * or ambiguous error. The entry points hold the engine's search mutex for a whole run, since the
 * searchers carry filters from call to call.
 */
#include "libqeld/search/geocoding.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/searcher.h"
#include "libqeld/search/base_search_result_holder.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/mutex_hold.h"
#include "libqeld/search/search_reply_interface.h"

namespace libqeld {
namespace search {

namespace {

using map::search::BaseSearchResult;
using map::search::HouseNumberBaseSearchResult;
using map::search::Searcher;
using String = libutils::VornString<>;

// Marks a candidate without a postal code. It is tested before each cast to uint32_t, so the
// negative value never reaches a searcher as a filter.
constexpr int32_t kNoPostalCode = -1;
// A house number inside one of the street's ranges (not the nearest one).
constexpr uint32_t kExactNumber = 0;

// One place still in play. Later levels copy it and fill in one more id, so a street candidate
// still carries the area and postal code it was found under.
struct Candidate {
  int32_t areaId = 0;
  int32_t streetId = 0;
  int32_t postalCodeId = kNoPostalCode;
};

using Candidates = container::Map<uint64_t, Candidate>;

// Ids are only looked up together with their map, so the map id goes into the key: id 5 of map 2
// becomes 0x0000000200000005, distinct from id 5 of map 3. The low 32 bits hold the id and
// MapOfKey gets the map back by shifting them out.
uint64_t KeyOf(uint32_t id, uint16_t map_id) { return (static_cast<uint64_t>(map_id) << 32) | id; }
uint16_t MapOfKey(uint64_t key) { return static_cast<uint16_t>(key >> 32); }

// Holds the state of one lookup. Run constructs the containers before anything else touches them,
// and leaves its last candidates in them when it returns, so each address gets its own object.
class GeocodingRun {
 public:
  GeocodingRun(Engine* engine, uint8_t whole_word) : engine_(engine), wholeWord_(whole_word) {}

  ErrorType Run(const GeocodingAddress& address, map::units::Point2D* point);

 private:
  // What a level asks of each candidate's searcher (its filters set) and
  // which hits pass into the next set.
  template <class Prepare, class Start, class Pass>
  ErrorType Level(Prepare prepare, Start start, Pass pass);
  ErrorType Swap();
  // Gives null both for a map that is not in the table and for an entry without a searcher;
  // callers treat the two alike.
  Searcher* SearcherOf(uint16_t map_id) {
    Engine::MapTable::Node* node = maps_.Find(map_id);
    return node == nullptr ? nullptr : node->value.searcher;
  }
  // The single candidate and its searcher; false when the map is gone.
  bool Single(Candidate* candidate, Searcher** searcher) {
    // Reads the root node without a check, so the set must not be empty. Callers make sure it
    // holds exactly one candidate, which is then the root.
    Candidates::Node* node = current_.Root();
    *candidate = node->value;
    *searcher = SearcherOf(MapOfKey(node->key));
    return *searcher != nullptr;
  }
  ErrorType StreetLevel(const String& street, bool validate);
  ErrorType HouseNumberLevel(const String& number, map::units::Point2D* point);

  // Not owned; Run uses it only to fill maps_.
  Engine* engine_;
  uint8_t wholeWord_;
  Engine::MapTable maps_;
  // The candidates accepted so far, keyed by area and map up to the street level and by street and
  // map after it.
  Candidates current_;
  // Filled by the level in progress. It must be empty when a level starts, which Swap ensures by
  // emptying it after the copy.
  Candidates next_;
};

// Runs one search per candidate in current_ and hands each hit to pass, which inserts into next_.
// The walked set is therefore not changed during the walk, and it stays intact until Swap, so a
// level can be repeated over the same candidates.
template <class Prepare, class Start, class Pass>
ErrorType GeocodingRun::Level(Prepare prepare, Start start, Pass pass) {
  Candidates::DepthFirstIterator walk;
  ErrorType error_ck = current_.CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (Candidates::Node* node = walk.Next()) {
    const uint16_t map_id = MapOfKey(node->key);
    Searcher* searcher = SearcherOf(map_id);
    if (searcher == nullptr) continue;
    bool take = true;
    // Candidates of one map share a searcher, so what the previous candidate or level set must be
    // cleared first; otherwise its filters would narrow this search too.
    searcher->ResetSearch();
    error_ck = searcher->ClearAreaFilters();
    if (error_ck == kErrNone) error_ck = searcher->SetWholeWordMatch(wholeWord_);
    if (error_ck == kErrNone) error_ck = prepare(searcher, map_id, node->value, &take);
    // Only prepare can clear take, and it is not called after an earlier error. A failed reset
    // therefore leaves take true and is still reported below, while a declined candidate simply
    // drops out of the chain.
    if (!take) continue;
    if (error_ck == kErrNone) error_ck = searcher->SetAreaFilters(static_cast<uint32_t>(node->value.areaId));
    // A fresh holder per candidate, so every hit in the loop below belongs to this candidate and
    // this map.
    BaseSearchResultHolder holder;
    if (error_ck == kErrNone) error_ck = holder.Construct();
    if (error_ck == kErrNone) error_ck = start(searcher, &holder);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (const BaseSearchResult* hit : holder.results) {
      error_ck = pass(searcher, map_id, node->value, *hit);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  return kErrNone;
}

// The next set becomes the current one; nothing found ends the chain.
ErrorType GeocodingRun::Swap() {
  // The old candidates go even when nothing replaces them, so after a not-found result both sets
  // are empty.
  current_.MakeEmpty();
  if (next_.Count() == 0) return kErrGeocodingNotFound;
  Candidates::DepthFirstIterator walk;
  ErrorType error_ck = next_.CreateDepthFirstIterator(&walk);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (Candidates::Node* node = walk.Next()) {
    if ((error_ck = current_.Insert(node->key, node->value)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  }
  next_.MakeEmpty();
  return kErrNone;
}

// Moves the candidates from areas to streets: the key now comes from the street's id, while area
// and postal code are carried over for the later filters and location queries. With validate set,
// only streets whose full name matches pass; without it every hit does.
ErrorType GeocodingRun::StreetLevel(const String& street, bool validate) {
  auto prepare = [](Searcher* searcher, uint16_t, const Candidate& candidate, bool*) {
    // Without a postal code no filter is set, and the street is searched in the whole area.
    if (candidate.postalCodeId == kNoPostalCode) return kErrNone;
    return searcher->SetPostalCodeFilter(static_cast<uint32_t>(candidate.postalCodeId));
  };
  auto start = [&](Searcher* searcher, BaseSearchResultHolder* holder) {
    return searcher->StartStreetSearch(street, holder);
  };
  auto pass = [&](Searcher* searcher, uint16_t map_id, const Candidate& candidate, const BaseSearchResult& hit) {
    if (validate) {
      bool valid = false;
      ErrorType error_ck = searcher->ValidateStreetNameFullMatch(hit.id, street, &valid);
      if (error_ck != kErrNone || !valid) return error_ck;
    }
    Candidate next = candidate;
    next.streetId = static_cast<int32_t>(hit.id);
    return next_.Insert(KeyOf(hit.id, map_id), next);
  };
  return Level(prepare, start, pass);
}

// Does not go through Level, because hits must be compared across all candidates: the number has
// to be exact on one street only. It leaves current_ unchanged and writes the point only when a
// single exact hit remains.
ErrorType GeocodingRun::HouseNumberLevel(const String& number, map::units::Point2D* point) {
  // The whole level's hits, and the exact ones by (street, map), the first
  // of a key kept.
  BaseSearchResultHolder holder;
  // Points into the hits kept by holder, so holder has to live until the chosen hit has been read
  // at the end.
  container::Map<uint64_t, const HouseNumberBaseSearchResult*> exact;
  ErrorType error_ck = holder.Construct();
  if (error_ck == kErrNone) error_ck = exact.Construct();
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  Candidates::DepthFirstIterator walk;
  if ((error_ck = current_.CreateDepthFirstIterator(&walk)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (Candidates::Node* node = walk.Next()) {
    const uint16_t map_id = MapOfKey(node->key);
    Searcher* searcher = SearcherOf(map_id);
    if (searcher == nullptr) continue;
    const Candidate& candidate = node->value;
    searcher->ResetSearch();
    error_ck = searcher->ClearAreaFilters();
    if (error_ck == kErrNone) error_ck = searcher->SetWholeWordMatch(wholeWord_);
    if (error_ck == kErrNone && candidate.postalCodeId != kNoPostalCode) {
      error_ck = searcher->SetPostalCodeFilter(static_cast<uint32_t>(candidate.postalCodeId));
    }
    if (error_ck == kErrNone) error_ck = searcher->SetStreetId(static_cast<uint32_t>(candidate.streetId));
    if (error_ck == kErrNone) error_ck = searcher->SetAreaFilters(static_cast<uint32_t>(candidate.areaId));
    // The holder gathers hits of all candidates, so the count before the search tells old from
    // new. With 4 hits already there, indexes 0 to 3 are skipped; they may come from another map
    // and would get a wrong key with this map_id.
    const size_t before = holder.results.Count();
    if (error_ck == kErrNone) error_ck = searcher->StartHouseNumberSearch(number, &holder);
    // A street without house numbers has none to offer.
    if (error_ck == kErrSearchHouseNumbersNotAvaiable) error_ck = kErrNone;
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    size_t index = 0;
    for (const BaseSearchResult* hit : holder.results) {
      if (index++ < before || hit->type != map::search::kSearchResultHouseNumber) continue;
      const auto* found = static_cast<const HouseNumberBaseSearchResult*>(hit);
      if (found->matchType != kExactNumber) continue;
      const uint64_t key = KeyOf(found->id, map_id);
      // Repeated hits for one key count once. Exact hits with ids 7 and 7 in one map leave one
      // entry and give a point, while 7 and 9 leave two and are ambiguous.
      if (exact.Find(key) != nullptr) continue;
      if ((error_ck = exact.Insert(key, found)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  if (exact.Count() == 0) return kErrGeocodingNotFound;
  if (exact.Count() > 1) return kErrGeocodingAmbiguous;
  const HouseNumberBaseSearchResult* hit = exact.Root()->value;
  Searcher* searcher = SearcherOf(MapOfKey(exact.Root()->key));
  if (searcher == nullptr) return kErrGeocodingNotFound;
  // The 0x02 bit wins over 0x10: flags 0x12 give 3, 0x10 gives 2, and flags with neither bit give
  // 1.
  const uint32_t side = (hit->rangeFlags & 0x02) != 0 ? 3u : ((hit->rangeFlags & 0x10) != 0 ? 2u : 1u);
  // The location call requires these two outputs, but their values are not used here.
  int32_t area = -1;
  int32_t postal = -1;
  error_ck = searcher->GetStreetHouseNumberLocation(hit->edgeId, hit->fraction, side, point, &area, &postal);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

ErrorType GeocodingRun::Run(const GeocodingAddress& address, map::units::Point2D* point) {
  ErrorType error_ck = maps_.Construct();
  if (error_ck == kErrNone) error_ck = current_.Construct();
  if (error_ck == kErrNone) error_ck = next_.Construct();
  // All later searcher lookups go through this table, so it must be filled before the first
  // candidate is made.
  if (error_ck == kErrNone) error_ck = engine_->CopyMapFiles(&maps_);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  const bool country = !address.country.IsEmpty();
  const bool state = !address.state.IsEmpty();
  const bool city = !address.city.IsEmpty();
  const bool postal = !address.postalCode.IsEmpty();
  const bool street = !address.street.IsEmpty();
  // Every country of every map starts the chain.
  Engine::MapTable::DepthFirstIterator maps;
  if ((error_ck = maps_.CreateDepthFirstIterator(&maps)) != kErrNone) QELD_RETURN_ERROR(error_ck);
  while (Engine::MapTable::Node* node = maps.Next()) {
    if (node->value.searcher == nullptr) continue;
    Searcher::IdList ids;
    if ((error_ck = ids.Construct()) == kErrNone) error_ck = node->value.searcher->GetCountriesIds(&ids);
    if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    for (uint32_t id : ids) {
      Candidate candidate;
      candidate.areaId = static_cast<int32_t>(id);
      if ((error_ck = current_.Insert(KeyOf(id, node->key), candidate)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    }
  }
  auto no_filter = [](Searcher*, uint16_t, const Candidate&, bool*) { return kErrNone; };
  // A place hit that names the text whole becomes a candidate of its own.
  map::search::SearchResultType last_type = map::search::kSearchResultNone;
  // Together with last_type, describes the hit accepted last. The candidate keeps only the area,
  // so the city level needs these to ask for a settlement's location. Earlier levels write them
  // too, but a city level that leaves a candidate has overwritten them.
  uint32_t last_id = 0;
  // Builds the pass step shared by country, state and city. The key is the hit's area, not its own
  // id, and the candidate starts afresh with no street or postal code.
  auto place = [&](const String& text, bool as_country) {
    return [&, as_country](Searcher* searcher, uint16_t map_id, const Candidate&, const BaseSearchResult& hit) {
      const uint32_t area = static_cast<uint32_t>(hit.areaId);
      bool valid = false;
      ErrorType check = as_country ? searcher->ValidateCountryNameFullMatch(area, text, &valid)
                                   : searcher->ValidateAreaSettlementNameFullMatch(area, text, &valid);
      if (check != kErrNone || !valid) return check;
      last_type = hit.type;
      last_id = hit.id;
      Candidate next;
      next.areaId = hit.areaId;
      return next_.Insert(KeyOf(area, map_id), next);
    };
  };
  if (country) {
    error_ck = Level(
        no_filter,
        [&](Searcher* searcher, BaseSearchResultHolder* holder) {
          return searcher->StartCountrySearch(address.country, holder);
        },
        place(address.country, true));
    if (error_ck == kErrNone) error_ck = Swap();
    if (error_ck != kErrNone) return error_ck;
    Candidate single;
    Searcher* searcher = nullptr;
    // With several countries left, or with more address parts given, the chain goes on. If no
    // further part is given, the street check near the end turns this into not found.
    if (current_.Count() == 1 && !state && !city && !street && !postal) {
      if (!Single(&single, &searcher)) return kErrGeocodingNotFound;
      uint8_t display_class = 0;
      error_ck = searcher->GetCountryDisplayClassAndLocation(static_cast<uint32_t>(single.areaId), &display_class,
                                                             point);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      return kErrNone;
    }
  }
  if (state) {
    // Maps without states are declined, so their countries drop out once a state is given. For the
    // others, the country code from the map's table entry narrows the search.
    error_ck = Level(
        [&](Searcher* searcher, uint16_t map_id, const Candidate&, bool* take) {
          *take = searcher->HaveStates();
          Engine::MapTable::Node* node = maps_.Find(map_id);
          if (!*take || node == nullptr) return kErrNone;
          return searcher->SetCountryCode(static_cast<uint32_t>(node->value.countryCode));
        },
        [&](Searcher* searcher, BaseSearchResultHolder* holder) {
          return searcher->StartStateSearch(address.state, holder);
        },
        place(address.state, false));
    if (error_ck == kErrNone) error_ck = Swap();
    if (error_ck != kErrNone) return error_ck;
    Candidate single;
    Searcher* searcher = nullptr;
    if (current_.Count() == 1 && !city && !street && !postal) {
      if (!Single(&single, &searcher)) return kErrGeocodingNotFound;
      uint8_t display_class = 0;
      error_ck = searcher->GetStateDisplayClassAndLocation(static_cast<uint32_t>(single.areaId), &display_class,
                                                           point);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      return kErrNone;
    }
  }
  if (city) {
    error_ck = Level(
        no_filter,
        [&](Searcher* searcher, BaseSearchResultHolder* holder) {
          return searcher->StartAreaAndSettlementSearch(address.city, holder);
        },
        place(address.city, false));
    if (error_ck == kErrNone) error_ck = Swap();
    if (error_ck != kErrNone) return error_ck;
    // Several cities with nothing more to tell them apart count as not found here, whereas several
    // streets are reported as ambiguous.
    if (current_.Count() > 1 && !street && !postal) return kErrGeocodingNotFound;
    Candidate single;
    Searcher* searcher = nullptr;
    if (current_.Count() == 1 && !street && !postal) {
      if (!Single(&single, &searcher)) return kErrGeocodingNotFound;
      uint8_t display_class = 0;
      // An area is located by its area id alone; any other hit is treated as a settlement and
      // needs its own id along with the area.
      error_ck = last_type == map::search::kSearchResultArea
                     ? searcher->GetAreaDisplayClassAndLocation(static_cast<uint32_t>(single.areaId),
                                                                &display_class, point)
                     : searcher->GetSettlementDisplayClassAndLocation(last_id, static_cast<uint32_t>(single.areaId),
                                                                      &display_class, point);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      return kErrNone;
    }
  }
  // Hits are taken without a name check. The key stays area and map, and the postal code travels
  // in the candidate, where the street and house number levels turn it into a filter.
  if (postal) {
    error_ck = Level(
        no_filter,
        [&](Searcher* searcher, BaseSearchResultHolder* holder) {
          return searcher->StartPostalcodeSearchUsingAreaId(address.postalCode, holder);
        },
        [&](Searcher*, uint16_t map_id, const Candidate& candidate, const BaseSearchResult& hit) {
          Candidate next = candidate;
          next.postalCodeId = static_cast<int32_t>(hit.id);
          return next_.Insert(KeyOf(static_cast<uint32_t>(candidate.areaId), map_id), next);
        });
    if (error_ck == kErrNone) error_ck = Swap();
    if (error_ck != kErrNone) return error_ck;
    Candidate single;
    Searcher* searcher = nullptr;
    if (current_.Count() == 1 && !street) {
      if (!Single(&single, &searcher)) return kErrGeocodingNotFound;
      error_ck = searcher->GetPostalcodeLocation(static_cast<uint32_t>(single.postalCodeId),
                                                 static_cast<uint32_t>(single.areaId), point);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      return kErrNone;
    }
  }
  // Nothing but countries, or several places without a street to tell them
  // apart: no single point.
  if (!street) return kErrGeocodingNotFound;
  // Swap has not run yet, so if the strict pass leaves next_ empty, the second pass can start from
  // the same areas.
  error_ck = StreetLevel(address.street, true);
  // A street name that matches nowhere whole: the searcher's own hits.
  if (error_ck == kErrNone && next_.Count() == 0) error_ck = StreetLevel(address.street, false);
  if (error_ck == kErrNone) error_ck = Swap();
  if (error_ck != kErrNone) return error_ck;
  // Tried before the count check on purpose of order: with three streets of the same name left,
  // the one that has the exact number can still settle the address.
  if (!address.houseNumber.IsEmpty()) return HouseNumberLevel(address.houseNumber, point);
  if (current_.Count() > 1) return kErrGeocodingAmbiguous;
  Candidate single;
  Searcher* searcher = nullptr;
  if (!Single(&single, &searcher)) return kErrGeocodingNotFound;
  int32_t postal_id = -1;
  error_ck = searcher->GetStreetAnywhereLocation(static_cast<uint32_t>(single.streetId),
                                                 static_cast<uint32_t>(single.areaId), point, &postal_id);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  return kErrNone;
}

}  // namespace

// Runs one lookup and sends the point to receiver on success; on failure nothing is sent and the
// error is returned. A null receiver is allowed, and then only the error code tells the outcome.
ErrorType Geocoding(Engine* engine, SearchReplyInterface* receiver, uint32_t invoke_id, uint8_t whole_word,
                    const GeocodingAddress& address) {
  MutexHold search(engine->search_mutex());
  engine->SetBusy(true);
  map::units::Point2D point = {0, 0};
  ErrorType error_ck;
  {
    // The inner scope ends the run, with its map table and candidate sets, before the reply is
    // sent. The search mutex is still held during the reply.
    GeocodingRun run(engine, whole_word);
    error_ck = run.Run(address, &point);
  }
  if (error_ck == kErrNone && receiver != nullptr) error_ck = receiver->SendGeocodingPoint(invoke_id, point);
  engine->SetBusy(false);
  // Not found and ambiguous are ordinary answers to an address, so they skip the error macro and
  // are returned plainly.
  if (error_ck != kErrNone && error_ck != kErrGeocodingNotFound && error_ck != kErrGeocodingAmbiguous) {
    QELD_RETURN_ERROR(error_ck);
  }
  return error_ck;
}

// Tries whole words first and repeats the lookup without that limit only when nothing was found.
// An ambiguous result is returned at once, since looser matching would not narrow it. Each try
// takes the search mutex for itself.
ErrorType Geocode(Engine* engine, SearchReplyInterface* receiver, uint32_t invoke_id,
                  const GeocodingAddress& address) {
  ErrorType error_ck = Geocoding(engine, receiver, invoke_id, 1, address);
  if (error_ck != kErrGeocodingNotFound) return error_ck;
  return Geocoding(engine, receiver, invoke_id, 0, address);
}

}  // namespace search
}  // namespace libqeld
