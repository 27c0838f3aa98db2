// Builders of the two overview map products, written from their layouts:
//
//   StoreMapBuilder  the store map ("world"): "header", "idx", "data",
//                    "ccli";
//   WorldMapBuilder  the world map ("worldmap"): per layer (0 "complex/",
//                    1 "simplex/") "header", "idx", "data", "ccli", and the
//                    names of its points ("complex/names",
//                    "complex/namesarray", "complex/codebook/names.chcb",
//                    "complex/codebook/names.lccb").
//
// Both grids are a header of six int32 (cell size, origin, columns, rows)
// and a column-major table of cell entries, each the byte offset of the
// cell's leaf block in "data" (0xFFFFFFFF: no content). Records are added
// to a cell with absolute map coordinates; the builder orders them as the
// format wants (store polygons by country id, world records by level, then
// country id or class), measures group lengths and block sizes, and writes
// the header with the true largest polygon and line point counts. The
// country index lists, for each country id, the cells (leaf id = column x
// rows + row) that hold its polygons (world: level-1 polygons); a test can
// replace a key's payload with raw bytes.
//
// Countries for larger tests come from GenerateStarCountries: star-shaped
// outlines inside one cell each, written as a fan from the centre, a strip
// or separate triangles, so the triangles cover exactly the outline, which
// an even-odd test (EvenOddContains) checks independently.
//
// Classes: plain heap, one thread at a time.
#ifndef TOOLS_FORMATS_WORLD_MAP_BUILDER_H_
#define TOOLS_FORMATS_WORLD_MAP_BUILDER_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/formats/code_writer.h"
#include "tools/formats/product_builder.h"

namespace formats {

struct MapPoint {
  int32_t x;
  int32_t y;
  bool operator==(const MapPoint& other) const { return x == other.x && y == other.y; }
};
using MapPoints = std::vector<MapPoint>;

// Triangulation kinds of a polygon record.
enum PolygonKind : int32_t { kPolygonStrip = 0, kPolygonFan = 1, kPolygonTriangles = 2 };

// The points of a star-shaped `outline` around `centre` in the form of
// `kind`: fan (centre, o0, o1, ..., o0), strip (o0, c, o1, c, ..., c, o0;
// the (c, oi, c) triangles are flat and hit nothing) or separate triangles
// (c, oi, oi+1).
MapPoints TriangulateStar(const MapPoint& centre, const MapPoints& outline, int32_t kind);
// Even-odd test of (x, y) against the closed outline, in double.
bool EvenOddContains(const MapPoints& outline, double x, double y);
// Distance from (x, y) to the nearest edge of the closed outline.
double DistanceToOutline(const MapPoints& outline, double x, double y);

struct StarCountry {
  uint32_t id;
  int32_t column;
  int32_t row;
  int32_t kind;
  MapPoint centre;
  MapPoints outline;
};

// `count` countries with ids 1, 2, ..., spread over the cells of the grid
// (cell i of count goes to cell i mod (columns x rows)), each inside its
// cell with a margin, kinds in turn fan, strip, triangles.
std::vector<StarCountry> GenerateStarCountries(uint32_t seed, int32_t cell_size, int32_t origin_x, int32_t origin_y,
                                               int32_t columns, int32_t rows, uint32_t count);

// Grid and country index shared by both maps' builders.
class OverviewGrid {
 public:
  OverviewGrid(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y, int32_t columns,
               int32_t rows)
      : cellWidth_(cell_width), cellHeight_(cell_height), originX_(origin_x), originY_(origin_y),
        columns_(columns), rows_(rows) {}

  int32_t CellWidth() const { return cellWidth_; }
  int32_t CellHeight() const { return cellHeight_; }
  int32_t Columns() const { return columns_; }
  int32_t Rows() const { return rows_; }
  MapPoint CellMin(int32_t column, int32_t row) const {
    return {originX_ + column * cellWidth_, originY_ + row * cellHeight_};
  }
  uint32_t CellIndex(int32_t column, int32_t row) const { return static_cast<uint32_t>(column * rows_ + row); }
  // The "idx" bytes for cell entries by cell index (missing: empty).
  std::vector<uint8_t> IndexSection(const std::map<uint32_t, uint32_t>& entries) const;

 private:
  int32_t cellWidth_, cellHeight_, originX_, originY_, columns_, rows_;
};

// A country index: the cells of each country id, or raw payloads.
class CountryIndexWriter {
 public:
  void AddCell(uint32_t country_id, uint32_t cell) { cells_[country_id].push_back(cell); }
  void SetPayload(uint32_t country_id, const std::vector<uint8_t>& payload) { raw_[country_id] = payload; }
  std::vector<uint8_t> Section() const;

 private:
  std::map<uint32_t, std::vector<uint32_t>> cells_;
  std::map<uint32_t, std::vector<uint8_t>> raw_;
};

class StoreMapBuilder {
 public:
  StoreMapBuilder(const std::string& name, int32_t cell_width, int32_t cell_height, int32_t origin_x,
                  int32_t origin_y, int32_t columns, int32_t rows);

  StoreMapBuilder& AddPolygon(int32_t column, int32_t row, uint32_t country_id, int32_t kind,
                              const MapPoints& points);
  StoreMapBuilder& AddLine(int32_t column, int32_t row, const MapPoints& points);
  StoreMapBuilder& SetValues(int32_t value1, int32_t value2);
  // Replaces the country index payload of `country_id`.
  StoreMapBuilder& SetCountryIndexPayload(uint32_t country_id, const std::vector<uint8_t>& payload) {
    countryIndex_.SetPayload(country_id, payload);
    return *this;
  }
  StoreMapBuilder& OmitCountryIndex() {
    omitCountryIndex_ = true;
    return *this;
  }

  const OverviewGrid& Grid() const { return grid_; }
  // The "data" section and the byte offset of each cell's block in it.
  std::vector<uint8_t> DataSection(std::map<uint32_t, uint32_t>* offsets) const;
  ProductBuilder Product() const;

 private:
  struct Polygon {
    uint32_t countryId;
    int32_t kind;
    MapPoints points;
  };
  struct Cell {
    std::vector<Polygon> polygons;
    std::vector<MapPoints> lines;
  };

  std::string name_;
  OverviewGrid grid_;
  std::map<uint32_t, Cell> cells_;
  CountryIndexWriter countryIndex_;
  int32_t value1_ = 0;
  int32_t value2_ = 0;
  bool omitCountryIndex_ = false;
};

// One named variant of a world map name: language code and text.
struct NameVariant {
  uint16_t language;
  std::string text;
};

class WorldMapBuilder {
 public:
  static constexpr uint32_t kDescriptorCount = 21;

  class Layer {
   public:
    Layer();
    Layer& Grid(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y, int32_t columns,
                int32_t rows);
    // `country_id` is stored for level-1 polygons only.
    Layer& AddPolygon(int32_t column, int32_t row, uint32_t level, uint32_t country_id, int32_t kind,
                      const MapPoints& points);
    Layer& AddLine(int32_t column, int32_t row, uint32_t level, const MapPoints& points);
    Layer& AddPoint(int32_t column, int32_t row, uint32_t level, uint8_t point_class, uint32_t name_id,
                    const MapPoint& at);
    // The group widths of descriptor `index` (0 to 20, in stored order).
    Layer& SetDescriptor(uint32_t index, const MultiBitLayout& layout);
    Layer& SetValues(int32_t value1, int32_t value2);
    Layer& SetCountryIndexPayload(uint32_t country_id, const std::vector<uint8_t>& payload) {
      countryIndex_.SetPayload(country_id, payload);
      return *this;
    }
    // Polygon groups of `level` keep their length but get all-ones bytes
    // after the length field.
    Layer& GarbleGroupsOfLevel(uint32_t level) {
      garbledLevel_ = static_cast<int64_t>(level);
      return *this;
    }

    const OverviewGrid& GridOf() const { return grid_; }
    std::vector<uint8_t> DataSection(std::map<uint32_t, uint32_t>* offsets) const;
    std::vector<uint8_t> HeaderSection() const;
    std::vector<uint8_t> CountryIndexSection() const;

   private:
    struct Polygon {
      uint32_t level;
      uint32_t countryId;
      int32_t kind;
      MapPoints points;
    };
    struct Line {
      uint32_t level;
      MapPoints points;
    };
    struct Point {
      uint32_t level;
      uint8_t pointClass;
      uint32_t nameId;
      MapPoint at;
    };
    struct Cell {
      std::vector<Polygon> polygons;
      std::vector<Line> lines;
      std::vector<Point> points;
    };
    void WriteCell(uint32_t index, const Cell& cell, BitOStream* out) const;

    OverviewGrid grid_;
    std::map<uint32_t, Cell> cells_;
    std::vector<MultiBitLayout> descriptors_;
    CountryIndexWriter countryIndex_;
    int32_t value1_ = 0;
    int32_t value2_ = 0;
    int64_t garbledLevel_ = -1;
  };

  explicit WorldMapBuilder(const std::string& name);

  Layer& LayerAt(int32_t id) { return layers_[id == 0 ? 0 : 1]; }
  // Writes no entries of layer `id` (a product with one layer only).
  WorldMapBuilder& OmitLayer(int32_t id) {
    omitted_[id == 0 ? 0 : 1] = true;
    return *this;
  }

  // The variants of name `id`, stored in the order given.
  WorldMapBuilder& AddName(uint32_t id, const std::vector<NameVariant>& variants);
  // Array entries `bits` wide (default: the fewest that hold every record
  // position and the no-name marker).
  WorldMapBuilder& SetNameEntryBits(uint8_t bits) {
    entryBits_ = bits;
    entryBitsSet_ = true;
    return *this;
  }
  // The highest valid name id (default: the highest id added).
  WorldMapBuilder& SetNameCount(uint32_t count) {
    nameCount_ = count;
    nameCountSet_ = true;
    return *this;
  }
  // The stored longest variant length (default: the true one).
  WorldMapBuilder& SetMaxNameLength(uint32_t length) {
    maxNameLength_ = length;
    maxNameLengthSet_ = true;
    return *this;
  }
  WorldMapBuilder& SetVariantGroups(const MultiBitLayout& layout) {
    variantGroups_ = layout;
    return *this;
  }
  // Writes the array entry of `id` as all ones (no name) although a record
  // exists.
  WorldMapBuilder& HideName(uint32_t id) {
    hidden_.push_back(id);
    return *this;
  }

  ProductBuilder Product() const;
  // The names entries alone, by entry name.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> NameEntries() const;

 private:
  std::string name_;
  Layer layers_[2];
  bool omitted_[2] = {false, false};
  std::map<uint32_t, std::vector<NameVariant>> names_;
  std::vector<uint32_t> hidden_;
  uint8_t entryBits_ = 0;
  bool entryBitsSet_ = false;
  uint32_t nameCount_ = 0;
  bool nameCountSet_ = false;
  uint32_t maxNameLength_ = 0;
  bool maxNameLengthSet_ = false;
  MultiBitLayout variantGroups_;
};

}  // namespace formats

#endif  // TOOLS_FORMATS_WORLD_MAP_BUILDER_H_
