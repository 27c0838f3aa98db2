#include "libqeld/io/patricia_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "libqeld/io/memory_istream.h"
#include "libqeld/io/standard_coder.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/patricia_index_writer.h"

namespace libqeld {
namespace io {
namespace {

using libutils::VornString;

// Bytes before the index, so that every position the reader follows must be
// absolute in the stream.
constexpr uint32_t kIndexStart = 5;

std::vector<uint8_t> Payload(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

class PatriciaReaderTest : public testing::CoderTest {
 protected:
  // An index of `keys` (each key's payload: its u32 value) at kIndexStart.
  MemoryIStream* Index(const std::map<std::string, uint32_t>& keys) {
    formats::PatriciaIndexWriter writer;
    for (const auto& key : keys) writer.Add(key.first, Payload(key.second));
    return Index(writer);
  }

  MemoryIStream* Index(const formats::PatriciaIndexWriter& writer) {
    formats::BitOStream out;
    formats::CodeWriter(&out).Raw(std::vector<uint8_t>(kIndexStart, 0xEE));
    EXPECT_EQ(kErrNone, writer.Write(&out));
    return Input(out.Bytes());
  }

  // Looks `key` up from the index header; its payload on kErrNone.
  ErrorType Lookup(MemoryIStream* stream, const std::string& key, uint32_t* value) {
    EXPECT_EQ(kErrNone, stream->Seek(kIndexStart));
    PatriciaReader reader(stream);
    return reader.GetPayload<StandardCoder>(key.c_str(), value);
  }

  // Every key of the iteration with its payload, in the order visited.
  ErrorType Iterate(MemoryIStream* stream, std::vector<std::pair<std::string, uint32_t>>* visited) {
    EXPECT_EQ(kErrNone, stream->Seek(kIndexStart));
    PatriciaReader reader(stream);
    PatriciaReader::Iterator iterator;
    ErrorType error = reader.Begin(&iterator);
    for (int guard = 0; error == kErrNone && !iterator.IsEnd() && guard < 10000; ++guard) {
      VornString<> key;
      iterator.GetKey(&key);
      uint32_t value = 0;
      error = iterator.Value<StandardCoder>(&value);
      if (error != kErrNone) break;
      visited->emplace_back(std::string(key.GetText(), key.GetByteLength()), value);
      error = iterator.Advance();
    }
    return error;
  }
};

// Keys chosen for the shapes of the trie: a key extended by one letter (x,
// xy), branches after an odd number of nibbles (ab / b share only the 6 of
// 0x61 and 0x62), keys that continue with bytes below 0x10 where another key
// ends (a / a\x05, "" / \x01), shared prefixes (abc / abd), and a key longer
// than one node's label.
const std::map<std::string, uint32_t>& ShapeKeys() {
  static const std::map<std::string, uint32_t> keys = {
      {"x", 1},       {"xy", 2},   {"a", 3},   {std::string("a\x05"), 4},
      {"ab", 5},      {"abc", 6},  {"abd", 7}, {"b", 8},
      {"\x01", 9},    {"", 10},    {"Z", 11},  {std::string(300, 'k') + "end", 12},
      {"ccli/40", 13}};
  return keys;
}

TEST_F(PatriciaReaderTest, FindsEveryStoredKeyWithItsPayload) {
  MemoryIStream* stream = Index(ShapeKeys());
  for (const auto& key : ShapeKeys()) {
    uint32_t value = 0;
    EXPECT_EQ(kErrNone, Lookup(stream, key.first, &value)) << "key " << key.first;
    EXPECT_EQ(key.second, value) << "key " << key.first;
  }
}

TEST_F(PatriciaReaderTest, MissesAreNotFound) {
  MemoryIStream* stream = Index(ShapeKeys());
  const char* const misses[] = {
      "xyz",         // extends a stored key
      "abcd",        // extends a stored key at a shared branch
      "c",           // shares the first nibble of a, ab, b only (odd label)
      "q",           // shares nothing
      "xz",          // differs from xy in the last letter
      "a\x06",       // differs from a\x05 in the low nibble only
      "\x02",        // differs from \x01 in the low nibble only
      "cc",          // prefix of a stored key without an entry of its own
      "ccli/4",      // the same, deeper down
      "kkk",         // prefix of the long key
  };
  for (const char* key : misses) {
    uint32_t value = 0xABCD;
    EXPECT_EQ(kErrNotFound, Lookup(stream, key, &value)) << "key " << key;
  }
}

TEST_F(PatriciaReaderTest, EmptyKeyIsFoundOnlyWhenStored) {
  uint32_t value = 0;
  EXPECT_EQ(kErrNone, Lookup(Index({{"", 7}, {"e", 8}}), "", &value));
  EXPECT_EQ(7u, value);
  EXPECT_EQ(kErrNotFound, Lookup(Index({{"e", 8}, {"f", 9}}), "", &value));
  // A key of one byte below 0x10 shares the first nibble with the NUL.
  EXPECT_EQ(kErrNotFound, Lookup(Index({{"\x03", 8}, {"f", 9}}), "", &value));
}

TEST_F(PatriciaReaderTest, IteratesInByteOrderWithPayloads) {
  std::vector<std::pair<std::string, uint32_t>> visited;
  ASSERT_EQ(kErrNone, Iterate(Index(ShapeKeys()), &visited));
  // std::map orders std::string keys by unsigned byte values.
  std::vector<std::pair<std::string, uint32_t>> expected(ShapeKeys().begin(), ShapeKeys().end());
  // The empty key and \x01 come first; GetKey ends at the first NUL, so the
  // text of "a\x05" reads in full.
  EXPECT_EQ(expected, visited);
  // x before xy.
  auto x = std::find(visited.begin(), visited.end(), std::make_pair(std::string("x"), 1u));
  ASSERT_NE(visited.end(), x);
  EXPECT_EQ("xy", (x + 1)->first);
}

TEST_F(PatriciaReaderTest, OneKeyIndexEndsAfterTheFirstAdvance) {
  MemoryIStream* stream = Index({{"only", 42}});
  ASSERT_EQ(kErrNone, stream->Seek(kIndexStart));
  PatriciaReader reader(stream);
  PatriciaReader::Iterator iterator;
  ASSERT_EQ(kErrNone, reader.Begin(&iterator));
  ASSERT_FALSE(iterator.IsEnd());
  VornString<> key;
  iterator.GetKey(&key);
  EXPECT_STREQ("only", key.GetText());
  uint32_t value = 0;
  EXPECT_EQ(kErrNone, iterator.Value<StandardCoder>(&value));
  EXPECT_EQ(42u, value);
  EXPECT_EQ(kErrNone, iterator.Advance());
  EXPECT_TRUE(iterator.IsEnd());
  EXPECT_EQ(kErrNone, iterator.Advance());
  EXPECT_TRUE(iterator.IsEnd());
}

TEST_F(PatriciaReaderTest, IndexOfNoKeyIsEmpty) {
  MemoryIStream* stream = Index(std::map<std::string, uint32_t>());
  std::vector<std::pair<std::string, uint32_t>> visited;
  EXPECT_EQ(kErrNone, Iterate(stream, &visited));
  EXPECT_TRUE(visited.empty());
  uint32_t value = 0;
  EXPECT_EQ(kErrNotFound, Lookup(stream, "", &value));
  EXPECT_EQ(kErrNotFound, Lookup(stream, "a", &value));
}

TEST_F(PatriciaReaderTest, LookupWorksFromVornStringKeys) {
  MemoryIStream* stream = Index(ShapeKeys());
  ASSERT_EQ(kErrNone, stream->Seek(kIndexStart));
  PatriciaReader reader(stream);
  uint32_t value = 0;
  EXPECT_EQ(kErrNone, reader.GetPayload<StandardCoder>(VornString<>("abd"), &value));
  EXPECT_EQ(7u, value);
}

TEST_F(PatriciaReaderTest, MissWritesOneErrorLinePerLevel) {
  MemoryIStream* stream = Index(ShapeKeys());
  platform::android::LogCapture capture;
  uint32_t value = 0;
  ASSERT_EQ(kErrNotFound, Lookup(stream, "xz", &value));
  const std::string text = capture.Texts();
  EXPECT_NE(std::string::npos, text.find("libqeld/io/patricia_reader\":")) << text;
  EXPECT_NE(std::string::npos, text.find("Seek\n")) << text;
  EXPECT_NE(std::string::npos, text.find("GetPayload")) << text;
}

// --- Malformed indexes: every one ends in an error code, never a crash, an
// overrun or an endless walk.

TEST_F(PatriciaReaderTest, KeyLongerThanTheStatedKeyBufferOverflows) {
  formats::PatriciaIndexWriter writer;
  writer.Add("short", Payload(1));
  writer.Add("a much longer key than stated", Payload(2));
  writer.SetKeyBufferSize(12);  // 6 bytes: room for "short" and its NUL only
  MemoryIStream* stream = Index(writer);
  std::vector<std::pair<std::string, uint32_t>> visited;
  EXPECT_EQ(kErrOverflow, Iterate(stream, &visited));
  // A lookup does not use the key buffer.
  uint32_t value = 0;
  EXPECT_EQ(kErrNone, Lookup(stream, "a much longer key than stated", &value));
  EXPECT_EQ(2u, value);
}

TEST_F(PatriciaReaderTest, KeyBufferBeyondTheBoundIsRefused) {
  formats::PatriciaIndexWriter writer;
  writer.Add("k", Payload(1));
  writer.SetKeyBufferSize(2 * PatriciaReader::kMaxKeyBytes + 2);
  std::vector<std::pair<std::string, uint32_t>> visited;
  EXPECT_EQ(kErrOverflow, Iterate(Index(writer), &visited));
}

TEST_F(PatriciaReaderTest, CyclesEndWithOverflow) {
  // Root without label whose sixteen children are the root itself.
  formats::BitOStream out;
  formats::CodeWriter writer(&out);
  writer.Raw(std::vector<uint8_t>(kIndexStart, 0)).U32(8).U32(kIndexStart + 8);
  writer.U8(0).U16(0xFFFF);
  for (int i = 0; i < 16; ++i) writer.U32(kIndexStart + 8);
  ASSERT_EQ(kErrNone, writer.Status());
  MemoryIStream* stream = Input(out.Bytes());
  uint32_t value = 0;
  EXPECT_EQ(kErrOverflow, Lookup(stream, "abc", &value));
  std::vector<std::pair<std::string, uint32_t>> visited;
  EXPECT_EQ(kErrOverflow, Iterate(stream, &visited));
}

TEST_F(PatriciaReaderTest, TruncatedIndexEndsTheWalk) {
  formats::PatriciaIndexWriter writer;
  for (const auto& key : ShapeKeys()) writer.Add(key.first, Payload(key.second));
  formats::BitOStream out;
  formats::CodeWriter(&out).Raw(std::vector<uint8_t>(kIndexStart, 0));
  ASSERT_EQ(kErrNone, writer.Write(&out));
  const std::vector<uint8_t>& whole = out.Bytes();
  // Every cut that leaves the header: lookups and the iteration fail or end,
  // within the bytes that are there.
  for (size_t cut = kIndexStart + 8; cut < whole.size(); cut += 7) {
    MemoryIStream* stream = Input(std::vector<uint8_t>(whole.begin(), whole.begin() + cut));
    uint32_t value = 0;
    const ErrorType found = Lookup(stream, "abd", &value);
    EXPECT_TRUE(found == kErrNone || found == kErrEndOfStream || found == kErrNotFound) << found;
    std::vector<std::pair<std::string, uint32_t>> visited;
    const ErrorType walked = Iterate(stream, &visited);
    EXPECT_TRUE(walked == kErrNone || walked == kErrEndOfStream) << walked;
  }
}

}  // namespace
}  // namespace io
}  // namespace libqeld
