// Writes the seed corpus of road_leaf_fuzz: the four per-leaf parts (weights,
// maneuvers, navigation records, shortcut hops) written by the test kit's
// record writers for the fixed headers of the target.
#include <string>
#include <vector>

#include "fuzz/road_leaf_parts.h"
#include "fuzz/seed_corpus.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace {

// Builds two seed inputs for the per-leaf readers, one with all four parts filled and one with all
// four empty. WriteSeeds encodes the parts against the same header functions that RoadLeafProduct
// puts in the map, HopLeaf supplies the shortcut part, and JoinParts packs them into one input. A
// change to those headers therefore calls for writing the seeds again.
std::vector<uint8_t> HopLeaf(const formats::HscWriter& hsc, const std::vector<std::vector<size_t>>& shortcuts) {
  formats::BitOStream out;
  uint32_t total = 0;
  for (const auto& shortcut : shortcuts) total += static_cast<uint32_t>(shortcut.size());
  formats::CodeWriter(&out).MbUnsigned(total);
  for (const auto& shortcut : shortcuts) {
    // Symbol 0 is the count 2 and symbol 1 the count 1, in the order LeafShortcuts adds them. {{0,
    // 1}, {1}, {1, 1}} gives the total 5 and the symbols 0, 1, 0.
    hsc.hop_counts.WriteCode(&out, shortcut.size() == 2 ? 0 : 1);
    hsc.hops.WriteCodes(&out, shortcut);
  }
  out.AlignToByte();
  return out.Bytes();
}

bool WriteSeeds(const std::string& dir) {
  using Item = formats::ManeuverItem;
  const formats::NavigationHeaderWriter navigation = fuzz::LeafNavigationHeader();
  formats::NavigationRecordModel present;
  present.present = true;
  present.content = 1;
  present.count_a = 1;
  present.count_b = 1;
  present.lanes = {1, 1, 1};
  present.connections = {{4, {3, 7}, {2, 5}}, {5, {1, 2}, {7, 8, 9}}};
  std::vector<formats::NavigationRecordModel> records(9);
  records[0] = present;
  records[8] = present;
  // The order must be the one RoadLeafProduct reads: weights, maneuvers, navigation, hops.
  const std::vector<std::vector<uint8_t>> parts = {
      formats::WeightsLeaf(fuzz::LeafWeightsHeader(), {{0, 0}, {1, 1}, {2, 0}, {3, 1}}),
      formats::ManeuversLeaf(fuzz::LeafManeuversHeader(),
                             {{Item::kTaint, 1, {}}, {Item::kCounts, 1, {}}, {Item::kPath, 1, {1, 2, 15}},
                              {Item::kTaint, 0, {}}, {Item::kCounts, 0, {}}, {Item::kPath, 2, std::vector<uint8_t>(40, 3)}}),
      formats::NavigationLeaf(navigation, records),
      HopLeaf(fuzz::LeafShortcuts(), {{0, 1}, {1}, {1, 1}}),
  };
  bool ok = fuzz::WriteSeed(dir + "/leaves", fuzz::JoinParts(parts));
  // Gives 12 zero bytes, three lengths of 0. The call stands before && so that it runs even if the
  // first write failed.
  ok = fuzz::WriteSeed(dir + "/empty", fuzz::JoinParts({{}, {}, {}, {}})) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(road_leaf_fuzz, WriteSeeds)
