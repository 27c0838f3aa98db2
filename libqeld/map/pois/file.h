// File: a point-of-interest product (product type 4, "product_type" "poi").
// Its dependency name is the archive name of the road map it belongs to.
//
// Sections, all 26 required: "header" (0, FileHeader), "idx" (1, the
// quadtree index, every node carrying a 16-bit group mask), "data" (2, the
// POIs of every leaf), "loi" (3, one record per leaf), the search sections
// "search/poi_info" ... "search/poi_address_dicionaryarray" (68 to 79) and
// the codebooks "search/codebook/poi_dicionary.chcb" ...
// "search/codebook/poi_compressed.pfcb" (80 to 89), loaded into the
// PoiSearchFile when the file opens. The "search_timestamp" property is
// kept (0 when absent; a value that is not a whole 32-bit decimal number
// fails the open with kErrProductInvalid).
//
// Index node (after the node word): uint16 group mask (bit g set when the
// subtree holds POIs of group g), then the leaf's data offset or the inner
// node's four child positions. A leaf search takes a mask and walks only
// the nodes whose group mask shares a bit with it.
//
// Life and threads as for every product file (products::File): reference
// counted, opened on one thread. GetLeafSet holds the file's own lock, so
// layer queries and searchers may reach one file from several threads.
//
// FindPoiCandidates keeps the records of every leaf it decoded in full
// (up to kMaxKeptRecords, then it starts again), with the box of their
// positions, under a lock of its own: later searches without a category
// read them from memory and pass over the leaves whose POIs all lie beyond
// their reach.
//
// The POI text search keeps, under the same lock, what it tests of the
// records of every leaf it decoded in full (PoiBaseSearcher; up to
// kMaxKeptSearchWords words, then it starts again), shared by every
// searcher of the file: searches made for the next letters a user types
// scan them instead of decoding the leaves again.
#ifndef LIBQELD_MAP_POIS_FILE_H_
#define LIBQELD_MAP_POIS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "libqeld/io/serializable_interface.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/content_index.h"
#include "libqeld/map/kept_leaves.h"
#include "libqeld/map/units.h"
#include "libqeld/map/poi_search_file.h"
#include "libqeld/memory/uninitialized_allocator.h"
#include "libqeld/threading/locking.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
class MapFile;
namespace pois {

// Complete in iterator.h; the kept records' vector needs it only there.
struct PoiRecord;

// The "header" section: two multi-byte values, the leaf id of the first
// "loi" record, then a value the readers carry but never use.
class FileHeader : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t secondValue = 0;
  uint32_t firstLeafId = 0;
};

class QuadtreeReader;

class QuadtreeNode : public BaseQuadtreeNode<QuadtreeReader> {
 public:
  using Mask = uint16_t;

  ErrorType DecodeLeaf(io::IStreamInterface* stream) { return DecodeMask(stream); }
  ErrorType DecodeInternal(io::IStreamInterface* stream) { return DecodeMask(stream); }
  // A null mask takes every node.
  static bool MatchesMask(const Mask* mask, const QuadtreeNode& node) {
    return mask == nullptr || (*mask & node.groupMask) != 0;
  }

  uint16_t groupMask = 0;

 private:
  ErrorType DecodeMask(io::IStreamInterface* stream);
};

class QuadtreeReader : public ContentQuadtreeReader<QuadtreeReader, QuadtreeNode> {};

class File : public IndexedContentFile<QuadtreeReader, FileHeader> {
 public:
  static constexpr int32_t kHeaderSection = 0;
  static constexpr int32_t kIdxSection = 1;
  static constexpr int32_t kDataSection = 2;
  static constexpr int32_t kLoiSection = 3;
  static constexpr int32_t kFirstSearchSection = 68;
  static constexpr int32_t kLastCodebookSection = 89;
  static constexpr int32_t kRequiredCount = 26;
  // Records the search keeps at most (24 bytes each).
  static constexpr size_t kMaxKeptRecords = size_t{1} << 18;
  // Words the text search keeps at most (4 bytes each).
  static constexpr size_t kMaxKeptSearchWords = size_t{1} << 20;
  // The section ids in lookup order.
  static const int32_t kSections[kRequiredCount];

  explicit File(const uint16_t& product_id);
  ~File() override;

  // The indexed content open (sections, index, header), then the search
  // codebooks and the search timestamp. What a failed open made stays for
  // the destructor.
  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override;

  // Appends a copy of every leaf that meets `query` and whose group mask
  // shares a bit with `mask` (0: none). Codes as the quadtree reader's;
  // kErrNotConstructed before a successful Open.
  ErrorType GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* leaves, const uint16_t& mask);

  // The nearest POIs to `center` closer than `radius` (corrected squared
  // distance strictly below radius squared), of the groups in `mask`, of
  // `category` when above 0 and named exactly `name` (after case folding)
  // when not null. `records` and `squared_distances` hold `*capacity`
  // entries and `*count` filled ones, shared across files: a full array
  // keeps the nearest, replacing the farthest (the first of equals).
  // kErrArgument for radius 0, no arrays, no map file, a capacity of 0 or
  // a count above the capacity; reader failures end the search (records
  // kept so far stay). A leaf that fails to decode is passed over.
  ErrorType FindPoiCandidates(MapFile* map_file, const units::Point2D& center, const uint32_t& radius,
                              const uint16_t& mask, PoiRecord* records, const uint32_t& capacity, uint32_t* count,
                              const char* name, int32_t category, uint64_t* squared_distances);

  // The text search's words of a leaf; a resize leaves the words it adds
  // unset (the search writes them at once).
  using SearchWords = std::vector<uint32_t, memory::UninitializedAllocator<uint32_t>>;
  // The text search's kept words of leaf `leaf_id` copied into `words`;
  // false (`words` untouched) when none are kept.
  bool CopyKeptSearchWords(uint32_t leaf_id, SearchWords* words);
  // Keeps `words` (taken from the caller) for leaf `leaf_id`.
  void KeepSearchWords(uint32_t leaf_id, SearchWords* words);

  // Null before a successful Open.
  const PoiSearchFile* GetSearchFile() const { return search_file_; }
  uint32_t GetSearchTimestamp() const { return search_timestamp_; }

 private:
  // A leaf's records follow from its data offset, its id (their ids) and
  // its group mask (the groups read).
  struct LeafKey {
    uint32_t offset;
    uint32_t id;
    uint16_t mask;
    bool operator==(const LeafKey& other) const {
      return offset == other.offset && id == other.id && mask == other.mask;
    }
  };
  struct LeafKeyHash {
    size_t operator()(const LeafKey& key) const {
      return std::hash<uint64_t>()((uint64_t{key.offset} << 32 | key.id) * 31u + key.mask);
    }
  };
  static LeafKey KeyOf(const QuadtreeNode& leaf) { return LeafKey{leaf.dataOffset, leaf.id, leaf.groupMask}; }
  // A leaf's records in stored order and the box of their positions.
  using KeptRecords = KeptLeaves<LeafKey, LeafKeyHash, PoiRecord, kMaxKeptRecords>;
  using KeptSearchWords = KeptLeaves<uint32_t, std::hash<uint32_t>, uint32_t, kMaxKeptSearchWords,
                                     memory::UninitializedAllocator<uint32_t>>;

  PoiSearchFile* search_file_ = nullptr;
  uint32_t search_timestamp_ = 0;
  threading::MutexLock lock_;
  threading::MutexLock kept_lock_;
  KeptRecords kept_;  // under kept_lock_
  KeptSearchWords kept_words_;  // under kept_lock_
};

}  // namespace pois
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_POIS_FILE_H_
