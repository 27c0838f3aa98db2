// Searches: the searches the engine's thread runs behind the map selection.
// The map-file search answers a request whose country is known: every
// selected map file is searched with its address searcher, one result type
// after another, and the search area is widened to the parent area while a
// requested type still lacks results. The near-by search answers a request
// without a country: the areas around the search position ring by ring,
// then the countries of the map files the rings touched, nearest first,
// then those of the other map files. The full search answers free text in
// passes over every map file, most probable first: blocks that name places
// give candidate areas that the other blocks are searched in, then every
// block is searched over the whole map file.
//
// Owner: whoever constructs the engine sets it (Engine::SetSearches) and
// keeps it while the engine lives. Search thread only: the engine calls it
// holding its search mutex, not its engine mutex.
#ifndef LIBQELD_SEARCH_SEARCHES_H_
#define LIBQELD_SEARCH_SEARCHES_H_

#include <cstdint>

#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "libqeld/map/auto_release_pointer_map.h"
#include "libqeld/search/search_backend.h"

namespace libqeld {
namespace map {
namespace search {
class PoiSearcher;
class Searcher;
}  // namespace search
}  // namespace map
}  // namespace libqeld

namespace libqeld {
namespace search {

// Whether some result type's counter is below the request's limit for it
// (compared unsigned): the searches go on widening while it is.
bool AnyKindBelowLimit(Engine* engine, const SearchParameters* request);

// The POI category filter of a request: for each listed category its
// direct children, then the category itself; empty without categories.
// Takes the engine mutex while it reads the category tree.
ErrorType BuildPoiCategoryFilter(Engine* engine, const SearchParameters* request, container::List<uint32_t>* ids);

using PoiSearcherList = map::AutoReleasePointerList<map::search::PoiSearcher>;

// The POI searchers of each map file of one search, made on first use
// (Engine::CreatePoiSearchersForMapFile); owns them.
class PoiSearcherLists : public map::AutoReleasePointerMap<uint16_t, PoiSearcherList> {
 public:
  ErrorType At(Engine* engine, uint16_t map_id, map::search::Searcher* searcher, PoiSearcherList** out);
};

class Searches : public SearchBackendInterface {
 public:
  ErrorType MapFileSearch(Engine* engine, SearchParameters* request) override;
  ErrorType NearBySearch(Engine* engine, SearchParameters* request) override;
  ErrorType FullSearch(Engine* engine, SearchParameters* request) override;

 private:
  // The (area id, map file id) pairs a near-by sweep has searched: area id
  // in the low 32 bits. Emptied at the start of each sweep.
  container::Set<uint64_t> searchedAreas_;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_SEARCHES_H_
