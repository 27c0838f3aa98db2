// The settlements of a road map (cities, towns, villages, each with a
// display class 0 (most important) to 13, a position and its areas):
// "settlements/header", "settlements/idx" and "settlements/data".
//
// Header: a 4-byte value, then six group descriptors: class counts,
// position deltas, base ids, id selectors, area counts, area id deltas.
// Index: the quadtree index with a uint16 class mask per node (bit k: class
// k below). The settlement record and the leaf layout are described with
// the iterator.
//
// One query at a time per file (the reader moves its stream).
//
// The file keeps the positions of every leaf a nearest-settlement search
// decoded without error (KeptLeaves, up to kMaxKeptPositions, then it
// starts again), so that later searches pass over the leaves whose
// settlements all lie beyond their reach without decoding them. The keeper
// is used under the file's lock (LockPositions / UnlockPositions).
#ifndef LIBQELD_MAP_SETTLEMENTS_FILE_H_
#define LIBQELD_MAP_SETTLEMENTS_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/map/abstract_name.h"
#include "libqeld/map/base_quadtree_node.h"
#include "libqeld/map/content_index.h"
#include "libqeld/map/kept_leaves.h"
#include "libqeld/map/units.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/locking.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class MapFile;

namespace settlements {

// Display classes 0 .. 12 and 13, which in a request means every class.
constexpr uint32_t kAllClasses = 13;
constexpr uint32_t kClassCount = 14;

class Header : public io::SerializableInterface, public libcommon::base::Base<> {
 public:
  Header() = default;
  ~Header() override = default;

  ErrorType Serialize(io::OStreamInterface* out) override;
  ErrorType Deserialize(io::IStreamInterface* in) override;

  uint32_t reserved = 0;
  io::MultiBitGroup classCountGroups;
  io::MultiBitGroup positionGroups;
  io::MultiBitGroup baseIdGroups;
  io::MultiBitGroup idSelectorGroups;
  io::MultiBitGroup areaCountGroups;
  io::MultiBitGroup areaIdGroups;
};

class QuadtreeReader;

class QuadtreeNode : public BaseQuadtreeNode<QuadtreeReader> {
 public:
  using Mask = uint16_t;

  ErrorType DecodeLeaf(io::IStreamInterface* in) { return DecodeMask(in); }
  ErrorType DecodeInternal(io::IStreamInterface* in) { return DecodeMask(in); }
  static bool MatchesMask(const Mask* mask, const QuadtreeNode& node) {
    return mask == nullptr || (*mask & node.classMask) != 0;
  }

  uint16_t classMask = 0;

 private:
  ErrorType DecodeMask(io::IStreamInterface* in);
};

class QuadtreeReader : public ContentQuadtreeReader<QuadtreeReader, QuadtreeNode> {};

class Settlement : public libcommon::base::Base<> {
 public:
  struct Area {
    uint32_t areaId = 0;
    bool flag = false;
    bool operator<(const Area& other) const { return areaId < other.areaId; }
  };
  using AreaList = container::List<Area, container::compare::Less, memory::DefaultAllocator, true>;

  Settlement() = default;
  virtual ~Settlement() = default;
  Settlement(const Settlement&) = delete;
  Settlement& operator=(const Settlement&) = delete;

  // Copies the other's areas (kErrNoMemory leaves those copied so far and
  // the other fields as they were), then its other fields.
  ErrorType DeepCopy(const Settlement& other);

  uint32_t id = 0;
  uint32_t displayClass = 0;
  int32_t x = 0;
  int32_t y = 0;
  AreaSettlementName name;
  AreaList areas;
  uint16_t mapId = 0;
};

class File : public libcommon::base::Base<> {
 public:
  // Positions the keeper holds at most (8 bytes each).
  static constexpr size_t kMaxKeptPositions = size_t{1} << 18;

  // A leaf's settlements follow from its data offset, its box's minimum
  // corner (the first position's origin) and its class mask (the counts).
  struct LeafKey {
    uint32_t offset;
    int32_t min_x;
    int32_t min_y;
    uint16_t mask;
    bool operator==(const LeafKey& other) const {
      return offset == other.offset && min_x == other.min_x && min_y == other.min_y && mask == other.mask;
    }
  };
  struct LeafKeyHash {
    size_t operator()(const LeafKey& key) const {
      return std::hash<uint64_t>()((uint64_t{key.offset} << 16 | key.mask) * 31u +
                                   (uint64_t{static_cast<uint32_t>(key.min_x)} << 32 | static_cast<uint32_t>(key.min_y)));
    }
  };
  static LeafKey KeyOf(const QuadtreeNode& leaf) {
    return LeafKey{leaf.dataOffset, leaf.box.minX, leaf.box.minY, leaf.classMask};
  }
  using Positions = KeptLeaves<LeafKey, LeafKeyHash, units::Point2D, kMaxKeptPositions>;

  static constexpr int32_t kHeaderSection = 47;
  static constexpr int32_t kIdxSection = 48;
  static constexpr int32_t kDataSection = 49;

  explicit File(MapFile* map_file) : header_(nullptr), reader_(nullptr), mapFile_(map_file) {}
  virtual ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads the header from `header_stream` (at the start of
  // "settlements/header") and opens the index.
  ErrorType Construct(io::IStreamInterface* header_stream);

  Header* GetHeader() const { return header_; }
  QuadtreeReader* GetReader() const { return reader_; }
  MapFile* GetMapFile() const { return mapFile_; }

  void LockPositions() const { positionsLock_.Lock(); }
  void UnlockPositions() const { positionsLock_.Unlock(); }
  // The kept positions of `leaf` (the box may reach past the leaf's own
  // box), null when none are kept. The pointer holds until the next
  // KeepPositions.
  const Positions::Leaf* FindPositions(const QuadtreeNode& leaf) const { return positions_.Find(KeyOf(leaf)); }
  // Keeps the positions of `leaf` (all its settlements, decoded without
  // error, in stored order); a full keeper is emptied first.
  void KeepPositions(const QuadtreeNode& leaf, std::vector<units::Point2D>* points) {
    positions_.Keep(KeyOf(leaf), points, [](const units::Point2D& p) { return p.x; },
                    [](const units::Point2D& p) { return p.y; });
  }

 private:
  Header* header_;
  QuadtreeReader* reader_;
  MapFile* mapFile_;
  threading::MutexLock positionsLock_;
  Positions positions_;
};

}  // namespace settlements
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SETTLEMENTS_FILE_H_
