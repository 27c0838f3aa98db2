// Query analysis of the full and near-by searches: how often each word of a
// query occurs in each loaded map file's dictionaries (AnalyseQueryString,
// which fills the block lists of near_by_file.h), the removal of recognised
// category words from a query, and the query that is a coordinate pair -
// recognising it, writing it back as text and naming the place it lies in.
//
// Search thread only, while a request runs; the map table walked is a copy
// taken under the engine mutex (Engine::CopyMapFiles), the searchers it
// names are kept alive by the search mutex the search thread holds.
#ifndef LIBQELD_SEARCH_QUERY_ANALYSIS_H_
#define LIBQELD_SEARCH_QUERY_ANALYSIS_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/map/units.h"
#include "libqeld/search/engine.h"
#include "libqeld/search/near_by_file.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace search {

// The separators of block mode (comma, full-width comma) and of word mode
// (comma, space, full-width comma).
extern const char kBlockSeparators[];
extern const char kWordSeparators[];

// The result of analysing a query over the loaded map files.
struct QueryAnalysis {
  MapFullSearchBlockList blocks;
  uint32_t blockCount = 0;
};

// Fills `analysis` for the request's text over `maps` (ascending map id):
// per map file one block list, per non-empty part one block, per word its
// counts and totals by kind. `space_separates` picks word mode;
// `whole_word` the matching of the statistics. A cancelled request ends it
// with the lists built so far. The first error. With `engine` and POIs
// asked for, the words' POI name counts (key 128, over the map's POI
// searchers) and POI category counts (key 512, over the engine's POI
// resources) are recorded too.
ErrorType AnalyseQueryString(SearchParameters* request, const Engine::MapTable& maps, bool space_separates,
                             bool whole_word, QueryAnalysis* analysis, Engine* engine = nullptr);

// The folded query less one query word per listed word (equal when
// `exact`, else the first at least as long beginning with it), the rest
// joined by one space.
ErrorType RemoveWordsFromQuery(const container::List<libutils::VornString<>>& words, bool exact,
                               const libutils::VornString<>& text, libutils::VornString<>* out);

// Two coordinate components read as longitude and latitude (a plain first
// number is the latitude); false for one component, the same axis twice or
// a value out of range.
bool ParseCoordinates(const libutils::VornString<>& text, map::WgsPoint2D* point);
// ParseCoordinates, then the point in map units; false when either fails.
bool IsCoordinateQuery(const libutils::VornString<>& text, map::units::Point2D* map_point,
                       map::WgsPoint2D* point);
// "%f %f" of the latitude, then the longitude.
void FormatCoordinate(const map::WgsPoint2D& point, libutils::VornString<>* text);
// The byte position of the first comma, else of the first full-width
// comma; -1 when neither occurs.
int32_t FindQuerySeparator(const libutils::VornString<>& text);

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_QUERY_ANALYSIS_H_
