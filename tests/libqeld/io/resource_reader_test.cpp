// Resource container reader: texts by index from containers written by the
// test kit, the header checks, and malformed tables (no entries, tables and
// entries outside the stream, entries that run backwards or lack a NUL).
#include "libqeld/io/resource_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/resource_container_writer.h"

namespace libqeld {
namespace io {
namespace {

using String = libutils::VornString<>;
using formats::PatchU32;
using formats::ResourceContainerWriter;

// Open builds a reader and the fixture keeps it until TearDown, so tests work with plain pointers
// and can hold several readers at once.
class ResourceReaderTest : public testing::CoderTest {
 protected:
  // Constructs a reader on `bytes` placed after `lead` filler bytes, with the
  // stream positioned on the container.
  ErrorType Open(const std::vector<uint8_t>& bytes, ResourceReader** reader, uint32_t lead = 0) {
    std::vector<uint8_t> all(lead, 0xA5);
    all.insert(all.end(), bytes.begin(), bytes.end());
    MemoryIStream* stream = Input(all);
    // The reader takes the stream's current position as the start of the container, so the
    // position has to be set before Construct.
    EXPECT_EQ(kErrNone, stream->Seek(lead));
    readers_.emplace_back(new ResourceReader(stream));
    *reader = readers_.back().get();
    return (*reader)->Construct();
  }

  void TearDown() override {
    // The readers were built on streams from the base class's Input, so they go before CoderTest
    // tears down.
    readers_.clear();
    CoderTest::TearDown();
  }

 private:
  // When the vector grows it moves the pointers, not the readers, so pointers handed out by
  // earlier Open calls stay valid.
  std::vector<std::unique_ptr<ResourceReader>> readers_;
};

TEST_F(ResourceReaderTest, DecodesEveryEntryByIndex) {
  for (uint32_t lead : {0u, 7u}) {  // the container need not start the stream
    SCOPED_TRACE(lead);
    ResourceContainerWriter writer;
    // A text ends at its first NUL or at the end of its entry, whichever comes first. The fourth
    // entry therefore gives "two" without the p behind the NUL, and the fifth, which has no NUL,
    // gives all of "xyz".
    writer.Add("Restaurant").Add("").Add("Caf\xC3\xA9").AddRaw({'t', 'w', 'o', 0, 'p', 0}).AddRaw({'x', 'y', 'z'});
    ResourceReader* reader = nullptr;
    ASSERT_EQ(kErrNone, Open(writer.Build(), &reader, lead));
    const char* expected[] = {nullptr, "Restaurant", "", "Caf\xC3\xA9", "two", "xyz"};
    for (uint32_t i = 1; i <= 5; ++i) {
      SCOPED_TRACE(i);
      String text("previous");
      ASSERT_EQ(kErrNone, reader->Decode(i, &text));
      EXPECT_STREQ(expected[i], text.GetText());
    }
    String text("previous");
    EXPECT_EQ(kErrOverflow, reader->Decode(6, &text));
    EXPECT_STREQ("previous", text.GetText());
  }
}

TEST_F(ResourceReaderTest, ThreeWordTableHasEntriesOneAndTwo) {
  ResourceContainerWriter writer;
  writer.Add("first").Add("second");
  const std::vector<uint8_t> bytes = writer.Build();
  // A table of n words describes n - 1 numbered entries. Entry i runs from T[i - 1] to T[i], both
  // counted from container byte 4n, so with n = 3 the first entry starts at 12 + 16 = 28.
  ASSERT_EQ(3u, writer.TableWords());
  // T[0] = 16: entry 1 starts at the first byte after the table.
  ASSERT_EQ('f', bytes[16 + 4 * 3]);
  ResourceReader* reader = nullptr;
  ASSERT_EQ(kErrNone, Open(bytes, &reader));
  String text;
  EXPECT_EQ(kErrNone, reader->Decode(1, &text));
  EXPECT_STREQ("first", text.GetText());
  EXPECT_EQ(kErrNone, reader->Decode(2, &text));
  EXPECT_STREQ("second", text.GetText());
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrOverflow, reader->Decode(3, &text));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [kErrOverflow]")) << capture.Texts();
  EXPECT_NE(std::string::npos, capture.Texts().find("Decode\n")) << capture.Texts();
  // Adding 1 to this index in 32 bits wraps to 0, so a range check built on index + 1 would let it
  // through.
  EXPECT_EQ(kErrOverflow, reader->Decode(0xFFFFFFFFu, &text));
}

TEST_F(ResourceReaderTest, IndexZeroRunsFromTheTableSizeToTheFirstWord) {
  // n = 4, T = 16, 18, 20, 22: entry 0 is container bytes 4n + n = 20 up to
  // 4n + 16 = 32, which begin with the low byte of T[1] (18), then zeros.
  ResourceContainerWriter writer;
  writer.Add("A").Add("B").Add("C");
  ResourceReader* reader = nullptr;
  ASSERT_EQ(kErrNone, Open(writer.Build(), &reader));
  String text;
  // The start of entry i is the word before T[i]. For entry 0 that word is n itself, stored at
  // container offset 12 just ahead of T[0], so the text is made from table bytes.
  ASSERT_EQ(kErrNone, reader->Decode(0, &text));
  EXPECT_STREQ("\x12", text.GetText());
}

TEST_F(ResourceReaderTest, HeaderChecks) {
  struct Case {
    const char* what;
    uint32_t magic;
    uint32_t version;
    ErrorType result;
  };
  // Versions on both sides of 3 are refused, so neither an older nor a newer number passes. The
  // swapped magic is stored as FCMJ.
  const Case cases[] = {
      {"good", ResourceContainerWriter::kMagic, 3, kErrNone},
      {"version 2", ResourceContainerWriter::kMagic, 2, kErrNotSupported},
      {"version 4", ResourceContainerWriter::kMagic, 4, kErrNotSupported},
      {"byte-swapped magic", 0x4A4D4346, 3, kErrNotSupported},
      {"magic and version wrong", 0, 0, kErrNotSupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceContainerWriter writer;
    writer.SetMagic(c.magic).SetVersion(c.version).Add("x");
    platform::android::LogCapture capture;
    ResourceReader* reader = nullptr;
    EXPECT_EQ(c.result, Open(writer.Build(), &reader));
    if (c.result != kErrNone) {
      EXPECT_NE(std::string::npos, capture.Texts().find("Construct\n")) << capture.Texts();
    }
  }
  // The stored magic is the text "JMCF".
  const std::vector<uint8_t> bytes = ResourceContainerWriter().Build();
  EXPECT_EQ("JMCF", std::string(bytes.begin(), bytes.begin() + 4));
}

TEST_F(ResourceReaderTest, HeaderCutShortIsAStreamFailure) {
  std::vector<uint8_t> bytes = ResourceContainerWriter().Add("x").Build();
  // Ten bytes end before n at offset 12. A cut inside the header gives kErrEndOfStream, while a
  // cut inside the table, as in MalformedTables, gives kErrInvalidSize.
  bytes.resize(10);
  ResourceReader* reader = nullptr;
  EXPECT_EQ(kErrEndOfStream, Open(bytes, &reader));
}

// Construct refuses a table that does not fit the stream, but the bounds of an entry are checked
// when Decode asks for it. A bad T[1] or T[2] therefore still constructs.
TEST_F(ResourceReaderTest, MalformedTables) {
  struct Case {
    const char* what;
    uint32_t patch_offset;  // container offset of a word to replace, 0 none
    uint32_t patch_value;
    uint32_t cut_to;        // container size after the patch, 0 keeps it
    ErrorType construct;
    uint32_t index;
    ErrorType decode;
  };
  // Entries "alpha" (6 bytes) and "beta" (5): n = 3, T = 16, 22, 27; the
  // container is 16 + 12 + 11 = 39 bytes.
  const Case cases[] = {
      {"n = 0 has no entry 0", 12, 0, 0, kErrNone, 0, kErrOverflow},
      {"n = 0 has no last entry", 12, 0, 0, kErrNone, 0xFFFFFFFFu, kErrOverflow},
      {"table beyond the stream", 12, 1000, 0, kErrInvalidSize, 0, kErrNone},
      {"table word count that wraps", 12, 0x40000000, 0, kErrInvalidSize, 0, kErrNone},
      {"table cut short", 0, 0, 24, kErrInvalidSize, 0, kErrNone},
      {"entry running backwards", 20, 30, 0, kErrNone, 2, kErrInvalidSize},
      {"entry beyond the stream", 24, 1000, 0, kErrNone, 2, kErrInvalidSize},
      {"entry start beyond the stream", 20, 0xFFFFFFF0u, 0, kErrNone, 2, kErrInvalidSize},
      {"huge entry", 24, 0xFFFFFFFFu, 0, kErrNone, 2, kErrInvalidSize},
      {"entries cut short", 0, 0, 30, kErrNone, 2, kErrInvalidSize},
      {"entry ending at the stream's end", 0, 0, 0, kErrNone, 2, kErrNone},
  };
  // Offset 12 is n, 20 is T[1] and 24 is T[2]. 0x40000000 words of 4 bytes make 2^32, which is 0
  // in 32 bits, so a wrapped table size would seem to fit. T[1] = 30 makes entry 2 run from 30
  // back to 27. Cut to 30 bytes, the container still holds the table, which ends at 28, but entry
  // 2 needs bytes 34 up to 39.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = ResourceContainerWriter().Add("alpha").Add("beta").Build();
    ASSERT_EQ(39u, bytes.size());
    if (c.patch_offset != 0) PatchU32(&bytes, c.patch_offset, c.patch_value);
    if (c.cut_to != 0) bytes.resize(c.cut_to);
    ResourceReader* reader = nullptr;
    ASSERT_EQ(c.construct, Open(bytes, &reader));
    if (c.construct != kErrNone) continue;
    String text("kept");
    platform::android::LogCapture capture;
    EXPECT_EQ(c.decode, reader->Decode(c.index, &text));
    if (c.decode != kErrNone) {
      // A refused Decode leaves the caller's text as it was.
      EXPECT_STREQ("kept", text.GetText());
      EXPECT_NE(std::string::npos, capture.Texts().find("Decode\n")) << capture.Texts();
    }
  }
}

TEST_F(ResourceReaderTest, EntryWithoutNulEndsAtItsLastByte) {
  ResourceContainerWriter writer;
  // The table's bound ends this text. The next entry follows directly, so reading on to a NUL
  // would give "no nulnext" with a length of 10 instead of 6.
  writer.AddRaw({'n', 'o', ' ', 'n', 'u', 'l'}).Add("next");
  ResourceReader* reader = nullptr;
  ASSERT_EQ(kErrNone, Open(writer.Build(), &reader));
  String text;
  ASSERT_EQ(kErrNone, reader->Decode(1, &text));
  EXPECT_STREQ("no nul", text.GetText());
  EXPECT_EQ(6u, text.GetByteLength());
  ASSERT_EQ(kErrNone, reader->Decode(2, &text));
  EXPECT_STREQ("next", text.GetText());
}

}  // namespace
}  // namespace io
}  // namespace libqeld
