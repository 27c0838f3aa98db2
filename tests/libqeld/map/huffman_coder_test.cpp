// Huffman codebooks: codebooks and coded bits written by the test kit's
// codebook writer (its own heap and tree), loaded and decoded by the engine.
#include "libqeld/compression/huffman_coder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/container/pair.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/map_coder.h"
#include "libqeld/io/standard_coder.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/huffman_codebook_writer.h"

namespace libqeld {
namespace compression {
namespace {

using io::testing::CoderTest;
using map::geometry::edges::Edge;
using map::navigation::BaseLane;
using map::navigation::NavigationBaseContent;
typedef std::vector<uint8_t> Bytes;
typedef HuffmanCoder<uint8_t, io::StandardCoder> ByteCoder;

// Bits "0110 1" as bytes, most significant bit first, zero padded.
Bytes BitsOf(const std::string& bits) {
  formats::BitOStream out;
  formats::CodeWriter writer(&out);
  for (char bit : bits) writer.Bits(bit == '1' ? 1 : 0, 1);
  writer.Align().U8(0);  // a spare byte so that the stream is never empty
  return out.Bytes();
}

Bytes CodebookOf(const formats::HuffmanCodebookWriter& book) {
  formats::BitOStream out;
  EXPECT_EQ(kErrNone, book.WriteCodebook(&out));
  return out.Bytes();
}

class HuffmanCoderTest : public CoderTest {
 protected:
  // Loads `book` into `coder` in mode 1.
  template <class Coder>
  ErrorType Load(Coder* coder, const formats::HuffmanCodebookWriter& book, int mode = 1) {
    EXPECT_EQ(kErrNone, coder->Construct());
    return coder->LoadCodebook(Input(CodebookOf(book)), mode);
  }

  // Decodes `count` symbols from `bits`.
  std::vector<uint8_t> DecodeAll(const ByteCoder& coder, const Bytes& bits, size_t count) {
    io::BitIStreamAdapter adapter(Input(bits));
    std::vector<uint8_t> out;
    for (size_t i = 0; i < count; ++i) {
      uint8_t symbol = 0;
      EXPECT_EQ(kErrNone, coder.Decode(&symbol, &adapter)) << "symbol " << i;
      out.push_back(symbol);
    }
    return out;
  }
};

// The worked examples: four symbols s0..s3 with their weights, and the code
// each symbol gets.
TEST_F(HuffmanCoderTest, WorkedExamplesGiveTheirCodes) {
  struct Case {
    std::vector<uint32_t> weights;
    std::vector<std::string> codes;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, {"00", "11", "10", "01"}},
      {{5, 2, 2, 1}, {"0", "10", "111", "110"}},
  };
  for (const Case& c : cases) {
    formats::HuffmanCodebookWriter book;
    for (size_t i = 0; i < c.weights.size(); ++i) book.AddU8(static_cast<uint8_t>('a' + i), c.weights[i]);
    std::string all;
    for (size_t i = 0; i < c.codes.size(); ++i) {
      EXPECT_EQ(c.codes[i], book.CodeText(i)) << "writer, symbol " << i;
      all += c.codes[i];
    }
    ByteCoder coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    // The codes as literal bits, each symbol once, then in reverse.
    std::string reverse;
    for (size_t i = c.codes.size(); i-- > 0;) reverse += c.codes[i];
    EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c', 'd', 'd', 'c', 'b', 'a'}), DecodeAll(coder, BitsOf(all + reverse), 8));
  }
  {  // The tree itself for 1, 1, 1, 1: node 2 joins s0 and s3, node 1 s2 and s1, the root nodes 2 and 1.
    formats::HuffmanCodebookWriter book;
    book.AddU8(0, 1).AddU8(1, 1).AddU8(2, 1).AddU8(3, 1);
    ByteCoder coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    EXPECT_EQ(0, coder.GetInternalNode(2).child0);
    EXPECT_EQ(6, coder.GetInternalNode(2).child1);
    EXPECT_EQ(4, coder.GetInternalNode(1).child0);
    EXPECT_EQ(2, coder.GetInternalNode(1).child1);
    EXPECT_EQ(5, coder.GetInternalNode(0).child0);
    EXPECT_EQ(3, coder.GetInternalNode(0).child1);
  }
}

// Many equal and near-equal weights exercise every tie rule of the heap; the
// engine must decode what the independent writer coded.
TEST_F(HuffmanCoderTest, DecodesWhatTheWriterCodedForRandomCodebooks) {
  struct Case {
    uint32_t seed;
    uint32_t symbols;
    uint32_t max_weight;
  };
  const Case cases[] = {{1, 2, 1}, {2, 3, 2}, {3, 17, 3}, {4, 64, 1}, {5, 200, 1000}, {6, 256, 4}, {7, 255, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    std::mt19937 random(c.seed);
    formats::HuffmanCodebookWriter book;
    for (uint32_t i = 0; i < c.symbols; ++i) {
      book.AddU8(static_cast<uint8_t>(i), static_cast<uint32_t>(random() % (static_cast<uint64_t>(c.max_weight) + 1)));
    }
    std::vector<size_t> message;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 2000; ++i) {
      message.push_back(random() % c.symbols);
      expected.push_back(static_cast<uint8_t>(message.back()));
    }
    formats::BitOStream bits;
    ASSERT_EQ(kErrNone, book.WriteCodes(&bits, message));
    formats::CodeWriter(&bits).Align().U8(0);
    ByteCoder coder;
    ASSERT_EQ(kErrNone, Load(&coder, book)) << "seed " << c.seed;
    EXPECT_EQ(expected, DecodeAll(coder, bits.Bytes(), expected.size())) << "seed " << c.seed;
  }
}

// The reader follows the file's order: the same entries in another order may
// code differently.
TEST_F(HuffmanCoderTest, EntryOrderOfTheFileDecidesTheCodes) {
  formats::HuffmanCodebookWriter forward;
  forward.AddU8('a', 1).AddU8('b', 1).AddU8('c', 1).AddU8('d', 1);
  formats::HuffmanCodebookWriter backward;
  backward.AddU8('d', 1).AddU8('c', 1).AddU8('b', 1).AddU8('a', 1);
  ByteCoder first;
  ByteCoder second;
  ASSERT_EQ(kErrNone, Load(&first, forward));
  ASSERT_EQ(kErrNone, Load(&second, backward));
  // "00" is the first entry in both files.
  EXPECT_EQ((std::vector<uint8_t>{'a', 'b'}), DecodeAll(first, BitsOf("0011"), 2));
  EXPECT_EQ((std::vector<uint8_t>{'d', 'c'}), DecodeAll(second, BitsOf("0011"), 2));
}

// Weight sums wrap at 2^32 exactly as the writer's.
TEST_F(HuffmanCoderTest, WeightSumsWrapAt32Bits) {
  formats::HuffmanCodebookWriter book;
  book.AddU8('a', 0xFFFFFFFFu).AddU8('b', 0xFFFFFFFFu).AddU8('c', 1).AddU8('d', 3).AddU8('e', 2);
  // a + b wraps to 0xFFFFFFFE, lighter than nothing else: the codes differ
  // from those of unbounded sums, and writer and reader must agree.
  ByteCoder coder;
  ASSERT_EQ(kErrNone, Load(&coder, book));
  formats::BitOStream bits;
  ASSERT_EQ(kErrNone, book.WriteCodes(&bits, {0, 1, 2, 3, 4, 4, 0}));
  formats::CodeWriter(&bits).Align().U8(0);
  EXPECT_EQ((std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'e', 'a'}), DecodeAll(coder, bits.Bytes(), 7));
}

TEST_F(HuffmanCoderTest, SymbolCountsAtTheEdges) {
  {  // Empty codebook: loads; decoding is refused.
    formats::HuffmanCodebookWriter book;
    ByteCoder coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    EXPECT_EQ(0u, coder.GetSymbolCount());
    io::BitIStreamAdapter bits(Input(BitsOf("1")));
    uint8_t symbol = 0;
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrInvalidCodebook, coder.Decode(&symbol, &bits));
    EXPECT_NE(std::string::npos, capture.Texts().find("kErrInvalidCodebook"));
  }
  {  // One symbol: every decode yields it without consuming a bit.
    formats::HuffmanCodebookWriter book;
    book.AddU16(0xBEEF, 9);
    HuffmanCoder<uint16_t, io::StandardCoder> coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    io::BitIStreamAdapter bits(Input(BitsOf("1")));
    for (int i = 0; i < 3; ++i) {
      uint16_t symbol = 0;
      ASSERT_EQ(kErrNone, coder.Decode(&symbol, &bits));
      EXPECT_EQ(0xBEEF, symbol);
    }
    uint64_t position = 1;
    ASSERT_EQ(kErrNone, bits.TellBits(&position));
    EXPECT_EQ(0u, position);
  }
  {  // 1024 symbols load; the last symbol decodes.
    formats::HuffmanCodebookWriter book;
    for (uint32_t i = 0; i < 1024; ++i) book.AddU16(static_cast<uint16_t>(i), i % 7 + 1);
    HuffmanCoder<uint16_t, io::StandardCoder> coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    formats::BitOStream out;
    ASSERT_EQ(kErrNone, book.WriteCodes(&out, {1023, 0}));
    formats::CodeWriter(&out).Align().U8(0);
    io::BitIStreamAdapter bits(Input(out.Bytes()));
    uint16_t symbol = 0;
    ASSERT_EQ(kErrNone, coder.Decode(&symbol, &bits));
    EXPECT_EQ(1023, symbol);
    ASSERT_EQ(kErrNone, coder.Decode(&symbol, &bits));
    EXPECT_EQ(0, symbol);
  }
  {  // 1025: the assertion message, then kErrOverflow; the coder stays empty.
    formats::HuffmanCodebookWriter book;
    for (uint32_t i = 0; i < 1025; ++i) book.AddU16(static_cast<uint16_t>(i), 1);
    HuffmanCoder<uint16_t, io::StandardCoder> coder;
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrOverflow, Load(&coder, book));
    EXPECT_NE(std::string::npos, capture.Texts().find("Assert failed"));
    EXPECT_NE(std::string::npos, capture.Texts().find("kErrOverflow"));
    io::BitIStreamAdapter bits(Input(BitsOf("0000")));
    uint16_t symbol = 0;
    EXPECT_EQ(kErrInvalidCodebook, coder.Decode(&symbol, &bits));
  }
}

TEST_F(HuffmanCoderTest, RefusedLoadsAndModes) {
  formats::HuffmanCodebookWriter book;
  book.AddU8('x', 2).AddU8('y', 1).AddU8('z', 1);
  const Bytes codebook = CodebookOf(book);
  {
    ByteCoder coder;
    ASSERT_EQ(kErrNone, coder.Construct());
    EXPECT_EQ(kErrBadStream, coder.LoadCodebook(nullptr, 1));
  }
  struct Case {
    const char* name;
    size_t length;  // bytes of the codebook offered
    int mode;
    ErrorType load;
    ErrorType decode;  // of a following Decode
  };
  const Case cases[] = {
      {"whole, tree mode", codebook.size(), 1, kErrNone, kErrNone},
      {"whole, table mode", codebook.size(), 2, kErrNone, kErrNotSupported},
      {"whole, mode 3", codebook.size(), 3, kErrNotSupported, kErrInvalidCodebook},
      {"whole, mode 0", codebook.size(), 0, kErrNotSupported, kErrInvalidCodebook},
      {"count only", 4, 1, kErrEndOfStream, kErrInvalidCodebook},
      {"inside the count", 3, 1, kErrEndOfStream, kErrInvalidCodebook},
      {"inside a symbol's weight", 4 + 5 + 3, 1, kErrEndOfStream, kErrInvalidCodebook},
      {"before the last symbol", 4 + 5 + 5, 1, kErrEndOfStream, kErrInvalidCodebook},
  };
  for (const Case& c : cases) {
    ByteCoder coder;
    ASSERT_EQ(kErrNone, coder.Construct());
    // A loaded codebook first, so a failed load must also drop it.
    ASSERT_EQ(kErrNone, coder.LoadCodebook(Input(codebook), 1));
    const Bytes part(codebook.begin(), codebook.begin() + static_cast<long>(c.length));
    EXPECT_EQ(c.load, coder.LoadCodebook(Input(part), c.mode)) << c.name;
    io::BitIStreamAdapter bits(Input(BitsOf("0")));
    uint8_t symbol = 0;
    EXPECT_EQ(c.decode, coder.Decode(&symbol, &bits)) << c.name;
    if (c.decode == kErrNone) {
      EXPECT_EQ('x', symbol) << c.name;
    }
  }
}

TEST_F(HuffmanCoderTest, BitStreamEndingInsideACodeIsPassedOn) {
  formats::HuffmanCodebookWriter book;
  book.AddU8('a', 8).AddU8('b', 1).AddU8('c', 1).AddU8('d', 1);
  ByteCoder coder;
  ASSERT_EQ(kErrNone, Load(&coder, book));
  // One byte of 1 bits: whole codes, then a code cut by the stream's end.
  formats::BitOStream out;
  formats::CodeWriter(&out).U8(0xFF);
  io::BitIStreamAdapter bits(Input(out.Bytes()));
  uint8_t symbol = 0;
  ErrorType error = kErrNone;
  int decoded = 0;
  while ((error = coder.Decode(&symbol, &bits)) == kErrNone) ++decoded;
  EXPECT_EQ(kErrEndOfStream, error);
  EXPECT_GT(decoded, 0);
}

// Every symbol form of the codebooks, read with its coder.
TEST_F(HuffmanCoderTest, SymbolFormsOfEveryCodebookKind) {
  {
    formats::HuffmanCodebookWriter book;
    book.Add({0xF0}, 1).Add({'q'}, 1);
    HuffmanCoder<char, io::StandardCoder> coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    EXPECT_EQ(static_cast<char>(0xF0), coder.GetSymbol(0));
    EXPECT_EQ('q', coder.GetSymbol(1));
  }
  {
    formats::HuffmanCodebookWriter book;
    book.AddU32(0x01020304u, 1).AddU32(0xFFFFFFFEu, 1);
    HuffmanCoder<unsigned int, io::StandardCoder> coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    EXPECT_EQ(0x01020304u, coder.GetSymbol(0));
    EXPECT_EQ(0xFFFFFFFEu, coder.GetSymbol(1));
  }
  {  // Edge::Type: its four bytes in field order.
    formats::HuffmanCodebookWriter book;
    book.Add({3, 1, 0x22, 'F'}, 1);
    HuffmanCoder<Edge::Type, io::MapCoder> coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    const Edge::Type& type = coder.GetSymbol(0);
    EXPECT_EQ(3, type.level);
    EXPECT_EQ(1, type.code1);
    EXPECT_EQ(0x22, type.code2);
    EXPECT_EQ('F', type.direction);
  }
  {  // Edge::ExtraType: one word, e2 and e3 exchanged, e9 in bits 9-16.
    formats::HuffmanCodebookWriter book;
    book.AddU32((1u << 2) | (1u << 8) | (0xA5u << 9), 1);
    HuffmanCoder<Edge::ExtraType, io::MapCoder> coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    const Edge::ExtraType& extra = coder.GetSymbol(0);
    EXPECT_EQ(1, extra.e3);
    EXPECT_EQ(0, extra.e2);
    EXPECT_EQ(1, extra.e8);
    EXPECT_EQ(0xA5, extra.e9);
  }
  {  // Pair: first then second.
    formats::HuffmanCodebookWriter book;
    book.Add({1, 0, 0, 0, 2, 0, 0, 0}, 3).Add({0xFF, 0xFF, 0, 0, 7, 0, 0, 0}, 1);
    HuffmanCoder<container::Pair<unsigned int, unsigned int>, io::MapCoder> coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    EXPECT_EQ(1u, coder.GetSymbol(0).first);
    EXPECT_EQ(2u, coder.GetSymbol(0).second);
    EXPECT_EQ(0xFFFFu, coder.GetSymbol(1).first);
    EXPECT_EQ(7u, coder.GetSymbol(1).second);
  }
  {  // NavigationBaseContent: attribute1, laneCount, hasBaseLanes, attribute2, attribute3.
    formats::HuffmanCodebookWriter book;
    book.Add({2, 4, 9, 1, 3}, 1);
    HuffmanCoder<NavigationBaseContent, io::MapCoder> coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    const NavigationBaseContent& content = coder.GetSymbol(0);
    EXPECT_EQ(2, content.attribute1);
    EXPECT_EQ(4, content.laneCount);
    EXPECT_EQ(1, content.hasBaseLanes);
    EXPECT_EQ(1, content.attribute2);
    EXPECT_EQ(3, content.attribute3);
  }
  {  // BaseLane: laneValue (low, high), laneCode, laneFlags, direction.
    formats::HuffmanCodebookWriter book;
    book.Add({0x34, 0x12, 5, 2, 'T'}, 1).Add({0, 0, 0, 0, 'F'}, 1);
    HuffmanCoder<BaseLane, io::MapCoder> coder;
    ASSERT_EQ(kErrNone, Load(&coder, book));
    const BaseLane& lane = coder.GetSymbol(0);
    EXPECT_EQ(0x1234, lane.laneValue);
    EXPECT_EQ(5, lane.laneCode);
    EXPECT_EQ(2, lane.laneFlags);
    EXPECT_EQ('T', lane.direction);
    // Decoding through the tree hands out the stored record.
    io::BitIStreamAdapter bits(Input(BitsOf("1")));
    BaseLane decoded;
    ASSERT_EQ(kErrNone, coder.Decode(&decoded, &bits));
    EXPECT_EQ('F', decoded.direction);
  }
}

// SaveCodebook writes the histogram in ascending symbol order: the same bytes
// as the writer's codebook of the sorted entries.
TEST_F(HuffmanCoderTest, SaveCodebookWritesTheHistogramInSymbolOrder) {
  HuffmanCoder<uint16_t, io::StandardCoder> coder;
  ASSERT_EQ(kErrNone, coder.Construct());
  const uint16_t symbols[] = {700, 3, 0xFFFF, 42};
  const uint32_t weights[] = {5, 1, 2, 9};
  for (int i = 0; i < 4; ++i) ASSERT_EQ(kErrNone, coder.GetHistogram().Add(symbols[i], weights[i]));
  ASSERT_EQ(kErrNone, coder.GetHistogram().Add(700, 1));  // weights add up
  ASSERT_EQ(kErrNone, coder.CreateCodeTable());
  formats::HuffmanCodebookWriter sorted;
  sorted.AddU16(3, 1).AddU16(42, 9).AddU16(700, 6).AddU16(0xFFFF, 2);
  for (uint16_t symbol : {3, 42, 700, 0xFFFF}) {
    ASSERT_EQ(kErrNone, coder.GetCodeTable()->Insert(symbol, container::BitArray32()));
  }
  formats::BitOStream out;
  ASSERT_EQ(kErrNone, coder.SaveCodebook(&out));
  EXPECT_EQ(CodebookOf(sorted), out.Bytes());

  // And what it wrote loads back into the same symbols.
  HuffmanCoder<uint16_t, io::StandardCoder> reader;
  ASSERT_EQ(kErrNone, reader.Construct());
  ASSERT_EQ(kErrNone, reader.LoadCodebook(Input(out.Bytes()), 1));
  ASSERT_EQ(4u, reader.GetSymbolCount());
  EXPECT_EQ(700, reader.GetSymbol(2));
}

TEST_F(HuffmanCoderTest, SaveCodebookRefusals) {
  typedef HuffmanCoder<uint32_t, io::StandardCoder> WordCoder;
  formats::BitOStream out;
  {
    WordCoder coder;
    ASSERT_EQ(kErrNone, coder.Construct());
    ASSERT_EQ(kErrNone, coder.GetHistogram().Add(1));
    EXPECT_EQ(kErrBadStream, coder.SaveCodebook(nullptr));
    EXPECT_EQ(kErrInvalidCodebook, coder.SaveCodebook(&out)) << "no code table";
    ASSERT_EQ(kErrNone, coder.CreateCodeTable());
    EXPECT_EQ(kErrInvalidCodebook, coder.SaveCodebook(&out)) << "code table of another size";
    ASSERT_EQ(kErrNone, coder.GetCodeTable()->Insert(1, container::BitArray32()));
    formats::BitOStream limited;
    limited.SetWriteLimit(6);
    EXPECT_EQ(kErrBadStream, coder.SaveCodebook(&limited)) << "refused write";
  }
  {
    WordCoder coder;
    ASSERT_EQ(kErrNone, coder.Construct());
    ASSERT_EQ(kErrNone, coder.CreateCodeTable());
    for (uint32_t i = 0; i < 1025; ++i) {
      ASSERT_EQ(kErrNone, coder.GetHistogram().Add(i));
      ASSERT_EQ(kErrNone, coder.GetCodeTable()->Insert(i, container::BitArray32()));
    }
    EXPECT_EQ(kErrOverflow, coder.SaveCodebook(&out));
  }
  EXPECT_TRUE(out.Bytes().empty());
}

// One loaded coder serves several threads at once, each with its own bits.
TEST_F(HuffmanCoderTest, ThreadsDecodeWithOneCoder) {
  formats::HuffmanCodebookWriter book;
  for (uint32_t i = 0; i < 40; ++i) book.AddU8(static_cast<uint8_t>(i), i * i % 13 + 1);
  ByteCoder coder;
  ASSERT_EQ(kErrNone, Load(&coder, book));
  std::vector<size_t> message;
  std::vector<uint8_t> expected;
  for (size_t i = 0; i < 3000; ++i) {
    message.push_back(i * 7 % 40);
    expected.push_back(static_cast<uint8_t>(message.back()));
  }
  formats::BitOStream bits;
  ASSERT_EQ(kErrNone, book.WriteCodes(&bits, message));
  formats::CodeWriter(&bits).Align().U8(0);
  std::vector<io::MemoryIStream*> streams;
  for (int t = 0; t < 4; ++t) streams.push_back(Input(bits.Bytes()));
  std::vector<std::vector<uint8_t>> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      io::BitIStreamAdapter adapter(streams[t]);
      for (size_t i = 0; i < expected.size(); ++i) {
        uint8_t symbol = 0;
        if (coder.Decode(&symbol, &adapter) != kErrNone) return;
        results[t].push_back(symbol);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::vector<uint8_t>& result : results) EXPECT_EQ(expected, result);
}

}  // namespace
}  // namespace compression
}  // namespace libqeld
