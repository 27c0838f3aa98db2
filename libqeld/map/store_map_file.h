// StoreMapFile: the store map (product type 1, "world"): a one-level
// overview of the world's countries, drawn by the map view's store layer,
// which shows a state per country. The file keeps the grid index, the
// header and the country index, and answers which grid leaves meet a box,
// which leaves hold a country and which country lies under a picked
// position. The leaves are decoded by the store map iterators
// (world/storemap), which open "data" through StreamFactory.
//
// Sections: 0 "header" (world::Header), 1 "idx" (grid index whose cell
// entries are byte offsets into "data"), 2 "data", 13 "ccli" (country
// index); all four are required. The header's third and fourth values are
// the most points of one polygon and of one line record of the map, by
// which drawing code sizes its reused paths.
//
// Life and threads as for every product file (products::File): reference
// counted, no lock of its own; the streams move, so one thread at a time.
// Iterators constructed on the file must be gone before Close.
#ifndef LIBQELD_MAP_STORE_MAP_FILE_H_
#define LIBQELD_MAP_STORE_MAP_FILE_H_

#include <cstdint>

#include "libqeld/container/list.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/grid_index_reader.h"
#include "libqeld/map/world/country_index.h"
#include "libqeld/map/world/header.h"
#include "libqeld/math/triangle3d.h"

namespace libqeld {
namespace map {

class StoreMapFile : public BaseMapFile {
 public:
  static constexpr int32_t kSectionHeader = 0;
  static constexpr int32_t kSectionIndex = 1;
  static constexpr int32_t kSectionData = 2;
  static constexpr int32_t kSectionCountryIndex = 13;

  using LeafList = container::List<GridLeaf>;

  explicit StoreMapFile(const uint16_t& product_id);
  ~StoreMapFile() override;

  // The base open (which loads the section table), then the index and
  // country index streams, the grid index and the header. A failed open
  // leaves what it made to Close.
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;
  // The four required sections; a missing one fails with kErrNotFound.
  ErrorType LoadSectionOffsets() override;
  void Close() override;

  // Appends the grid leaves that `query` meets (owner: this file).
  ErrorType GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* out);
  // The leaf ids of a country (see world/country_index.h).
  ErrorType GetCountryCodeLeafs(uint32_t country_id, world::LeafIdList* out);
  // The id of the first polygon, in leaf order, of the leaves around
  // (x, y) that `probe` hits. None: out -1 and kErrNotFound.
  ErrorType PickCountry(int32_t x, int32_t y, const math::Ray& probe, int32_t* out);

  const world::Header* GetHeader() const { return header_; }
  GridIndexReader* GetGridIndex() const { return gridIndex_; }
  int32_t GetValue1() const { return value1_; }
  int32_t GetValue2() const { return value2_; }

 private:
  ErrorType LoadProductHeader();
  ErrorType CheckOpen() const;

  GridIndexReader* gridIndex_ = nullptr;
  io::IStreamInterface* idxStream_ = nullptr;
  io::IStreamInterface* ccliStream_ = nullptr;
  world::Header* header_ = nullptr;
  int32_t value2_ = 0;
  int32_t value1_ = 0;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_STORE_MAP_FILE_H_
