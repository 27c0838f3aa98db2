// Huffman decoding in symbols per second: the engine's decoder (mode 1,
// through the bit input adapter) against a table-driven decoder written here
// as the upper reference (the next max-length bits index a table of symbol
// and code length). Both decode the same million symbols, coded by the test
// kit's codebook writer with Zipf-like codebooks of 64, 256 and 1024 16-bit
// symbols; main prints the ratio for each size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "libqeld/compression/huffman_coder.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/io/standard_coder.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/huffman_codebook_writer.h"

namespace {

using libqeld::kErrNone;

constexpr uint32_t kSizes[] = {64, 256, 1024};
constexpr uint32_t kMessageLength = 1000000;

struct Data {
  uint32_t symbols = 0;
  std::vector<uint8_t> codebook;
  std::vector<uint8_t> bits;
  uint64_t checksum = 0;  // sum of the message's symbols
  // The reference's table: for every value of the next `table_bits` bits,
  // the symbol whose code starts them and that code's length.
  uint32_t table_bits = 0;
  std::vector<uint16_t> table_symbol;
  std::vector<uint8_t> table_length;
};
Data* g_sets[3] = {nullptr, nullptr, nullptr};

// The data of the codebook of `symbols` symbols.
Data* DataOf(uint32_t symbols) {
  for (Data* data : g_sets) {
    if (data != nullptr && data->symbols == symbols) return data;
  }
  std::abort();
}

void MakeSet(Data* data, uint32_t symbols) {
  data->symbols = symbols;
  formats::HuffmanCodebookWriter book;
  std::vector<double> weights;
  for (uint32_t i = 0; i < symbols; ++i) {
    const uint32_t weight = 100000 / (i + 1);
    book.AddU16(static_cast<uint16_t>(i), weight);
    weights.push_back(weight);
  }
  std::mt19937 random(1212 + symbols);
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  std::vector<size_t> message(kMessageLength);
  for (size_t& symbol : message) {
    symbol = pick(random);
    data->checksum += symbol;
  }
  formats::BitOStream codebook;
  formats::BitOStream bits;
  if (book.WriteCodebook(&codebook) != kErrNone || book.WriteCodes(&bits, message) != kErrNone) std::abort();
  bits.AlignToByte();
  for (int i = 0; i < 8; ++i) bits.WriteByte(0);  // room for the reference's look-ahead
  data->codebook = codebook.Bytes();
  data->bits = bits.Bytes();

  const std::vector<std::vector<uint8_t>> codes = book.Codes();
  for (const std::vector<uint8_t>& code : codes) {
    if (code.size() > data->table_bits) data->table_bits = static_cast<uint32_t>(code.size());
  }
  if (data->table_bits > 20) std::abort();
  data->table_symbol.assign(size_t{1} << data->table_bits, 0);
  data->table_length.assign(size_t{1} << data->table_bits, 0);
  for (uint32_t s = 0; s < symbols; ++s) {
    uint32_t prefix = 0;
    for (uint8_t bit : codes[s]) prefix = prefix << 1 | bit;
    const uint32_t free_bits = data->table_bits - static_cast<uint32_t>(codes[s].size());
    for (uint32_t tail = 0; tail < (1u << free_bits); ++tail) {
      data->table_symbol[(prefix << free_bits) | tail] = static_cast<uint16_t>(s);
      data->table_length[(prefix << free_bits) | tail] = static_cast<uint8_t>(codes[s].size());
    }
  }
}

bool MakeData() {
  for (size_t i = 0; i < 3; ++i) {
    g_sets[i] = new Data;
    MakeSet(g_sets[i], kSizes[i]);
  }
  return true;
}

typedef libqeld::compression::HuffmanCoder<uint16_t, libqeld::io::StandardCoder> Coder;

// The engine: codebook loaded in mode 1, decoded through the bit adapter.
uint64_t DecodeWithEngine(const Data* data, const Coder& coder) {
  libqeld::io::MemoryIStream stream;
  if (stream.Construct(data->bits.data(), static_cast<uint32_t>(data->bits.size())) != kErrNone) std::abort();
  libqeld::io::BitIStreamAdapter adapter(&stream);
  uint64_t sum = 0;
  for (uint32_t i = 0; i < kMessageLength; ++i) {
    uint16_t symbol = 0;
    if (coder.Decode(&symbol, &adapter) != kErrNone) std::abort();
    sum += symbol;
  }
  return sum;
}

// The reference: a 64-bit bit buffer refilled a byte at a time, one table
// look-up per symbol.
uint64_t DecodeWithTable(const Data* data) {
  const uint8_t* next = data->bits.data();
  const uint32_t table_bits = data->table_bits;
  uint64_t buffer = 0;
  uint32_t held = 0;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < kMessageLength; ++i) {
    while (held <= 56) {
      buffer |= static_cast<uint64_t>(*next++) << (56 - held);
      held += 8;
    }
    const uint32_t index = static_cast<uint32_t>(buffer >> (64 - table_bits));
    const uint32_t length = data->table_length[index];
    sum += data->table_symbol[index];
    buffer <<= length;
    held -= length;
  }
  return sum;
}

void BM_EngineDecode(benchmark::State& state) {
  const Data* data = DataOf(static_cast<uint32_t>(state.range(0)));
  Coder coder;
  libqeld::io::MemoryIStream codebook;
  if (coder.Construct() != kErrNone ||
      codebook.Construct(data->codebook.data(), static_cast<uint32_t>(data->codebook.size())) != kErrNone ||
      coder.LoadCodebook(&codebook, 1) != kErrNone) {
    state.SkipWithError("codebook does not load");
    return;
  }
  if (DecodeWithEngine(data, coder) != data->checksum) {
    state.SkipWithError("engine decodes another message");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithEngine(data, coder));
  state.SetItemsProcessed(state.iterations() * kMessageLength);
}

void BM_TableDecodeReference(benchmark::State& state) {
  const Data* data = DataOf(static_cast<uint32_t>(state.range(0)));
  if (DecodeWithTable(data) != data->checksum) {
    state.SkipWithError("reference decodes another message");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DecodeWithTable(data));
  state.SetItemsProcessed(state.iterations() * kMessageLength);
}

BENCHMARK(BM_EngineDecode)->Unit(benchmark::kMillisecond)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_TableDecodeReference)->Unit(benchmark::kMillisecond)->Arg(64)->Arg(256)->Arg(1024);

void PrintRatios(const bench::RateReporter& reporter) {
  for (const Data* data : g_sets) {
    const std::string size = "/" + std::to_string(data->symbols);
    const double engine = reporter.Rate("BM_EngineDecode" + size);
    const double table = reporter.Rate("BM_TableDecodeReference" + size);
    std::printf("codebook: %u symbols, longest code %u bits; message: %u symbols in %zu bytes\n", data->symbols,
                data->table_bits, kMessageLength, data->bits.size());
    if (engine > 0 && table > 0) {
      std::printf("engine decoder / table reference, %u symbols: %.1f M / %.1f M symbols/s = ratio %.3f\n",
                  data->symbols, engine / 1e6, table / 1e6, engine / table);
    }
  }
}

void FreeData() {
  for (Data*& data : g_sets) {
    delete data;
    data = nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::RunBenchmarks(argc, argv, {64, "items_per_second", MakeData, PrintRatios, FreeData});
}
