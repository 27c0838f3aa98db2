// The native layer's costly paths against plain peers, on data made when the
// benchmark starts (in a scratch directory, removed at the end):
//   - writeWithCrcCheck (write, flush, read back, CRC-32) against write, for
//     a 64 MiB file in 1 MiB chunks;
//   - applying a synchronisation response of 10,000 creations against one
//     prepared INSERT of the same rows in a transaction;
//   - the voice package's Ogg decoder against bare Tremor and against
//     libvorbisfile (loaded at run time with its own symbol scope, since it
//     exports the same names as Tremor) on the same Ogg bytes (5 s of audio
//     made with sox and oggenc).
// Ratios of the real time per iteration are printed at the end.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sqlite3.h>
#include <tremor/ivorbisfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_main.h"
#include "src/sound_manager/format_decoder.h"
#include "src/util/file_operations.h"
#include "src/util/object_store_sync.h"
#include "src/util/sqlite_statement.h"
#include "tools/formats/epa_writer.h"
#include "tools/testkit/app/object_store_template.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/app/sync_response_writer.h"

namespace {

constexpr uint32_t kChunk = 1u << 20;
// A whole number of chunks, 64, so the write loop ends exactly at this size.
constexpr uint32_t kFileSize = 64u << 20;
// Shared by the response built in MakeData and the INSERT loop, so both synchronisation benchmarks
// create the same number of rows.
constexpr int kCreations = 10000;

// Filled once by MakeData and then shared by the benchmarks. The paths point into dir and are of
// no use once it is reset.
struct Data {
  std::unique_ptr<harness::ScratchDir> dir;
  std::vector<uint8_t> chunk;
  std::string response;
  std::string template_path;
  std::vector<uint8_t> ogg;
  std::string package;
  void* vorbisfile = nullptr;
};

Data& TheData() {
  static Data data;
  return data;
}

// --- Writing -------------------------------------------------------------------------

void WriteFile(benchmark::State& state, bool verify) {
  // One iteration writes the whole file to the same path, from Prepare to Finish, all inside the
  // timed region. The two modes differ in the flag given to Prepare and in the write call used.
  Data& d = TheData();
  const std::string path = d.dir->File("download.bin");
  for (auto _ : state) {
    kj8::util::VerifiedFileWriter writer;
    if (!writer.Prepare(path.c_str(), false, verify)) {
      state.SkipWithError("prepare failed");
      return;
    }
    uint32_t crc = 0;
    for (uint32_t written = 0; written < kFileSize; written += kChunk) {
      if (verify) {
        // The returned CRC is passed in with the next chunk, so the checksum runs on over all 64
        // chunks instead of starting again at each.
        crc = static_cast<uint32_t>(writer.WriteWithCrcCheck(d.chunk.data(), kChunk, crc));
      } else {
        writer.Write(d.chunk.data(), kChunk);
      }
    }
    writer.Finish();
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
}

void BM_WriteWithCrcCheck(benchmark::State& state) { WriteFile(state, true); }
void BM_Write(benchmark::State& state) { WriteFile(state, false); }
// Real time, because waiting for the disk does not count as CPU time. It also adds "/real_time" to
// the names, which PrintRatio relies on.
BENCHMARK(BM_WriteWithCrcCheck)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Synchronisation ---------------------------------------------------------------------

sqlite3* FreshStore(const std::string& name) {
  // Gives a new copy of the template under this name, opened. The caller has to close the
  // connection.
  const std::string path = TheData().dir->File(name);
  std::remove(path.c_str());
  std::ifstream in(TheData().template_path, std::ios::binary);
  // The temporary stream is destroyed at the end of this statement, so the copy is flushed and
  // closed before SQLite opens it.
  std::ofstream(path, std::ios::binary) << in.rdbuf();
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  return db;
}

void BM_SyncApply(benchmark::State& state) {
  const std::string& response = TheData().response;
  for (auto _ : state) {
    // Each iteration needs a store without the rows of the previous one; making it is kept out of
    // the time.
    state.PauseTiming();
    sqlite3* db = FreshStore("apply.db");
    // The applied response is printed; the benchmark does not need it.
    std::fflush(stdout);
    // Redirects descriptor 1 itself, keeping a duplicate to restore it from. The flush before this
    // sends text already buffered to the real output.
    const int saved = dup(1);
    const int null_file = open("/dev/null", O_WRONLY);
    dup2(null_file, 1);
    state.ResumeTiming();
    const bool ok = kj8::util::ApplySynchronizationResponse(db, response.c_str(), response.size(), 1);
    state.PauseTiming();
    // Must come before descriptor 1 is restored, or output still buffered from the apply would
    // land in the benchmark's report.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null_file);
    sqlite3_close(db);
    state.ResumeTiming();
    if (!ok) state.SkipWithError("apply failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCreations);
}

void BM_PreparedInsert(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = FreshStore("insert.db");
    state.ResumeTiming();
    // One transaction around all the rows; otherwise SQLite would commit after each INSERT, and
    // the commits would dominate the time.
    kj8::util::ExecuteSql(db, "BEGIN TRANSACTION;");
    {
      // The inner scope destroys the statement before the commit and before sqlite3_close, which
      // refuses to close a connection with unfinalised statements.
      kj8::util::SqliteStatement insert(
          db,
          "INSERT INTO moca_mib (parent_id,perpetual_id,value,last_change,sync_state,is_array,SID,PSID,static) "
          "VALUES (0,?,?,?,85,0,?,?,0)");
      for (int i = 0; i < kCreations; ++i) {
        // A statement has to be reset before it is bound and run again. All five parameters are
        // bound anew, so nothing carries over from the previous row.
        insert.Reset();
        // The parameters repeat what MakeData puts in the response: perpetual id 7, parent "S7"
        // and, for row 3, "value 3", timestamp 3 and "sid-3".
        insert.Bind(1, int64_t{7});
        insert.Bind(2, "value " + std::to_string(i));
        insert.Bind(3, int64_t{i});
        insert.Bind(4, "sid-" + std::to_string(i));
        insert.Bind(5, "S7");
        insert.Step();
      }
    }
    kj8::util::ExecuteSql(db, "COMMIT TRANSACTION;");
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCreations);
}
BENCHMARK(BM_SyncApply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PreparedInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Ogg Vorbis ------------------------------------------------------------------------

struct MemorySource {
  const std::vector<uint8_t>* bytes;
  // Never exceeds the size of bytes, so the subtraction in MemoryRead cannot wrap.
  size_t position;
};

// An fread-like callback over memory. The request is cut to what is left: with 10,000 bytes and
// position 8,192, a request for 4,096 returns 1,808, and the next returns 0, which the decoders
// take as the end of the stream. The result counts bytes, which equals fread's item count when
// size is 1.
size_t MemoryRead(void* buffer, size_t size, size_t count, void* source) {
  MemorySource* s = static_cast<MemorySource*>(source);
  size_t n = size * count;
  if (n > s->bytes->size() - s->position) n = s->bytes->size() - s->position;
  std::memcpy(buffer, s->bytes->data() + s->position, n);
  s->position += n;
  return n;
}

void BM_OggDecoder(benchmark::State& state) {
  std::vector<uint8_t> storage(4096);
  kj8::sound_manager::PcmBuffer pcm;
  // pcm points into storage and the decoder is given pcm's address, so both are declared before
  // the decoder and outlive it.
  pcm.data = storage.data();
  pcm.size = static_cast<uint32_t>(storage.size());
  kj8::sound_manager::OggFormatDecoder decoder(&pcm);
  // Opened once, outside the loop; the timed part is opening the entry and decoding it to the end.
  if (!decoder.Open(TheData().package.c_str())) {
    state.SkipWithError("package");
    return;
  }
  int64_t bytes = 0;
  for (auto _ : state) {
    if (decoder.OpenEntry("tone") <= 0) {
      state.SkipWithError("entry");
      return;
    }
    bool end = false;
    while (!end) {
      const int32_t n = decoder.Fill(&end);
      if (n < 0) break;
      // Counts decoded audio, not Ogg input, as the two peers do, so the byte rates describe the
      // same output.
      bytes += n;
    }
  }
  state.SetBytesProcessed(bytes);
}

void BM_TremorBare(benchmark::State& state) {
  std::vector<char> buffer(4096);
  int64_t bytes = 0;
  for (auto _ : state) {
    MemorySource source{&TheData().ogg, 0};
    OggVorbis_File file;
    // Without a seek callback the stream is treated as not seekable and is read straight through;
    // without a close callback ov_clear leaves the source alone.
    const ov_callbacks callbacks = {MemoryRead, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) < 0) {
      state.SkipWithError("tremor open");
      return;
    }
    int bitstream = 0;
    long n;
    while ((n = ov_read(&file, buffer.data(), static_cast<int>(buffer.size()), &bitstream)) > 0) bytes += n;
    ov_clear(&file);
  }
  state.SetBytesProcessed(bytes);
}

// libvorbisfile's entry points, resolved from its own scope.
struct VorbisFile {
  // The file is passed as void* because the OggVorbis_File type visible here is Tremor's, not this
  // library's.
  int (*open_callbacks)(void*, void*, const char*, long, ov_callbacks);
  // Takes three more integers than Tremor's ov_read: byte order, word size and signedness.
  long (*read)(void*, char*, int, int, int, int, int*);
  int (*clear)(void*);
};

void BM_Libvorbisfile(benchmark::State& state) {
  void* handle = TheData().vorbisfile;
  // A missing library skips only this benchmark; MakeData does not treat it as a failure.
  if (handle == nullptr) {
    state.SkipWithError("libvorbisfile.so.3 not loadable");
    return;
  }
  VorbisFile api;
  api.open_callbacks = reinterpret_cast<decltype(api.open_callbacks)>(dlsym(handle, "ov_open_callbacks"));
  api.read = reinterpret_cast<decltype(api.read)>(dlsym(handle, "ov_read"));
  api.clear = reinterpret_cast<decltype(api.clear)>(dlsym(handle, "ov_clear"));
  std::vector<char> buffer(4096);
  // Room for libvorbisfile's own OggVorbis_File, whose layout is not Tremor's.
  std::vector<uint64_t> file(8192);
  int64_t bytes = 0;
  for (auto _ : state) {
    MemorySource source{&TheData().ogg, 0};
    const ov_callbacks callbacks = {MemoryRead, nullptr, nullptr, nullptr};
    if (api.open_callbacks(&source, file.data(), nullptr, 0, callbacks) < 0) {
      state.SkipWithError("libvorbisfile open");
      return;
    }
    int bitstream = 0;
    long n;
    // 0, 2, 1 ask for little-endian, 16-bit, signed samples, the format Tremor produces on a
    // little-endian machine.
    while ((n = api.read(file.data(), buffer.data(), static_cast<int>(buffer.size()), 0, 2, 1, &bitstream)) > 0) {
      bytes += n;
    }
    api.clear(file.data());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_OggDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TremorBare)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Libvorbisfile)->Unit(benchmark::kMillisecond)->UseRealTime();

bool MakeData() {
  Data& d = TheData();
  d.dir = std::make_unique<harness::ScratchDir>("kj8_native_bench_");
  d.chunk.resize(kChunk);
  // The product wraps at 32 bits and its top byte is kept, which scatters the values without a
  // random generator: i = 1 gives 0x9E and i = 2 gives 0x3C.
  for (uint32_t i = 0; i < kChunk; ++i) d.chunk[i] = static_cast<uint8_t>(i * 2654435761u >> 24);

  testkit::ObjectStoreTemplate store;
  // The object that the creations below name as their parent through PSID "S7".
  store.AddAnchor(7, "S7");
  d.template_path = d.dir->File("template.db");
  if (!store.Write(d.template_path)) return false;
  testkit::SyncResponseWriter response(2);
  for (int i = 0; i < kCreations; ++i) {
    response.Add()
        .Text("operation", "create")
        .Text("SID", "sid-" + std::to_string(i))
        .Text("PSID", "S7")
        .Number("perpetual_id", 7)
        .Text("value", "value " + std::to_string(i))
        .Number("timestamp", i);
  }
  d.response = response.Build();

  const std::string wav = d.dir->File("tone.wav");
  const std::string ogg = d.dir->File("tone.ogg");
  // Five seconds of a 300 to 3000 Hz sweep, mono, 16 bits at 22,050 Hz, which is about 220,500
  // bytes of audio per decoding pass. With && a failure of either tool makes the result non-zero.
  const std::string command = "sox -n -r 22050 -b 16 -c 1 " + wav + " synth 5 sine 300:3000 && oggenc -Q -o " +
                              ogg + " " + wav;
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "sox and oggenc are needed to make the Ogg data\n");
    return false;
  }
  std::ifstream in(ogg, std::ios::binary);
  d.ogg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  formats::EpaWriter archive;
  archive.AddProperty("audio_format", "ogg");
  // The same bytes the peers read from memory, under the entry name BM_OggDecoder opens.
  archive.AddEntry("tone", d.ogg);
  d.package = d.dir->File("voice.epa");
  if (!archive.WriteFile(d.package)) return false;
  // RTLD_LOCAL keeps its symbols from being used by others, and RTLD_DEEPBIND makes its own calls
  // find its own functions before Tremor's of the same name.
  d.vorbisfile = dlopen("libvorbisfile.so.3", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  return true;
}

void PrintRatio(const bench::RateReporter& r, const std::string& ours, const std::string& peer) {
  // Runs with UseRealTime carry the suffix in their names.
  const double a = r.Seconds(ours + "/real_time");
  const double b = r.Seconds(peer + "/real_time");
  // A ratio of times, so above 1 means ours is slower: 30 ms against 20 ms prints 1.50. Nothing is
  // printed unless both times are positive.
  if (a > 0 && b > 0) std::printf("%-22s / %-20s time ratio %.2f\n", ours.c_str(), peer.c_str(), a / b);
}

void PrintRatios(const bench::RateReporter& r) {
  PrintRatio(r, "BM_WriteWithCrcCheck", "BM_Write");
  PrintRatio(r, "BM_SyncApply", "BM_PreparedInsert");
  PrintRatio(r, "BM_OggDecoder", "BM_TremorBare");
  PrintRatio(r, "BM_OggDecoder", "BM_Libvorbisfile");
}

void FreeData() {
  Data& d = TheData();
  if (d.vorbisfile != nullptr) dlclose(d.vorbisfile);
  d.dir.reset();
}

}  // namespace

int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
