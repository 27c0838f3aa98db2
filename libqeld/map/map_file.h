// MapFile: the road map of one dataset (product type 2), on which routing,
// guidance, search and road drawing stand. Open loads the section table,
// then, in this order: the complex and simplex road layers, the search
// codebooks, the maneuvers file (when "maneuvers/header" exists), the HNR
// and shortcut files of each routing variant present (slots 0 shortest,
// 1 fastest, 2 pedestrian), the map's languages and default languages, the
// navigation file (when "navigation/header" exists), the weights file, the
// dataset codes and the search timestamp. A failed Open leaves what it made
// to Close.
//
// Required: "hnr/fastest.erh" and ".hsc", every "search/..." entry and
// codebook, "weights/header", "loi" and "data", the property
// "driving_side", and "dataset_neighbours" when "dataset_identifiers" is
// set. Optional groups are keyed on their first entry ("hnr/shortest.erh",
// "hnr/pedestrian.erh", "maneuvers/header", "settlements/header",
// "navigation/header"): once it exists the rest of the group is required.
//
// Properties: "driving_side" "L" is left-hand traffic, anything else right;
// "dataset_identifiers" and "dataset_neighbours" are comma-separated codes
// (empty pieces dropped, blanks kept); "search_timestamp" a decimal uint32
// (absent or empty: 0; anything but digits: kErrProductInvalid).
//
// Threads: Open and Close run while no query runs; queries may run on
// several threads (the layers serialise their index walks).
#ifndef LIBQELD_MAP_MAP_FILE_H_
#define LIBQELD_MAP_MAP_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/map/hnr/file.h"
#include "libqeld/map/leaf_set.h"
#include "libqeld/map/polygons/file.h"
#include "libqeld/map/settlements/file.h"
#include "libqeld/map/units.h"
#include "libqeld/math/aabb2d.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {

class RoadMapLayer;
class SearchFile;
class SnapCandidate;
struct BorderNodeCandidate;
namespace maneuvers {
class File;
}  // namespace maneuvers
namespace navigation {
class File;
}  // namespace navigation
namespace weights {
class File;
}  // namespace weights

class MapFile : public BaseMapFile {
 public:
  using CodeList = container::List<libutils::VornString<>>;
  using LanguageSet = container::Set<uint16_t>;

  static constexpr uint16_t kNoLanguage = 0xFFFF;
  // Section ids of the map's own content.
  static constexpr int32_t kShortestErh = 4;
  static constexpr int32_t kShortestHsc = 7;
  static constexpr int32_t kManeuversHeader = 10;
  static constexpr int32_t kManeuversLoi = 11;
  static constexpr int32_t kManeuversData = 12;
  static constexpr int32_t kSettlementsHeader = 47;
  static constexpr int32_t kNavigationHeader = 59;
  static constexpr int32_t kNavigationLoi = 60;
  static constexpr int32_t kNavigationData = 61;
  static constexpr int32_t kWeightsHeader = 62;
  static constexpr int32_t kWeightsLoi = 63;
  static constexpr int32_t kWeightsData = 64;

  explicit MapFile(const uint16_t& product_id);
  ~MapFile() override;

  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;
  ErrorType LoadSectionOffsets() override;
  // Frees the layers and sub-files, then the base Close. The languages,
  // dataset codes, timestamp and traffic side stay until destruction.
  void Close() override;
  ErrorType LoadConnectivityInformation();

  // Kind 0 the complex layer, 1 the simplex layer, with overlaps; any other
  // kind kErrNotSupported.
  ErrorType GetLeafSet(const int32_t* layer_kind, const math::CullingInterface2D<int>& box, const uint16_t* mask,
                       LeafSet* leaf_set);
  using PolygonLeafList = polygons::QuadtreeReader::LeafList;
  using SettlementLeafList = settlements::QuadtreeReader::LeafList;
  // The settlement leaves of `box` whose class mask meets `*mask`;
  // kErrNotFound for a map without settlements.
  ErrorType GetSettlementSet(const math::CullingInterface2D<int>& box, SettlementLeafList* leaves,
                             const uint16_t* mask);
  // The nearest settlements (of the classes of `class_mask`, named `name`
  // when given, compared folded) strictly inside `*radius` of `point`,
  // latitude-scaled, merged into `found` / `distances` (squared) and
  // `*count`, which several maps of one query share: while room is left a
  // settlement takes the next slot, then it replaces the farthest (the
  // first of equal ones) when strictly nearer. kErrArgument for a radius or
  // capacity of 0 or no array.
  ErrorType FindSettlementCandidates(const units::Point2D& point, const uint32_t* radius, uint16_t class_mask,
                                     settlements::Settlement* found, const uint32_t* capacity, uint32_t* count,
                                     const libutils::VornString<>* name, uint64_t* distances);
  settlements::File* GetSettlementsFile() const { return settlementsFile_; }
  // Kind 0 or 1: that layer's polygon leaves and covered nodes (a layer
  // without polygons adds nothing); any other kind kErrNotSupported.
  ErrorType GetPolygonSet(const int32_t* layer_kind, const math::CullingInterface2D<int>& box,
                          PolygonLeafList* leaves, PolygonLeafList* covers, const uint64_t* mask);
  // The snap searches of the complex layer (RoadMapLayer); the simplex
  // layer is never snapped to. kErrNotConstructed before Open.
  ErrorType FindSnapCandidatesWithoutNames(const units::Point2D& point, const uint32_t* radius,
                                           const uint16_t* level_mask, SnapCandidate* candidates,
                                           const uint32_t* capacity, uint32_t* count,
                                           geometry::edges::Traffic traffic = geometry::edges::Traffic::kAny);
  ErrorType FindSnapCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                               SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count);
  ErrorType FindNameSnapCandidates(const units::Point2D& point, const uint32_t* radius, const uint16_t* level_mask,
                                   SnapCandidate* candidates, const uint32_t* capacity, uint32_t* count,
                                   const libutils::VornString<>& name);
  ErrorType FindBorderSnapCandidates(const units::Point2D& point, const uint32_t* radius,
                                     BorderNodeCandidate* candidates, const uint32_t* capacity, uint32_t* count);
  // Whether the point lies in the complex layer's index box, edges
  // included.
  bool Contains(int32_t x, int32_t y) const;

  // The larger of the two layers' values.
  uint32_t GetMaxEdgePointCount() const;
  uint32_t GetGeometryCapacityA() const;
  uint32_t GetMaxPolygonPathPointCount() const;
  uint32_t GetMaxPolygonPartCount() const;
  uint32_t GetMaxLinePointCount() const;
  uint32_t GetMaxPolygonPointCount() const;
  uint32_t GetGeometryCapacityB() const;

  void SetDefaultLanguageCodes(uint16_t primary, uint16_t secondary) {
    primaryLanguageId_ = primary;
    secondaryLanguageId_ = secondary;
  }

  RoadMapLayer* GetComplexLayer() const { return complexLayer_; }
  RoadMapLayer* GetSimplexLayer() const { return simplexLayer_; }
  // Variant 0 shortest, 1 fastest, 2 pedestrian; null when absent.
  hnr::File* GetHnrFile(uint32_t variant) const;
  hnr::ShortcutFile* GetShortcutFile(uint32_t variant) const;
  maneuvers::File* GetManeuversFile() const { return maneuversFile_; }
  navigation::File* GetNavigationFile() const { return navigationFile_; }
  weights::File* GetWeightsFile() const { return weightsFile_; }
  SearchFile* GetSearchFile() const { return searchFile_; }
  const LanguageSet& GetLanguages() const { return languages_; }
  uint16_t GetPrimaryLanguageId() const { return primaryLanguageId_; }
  uint16_t GetSecondaryLanguageId() const { return secondaryLanguageId_; }
  const CodeList& GetDatasetIdentifiers() const { return datasetIdentifiers_; }
  const CodeList& GetDatasetNeighbours() const { return datasetNeighbours_; }
  uint32_t GetSearchTimestamp() const { return searchTimestamp_; }
  bool IsLeftHandTraffic() const { return leftHandTraffic_; }

 protected:
  // Fills the dataset code lists from comma-separated texts (for maps that
  // are never opened, such as test doubles).
  ErrorType SetDatasetCodes(const char* identifiers, const char* neighbours);

 private:
  // The entry `first` and, when it exists, the required `rest`; all stay
  // -1 when `first` is absent.
  ErrorType LoadSectionGroup(epa::EpaReader* reader, int32_t first, const int32_t* rest, uint32_t rest_count);
  ErrorType OpenContent();
  ErrorType OpenRouting();
  ErrorType ReadTimestamp();
  static ErrorType AppendCodes(const libutils::VornString<>& text, CodeList* codes);

  RoadMapLayer* complexLayer_;
  RoadMapLayer* simplexLayer_;
  hnr::File** hnrFiles_;
  hnr::ShortcutFile** shortcutFiles_;
  maneuvers::File* maneuversFile_;
  settlements::File* settlementsFile_;
  navigation::File* navigationFile_;
  weights::File* weightsFile_;
  uint16_t primaryLanguageId_;
  uint16_t secondaryLanguageId_;
  LanguageSet languages_;
  SearchFile* searchFile_;
  CodeList datasetIdentifiers_;
  CodeList datasetNeighbours_;
  uint32_t searchTimestamp_;
  bool leftHandTraffic_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_MAP_FILE_H_
