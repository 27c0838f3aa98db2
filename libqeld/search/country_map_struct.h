// CountryMapStruct: one loaded map file as the search engine sees it - the
// map, its address searcher and a country code (the map's own country in the
// engine's map table; the code asked for in the lookups by country; -1 in
// the search selection when the request names no country). The searcher
// belongs to the engine's map table; copies only borrow it.
#ifndef LIBQELD_SEARCH_COUNTRY_MAP_STRUCT_H_
#define LIBQELD_SEARCH_COUNTRY_MAP_STRUCT_H_

#include <cstdint>

namespace libqeld {
namespace map {
class MapFile;
namespace search {
class Searcher;
}  // namespace search
}  // namespace map

namespace search {

struct CountryMapStruct {
  map::MapFile* mapFile = nullptr;
  map::search::Searcher* searcher = nullptr;
  int32_t countryCode = -1;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_COUNTRY_MAP_STRUCT_H_
