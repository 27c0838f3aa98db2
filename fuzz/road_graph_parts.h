// The road map of road_graph_fuzz around an input: the test kit's two-leaf
// network with the bytes of one section of leaf 11 replaced by the input's
// bytes after its first, which picks the section (modulo 6): 0 geometry
// ("complex/data"), 1 weights, 2 maneuvers, 3 navigation, 4 the fastest
// ".erh" record, 5 the fastest ".hsc" leaf. Leaf 11 is the last leaf of
// every table, so the other offsets keep their values.
#ifndef FUZZ_ROAD_GRAPH_PARTS_H_
#define FUZZ_ROAD_GRAPH_PARTS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/formats/road_geometry_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/road_network_builder.h"
#include "tools/formats/street_data_writer.h"

namespace fuzz {

enum GraphSection : uint8_t {
  kGraphGeometry = 0,
  kGraphWeights = 1,
  kGraphManeuvers = 2,
  kGraphNavigation = 3,
  kGraphErh = 4,
  kGraphHsc = 5,
  kGraphSectionCount = 6,
};

// The selector byte's high bit: road_graph_fuzz runs the route
// instructions factory over the loaded graph.
constexpr uint8_t kGraphInstructionsMode = 0x80;

constexpr uint32_t kGraphFirstLeaf = 10;
constexpr uint32_t kGraphFuzzedLeaf = 11;

class GraphProduct {
 public:
  GraphProduct() : net_(formats::TwoLeafNetwork("graph")) {
    for (const auto& entry : net_.leaves()) leaves_.push_back(&entry.second);
    net_.Erh(formats::kFastest, &erh_);
    hsc_ = net_.Hsc(formats::kFastest);
  }

  // The valid bytes of leaf 11 in a section (the seeds).
  std::vector<uint8_t> LeafBytes(GraphSection section) const {
    std::map<uint32_t, std::vector<uint8_t>> own = OwnLeaves(section);
    if (section == kGraphGeometry) {
      const formats::RoadLayerWriter layer = Layer();
      std::vector<uint8_t> data, loi;
      layer.Write(&data, &loi);
      const uint32_t offset = layer.LeafOffset(kGraphFuzzedLeaf);
      if (offset > data.size()) return {};
      return std::vector<uint8_t>(data.begin() + offset, data.end());
    }
    if (section == kGraphErh) return erh_.leaves[kGraphFuzzedLeaf - kGraphFirstLeaf];
    if (section == kGraphHsc) return hsc_.LeafBytes(kGraphFuzzedLeaf - kGraphFirstLeaf);
    return own[kGraphFuzzedLeaf];
  }

  // The product bytes with leaf 11's section replaced; `names` adds a
  // one-word dictionary, street and area names (what route junctions
  // read).
  std::vector<uint8_t> Build(GraphSection section, const uint8_t* data, size_t size, bool names = false) const {
    const std::vector<uint8_t> bytes(data, data + size);
    formats::RoadMapBuilder map = net_.Build();
    if (names) {
      formats::WordDictionaryWriter words;
      words.words = {"Main"};
      words.Apply(&map);
      formats::StreetNamesWriter streets;
      formats::StreetNameModel record;
      record.words.push_back(0);
      streets.names.push_back(record);
      streets.Apply(&map);
      formats::AreaSettlementNamesWriter areas;
      areas.area_count = 1;
      areas.settlement_count = 1;
      areas.names[1] = {{0, 0, {0}}};
      areas.Apply(&map);
    }
    static const char* const kNames[] = {"", "weights", "maneuvers", "navigation"};
    switch (section) {
      case kGraphGeometry: {
        const formats::RoadLayerWriter layer = Layer();
        std::vector<uint8_t> layer_data, loi;
        layer.Write(&layer_data, &loi);
        const uint32_t offset = layer.LeafOffset(kGraphFuzzedLeaf);
        if (offset <= layer_data.size()) layer_data.resize(offset);
        layer_data.insert(layer_data.end(), bytes.begin(), bytes.end());
        map.SetEntry("complex/data", layer_data);
        break;
      }
      case kGraphWeights:
      case kGraphManeuvers:
      case kGraphNavigation: {
        std::map<uint32_t, std::vector<uint8_t>> own = OwnLeaves(section);
        own[kGraphFuzzedLeaf] = bytes;
        std::vector<uint8_t> loi, table;
        formats::WriteLeafTable(kGraphFirstLeaf, own, &loi, &table);
        const std::string name = kNames[section];
        map.SetEntry(name + "/loi", loi).SetEntry(name + "/data", table);
        break;
      }
      case kGraphErh: {
        formats::ErhWriter erh = erh_;
        erh.leaves[kGraphFuzzedLeaf - kGraphFirstLeaf] = bytes;
        map.SetEntry("hnr/fastest.erh", erh.Bytes());
        break;
      }
      default: {
        formats::HscWriter hsc = hsc_;
        hsc.raw_leaves[kGraphFuzzedLeaf - kGraphFirstLeaf] = bytes;
        map.SetEntry("hnr/fastest.hsc", hsc.Bytes());
        break;
      }
    }
    return map.Product().Build();
  }

 private:
  formats::RoadLayerWriter Layer() const {
    formats::RoadLayerWriter layer(net_.GeometryHeader());
    for (const formats::RoadLeafBuilder* leaf : leaves_) layer.AddLeaf(leaf->Geometry());
    return layer;
  }

  // The per-leaf records of the weights, maneuvers or navigation section.
  std::map<uint32_t, std::vector<uint8_t>> OwnLeaves(GraphSection section) const {
    std::map<uint32_t, std::vector<uint8_t>> own;
    for (const formats::RoadLeafBuilder* leaf : leaves_) {
      if (section == kGraphWeights) {
        own[leaf->leaf_id()] = formats::WeightsLeaf(net_.WeightsHeader(), net_.WeightsRecords(*leaf));
      } else if (section == kGraphManeuvers) {
        const formats::ManeuversHeaderWriter header = net_.ManeuversHeader();
        own[leaf->leaf_id()] = formats::ManeuversLeaf(header, leaf->ManeuverItems(header));
      } else if (section == kGraphNavigation) {
        std::vector<formats::NavigationRecordModel> records;
        for (const formats::RoadEdge& edge : leaf->StoredEdges()) records.push_back(edge.navigation);
        own[leaf->leaf_id()] = formats::NavigationLeaf(net_.NavigationHeader(), records);
      }
    }
    return own;
  }

  formats::RoadNetworkBuilder net_;
  std::vector<const formats::RoadLeafBuilder*> leaves_;
  formats::ErhWriter erh_;
  formats::HscWriter hsc_;
};

// The seeds of the targets over this product: per section its selector
// byte followed by leaf 11's valid bytes, as "<dir>/<section name>"; with
// `modes`, each again with the instructions mode bit ("<name>_instructions").
template <class WriteSeed>
bool WriteGraphSectionSeeds(const std::string& dir, WriteSeed write_seed, bool modes = false) {
  const GraphProduct product;
  static const char* const kNames[] = {"geometry", "weights", "maneuvers", "navigation", "erh", "hsc"};
  bool ok = true;
  for (uint8_t section = 0; section < kGraphSectionCount; ++section) {
    std::vector<uint8_t> seed{section};
    const std::vector<uint8_t> bytes = product.LeafBytes(static_cast<GraphSection>(section));
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    ok = write_seed(dir + "/" + kNames[section], seed) && ok;
    if (modes) {
      seed[0] = static_cast<uint8_t>(section | kGraphInstructionsMode);
      ok = write_seed(dir + "/" + kNames[section] + "_instructions", seed) && ok;
    }
  }
  return ok;
}

}  // namespace fuzz

#endif  // FUZZ_ROAD_GRAPH_PARTS_H_
