/*
 * Tests how a product archive turns into a File object and how that object ends. Archives are
 * built in memory, some are then damaged, and Write or WriteBytes puts them on disk; the path goes
 * to File::ValidateProductAndGetType, to File::Create through CreateOk and CreateFails, or to Open
 * on a MapFile made by hand. These routes differ in what they check and which codes they return,
 * so several tests run the same bytes through two of them. A file that was made is given back with
 * Release inside the test, while the fixture's data cache still exists.
 */
#include "libqeld/products/file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/map/apt/file.h"
#include "libqeld/map/buildings/file.h"
#include "libqeld/map/landmarks/file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/models/file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/map/speedcameras/file.h"
#include "libqeld/map/store_map_file.h"
#include "libqeld/map/traffic/file.h"
#include "libqeld/map/world_map_file.h"
#include "libqeld/products/listener_interface.h"
#include "libqeld/products/product_registry_interface.h"
#include "libqeld/resources/poi_file.h"
#include "libqeld/resources/shield_lib_file.h"
#include "libqeld/resources/textures_file.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/products/product_fixture.h"
#include "tools/formats/content_products.h"
#include "tools/formats/product_builder.h"
#include "tools/formats/road_map_builder.h"

namespace libqeld {
namespace products {
namespace {

using libutils::VornString;

class ProductFileTest : public testing::ProductFixture {};

// True also for a class derived from T, and false for a null file. As a template it yields one
// plain function pointer per class, which is what the table below stores.
template <class T>
bool IsA(File* file) {
  return dynamic_cast<T*>(file) != nullptr;
}

struct TypeCase {
  // Used as the product_type text in the archive, so it must match the accepted spelling exactly;
  // it also labels failures.
  const char* name;
  int32_t type;
  bool (*is_class)(File*);
};

// A row's class must be neither the same as nor a base of another row's class, or the match count
// in the first test would exceed one.
const TypeCase kTypeCases[] = {
    {"worldmap", kProductTypeWorldMap, IsA<map::WorldMapFile>},
    {"world", kProductTypeStoreMap, IsA<map::StoreMapFile>},
    {"map", kProductTypeMap, IsA<map::MapFile>},
    {"building", kProductTypeBuilding, IsA<map::buildings::File>},
    {"poi", kProductTypePoi, IsA<map::pois::File>},
    {"landmark", kProductTypeLandmark, IsA<map::landmarks::File>},
    {"traffic", kProductTypeTraffic, IsA<map::traffic::tmc::File>},
    {"address_point", kProductTypeAddressPoint, IsA<map::apt::File>},
    {"poi_resources", kProductTypePoiResources, IsA<resources::PoiFile>},
    {"texture_resources", kProductTypeTextureResources, IsA<resources::TexturesFile>},
    {"shieldlib", kProductTypeShieldLib, IsA<resources::ShieldLibFile>},
    {"speedcamera", kProductTypeSpeedCamera, IsA<map::speedcameras::File>},
    {"locator", kProductTypeLocator, IsA<map::models::File>},
};

TEST_F(ProductFileTest, CreateBuildsTheClassOfEachTypeAndReadsItsHeader) {
  // Changes with each row, so an id that was fixed or carried over from the previous file would be
  // noticed.
  uint16_t product_id = 10;
  for (const TypeCase& row : kTypeCases) {
    SCOPED_TRACE(row.name);
    formats::ProductBuilder product = formats::SampleProduct(std::string("sample ") + row.name, row.name);
    product.SetDependency("base-sku");
    File* file = CreateOk(Write(product), product_id);
    // CreateOk returns null after a non-fatal failure, so the test must stop here before the
    // pointer is used.
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(row.is_class(file));
    // No other class matches: the rows name distinct leaf classes.
    int matching = 0;
    for (const TypeCase& other : kTypeCases) matching += other.is_class(file) ? 1 : 0;
    // The row's own check is part of the count, hence one and not zero.
    EXPECT_EQ(1, matching);
    EXPECT_EQ(row.type, file->GetProductType());
    EXPECT_EQ(product_id, file->GetProductId());
    EXPECT_EQ(3u, file->GetMajorVersion());
    EXPECT_EQ(4u, file->GetMinorVersion());
    EXPECT_STREQ(product.Name().c_str(), file->GetName().GetText());
    EXPECT_STREQ("base-sku", file->GetDependencyName().GetText());
    // Create hands the caller a single reference, so the Release below is the last one.
    EXPECT_EQ(1, file->GetReferenceCount());
    EXPECT_NE(io::SharedFileIStream::kNoFileId, file->GetFileId());
    file->Release();
    ++product_id;
  }
}

TEST_F(ProductFileTest, TypeNamesAreComparedExactly) {
  for (const TypeCase& row : kTypeCases) {
    // Starts at -1 so that the refusals below can show that a name which is not found leaves the
    // output unwritten.
    int32_t type = -1;
    EXPECT_EQ(kErrNone, File::GetProductTypeFromName(VornString<>(row.name), &type)) << row.name;
    EXPECT_EQ(row.type, type) << row.name;
  }
  // Near misses for a looser comparison: "Map" would pass if case were ignored, "map " if blanks
  // were trimmed, "ma" if only the given length were compared, and "maps" if only the known name's
  // length were.
  for (const char* name : {"Map", "MAP", "map ", " map", "ma", "maps", "", "poi-resources", "speedcamera\n"}) {
    int32_t type = -1;
    EXPECT_EQ(kErrNotSupported, File::GetProductTypeFromName(VornString<>(name), &type)) << name;
    EXPECT_EQ(-1, type) << name;
  }
  // Create refuses an unknown type after the version check; out untouched.
  EXPECT_EQ(kErrNotSupported, CreateFails(Write(formats::ProductBuilder("capital", "Map")), Out::kUntouched));
}

// The version is held as text, since signs, leading zeros and oversized numbers could not be told
// apart or expressed as integers.
struct VersionCase {
  const char* major;  // null: property absent
  const char* minor;
  ErrorType expected;
};

TEST_F(ProductFileTest, OnlyVersionThreeFourIsAccepted) {
  // Two refusals are kept apart. Text that parses to another pair, such as "3" and "5", gives
  // kErrProductInvalidVersion; a property that is absent, has a character other than a digit or
  // does not fit gives kErrProductInvalid. Leading zeros are harmless: "03" and "0004" still parse
  // to 3 and 4.
  const VersionCase cases[] = {
      {"3", "4", kErrNone},
      {"03", "0004", kErrNone},
      {"3", "5", kErrProductInvalidVersion},
      {"4", "4", kErrProductInvalidVersion},
      {"2", "4", kErrProductInvalidVersion},
      {"", "4", kErrProductInvalidVersion},  // empty parses as 0
      {"3", "", kErrProductInvalidVersion},
      {"3x", "4", kErrProductInvalid},
      {"3", "4.0", kErrProductInvalid},
      {" 3", "4", kErrProductInvalid},
      {"+3", "4", kErrProductInvalid},
      {"-3", "4", kErrProductInvalid},
      // Wraps to 3 in 32 bits, and 2^64 + 3 in 64 bits: still not 3.
      {"4294967299", "4", kErrProductInvalid},
      {"18446744073709551619", "4", kErrProductInvalid},
      {nullptr, "4", kErrProductInvalid},
      {"3", nullptr, kErrProductInvalid},
  };
  // The rows share one archive name, so the index gives each its own file, from v0.epa on.
  int index = 0;
  for (const VersionCase& row : cases) {
    // Null must be replaced before the text is joined, because appending a null pointer to a
    // std::string is undefined.
    SCOPED_TRACE(std::string("major '") + (row.major ? row.major : "(none)") + "' minor '" +
                 (row.minor ? row.minor : "(none)") + "'");
    // Properties are added one by one here, so a null in the row leaves that property out
    // entirely.
    formats::EpaWriter writer;
    writer.SetName("versioned");
    writer.AddProperty("product_type", "worldmap");
    if (row.major != nullptr) writer.AddProperty("major", row.major);
    if (row.minor != nullptr) writer.AddProperty("minor", row.minor);
    // The world map's own entries, so that a product it accepts also opens.
    const formats::ProductBuilder world = formats::SampleProduct("versioned", "worldmap");
    for (const std::string& entry : world.EntryNames()) writer.AddEntry(entry, world.EntryBytes(entry));
    const std::string path = WriteBytes(writer.Build(), "v" + std::to_string(index++) + ".epa");

    int32_t type = -1;
    EXPECT_EQ(row.expected, File::ValidateProductAndGetType(VornString<>(path.c_str()), &type));
    if (row.expected == kErrNone) {
      EXPECT_EQ(kProductTypeWorldMap, type);
      File* file = CreateOk(path);
      ASSERT_NE(nullptr, file);
      EXPECT_EQ(3u, file->GetMajorVersion());
      EXPECT_EQ(4u, file->GetMinorVersion());
      file->Release();
    } else {
      // CreateFails seeds the pointer with a marker address. Finding it unchanged means that
      // Create refused the product before writing its output.
      EXPECT_EQ(row.expected, CreateFails(path, Out::kUntouched));
    }
  }
}

TEST_F(ProductFileTest, VersionRefusalWritesNoErrorLineButMalformedVersionDoes) {
  formats::ProductBuilder newer("newer", "map");
  newer.SetVersion(3, 5);
  const std::string newer_path = Write(newer);
  formats::ProductBuilder malformed("malformed", "map");
  malformed.SetProperty("major", "3x");
  const std::string malformed_path = Write(malformed);

  // Made after both products are written, so that only lines logged during validation are
  // captured.
  platform::android::LogCapture capture(false);
  int32_t type = -1;
  EXPECT_EQ(kErrProductInvalidVersion, File::ValidateProductAndGetType(VornString<>(newer_path.c_str()), &type));
  // Has to come before the malformed product is validated, since the same capture collects the
  // lines of both calls.
  EXPECT_EQ("", capture.Texts());
  EXPECT_EQ(kErrProductInvalid, File::ValidateProductAndGetType(VornString<>(malformed_path.c_str()), &type));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [kErrProductInvalid] at \"libqeld/products/file\":"));
  EXPECT_NE(std::string::npos, capture.Texts().find("ValidateProductAndGetType"));
}

TEST_F(ProductFileTest, ValidationRefusesDamagedArchives) {
  formats::ProductBuilder product("sample", "poi");
  product.SetDependency("roads").AddEntry("header", std::vector<uint8_t>(300, 7));
  const std::vector<uint8_t> good = product.Build();

  // One byte less, and below one byte more, is enough to be refused: the size must match exactly.
  std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
  std::vector<uint8_t> grown = good;
  grown.push_back(0);
  // The archive name lies in the sealed part, right after the fixed header.
  std::vector<uint8_t> resealed = good;
  // Flipping a bit always changes the byte and keeps the length, so the size check passes and the
  // seal is what refuses the archive.
  resealed[formats::EpaWriter::kHeaderSize + 4] ^= 0x20;
  // Size, seal and version are all in order here; the missing product_type alone causes the
  // refusal.
  formats::EpaWriter no_type;
  no_type.SetName("untyped");
  no_type.AddProperty("major", "3");
  no_type.AddProperty("minor", "4");

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    ErrorType expected;
  } cases[] = {
      {"truncated", truncated, kErrInvalidSize},
      {"grown", grown, kErrInvalidSize},
      {"resealed", resealed, kErrInvalidSeal},
      {"untyped", no_type.Build(), kErrProductInvalid},
      {"tiny", {1, 2, 3}, kErrEndOfStream},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string path = WriteBytes(row.bytes, std::string(row.name) + ".epa");
    int32_t type = -1;
    EXPECT_EQ(row.expected, File::ValidateProductAndGetType(VornString<>(path.c_str()), &type));
    EXPECT_EQ(row.expected, CreateFails(path, Out::kUntouched));
  }
  EXPECT_EQ(kErrNotFound, CreateFails(dir_.Path() + "/absent.epa", Out::kUntouched));
}

// Shows that the version rule belongs to validation and not to Open: 0.9 opens here, though Create
// would refuse it.
TEST_F(ProductFileTest, OpenReadsTheHeaderWithoutCheckingTheVersion) {
  formats::RoadMapBuilder product("unversioned");
  product.SetProperty("major", "").SetProperty("minor", "9");
  const std::string path = Write(product.Product());
  // Made directly, without Create, so nothing has been validated and the type stays
  // kProductTypeNone until Open reads the header.
  map::MapFile* file = new map::MapFile(7);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(kProductTypeNone, file->GetProductType());
  EXPECT_EQ(kErrNone, file->Open(path.c_str(), io::kFileModeReadBinary, 0));
  EXPECT_EQ(kProductTypeMap, file->GetProductType());
  EXPECT_EQ(0u, file->GetMajorVersion());
  EXPECT_EQ(9u, file->GetMinorVersion());
  // No dependency was set on the builder; that leaves an empty name and is no error for Open.
  EXPECT_TRUE(file->GetDependencyName().IsEmpty());
  EXPECT_STREQ("unversioned", file->GetName().GetText());
  file->Release();
}

struct OpenCase {
  const char* name;
  const char* product_type;  // null: property absent
  const char* major;
  ErrorType expected;
};

// Open has its own code for a missing product_type: kErrNotFound, where validation answers
// kErrProductInvalid. A version that is absent or does not parse gives kErrProductInvalid in both.
TEST_F(ProductFileTest, OpenRefusesMissingOrUnknownHeaderProperties) {
  const OpenCase cases[] = {
      {"no type", nullptr, "3", kErrNotFound},
      {"unknown type", "roads", "3", kErrNotSupported},
      {"bad major", "map", "three", kErrProductInvalid},
      {"no major", "map", nullptr, kErrProductInvalid},
  };
  int index = 0;
  for (const OpenCase& row : cases) {
    SCOPED_TRACE(row.name);
    formats::EpaWriter writer;
    writer.SetName(row.name);
    if (row.product_type != nullptr) writer.AddProperty("product_type", row.product_type);
    if (row.major != nullptr) writer.AddProperty("major", row.major);
    writer.AddProperty("minor", "4");
    const std::string path = WriteBytes(writer.Build(), "o" + std::to_string(index++) + ".epa");
    map::MapFile* file = new map::MapFile(1);
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(row.expected, file->Open(path.c_str(), io::kFileModeReadBinary, 0));
    // A failed Open does not give up the object's reference, so it is released just as after a
    // success.
    file->Release();
  }
}

// Only notes the address of each file it is told about; it neither takes a reference nor frees
// anything.
class RecordingRegistry : public ProductRegistryInterface {
 public:
  ErrorType ReleaseProduct(File* file) override {
    released.push_back(file);
    return kErrNone;
  }
  // Good for comparing addresses only, as the files may already be destroyed.
  std::vector<File*> released;
};

TEST_F(ProductFileTest, LastReleaseDestroysTheFileAndTellsItsRegistry) {
  File* file = CreateOk(Write(formats::SampleProduct("registered", "landmark")));
  ASSERT_NE(nullptr, file);
  RecordingRegistry registry;
  // The file keeps a pointer to this local object, which must therefore outlive the last Release.
  file->SetRegistry(&registry);
  EXPECT_EQ(&registry, file->GetRegistry());
  // The count goes 1, 2, 1, 0, and the registry may hear of the file only at 0.
  file->AddRef();
  EXPECT_EQ(2, file->GetReferenceCount());
  file->Release();
  EXPECT_TRUE(registry.released.empty());
  const uint32_t heap_with_file = manager()->GetHeapUse();
  file->Release();
  ASSERT_EQ(1u, registry.released.size());
  EXPECT_EQ(file, registry.released[0]);
  // The registry frees nothing itself, so the drop shows that the release destroyed the file even
  // with a registry set.
  EXPECT_LT(manager()->GetHeapUse(), heap_with_file);
}

TEST_F(ProductFileTest, FailingClassOpenInsideCreateLeavesNoFileBehind) {
  // An address-point entry whose record claims more bytes than the file
  // holds: the product passes validation, and its class's open refuses it.
  formats::ProductBuilder product("broken", "address_point");
  product.AddEntry("aptstandard", std::vector<uint8_t>(0x0A0B, 1));
  std::vector<uint8_t> bytes = product.Build();
  // Asserted because without the rewrite the archive would be intact and the test would prove
  // nothing. The entry really holds 0x0A0B (2571) bytes; its record now claims 65536 times as
  // many.
  ASSERT_TRUE(formats::ProductBuilder::RewriteEntryRecord(&bytes, 0x0A0B, 0, 0x0A0B0000));
  const std::string path = WriteBytes(bytes, "broken.epa");

  // The heap a created and released product leaves behind (the data cache
  // keeps a record of each file id given back), measured after a first
  // product made the cache's first-use allocations; cached pages are
  // flushed before every measurement. A failed Create leaves the same.
  const std::string good_path = Write(formats::SampleProduct("good", "poi"));
  uint32_t heap[3] = {};
  for (uint32_t& use : heap) {
    File* file = CreateOk(good_path);
    ASSERT_NE(nullptr, file);
    file->Release();
    cache_->OnLowMemory();
    use = manager()->GetHeapUse();
  }
  // Growth per round must be steady before it can serve as a measure. If use were 1000, 1024 and
  // 1048, the failed Create below would have to end at 1072.
  EXPECT_EQ(heap[1] - heap[0], heap[2] - heap[1]);
  // A truncated archive gives the same code but leaves the pointer untouched. The null is what
  // shows that this failure came after validation, from the class's own open.
  EXPECT_EQ(kErrInvalidSize, CreateFails(path, Out::kNull));
  cache_->OnLowMemory();
  EXPECT_EQ(heap[2] - heap[1], manager()->GetHeapUse() - heap[2]);
}

TEST_F(ProductFileTest, ListenerBaseVersionsAcceptEverything) {
  // Overrides nothing, so it compiles only while the interface has no pure virtual method, and the
  // calls below reach the base versions.
  class NoOpListener : public ListenerInterface {};
  NoOpListener listener;
  File* file = CreateOk(Write(formats::SampleProduct("listened", "traffic")));
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(kErrNone, listener.Load(file));
  EXPECT_EQ(kErrNone, listener.Unload(file));
  file->Release();
}

}  // namespace
}  // namespace products
}  // namespace libqeld
