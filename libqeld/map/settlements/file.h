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
#ifndef LIBQELD_MAP_SETTLEMENTS_FILE_H_
#define LIBQELD_MAP_SETTLEMENTS_FILE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/serializable_interface.h"
#include "libqeld/map/abstract_name.h"
#include "libqeld/map/base_quadtree_node.h"
#include "libqeld/map/content_index.h"
#include "libqeld/memory/default_allocator.h"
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

 private:
  Header* header_;
  QuadtreeReader* reader_;
  MapFile* mapFile_;
};

}  // namespace settlements
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SETTLEMENTS_FILE_H_
