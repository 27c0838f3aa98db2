// MultiBitCoder decoding, in MB/s of coded input, against a straight-line
// decoder of the same bits (a 64-bit bit buffer over the raw bytes, no
// streams, no virtual calls) in the same run, and against MbCoder decoding
// of the same values stored 7 bits per byte. The values are road-geometry
// like: mostly small deltas, some larger ones, a few signs. Also plain
// ReadBits of random widths (1 to 32) through the bit input adapter, called
// on the adapter itself and through the bit stream interface, against the
// same reference reader. After the runs the ratios engine / reference are
// printed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/rate_reporter.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"

namespace {

using libqeld::kErrNone;
using libqeld::io::BitIStreamAdapter;
using libqeld::io::MbCoder;
using libqeld::io::MemoryIStream;
using libqeld::io::MultiBitCoder;
using libqeld::io::MultiBitGroup;

constexpr uint32_t kValueCount = 1u << 20;
// Group widths in bits, lowest group first, 32 bits in all. A coded value is a sign bit, then
// groups with a continue bit after each except the last. 37 is 0x25, so it is coded as the sign,
// 5, continue 1, 2, continue 0: 11 bits. A value that needs all four groups takes 36.
const formats::MultiBitLayout kLayout = {4, 4, 8, 16};

// Both coded forms hold the same values in the same order, which is what lets PrintRatios compare
// them per value. group must carry the widths of kLayout, and fields must hold at least as many
// bits as widths adds up to.
struct Data {
  std::vector<int32_t> values;
  std::vector<uint8_t> multi_bit;  // signed multi-bit values
  std::vector<uint8_t> multi_byte; // the same values, 7 bits per byte
  MultiBitGroup group;
  std::vector<uint8_t> widths;      // random field widths, 1 to 32
  std::vector<uint8_t> fields;      // random bits, enough for every width
};

// Set by MakeData before the benchmarks run, read by them without a check, and deleted in main
// after the ratios are printed.
Data* g_data = nullptr;

void MakeData() {
  g_data = new Data();
  // The fixed seed gives the same input on each run. The distributions' algorithms are left to the
  // standard library, so the coded sizes can differ from one library to another.
  std::mt19937 rng(4242);
  // The mean is 0.92 / 0.08 = 11.5, and about 74% of the draws are below 16 and so fit the first
  // 4-bit group.
  std::geometric_distribution<int32_t> small(0.08);
  // Up to 4,194,304, so most of these draws need the fourth group, which starts at 65,536.
  std::uniform_int_distribution<int32_t> large(0, 1 << 22);
  g_data->values.reserve(kValueCount);
  for (uint32_t i = 0; i < kValueCount; ++i) {
    // About one value in 16 is large; about a quarter of all values are then negated, where a zero
    // stays zero.
    int32_t v = (rng() % 16 == 0) ? large(rng) : small(rng);
    if (rng() % 4 == 0) v = -v;
    g_data->values.push_back(v);
  }
  formats::BitOStream bits;
  formats::CodeWriter bit_writer(&bits);
  formats::BitOStream bytes;
  formats::CodeWriter byte_writer(&bytes);
  for (int32_t v : g_data->values) {
    bit_writer.MultiBitSigned(kLayout, v);
    byte_writer.MbSigned(v);
  }
  // The multi-bit form can end in the middle of a byte, so it is aligned before its bytes are
  // taken. The 7-bit form consists of whole bytes.
  bit_writer.Align();
  // Stops here so that no figure is taken from incompletely coded input.
  if (bit_writer.Status() != kErrNone || byte_writer.Status() != kErrNone) std::abort();
  g_data->multi_bit = bits.Bytes();
  g_data->multi_byte = bytes.Bytes();
  uint64_t field_bits = 0;
  for (uint32_t i = 0; i < kValueCount; ++i) {
    g_data->widths.push_back(static_cast<uint8_t>(1 + rng() % 32));
    field_bits += g_data->widths.back();
  }
  // Rounds up, with one spare byte when the sum is a multiple of 8: 17 bits give 3 bytes, and so
  // do 16. Without the extra byte the last field could run past the end.
  g_data->fields.resize(field_bits / 8 + 1);
  for (uint8_t& byte : g_data->fields) byte = static_cast<uint8_t>(rng());
  // The engine's decoder takes its widths from this group, so it is filled from the same kLayout
  // that the writer used.
  if (g_data->group.Construct(static_cast<uint32_t>(kLayout.size())) != kErrNone) std::abort();
  for (size_t i = 0; i < kLayout.size(); ++i) g_data->group.SetWidth(static_cast<uint32_t>(i), kLayout[i]);
}

void BM_MultiBitCoder_Decode(benchmark::State& state) {
  const std::vector<uint8_t>& input = g_data->multi_bit;
  int64_t sum = 0;
  for (auto _ : state) {
    // Each object here holds a pointer to the one before it, so the order of declaration matters.
    // Building them anew starts each pass at the first value.
    MemoryIStream stream;
    stream.Construct(input.data(), static_cast<uint32_t>(input.size()));
    BitIStreamAdapter bits(&stream);
    MultiBitCoder coder(&bits, &g_data->group);
    for (uint32_t i = 0; i < kValueCount; ++i) {
      int32_t v = 0;
      if (coder.Decode(&v) != kErrNone) state.SkipWithError("decode failed");
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// The reference: the same layout decoded from a 64-bit bit buffer.
class PlainBitReader {
 public:
  // Keeps pointers into the vector's storage, so the vector must outlive the reader and must not
  // be resized.
  explicit PlainBitReader(const std::vector<uint8_t>& bytes) : data_(bytes.data()), end_(bytes.data() + bytes.size()) {}
  // Returns the next count bits, first bit highest, for counts up to 32. With the byte 0xB4
  // (10110100), Read(1) leaves 7 bits available and gives 1; Read(4) then leaves 3 and gives (0xB4
  // >> 3) & 15 = 6.
  uint32_t Read(uint32_t count) {
    if (count == 0) return 0;
    // At most 31 bits are left over when a byte is added, so no more than 39 are ever pending and
    // the 64-bit buffer cannot lose an unread one.
    while (available_ < count) {
      // Past the end zero bits are supplied, so a read never leaves the vector and never reports
      // an error.
      buffer_ = (buffer_ << 8) | (data_ < end_ ? *data_++ : 0);
      available_ += 8;
    }
    available_ -= count;
    // The mask is built in 64 bits because count may be 32, and shifting a 32-bit one by 32 is
    // undefined.
    return static_cast<uint32_t>((buffer_ >> available_) & ((uint64_t{1} << count) - 1));
  }

 private:
  const uint8_t* data_;
  const uint8_t* end_;
  // Bits above the lowest available_ ones have been read already; they stay until shifted out, and
  // Read masks them off.
  uint64_t buffer_ = 0;
  uint32_t available_ = 0;
};

void BM_PlainBitReader_Decode(benchmark::State& state) {
  const std::vector<uint8_t>& input = g_data->multi_bit;
  int64_t sum = 0;
  for (auto _ : state) {
    PlainBitReader reader(input);
    for (uint32_t i = 0; i < kValueCount; ++i) {
      const uint32_t negative = reader.Read(1);
      uint32_t value = 0;
      uint32_t shift = 0;
      for (size_t g = 0; g < kLayout.size(); ++g) {
        // Groups arrive lowest first, so each goes above the bits gathered so far. For 37 the
        // first group gives 5 and the second 2 << 4 = 32.
        value |= reader.Read(kLayout[g]) << shift;
        shift += kLayout[g];
        // The last group has no continue bit. The size test comes first so that none is read
        // there, which would put every later value out of step.
        if (g + 1 == kLayout.size() || reader.Read(1) == 0) break;
      }
      // Negated in 64 bits, because negating the unsigned 32-bit value itself would wrap to a
      // large positive number.
      sum += negative != 0 ? -static_cast<int64_t>(value) : value;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_MbCoder_Decode(benchmark::State& state) {
  const std::vector<uint8_t>& input = g_data->multi_byte;
  int64_t sum = 0;
  for (auto _ : state) {
    MemoryIStream stream;
    stream.Construct(input.data(), static_cast<uint32_t>(input.size()));
    MbCoder coder(&stream);
    for (uint32_t i = 0; i < kValueCount; ++i) {
      int32_t v = 0;
      if (coder.Decode(&v) != kErrNone) state.SkipWithError("decode failed");
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  // Counts bytes of the 7-bit form, whose size differs from the multi-bit form, so this rate is
  // not directly comparable with BM_MultiBitCoder_Decode's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

// Random widths read on the adapter; `through_interface` calls through the
// bit stream interface, as the coders do.
void ReadRandomWidths(benchmark::State& state, bool through_interface) {
  const std::vector<uint8_t>& input = g_data->fields;
  uint64_t sum = 0;
  for (auto _ : state) {
    MemoryIStream stream;
    stream.Construct(input.data(), static_cast<uint32_t>(input.size()));
    BitIStreamAdapter bits(&stream);
    libqeld::io::BitIStreamInterface* as_interface = &bits;
    // The compiler must not see the adapter behind the interface.
    if (through_interface) benchmark::DoNotOptimize(as_interface);
    for (uint8_t width : g_data->widths) {
      uint32_t v = 0;
      // Both arms read the same fields. On bits the compiler knows the exact type and may bind the
      // call directly; through the pointer, hidden from it above, it has to make a virtual call.
      const libqeld::ErrorType error = through_interface ? as_interface->ReadBits(&v, width) : bits.ReadBits(&v, width);
      if (error != kErrNone) state.SkipWithError("read failed");
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

void BM_AdapterReadBits_RandomWidths(benchmark::State& state) { ReadRandomWidths(state, false); }
void BM_InterfaceReadBits_RandomWidths(benchmark::State& state) { ReadRandomWidths(state, true); }

void BM_PlainBitReader_RandomWidths(benchmark::State& state) {
  const std::vector<uint8_t>& input = g_data->fields;
  uint64_t sum = 0;
  for (auto _ : state) {
    PlainBitReader reader(input);
    for (uint8_t width : g_data->widths) sum += reader.Read(width);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(input.size()));
}

BENCHMARK(BM_MultiBitCoder_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBitReader_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MbCoder_Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdapterReadBits_RandomWidths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InterfaceReadBits_RandomWidths)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainBitReader_RandomWidths)->Unit(benchmark::kMillisecond);

// The ratios of the runs reported by `reporter`.
void PrintRatios(const bench::RateReporter& reporter) {
  const double engine = reporter.Rate("BM_MultiBitCoder_Decode");
  const double plain = reporter.Rate("BM_PlainBitReader_Decode");
  const double mb = reporter.Rate("BM_MbCoder_Decode");
  std::printf("coded input: %zu bytes multi-bit, %zu bytes multi-byte, %u values\n", g_data->multi_bit.size(),
              g_data->multi_byte.size(), kValueCount);
  if (engine > 0 && plain > 0) {
    std::printf("MultiBitCoder / plain bit reader: %.1f MB/s / %.1f MB/s = ratio %.2f\n", engine / 1e6, plain / 1e6,
                engine / plain);
  }
  if (engine > 0 && mb > 0) {
    // Per value rather than per byte: the two forms differ in size.
    const double engine_values = engine / g_data->multi_bit.size() * kValueCount;
    // Bytes per second divided by the bytes of one pass gives passes per second, and times
    // kValueCount gives values per second. At 100 MB/s, an input of 2 MB makes 50 passes, or about
    // 52.4 million values, per second.
    const double mb_values = mb / g_data->multi_byte.size() * kValueCount;
    std::printf("MultiBitCoder / MbCoder, values per second: %.1f M / %.1f M = ratio %.2f\n", engine_values / 1e6,
                mb_values / 1e6, engine_values / mb_values);
  }
  // Byte rates can be compared directly here, since all three benchmarks read the same fields.
  const double plain_fields = reporter.Rate("BM_PlainBitReader_RandomWidths");
  const char* const forms[] = {"BM_AdapterReadBits_RandomWidths", "BM_InterfaceReadBits_RandomWidths"};
  for (const char* form : forms) {
    const double fields = reporter.Rate(form);
    if (fields > 0 && plain_fields > 0) {
      std::printf("%s / plain bit reader, random widths: %.1f MB/s / %.1f MB/s = ratio %.2f\n", form, fields / 1e6,
                  plain_fields / 1e6, fields / plain_fields);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The thread registry comes up before the memory manager and goes down after it.
  OsalThreadRegistryCreate();
  if (libqeld::memory::MemoryManager::GetInstance()->Construct(64, 1024) != kErrNone) return 1;
  MakeData();
  // Initialize removes the flags it knows from argv; what is left over is reported as an error on
  // the next line.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  // After PrintRatios, which still reads the coded sizes, and before the memory manager goes,
  // since group was constructed while it existed.
  delete g_data;
  libqeld::memory::MemoryManager::DestroyInstance();
  OsalThreadShutdown();
  return 0;
}
