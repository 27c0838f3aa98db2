/*
 * Builds small archives and checks what EpaReader makes of them: header fields, the size, checksum
 * and seal validations, properties and entries. Construct comes first, then the lookups; these,
 * the open resource and the iteration share one stream position, so one can disturb another. The
 * raw offsets used throughout follow the header: checksum at 10, the 20-byte seal at 14, index
 * offset at 34, data base at 38, and the name from 42 on. One test runs sha1sum through a shell
 * and needs that program to be installed.
 */
#include "libqeld/epa/epa_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "libqeld/container/map.h"
#include "libqeld/epa/epa_seal.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/memory_istream.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/io_test_files.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/epa_writer.h"
#include "tools/formats/product_builder.h"

namespace libqeld {
namespace epa {
namespace {

using io::testing::PatternBytes;
using io::testing::TempDir;
using libutils::VornString;

constexpr uint32_t kRoadsSize = 3000;

// The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513. The casts come before the
// shifts because a uint8_t would be promoted to a signed int, which a top byte of 0x80 or more
// shifted by 24 does not fit. The caller makes sure that at + 3 is still inside the vector.
uint32_t ReadLittleEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A product as the engine meets it: type, version and dependency properties,
// a property given twice, entries of several sizes (one empty) whose names
// include a name and its one-letter extension.
formats::ProductBuilder SampleProduct() {
  formats::ProductBuilder product("sample map", "map");
  product.SetDependency("base-sku")
      .SetProperty("copyright", "(c) sample")
      .AddEntry("roads", PatternBytes(kRoadsSize))
      .AddEntry("names", std::vector<uint8_t>(100, 'n'))
      .AddEntry("empty", {})
      .AddEntry("x", {1, 2, 3})
      .AddEntry("xy", {4, 5});
  return product;
}

std::vector<uint8_t> SampleArchive() {
  formats::EpaWriter writer = SampleProduct().Writer();
  // Stored twice: lookups find the first, the list keeps the later.
  writer.AddProperty("dup", "one");
  writer.AddProperty("dup", "two");
  return writer.Build();
}

// Gives each test readers that live until TearDown. A reader points at its stream and the stream
// at its buffer, so the three are kept together here and a test may hold several readers at once.
class EpaReaderTest : public memory::testing::MemoryManagerFixture {
 protected:
  // A constructed reader over a memory stream of `bytes`, valid for the rest
  // of the test; `constructed` receives Construct's code.
  EpaReader* Reader(const std::vector<uint8_t>& bytes, ErrorType* constructed = nullptr) {
    // Copies the bytes, so a caller may pass a temporary such as writer.Build() and still use the
    // reader afterwards.
    buffers_.push_back(bytes);
    streams_.emplace_back();
    EXPECT_EQ(kErrNone, streams_.back().Construct(buffers_.back().data(),
                                                   static_cast<uint32_t>(buffers_.back().size())));
    readers_.emplace_back(&streams_.back());
    const ErrorType error = readers_.back().Construct();
    // A caller that passes no pointer states that Construct has to succeed; one that passes a
    // pointer judges the code itself, as the test with damaged bytes does.
    if (constructed != nullptr) {
      *constructed = error;
    } else {
      EXPECT_EQ(kErrNone, error);
    }
    return &readers_.back();
  }

  // Readers go before the streams they point at, and both before the base class takes down the
  // memory manager.
  void TearDown() override {
    readers_.clear();
    streams_.clear();
    MemoryManagerFixture::TearDown();
  }

 private:
  // Lists rather than vectors, because adding an element to a list does not move the others:
  // streams hold addresses into buffers_, readers hold addresses of streams_, and tests hold
  // addresses of readers_.
  std::list<std::vector<uint8_t>> buffers_;
  std::list<io::MemoryIStream> streams_;
  std::list<EpaReader> readers_;
};

TEST_F(EpaReaderTest, ArchiveFileFromTheTestKitValidates) {
  // Declared before the stream and the reader, so it is destroyed after them and the directory is
  // still there while the file is open.
  TempDir dir;
  const std::string path = dir.Path() + "/sample.epa";
  ASSERT_TRUE(SampleProduct().WriteFile(path));
  io::FileIStream file;
  ASSERT_EQ(kErrNone, file.Open(path.c_str(), io::kFileModeReadBinary, 0));
  EpaReader reader(&file);
  ASSERT_EQ(kErrNone, reader.Construct());
  EXPECT_EQ(kErrNone, reader.Validate());
  EXPECT_STREQ("sample map", reader.GetName().GetText());
  EXPECT_EQ(0, std::memcmp("QELDA1", reader.GetTag(), EpaReader::kTagSize));
  VornString<> type;
  EXPECT_EQ(kErrNone, reader.GetProperty("product_type", &type));
  EXPECT_STREQ("map", type.GetText());
}

// Compares the getters with the raw bytes at their offsets, which pins both the header layout and
// its little-endian byte order.
TEST_F(EpaReaderTest, HeaderFieldsAreThoseWritten) {
  const std::vector<uint8_t> bytes = SampleArchive();
  EpaReader* reader = Reader(bytes);
  EXPECT_EQ(bytes.size(), reader->GetFileSize());
  EXPECT_EQ(ReadLittleEndian32(bytes, 10), reader->GetChecksum());
  EXPECT_EQ(0, std::memcmp(bytes.data() + 14, reader->GetSeal(), EpaReader::kSealSize));
  EXPECT_EQ(ReadLittleEndian32(bytes, 34), reader->GetIndexOffset());
  EXPECT_EQ(ReadLittleEndian32(bytes, 38), reader->GetDataBase());
  EXPECT_EQ(kErrNone, reader->Validate());
}

// Sha1sum of the sealed part with the constant appended, and zlib's CRC-32
// of everything from offset 14, against what the archive stores.
TEST_F(EpaReaderTest, SealAndChecksumAgreeWithSha1sumAndZlib) {
  const std::vector<uint8_t> bytes = SampleArchive();
  const uint32_t index_offset = ReadLittleEndian32(bytes, 34);
  // The hashed range starts at the index offset field itself, not at the end of the header, and
  // stops where the directory begins. The constant follows these bytes; hashing it first would
  // give another digest.
  std::vector<uint8_t> sealed(bytes.begin() + 34, bytes.begin() + index_offset);
  sealed.insert(sealed.end(), GetSealConstant(), GetSealConstant() + kSealConstantSize);
  TempDir dir;
  const std::string path = dir.Write("sealed", sealed);
  ASSERT_FALSE(path.empty());
  FILE* pipe = popen(("sha1sum '" + path + "'").c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  // One byte longer than the 40 digits and zeroed, so the text is terminated after fread. sha1sum
  // prints the digest before the file name, so the first 40 characters are enough.
  char hex[41] = {};
  ASSERT_EQ(40u, std::fread(hex, 1, 40, pipe));
  pclose(pipe);
  std::string stored;
  for (int i = 0; i < 20; ++i) {
    char digits[3];
    // Two digits with a leading zero, as sha1sum prints them: the byte 0x0a has to become "0a", or
    // the strings would differ in length.
    std::snprintf(digits, sizeof(digits), "%02x", bytes[14 + i]);
    stored += digits;
  }
  EXPECT_EQ(std::string(hex), stored);

  // The inner call with Z_NULL returns zlib's starting value. The range begins just after the
  // checksum field, which therefore does not cover itself but does cover the seal, so a writer has
  // to store the seal before it computes the checksum.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), bytes.data() + 14, static_cast<uInt>(bytes.size() - 14));
  EXPECT_EQ(static_cast<uint32_t>(crc), ReadLittleEndian32(bytes, 10));
  EpaReader* reader = Reader(bytes);
  EXPECT_EQ(kErrNone, reader->ValidateChecksum());
  EXPECT_EQ(kErrNone, reader->ValidateSeal());
}

// Every byte from offset 14 on is covered by the checksum; the sealed part
// (index offset up to the directory) also by the seal; the directory and the
// entries' bytes only by the checksum.
TEST_F(EpaReaderTest, EveryChangedByteFailsTheChecksumAndSealedBytesTheSeal) {
  const std::vector<uint8_t> original = SampleArchive();
  const uint32_t index_offset = ReadLittleEndian32(original, 34);
  // Each pass adds a copy of the archive that stays until TearDown, so memory grows with the
  // square of the archive's size; the sample should remain small.
  for (size_t at = 14; at < original.size(); ++at) {
    std::vector<uint8_t> bytes = original;
    // Flips a single bit, so the byte is sure to differ from the stored one, and CRC-32 detects
    // every single-bit change.
    bytes[at] ^= 0x20;
    ErrorType constructed = kErrNone;
    EpaReader* reader = Reader(bytes, &constructed);
    EXPECT_EQ(kErrInvalidChecksum, reader->ValidateChecksum()) << "byte " << at;
    // Some changes make Construct itself fail. Validate is asked only after a successful
    // Construct, while the checksum and the seal are checked in either case.
    if (constructed == kErrNone) {
      // Holds for sealed bytes too, so Validate has to judge the checksum before the seal.
      EXPECT_EQ(kErrInvalidChecksum, reader->Validate()) << "byte " << at;
    }
    const ErrorType sealed = reader->ValidateSeal();
    // Offsets 14 to 33 are the stored seal, which then no longer matches the computed one; 34 to
    // 37 are the index offset.
    if (at < 38) {
      // The index offset itself: a moved (or impossible) sealed part.
      EXPECT_TRUE(sealed == kErrInvalidSeal || sealed == kErrInvalidSize) << "byte " << at;
    } else if (at < index_offset) {
      EXPECT_EQ(kErrInvalidSeal, sealed) << "byte " << at;
    } else {
      EXPECT_EQ(kErrNone, sealed) << "byte " << at;
    }
  }
}

// Long ranges are read in several large blocks, the last one partly filled:
// bytes at block edges and the very last byte still count.
TEST_F(EpaReaderTest, LongArchiveIsCheckedToItsLastByte) {
  formats::EpaWriter writer;
  writer.SetName("long");
  writer.AddEntry("data", PatternBytes(3 * EpaReader::kLargeBlockSize + 1234));
  const std::vector<uint8_t> original = writer.Build();
  EXPECT_EQ(kErrNone, Reader(original)->Validate());
  // Blocks are counted from offset 14, where the checksum starts. The four places are the last
  // byte of the first block, the first byte of the second, the first byte of the fourth, and the
  // end of the file.
  const size_t edges[] = {14 + EpaReader::kLargeBlockSize - 1, 14 + EpaReader::kLargeBlockSize,
                          14 + 3 * EpaReader::kLargeBlockSize, original.size() - 1};
  for (size_t at : edges) {
    std::vector<uint8_t> bytes = original;
    bytes[at] ^= 0x01;
    EXPECT_EQ(kErrInvalidChecksum, Reader(bytes)->Validate()) << "byte " << at;
  }
}

// One byte too many and one too few. Construct still accepts both archives, so the wrong size
// comes to light only in ValidateSize and Validate.
TEST_F(EpaReaderTest, SizeMismatchFailsFirst) {
  std::vector<uint8_t> longer = SampleArchive();
  longer.push_back(0);
  std::vector<uint8_t> shorter = SampleArchive();
  shorter.pop_back();
  for (const std::vector<uint8_t>* bytes : {&longer, &shorter}) {
    EpaReader* reader = Reader(*bytes);
    EXPECT_EQ(kErrInvalidSize, reader->ValidateSize());
    // Starts after the direct ValidateSize call, so the captured text comes from Validate alone.
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrInvalidSize, reader->Validate());
    // Validate stopped at the size: its own line, none from the checksum.
    const std::string text = capture.Texts();
    // The line end in the search text matters: it matches the report made by Validate and not one
    // that names ValidateSize.
    EXPECT_NE(std::string::npos, text.find("Validate\n")) << text;
    EXPECT_EQ(std::string::npos, text.find("ValidateChecksum")) << text;
  }
}

// Reader is called without a result pointer, so Construct has to accept these offsets and the
// refusal has to come from ValidateSeal. The last value lies just below the top of 32 bits, where
// adding to it could wrap around.
TEST_F(EpaReaderTest, IndexOffsetOutsideTheFileIsRefused) {
  struct Case {
    const char* what;
    uint32_t index_offset;
  };
  const std::vector<uint8_t> original = SampleArchive();
  const Case cases[] = {
      {"zero", 0},
      {"inside the fixed fields", 33},
      {"one past the end", static_cast<uint32_t>(original.size()) + 1},
      {"far beyond", 0xFFFFFFF0u},
  };
  for (const Case& test : cases) {
    std::vector<uint8_t> bytes = original;
    // Writes the value lowest byte first into the index offset field: 33 becomes 21 00 00 00 in
    // hexadecimal.
    for (int i = 0; i < 4; ++i) bytes[34 + i] = static_cast<uint8_t>(test.index_offset >> (8 * i));
    EXPECT_EQ(kErrInvalidSize, Reader(bytes)->ValidateSeal()) << test.what;
  }
}

TEST_F(EpaReaderTest, PropertyLookupsReadOnlyAsFarAsNeeded) {
  const std::vector<uint8_t> bytes = SampleArchive();
  EpaReader* reader = Reader(bytes);
  // The properties in stored order: product_type, major, minor, map_sku,
  // copyright, dup, dup.
  VornString<> value;
  ASSERT_EQ(kErrNone, reader->GetProperty("product_type", &value));
  EXPECT_STREQ("map", value.GetText());
  uint32_t position = 0;
  ASSERT_EQ(kErrNone, reader->Tell(&position));
  // Header, name (4 + 11), count (4), "product_type" (4 + 13), "map" (4 + 4).
  EXPECT_EQ(42u + 15 + 4 + 17 + 8, position);

  const struct {
    const char* name;
    const char* value;
  } found[] = {{"major", "3"}, {"minor", "4"}, {"map_sku", "base-sku"}, {"copyright", "(c) sample"}, {"dup", "one"}};
  for (const auto& property : found) {
    EXPECT_EQ(kErrNone, reader->GetProperty(property.name, &value)) << property.name;
    EXPECT_STREQ(property.value, value.GetText()) << property.name;
  }
  // "minor" is stored before "dup", which was looked up last, so a search has to start again from
  // the first pair and not from where the stream stands.
  EXPECT_EQ(kErrNone, reader->GetProperty(VornString<>("minor"), &value));
  EXPECT_STREQ("4", value.GetText());

  // Absent (also a prefix, and a name that differs in case): every pair read.
  for (const char* name : {"absent", "maj", "Major"}) {
    EXPECT_EQ(kErrNotFound, reader->GetProperty(name, &value)) << name;
    ASSERT_EQ(kErrNone, reader->Tell(&position));
    // The directory begins where the properties end, so this position shows that the search read
    // the last pair and went no further.
    EXPECT_EQ(reader->GetIndexOffset(), position) << name;
  }
}

TEST_F(EpaReaderTest, ArchiveWithoutPropertiesHasNone) {
  formats::EpaWriter writer;
  writer.SetName("bare");
  writer.AddEntry("e", {9});
  EpaReader* reader = Reader(writer.Build());
  VornString<> value;
  // Finding no property is an ordinary answer here and must not leave an error line.
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotFound, reader->GetProperty("product_type", &value));
  EXPECT_EQ("", capture.Texts());
  EXPECT_EQ(kErrNone, reader->Validate());
}

// Orders VornStrings by their bytes, for the property map.
struct TextOrder {
  static bool IsLess(const VornString<>& a, const VornString<>& b) { return std::strcmp(a.GetText(), b.GetText()) < 0; }
  static bool IsEqual(const VornString<>& a, const VornString<>& b) { return std::strcmp(a.GetText(), b.GetText()) == 0; }
};

TEST_F(EpaReaderTest, PropertyListKeepsTheLaterOfRepeatedNames) {
  EpaReader* reader = Reader(SampleArchive());
  container::Map<VornString<>, VornString<>, TextOrder> properties;
  ASSERT_EQ(kErrNone, properties.Construct());
  ASSERT_EQ(kErrNone, reader->GetPropertyList(&properties));
  // Seven pairs are stored, and the two named dup share one place in the map.
  EXPECT_EQ(6u, properties.Count());
  const struct {
    const char* name;
    const char* value;
  } expected[] = {{"product_type", "map"}, {"major", "3"},        {"minor", "4"},
                  {"map_sku", "base-sku"}, {"copyright", "(c) sample"}, {"dup", "two"}};
  for (const auto& property : expected) {
    auto* node = properties.Find(VornString<>(property.name));
    ASSERT_NE(nullptr, node) << property.name;
    EXPECT_STREQ(property.value, node->value.GetText()) << property.name;
  }
}

TEST_F(EpaReaderTest, ResourcesAreReadRelativeToTheirFirstByte) {
  EpaReader* reader = Reader(SampleArchive());
  uint32_t size = 0;
  // Before a resource has been opened there is no size to report.
  EXPECT_EQ(kErrNotFound, reader->GetResourceSize(&size));

  ASSERT_EQ(kErrNone, reader->OpenResource("roads"));
  ASSERT_EQ(kErrNone, reader->GetResourceSize(&size));
  EXPECT_EQ(kRoadsSize, size);
  // Positions count from the entry's first byte once a resource is open, so 0 is the start of
  // "roads" and not of the file.
  ASSERT_EQ(kErrNone, reader->Seek(0));
  // Preset to a value other than 0, so the 0 expected below has to come from Tell.
  uint32_t position = 99;
  ASSERT_EQ(kErrNone, reader->Tell(&position));
  EXPECT_EQ(0u, position);
  std::vector<uint8_t> read(kRoadsSize);
  uint32_t count = 0;
  ASSERT_EQ(kErrNone, reader->ReadBytes(read.data(), kRoadsSize, &count));
  EXPECT_EQ(PatternBytes(kRoadsSize), read);
  ASSERT_EQ(kErrNone, reader->Seek(1000));
  uint8_t byte = 0;
  // The count pointer is optional; null is passed when the caller does not need the number of
  // bytes read.
  ASSERT_EQ(kErrNone, reader->ReadBytes(&byte, 1, nullptr));
  EXPECT_EQ(io::testing::PatternByte(1000), byte);

  // An absent name leaves the open resource current.
  EXPECT_EQ(kErrNotFound, reader->OpenResource("road"));
  ASSERT_EQ(kErrNone, reader->GetResourceSize(&size));
  EXPECT_EQ(kRoadsSize, size);

  // "x" is also the beginning of "xy", so the bytes 1 and 3 show that the exact name was opened.
  ASSERT_EQ(kErrNone, reader->OpenResource(VornString<>("x")));
  ASSERT_EQ(kErrNone, reader->Seek(0));
  uint8_t x[3] = {};
  ASSERT_EQ(kErrNone, reader->ReadBytes(x, 3, nullptr));
  EXPECT_EQ(1, x[0]);
  EXPECT_EQ(3, x[2]);

  // An empty entry cannot be told from none.
  ASSERT_EQ(kErrNone, reader->OpenResource("empty"));
  EXPECT_EQ(kErrNotFound, reader->GetResourceSize(&size));
}

TEST_F(EpaReaderTest, FileEntriesAreAbsolute) {
  const std::vector<uint8_t> bytes = SampleArchive();
  EpaReader* reader = Reader(bytes);
  EpaFileEntry entry;
  ASSERT_EQ(kErrNone, reader->GetFileEntry("xy", &entry));
  EXPECT_EQ(2u, entry.size);
  // Stops the test before the indexing below could run past the vector.
  ASSERT_LE(entry.offset + 2, bytes.size());
  EXPECT_EQ(4, bytes[entry.offset]);
  EXPECT_EQ(5, bytes[entry.offset + 1]);
  ASSERT_EQ(kErrNone, reader->GetFileEntry(VornString<>("names"), &entry));
  EXPECT_EQ(100u, entry.size);
  EXPECT_EQ('n', bytes[entry.offset + 99]);

  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotFound, reader->GetFileEntry("nam", &entry));
  // The directory's lines, none of GetFileEntry's own.
  EXPECT_EQ(std::string::npos, capture.Texts().find("GetFileEntry")) << capture.Texts();
}

// Visits the entries while looking each one up through the same reader, and compares the two
// answers. The expected order is that of the names, in which "x" precedes its extension "xy", not
// the order in which the entries were added.
TEST_F(EpaReaderTest, IterationVisitsEntriesInNameOrderWithAbsoluteOffsets) {
  const std::vector<uint8_t> bytes = SampleArchive();
  EpaReader* reader = Reader(bytes);
  EpaReader::Iterator iterator;
  ASSERT_EQ(kErrNone, reader->Begin(&iterator));
  std::vector<std::string> names;
  while (!iterator.IsEnd()) {
    VornString<> name;
    iterator.GetKey(&name);
    EpaFileEntry entry;
    ASSERT_EQ(kErrNone, iterator.Value(&entry));
    names.push_back(name.GetText());
    EpaFileEntry looked_up;
    ASSERT_EQ(kErrNone, reader->GetFileEntry(name, &looked_up)) << name.GetText();
    EXPECT_EQ(looked_up.offset, entry.offset) << name.GetText();
    EXPECT_EQ(looked_up.size, entry.size) << name.GetText();
    // The end may equal the file size, which is the case for an entry that finishes with the last
    // byte.
    EXPECT_LE(entry.offset + entry.size, bytes.size());
    EXPECT_GE(entry.offset, reader->GetDataBase());
    // The lookup moved the stream; the iteration starts again from the
    // directory, so find our place by walking from the start.
    ASSERT_EQ(kErrNone, reader->Begin(&iterator));
    // One step for each name already seen: after "empty" one Advance leads to "names", and after
    // all five names the fifth Advance reaches the end and stops the outer loop.
    for (size_t i = 0; i < names.size(); ++i) ASSERT_EQ(kErrNone, iterator.Advance());
  }
  EXPECT_EQ((std::vector<std::string>{"empty", "names", "roads", "x", "xy"}), names);
}

}  // namespace
}  // namespace epa
}  // namespace libqeld
