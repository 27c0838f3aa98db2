// WithMapSearcher: runs `work` with a street searcher built over the road
// map of a map id, for the layers that turn a road, edge or place
// identifier into a position. The searcher has no address formats (only
// positions are asked for) and lives for the one call; the manager's
// reference on the map is given back under the manager's lock in every
// case. Returns the first failing step's code (FindMap, Searcher::Construct,
// then `work`), without an error line of its own.
#ifndef LIBQELD_PROXY_MAP_SEARCHER_H_
#define LIBQELD_PROXY_MAP_SEARCHER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/searcher.h"
#include "libqeld/resources/country_formats_map.h"

namespace libqeld {
namespace proxy {

// `Work`: ErrorType (map::search::Searcher*, map::MapFile*).
template <class Manager, class Work>
ErrorType WithMapSearcher(Manager* manager, uint16_t map_id, Work&& work) {
  map::MapFile* file = nullptr;
  ErrorType status = manager->FindMap(map_id, &file);
  if (status == kErrNone) {
    resources::CountryFormatsMap formats;
    map::search::Searcher searcher(&formats);
    status = searcher.Construct(file);
    if (status == kErrNone) status = work(&searcher, file);
  }
  if (file != nullptr) {
    manager->Lock();
    file->Release();
    manager->Unlock();
  }
  return status;
}

}  // namespace proxy
}  // namespace libqeld

#endif  // LIBQELD_PROXY_MAP_SEARCHER_H_
