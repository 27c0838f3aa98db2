/*
 * Turns a reported country into a printed settlement listing. ProcessResult picks out the
 * countries and hands the area id to PrintSettlements, which goes from bounding box to quadtree
 * leaves to the settlements in each leaf, reading names through the same searcher. SetSearcher has
 * to be called before results arrive, since without a searcher a result is just deleted.
 */
#include "libqeld/search/interface_teste1.h"

#include <cstdio>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/area_settlement_name_reader.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/search_result.h"
#include "libqeld/map/searcher.h"
#include "libqeld/map/settlements/file.h"
#include "libqeld/map/settlements/iterator.h"

namespace libqeld {
namespace search {

ErrorType InterfaceTeste1::ProcessResult(map::search::SearchResult* result) {
  ErrorType error_ck = kErrNone;
  if (searcher_ != nullptr && *result->GetIdentifierType() == map::search::kSearchResultCountry) {
    error_ck = PrintSettlements(result->areaId);
  }
  // The result is owned here, so it is deleted whether or not it was a country and whether or not
  // the printing failed.
  delete result;
  return error_ck;
}

ErrorType InterfaceTeste1::PrintSettlements(int32_t country_area_id) {
  map::MapFile* map_file = searcher_->map_file();
  map::settlements::File* file = map_file->GetSettlementsFile();
  // A map without a settlements file prints nothing and counts as success.
  if (file == nullptr) return kErrNone;
  map::search::Searcher::Box box;
  map::search::Searcher::SettlementLeafList leaves;
  map::settlements::QuadtreeReader reader;
  map::settlements::Iterator<true> iterator;
  map::settlements::Settlement settlement;
  ErrorType error_ck = searcher_->GetAreaBoundingBox(static_cast<uint32_t>(country_area_id), &box);
  if (error_ck == kErrNone) error_ck = leaves.Construct();
  if (error_ck == kErrNone) error_ck = settlement.areas.Construct();
  if (error_ck == kErrNone) error_ck = reader.Construct(map_file, map::settlements::File::kIdxSection);
  if (error_ck == kErrNone) error_ck = iterator.Construct(file);
  const uint16_t mask = 0x0FFF;
  if (error_ck == kErrNone) error_ck = reader.GetLeafSet(box, &mask, &leaves);
  if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
  // Leaves are chosen by the box alone and no settlement's areas are compared with the country, so
  // places just across a border can be listed too.
  for (const map::settlements::QuadtreeNode& leaf : leaves) {
    printf("leaf_id=%u \n", leaf.id);
    if ((error_ck = iterator.Prepare(leaf)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    if ((error_ck = iterator.Begin(map::settlements::kAllClasses)) != kErrNone) QELD_RETURN_ERROR(error_ck);
    while ((error_ck = iterator.Next(&settlement)) == kErrNone) {
      map::AreaSettlementName name;
      error_ck = searcher_->names()->areaSettlementNames.GetPrimaryName(map::AreaSettlementNameReader::kSettlement,
                                                                        settlement.id, &name);
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
      printf("%06u: %s\n", settlement.id, name.text.GetText());
    }
    // Next ends a leaf with kErrIteratorEnd, the one code that lets the outer loop go on to the
    // next leaf.
    if (error_ck != kErrIteratorEnd) QELD_RETURN_ERROR(error_ck);
  }
  fflush(stdout);
  return kErrNone;
}

}  // namespace search
}  // namespace libqeld
