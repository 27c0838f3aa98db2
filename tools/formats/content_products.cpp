/*
 * Encodes speed cameras, buildings, locator models and landmarks into product entries. For the
 * grid-based products, ContentGrid collects encoded leaves, and its Write joins them into one data
 * block and an index of offsets into it; Product then adds these next to a header that describes
 * the layouts used. Buildings and landmarks are encoded as soon as Leaf is called, with the
 * header_ layouts of that moment, while cameras wait until Product because their codebooks can
 * depend on every camera. SampleProduct builds a small product for a given type name.
 */
#include "tools/formats/content_products.h"

#include "tools/formats/poi_product_builder.h"

#include <algorithm>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/poi_resources_builder.h"
#include "tools/formats/road_map_builder.h"
#include "tools/formats/world_map_builder.h"

namespace formats {

QuadtreeBox ContentGrid::Box(int32_t column, int32_t row, const std::string& path) const {
  // A temporary tree with the same geometry as the one in Write, so the box matches the grid the
  // index is written for. The stored leaves play no part in it.
  QuadtreeWriter tree(cell_width_, cell_height_, origin_x_, origin_y_, columns_, rows_);
  return tree.Box(column, row, path);
}

void ContentGrid::AddLeaf(int32_t column, int32_t row, const std::string& path, uint32_t id,
                          std::vector<uint8_t> data) {
  leaves_.push_back({column, row, path, id, std::move(data)});
}

bool ContentGrid::Write(std::vector<uint8_t>* idx, std::vector<uint8_t>* data) const {
  QuadtreeWriter tree(cell_width_, cell_height_, origin_x_, origin_y_, columns_, rows_);
  data->clear();
  for (const Leaf& leaf : leaves_) {
    // The offset is the size of the data before this leaf is appended, so the two statements must
    // keep their order: leaves of 5 and 3 bytes get the offsets 0 and 5.
    tree.Leaf(leaf.column, leaf.row, leaf.path, leaf.id, static_cast<uint32_t>(data->size()));
    data->insert(data->end(), leaf.data.begin(), leaf.data.end());
  }
  BitOStream out;
  // On failure *idx keeps its old content, but *data has already been replaced.
  if (tree.Write(&out) != libqeld::kErrNone) return false;
  *idx = out.Bytes();
  return true;
}

namespace {

// Index of `symbol` among the writer's symbols (in entry order).
template <class Symbol>
size_t IndexOf(const std::vector<std::pair<Symbol, uint32_t>>& entries, Symbol symbol) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].first == symbol) return i;
  }
  return entries.size();  // not in the codebook: WriteCode refuses it
}

template <class Symbol>
void AddOnce(std::vector<std::pair<Symbol, uint32_t>>* entries, Symbol symbol) {
  // New symbols go to the end, so entries stay in order of first use and an index once given does
  // not change: the kinds 4, 1, 4 become the entries 4 and 1.
  if (IndexOf(*entries, symbol) == entries->size()) entries->push_back({symbol, 1});
}

// Records of these kinds carry a second position, dx2 and dy2. Changing the set changes the record
// layout, because the kind alone tells whether the extra pair follows.
bool IsZoneKind(uint8_t kind) { return kind == 4 || kind == 5 || kind == 6 || kind == 8; }

}  // namespace

SpeedCameraProductBuilder& SpeedCameraProductBuilder::HeaderValues(uint32_t a, uint32_t b) {
  value_a_ = a;
  value_b_ = b;
  return *this;
}

// The layout serves both the header descriptor and the camera positions. It is read only when the
// product is built, so it may be set before or after the Leaf calls.
SpeedCameraProductBuilder& SpeedCameraProductBuilder::PositionLayout(const MultiBitLayout& layout) {
  position_layout_ = layout;
  return *this;
}

// A list that is not empty replaces the derived codebook completely, so it has to contain each
// kind the cameras use. An empty list means that the entries are collected from the cameras. The
// speed and heading codebooks follow the same rule.
SpeedCameraProductBuilder& SpeedCameraProductBuilder::KindCodebook(
    const std::vector<std::pair<uint8_t, uint32_t>>& entries) {
  kinds_ = entries;
  return *this;
}

SpeedCameraProductBuilder& SpeedCameraProductBuilder::SpeedCodebook(
    const std::vector<std::pair<uint16_t, uint32_t>>& entries) {
  speeds_ = entries;
  return *this;
}

SpeedCameraProductBuilder& SpeedCameraProductBuilder::HeadingCodebook(
    const std::vector<std::pair<uint16_t, uint32_t>>& entries) {
  headings_ = entries;
  return *this;
}

// Only queues the cameras; encoding waits for Product. A stored_count of 0 or more is written in
// place of the real number of cameras, and a negative one selects the real number.
SpeedCameraProductBuilder& SpeedCameraProductBuilder::Leaf(int32_t column, int32_t row,
                                                           const std::string& path, uint32_t id,
                                                           const std::vector<CameraRecord>& cameras,
                                                           int64_t stored_count) {
  pending_.push_back({column, row, path, id, cameras, stored_count});
  return *this;
}

template <class Symbol>
HuffmanCodebookWriter SpeedCameraProductBuilder::Book(const std::vector<std::pair<Symbol, uint32_t>>& entries,
                                                      size_t size) {
  HuffmanCodebookWriter book;
  for (const auto& entry : entries) {
    std::vector<uint8_t> symbol;
    // Symbols are stored low byte first: the speed 5000 (0x1388) with size 2 becomes 88 13.
    for (size_t i = 0; i < size; ++i) symbol.push_back(static_cast<uint8_t>(entry.first >> (8 * i)));
    book.Add(symbol, entry.second);
  }
  return book;
}

// The codebooks as set, or made from the symbols the cameras use.
void SpeedCameraProductBuilder::Books(HuffmanCodebookWriter* kind, HuffmanCodebookWriter* speed,
                                      HuffmanCodebookWriter* heading) const {
  auto kinds = kinds_;
  auto speeds = speeds_;
  auto headings = headings_;
  for (const PendingLeaf& leaf : pending_) {
    for (const CameraRecord& camera : leaf.cameras) {
      // The test reads the member, which stays empty, and not the local copy. The copy has an
      // entry after the first camera, so testing it would drop all later symbols.
      if (kinds_.empty()) AddOnce(&kinds, camera.kind);
      if (speeds_.empty()) AddOnce(&speeds, camera.speed);
      if (headings_.empty()) AddOnce(&headings, camera.heading);
    }
  }
  *kind = Book(kinds, 1);
  *speed = Book(speeds, 2);
  *heading = Book(headings, 2);
}

// Takes its codebooks from the same Books call as Product, so the codes in the leaves match the
// codebooks stored here. Both depend on the queued cameras, so a header taken before the last Leaf
// call can differ from the final one.
std::vector<uint8_t> SpeedCameraProductBuilder::HeaderBytes() const {
  HuffmanCodebookWriter kind, speed, heading;
  Books(&kind, &speed, &heading);
  BitOStream out;
  CodeWriter(&out).MbUnsigned(value_a_).MbUnsigned(value_b_).GroupDescriptor(position_layout_);
  kind.WriteCodebook(&out);
  speed.WriteCodebook(&out);
  heading.WriteCodebook(&out);
  return out.Bytes();
}

ProductBuilder SpeedCameraProductBuilder::Product(const std::string& name) const {
  HuffmanCodebookWriter kind, speed, heading;
  Books(&kind, &speed, &heading);
  // The symbols in codebook order, to find each camera's entry.
  std::vector<std::pair<uint8_t, uint32_t>> kinds = kinds_;
  std::vector<std::pair<uint16_t, uint32_t>> speeds = speeds_, headings = headings_;
  // Repeats the walk in Books over the same leaves in the same order, so a symbol's index here is
  // also its entry in the codebook. A change to the collecting rule has to be made in both places.
  for (const PendingLeaf& leaf : pending_) {
    for (const CameraRecord& camera : leaf.cameras) {
      if (kinds_.empty()) AddOnce(&kinds, camera.kind);
      if (speeds_.empty()) AddOnce(&speeds, camera.speed);
      if (headings_.empty()) AddOnce(&headings, camera.heading);
    }
  }
  // A copy of the grid part of this builder takes the encoded leaves. The builder itself stays
  // unchanged, so a second Product call does not add the leaves twice.
  ContentGrid grid(*this);
  for (const PendingLeaf& leaf : pending_) {
    BitOStream out;
    CodeWriter writer(&out);
    writer.MbUnsigned(static_cast<uint32_t>(leaf.stored_count >= 0 ? leaf.stored_count : leaf.cameras.size()));
    for (const CameraRecord& camera : leaf.cameras) {
      writer.MultiBitSigned(position_layout_, camera.dx).MultiBitSigned(position_layout_, camera.dy);
      // The codes go to the stream that the writer also uses and land at the bit position right
      // after the deltas. The order of these calls is therefore the record layout: position, kind,
      // speed, heading, then the second position of a zone.
      kind.WriteCode(&out, IndexOf(kinds, camera.kind));
      speed.WriteCode(&out, IndexOf(speeds, camera.speed));
      heading.WriteCode(&out, IndexOf(headings, camera.heading));
      if (IsZoneKind(camera.kind)) {
        writer.MultiBitSigned(position_layout_, camera.dx2).MultiBitSigned(position_layout_, camera.dy2);
      }
    }
    writer.Align();
    grid.AddLeaf(leaf.column, leaf.row, leaf.path, leaf.id, out.Bytes());
  }
  std::vector<uint8_t> idx, data;
  grid.Write(&idx, &data);
  ProductBuilder product(name, "speedcamera");
  product.AddEntry("header", HeaderBytes()).AddEntry("idx", idx).AddEntry("data", data);
  return product;
}

BuildingsProductBuilder& BuildingsProductBuilder::Leaf(int32_t column, int32_t row, const std::string& path,
                                                       uint32_t id, const std::vector<BuildingRecord>& buildings) {
  BitOStream out;
  CodeWriter writer(&out);
  writer.MbUnsigned(static_cast<uint32_t>(buildings.size()));
  for (const BuildingRecord& building : buildings) {
    // The second count is in triangles, but the loop below writes each index, so the indices must
    // come in threes: 3 indices give the count 1.
    writer.MbUnsigned(static_cast<uint32_t>(building.outline_deltas.size()))
        .MbUnsigned(static_cast<uint32_t>(building.indices.size() / 3))
        .MbUnsigned(building.height);
    for (const auto& delta : building.outline_deltas) {
      // The pairs are written as given; taking differences between outline points is up to the
      // caller.
      writer.MultiBitSigned(header_.delta_layout, delta.first).MultiBitSigned(header_.delta_layout, delta.second);
    }
    // The next building's multi-byte counts follow at the bit position
    // where these indices end: the leaf is one bit stream.
    for (uint32_t index : building.indices) writer.MultiBit(header_.index_layout, index);
  }
  writer.Align();
  AddLeaf(column, row, path, id, out.Bytes());
  return *this;
}

// The index layout is described before the delta layout, although a building stores its deltas
// first. The layouts must be the ones that were in header_ when the leaves were encoded.
std::vector<uint8_t> BuildingsProductBuilder::HeaderBytes() const {
  BitOStream out;
  CodeWriter(&out)
      .MbUnsigned(header_.max_outline_points)
      .MbUnsigned(header_.max_triangles)
      .MbUnsigned(header_.reserved1)
      .MbUnsigned(header_.reserved2)
      .GroupDescriptor(header_.index_layout)
      .GroupDescriptor(header_.delta_layout);
  return out.Bytes();
}

ProductBuilder BuildingsProductBuilder::Product(const std::string& name) const {
  std::vector<uint8_t> idx, data;
  Write(&idx, &data);
  ProductBuilder product(name, "building");
  product.AddEntry("header", HeaderBytes()).AddEntry("idx", idx).AddEntry("data", data);
  return product;
}

namespace {

// The layout parameters follow the order of the data: position, normal, texture coordinates,
// index. They all have the same type, so swapped arguments would still compile.
void WriteModelBody(CodeWriter* writer, const ModelRecord& model, const MultiBitLayout& position,
                    const MultiBitLayout& normal, const MultiBitLayout& tex_coord, const MultiBitLayout& index) {
  for (const ModelRecord::Vertex& v : model.vertices) {
    for (int32_t value : v.position) writer->MultiBitSigned(position, value);
    for (int32_t value : v.normal) writer->MultiBitSigned(normal, value);
    for (int32_t value : v.tex_coord) writer->MultiBitSigned(tex_coord, value);
  }
  for (int32_t delta : model.index_deltas) writer->MultiBitSigned(index, delta);
  // Without Align each texture byte would be spread over two bytes whenever the bit fields end
  // inside a byte.
  writer->Align().Raw(model.texture);
}

}  // namespace

// Each model is self-contained: its counts and its four layouts stand in front of the body,
// whereas buildings and landmarks share the layouts of their product header. The index layout is
// described first, but the index deltas come last in the body.
std::vector<uint8_t> LocatorProductBuilder::ModelBytes(const ModelRecord& model) {
  BitOStream out;
  CodeWriter writer(&out);
  writer.MbUnsigned(static_cast<uint32_t>(model.texture.size()))
      .MbUnsigned(static_cast<uint32_t>(model.vertices.size()))
      .MbUnsigned(static_cast<uint32_t>(model.index_deltas.size()))
      .GroupDescriptor(model.index_layout)
      .GroupDescriptor(model.position_layout)
      .GroupDescriptor(model.normal_layout)
      .GroupDescriptor(model.tex_coord_layout);
  WriteModelBody(&writer, model, model.position_layout, model.normal_layout, model.tex_coord_layout,
                 model.index_layout);
  return out.Bytes();
}

LocatorProductBuilder& LocatorProductBuilder::Model(const std::string& entry, const ModelRecord& model) {
  models_.push_back({entry, model});
  return *this;
}

// Models are encoded here, one entry each in adding order; there is no grid, index or shared
// header.
ProductBuilder LocatorProductBuilder::Product(const std::string& name) const {
  ProductBuilder product(name, "locator");
  for (const auto& model : models_) product.AddEntry(model.first, ModelBytes(model.second));
  return product;
}

LandmarksProductBuilder& LandmarksProductBuilder::Leaf(int32_t column, int32_t row, const std::string& path,
                                                       uint32_t id, const std::vector<LandmarkRecord>& landmarks) {
  // The position in the array fixes the use of each layout: 0 texture size, 1 anchor, 2 vertex
  // count, 3 extra_count, 4 index count, 5 index deltas, 6 vertex position, 7 normal, 8 texture
  // coordinates. The header describes them in array order, so a layout cannot move without
  // changing the format.
  const MultiBitLayout* l = header_.layouts;
  BitOStream out;
  CodeWriter writer(&out);
  writer.MbUnsigned(static_cast<uint32_t>(landmarks.size()));
  for (const LandmarkRecord& landmark : landmarks) {
    writer.MbSigned(landmark.box_dx).MbSigned(landmark.box_dy).MbUnsigned(landmark.width).MbUnsigned(
        landmark.height);
    // The size of models_ before this model is added is the model's byte offset. models_ keeps
    // growing across leaves, so the offset counts from the start of the "landmarks" entry and must
    // be written before the insert below.
    writer.MbUnsigned(static_cast<uint32_t>(models_.size()));
    // A stream of its own lets each model start on a whole byte, which the byte offset in the leaf
    // needs.
    BitOStream model_out;
    CodeWriter model(&model_out);
    model.MultiBitSigned(l[1], landmark.anchor_dx)
        .MultiBitSigned(l[1], landmark.anchor_dy)
        .MultiBit(l[2], static_cast<uint32_t>(landmark.model.vertices.size()))
        .MultiBit(l[3], landmark.extra_count)
        .MultiBit(l[4], static_cast<uint32_t>(landmark.model.index_deltas.size()));
    const ModelRecord& m = landmark.model;
    for (const ModelRecord::Vertex& v : m.vertices) {
      for (int32_t value : v.position) model.MultiBitSigned(l[6], value);
      for (int32_t value : v.normal) model.MultiBitSigned(l[7], value);
      for (int32_t value : v.tex_coord) model.MultiBitSigned(l[8], value);
    }
    for (int32_t delta : m.index_deltas) model.MultiBitSigned(l[5], delta);
    // The texture size follows the index deltas instead of standing with the other counts. Align
    // then puts the texture on a whole byte.
    model.MultiBit(l[0], static_cast<uint32_t>(m.texture.size())).Align().Raw(m.texture);
    models_.insert(models_.end(), model_out.Bytes().begin(), model_out.Bytes().end());
  }
  // The leaf holds only multi-byte values, which are whole bytes, so it needs no Align.
  AddLeaf(column, row, path, id, out.Bytes());
  return *this;
}

std::vector<uint8_t> LandmarksProductBuilder::HeaderBytes() const {
  BitOStream out;
  CodeWriter writer(&out);
  // The reserved values sit between the limits, so this order is part of the format.
  writer.MbUnsigned(header_.reserved[0])
      .MbUnsigned(header_.max_texture_bytes)
      .MbUnsigned(header_.max_vertices)
      .MbUnsigned(header_.reserved[1])
      .MbUnsigned(header_.max_indices)
      .MbUnsigned(header_.reserved[2])
      .MbUnsigned(header_.reserved[3]);
  for (const MultiBitLayout& layout : header_.layouts) writer.GroupDescriptor(layout);
  return out.Bytes();
}

ProductBuilder LandmarksProductBuilder::Product(const std::string& name) const {
  std::vector<uint8_t> idx, data;
  Write(&idx, &data);
  ProductBuilder product(name, "landmark");
  // The offsets stored in "data" point into the "landmarks" entry, so both must come from the same
  // builder.
  product.AddEntry("header", HeaderBytes()).AddEntry("idx", idx).AddEntry("data", data).AddEntry("landmarks",
                                                                                                  models_);
  return product;
}

// Fills the entries with a few fixed bytes instead of encoded content. A null search_timestamp
// leaves the property unset.
ProductBuilder TrafficProduct(const std::string& name, bool with_codebook, const char* search_timestamp) {
  ProductBuilder product(name, "traffic");
  product.AddEntry("tmc", {1, 2, 3}).AddEntry("tmc.loi", {4, 5}).AddEntry("tmc_data", {6, 7, 8, 9});
  if (with_codebook) product.AddEntry("codebook/tmc.bitscb", {10});
  if (search_timestamp != nullptr) product.SetProperty("search_timestamp", search_timestamp);
  return product;
}

ProductBuilder SampleProduct(const std::string& name, const std::string& type) {
  if (type == "building") {
    BuildingsProductBuilder buildings(1024, 1024, 0, 0, 1, 1);
    // One building of height 10 with three outline pairs and three indices: the leaf starts with
    // the bytes 01 03 01 0A, for one building, three points, one triangle and the height.
    buildings.Leaf(0, 0, "", 1, {{10, {{5, 5}, {10, 0}, {0, 10}}, {0, 1, 2}}});
    return buildings.Product(name);
  }
  if (type == "landmark") {
    LandmarksProductBuilder landmarks(1024, 1024, 0, 0, 1, 1);
    LandmarkRecord landmark;
    landmark.width = 8;
    landmark.height = 8;
    landmark.model.vertices = {{{0, 0, 0}, {0, 0, 65536}, {0, 0}}};
    // Three deltas with one vertex give the model an index count of 3 and a vertex count of 1. As
    // the first model added, it gets the offset 0.
    landmark.model.index_deltas = {0, 0, 0};
    landmark.model.texture = {1, 2, 3, 4};
    landmarks.Leaf(0, 0, "", 1, {landmark});
    return landmarks.Product(name);
  }
  if (type == "speedcamera") {
    SpeedCameraProductBuilder cameras(1024, 1024, 0, 0, 1, 1);
    // Kind 1 has no second position. Kind 4 is a zone kind, so its trailing 100 and 0 are written
    // as dx2 and dy2.
    cameras.Leaf(0, 0, "", 1, {{10, 20, 1, 5000, 90}, {30, 40, 4, 3000, 0xFFFF, 100, 0}});
    return cameras.Product(name);
  }
  if (type == "poi") {
    PoiProductBuilder pois(1024, 1024, 0, 0, 1, 1);
    pois.Leaf(0, 0, "", 1, 0x0001);
    return pois.Product(name);
  }
  if (type == "poi_resources") {
    PoiResourcesBuilder resources;
    resources.Category(0, 1, 0, "food.png", "food_map.png");
    resources.Name("en", 1, "Food");
    return resources.Product(name);
  }
  if (type == "traffic") return TrafficProduct(name, true, "1700000000");
  if (type == "map") return RoadMapBuilder(name).Product();
  if (type == "worldmap") return WorldMapBuilder(name).Product();
  if (type == "world") return StoreMapBuilder(name, 1024, 1024, 0, 0, 1, 1).Product();
  // Types without a branch above, "locator" among them, get a product of that type with just a
  // three-byte header entry.
  ProductBuilder product(name, type);
  product.AddEntry("header", {1, 2, 3});
  return product;
}

}  // namespace formats
