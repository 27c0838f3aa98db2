// MemoryRoadLayer: a road layer served from the entries a RoadLayerWriter
// wrote, for tests that drive the geometry decoders through their own entry
// points. The header is read with the engine's Header::Deserialize (the
// header's own tests check it against the writer). Streams come from memory,
// or, after UseDataCache, through the process data cache from a file that
// holds the entries after a few lead bytes (the test makes the cache).
//
// Street ids for the decoders that deliver them come from per-leaf lists,
// one list per edge in edge-stream order.
//
// Test-kit class: one thread at a time; engine objects inside need a memory
// manager for the whole life of the layer.
#ifndef TOOLS_TESTKIT_MAP_MEMORY_ROAD_LAYER_H_
#define TOOLS_TESTKIT_MAP_MEMORY_ROAD_LAYER_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/io/shared_file_istream.h"
#include "libqeld/map/geometry/header.h"
#include "libqeld/map/geometry/road_map_layer_interface.h"
#include "tools/formats/road_geometry_writer.h"

namespace testkit {

class MemoryRoadLayer : public libqeld::map::geometry::RoadMapLayerInterface {
 public:
  MemoryRoadLayer();
  ~MemoryRoadLayer() override;

  // Writes the layer's entries and reads its header. The writer's first
  // failure, or the header's.
  libqeld::ErrorType Construct(const formats::RoadLayerWriter& writer, int32_t origin_x = 0, int32_t origin_y = 0,
                               uint16_t map_id = 1);
  // The same from ready entries (hostile tests).
  libqeld::ErrorType Construct(const std::vector<uint8_t>& header, const std::vector<uint8_t>& data,
                               const std::vector<uint8_t>& loi, int32_t origin_x, int32_t origin_y, uint16_t map_id);
  // Serves the streams through the data cache from a file at `path`.
  libqeld::ErrorType UseDataCache(const std::string& path);
  // Street ids of leaf `leaf_id`: one list per edge in stream order.
  void SetStreetIds(uint32_t leaf_id, const std::vector<std::vector<uint32_t>>& per_edge) {
    street_ids_[leaf_id] = per_edge;
  }
  // Makes StreamFactory of `section_id` fail with `error` (kErrNone: none).
  void FailSection(int32_t section_id, libqeld::ErrorType error) { failures_[section_id] = error; }

  const libqeld::map::geometry::Header* GetGeometryHeader() const override { return header_.get(); }
  void GetOrigin(int32_t* x, int32_t* y) const override {
    *x = origin_x_;
    *y = origin_y_;
  }
  libqeld::ErrorType StreamFactory(libqeld::io::IStreamInterface** out, int32_t section_id) override;
  uint16_t GetMapId() const override { return map_id_; }
  libqeld::ErrorType CreateStreetIdReader(libqeld::map::geometry::StreetIdReaderInterface** out) override;

  const std::vector<uint8_t>& data() const { return data_; }
  const std::vector<uint8_t>& loi() const { return loi_; }

 private:
  std::unique_ptr<libqeld::map::geometry::Header> header_;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> loi_;
  int32_t origin_x_ = 0;
  int32_t origin_y_ = 0;
  uint16_t map_id_ = 1;
  std::map<uint32_t, std::vector<std::vector<uint32_t>>> street_ids_;
  std::map<int32_t, libqeld::ErrorType> failures_;
  // Data-cache mode: the file and the entries' offsets in it.
  std::unique_ptr<libqeld::io::SharedFileIStream> file_;
  uint32_t data_start_ = 0;
  uint32_t loi_start_ = 0;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_MEMORY_ROAD_LAYER_H_
