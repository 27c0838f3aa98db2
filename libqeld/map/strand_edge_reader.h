// StrandEdgeReader: which street names and which areas every road edge of a
// leaf belongs to. Edges with the same street names share a strand; strands
// in the same areas share an area list. Two search sections hold them: the
// strands edge section (per edge, the index of its strand) and the strands
// data section (per leaf, the area lists and the strands).
//
// Section headers: two multi-byte values and the leaf-offset width byte;
// the data section then holds the group descriptors of area id deltas,
// strand counts and street id deltas.
//
// Data block of a leaf (bits, most significant first):
//   area list count - 1 (area codebook); per list: entry count - 1 (area
//   codebook), then per entry a signed multi-bit area id delta added to a
//   running id that runs on across the leaf's lists, and, when the data
//   header's first value is nonzero and the list has several entries, the
//   side: "0" both (3), "10" side 1, "11" side 2 (else 3);
//   strand count (multi-bit); per strand: street id count (count codebook),
//   that many unsigned deltas summed from 0 (a zero sum adds nothing), and
//   the strand's area list index (area codebook).
// Edge block of a leaf: one strand index symbol per edge, in the road
// geometry's edge order; a symbol at or above the strand count ends it.
//
// Begin refuses a strand whose area list index is not below the leaf's list
// count (kErrBadStream), so the tables it hands out never point past their
// end, and a count whose table size would not fit 32 bits (kErrOverflow).
//
// One thread at a time per reader. The map file (its coders) and the leaf
// offsets must outlive it, unless the reader owns its leaf offsets
// (ConstructOwningOffsets, used by the road layers' street id readers).
#ifndef LIBQELD_MAP_STRAND_EDGE_READER_H_
#define LIBQELD_MAP_STRAND_EDGE_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/container/map.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/map/geometry/road_map_layer_interface.h"
#include "libqeld/map/search_file.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class MapFile;
class SearchLoiFiles;

struct AreaIdSide {
  uint32_t areaId = 0;
  uint32_t side = 3;  // 1 or 2: one side of the street; 3 both
};

// An inclusive range of area ids, highest first.
struct AreaIdRange {
  uint32_t highest = 0;
  uint32_t lowest = 0;
};

class StrandEdgeReader : public libcommon::base::Base<>, public geometry::StreetIdReaderInterface {
 public:
  using IdList = container::List<uint32_t>;
  using AreaList = container::List<AreaIdSide>;
  using IdSet = container::Set<uint32_t>;

  static constexpr int32_t kStrandsEdgeSection = 32;
  static constexpr int32_t kStrandsDataSection = 34;

  StrandEdgeReader();
  ~StrandEdgeReader() override;
  StrandEdgeReader(const StrandEdgeReader&) = delete;
  StrandEdgeReader& operator=(const StrandEdgeReader&) = delete;

  // kErrArgument for a null map file or offsets; section and header codes
  // passed on.
  virtual ErrorType Construct(MapFile* map_file, SearchLoiFiles* loi_files);
  // The same with leaf offsets of the reader's own.
  ErrorType ConstructOwningOffsets(MapFile* map_file);

  ErrorType Prepare(uint32_t leaf_id) override;
  ErrorType Begin() override;

  ErrorType Next() override;
  ErrorType Next(uint32_t* index);
  ErrorType NextAligned(uint32_t count);
  ErrorType Next(uint32_t street_id, bool* found);
  ErrorType Next(uint32_t street_id, uint32_t lowest_area_id, uint32_t highest_area_id, bool* found, uint32_t* side);
  ErrorType Next(IdList* street_ids) override;
  ErrorType Current(IdList* street_ids) override;
  ErrorType Tell(Position* out) override;
  ErrorType Seek(const Position& at) override;
  ErrorType Next(IdList* street_ids, IdList* area_ids);
  ErrorType GetCurrentStreetIdsAndAreaIds(IdList* street_ids, IdList* area_ids);

  ErrorType LeafHasStreetId(uint32_t street_id, bool* found);
  ErrorType LeafHasAreaId(uint32_t area_id, bool* found);
  ErrorType LeafHasAreaIdInRange(uint32_t lowest, uint32_t highest, bool* found);
  ErrorType LeafHasAnyAreaId(const IdList& area_ids, bool* found);
  ErrorType LeafHasAreaIdInRanges(const container::List<AreaIdRange>& ranges, bool* found);
  ErrorType GetAllAreaIds(IdSet* out);

  ErrorType GetEdgeStreetAndAreaIds(uint32_t strand, const IdList** street_ids, const AreaList** areas) const;
  ErrorType GetEdgeStreetIds(uint32_t strand, const IdList** street_ids) const;
  ErrorType GetStrandAreaIds(uint32_t area_list, const AreaList** areas) const;
  // The index of the strand's area list (the strand below the count).
  uint32_t GetStrandAreaList(uint32_t strand) const { return static_cast<uint32_t>(strandAreaList_[strand]); }

  uint32_t GetStrandCount() const { return strandCount_; }
  uint32_t GetAreaListCount() const { return areaListCount_; }
  uint32_t GetCurrentStrand() const { return currentStrand_; }
  uint32_t GetEdgeCounter() const { return edgeCounter_; }

 private:
  ErrorType LoadStrandAreasIds();
  ErrorType LoadStrandStreetIds();
  // Any area list entry for which `test` holds.
  template <class Test>
  bool AnyArea(Test test) const;
  void ReleaseAreaLists();
  void ReleaseStrands();

  int32_t edgeLeafOffset_;
  uint32_t edgeHeaderValue1_;
  uint32_t edgeHeaderValue2_;
  int32_t dataLeafOffset_;
  uint32_t dataHeaderValue1_;
  uint32_t dataHeaderValue2_;
  io::IStreamInterface* edgeStream_;
  io::BitIStreamAdapter* edgeBits_;
  io::IStreamInterface* dataStream_;
  io::BitIStreamAdapter* dataBits_;
  SearchLoiFiles* loiFiles_;
  SearchLoiFiles* ownedLoiFiles_;
  IdList* strands_;
  AreaList* areaLists_;
  uint32_t areaListCapacity_;
  uint32_t strandCapacity_;
  uint32_t strandCount_;
  uint32_t areaListCount_;
  int32_t* strandAreaList_;
  uint32_t currentStrand_;
  const SearchFile::WordCoder* strandIndexCoder_;
  const SearchFile::WordCoder* streetIdCountCoder_;
  const SearchFile::WordCoder* areaCoder_;
  io::MultiBitGroup areaIdGroups_;
  io::MultiBitGroup strandCountGroups_;
  io::MultiBitGroup streetIdGroups_;
  uint32_t edgeCounter_;
  // The data offset whose tables Begin read last without error (-1: none);
  // a Begin on it again keeps them.
  int64_t loadedDataOffset_ = -1;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_STRAND_EDGE_READER_H_
