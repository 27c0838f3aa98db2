// Huffman decoding in symbols per second: the engine's tree decoder (one bit
// read through the bit input adapter and one node step per code bit) against
// a table-driven decoder written here as the upper reference (the next
// max-length bits index a table of symbol and code length). Both decode the
// same million symbols, coded by the test kit's codebook writer with a
// Zipf-like codebook of 64 byte symbols; main prints the ratio.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/standard_coder.h"
#include "tools/testkit/bit_ostream.h"
#include "tools/testkit/huffman_codebook_writer.h"

namespace {

using libqeld::kErrNone;

constexpr uint32_t kSymbols = 64;
constexpr uint32_t kMessageLength = 1000000;

struct Data {
  std::vector<uint8_t> codebook;
  std::vector<uint8_t> bits;
  uint64_t checksum = 0;  // sum of the message's symbols
  // The reference's table: for every value of the next `table_bits` bits,
  // the symbol whose code starts them and that code's length.
  uint32_t table_bits = 0;
  std::vector<uint8_t> table_symbol;
  std::vector<uint8_t> table_length;
};
Data* g_data = nullptr;

bool MakeData() {
  g_data = new Data;
  testkit::HuffmanCodebookWriter book;
  std::vector<double> weights;
  for (uint32_t i = 0; i < kSymbols; ++i) {
    const uint32_t weight = 100000 / (i + 1);
    book.AddU8(static_cast<uint8_t>(i), weight);
    weights.push_back(weight);
  }
  std::mt19937 random(1212);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  std::vector<size_t> message(kMessageLength);
  for (size_t& symbol : message) {
    symbol = pick(random);
    g_data->checksum += symbol;
  }
  testkit::BitOStream codebook;
  testkit::BitOStream bits;
  if (book.WriteCodebook(&codebook) != kErrNone || book.WriteCodes(&bits, message) != kErrNone) std::abort();
  bits.AlignToByte();
  for (int i = 0; i < 8; ++i) bits.WriteByte(0);  // room for the reference's look-ahead
  g_data->codebook = codebook.Bytes();
  g_data->bits = bits.Bytes();

  const std::vector<std::vector<uint8_t>> codes = book.Codes();
  for (const std::vector<uint8_t>& code : codes) {
    if (code.size() > g_data->table_bits) g_data->table_bits = static_cast<uint32_t>(code.size());
  }
  if (g_data->table_bits > 20) std::abort();
  g_data->table_symbol.assign(size_t{1} << g_data->table_bits, 0);
  g_data->table_length.assign(size_t{1} << g_data->table_bits, 0);
  for (uint32_t s = 0; s < kSymbols; ++s) {
    uint32_t prefix = 0;
    for (uint8_t bit : codes[s]) prefix = prefix << 1 | bit;
    const uint32_t free_bits = g_data->table_bits - static_cast<uint32_t>(codes[s].size());
    for (uint32_t tail = 0; tail < (1u << free_bits); ++tail) {
      g_data->table_symbol[(prefix << free_bits) | tail] = static_cast<uint8_t>(s);
      g_data->table_length[(prefix << free_bits) | tail] = static_cast<uint8_t>(codes[s].size());
    }
  }
  return true;
}

// The engine: codebook loaded in tree mode, decoded through the bit adapter.
uint64_t DecodeWithEngine(const libqeld::compression::HuffmanCoder<uint8_t, libqeld::io::StandardCoder>& coder) {
  libqeld::io::MemoryIStream stream;
  if (stream.Construct(g_data->bits.data(), static_cast<uint32_t>(g_data->bits.size())) != kErrNone) std::abort();
  libqeld::io::BitIStreamAdapter adapter(&stream);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < kMessageLength; ++i) {
    uint8_t symbol = 0;
    if (coder.Decode(&symbol, &adapter) != kErrNone) std::abort();
    sum += symbol;
  }
  return sum;
}

// The reference: a 64-bit bit buffer refilled a byte at a time, one table
// look-up per symbol.
uint64_t DecodeWithTable() {
  const uint8_t* next = g_data->bits.data();
  const uint32_t table_bits = g_data->table_bits;
  uint64_t buffer = 0;
  uint32_t held = 0;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < kMessageLength; ++i) {
    while (held <= 56) {
      buffer |= static_cast<uint64_t>(*next++) << (56 - held);
      held += 8;
    }
    const uint32_t index = static_cast<uint32_t>(buffer >> (64 - table_bits));
    const uint32_t length = g_data->table_length[index];
    sum += g_data->table_symbol[index];
    buffer <<= length;
    held -= length;
  }
  return sum;
}

void BM_EngineTreeDecode(benchmark::State& state) {
  libqeld::compression::HuffmanCoder<uint8_t, libqeld::io::StandardCoder> coder;
  libqeld::io::MemoryIStream codebook;
  if (coder.Construct() != kErrNone ||
      codebook.Construct(g_data->codebook.data(), static_cast<uint32_t>(g_data->codebook.size())) != kErrNone ||
      coder.LoadCodebook(&codebook, 1) != kErrNone) {
    state.SkipWithError("codebook does not load");
    return;
  }
  if (DecodeWithEngine(coder) != g_data->checksum) {
    state.SkipWithError("engine decodes another message");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithEngine(coder));
  state.SetItemsProcessed(state.iterations() * kMessageLength);
}

void BM_TableDecodeReference(benchmark::State& state) {
  if (DecodeWithTable() != g_data->checksum) {
    state.SkipWithError("reference decodes another message");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithTable());
  state.SetItemsProcessed(state.iterations() * kMessageLength);
}

BENCHMARK(BM_EngineTreeDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableDecodeReference)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RateReporter& reporter) {
  const double engine = reporter.Rate("BM_EngineTreeDecode");
  const double table = reporter.Rate("BM_TableDecodeReference");
  std::printf("codebook: %u symbols, longest code %u bits; message: %u symbols in %zu bytes\n", kSymbols,
              g_data->table_bits, kMessageLength, g_data->bits.size());
  if (engine > 0 && table > 0) {
    std::printf("tree decoder / table reference: %.1f M / %.1f M symbols/s = ratio %.3f\n", engine / 1e6,
                table / 1e6, engine / table);
  }
}

void FreeData() { delete g_data; }

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, {64, "items_per_second", MakeData, PrintRatios, FreeData});
}
