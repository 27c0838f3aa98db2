/*
 * Builds the binary sections of two gridded map products, a store map and a world map with two
 * layers and a name table, and generates star-shaped countries with geometry helpers to go with
 * them. The Add calls only collect shapes per grid cell; nothing is encoded until Product runs.
 * Product writes the data section first, because that pass records the byte offset of each filled
 * cell, and the grid index is then built from those offsets. Cells are numbered column by column,
 * and the writers recover column and row from the cell number to find the corner that coordinates
 * are measured from. Shapes of a cell go to temporary bit streams first, since their bit lengths
 * are stored ahead of them.
 */
#include "tools/formats/world_map_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include "tools/formats/bit_ostream.h"
#include "tools/formats/huffman_codebook_writer.h"
#include "tools/formats/patricia_index_writer.h"

namespace formats {

namespace {

// Appends the first `bits` bits of `from` to `out`.
void AppendBits(const BitOStream& from, uint64_t bits, BitOStream* out) {
  const std::vector<uint8_t>& bytes = from.Bytes();
  // Copies bit by bit because neither stream has to be at a byte boundary. Bits are taken from the
  // high end of each byte: i = 10 reads byte 1 shifted right by 5. The caller must not ask for
  // more bits than the source holds, since the index is not checked.
  for (uint64_t i = 0; i < bits; ++i) {
    out->WriteBit(static_cast<uint8_t>((bytes[i / 8] >> (7 - i % 8)) & 1u));
  }
}

// Appends `bits` one bits.
void AppendOnes(uint64_t bits, BitOStream* out) {
  for (uint64_t i = 0; i < bits; ++i) out->WriteBit(1);
}

std::vector<uint8_t> HeaderBytes(int32_t value1, int32_t value2, uint32_t max_polygon, uint32_t max_line) {
  BitOStream out;
  CodeWriter(&out).I32(value1).I32(value2).U32(max_polygon).U32(max_line);
  return out.Bytes();
}

}  // namespace

// Joins the centre to each outline edge in the vertex order of the chosen primitive. With 4
// outline points a fan gives 6 points, a strip 9 and separate triangles 12. The outline needs at
// least one point for the fan and the strip, which both return to outline[0] to close the star.
MapPoints TriangulateStar(const MapPoint& centre, const MapPoints& outline, int32_t kind) {
  MapPoints points;
  const size_t n = outline.size();
  switch (kind) {
    case kPolygonFan:
      points.push_back(centre);
      for (size_t i = 0; i <= n; ++i) points.push_back(outline[i % n]);
      break;
    case kPolygonStrip:
      // Alternating outline point and centre makes every second triangle of the strip (centre,
      // outline, centre), which has no area. The others are the real ones, one per outline edge,
      // and the final outline[0] completes the last of them.
      for (size_t i = 0; i < n; ++i) {
        points.push_back(outline[i]);
        points.push_back(centre);
      }
      points.push_back(outline[0]);
      break;
    default:
      for (size_t i = 0; i < n; ++i) {
        points.push_back(centre);
        points.push_back(outline[i]);
        points.push_back(outline[(i + 1) % n]);
      }
      break;
  }
  return points;
}

// Casts a ray from the point towards larger x and flips the result at each edge it crosses, so an
// odd number of crossings means inside. For the square (0,0) (4,0) (4,4) (0,4) and the point
// (2,2), only the edge at x = 4 lies to the right, so the result is true. An empty outline
// contains nothing.
bool EvenOddContains(const MapPoints& outline, double x, double y) {
  bool inside = false;
  const size_t n = outline.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = outline[i].x, yi = outline[i].y, xj = outline[j].x, yj = outline[j].y;
    // The first test holds only when the edge's ends lie on different sides of y, so yj - yi
    // cannot be zero in the division. Comparing with > at both ends also counts a vertex lying
    // exactly at y for one side only, so a ray passing through it is not counted twice.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Returns the smallest distance from the point to any edge of the closed outline, including the
// edge from the last point back to the first. The result is not signed, so it does not tell inside
// from outside, and it is infinite for an empty outline.
double DistanceToOutline(const MapPoints& outline, double x, double y) {
  double best = INFINITY;
  const size_t n = outline.size();
  for (size_t i = 0; i < n; ++i) {
    const double ax = outline[i].x, ay = outline[i].y;
    const double bx = outline[(i + 1) % n].x, by = outline[(i + 1) % n].y;
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    // t is the position of the perpendicular foot along the edge, clamped below so that it stays
    // between the ends. For the edge (0,0)-(10,0) and the point (13,4), t is 1.3, becomes 1, and
    // the distance is 5. An edge of zero length uses t = 0 and is measured as a point.
    double t = length2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / length2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    best = std::min(best, std::hypot(ax + t * dx - x, ay + t * dy - y));
  }
  return best;
}

// Makes `count` countries with ids from 1, placed cell by cell down each column and starting again
// at cell 0 when the grid is full, so cells are shared once count exceeds columns * rows. The grid
// must have at least one cell. All values come from one generator, so adding, removing or
// reordering a draw changes every country after it. The distributions are implementation-defined,
// so a seed may give other shapes with another standard library.
std::vector<StarCountry> GenerateStarCountries(uint32_t seed, int32_t cell_size, int32_t origin_x, int32_t origin_y,
                                               int32_t columns, int32_t rows, uint32_t count) {
  std::mt19937 random(seed);
  std::vector<StarCountry> countries;
  const uint32_t cells = static_cast<uint32_t>(columns * rows);
  const double margin = cell_size / 16.0;
  for (uint32_t i = 0; i < count; ++i) {
    StarCountry country;
    country.id = i + 1;
    const uint32_t cell = i % cells;
    country.column = static_cast<int32_t>(cell) / rows;
    country.row = static_cast<int32_t>(cell) % rows;
    country.kind = static_cast<int32_t>(i % 3) == 0 ? kPolygonFan : (i % 3 == 1 ? kPolygonStrip : kPolygonTriangles);
    // The limits keep each star inside its cell. With cell_size 4096 the margin is 256 and
    // max_radius 1792; the centre moves by at most 512 on each axis and the radius stays below
    // 1280, so a vertex lies at most about 1792 from the middle on either axis, 256 short of the
    // edge.
    const double max_radius = cell_size / 2.0 - margin;
    std::uniform_real_distribution<double> offset(-cell_size / 8.0, cell_size / 8.0);
    const double cx = origin_x + country.column * static_cast<double>(cell_size) + cell_size / 2.0 + offset(random);
    const double cy = origin_y + country.row * static_cast<double>(cell_size) + cell_size / 2.0 + offset(random);
    country.centre = {static_cast<int32_t>(cx), static_cast<int32_t>(cy)};
    const int vertices = std::uniform_int_distribution<int>(5, 14)(random);
    std::uniform_real_distribution<double> radius(max_radius * 0.3, max_radius - cell_size / 8.0);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    for (int v = 0; v < vertices; ++v) {
      // A jitter of at most 0.3 steps leaves neighbouring vertices at least 0.4 steps apart, so
      // their angles stay in order and the outline does not cross itself. The widest gap is 1.6
      // steps, 115.2 degrees with the minimum of 5 vertices; being under 180, it keeps the centre
      // inside the star.
      const double angle = (v + jitter(random)) * 2.0 * M_PI / vertices;
      const double r = radius(random);
      MapPoint p{static_cast<int32_t>(std::lround(country.centre.x + r * std::cos(angle))),
                 static_cast<int32_t>(std::lround(country.centre.y + r * std::sin(angle)))};
      // Rounding can put two successive vertices on the same integer point; dropping the second
      // avoids an edge of zero length between them.
      if (!country.outline.empty() && country.outline.back() == p) continue;
      country.outline.push_back(p);
    }
    countries.push_back(country);
  }
  return countries;
}

// Writes the grid's geometry and then one 32-bit offset per cell, with all ones for a cell that
// has no data. The loop order is part of the format: column outside, row inside, so with 3 rows
// the cell at column 1, row 2 is entry 5. The data writers split a cell number the same way, and
// both must change together.
std::vector<uint8_t> OverviewGrid::IndexSection(const std::map<uint32_t, uint32_t>& entries) const {
  BitOStream out;
  CodeWriter writer(&out);
  writer.I32(cellWidth_).I32(cellHeight_).I32(originX_).I32(originY_).I32(columns_).I32(rows_);
  for (int32_t column = 0; column < columns_; ++column) {
    for (int32_t row = 0; row < rows_; ++row) {
      auto found = entries.find(CellIndex(column, row));
      writer.U32(found == entries.end() ? 0xFFFFFFFFu : found->second);
    }
  }
  return out.Bytes();
}

// Builds one payload per country, keyed by the id in decimal text, and hands them to the index
// writer in ascending numeric order of id. That is not text order: 9 comes before 10.
std::vector<uint8_t> CountryIndexWriter::Section() const {
  PatriciaIndexWriter index;
  std::map<uint32_t, std::vector<uint8_t>> payloads;
  for (const auto& entry : cells_) {
    // The set sorts the cells and removes repeats, which arise when a country has several polygons
    // in one cell. Ascending order keeps the differences below from wrapping: cells 5, 2, 5 are
    // written as count 2, then 2 and 3.
    std::set<uint32_t> cells(entry.second.begin(), entry.second.end());
    BitOStream out;
    CodeWriter writer(&out);
    writer.MbUnsigned(static_cast<uint32_t>(cells.size()));
    uint32_t previous = 0;
    for (uint32_t cell : cells) {
      writer.MbUnsigned(cell - previous);
      previous = cell;
    }
    payloads[entry.first] = out.Bytes();
  }
  // Raw payloads go in last so that they replace the computed one of the same country; a raw id
  // without cells still gets an entry.
  for (const auto& entry : raw_) payloads[entry.first] = entry.second;
  for (const auto& entry : payloads) {
    char key[16];
    std::snprintf(key, sizeof(key), "%u", entry.first);
    index.Add(key, entry.second);
  }
  BitOStream out;
  index.Write(&out);
  return out.Bytes();
}

// ---------------------------------------------------------------- store map

StoreMapBuilder::StoreMapBuilder(const std::string& name, int32_t cell_width, int32_t cell_height, int32_t origin_x,
                                 int32_t origin_y, int32_t columns, int32_t rows)
    : name_(name), grid_(cell_width, cell_height, origin_x, origin_y, columns, rows) {}

// Also notes the cell in the country index, so the index follows from the polygons added. Kinds
// must be 0, 1 or 2, because DataSection stores them as a three-bit mask.
StoreMapBuilder& StoreMapBuilder::AddPolygon(int32_t column, int32_t row, uint32_t country_id, int32_t kind,
                                             const MapPoints& points) {
  const uint32_t cell = grid_.CellIndex(column, row);
  cells_[cell].polygons.push_back({country_id, kind, points});
  countryIndex_.AddCell(country_id, cell);
  return *this;
}

StoreMapBuilder& StoreMapBuilder::AddLine(int32_t column, int32_t row, const MapPoints& points) {
  cells_[grid_.CellIndex(column, row)].lines.push_back(points);
  return *this;
}

StoreMapBuilder& StoreMapBuilder::SetValues(int32_t value1, int32_t value2) {
  value1_ = value1;
  value2_ = value2;
  return *this;
}

namespace {

// A store map record: count, first point from the corner, signed steps.
void WriteStoreRecord(CodeWriter* writer, const MapPoint& corner, const MapPoints& points) {
  writer->MbUnsigned(static_cast<uint32_t>(points.size()));
  if (points.empty()) return;
  // The first point is stored unsigned, so it must not lie left of or below the cell's corner; a
  // difference of -1 would wrap to 4294967295. Later points are signed steps and may go in either
  // direction.
  writer->MbUnsigned(static_cast<uint32_t>(points[0].x - corner.x));
  writer->MbUnsigned(static_cast<uint32_t>(points[0].y - corner.y));
  for (size_t i = 1; i < points.size(); ++i) {
    writer->MbSigned(points[i].x - points[i - 1].x);
    writer->MbSigned(points[i].y - points[i - 1].y);
  }
}

}  // namespace

// Encodes the filled cells in ascending cell number and records in `offsets` where each one
// starts, in bytes from the start of the section. Cells without shapes get no record and no
// offset.
std::vector<uint8_t> StoreMapBuilder::DataSection(std::map<uint32_t, uint32_t>* offsets) const {
  BitOStream out;
  CodeWriter writer(&out);
  for (const auto& entry : cells_) {
    const uint32_t cell = entry.first;
    const int32_t column = static_cast<int32_t>(cell) / grid_.Rows();
    const int32_t row = static_cast<int32_t>(cell) % grid_.Rows();
    const MapPoint corner = grid_.CellMin(column, row);
    uint32_t start = 0;
    out.Tell(&start);
    (*offsets)[cell] = start;

    BitOStream polygons;
    CodeWriter polygon_writer(&polygons);
    std::vector<Polygon> sorted = entry.second.polygons;
    // Equal ids must be adjacent for the grouping below, and ascending ids keep the stored
    // differences from wrapping. The stable sort leaves polygons of one country in the order they
    // were added.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Polygon& a, const Polygon& b) { return a.countryId < b.countryId; });
    uint32_t running_id = 0;
    for (size_t i = 0; i < sorted.size();) {
      size_t end = i;
      while (end < sorted.size() && sorted[end].countryId == sorted[i].countryId) ++end;
      uint32_t kinds = 0;
      // One bit per kind present, so absent kinds take no count: kinds 0 and 2 give the mask 5,
      // followed by two counts with their records. The id before it is a difference from the
      // previous country; ids 3 and 7 are written as 3 and 4.
      for (size_t k = i; k < end; ++k) kinds |= 1u << sorted[k].kind;
      polygon_writer.MbUnsigned(sorted[i].countryId - running_id).Bits(kinds, 3);
      running_id = sorted[i].countryId;
      for (int32_t kind = 0; kind < 3; ++kind) {
        if ((kinds >> kind & 1u) == 0) continue;
        uint32_t count = 0;
        for (size_t k = i; k < end; ++k) count += sorted[k].kind == kind ? 1 : 0;
        polygon_writer.MbUnsigned(count);
        for (size_t k = i; k < end; ++k) {
          if (sorted[k].kind == kind) WriteStoreRecord(&polygon_writer, corner, sorted[k].points);
        }
      }
      i = end;
    }
    BitOStream lines;
    CodeWriter line_writer(&lines);
    // The lines carry no count of their own; only their total bit length, written in the cell
    // header, marks where they end.
    for (const MapPoints& line : entry.second.lines) WriteStoreRecord(&line_writer, corner, line);

    writer.MbUnsigned(static_cast<uint32_t>(corner.x - grid_.CellMin(0, 0).x))
        .MbUnsigned(static_cast<uint32_t>(corner.y - grid_.CellMin(0, 0).y));
    uint32_t after_corner = 0;
    out.Tell(&after_corner);
    // The first length is the end of the polygons in bits from the start of the cell record, so it
    // includes the corner values and the 64 bits of the two lengths themselves. If the corner
    // takes 2 bytes and the polygons 100 bits, it is 16 + 64 + 100 = 180. The second length covers
    // the lines alone.
    const uint64_t header_bits = (uint64_t{after_corner} - start) * 8 + 64;
    writer.U32(static_cast<uint32_t>(header_bits + polygons.TellBits()))
        .U32(static_cast<uint32_t>(lines.TellBits()));
    AppendBits(polygons, polygons.TellBits(), &out);
    AppendBits(lines, lines.TellBits(), &out);
    // The next cell's offset is a byte position, so each record has to be padded to a whole byte.
    out.AlignToByte();
  }
  return out.Bytes();
}

ProductBuilder StoreMapBuilder::Product() const {
  uint32_t max_polygon = 0;
  uint32_t max_line = 0;
  for (const auto& entry : cells_) {
    for (const Polygon& polygon : entry.second.polygons) {
      max_polygon = std::max(max_polygon, static_cast<uint32_t>(polygon.points.size()));
    }
    for (const MapPoints& line : entry.second.lines) max_line = std::max(max_line, static_cast<uint32_t>(line.size()));
  }
  std::map<uint32_t, uint32_t> offsets;
  // Has to run before the entries are added, because the index section reads the offsets filled in
  // here.
  const std::vector<uint8_t> data = DataSection(&offsets);
  ProductBuilder product(name_, "world");
  product.AddEntry("header", HeaderBytes(value1_, value2_, max_polygon, max_line))
      .AddEntry("idx", grid_.IndexSection(offsets))
      .AddEntry("data", data);
  if (!omitCountryIndex_) product.AddEntry("ccli", countryIndex_.Section());
  return product;
}

// ---------------------------------------------------------------- world map

WorldMapBuilder::Layer::Layer()
    : grid_(4096, 4096, 0, 0, 4, 4), descriptors_(kDescriptorCount, MultiBitLayout{4, 8, 20}) {}

// Call this before adding shapes: cells already collected stay under the numbers they got from the
// old grid and are not moved.
WorldMapBuilder::Layer& WorldMapBuilder::Layer::Grid(int32_t cell_width, int32_t cell_height, int32_t origin_x,
                                                     int32_t origin_y, int32_t columns, int32_t rows) {
  grid_ = OverviewGrid(cell_width, cell_height, origin_x, origin_y, columns, rows);
  return *this;
}

WorldMapBuilder::Layer& WorldMapBuilder::Layer::AddPolygon(int32_t column, int32_t row, uint32_t level,
                                                           uint32_t country_id, int32_t kind,
                                                           const MapPoints& points) {
  const uint32_t cell = grid_.CellIndex(column, row);
  // Only level 1 keeps the country id. At other levels it becomes 0, so all polygons of such a
  // level in a cell fall into one group, and the country index does not mention them.
  cells_[cell].polygons.push_back({level, level == 1 ? country_id : 0, kind, points});
  if (level == 1) countryIndex_.AddCell(country_id, cell);
  return *this;
}

WorldMapBuilder::Layer& WorldMapBuilder::Layer::AddLine(int32_t column, int32_t row, uint32_t level,
                                                        const MapPoints& points) {
  cells_[grid_.CellIndex(column, row)].lines.push_back({level, points});
  return *this;
}

WorldMapBuilder::Layer& WorldMapBuilder::Layer::AddPoint(int32_t column, int32_t row, uint32_t level,
                                                         uint8_t point_class, uint32_t name_id, const MapPoint& at) {
  cells_[grid_.CellIndex(column, row)].points.push_back({level, point_class, name_id, at});
  return *this;
}

// The index is a position in WorldDescriptor; one beyond the table is ignored without notice.
WorldMapBuilder::Layer& WorldMapBuilder::Layer::SetDescriptor(uint32_t index, const MultiBitLayout& layout) {
  if (index < descriptors_.size()) descriptors_[index] = layout;
  return *this;
}

WorldMapBuilder::Layer& WorldMapBuilder::Layer::SetValues(int32_t value1, int32_t value2) {
  value1_ = value1;
  value2_ = value2;
  return *this;
}

namespace {

// Positions in the layer's layout table, which DataSection writes in this order, so reordering the
// names changes the format. Each Y or Dy must directly follow its X or Dx, because
// WriteWorldRecord reaches it by adding 1. The table needs at least 21 entries.
enum WorldDescriptor : uint32_t {
  kPolygonX, kPolygonY, kPolygonDx, kPolygonDy, kLineX, kLineY, kLineDx, kLineDy, kPointX, kPointY, kPointName,
  kPolygonId, kLineCount, kPointCount, kPolygonLevel, kLineLevel, kPointLevel, kPolygonCount, kPolygonPoints,
  kLinePoints, kPointClass
};

// A world record: count - 1, first point from the corner, signed steps.
void WriteWorldRecord(CodeWriter* writer, const std::vector<MultiBitLayout>& d, const MapPoint& corner,
                      const MapPoints& points, uint32_t count_d, uint32_t x_d, uint32_t dx_d) {
  writer->MultiBit(d[count_d], static_cast<uint32_t>(points.size()) - 1);
  if (points.empty()) return;
  writer->MultiBit(d[x_d], static_cast<uint32_t>(points[0].x - corner.x));
  writer->MultiBit(d[x_d + 1], static_cast<uint32_t>(points[0].y - corner.y));
  for (size_t i = 1; i < points.size(); ++i) {
    writer->MultiBitSigned(d[dx_d], points[i].x - points[i - 1].x);
    writer->MultiBitSigned(d[dx_d + 1], points[i].y - points[i - 1].y);
  }
}

// Writes a group: the level delta, the length of `body` and the body (all
// ones when `garble`).
void WriteGroup(CodeWriter* writer, BitOStream* out, const MultiBitLayout& level_layout, uint32_t delta,
                const BitOStream& body, bool garble) {
  writer->MultiBit(level_layout, delta).U32(static_cast<uint32_t>(body.TellBits()));
  // The ones take exactly as many bits as the body would, so the stored length stays true and the
  // following groups keep their positions.
  if (garble) {
    AppendOnes(body.TellBits(), out);
  } else {
    AppendBits(body, body.TellBits(), out);
  }
}

}  // namespace

// Encodes one cell: polygons, lines and points are each sorted, grouped and written to their own
// stream, then joined behind a header with their lengths. Levels are stored as differences within
// each of the three parts, starting again from 0, so the ascending sort is required for them to be
// valid unsigned values.
void WorldMapBuilder::Layer::WriteCell(uint32_t index, const Cell& cell, BitOStream* out) const {
  const std::vector<MultiBitLayout>& d = descriptors_;
  const int32_t column = static_cast<int32_t>(index) / grid_.Rows();
  const int32_t row = static_cast<int32_t>(index) % grid_.Rows();
  const MapPoint corner = grid_.CellMin(column, row);

  // Polygons: groups by (level, country id at level 1), kinds within.
  BitOStream polygons;
  CodeWriter polygon_writer(&polygons);
  std::vector<Polygon> sorted = cell.polygons;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Polygon& a, const Polygon& b) {
    return a.level != b.level ? a.level < b.level : a.countryId < b.countryId;
  });
  uint32_t level = 0;
  uint32_t running_id = 0;
  for (size_t i = 0; i < sorted.size();) {
    size_t end = i;
    while (end < sorted.size() && sorted[end].level == sorted[i].level &&
           sorted[end].countryId == sorted[i].countryId) {
      ++end;
    }
    BitOStream body;
    CodeWriter body_writer(&body);
    if (sorted[i].level == 1) {
      // Ids are differences between successive level 1 groups only; running_id is left alone by
      // other levels. With a group at level 0, countries 4 and 9 at level 1 and a group at level
      // 3, the level differences are 0, 1, 0, 2 and the ids written are 4 and 5.
      body_writer.MultiBit(d[kPolygonId], sorted[i].countryId - running_id);
      running_id = sorted[i].countryId;
    }
    uint32_t kinds = 0;
    for (size_t k = i; k < end; ++k) kinds |= 1u << sorted[k].kind;
    body_writer.Bits(kinds, 3);
    for (int32_t kind = 0; kind < 3; ++kind) {
      if ((kinds >> kind & 1u) == 0) continue;
      uint32_t count = 0;
      for (size_t k = i; k < end; ++k) count += sorted[k].kind == kind ? 1 : 0;
      // Counts are stored less one, which works because the mask has already left out kinds
      // without polygons.
      body_writer.MultiBit(d[kPolygonCount], count - 1);
      for (size_t k = i; k < end; ++k) {
        if (sorted[k].kind == kind) {
          WriteWorldRecord(&body_writer, d, corner, sorted[k].points, kPolygonPoints, kPolygonX, kPolygonDx);
        }
      }
    }
    WriteGroup(&polygon_writer, &polygons, d[kPolygonLevel], sorted[i].level - level, body,
               garbledLevel_ == static_cast<int64_t>(sorted[i].level));
    level = sorted[i].level;
    i = end;
  }

  // Lines: one group per level.
  BitOStream lines;
  CodeWriter line_writer(&lines);
  std::vector<Line> sorted_lines = cell.lines;
  std::stable_sort(sorted_lines.begin(), sorted_lines.end(),
                   [](const Line& a, const Line& b) { return a.level < b.level; });
  level = 0;
  for (size_t i = 0; i < sorted_lines.size();) {
    size_t end = i;
    while (end < sorted_lines.size() && sorted_lines[end].level == sorted_lines[i].level) ++end;
    BitOStream body;
    CodeWriter body_writer(&body);
    body_writer.MultiBit(d[kLineCount], static_cast<uint32_t>(end - i - 1));
    for (size_t k = i; k < end; ++k) {
      WriteWorldRecord(&body_writer, d, corner, sorted_lines[k].points, kLinePoints, kLineX, kLineDx);
    }
    WriteGroup(&line_writer, &lines, d[kLineLevel], sorted_lines[i].level - level, body, false);
    level = sorted_lines[i].level;
    i = end;
  }

  // Points: one group per (level, class); a group at the same level as the
  // one before has no length and continues its class.
  BitOStream points;
  CodeWriter point_writer(&points);
  std::vector<Point> sorted_points = cell.points;
  std::stable_sort(sorted_points.begin(), sorted_points.end(), [](const Point& a, const Point& b) {
    return a.level != b.level ? a.level < b.level : a.pointClass < b.pointClass;
  });
  level = 0;
  uint8_t point_class = 0;
  for (size_t i = 0; i < sorted_points.size();) {
    size_t end = i;
    while (end < sorted_points.size() && sorted_points[end].level == sorted_points[i].level &&
           sorted_points[end].pointClass == sorted_points[i].pointClass) {
      ++end;
    }
    // A new level starts its classes from 0 again, since they ascend only within a level: going
    // from class 5 at one level to class 1 at the next would otherwise wrap to 252. Classes 1 and
    // 5 at the same level are written as 1 and 4.
    const uint32_t delta = sorted_points[i].level - level;
    if (delta != 0) point_class = 0;
    BitOStream body;
    CodeWriter body_writer(&body);
    body_writer.MultiBit(d[kPointClass], static_cast<uint8_t>(sorted_points[i].pointClass - point_class))
        .MultiBit(d[kPointCount], static_cast<uint32_t>(end - i - 1));
    for (size_t k = i; k < end; ++k) {
      body_writer.MultiBit(d[kPointName], sorted_points[k].nameId)
          .MultiBit(d[kPointX], static_cast<uint32_t>(sorted_points[k].at.x - corner.x))
          .MultiBit(d[kPointY], static_cast<uint32_t>(sorted_points[k].at.y - corner.y));
    }
    point_writer.MultiBit(d[kPointLevel], delta);
    // A zero difference marks a group that continues the current level, and such a group has no
    // length field. This includes a first group at level 0.
    if (delta != 0) point_writer.U32(static_cast<uint32_t>(body.TellBits()));
    AppendBits(body, body.TellBits(), &points);
    level = sorted_points[i].level;
    point_class = sorted_points[i].pointClass;
    i = end;
  }

  // Here all three lengths count only their own part in bits, unlike the store map, whose first
  // length runs from the start of the cell record.
  CodeWriter writer(out);
  writer.MbUnsigned(static_cast<uint32_t>(corner.x - grid_.CellMin(0, 0).x))
      .MbUnsigned(static_cast<uint32_t>(corner.y - grid_.CellMin(0, 0).y))
      .U32(static_cast<uint32_t>(polygons.TellBits()))
      .U32(static_cast<uint32_t>(lines.TellBits()))
      .U32(static_cast<uint32_t>(points.TellBits()));
  AppendBits(polygons, polygons.TellBits(), out);
  AppendBits(lines, lines.TellBits(), out);
  AppendBits(points, points.TellBits(), out);
  out->AlignToByte();
}

// The layouts come before the cells, so the offsets count from the start of the section and
// include them. WriteCell ends on a byte boundary, which makes the next start exact as a byte
// offset.
std::vector<uint8_t> WorldMapBuilder::Layer::DataSection(std::map<uint32_t, uint32_t>* offsets) const {
  BitOStream out;
  CodeWriter writer(&out);
  for (const MultiBitLayout& layout : descriptors_) writer.GroupDescriptor(layout);
  for (const auto& entry : cells_) {
    uint32_t start = 0;
    out.Tell(&start);
    (*offsets)[entry.first] = start;
    WriteCell(entry.first, entry.second, &out);
  }
  return out.Bytes();
}

std::vector<uint8_t> WorldMapBuilder::Layer::HeaderSection() const {
  uint32_t max_polygon = 0;
  uint32_t max_line = 0;
  for (const auto& entry : cells_) {
    for (const Polygon& polygon : entry.second.polygons) {
      max_polygon = std::max(max_polygon, static_cast<uint32_t>(polygon.points.size()));
    }
    for (const Line& line : entry.second.lines) {
      max_line = std::max(max_line, static_cast<uint32_t>(line.points.size()));
    }
  }
  return HeaderBytes(value1_, value2_, max_polygon, max_line);
}

std::vector<uint8_t> WorldMapBuilder::Layer::CountryIndexSection() const { return countryIndex_.Section(); }

WorldMapBuilder::WorldMapBuilder(const std::string& name) : name_(name), variantGroups_{2, 6} {}

// Adding an id again replaces its earlier variants. Give at least one variant, as the record
// stores their number less one.
WorldMapBuilder& WorldMapBuilder::AddName(uint32_t id, const std::vector<NameVariant>& variants) {
  names_[id] = variants;
  return *this;
}

// Works in two passes: the first counts every language difference and character to build the two
// codebooks, the second writes the records with those codes. Both passes must derive the same
// symbols, or the second would look for one that its book lacks. The array of record positions
// comes last, when its entry width is known.
std::vector<std::pair<std::string, std::vector<uint8_t>>> WorldMapBuilder::NameEntries() const {
  // Codebooks over every symbol used (weights: how often), at least one.
  std::map<uint8_t, uint32_t> characters;
  std::map<uint16_t, uint32_t> deltas;
  uint32_t longest = 0;
  for (const auto& entry : names_) {
    uint16_t language = 0;
    for (const NameVariant& variant : entry.second) {
      // Languages are stored as 16-bit differences from the previous variant, starting from 0 for
      // each name so that a record can be read alone. They may wrap: language 3 followed by 1
      // gives 65534.
      ++deltas[static_cast<uint16_t>(variant.language - language)];
      language = variant.language;
      for (char c : variant.text) ++characters[static_cast<uint8_t>(c)];
      // Each text ends with a 0 symbol, so the terminator is counted once per variant and is in
      // the book even for empty texts.
      ++characters[0];
      longest = std::max(longest, static_cast<uint32_t>(variant.text.size()));
    }
  }
  if (characters.empty()) characters[0] = 1;
  if (deltas.empty()) deltas[0] = 1;
  HuffmanCodebookWriter character_book;
  for (const auto& c : characters) character_book.AddU8(c.first, c.second);
  HuffmanCodebookWriter language_book;
  for (const auto& l : deltas) language_book.AddU16(l.first, l.second);
  // Finds a symbol by its bytes, low byte first; `size` must match how the symbol was added, 1
  // byte for characters and 2 for language differences.
  auto symbol_index = [](const HuffmanCodebookWriter& book, uint32_t symbol, uint32_t size) {
    std::vector<uint8_t> stored;
    for (uint32_t i = 0; i < size; ++i) stored.push_back(static_cast<uint8_t>(symbol >> (8 * i)));
    return book.IndexOf(stored);
  };

  BitOStream names;
  CodeWriter writer(&names);
  uint32_t highest = 0;
  for (const auto& entry : names_) highest = std::max(highest, entry.first);
  writer.MbUnsigned(0x5EED).MbUnsigned(7).MbUnsigned(nameCountSet_ ? nameCount_ : highest);
  // The entry width is written after the records are placed; reserve it.
  uint32_t entry_bits_position = 0;
  names.Tell(&entry_bits_position);
  writer.U8(0).U32(maxNameLengthSet_ ? maxNameLength_ : longest).GroupDescriptor(variantGroups_);
  std::map<uint32_t, uint64_t> positions;
  for (const auto& entry : names_) {
    // Positions are in bits from the start of the section, as records follow each other without
    // padding.
    positions[entry.first] = names.TellBits();
    writer.MultiBit(variantGroups_, static_cast<uint32_t>(entry.second.size()) - 1);
    uint16_t language = 0;
    for (const NameVariant& variant : entry.second) {
      language_book.WriteCode(&names, symbol_index(language_book, static_cast<uint16_t>(variant.language - language), 2));
      language = variant.language;
      for (char c : variant.text) {
        character_book.WriteCode(&names, symbol_index(character_book, static_cast<uint8_t>(c), 1));
      }
      character_book.WriteCode(&names, symbol_index(character_book, 0, 1));
    }
  }
  names.AlignToByte();
  uint64_t largest = 0;
  for (const auto& p : positions) largest = std::max(largest, p.second);
  // Finds the smallest width in which the largest position fits and still differs from all ones,
  // the value that marks a missing name. A largest position of 6 needs 3 bits, while 7 needs 4
  // because 3 one bits would read as missing. A width that was set explicitly replaces the result.
  uint8_t entry_bits = 1;
  while (entry_bits < 64 && ((largest >> entry_bits) != 0 || (uint64_t{1} << entry_bits) - 1 == largest)) ++entry_bits;
  if (entryBitsSet_) entry_bits = entryBits_;
  uint32_t end = 0;
  names.Tell(&end);
  // Goes back to fill in the reserved width byte, then returns to the end of the records.
  names.Seek(entry_bits_position);
  writer.U8(entry_bits);
  names.Seek(end);

  BitOStream array;
  CodeWriter array_writer(&array);
  // One entry for each id from 0 up to the highest. A larger count that was set adds entries
  // marked missing, while a smaller one changes the header but does not shorten the array.
  const uint32_t slots = (nameCountSet_ ? std::max(nameCount_, highest) : highest) + 1;
  for (uint32_t id = 0; id < slots; ++id) {
    auto found = positions.find(id);
    const bool hidden = std::find(hidden_.begin(), hidden_.end(), id) != hidden_.end();
    // Width 64 is handled apart because shifting a 64-bit value by 64 is undefined. A hidden name
    // gets the same marker as an absent one, though its record stays in the names section.
    const uint64_t marker = entry_bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << entry_bits) - 1;
    const uint64_t value = found == positions.end() || hidden ? marker : found->second;
    for (int32_t bit = entry_bits - 1; bit >= 0; --bit) array.WriteBit(static_cast<uint8_t>((value >> bit) & 1u));
  }
  array.AlignToByte();

  BitOStream chcb;
  character_book.WriteCodebook(&chcb);
  BitOStream lccb;
  language_book.WriteCodebook(&lccb);
  return {{"complex/names", names.Bytes()},
          {"complex/namesarray", array.Bytes()},
          {"complex/codebook/names.chcb", chcb.Bytes()},
          {"complex/codebook/names.lccb", lccb.Bytes()}};
}

// Writes each layer that is not omitted under its own prefix, then the names. The name entries are
// under complex/ and are added even when that layer is omitted.
ProductBuilder WorldMapBuilder::Product() const {
  ProductBuilder product(name_, "worldmap");
  static const char* const kPrefixes[] = {"complex/", "simplex/"};
  for (int32_t id = 0; id < 2; ++id) {
    if (omitted_[id]) continue;
    const Layer& layer = layers_[id];
    std::map<uint32_t, uint32_t> offsets;
    const std::vector<uint8_t> data = layer.DataSection(&offsets);
    const std::string prefix = kPrefixes[id];
    product.AddEntry(prefix + "header", layer.HeaderSection())
        .AddEntry(prefix + "idx", layer.GridOf().IndexSection(offsets))
        .AddEntry(prefix + "data", data)
        .AddEntry(prefix + "ccli", layer.CountryIndexSection());
  }
  for (const auto& entry : NameEntries()) product.AddEntry(entry.first, entry.second);
  return product;
}

}  // namespace formats
