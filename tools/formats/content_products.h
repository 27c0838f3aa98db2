// Product builders of the layered content files and the locator models,
// written from their layouts with this library's own writers:
//
//   SpeedCameraProductBuilder  "header" (two values, position group,
//                              kind/speed/heading codebooks), "idx",
//                              "data" (per leaf: count, then the cameras'
//                              bits);
//   BuildingsProductBuilder    "header" (counts, index and delta groups),
//                              "idx", "data" (per leaf: buildings with
//                              outline deltas and triangle indices);
//   LandmarksProductBuilder    "header" (counts, nine groups), "idx",
//                              "data" (per leaf: boxes and model positions),
//                              "landmarks" (models with padding and texture);
//   LocatorProductBuilder      named model entries.
//
// Leaves are placed in a QuadtreeWriter grid by cell and quarter path; the
// builders fill each leaf's data offset. Values are given as stored (deltas,
// fixed-point integers), so a test states what the reader must make of them.
//
//   SpeedCameraProductBuilder cameras(1000, 1000, 0, 0, 1, 1);
//   cameras.Leaf(0, 0, "", 5, {{10, 20, 1, 5000, 90}});
//   cameras.Product("cams").WriteFile(path);
//
// Classes: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_CONTENT_PRODUCTS_H_
#define TOOLS_FORMATS_CONTENT_PRODUCTS_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/huffman_codebook_writer.h"
#include "tools/formats/product_builder.h"
#include "tools/formats/quadtree_writer.h"

namespace formats {

// The grid of a content index and the leaves placed in it, each with its
// bytes in the "data" section.
class ContentGrid {
 public:
  ContentGrid(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y, int32_t columns,
              int32_t rows)
      : cell_width_(cell_width), cell_height_(cell_height), origin_x_(origin_x), origin_y_(origin_y),
        columns_(columns), rows_(rows) {}

  // The box of the leaf at `path` of a cell (by the halving rule).
  QuadtreeBox Box(int32_t column, int32_t row, const std::string& path) const;
  void AddLeaf(int32_t column, int32_t row, const std::string& path, uint32_t id, std::vector<uint8_t> data);
  // "idx" and "data" entries; false when a leaf was misplaced.
  bool Write(std::vector<uint8_t>* idx, std::vector<uint8_t>* data) const;

 private:
  struct Leaf {
    int32_t column, row;
    std::string path;
    uint32_t id;
    std::vector<uint8_t> data;
  };
  int32_t cell_width_, cell_height_, origin_x_, origin_y_, columns_, rows_;
  std::vector<Leaf> leaves_;
};

struct CameraRecord {
  int32_t dx = 0;
  int32_t dy = 0;
  uint8_t kind = 0;
  uint16_t speed = 0;
  uint16_t heading = 0xFFFF;
  int32_t dx2 = 0;  // written for the zone kinds 4, 5, 6 and 8 only
  int32_t dy2 = 0;
};

class SpeedCameraProductBuilder : public ContentGrid {
 public:
  using ContentGrid::ContentGrid;

  SpeedCameraProductBuilder& HeaderValues(uint32_t a, uint32_t b);
  SpeedCameraProductBuilder& PositionLayout(const MultiBitLayout& layout);
  // Codebook entries (symbol, weight); unset codebooks get every symbol the
  // cameras use with weight 1.
  SpeedCameraProductBuilder& KindCodebook(const std::vector<std::pair<uint8_t, uint32_t>>& entries);
  SpeedCameraProductBuilder& SpeedCodebook(const std::vector<std::pair<uint16_t, uint32_t>>& entries);
  SpeedCameraProductBuilder& HeadingCodebook(const std::vector<std::pair<uint16_t, uint32_t>>& entries);
  // A leaf and its cameras; `stored_count` overrides the count written.
  SpeedCameraProductBuilder& Leaf(int32_t column, int32_t row, const std::string& path, uint32_t id,
                                  const std::vector<CameraRecord>& cameras, int64_t stored_count = -1);

  std::vector<uint8_t> HeaderBytes() const;
  ProductBuilder Product(const std::string& name) const;

 private:
  struct PendingLeaf {
    int32_t column, row;
    std::string path;
    uint32_t id;
    std::vector<CameraRecord> cameras;
    int64_t stored_count;
  };
  template <class Symbol>
  static HuffmanCodebookWriter Book(const std::vector<std::pair<Symbol, uint32_t>>& entries, size_t size);
  void Books(HuffmanCodebookWriter* kind, HuffmanCodebookWriter* speed, HuffmanCodebookWriter* heading) const;

  uint32_t value_a_ = 0, value_b_ = 0;
  // From a function: gcc 12 takes a braced list here, inside the inherited
  // constructor, for a maybe-uninitialized array.
  static MultiBitLayout DefaultPositionLayout() { return {8, 8, 16}; }
  MultiBitLayout position_layout_ = DefaultPositionLayout();
  std::vector<std::pair<uint8_t, uint32_t>> kinds_;
  std::vector<std::pair<uint16_t, uint32_t>> speeds_, headings_;
  std::vector<PendingLeaf> pending_;
};

struct BuildingRecord {
  uint32_t height = 0;
  std::vector<std::pair<int32_t, int32_t>> outline_deltas;  // first from the leaf corner
  std::vector<uint32_t> indices;                            // 3 per triangle
};

struct BuildingsHeaderValues {
  uint32_t max_outline_points = 0;
  uint32_t max_triangles = 0;
  uint32_t reserved1 = 0;
  uint32_t reserved2 = 0;
  // {4, 8} and {8, 8, 16}, set element by element: built from brace lists
  // inline, they draw a false "may be used uninitialized" from GCC 12 at -O2.
  MultiBitLayout index_layout = MultiBitLayout(2, 4);
  MultiBitLayout delta_layout = MultiBitLayout(3, 8);
  BuildingsHeaderValues() {
    index_layout[1] = 8;
    delta_layout[2] = 16;
  }
};

class BuildingsProductBuilder : public ContentGrid {
 public:
  using ContentGrid::ContentGrid;

  BuildingsProductBuilder& Header(const BuildingsHeaderValues& values) {
    header_ = values;
    return *this;
  }
  BuildingsProductBuilder& Leaf(int32_t column, int32_t row, const std::string& path, uint32_t id,
                                const std::vector<BuildingRecord>& buildings);
  std::vector<uint8_t> HeaderBytes() const;
  ProductBuilder Product(const std::string& name) const;

 private:
  BuildingsHeaderValues header_;
};

// A model as stored: fixed-point values (16 fraction bits) and index deltas.
struct ModelRecord {
  struct Vertex {
    int32_t position[3];
    int32_t normal[3];
    int32_t tex_coord[2];
  };
  std::vector<Vertex> vertices;
  std::vector<int32_t> index_deltas;
  std::vector<uint8_t> texture;
  MultiBitLayout index_layout = {4, 12};
  MultiBitLayout position_layout = {16, 16};
  MultiBitLayout normal_layout = {17};
  MultiBitLayout tex_coord_layout = {17};
};

class LocatorProductBuilder {
 public:
  LocatorProductBuilder& Model(const std::string& entry, const ModelRecord& model);
  // The bytes of one model entry.
  static std::vector<uint8_t> ModelBytes(const ModelRecord& model);
  ProductBuilder Product(const std::string& name) const;

 private:
  std::vector<std::pair<std::string, ModelRecord>> models_;
};

struct LandmarkRecord {
  int32_t box_dx = 0;  // box min relative to the leaf box's min
  int32_t box_dy = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t anchor_dx = 0;
  int32_t anchor_dy = 0;
  uint32_t extra_count = 0;
  ModelRecord model;  // the model's layouts are ignored: the header's apply
};

struct LandmarksHeaderValues {
  uint32_t reserved[4] = {0, 0, 0, 0};
  uint32_t max_texture_bytes = 0;
  uint32_t max_vertices = 0;
  uint32_t max_indices = 0;
  // texture size, anchor, vertex count, extra count, index count, index
  // delta, position, normal, texture coordinate.
  MultiBitLayout layouts[9] = {{8, 16}, {16, 16}, {8, 8}, {8}, {8, 8}, {4, 12}, {16, 16}, {17}, {17}};
};

class LandmarksProductBuilder : public ContentGrid {
 public:
  using ContentGrid::ContentGrid;

  LandmarksProductBuilder& Header(const LandmarksHeaderValues& values) {
    header_ = values;
    return *this;
  }
  LandmarksProductBuilder& Leaf(int32_t column, int32_t row, const std::string& path, uint32_t id,
                                const std::vector<LandmarkRecord>& landmarks);
  std::vector<uint8_t> HeaderBytes() const;
  ProductBuilder Product(const std::string& name) const;

 private:
  LandmarksHeaderValues header_;
  std::vector<uint8_t> models_;  // the "landmarks" section
};

// A traffic product: the four sections as opaque bytes (the codebook entry
// left out when `with_codebook` is false) and, when given, the
// "search_timestamp" property.
ProductBuilder TrafficProduct(const std::string& name, bool with_codebook, const char* search_timestamp);

// A small product that opens as its type: the kinds whose files need
// sections (buildings, landmarks, speed cameras, traffic) get them with one
// leaf of sample content; every other type a bare "header" entry.
ProductBuilder SampleProduct(const std::string& name, const std::string& type);

}  // namespace formats

#endif  // TOOLS_FORMATS_CONTENT_PRODUCTS_H_
