// The area tree and the countries data, written from their layouts.
#include "tools/formats/area_tree_writer.h"

#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace formats {

namespace {

// Counts the bits up to the highest set one: 0 gives 0, 5 gives 3, 1000 gives 10. The bits < 32
// test must come first, because shifting a 32-bit value by 32 is undefined.
uint8_t BitsFor(uint32_t value) {
  uint8_t bits = 0;
  while (bits < 32 && (value >> bits) != 0) ++bits;
  return bits;
}

}  // namespace

// A handle is an index into areas_, so it stays valid as areas are added. The parent must have
// been added before its children.
size_t AreaTreeWriter::Add(size_t parent, const AreaModel& area) {
  areas_.push_back({area, parent, {}});
  const size_t handle = areas_.size() - 1;
  if (parent != kRoot) areas_[parent].children.push_back(handle);
  return handle;
}

std::vector<size_t> AreaTreeWriter::PostOrder() const {
  std::vector<size_t> order;
  // Iterative post-order: a node after all of its children, roots in adding
  // order.
  struct Frame {
    size_t handle;
    size_t next_child;
  };
  for (size_t root = 0; root < areas_.size(); ++root) {
    if (areas_[root].parent != kRoot) continue;
    std::vector<Frame> stack{{root, 0}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      const Node& node = areas_[top.handle];
      if (top.next_child < node.children.size()) {
        // push_back may move the frames and leave top dangling. next_child is advanced while the
        // argument is built, and top is not used again before the next pass fetches it anew.
        stack.push_back({node.children[top.next_child++], 0});
      } else {
        order.push_back(top.handle);
        stack.pop_back();
      }
    }
  }
  return order;
}

// Repeats the whole walk on each call, so ids are final only once the tree is complete: a country
// with one city is 2, and becomes 3 when a second city joins.
uint32_t AreaTreeWriter::Id(size_t handle) const {
  const std::vector<size_t> order = PostOrder();
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i] == handle) return static_cast<uint32_t>(i + 1);
  }
  return 0;
}

uint32_t AreaTreeWriter::ParentId(size_t handle) const {
  return areas_[handle].parent == kRoot ? 0 : Id(areas_[handle].parent);
}

// In post-order the first area numbered in a subtree is the leaf reached through the first
// children, so id - MinId is the number of descendants.
uint32_t AreaTreeWriter::MinId(size_t handle) const {
  size_t first = handle;
  while (!areas_[first].children.empty()) first = areas_[first].children.front();
  return Id(first);
}

std::vector<uint8_t> AreaTreeWriter::Bytes() const {
  const std::vector<size_t> order = PostOrder();
  std::vector<std::array<uint32_t, 7>> fields;
  std::array<uint8_t, 7> needed = {0, 0, 0, 0, 0, 0, 0};
  for (size_t handle : order) {
    const AreaModel& area = areas_[handle].model;
    const uint32_t id = Id(handle);
    // With origin 0, a city box 10..50 in a country box 0..1000 gives 10, 10, 40, 40, 0, 1, 0 and
    // the country 0, 0, 1000, 1000, 1, 0, 0, so the widths become 4, 4, 10, 10, 1, 1, 0. The
    // parent offset is positive because a parent is numbered after its children.
    std::array<uint32_t, 7> f = {
        static_cast<uint32_t>(area.min_x - origin_x), static_cast<uint32_t>(area.min_y - origin_y),
        static_cast<uint32_t>(area.max_x - area.min_x), static_cast<uint32_t>(area.max_y - area.min_y),
        area.raw_descendants ? *area.raw_descendants : id - MinId(handle),
        area.raw_parent_offset ? *area.raw_parent_offset : (ParentId(handle) == 0 ? 0 : ParentId(handle) - id),
        area.area_class};
    for (size_t i = 0; i < 7; ++i) {
      if (BitsFor(f[i]) > needed[i]) needed[i] = BitsFor(f[i]);
    }
    fields.push_back(f);
  }
  const std::array<uint8_t, 7> w = widths ? *widths : needed;
  BitOStream out;
  CodeWriter writer(&out);
  writer.MbUnsigned(count_a).MbUnsigned(count_b);
  for (uint8_t width : w) writer.U8(width);
  for (size_t i = 0; i < order.size(); ++i) {
    const AreaModel& area = areas_[order[i]].model;
    const std::array<uint32_t, 7>& f = fields[i];
    // Widths above 32 bits (damaged headers) get leading zero bits.
    auto field = [&](uint32_t value, uint8_t width) {
      if (width > 32) writer.Bits(0, width - 32u);
      writer.Bits(value, width > 32 ? 32u : width);
    };
    for (size_t k = 0; k < 6; ++k) field(f[k], w[k]);
    writer.Bits(area.flag1 & 1, 1).Bits(area.flag2, 1).Bits(area.flag3, 1).Bits(area.flag4, 1);
    field(f[6], w[6]);
  }
  writer.Align();
  // A set width too small for its value makes Bits fail; the result is then empty, not a partial
  // tree.
  if (writer.Status() != libqeld::kErrNone) return {};
  return out.Bytes();
}

void AreaTreeWriter::Apply(RoadMapBuilder* builder) const { builder->SetEntry("search/areatree", Bytes()); }

std::vector<uint8_t> CountriesDataWriter::Bytes() const {
  BitOStream body;
  CodeWriter writer(&body);
  writer.MbUnsigned(stored_count ? *stored_count : static_cast<uint32_t>(countries.size()));
  for (const CountryModel& country : countries) {
    writer.MbUnsigned(country.code).MbUnsigned(country.area_id).MbSigned(country.x).MbSigned(country.y);
    writer.MbUnsigned(static_cast<uint32_t>(country.states.size()));
    uint32_t previous = 0;
    for (const StateModel& state : country.states) {
      // The unsigned difference wraps for a falling id, so a 32-bit sum restores it: ids 7, 9, 4
      // are written as 7, 2, 0xFFFFFFFB.
      writer.MbUnsigned(state.id - previous).MbSigned(state.x).MbSigned(state.y);
      previous = state.id;
    }
  }
  if (writer.Status() != libqeld::kErrNone) return {};
  LanguageListWriter list = languages;
  return list.SetLeadingValues(value_a, value_b).SetGapBytes(body.Bytes()).Build();
}

void CountriesDataWriter::Apply(RoadMapBuilder* builder) const {
  builder->SetEntry("search/countriesdata", Bytes());
}

}  // namespace formats
