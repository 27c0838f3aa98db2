// Speed of the text-to-speech engine on a generated 200-character paragraph,
// in the same run as espeak-ng's Mandarin voice ("cmn") on the same text:
//   - BM_Saytone: the whole TTSFileGetWave_I loop; items are seconds of audio,
//     so items_per_second is audio seconds per CPU second (the real-time
//     factor is its inverse; it must stay below 1.0);
//   - BM_SaytoneFirstChunk: latency from the text to its first chunk, with the
//     chunk's own duration as a counter;
//   - BM_EspeakNg: espeak-ng synthesising the same text (a different engine:
//     the ratio is an order of magnitude only).
#include <benchmark/benchmark.h>
#include <espeak-ng/speak_lib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "speech/saytone/tts.h"
#include "tools/testkit/speech/tts_lexicon.h"
#include "tools/testkit/speech/tts_voice_writer.h"

namespace {

// Synthesises one generated Mandarin paragraph with two engines and compares the seconds of audio
// each yields per second of running. The word table feeds both the lexicon and the paragraph of a
// shared World, built once. The engine's benchmarks pass the text in a first call and null in the
// later ones, while a callback tallies the samples; espeak-ng gets the same paragraph as UTF-8 and
// counts into a global. main then looks up both rates by run name.
struct Word {
  const char16_t* text;
  const char* reading;
};
const Word kWords[] = {
    {u"今天", "j-in1 t-iEn1"}, {u"天氣", "t-iEn1 <-i4"},  {u"很", "h-en3"},       {u"好", "h-au3"},
    {u"我們", "#-uo3 m-en5"},  {u"去", "<-U4"},          {u"公園", "g-oN1 #-Uan2"}, {u"散步", "s-an4 b-u4"},
    {u"明天", "m-iN2 t-iEn1"}, {u"下雨", "T-ia4 #-U3"},   {u"就", "j-iou4"},       {u"在", "z-ai4"},
    {u"家", "j-ia1"},          {u"看書", "k-an4 S-u1"},
};

struct World {
  testkit::TtsLexicon lexicon;
  std::vector<uint8_t> voice;
  std::u16string paragraph;
  World() {
    for (const Word& w : kWords) lexicon.Add(w.text, w.reading);
    voice = testkit::WriteTtsVoice(testkit::SyntheticTtsVoice(7, 16000));
    for (size_t i = 0; paragraph.size() < 200; ++i) {
      paragraph += kWords[(i * 7) % (sizeof kWords / sizeof kWords[0])].text;
      // A comma follows the third word of every six and a full stop the sixth: i = 2 gives a
      // comma, i = 5 a full stop.
      paragraph += (i % 6 == 5) ? u"." : (i % 3 == 2 ? u"," : u"");
    }
    // Holds the length at exactly 200 UTF-16 units, even where the last word and its mark would
    // pass it.
    paragraph.resize(200);
  }
};

// Built at the first call, which each benchmark makes before its timing loop, so the set-up is not
// in the figures.
World& TheWorld() {
  static World world;
  return world;
}

struct Count {
  int64_t samples = 0;
  // Samples in the first chunk that carries audio; -1 until one arrives, which is what
  // BM_SaytoneFirstChunk loops on.
  int64_t first = -1;
};

// Samples are 16-bit, so bytes are halved: 3200 bytes are 1600 samples, or 0.1 s at 16 kHz. Calls
// without audio change nothing.
int32_t Counter(void* user, const int16_t*, int32_t bytes) {
  Count* c = static_cast<Count*>(user);
  if (bytes > 0) {
    if (c->first < 0) c->first = bytes / 2;
    c->samples += bytes / 2;
  }
  return 0;
}

void BM_Saytone(benchmark::State& state) {
  World& w = TheWorld();
  void* tts = TTSFileOpen_I(const_cast<TtsLexiconAccess*>(w.lexicon.Access()), w.voice.data(), 0, saytone::kWave16k);
  double audio = 0;
  for (auto _ : state) {
    Count c;
    int32_t r = TTSFileGetWave_I(tts, reinterpret_cast<const BsrWchar*>(w.paragraph.c_str()), 0, Counter, &c);
    while (r == 0) r = TTSFileGetWave_I(tts, nullptr, 0, Counter, &c);
    audio += c.samples / 16000.0;
  }
  TTSFileClose_I(tts);
  // kIsRate divides the total by the run's measured time, which UseRealTime makes wall time: 30 s
  // of audio made in 1.5 s gives 20.
  state.counters["items_per_second"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Saytone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaytoneFirstChunk(benchmark::State& state) {
  World& w = TheWorld();
  void* tts = TTSFileOpen_I(const_cast<TtsLexiconAccess*>(w.lexicon.Access()), w.voice.data(), 0, saytone::kWave16k);
  double chunk_seconds = 0;
  for (auto _ : state) {
    Count c;
    int32_t r = TTSFileGetWave_I(tts, reinterpret_cast<const BsrWchar*>(w.paragraph.c_str()), 0, Counter, &c);
    while (r == 0 && c.first < 0) r = TTSFileGetWave_I(tts, nullptr, 0, Counter, &c);
    // Keeps the last iteration's chunk only: 4000 samples are 0.25 s, reported as 250 ms.
    chunk_seconds = c.first / 16000.0;
  }
  TTSFileClose_I(tts);
  state.counters["first_chunk_ms"] = chunk_seconds * 1000;
}
BENCHMARK(BM_SaytoneFirstChunk)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Set to zero before each synthesis and read after it; espeak_Synth is given no user data through
// which the callback could reach a local count.
int64_t g_espeak_samples = 0;
int EspeakSink(short*, int samples, espeak_EVENT*) {
  g_espeak_samples += samples;
  return 0;
}

void BM_EspeakNg(benchmark::State& state) {
  World& w = TheWorld();
  // Returns the sample rate in Hz, or a negative value on failure; the rate later turns the sample
  // count into seconds.
  int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
  if (rate <= 0 || espeak_SetVoiceByName("cmn") != EE_OK) {
    state.SkipWithError("espeak-ng cmn voice unavailable");
    return;
  }
  espeak_SetSynthCallback(EspeakSink);
  std::string utf8;
  for (char16_t c : w.paragraph) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      // The three-byte UTF-8 form, right for units from 0x800 up outside the surrogates, as the
      // table's characters are: U+4ECA becomes E4 BB 8A.
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  double audio = 0;
  for (auto _ : state) {
    g_espeak_samples = 0;
    // The size counts the terminating zero as well.
    espeak_Synth(utf8.c_str(), utf8.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
    espeak_Synchronize();
    audio += static_cast<double>(g_espeak_samples) / rate;
  }
  espeak_Terminate();
  state.counters["items_per_second"] = benchmark::Counter(audio, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EspeakNg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double ours = reporter.Rate("BM_Saytone/real_time");
  // The fixed iteration count is part of the run's name, so changing Iterations(3) at the
  // registration means changing this string too; otherwise the rate reads as 0 and the comparison
  // is not printed.
  double peer = reporter.Rate("BM_EspeakNg/iterations:3/real_time");
  // The inverse of the rate: 20 seconds of audio per second is a factor of 0.05.
  if (ours > 0) std::printf("saytone real-time factor: %.4f (limit 1.0)\n", 1.0 / ours);
  if (ours > 0 && peer > 0) {
    std::printf("saytone audio per CPU second / espeak-ng cmn: %.2f (different engines: order of magnitude)\n",
                ours / peer);
  }
  benchmark::Shutdown();
  return 0;
}
