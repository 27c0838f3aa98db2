// Writes the seed corpus of road_geometry_fuzz: road layers made by the test
// kit's header, leaf and layer writers (nodes with overlaps, in-leaf,
// external and terminal ends, direction values, line sections), one seed per
// decoder mode, each a mode byte, a level mask, a tolerance and the entries.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/road_geometry_writer.h"

namespace {

using formats::EdgeModel;
using formats::LeafModel;
using formats::LineGroupModel;
using formats::LineModel;
using formats::NodeModel;

// Must equal kModeCount of the enum in road_geometry_fuzz.cpp, which reduces the first byte modulo
// that count. A mode added only there would get no seed here.
constexpr uint8_t kModeCount = 10;

formats::RoadLayerWriter SampleLayer() {
  formats::GeometryHeaderWriter header;
  // Leaf ids start at 10 because the target walks upward from firstLeafId, here to 10 and 11. The
  // two maxima size the Edge and Line objects in the modes with fixed room, so no shape below may
  // have more points.
  header.FirstLeafId(10).IndexTable({30, 50, 80, 130}).MaxEdgePointCount(32).MaxLinePointCount(16);
  LineGroupModel rail;
  rail.line_class = 3;
  // Steps along x run from 3 units (100 to 103) to 723 (300 to 1023), giving the line decoder both
  // short and long moves.
  rail.lines = {LineModel{{{100, 100}, {103, 100}, {110, 120}}}, LineModel{{{300, 300}, {1023, 300}}}};
  LeafModel home(10);
  // The edges mix in-leaf, terminal and external ends, with levels set to 0 and 2, so that the
  // narrow level mask in WriteSeeds has something to tell apart.
  home.Box(0, 0, 10, 10)
      .Neighbour(11, 0x1FF)
      .Node(NodeModel::At(100, 100).Overlaps({0}))
      .Node(NodeModel::At(300, 100).Value(-3))
      .Node(NodeModel::At(500, 500).Border())
      .Edge(EdgeModel::InLeaf(0, 1).Shape({{120, 100}, {150, 90}}).DirectionValues(false, 1, 0))
      .Edge(EdgeModel::Terminal(0, 90, 80).Level(0).Direction('F').AttributeMask(3))
      .Edge(EdgeModel::External(1, 1, 0).Direction('T').DirectionValues(true, 2, 3))
      .Edge(EdgeModel::InLeaf(2, 0).Level(2))
      .LineGroup(0, rail);
  LeafModel next(11);
  // The box starts at x 1024, just past the largest x used in leaf 10, and each leaf names the
  // other as its neighbour.
  next.Box(1024, 0, 10, 10)
      .Neighbour(10, 0x1FF)
      .Node(NodeModel::At(1100, 100).Overlaps({0}))
      .Edge(EdgeModel::External(0, -1, 0).Shape({{1050, 100}}));
  formats::RoadLayerWriter layer(header);
  layer.AddLeaf(home).AddLeaf(next);
  return layer;
}

bool WriteLayer(const std::string& dir, const std::string& name, uint8_t mode, uint16_t mask, uint8_t tolerance,
                const formats::RoadLayerWriter& layer) {
  std::vector<uint8_t> data;
  std::vector<uint8_t> loi;
  // A failed write only clears the result; the seed is still written with whatever the entries
  // hold.
  bool ok = layer.Write(&data, &loi) == libqeld::kErrNone;
  const std::vector<uint8_t> header = layer.header().Bytes();
  formats::BitOStream out;
  // With the mode byte from WriteSeed, the mask and tolerance fill the target's 4-byte prefix. The
  // header and loi entries need their lengths in front, since TakeEntry reads them; data has none,
  // as the target takes all that remains.
  formats::CodeWriter(&out)
      .U16(mask)
      .U8(tolerance)
      .U32(static_cast<uint32_t>(header.size()))
      .Raw(header)
      .U32(static_cast<uint32_t>(loi.size()))
      .Raw(loi)
      .Raw(data);
  return fuzz::WriteSeed(dir + "/" + name, mode, out.Bytes()) && ok;
}

bool WriteSeeds(const std::string& dir) {
  const formats::RoadLayerWriter layer = SampleLayer();
  bool ok = true;
  // Two seeds per mode, 20 in all. Mask 0x1FF sets nine level bits, 0x001 only the lowest. The
  // header and node-adjacent modes use neither mask nor tolerance, and the line modes use only the
  // tolerance.
  for (uint8_t mode = 0; mode < kModeCount; ++mode) {
    ok = WriteLayer(dir, "all_levels_" + std::to_string(mode), mode, 0x1FF, 0, layer) && ok;
    ok = WriteLayer(dir, "level0_tolerance_" + std::to_string(mode), mode, 0x001, 12, layer) && ok;
  }
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(road_geometry_fuzz, WriteSeeds)
