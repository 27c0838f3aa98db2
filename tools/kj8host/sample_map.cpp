#include "tools/kj8host/sample_map.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/math/aabb2d.h"
#include "libqeld/products/file.h"
#include "support/libutils/vorn_string.h"
#include "tools/testkit/bit_ostream.h"
#include "tools/testkit/huffman_codebook_writer.h"
#include "tools/testkit/product_builder.h"
#include "tools/testkit/quadtree_probe.h"
#include "tools/testkit/quadtree_writer.h"
#include "tools/testkit/road_map_builder.h"
#include "tools/testkit/road_map_builder.h"

namespace kj8host {
namespace {

using libqeld::ErrorType;
using libqeld::ErrorTypeName;
using libqeld::kErrNone;
using libqeld::map::BaseMapFile;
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

// The properties of the road map, printed back from the archive.
const std::vector<std::pair<std::string, std::string>>& MapProperties() {
  static const std::vector<std::pair<std::string, std::string>> properties = {
      {"copyright", "(c) kj8host generated sample"}, {"region", "Sample Island"}, {"road_count", "0"}};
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

testkit::HuffmanCodebookWriter Codebook() {
  testkit::HuffmanCodebookWriter book;
  for (const Category& category : kCategories) book.AddU8(category.symbol, category.weight);
  return book;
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

// File::Create of the product, as a base map file; null after a message.
BaseMapFile* OpenProduct(const std::string& path, uint16_t product_id) {
  libqeld::products::File* file = nullptr;
  const VornString<> text(path.c_str());
  if (!CheckCode(libqeld::products::File::Create(text, product_id, &file), "products::File::Create")) return nullptr;
  BaseMapFile* map_file = dynamic_cast<BaseMapFile*>(file);
  if (map_file == nullptr) {
    std::printf("    MISMATCH: the product is not a base map file\n");
    file->Release();
  }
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

  testkit::PlainProbeReader reader;
  testkit::PlainProbeReader::LeafList leaves;
  ok = ok && CheckCode(reader.Construct(index), "read the index header");
  ok = ok && CheckCode(leaves.Construct(), "leaf list");
  uint16_t mask = 0;
  const libqeld::math::Aabb2D<int> everything(-kCellSize, -kCellSize, 3 * kCellSize, 2 * kCellSize);
  ok = ok && CheckCode(reader.GetLeafSet(everything, &mask, &leaves), "walk the index");

  size_t expected = 0;
  if (ok) {
    for (const testkit::PlainProbeNode& leaf : leaves) {
      // Quarters without points are filler leaves of the index.
      if (leaf.id == testkit::QuadtreeWriter::kFillerId) continue;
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

  // A minimal road map with its required entries (both road layers empty).
  testkit::RoadMapBuilder road_map_builder(sample->name);
  for (const auto& property : MapProperties()) road_map_builder.SetProperty(property.first, property.second);
  const testkit::ProductBuilder road_map = road_map_builder.Product();

  // The codebook, then each leaf's point count and its codes, byte aligned.
  const testkit::HuffmanCodebookWriter book = Codebook();
  testkit::BitOStream codebook_bytes;
  if (!CheckCode(book.WriteCodebook(&codebook_bytes), "write the codebook")) return false;
  testkit::QuadtreeWriter index(kCellSize, kCellSize, 0, 0, 2, 1);
  testkit::BitOStream data;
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
  testkit::BitOStream index_bytes;
  if (!CheckCode(index.Write(&index_bytes), "write the quadtree index")) return false;

  testkit::ProductBuilder pois("sample_pois", "poi");
  pois.SetDependency(sample->name)
      .AddEntry("header", {'p', 'o', 'i'})
      .AddEntry("idx", index_bytes.Bytes())
      .AddEntry("data", data.Bytes())
      .AddEntry("search/codebook/poi_compressed.pfcb", codebook_bytes.Bytes());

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
  std::printf("  Road map %s\n", sample.map_path.c_str());
  std::vector<std::string> names = {"product_type", "major", "minor"};
  for (const auto& property : MapProperties()) names.push_back(property.first);
  ok = ShowArchive(sample.map_path, names) && ok;
  BaseMapFile* road_map = OpenProduct(sample.map_path, 1);
  if (road_map != nullptr) {
    ShowProductHeader(road_map);
    ok = Check(road_map->GetProductType() == libqeld::products::kProductTypeMap, "type is not map") && ok;
    // The road map locates its routing, search and weights sections.
    ok = Check(ShowSections(road_map) > 0, "the road map located no sections") && ok;
    road_map->Release();
  } else {
    ok = false;
  }

  std::printf("  Points of interest %s\n", sample.poi_path.c_str());
  ok = ShowArchive(sample.poi_path, {"product_type", "major", "minor", "map_sku"}) && ok;
  BaseMapFile* pois = OpenProduct(sample.poi_path, 2);
  if (pois != nullptr) {
    ShowProductHeader(pois);
    ok = Check(pois->GetDependencyName().GetText() == sample.name, "dependency is not the road map") && ok;
    ok = Check(ShowSections(pois) == 4, "not the four sections written") && ok;
    ok = ShowPointsOfInterest(pois) && ok;
    pois->Release();
  } else {
    ok = false;
  }
  return ok;
}

}  // namespace kj8host
