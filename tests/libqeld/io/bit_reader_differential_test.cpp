// The buffered bit input adapter and the coders that read its held bits,
// against the byte-at-a-time reader: random sequences of bit reads, byte
// reads, skips, seeks and aligns over random streams, compared operation by
// operation (result, value, error code, bit and byte position, the error
// lines' items and functions), and the position each leaves its wrapped
// stream at.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "libqeld/io/bit_coder.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/coder_test_support.h"
#include "tests/libqeld/io/io_test_files.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/map/byte_at_a_time_bit_reader.h"

namespace libqeld {
namespace io {
namespace {

using testkit::ByteAtATimeBitReader;
using testing::ErrorItems;

// One operation applied to a reader; `out` collects what it answers.
struct Outcome {
  ErrorType error = kErrNone;
  std::vector<uint64_t> values;
  std::string lines;
  bool operator==(const Outcome& other) const {
    return error == other.error && values == other.values && lines == other.lines;
  }
};

std::string Describe(const Outcome& o) {
  std::string out = "error " + std::to_string(o.error) + " values";
  for (uint64_t v : o.values) out += " " + std::to_string(v);
  return out + " lines [" + o.lines + "]";
}

enum Op { kReadBits, kReadBit, kReadByte, kReadBytes, kGetByte, kSkip, kSkipBits, kSeekBits, kSeek, kAlign,
          kWindowBits, kTell, kOpCount };

template <class Reader>
Outcome Apply(Reader* reader, Op op, uint64_t argument) {
  Outcome o;
  platform::android::LogCapture capture;
  uint32_t value = 0;
  uint8_t byte = 0;
  switch (op) {
    case kReadBits:
      o.error = reader->ReadBits(&value, static_cast<uint32_t>(argument));
      if (o.error == kErrNone) o.values.push_back(value);
      break;
    case kReadBit:
      o.error = reader->ReadBit(&byte);
      if (o.error == kErrNone) o.values.push_back(byte);
      break;
    case kReadByte:
      o.error = reader->ReadByte(&byte);
      if (o.error == kErrNone) o.values.push_back(byte);
      break;
    case kReadBytes: {
      uint8_t buffer[8] = {};
      uint32_t read = 99;
      o.error = reader->ReadBytes(buffer, static_cast<uint32_t>(argument), &read);
      o.values.push_back(read);
      for (uint32_t i = 0; i < read && i < 8; ++i) o.values.push_back(buffer[i]);
      break;
    }
    case kGetByte:
      o.error = reader->GetByte(&byte);
      if (o.error == kErrNone) o.values.push_back(byte);
      break;
    case kSkip: o.error = reader->Skip(static_cast<uint32_t>(argument)); break;
    case kSkipBits: o.error = reader->SkipBits(argument); break;
    case kSeekBits: o.error = reader->SeekBits(argument); break;
    case kSeek: o.error = reader->Seek(static_cast<uint32_t>(argument)); break;
    case kAlign: o.error = reader->AlignToByte(); break;
    case kWindowBits: {
      // Up to four reads of `argument` bits: the adapter's from a window
      // taken after asking for bytes ahead and given back (its plain read
      // when the window runs out), the reference's plain reads.
      const uint32_t count = static_cast<uint32_t>(argument % 32) + 1;
      const int reads = static_cast<int>(argument / 32) + 1;
      if constexpr (std::is_same<Reader, BitIStreamAdapter>::value) {
        reader->HoldAhead(static_cast<uint32_t>(argument % 33));
        BitIStreamInterface::BitWindow window = reader->TakeWindow();
        int done = 0;
        while (done < reads && window.Read(count, &value)) {
          o.values.push_back(value);
          ++done;
        }
        reader->PutWindow(window);
        for (; done < reads && o.error == kErrNone; ++done) {
          o.error = reader->ReadBits(&value, count);
          if (o.error == kErrNone) o.values.push_back(value);
        }
      } else {
        for (int done = 0; done < reads && o.error == kErrNone; ++done) {
          o.error = reader->ReadBits(&value, count);
          if (o.error == kErrNone) o.values.push_back(value);
        }
      }
      break;
    }
    default: {
      uint32_t size = 0;
      o.error = reader->Size(&size);
      o.values.push_back(size);
      break;
    }
  }
  // Positions after every operation, as both byte and bit counts.
  uint32_t position = 0;
  uint64_t bit_position = 0;
  const ErrorType tell = reader->Tell(&position);
  const ErrorType tell_bits = reader->TellBits(&bit_position);
  o.values.push_back(tell);
  o.values.push_back(position);
  o.values.push_back(tell_bits);
  o.values.push_back(bit_position);
  o.lines = ErrorItems(capture);
  return o;
}

// An argument that keeps most operations near the stream and some past it.
uint64_t PickArgument(Op op, uint32_t size, std::mt19937* random) {
  auto below = [random](uint64_t limit) { return std::uniform_int_distribution<uint64_t>(0, limit)(*random); };
  switch (op) {
    case kReadBits: return below(34);  // 33 and 34 are refused
    case kReadBytes: return below(6);
    case kSkip: return below(3);
    case kSkipBits: return below(20);
    case kSeekBits: return below(uint64_t{size} * 8 + 12);
    case kSeek: return below(size + 1);
    case kWindowBits: return below(127);
    default: return 0;
  }
}

// Which wrapped stream the readers run over.
enum class Source { kMemory, kFile };

class BitReaderDifferentialTest : public memory::testing::MemoryManagerFixture,
                                  public ::testing::WithParamInterface<Source> {
 protected:
  // A fresh stream over `bytes` of the parameter's kind.
  std::unique_ptr<IStreamInterface> Open(const std::vector<uint8_t>& bytes, const std::string& name) {
    if (GetParam() == Source::kMemory) {
      std::unique_ptr<MemoryIStream> memory(new MemoryIStream());
      EXPECT_EQ(kErrNone, memory->Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
      return memory;
    }
    const std::string path = dir_.Write(name, bytes);
    std::unique_ptr<FileIStream> file(new FileIStream());
    EXPECT_EQ(kErrNone, file->Open(path.c_str(), kFileModeReadBinary, 0));
    return file;
  }

  testing::TempDir dir_;
};

TEST_P(BitReaderDifferentialTest, RandomOperationSequencesAgreeStepByStep) {
  std::mt19937 random(GetParam() == Source::kMemory ? 1313 : 3131);
  const int rounds = GetParam() == Source::kMemory ? 400 : 60;
  for (int round = 0; round < rounds; ++round) {
    // Short streams end inside the byte buffer, long ones need several loads.
    const uint32_t size = 1 + random() % (round % 3 == 0 ? 5 * BitIStreamAdapter::kByteBufferSize : 40);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    std::unique_ptr<IStreamInterface> plain_stream = Open(bytes, "plain.bin");
    std::unique_ptr<IStreamInterface> fast_stream = Open(bytes, "fast.bin");
    // Readers may start anywhere in the wrapped stream.
    const uint32_t start = random() % size;
    ASSERT_EQ(kErrNone, plain_stream->Seek(start));
    ASSERT_EQ(kErrNone, fast_stream->Seek(start));
    std::string trail;
    {
      ByteAtATimeBitReader plain(plain_stream.get());
      BitIStreamAdapter fast(fast_stream.get());
      const int steps = 1 + static_cast<int>(random() % 120);
      for (int step = 0; step < steps; ++step) {
        // Bit reads dominate, as in the decoders.
        Op op = static_cast<Op>(random() % (kOpCount + 4));
        if (op >= kOpCount) op = random() % 2 == 0 ? kReadBits : kReadBit;
        const uint64_t argument = PickArgument(op, size, &random);
        trail += " " + std::to_string(op) + "(" + std::to_string(argument) + ")";
        const Outcome want = Apply(&plain, op, argument);
        const Outcome got = Apply(&fast, op, argument);
        ASSERT_TRUE(want == got) << "round " << round << " size " << size << " start " << start << " ops" << trail
                                 << "\nwant " << Describe(want) << "\ngot  " << Describe(got);
      }
    }
    // Both readers gone: the wrapped streams stand at the same byte.
    uint32_t plain_at = 0;
    uint32_t fast_at = 0;
    ASSERT_EQ(kErrNone, plain_stream->Tell(&plain_at));
    ASSERT_EQ(kErrNone, fast_stream->Tell(&fast_at));
    ASSERT_EQ(plain_at, fast_at) << "round " << round << " ops" << trail;
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, BitReaderDifferentialTest, ::testing::Values(Source::kMemory, Source::kFile));

namespace bit_reader_differential_test {

// The byte-at-a-time reader and the adapter, each over its own memory stream
// of the same bytes, with a multi-bit coder of `group` on each.
struct TwoReaders {
  explicit TwoReaders(const MultiBitGroup* group)
      : plain(&plain_stream), fast(&fast_stream), plain_multi(&plain, group), fast_multi(&fast, group) {}
  ErrorType Open(const std::vector<uint8_t>& bytes) {
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    const ErrorType opened = plain_stream.Construct(bytes.data(), size);
    return opened != kErrNone ? opened : fast_stream.Construct(bytes.data(), size);
  }
  MemoryIStream plain_stream;
  MemoryIStream fast_stream;
  ByteAtATimeBitReader plain;
  BitIStreamAdapter fast;
  MultiBitCoder plain_multi;
  MultiBitCoder fast_multi;
};

}  // namespace bit_reader_differential_test

// The coders read the same values, fail at the same value with the same
// code, and leave the same position, over the two readers: random group
// layouts (widths 1 to 32) and random streams, cut at every length.
class CoderDifferentialTest : public memory::testing::MemoryManagerFixture {};

TEST_F(CoderDifferentialTest, MultiBitAndBitCodersAgreeOnRandomStreams) {
  std::mt19937 random(777);
  for (int round = 0; round < 300; ++round) {
    MultiBitGroup group;
    const uint32_t groups = 1 + random() % 5;
    ASSERT_EQ(kErrNone, group.Construct(groups));
    for (uint32_t i = 0; i < groups; ++i) {
      // Mostly narrow groups, so values span several continuation bits.
      const uint32_t width = random() % 4 == 0 ? 1 + random() % 32 : 1 + random() % 8;
      group.SetWidth(i, width);
    }
    std::vector<uint8_t> bytes(1 + random() % 160);
    // Sparse continuation bits keep most values short.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() & random());
    bit_reader_differential_test::TwoReaders readers(&group);
    ASSERT_EQ(kErrNone, readers.Open(bytes));
    ByteAtATimeBitReader& plain = readers.plain;
    BitIStreamAdapter& fast = readers.fast;
    MultiBitCoder& plain_multi = readers.plain_multi;
    MultiBitCoder& fast_multi = readers.fast_multi;
    BitCoder plain_bits(&plain);
    BitCoder fast_bits(&fast);
    for (int step = 0; step < 200; ++step) {
      const uint32_t form = random() % 4;
      const uint8_t width = static_cast<uint8_t>(random() % 33);
      plain_bits.SetWidth(width);
      fast_bits.SetWidth(width);
      // One decode of the chosen form with its error lines.
      auto decode = [form](MultiBitCoder* multi, BitCoder* fixed, int64_t* value, std::string* lines) {
        platform::android::LogCapture capture;
        ErrorType error = kErrNone;
        if (form == 0) {
          uint32_t v = 0;
          error = multi->Decode(&v);
          *value = v;
        } else if (form == 1) {
          int32_t v = 0;
          error = multi->Decode(&v);
          *value = v;
        } else if (form == 2) {
          uint32_t v = 0;
          error = fixed->Decode(&v);
          *value = v;
        } else {
          int32_t v = 0;
          error = fixed->Decode(&v);
          *value = v;
        }
        *lines = ErrorItems(capture);
        return error;
      };
      int64_t want_value = 0;
      int64_t got_value = 0;
      std::string want_lines;
      std::string got_lines;
      const ErrorType want = decode(&plain_multi, &plain_bits, &want_value, &want_lines);
      const ErrorType got = decode(&fast_multi, &fast_bits, &got_value, &got_lines);
      ASSERT_EQ(want_lines, got_lines) << "round " << round << " step " << step << " form " << form;
      ASSERT_EQ(want, got) << "round " << round << " step " << step << " form " << form;
      if (want == kErrNone) {
        ASSERT_EQ(want_value, got_value) << "round " << round << " step " << step;
      }
      uint64_t want_at = 0;
      uint64_t got_at = 0;
      ASSERT_EQ(kErrNone, plain.TellBits(&want_at));
      ASSERT_EQ(kErrNone, fast.TellBits(&got_at));
      ASSERT_EQ(want_at, got_at) << "round " << round << " step " << step << " form " << form;
      if (want != kErrNone) break;
    }
  }
}

// Multi-bit values read from a window with their first two groups taken
// beforehand (a value read there, or else the coder's plain read from the
// stream, as the record decoders do): signed ones alone and as pairs (a
// point's two steps; a pair the window does not give goes to two plain
// reads), and unsigned ones (a record's counts and word ids), against the
// byte-at-a-time reader's plain reads: layouts whose first and second groups
// range from 0 to 32 bits, with and without groups after them, over random
// streams cut anywhere.
TEST_F(CoderDifferentialTest, ValuesFromTwoGroupsTakenBeforehandAgreeWithThePlainReads) {
  const std::vector<std::vector<uint8_t>> layouts = {
      {4, 8, 12}, {4, 8}, {3, 6}, {6, 10, 15}, {1, 1, 1, 1, 28}, {0, 16, 16}, {16, 0, 16}, {32, 32}, {31, 1},
      {1, 32, 4},  {2},    {32},   {20, 30, 2}, {8, 24},         {5, 5, 5, 5, 5}, {1, 8, 23}, {15, 16, 31},
      {15, 16, 32}, {0, 0, 0}, {7, 9, 32, 4}};
  std::mt19937 random(4242);
  for (const std::vector<uint8_t>& layout : layouts) {
    MultiBitGroup group;
    ASSERT_EQ(kErrNone, group.Construct(static_cast<uint32_t>(layout.size())));
    for (size_t i = 0; i < layout.size(); ++i) group.SetWidth(static_cast<uint32_t>(i), layout[i]);
    const FirstGroup first(group);
    const SecondGroup second(group);
    const UnsignedGroups unsigned_first(group);
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> bytes(1 + random() % 96);
      // Continuation bits set about half the time (some rounds), or rarely.
      const bool dense = round % 2 == 0;
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(dense ? random() : random() & random());
      bit_reader_differential_test::TwoReaders readers(&group);
      ASSERT_EQ(kErrNone, readers.Open(bytes));
      const std::string where = "layout of " + std::to_string(layout.size()) + " from " +
                                std::to_string(layout[0]) + " round " + std::to_string(round);
      for (int step = 0; step < 400; ++step) {
        // Every fourth read is a pair, and every fourth an unsigned value.
        const bool pair = step % 4 == 2;
        const bool is_unsigned = step % 4 == 3;
        int32_t want_values[2] = {0, 0};
        int32_t got_values[2] = {0, 0};
        uint32_t want_unsigned = 0;
        uint32_t got_unsigned = 0;
        platform::android::LogCapture capture;
        ErrorType want = is_unsigned ? readers.plain_multi.Decode(&want_unsigned)
                                     : readers.plain_multi.Decode(&want_values[0]);
        if (pair && want == kErrNone) want = readers.plain_multi.Decode(&want_values[1]);
        const std::string want_lines = ErrorItems(capture);
        capture.Clear();
        ErrorType got = kErrNone;
        readers.fast.HoldAhead(16);
        BitIStreamInterface::BitWindow window = readers.fast.TakeWindow();
        const bool taken =
            is_unsigned ? ReadGroups(group, unsigned_first, &window, &got_unsigned)
            : pair      ? ReadSignedGroupPair(group, first, second, &window, &got_values[0], &got_values[1])
                        : ReadSignedGroups(group, first, second, &window, &got_values[0]);
        if (taken) {
          readers.fast.PutWindow(window);
        } else if (is_unsigned) {
          got = readers.fast_multi.Decode(&got_unsigned);
        } else {
          got = readers.fast_multi.Decode(&got_values[0]);
          if (pair && got == kErrNone) got = readers.fast_multi.Decode(&got_values[1]);
        }
        ASSERT_EQ(want_lines, ErrorItems(capture)) << where << " step " << step;
        ASSERT_EQ(want, got) << where << " step " << step;
        if (want == kErrNone) {
          ASSERT_EQ(want_values[0], got_values[0]) << where << " step " << step;
          ASSERT_EQ(want_values[1], got_values[1]) << where << " step " << step;
          ASSERT_EQ(want_unsigned, got_unsigned) << where << " step " << step;
        }
        uint64_t want_at = 0;
        uint64_t got_at = 0;
        ASSERT_EQ(kErrNone, readers.plain.TellBits(&want_at));
        ASSERT_EQ(kErrNone, readers.fast.TellBits(&got_at));
        ASSERT_EQ(want_at, got_at) << where << " step " << step;
        if (want != kErrNone) break;
      }
    }
  }
}

// The adapter owns its stream's position while it holds bits: another reader
// that moves the stream leaves the held bits alone, and a seek through the
// adapter drops them, so the next bits come from the new position.
class HeldBitsTest : public memory::testing::MemoryManagerFixture {};

TEST_F(HeldBitsTest, ASeekThroughTheAdapterDropsBitsHeldFromAMovedStream) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 3 + 1);
  MemoryIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  BitIStreamAdapter bits(&stream);
  uint32_t value = 0;
  ASSERT_EQ(kErrNone, bits.ReadBits(&value, 12));
  EXPECT_EQ((uint32_t{bytes[0]} << 4) | (bytes[1] >> 4), value);
  // Another reader moves the shared stream and reads a byte of its own.
  ASSERT_EQ(kErrNone, stream.Seek(50));
  uint8_t other = 0;
  ASSERT_EQ(kErrNone, stream.ReadByte(&other));
  EXPECT_EQ(bytes[50], other);
  // Back through the adapter: bit 4 of byte 20, read afresh.
  ASSERT_EQ(kErrNone, bits.SeekBits(20 * 8 + 4));
  ASSERT_EQ(kErrNone, bits.ReadBits(&value, 8));
  EXPECT_EQ(static_cast<uint8_t>((bytes[20] << 4) | (bytes[21] >> 4)), value);
  ASSERT_EQ(kErrNone, bits.Seek(70));
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, bits.ReadByte(&byte));
  EXPECT_EQ(bytes[70], byte);
  uint32_t position = 0;
  ASSERT_EQ(kErrNone, bits.Tell(&position));
  EXPECT_EQ(71u, position);
}

}  // namespace
}  // namespace io
}  // namespace libqeld
