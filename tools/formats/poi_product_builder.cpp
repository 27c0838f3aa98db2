/*
 * Gathers leaves, replacement bytes and omissions, and turns them into a ProductBuilder only when
 * Product is called; the call is const, so the same builder can produce several products. Product
 * walks the stored leaves once to fill both the quadtree and the joined leaf data, then goes
 * through the section table and picks a source for each entry. PoiLeafData stands apart from the
 * class: its bytes and mask are in the form that Leaf takes.
 */
#include "tools/formats/poi_product_builder.h"

#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/huffman_codebook_writer.h"

namespace formats {

namespace {

struct Section {
  const char* name;
  uint32_t symbol_size;  // codebooks only; 0 for the other entries
};

// Product adds entries in this order and under these names only, so moving a row here moves the
// entry in the product.
const Section kSections[] = {
    {"header", 0},
    {"idx", 0},
    {"data", 0},
    {"loi", 0},
    {"search/poi_info", 0},
    {"search/poi_info.loi", 0},
    {"search/poi_compressed_info", 0},
    {"search/poi_compressed_info.loi", 0},
    {"search/poi_offline_media", 0},
    {"search/poi_offline_media.loi", 0},
    {"search/poi_categories_info", 0},
    {"search/poi_vanity_city", 0},
    {"search/poi_dicionary", 0},
    {"search/poi_dicionaryarray", 0},
    {"search/poi_address_dicionary", 0},
    {"search/poi_address_dicionaryarray", 0},
    {"search/codebook/poi_dicionary.chcb", 1},
    {"search/codebook/poi_names.fgcb", 4},
    {"search/codebook/poi_names.lccb", 2},
    {"search/codebook/poi_info.fgcb", 2},
    {"search/codebook/poi_info.afcb", 2},
    {"search/codebook/poi_address_dicionary.chcb", 1},
    {"search/codebook/poi_compressed_flags.fgcb", 4},
    {"search/codebook/poi_compressed.tcb", 1},
    {"search/codebook/poi_compressed.uecb", 1},
    {"search/codebook/poi_compressed.pfcb", 1},
};

// Needs a symbol_size of at least 1, because second[0] is set. For size 2 the symbols are {0, 0}
// with weight 3 and {1, 0} with weight 1.
std::vector<uint8_t> DefaultCodebook(uint32_t symbol_size) {
  HuffmanCodebookWriter book;
  std::vector<uint8_t> first(symbol_size, 0), second(symbol_size, 0);
  second[0] = 1;
  book.Add(first, 3).Add(second, 1);
  BitOStream out;
  book.WriteCodebook(&out);
  return out.Bytes();
}

}  // namespace

std::vector<uint8_t> PoiLeafData(const std::vector<PoiPointModel>& pois, uint16_t* mask) {
  BitOStream out;
  CodeWriter writer(&out);
  const int32_t base_x = pois.empty() ? 0 : pois[0].x;
  const int32_t base_y = pois.empty() ? 0 : pois[0].y;
  writer.MbSigned(base_x).MbSigned(base_y);
  uint32_t counts[16] = {};
  *mask = 0;
  for (const PoiPointModel& poi : pois) {
    ++counts[poi.group & 15];
    *mask = static_cast<uint16_t>(*mask | (1u << (poi.group & 15)));
  }
  // Counts go out in rising group order without a group number, so the mask is needed to tell
  // whose they are. POIs in groups 1, 1 and 3 give the mask 0x000A and the counts 2, then 1.
  for (int g = 1; g <= 15; ++g) {
    if ((*mask & (1u << g)) != 0) writer.MbUnsigned(counts[g]);
  }
  int32_t x = base_x;
  int32_t y = base_y;
  uint32_t category = 0;
  for (const PoiPointModel& poi : pois) {
    // Subtracting as unsigned lets a very long step wrap, where signed overflow would be
    // undefined. The first POI's steps are 0, since the base is its own position.
    writer.MbSigned(static_cast<int32_t>(static_cast<uint32_t>(poi.x) - static_cast<uint32_t>(x)));
    writer.MbSigned(static_cast<int32_t>(static_cast<uint32_t>(poi.y) - static_cast<uint32_t>(y)));
    // The running category starts at 0, so a first POI of category 0 writes just the bit 1.
    // Categories 7, 7, 2 write 0 and 7, then 1, then 0 and 2.
    writer.Bits(poi.category == category ? 1 : 0, 1);
    if (poi.category != category) writer.MbUnsigned(poi.category);
    x = poi.x;
    y = poi.y;
    category = poi.category;
  }
  writer.Align();
  return out.Bytes();
}

const std::vector<std::string>& PoiProductBuilder::EntryNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const Section& section : kSections) all.push_back(section.name);
    return all;
  }();
  return names;
}

PoiProductBuilder& PoiProductBuilder::Leaf(int32_t column, int32_t row, const std::string& path, uint32_t id,
                                           uint16_t group_mask, const std::vector<uint8_t>& data) {
  // Call order is kept, and it decides where the leaf's bytes land in "data".
  leaves_.push_back({column, row, path, id, group_mask, data});
  return *this;
}

PoiProductBuilder& PoiProductBuilder::Entry(const std::string& name, const std::vector<uint8_t>& bytes) {
  // A second call for the same name replaces the first. Product looks up only names from
  // kSections.
  entries_[name] = bytes;
  return *this;
}

PoiProductBuilder& PoiProductBuilder::Omit(const std::string& name) {
  omitted_.insert(name);
  return *this;
}

QuadtreeBox PoiProductBuilder::Box(int32_t column, int32_t row, const std::string& path) const {
  // The temporary tree has the grid but no leaves, so the result does not depend on earlier Leaf
  // calls.
  QuadtreeWriter tree(cell_width_, cell_height_, origin_x_, origin_y_, columns_, rows_);
  return tree.Box(column, row, path);
}

std::vector<uint8_t> PoiProductBuilder::HeaderBytes() const {
  BitOStream out;
  CodeWriter(&out).MbUnsigned(first_leaf_id_).MbUnsigned(second_value_);
  return out.Bytes();
}

ProductBuilder PoiProductBuilder::Product(const std::string& name) const {
  QuadtreeWriter tree(cell_width_, cell_height_, origin_x_, origin_y_, columns_, rows_);
  std::vector<uint8_t> data;
  for (const PendingLeaf& leaf : leaves_) {
    // The size of `data` before the append is the leaf's offset: leaves of 3 and 5 bytes start at
    // 0 and 3. The mask is passed low byte first, so 0x0102 becomes {0x02, 0x01}.
    tree.Leaf(leaf.column, leaf.row, leaf.path, leaf.id, static_cast<uint32_t>(data.size()),
              {static_cast<uint8_t>(leaf.mask), static_cast<uint8_t>(leaf.mask >> 8)});
    data.insert(data.end(), leaf.data.begin(), leaf.data.end());
  }
  BitOStream idx;
  tree.Write(&idx);
  std::map<std::string, std::vector<uint8_t>> made = {{"header", HeaderBytes()}, {"idx", idx.Bytes()}, {"data", data}};
  ProductBuilder product(name, "poi");
  for (const Section& section : kSections) {
    // Omission is tested first, so it wins even over bytes set with Entry. Then set bytes win over
    // made ones, and only what is left gets a default.
    if (omitted_.count(section.name) != 0) continue;
    auto set = entries_.find(section.name);
    auto own = made.find(section.name);
    if (set != entries_.end()) {
      product.AddEntry(section.name, set->second);
    } else if (own != made.end()) {
      product.AddEntry(section.name, own->second);
    } else if (section.symbol_size != 0) {
      product.AddEntry(section.name, DefaultCodebook(section.symbol_size));
    } else {
      product.AddEntry(section.name, {});
    }
  }
  return product;
}

}  // namespace formats
