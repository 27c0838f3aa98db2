#include "tools/kj8host/sample_map.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/map_coder.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/geometry/edges/edge.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/products/file.h"
#include "support/libutils/vorn_string.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/huffman_codebook_writer.h"
#include "tools/formats/poi_product_builder.h"
#include "tools/formats/product_builder.h"
#include "tools/harness/quadtree_probe.h"
#include "tools/formats/quadtree_writer.h"
#include "tools/formats/road_map_builder.h"
#include "tools/kj8host/session.h"

namespace kj8host {
namespace {

using libqeld::ErrorType;
using libqeld::ErrorTypeName;
using libqeld::kErrNone;
using libqeld::map::BaseMapFile;
using libqeld::map::geometry::edges::Edge;
using libutils::VornString;

// Point categories of the sample, one codebook symbol each; the weights are
// how often each occurs, so food gets the shortest code.
struct Category {
  uint8_t symbol;
  const char* name;
  uint32_t weight;
};
constexpr Category kCategories[] = {{'F', "food", 6}, {'P', "parking", 3}, {'H', "hotel", 2}, {'M', "museum", 1}};
constexpr size_t kCategoryCount = sizeof(kCategories) / sizeof(kCategories[0]);

// The leaves of the point-of-interest index: a grid of two 1000 x 1000 map
// unit cells, the first one whole, the second with points in two of its
// quarters. `points` lists the categories of the leaf's points.
struct SampleLeaf {
  int32_t column;
  int32_t row;
  const char* path;
  uint32_t id;
  const char* points;
};
constexpr int32_t kCellSize = 1000;
constexpr SampleLeaf kLeaves[] = {{0, 0, "", 1, "FFPH"}, {1, 0, "0", 2, "PM"}, {1, 0, "3", 3, "FHFP"}};

// The roads of the sample road map: each road's edge type (road level, form
// of way, a code carried along, and the direction it may be driven: 'B'
// both, 'F' from start to end, 'T' from end to start), its end points in map
// units, and its name. The sample's road layers are empty (real road maps
// come from the map generator, and --map shows one); its four roads are kept
// in entries of its own, which the demo reads back with the archive reader
// and the engine's Huffman decoder: "roads/codebook" (a Huffman codebook of the edge
// types, as the road geometry codes them), "roads/types" (each road's type
// code, one after the other) and "roads/records" (a road count byte, then
// per road four little-endian int32 end-point coordinates and its name in a
// zero-padded field).
struct SampleRoad {
  const char* name;
  Edge::Type type;
  int32_t from_x, from_y, to_x, to_y;
  uint32_t weight;  // how common the road's type is in the codebook
};
constexpr SampleRoad kRoads[] = {
    {"Harbour Road", {2, 1, 0, 'B'}, 0, 0, 2000, 0, 5},
    {"Market Street", {4, 1, 0, 'F'}, 1000, 0, 1000, 1000, 3},
    {"Lighthouse Lane", {6, 3, 0, 'B'}, 2000, 0, 2000, 1000, 2},
    {"Ferry Ramp", {5, 2, 0, 'T'}, 1500, 500, 2000, 1000, 1},
};
constexpr size_t kRoadCount = sizeof(kRoads) / sizeof(kRoads[0]);
constexpr size_t kRoadNameBytes = 24;

// The properties of the road map, printed back from the archive.
const std::vector<std::pair<std::string, std::string>>& MapProperties() {
  static const std::vector<std::pair<std::string, std::string>> properties = {
      {"copyright", "(c) kj8host generated sample"},
      {"region", "Sample Island"},
      {"road_count", std::to_string(kRoadCount)}};
  return properties;
}

const char* const kProductTypeNames[] = {"worldmap", "world", "map", "building", "poi", "landmark", "?",
                                         "traffic", "address_point", "poi_resources", "texture_resources",
                                         "shieldlib", "speedcamera", "locator"};

const char* ProductTypeName(int32_t type) {
  return type >= 0 && type < static_cast<int32_t>(sizeof(kProductTypeNames) / sizeof(kProductTypeNames[0]))
             ? kProductTypeNames[type]
             : "none";
}

size_t CategoryIndex(char symbol) {
  for (size_t i = 0; i < kCategoryCount; ++i) {
    if (kCategories[i].symbol == static_cast<uint8_t>(symbol)) return i;
  }
  return 0;
}

bool Check(bool condition, const char* what) {
  if (!condition) std::printf("    MISMATCH: %s\n", what);
  return condition;
}

bool CheckCode(ErrorType error, const char* what) {
  if (error != kErrNone) std::printf("    FAILED: %s: %s\n", what, ErrorTypeName(error));
  return error == kErrNone;
}

formats::HuffmanCodebookWriter Codebook() {
  formats::HuffmanCodebookWriter book;
  for (const Category& category : kCategories) book.AddU8(category.symbol, category.weight);
  return book;
}

formats::HuffmanCodebookWriter RoadTypeCodebook() {
  formats::HuffmanCodebookWriter book;
  for (const SampleRoad& road : kRoads) {
    book.Add({road.type.level, road.type.code1, road.type.code2, road.type.direction}, road.weight);
  }
  return book;
}

void AppendInt32(std::vector<uint8_t>* bytes, int32_t value) {
  const uint32_t bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) bytes->push_back(static_cast<uint8_t>(bits >> shift));
}

int32_t Int32At(const uint8_t* bytes) {
  uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = bits << 8 | bytes[i];
  return static_cast<int32_t>(bits);
}

// Adds the three road entries to the road map.
bool AddRoads(formats::ProductBuilder* road_map) {
  const formats::HuffmanCodebookWriter book = RoadTypeCodebook();
  formats::BitOStream codebook;
  formats::BitOStream types;
  std::vector<size_t> codes;
  for (size_t i = 0; i < kRoadCount; ++i) codes.push_back(i);
  if (!CheckCode(book.WriteCodebook(&codebook), "write the road type codebook") ||
      !CheckCode(book.WriteCodes(&types, codes), "write the road types")) {
    return false;
  }
  types.AlignToByte();
  std::vector<uint8_t> records = {static_cast<uint8_t>(kRoadCount)};
  for (const SampleRoad& road : kRoads) {
    for (int32_t value : {road.from_x, road.from_y, road.to_x, road.to_y}) AppendInt32(&records, value);
    std::string name(road.name);
    name.resize(kRoadNameBytes, '\0');
    records.insert(records.end(), name.begin(), name.end());
  }
  road_map->AddEntry("roads/codebook", codebook.Bytes())
      .AddEntry("roads/types", types.Bytes())
      .AddEntry("roads/records", records);
  return true;
}

const char* DirectionText(uint8_t direction) {
  switch (direction) {
    case 'B':
      return "both ways";
    case 'F':
      return "one way, start to end";
    case 'T':
      return "one way, end to start";
    default:
      return "closed";
  }
}

// Reads the roads back: the records with the EPA reader, the types through
// the engine's Huffman decoder with the map-record coder.
bool ShowRoads(const std::string& path) {
  libqeld::io::FileIStream file;
  if (!CheckCode(file.Open(path.c_str(), libqeld::io::kFileModeReadBinary, 0), "open the road map")) return false;
  libqeld::epa::EpaReader reader(&file);
  if (!CheckCode(reader.Construct(), "read the archive header")) return false;

  std::vector<uint8_t> records(1 + kRoadCount * (16 + kRoadNameBytes));
  uint32_t read = 0;
  if (!CheckCode(reader.OpenResource("roads/records"), "open roads/records") ||
      !CheckCode(reader.Seek(0), "seek roads/records") ||
      !CheckCode(reader.ReadBytes(records.data(), static_cast<uint32_t>(records.size()), &read),
                 "read roads/records")) {
    return false;
  }
  bool ok = Check(read == records.size() && records[0] == kRoadCount, "road records differ from those written");

  libqeld::compression::HuffmanCoder<Edge::Type, libqeld::io::MapCoder> coder;
  ok = ok && CheckCode(coder.Construct(), "codebook construct");
  ok = ok && CheckCode(reader.OpenResource("roads/codebook"), "open roads/codebook") &&
       CheckCode(reader.Seek(0), "seek roads/codebook") &&
       CheckCode(coder.LoadCodebook(&file, 1), "load the road type codebook");
  ok = ok && CheckCode(reader.OpenResource("roads/types"), "open roads/types") &&
       CheckCode(reader.Seek(0), "seek roads/types");
  if (!ok) return false;
  libqeld::io::BitIStreamAdapter bits(&file);
  for (size_t i = 0; i < kRoadCount; ++i) {
    Edge::Type type{};
    if (!CheckCode(coder.Decode(&type, &bits), "decode a road type")) return false;
    const uint8_t* record = records.data() + 1 + i * (16 + kRoadNameBytes);
    const std::string name(reinterpret_cast<const char*>(record + 16),
                           strnlen(reinterpret_cast<const char*>(record + 16), kRoadNameBytes));
    const int32_t from_x = Int32At(record), from_y = Int32At(record + 4);
    const int32_t to_x = Int32At(record + 8), to_y = Int32At(record + 12);
    std::printf("    road %zu \"%s\": level %u, form of way %u, %s, (%d,%d) to (%d,%d)\n", i + 1, name.c_str(),
                type.level, type.code1, DirectionText(type.direction), from_x, from_y, to_x, to_y);
    const SampleRoad& written = kRoads[i];
    ok = Check(name == written.name && type.level == written.type.level && type.code1 == written.type.code1 &&
                   type.code2 == written.type.code2 && type.direction == written.type.direction &&
                   from_x == written.from_x && from_y == written.from_y && to_x == written.to_x &&
                   to_y == written.to_y,
               "road differs from the one written") &&
         ok;
  }
  return ok;
}

// Reads the archive with the EPA reader: validation, name, the properties
// asked for and every entry of the directory.
bool ShowArchive(const std::string& path, const std::vector<std::string>& property_names) {
  libqeld::io::FileIStream file;
  if (!CheckCode(file.Open(path.c_str(), libqeld::io::kFileModeReadBinary, 0), "open the archive")) return false;
  libqeld::epa::EpaReader reader(&file);
  if (!CheckCode(reader.Construct(), "read the archive header")) return false;
  if (!CheckCode(reader.Validate(), "validate size, checksum and seal")) return false;
  std::printf("    archive \"%s\": %u bytes, size, checksum and seal valid\n", reader.GetName().GetText(),
              reader.GetFileSize());
  bool ok = true;
  for (const std::string& name : property_names) {
    VornString<> value;
    ok = CheckCode(reader.GetProperty(name.c_str(), &value), name.c_str()) && ok;
    std::printf("    property %-14s = \"%s\"\n", name.c_str(), value.GetText());
  }
  libqeld::epa::EpaReader::Iterator entries;
  if (!CheckCode(reader.Begin(&entries), "walk the directory")) return false;
  while (!entries.IsEnd()) {
    VornString<> name;
    entries.GetKey(&name);
    libqeld::epa::EpaFileEntry entry;
    if (!CheckCode(entries.Value(&entry), "read a directory entry")) return false;
    std::printf("    entry %-38s at %5u, %4u bytes\n", name.GetText(), entry.offset, entry.size);
    if (!CheckCode(entries.Advance(), "next directory entry")) return false;
  }
  return ok;
}

// The product opened by `products`, as a base map file; null after a
// message.
BaseMapFile* OpenProduct(MapProducts* products, const std::string& path) {
  libqeld::products::File* file = nullptr;
  if (!CheckCode(products->Open(path, &file), "products::File::Create")) return nullptr;
  BaseMapFile* map_file = dynamic_cast<BaseMapFile*>(file);
  if (map_file == nullptr) std::printf("    MISMATCH: the product is not a base map file\n");
  return map_file;
}

void ShowProductHeader(const BaseMapFile* file) {
  std::printf("    product %u: type %d (\"%s\"), version %u.%u, name \"%s\"", file->GetProductId(),
              file->GetProductType(), ProductTypeName(file->GetProductType()), file->GetMajorVersion(),
              file->GetMinorVersion(), file->GetName().GetText());
  if (file->GetDependencyName().GetByteLength() > 0) {
    std::printf(", belongs to \"%s\"", file->GetDependencyName().GetText());
  }
  std::printf("\n");
}

// Prints the located sections of the 125-slot table; answers their count.
int32_t ShowSections(const BaseMapFile* file) {
  int32_t located = 0;
  for (int32_t id = 0; id < BaseMapFile::kSectionCount; ++id) {
    const int32_t offset = file->GetSectionOffset(id);
    if (offset == BaseMapFile::kNoSection) continue;
    ++located;
    std::printf("    section %3d %-38s at file offset %d\n", id, BaseMapFile::GetSectionName(id), offset);
  }
  std::printf("    %d of %d sections located\n", located, BaseMapFile::kSectionCount);
  return located;
}

// The section `name` of `file` as a data-cache stream; null after a message.
libqeld::io::IStreamInterface* SectionStream(BaseMapFile* file, const char* name) {
  int32_t id = 0;
  while (id < BaseMapFile::kSectionCount &&
         (BaseMapFile::GetSectionName(id) == nullptr || std::string(BaseMapFile::GetSectionName(id)) != name)) {
    ++id;
  }
  libqeld::io::IStreamInterface* stream = nullptr;
  const ErrorType error = file->StreamFactory(&stream, id);
  if (error != kErrNone) {
    delete stream;
    CheckCode(error, name);
    return nullptr;
  }
  return stream;
}

// Walks the index over the whole sample area and decodes each leaf's points
// with the product's codebook.
bool ShowPointsOfInterest(BaseMapFile* file) {
  libqeld::io::IStreamInterface* index = SectionStream(file, "idx");
  libqeld::io::IStreamInterface* data = SectionStream(file, "data");
  libqeld::io::IStreamInterface* codebook = SectionStream(file, "search/codebook/poi_compressed.pfcb");
  bool ok = index != nullptr && data != nullptr && codebook != nullptr;

  libqeld::compression::HuffmanCoder<uint8_t, libqeld::io::StandardCoder> coder;
  ok = ok && CheckCode(coder.Construct(), "codebook construct");
  ok = ok && CheckCode(coder.LoadCodebook(codebook, 1), "load the category codebook");
  if (ok) std::printf("    codebook: %zu categories loaded\n", kCategoryCount);

  harness::PlainProbeReader reader;
  harness::PlainProbeReader::LeafList leaves;
  ok = ok && CheckCode(reader.Construct(index), "read the index header");
  ok = ok && CheckCode(leaves.Construct(), "leaf list");
  uint16_t mask = 0;
  const libqeld::math::Aabb2D<int> everything(-kCellSize, -kCellSize, 3 * kCellSize, 2 * kCellSize);
  ok = ok && CheckCode(reader.GetLeafSet(everything, &mask, &leaves), "walk the index");

  size_t expected = 0;
  if (ok) {
    for (const harness::PlainProbeNode& leaf : leaves) {
      // Quarters without points are filler leaves of the index.
      if (leaf.id == formats::QuadtreeWriter::kFillerId) continue;
      const SampleLeaf* written = expected < sizeof(kLeaves) / sizeof(kLeaves[0]) ? &kLeaves[expected] : nullptr;
      ++expected;
      uint8_t count = 0;
      ok = CheckCode(data->Seek(leaf.dataOffset), "seek to the leaf's data") &&
           CheckCode(data->ReadByte(&count), "read the leaf's point count") && ok;
      libqeld::io::BitIStreamAdapter bits(data);
      std::string points;
      for (uint8_t i = 0; ok && i < count; ++i) {
        uint8_t symbol = 0;
        ok = CheckCode(coder.Decode(&symbol, &bits), "decode a category");
        points.push_back(static_cast<char>(symbol));
      }
      std::printf("    leaf %u box (%d,%d)-(%d,%d): %u points:", leaf.id, leaf.box.minX, leaf.box.minY,
                  leaf.box.maxX, leaf.box.maxY, count);
      for (char symbol : points) std::printf(" %s", kCategories[CategoryIndex(symbol)].name);
      std::printf("\n");
      ok = Check(written != nullptr && written->id == leaf.id && points == written->points,
                 "leaf differs from the one written") &&
           ok;
    }
  }
  ok = Check(expected == sizeof(kLeaves) / sizeof(kLeaves[0]), "not every leaf was found") && ok;
  delete index;
  delete data;
  delete codebook;
  return ok;
}

}  // namespace

bool WriteSampleMap(const std::string& data_dir, SampleMap* sample) {
  sample->name = "sample";
  sample->map_path = data_dir + "/sample.map";
  sample->poi_path = data_dir + "/sample_pois.poi";

  // A minimal road map with its required entries (both road layers empty),
  // and the four sample roads in entries of their own.
  formats::RoadMapBuilder road_map_builder(sample->name);
  for (const auto& property : MapProperties()) road_map_builder.SetProperty(property.first, property.second);
  formats::ProductBuilder road_map = road_map_builder.Product();
  if (!AddRoads(&road_map)) return false;

  // The codebook, then each leaf's point count and its codes, byte aligned.
  const formats::HuffmanCodebookWriter book = Codebook();
  formats::BitOStream codebook_bytes;
  if (!CheckCode(book.WriteCodebook(&codebook_bytes), "write the codebook")) return false;
  formats::QuadtreeWriter index(kCellSize, kCellSize, 0, 0, 2, 1);
  formats::BitOStream data;
  for (const SampleLeaf& leaf : kLeaves) {
    data.AlignToByte();
    uint32_t offset = 0;
    data.Tell(&offset);
    const std::string points = leaf.points;
    std::vector<size_t> codes;
    for (char symbol : points) codes.push_back(CategoryIndex(symbol));
    if (!CheckCode(data.WriteByte(static_cast<uint8_t>(points.size())), "write a point count") ||
        !CheckCode(book.WriteCodes(&data, codes), "write the codes")) {
      return false;
    }
    index.Leaf(leaf.column, leaf.row, leaf.path, leaf.id, offset);
  }
  data.AlignToByte();
  formats::BitOStream index_bytes;
  if (!CheckCode(index.Write(&index_bytes), "write the quadtree index")) return false;

  // The sample's own index and leaf codes in a product with every entry a
  // POI file needs (the search sections empty).
  formats::PoiProductBuilder poi_builder(kCellSize, kCellSize, 0, 0, 2, 1);
  poi_builder.Entry("idx", index_bytes.Bytes())
      .Entry("data", data.Bytes())
      .Entry("search/codebook/poi_compressed.pfcb", codebook_bytes.Bytes());
  formats::ProductBuilder pois = poi_builder.Product("sample_pois");
  pois.SetDependency(sample->name);

  if (!road_map.WriteFile(sample->map_path) || !pois.WriteFile(sample->poi_path)) {
    std::printf("    FAILED: cannot write the sample products into %s\n", data_dir.c_str());
    return false;
  }
  std::printf("    wrote %s\n    wrote %s\n", sample->map_path.c_str(), sample->poi_path.c_str());
  std::printf("    category codes:");
  for (size_t i = 0; i < kCategoryCount; ++i) std::printf(" %s=%s", kCategories[i].name, book.CodeText(i).c_str());
  std::printf("\n");
  return true;
}

bool ShowSampleMap(const SampleMap& sample) {
  bool ok = true;
  // The road map is product 1, the points of interest 2.
  MapProducts products;
  std::printf("  Road map %s\n", sample.map_path.c_str());
  std::vector<std::string> names = {"product_type", "major", "minor"};
  for (const auto& property : MapProperties()) names.push_back(property.first);
  ok = ShowArchive(sample.map_path, names) && ok;
  BaseMapFile* road_map = OpenProduct(&products, sample.map_path);
  if (road_map != nullptr) {
    ShowProductHeader(road_map);
    ok = Check(road_map->GetProductType() == libqeld::products::kProductTypeMap, "type is not map") && ok;
    // The road map locates its routing, search and weights sections.
    ok = Check(ShowSections(road_map) > 0, "the road map located no sections") && ok;
    ok = ShowRoads(sample.map_path) && ok;
  } else {
    ok = false;
  }

  std::printf("  Points of interest %s\n", sample.poi_path.c_str());
  ok = ShowArchive(sample.poi_path, {"product_type", "major", "minor", "map_sku"}) && ok;
  BaseMapFile* pois = OpenProduct(&products, sample.poi_path);
  if (pois != nullptr) {
    ShowProductHeader(pois);
    ok = Check(pois->GetDependencyName().GetText() == sample.name, "dependency is not the road map") && ok;
    ok = Check(ShowSections(pois) == 26, "not the 26 sections written") && ok;
    ok = ShowPointsOfInterest(pois) && ok;
  } else {
    ok = false;
  }
  return ok;
}

}  // namespace kj8host
