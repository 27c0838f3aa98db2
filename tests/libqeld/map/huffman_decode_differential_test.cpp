// Table decoding of Huffman codebooks against the tree walk over the
// byte-at-a-time bit reader: random codebooks of every symbol form, of 1 to
// 1024 symbols with ties, zero weights and wrapping weight sums, decoding
// coded messages cut at every kind of length and random bits; also the
// coder's table view over a window of the stream's look-ahead, with the
// stream's own decode for what the window does not resolve, as the record
// decoders read. Every decode must give the same symbol, the same error code
// and error lines, and leave the same bit position.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libqeld/compression/huffman_coder.h"
#include "libqeld/container/pair.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/io/map_coder.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/standard_coder.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tools/formats/bit_ostream.h"
#include "tools/testkit/map/byte_at_a_time_bit_reader.h"
#include "tools/formats/huffman_codebook_writer.h"

namespace libqeld {
namespace compression {
namespace {

using testkit::ByteAtATimeBitReader;
using io::testing::CoderTest;
using io::testing::ErrorItems;
typedef std::vector<uint8_t> Bytes;

// How the weights of a random codebook are drawn.
enum class Weights { kZipf, kAllZero, kAllEqual, kFewValues, kHuge };

std::vector<uint32_t> DrawWeights(Weights kind, uint32_t count, std::mt19937* random) {
  std::vector<uint32_t> weights(count);
  for (uint32_t i = 0; i < count; ++i) {
    switch (kind) {
      case Weights::kZipf: weights[i] = 1000000 / (i + 1) + (*random)() % 3; break;
      case Weights::kAllZero: weights[i] = 0; break;
      case Weights::kAllEqual: weights[i] = 7; break;
      case Weights::kFewValues: weights[i] = (*random)() % 3; break;  // ties and zeros
      case Weights::kHuge: weights[i] = 0xF0000000u + (*random)() % 0x10000000u; break;  // sums wrap
    }
  }
  return weights;
}

class HuffmanDecodeDifferentialTest : public CoderTest {
 protected:
  // Random codebooks of `Symbol`, stored in `stored_size` bytes, decoded both
  // ways from the same streams.
  template <class Symbol, class SymbolCoder>
  void CompareDecoders(uint32_t stored_size, uint32_t max_count, uint32_t seed) {
    std::mt19937 random(seed);
    const Weights kinds[] = {Weights::kZipf, Weights::kAllZero, Weights::kAllEqual, Weights::kFewValues,
                             Weights::kHuge};
    const uint32_t fixed_counts[] = {1, 2, 3, 255, 256, 257, max_count};
    for (int round = 0; round < 24; ++round) {
      uint32_t count = round < 7 ? fixed_counts[round] : 1 + random() % max_count;
      if (count > max_count) count = max_count;
      const Weights kind = kinds[random() % 5];
      const std::vector<uint32_t> weights = DrawWeights(kind, count, &random);
      formats::HuffmanCodebookWriter book;
      for (uint32_t i = 0; i < count; ++i) {
        Bytes symbol(stored_size);
        for (uint32_t b = 0; b < stored_size; ++b) symbol[b] = static_cast<uint8_t>(random());
        book.Add(symbol, weights[i]);
      }
      formats::BitOStream codebook;
      ASSERT_EQ(kErrNone, book.WriteCodebook(&codebook));
      HuffmanCoder<Symbol, SymbolCoder> coder;
      ASSERT_EQ(kErrNone, coder.Construct());
      ASSERT_EQ(kErrNone, coder.LoadCodebook(Input(codebook.Bytes()), HuffmanCoder<Symbol, SymbolCoder>::kDecodeByTree));
      if (count >= 2) {
        EXPECT_GE(coder.GetTableBits(), 1u) << "count " << count;
      }
      for (int stream_round = 0; stream_round < 6; ++stream_round) {
        Bytes bits;
        if (stream_round % 2 == 0) {
          // A coded message, cut at a random byte: the last code may run
          // past the end, or end exactly there.
          std::vector<size_t> message(1 + random() % 200);
          for (size_t& index : message) index = random() % count;
          formats::BitOStream out;
          ASSERT_EQ(kErrNone, book.WriteCodes(&out, message));
          out.AlignToByte();
          bits = out.Bytes();
          if (bits.empty()) bits.push_back(0);
          if (stream_round == 2) bits.resize(1 + random() % bits.size());
        } else {
          bits.resize(1 + random() % 64);
          for (uint8_t& b : bits) b = static_cast<uint8_t>(random());
        }
        const std::string where = "round " + std::to_string(round) + " count " + std::to_string(count) +
                                  " weights " + std::to_string(static_cast<int>(kind)) + " stream " +
                                  std::to_string(stream_round);
        CompareOnStream(coder, bits, where);
      }
    }
  }

  // Decodes `bits` until two decodes after the first failure (a single
  // symbol codebook stops after a bounded number).
  template <class Coder>
  void CompareOnStream(const Coder& coder, const Bytes& bits, const std::string& where) {
    io::MemoryIStream* plain_stream = Input(bits);
    io::MemoryIStream* fast_stream = Input(bits);
    io::MemoryIStream* window_stream = Input(bits);
    ByteAtATimeBitReader plain(plain_stream);
    io::BitIStreamAdapter fast(fast_stream);
    io::BitIStreamAdapter windowed(window_stream);
    const typename Coder::TableView view = coder.GetTableView();
    int failures = 0;
    for (int i = 0; i < 4000 && failures < 2; ++i) {
      typename std::remove_const<typename std::remove_reference<decltype(coder.GetSymbol(0))>::type>::type
          want_symbol, got_symbol, window_symbol;
      std::memset(static_cast<void*>(&want_symbol), 0, sizeof(want_symbol));
      std::memset(static_cast<void*>(&got_symbol), 0, sizeof(got_symbol));
      std::memset(static_cast<void*>(&window_symbol), 0, sizeof(window_symbol));
      std::string want_lines;
      std::string got_lines;
      std::string window_lines;
      ErrorType want = kErrNone;
      ErrorType got = kErrNone;
      ErrorType window_got = kErrNone;
      {
        platform::android::LogCapture capture;
        want = coder.DecodeSymbolByTree(&want_symbol, &plain);
        want_lines = ErrorItems(capture);
      }
      {
        platform::android::LogCapture capture;
        got = coder.Decode(&got_symbol, &fast);
        got_lines = ErrorItems(capture);
      }
      {
        platform::android::LogCapture capture;
        windowed.HoldAhead(16);
        io::BitIStreamInterface::BitWindow window = windowed.TakeWindow();
        if (io::ReadSymbol(view, coder, &window, &window_symbol)) {
          windowed.PutWindow(window);
        } else {
          window_got = coder.Decode(&window_symbol, &windowed);
        }
        window_lines = ErrorItems(capture);
      }
      ASSERT_EQ(want, window_got) << where << " window decode " << i;
      ASSERT_EQ(want_lines, window_lines) << where << " window decode " << i;
      ASSERT_EQ(0, std::memcmp(&want_symbol, &window_symbol, sizeof(want_symbol))) << where << " window decode " << i;
      ASSERT_EQ(want, got) << where << " decode " << i;
      ASSERT_EQ(want_lines, got_lines) << where << " decode " << i;
      ASSERT_EQ(0, std::memcmp(&want_symbol, &got_symbol, sizeof(want_symbol))) << where << " decode " << i;
      uint64_t want_at = 0;
      uint64_t got_at = 0;
      ASSERT_EQ(kErrNone, plain.TellBits(&want_at));
      ASSERT_EQ(kErrNone, fast.TellBits(&got_at));
      ASSERT_EQ(want_at, got_at) << where << " decode " << i;
      uint64_t window_at = 0;
      ASSERT_EQ(kErrNone, windowed.TellBits(&window_at));
      ASSERT_EQ(want_at, window_at) << where << " window decode " << i;
      if (want != kErrNone) ++failures;
    }
  }
};

TEST_F(HuffmanDecodeDifferentialTest, IntegerSymbols) {
  CompareDecoders<uint8_t, io::StandardCoder>(1, 256, 11);
  CompareDecoders<uint16_t, io::StandardCoder>(2, 1024, 12);
  CompareDecoders<uint32_t, io::StandardCoder>(4, 1024, 13);
}

TEST_F(HuffmanDecodeDifferentialTest, RecordSymbols) {
  CompareDecoders<map::geometry::edges::Edge::Type, io::MapCoder>(4, 1024, 21);
  CompareDecoders<container::Pair<unsigned int, unsigned int>, io::MapCoder>(8, 300, 22);
  CompareDecoders<map::navigation::BaseLane, io::MapCoder>(5, 300, 23);
}

// Two symbols read at once through a pair table against the two reads one
// after the other (table view, then the coder): codebooks of 2 to 60 symbols
// whose codes run from 1 bit to past the pair's bits, first symbols refused
// now and then, over random bits held in windows of every fill. A pair the
// table resolves gives the same symbols and leaves the window where the two
// reads do; one it does not leaves the window as it was.
TEST_F(HuffmanDecodeDifferentialTest, SymbolPairsReadAsTheTwoReads) {
  using Coder = HuffmanCoder<uint16_t, io::StandardCoder>;
  std::mt19937 random(31);
  uint32_t resolved = 0;
  uint32_t left = 0;
  for (int round = 0; round < 30; ++round) {
    Coder coders[2];
    for (Coder& coder : coders) {
      const uint32_t count = 2 + random() % 59;
      const std::vector<uint32_t> weights = DrawWeights(round % 2 == 0 ? Weights::kZipf : Weights::kFewValues, count,
                                                        &random);
      formats::HuffmanCodebookWriter book;
      for (uint32_t i = 0; i < count; ++i) book.AddU16(static_cast<uint16_t>(i * 37 + round), weights[i]);
      formats::BitOStream codebook;
      ASSERT_EQ(kErrNone, book.WriteCodebook(&codebook));
      ASSERT_EQ(kErrNone, coder.Construct());
      ASSERT_EQ(kErrNone, coder.LoadCodebook(Input(codebook.Bytes()), Coder::kDecodeByTree));
    }
    const Coder::TableView first = coders[0].GetTableView();
    const Coder::TableView second = coders[1].GetTableView();
    // Odd first symbols are not paired.
    io::SymbolPairs<uint16_t, uint16_t> pairs;
    pairs.Build(first, second, [](uint16_t symbol) { return symbol % 2 == 0; });
    Bytes bits(64);
    for (uint8_t& b : bits) b = static_cast<uint8_t>(random() & random());
    for (uint32_t hold = 0; hold <= 64; hold += 3) {
      io::BitIStreamAdapter stream(Input(bits));
      for (int step = 0; step < 12; ++step) {
        stream.HoldAhead(hold / 8);
        io::BitIStreamInterface::BitWindow window = stream.TakeWindow();
        const io::BitIStreamInterface::BitWindow start = window;
        io::BitIStreamInterface::BitWindow apart = window;
        uint16_t a = 0xEEEE;
        uint16_t b = 0xEEEE;
        uint16_t want_a = 0xDDDD;
        uint16_t want_b = 0xDDDD;
        const bool both = io::ReadSymbol(first, coders[0], &apart, &want_a) &&
                          io::ReadSymbol(second, coders[1], &apart, &want_b);
        const std::string where = "round " + std::to_string(round) + " hold " + std::to_string(hold) + " step " +
                                  std::to_string(step);
        if (pairs.Read(&window, &a, &b)) {
          ++resolved;
          ASSERT_TRUE(both) << where;
          EXPECT_EQ(0, want_a % 2) << where;
          EXPECT_EQ(want_a, a) << where;
          EXPECT_EQ(want_b, b) << where;
          ASSERT_EQ(apart.BitsReadSince(start), window.BitsReadSince(start)) << where;
        } else {
          ++left;
          ASSERT_EQ(0u, window.BitsReadSince(start)) << where;
          EXPECT_EQ(start.Bits(), window.Bits()) << where;
        }
        if (!both) break;
        stream.PutWindow(apart);
      }
    }
  }
  // Both kinds came up.
  EXPECT_GT(resolved, 100u);
  EXPECT_GT(left, 100u);
}

// A stream without look-ahead (the byte-at-a-time reader) still decodes
// through the table-built coder: it takes the tree walk.
TEST_F(HuffmanDecodeDifferentialTest, StreamsWithoutLookAheadTakeTheTreeWalk) {
  formats::HuffmanCodebookWriter book;
  for (uint32_t i = 0; i < 40; ++i) book.AddU8(static_cast<uint8_t>(i), 100 / (i + 1));
  formats::BitOStream codebook;
  ASSERT_EQ(kErrNone, book.WriteCodebook(&codebook));
  HuffmanCoder<uint8_t, io::StandardCoder> coder;
  ASSERT_EQ(kErrNone, coder.Construct());
  ASSERT_EQ(kErrNone, coder.LoadCodebook(Input(codebook.Bytes()), 1));
  const std::vector<size_t> message = {0, 39, 5, 1, 0, 17, 38};
  formats::BitOStream out;
  ASSERT_EQ(kErrNone, book.WriteCodes(&out, message));
  out.AlignToByte();
  ByteAtATimeBitReader plain(Input(out.Bytes()));
  for (size_t index : message) {
    uint8_t symbol = 0xEE;
    ASSERT_EQ(kErrNone, coder.Decode(&symbol, &plain));
    EXPECT_EQ(index, symbol);
  }
}

// When the memory manager refuses the decode table the codebook still
// loads, keeps no table and decodes by the tree walk.
TEST_F(HuffmanDecodeDifferentialTest, ARefusedTableLeavesTheTreeWalk) {
  formats::HuffmanCodebookWriter book;
  for (uint32_t i = 0; i < 1024; ++i) book.AddU16(static_cast<uint16_t>(i), 1 + i % 7);
  formats::BitOStream codebook;
  ASSERT_EQ(kErrNone, book.WriteCodebook(&codebook));
  Bytes bits(300);
  std::mt19937 random(99);
  for (uint8_t& b : bits) b = static_cast<uint8_t>(random());
  // Fill the heap ever closer to its limit until the table no longer fits
  // but the tree still does.
  bool found = false;
  const uint32_t room = manager()->GetHeapLimit() - manager()->GetHeapUse();
  for (uint32_t left = 16 * 1024; left >= 64 && !found; left -= 64) {
    void* filler = manager()->Alloc(room - left);
    ASSERT_NE(nullptr, filler);
    {
      platform::android::LogCapture capture;
      HuffmanCoder<uint16_t, io::StandardCoder> coder;
      const ErrorType loaded =
          coder.Construct() == kErrNone ? coder.LoadCodebook(Input(codebook.Bytes()), 1) : kErrNoMemory;
      if (loaded == kErrNone && coder.GetTableBits() == 0) {
        found = true;
        EXPECT_NE(std::string::npos, capture.Texts().find("kErrNoMemory"));
        CompareOnStream(coder, bits, "refused table");
      }
    }
    manager()->Free(filler);
  }
  EXPECT_TRUE(found) << "no heap level lets the tree load without its table";
}

}  // namespace
}  // namespace compression
}  // namespace libqeld
