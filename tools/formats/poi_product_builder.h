// PoiProductBuilder: a point-of-interest product ("poi") with its 26
// entries: "header" (first leaf id and second value, multi-byte), "idx" (a
// QuadtreeWriter grid whose nodes carry a uint16 group mask; inner nodes
// get the union of their children's), "data" (each leaf's bytes, in leaf
// order), "loi", the twelve search sections and the ten codebooks. Search
// sections are empty unless set; codebooks default to a two-symbol book of
// their symbol size.
//
//   PoiProductBuilder pois(1024, 1024, 0, 0, 1, 1);
//   pois.Leaf(0, 0, "1", 5, 0x0003, {1, 2, 3});
//   pois.Product("pois").SetDependency("roads").WriteFile(path);
//
// Class: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_POI_PRODUCT_BUILDER_H_
#define TOOLS_FORMATS_POI_PRODUCT_BUILDER_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/formats/product_builder.h"
#include "tools/formats/quadtree_writer.h"

namespace formats {

// A POI of a leaf's "data": its group (1 to 15), category and position.
struct PoiPointModel {
  int32_t group = 1;
  uint32_t category = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// A leaf's "data" bytes: base (the first POI's position, or 0, 0), the
// counts of the groups in use, then the POIs (which must come in group
// order: their index in the leaf is their place in `pois`), each position
// a step from the one before and the category only where it changes.
// `*mask` gets the groups' bits.
std::vector<uint8_t> PoiLeafData(const std::vector<PoiPointModel>& pois, uint16_t* mask);

class PoiProductBuilder {
 public:
  // The 26 entry names in section order (0 to 3, then 68 to 89).
  static const std::vector<std::string>& EntryNames();

  PoiProductBuilder(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y, int32_t columns,
                    int32_t rows)
      : cell_width_(cell_width), cell_height_(cell_height), origin_x_(origin_x), origin_y_(origin_y),
        columns_(columns), rows_(rows) {}

  PoiProductBuilder& Header(uint32_t first_leaf_id, uint32_t second_value) {
    first_leaf_id_ = first_leaf_id;
    second_value_ = second_value;
    return *this;
  }
  // A leaf at a quarter path of a cell with its group mask and data bytes.
  PoiProductBuilder& Leaf(int32_t column, int32_t row, const std::string& path, uint32_t id, uint16_t group_mask,
                          const std::vector<uint8_t>& data = {});
  // The bytes of any entry, by name (replacing what the builder makes).
  PoiProductBuilder& Entry(const std::string& name, const std::vector<uint8_t>& bytes);
  // Leaves the entry out of the product.
  PoiProductBuilder& Omit(const std::string& name);
  // The box of the node at `path` of a cell, by the halving rule.
  QuadtreeBox Box(int32_t column, int32_t row, const std::string& path) const;

  std::vector<uint8_t> HeaderBytes() const;
  ProductBuilder Product(const std::string& name) const;

 private:
  struct PendingLeaf {
    int32_t column, row;
    std::string path;
    uint32_t id;
    uint16_t mask;
    std::vector<uint8_t> data;
  };
  int32_t cell_width_, cell_height_, origin_x_, origin_y_, columns_, rows_;
  uint32_t first_leaf_id_ = 0;
  uint32_t second_value_ = 0;
  std::vector<PendingLeaf> leaves_;
  std::map<std::string, std::vector<uint8_t>> entries_;
  std::set<std::string> omitted_;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_POI_PRODUCT_BUILDER_H_
