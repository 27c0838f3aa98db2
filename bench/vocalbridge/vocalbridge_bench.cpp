// The voice-command bridge's codec wrappers against bare loops of the same
// libraries, in the same run, on the same audio:
//   - BM_BridgeGsmEncode / BM_PlainGsmEncode: GSMCodec_Native_Encode of ten
//     seconds at 8000 Hz against a gsm_encode loop over the same frames;
//   - BM_BridgeGsmDecode / BM_PlainGsmDecode: the decoding the same way;
//   - BM_BridgePrompt / BM_PlainSpeex: a ten-second prompt decoded through the
//     prompt file (wave lookup, packet reads) against a speex_decode_int loop
//     over the same packets with the same decoder settings;
//   - BM_BridgeAddSample / BM_VocrelAddSample: the held-out command words of
//     the recogniser fixture (run `ctest -R vocalbridge_speech_fixture` once
//     per build tree) in 160-sample blocks through the bridge's Vsr_AddSample
//     against libvocrel's own Vsr_AddSample on the same recogniser.
// Items are seconds of audio; the ratios printed at the end are bridge/plain.
#include <benchmark/benchmark.h>
#include <gsm.h>
#include <speex/speex.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "speech/vocalbridge/gsm_codec.h"
#include "speech/vocalbridge/lexicon_bridge.h"
#include "speech/vocalbridge/loader.h"
#include "speech/vocalbridge/recognizer_bridge.h"
#include "speech/vocalbridge/prompt_bank.h"
#include "tools/testkit/speech/vc_wave_writer.h"

namespace {

// Length of the generated GSM and prompt audio. The benchmarks over it multiply iterations by this
// figure, so items_per_second reads as seconds of audio handled per second.
constexpr int kSeconds = 10;

// A 180 Hz tone swelling and fading with a 3 Hz envelope, plus a weaker 1300 Hz tone. The peaks
// add up to at most 7000 + 900 = 7900, so the cast to int16_t cannot overflow. The result depends
// on the arguments alone, so it is the same in every run.
std::vector<int16_t> Speechlike(size_t count, int rate) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    double t = static_cast<double>(i) / rate;
    out[i] = static_cast<int16_t>(7000 * std::sin(2 * M_PI * 180 * t) * std::sin(2 * M_PI * 3 * t) +
                                  900 * std::sin(2 * M_PI * 1300 * t));
  }
  return out;
}

// Input shared by the four GSM benchmarks: 80000 samples, and the 500 frames of 33 bytes (16500
// bytes) they encode to. The member initialiser fills samples before the constructor body reads
// it.
struct Gsm {
  std::vector<int16_t> samples = Speechlike(8000 * kSeconds, 8000);
  std::vector<uint8_t> frames;
  Gsm() {
    // One encoder runs over all frames, because GSM carries prediction state from each frame to
    // the next.
    gsm g = gsm_create();
    for (size_t at = 0; at + 160 <= samples.size(); at += 160) {
      gsm_frame frame;
      gsm_encode(g, samples.data() + at, frame);
      frames.insert(frames.end(), frame, frame + sizeof(frame));
    }
    gsm_destroy(g);
  }
};
Gsm& TheGsm() {
  // Built on the first call. The benchmarks call this before their timed loop, so the set-up is
  // not measured.
  static Gsm g;
  return g;
}

void BM_BridgeGsmEncode(benchmark::State& state) {
  Gsm& g = TheGsm();
  for (auto _ : state) {
    // A new codec per iteration starts each pass from the same state; the plain loop does
    // likewise.
    void* codec = GSMCodec_Native_Create();
    uint8_t* out = GSMCodec_Native_Encode(codec, g.samples.data(), 0, static_cast<int>(g.samples.size()));
    benchmark::DoNotOptimize(out);
    // The wrapper returns a new buffer that the caller must free, so its allocation is part of the
    // bridge's time, while the plain loop reuses one vector.
    free(out);
    GSMCodec_Native_Destroy(codec);
  }
  state.SetItemsProcessed(state.iterations() * kSeconds);
}
BENCHMARK(BM_BridgeGsmEncode)->Unit(benchmark::kMillisecond);

void BM_PlainGsmEncode(benchmark::State& state) {
  Gsm& g = TheGsm();
  std::vector<uint8_t> out(g.frames.size());
  for (auto _ : state) {
    gsm codec = gsm_create();
    for (size_t f = 0; f * 160 + 160 <= g.samples.size(); ++f) {
      // Frame f reads at sample f * 160 and writes at byte f * 33: frame 2 reads from 320 and
      // writes from 66.
      gsm_encode(codec, g.samples.data() + f * 160, out.data() + f * sizeof(gsm_frame));
    }
    benchmark::DoNotOptimize(out.data());
    gsm_destroy(codec);
  }
  state.SetItemsProcessed(state.iterations() * kSeconds);
}
BENCHMARK(BM_PlainGsmEncode)->Unit(benchmark::kMillisecond);

void BM_BridgeGsmDecode(benchmark::State& state) {
  Gsm& g = TheGsm();
  for (auto _ : state) {
    void* codec = GSMCodec_Native_Create();
    // The length is passed in bytes, here 16500, not in frames.
    int16_t* out = GSMCodec_Native_Decode(codec, g.frames.data(), 0, static_cast<int>(g.frames.size()));
    benchmark::DoNotOptimize(out);
    free(out);
    GSMCodec_Native_Destroy(codec);
  }
  state.SetItemsProcessed(state.iterations() * kSeconds);
}
BENCHMARK(BM_BridgeGsmDecode)->Unit(benchmark::kMillisecond);

void BM_PlainGsmDecode(benchmark::State& state) {
  Gsm& g = TheGsm();
  std::vector<int16_t> out(g.samples.size());
  for (auto _ : state) {
    gsm codec = gsm_create();
    // The last f is 499, since 500 * 33 = 16500; its output ends at sample 80000, exactly the size
    // of out.
    for (size_t f = 0; (f + 1) * sizeof(gsm_frame) <= g.frames.size(); ++f) {
      gsm_decode(codec, g.frames.data() + f * sizeof(gsm_frame), out.data() + f * 160);
    }
    benchmark::DoNotOptimize(out.data());
    gsm_destroy(codec);
  }
  state.SetItemsProcessed(state.iterations() * kSeconds);
}
BENCHMARK(BM_PlainGsmDecode)->Unit(benchmark::kMillisecond);

// The same wideband packets in two forms: loose for the plain decoder and packed into a prompt
// file for the bridge. 160000 samples in steps of 320 give 500 packets of 20 ms.
struct Prompt {
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> file;
  Prompt() {
    std::vector<int16_t> samples = Speechlike(16000 * kSeconds, 16000);
    void* encoder = speex_encoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    SpeexBits bits;
    speex_bits_init(&bits);
    for (size_t at = 0; at + 320 <= samples.size(); at += 320) {
      // Without the reset each packet would also carry the bits of the frames before it.
      speex_bits_reset(&bits);
      speex_encode_int(encoder, samples.data() + at, &bits);
      std::vector<uint8_t> packet(200);
      // 200 bytes is only the ceiling for one packet; speex_bits_write returns the bytes really
      // used and the vector shrinks to that.
      packet.resize(static_cast<size_t>(speex_bits_write(&bits, reinterpret_cast<char*>(packet.data()), 200)));
      packets.push_back(packet);
    }
    speex_bits_destroy(&bits);
    speex_encoder_destroy(encoder);
    testkit::VcWaveWriter writer;
    // The prompt is stored under number 1, which BM_BridgePrompt later asks for.
    writer.AddKey(1, 1);
    writer.AddWave(1, packets);
    file = writer.Bytes();
  }
};
Prompt& ThePrompt() {
  static Prompt p;
  return p;
}

void BM_BridgePrompt(benchmark::State& state) {
  Prompt& p = ThePrompt();
  // The bank is opened once outside the timed loop, so the figure covers finding, decoding and
  // releasing the wave but not opening the file.
  VCWaveBank* bank = SpeexDecoder_Init(nullptr, p.file.data(), p.file.size());
  std::vector<int16_t> frame(320);
  for (auto _ : state) {
    // The returned size must match the 320 samples that frame holds. On any other result the
    // benchmark is marked as failed and the loop left, as the library requires after
    // SkipWithError.
    if (SpeexDecoder_GetWaveInit(bank, 1) != 320) {
      state.SkipWithError("no prompt");
      break;
    }
    while (SpeexDecoder_GetWaveNextBuffer(bank, frame.data(), 320) == 1) benchmark::DoNotOptimize(frame.data());
    SpeexDecoder_GetWaveRelease(bank);
  }
  SpeexDecoder_Release(bank);
  state.SetItemsProcessed(state.iterations() * kSeconds);
}
BENCHMARK(BM_BridgePrompt)->Unit(benchmark::kMillisecond);

void BM_PlainSpeex(benchmark::State& state) {
  Prompt& p = ThePrompt();
  std::vector<int16_t> frame(320);
  for (auto _ : state) {
    // The decoder is created per iteration so that every pass starts without history from the last
    // one.
    void* decoder = speex_decoder_init(speex_lib_get_mode(SPEEX_MODEID_WB));
    int on = 1;
    speex_decoder_ctl(decoder, SPEEX_SET_ENH, &on);
    speex_decoder_ctl(decoder, SPEEX_SET_HIGHPASS, &on);
    SpeexBits bits;
    speex_bits_init(&bits);
    for (const auto& packet : p.packets) {
      // Reading a packet replaces what bits held before, so no reset is needed between packets.
      speex_bits_read_from(&bits, reinterpret_cast<const char*>(packet.data()), static_cast<int>(packet.size()));
      speex_decode_int(decoder, &bits, frame.data());
      benchmark::DoNotOptimize(frame.data());
    }
    speex_bits_destroy(&bits);
    speex_decoder_destroy(decoder);
  }
  state.SetItemsProcessed(state.iterations() * kSeconds);
}
BENCHMARK(BM_PlainSpeex)->Unit(benchmark::kMillisecond);

// The recogniser fixture's engines, commands and utterances behind the bridge.
class Recogniser {
 public:
  Recogniser() {
    const std::string dir = VOCALBRIDGE_SPEECH_FIXTURE;
    namespace vb = speech::vocalbridge;
    // Language and directories are set before the lexicon and the recogniser are created. Any
    // early return below leaves pointers null, which Ready() reports.
    vb::SetLanguageId(0x0409, true);
    vb::SetLibraryDirectory((dir + "/lib").c_str());
    vb::SetDataDirectory((dir + "/data").c_str());
    std::ifstream list(dir + "/commands.txt");
    // Each byte is widened to one 16-bit unit, which suits plain ASCII words.
    for (std::string word; list >> word;) names_.emplace_back(word.begin(), word.end());
    // A second pass, because the entries point into the strings of names_. Short strings live
    // inside the string object, so filling both vectors together would leave dangling pointers
    // whenever names_ grew. For the same reason names_ must not change afterwards.
    for (size_t i = 0; i < names_.size(); ++i) {
      table_.push_back({reinterpret_cast<const uint16_t*>(names_[i].c_str()), static_cast<int32_t>(i)});
    }
    // Files are numbered from 0 without gaps; the first missing number ends the list.
    for (int k = 0;; ++k) {
      std::ifstream in(dir + "/utt_" + std::to_string(k) + ".raw", std::ios::binary);
      if (!in) break;
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
      // Two bytes per sample: a file of 8000 bytes gives 4000 samples, or 0.5 seconds at 8000 Hz.
      std::vector<int16_t> samples(bytes.size() / 2);
      std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
      seconds_ += static_cast<double>(samples.size()) / 8000;
      utterances_.push_back(std::move(samples));
    }
    lexicon_ = LexMgr_Create();
    if (lexicon_ == nullptr || table_.empty()) return;
    handle_ = Vsr_CreateRecognizer(nullptr, 8000, lexicon_, table_.data(), static_cast<int32_t>(table_.size()),
                                   nullptr, 0, nullptr, 0, 0);
    if (handle_ == nullptr) return;
    // The library's own functions are fetched by name from its handle, since the bridge declares
    // functions with the same names and a direct call means the bridge's.
    start_ = reinterpret_cast<Function>(dlsym(vb::Libraries().vocrel, "Vsr_StartRecognition"));
    add_ = reinterpret_cast<AddFunction>(dlsym(vb::Libraries().vocrel, "Vsr_AddSample"));
  }
  bool Ready() const { return handle_ != nullptr && start_ != nullptr && add_ != nullptr && !utterances_.empty(); }
  double Seconds() const { return seconds_; }
  // Every utterance until the recogniser ends it; the statuses summed.
  int64_t Run(bool bridge) {
    int64_t sum = 0;
    for (const std::vector<int16_t>& u : utterances_) {
      // The bridge takes the handle and the library the engine inside it, so both ways drive the
      // same recogniser.
      int32_t status = bridge ? Vsr_StartRecognition(handle_) : start_(handle_->engine);
      // Blocks are fed only while the status is 0, -3 or -31; any other value, even from the start
      // call, ends the utterance. The last block may be short: 400 samples go in as 160, 160 and
      // 80.
      for (size_t at = 0; (status == 0 || status == -3 || status == -31) && at < u.size(); at += 160) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(160, u.size() - at));
        status = bridge ? Vsr_AddSample(handle_, u.data() + at, n) : add_(handle_->engine, u.data() + at, n);
      }
      sum += status;
    }
    return sum;
  }

 private:
  using Function = int32_t (*)(void*);
  using AddFunction = int32_t (*)(void*, const int16_t*, int32_t);
  std::vector<std::u16string> names_;
  std::vector<VsrGrammarEntry> table_;
  std::vector<std::vector<int16_t>> utterances_;
  double seconds_ = 0;
  void* lexicon_ = nullptr;
  VsrBridgeHandle* handle_ = nullptr;
  Function start_ = nullptr;
  AddFunction add_ = nullptr;
};

Recogniser& Shared() {
  // Both benchmarks share this one recogniser. It is never deleted, so no destructor runs for it
  // at exit.
  static Recogniser* r = new Recogniser;
  return *r;
}

void AddSample(benchmark::State& state, bool bridge) {
  Recogniser& r = Shared();
  // A missing fixture marks the benchmark as failed instead of calling through null pointers.
  if (!r.Ready()) {
    state.SkipWithError("no recogniser fixture: run ctest -R vocalbridge_speech_fixture first");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(r.Run(bridge));
  // The product is cut to an integer only at the end: 3 iterations of 2.4 seconds count as 7,
  // where cutting the seconds first would give 6.
  state.SetItemsProcessed(static_cast<int64_t>(static_cast<double>(state.iterations()) * r.Seconds()));
}

void BM_BridgeAddSample(benchmark::State& state) { AddSample(state, true); }
BENCHMARK(BM_BridgeAddSample)->Unit(benchmark::kMillisecond);

void BM_VocrelAddSample(benchmark::State& state) { AddSample(state, false); }
BENCHMARK(BM_VocrelAddSample)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the flags it knows from argv, so whatever is left is an error.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* pairs[][3] = {{"GSM encode", "BM_BridgeGsmEncode", "BM_PlainGsmEncode"},
                            {"GSM decode", "BM_BridgeGsmDecode", "BM_PlainGsmDecode"},
                            {"prompt decode", "BM_BridgePrompt", "BM_PlainSpeex"},
                            {"Vsr_AddSample", "BM_BridgeAddSample", "BM_VocrelAddSample"}};
  for (const auto& p : pairs) {
    double ours = reporter.Rate(p[1]);
    double peer = reporter.Rate(p[2]);
    // These are rates, so a ratio below 1 means the bridge is slower: 900 against 1000 prints
    // 0.900. A pair without two positive rates is left out, which also avoids dividing by zero.
    if (ours > 0 && peer > 0) std::printf("%s: bridge / plain = %.3f\n", p[0], ours / peer);
  }
  benchmark::Shutdown();
  return 0;
}
