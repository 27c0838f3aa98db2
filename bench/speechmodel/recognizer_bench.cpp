// The recogniser's real-time factor through Vsr_AddSample on the toolkit's
// fixture models and held-out espeak-ng words (the build tree's
// speechmodel_models, made by `ctest -R speechmodel.models`), 20 and 200
// main-word commands at 8 kHz and 20 at 16 kHz, against the plain pump of the
// same work in the same run: the front end, voice detection and the decoder
// called one after another over whole utterances. Both report seconds of
// audio per second; the ratios printed at the end are the real-time factor
// (CPU seconds per audio second) and the recogniser's time over the plain
// pump's.
//
// Speaker adaptation at 8 kHz: the capture of the same utterances (three
// channels: clean and two with car noise, aligned as they arrive) against the
// plain pump, and Vsr_TrainAdapt's time per second of the audio it trains on
// (ten utterances set as feature blobs).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "speech/vocrel/vsr_exports.h"
#include "tools/speechmodel/acoustic.h"
#include "tools/speechmodel/corpus.h"
#include "tools/speechmodel/quantise.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace {

// One sample rate's fixtures, filled by MakeData before any benchmark runs. utterances and
// commands run in parallel: commands[i] is the index in prons of the word spoken in utterances[i].
// The same index gives the command's name through Name(), so the recogniser and the plain pump
// work on the same command lists.
struct RateData {
  std::vector<speechmodel::Utterance> utterances;  // of the listed words
  std::vector<int> commands;                       // the listed command of each
  std::vector<uint8_t> dtm, fixsim;
  std::vector<std::vector<int32_t>> prons;  // 200: the held-out words, then random phone strings
  // Total length of the kept utterances, which SetAudio turns into the rate of one pass.
  double seconds = 0;
  // Never deleted: each recogniser is created from its handle, so it stays alive until the process
  // ends.
  testkit::TestLexicon* lexicon = nullptr;
};
// Keyed by rate in Hz. Only 8000 and 16000 are filled; looking up another rate would insert an
// empty entry whose lexicon is null.
std::map<int, RateData> g_data;

// Copying byte by byte to UTF-16 is enough because the text is plain ASCII. MakeData,
// BM_Recognizer and Capture must all take their names from here, or a command or prompt would not
// match its lexicon entry.
std::u16string Name(int i) {
  const std::string s = "command" + std::to_string(i);
  return std::u16string(s.begin(), s.end());
}

bool MakeData() {
  const std::string dir = SPEECHMODEL_FIXTURE_DIR;
  for (int rate : {8000, 16000}) {
    RateData& d = g_data[rate];
    const std::string r = rate == 8000 ? "8k" : "16k";
    std::vector<speechmodel::Utterance> held_out;
    speechmodel::PhoneModels phones;
    std::string error;
    // The order matters: QuantiseDtm works on the states that LoadMixtures has just filled. It is
    // also the one call given the error string, so the message below ends blank when one of the
    // first two fails.
    if (!speechmodel::ReadCorpus(dir, "test_" + r, &held_out) ||
        !speechmodel::LoadMixtures(dir + "/phones_" + r + ".txt", &phones.states) ||
        !speechmodel::QuantiseDtm(phones, {{4, 0x5E04}}, &d.dtm, &error, nullptr, true)) {
      fprintf(stderr, "no fixture models in %s (run ctest -R speechmodel.models first) %s\n", dir.c_str(),
              error.c_str());
      return false;
    }
    FILE* f = fopen((dir + "/Vocrel_" + r + "_GB.bin").c_str(), "rb");
    if (f == nullptr) return false;
    // c is an int so that a 0xFF byte in the file is not taken for EOF.
    for (int c; (c = fgetc(f)) != EOF;) d.fixsim.push_back(static_cast<uint8_t>(c));
    fclose(f);
    std::map<std::string, int> listed;
    for (const auto& u : held_out) {
      if (u.phones.empty()) continue;
      // The first 20 distinct words with phones become commands 0 to 19, in order of appearance. A
      // repeated word keeps its first pronunciation, and utterances of words past the twentieth
      // are dropped.
      if (!listed.count(u.word) && listed.size() < 20) {
        listed[u.word] = static_cast<int>(d.prons.size());
        d.prons.push_back(std::vector<int32_t>(u.phones.begin(), u.phones.end()));
      }
      // Tested apart from the insertion above, so the utterance that introduces a word is kept as
      // well as later ones of it.
      if (listed.count(u.word)) {
        d.utterances.push_back(u);
        d.commands.push_back(listed[u.word]);
        d.seconds += static_cast<double>(u.samples.size()) / rate;
      }
    }
    // The fixed seed repeats the same filler strings from run to run. They have 3 to 8 phones and
    // fill prons up to 200; with 20 listed words they take indices 20 to 199.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> length(3, 8), phone(1, speechmodel::kPhoneCount);
    while (d.prons.size() < 200) {
      std::vector<int32_t> p(static_cast<size_t>(length(random)));
      for (int32_t& v : p) v = phone(random);
      d.prons.push_back(p);
    }
    d.lexicon = new testkit::TestLexicon({4});
    for (size_t i = 0; i < d.prons.size(); ++i) {
      d.lexicon->Add(Name(static_cast<int>(i)),
                     {testkit::TestLexicon::Marked(0, std::vector<int>(d.prons[i].begin(), d.prons[i].end()))});
    }
  }
  return true;
}

// The counter multiplies the seconds of one pass by the iterations and divides by the time: 60 s
// of audio in 10 passes over 3 s gives 200. main inverts that to a real-time factor of 0.005.
void SetAudio(benchmark::State& state, int rate) {
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(g_data[rate].seconds, benchmark::Counter::kIsIterationInvariantRate);
}

// One iteration is a pass over all utterances; creating the recogniser and adding commands stay
// outside the timing. The second argument may not exceed 200, the number of names in the lexicon.
void BM_Recognizer(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int commands = static_cast<int>(state.range(1));
  RateData& d = g_data[rate];
  vocrel::VsrRecognizer* h = Vsr_CreateRecognizerPro(d.lexicon->handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                                     d.dtm.data(), nullptr, rate, d.fixsim.data());
  for (int i = 0; h != nullptr && i < commands; ++i) {
    const std::u16string name = Name(i);
    Vsr_AddCommandEx(h, reinterpret_cast<const BsrWchar*>(name.c_str()), 0, i, 8);
  }
  if (h == nullptr) {
    state.SkipWithError("no recogniser");
    return;
  }
  for (auto _ : state) {
    for (const auto& u : d.utterances) {
      Vsr_StartRecognition(h);
      // 20 ms blocks, as audio arrives.
      const int32_t block = rate / 50;
      // At 8 kHz a block is 160 samples. An utterance of 1000 samples goes in as six full blocks
      // and a last one of 40.
      for (size_t at = 0; at < u.samples.size(); at += static_cast<size_t>(block)) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(block, u.samples.size() - at));
        // A return of 0 ends this utterance's feed and its remaining samples are not sent, though
        // the rate still counts its whole length.
        if (Vsr_AddSample(h, u.samples.data() + at, n) == 0) break;
      }
      // The best path, as the plain pump reads it.
      uint16_t score = 0;
      int32_t id = -1;
      benchmark::DoNotOptimize(Vsr_GetNBestPath(h, 0, &score, nullptr, nullptr, nullptr, nullptr, nullptr, &id,
                                                nullptr, nullptr, nullptr));
    }
  }
  SetAudio(state, rate);
  Vsr_DestroyRecognizer(h);
}

// Takes the same commands as BM_Recognizer, but gives the decoder their phone strings directly
// instead of names looked up in a lexicon.
void BM_PlainPump(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int commands = static_cast<int>(state.range(1));
  RateData& d = g_data[rate];
  vocrel::Decoder* decoder = vocrel::DecoderInit(vocrel::ModelBlock(d.dtm.data(), d.dtm.size()), nullptr, 36);
  for (int i = 0; decoder != nullptr && i < commands; ++i) {
    vocrel::DecoderAddCommandByPhonemes(decoder, d.prons[i].data(), static_cast<int32_t>(d.prons[i].size()), 8);
  }
  vocrel::DecoderSetAccuracyLevel(decoder, 5);
  for (auto _ : state) {
    for (const auto& u : d.utterances) {
      const auto frames = speechmodel::Normalise(speechmodel::FrontEnd(u), d.fixsim, nullptr);
      // The empty test must come first, since frames[0] is read to start the decoder. An utterance
      // that doesn't start is skipped.
      if (frames.empty() || vocrel::DecoderStart(decoder, frames[0].data()) != 0) continue;
      // Begins at 1 because DecoderStart has already been given frame 0.
      for (size_t f = 1; f < frames.size(); ++f) {
        if (vocrel::DecoderProcessFrame(decoder, frames[f].data()) != vocrel::kDecoderContinue) break;
      }
      int32_t p, m, s, score;
      benchmark::DoNotOptimize(vocrel::DecoderGetNBestPath(decoder, 0, &p, &m, &s, &score));
    }
  }
  SetAudio(state, rate);
  vocrel::DecoderRelease(decoder);
}

// Returns a recogniser ready for Capture, which the caller must destroy, or null. If adaptation
// can't be set up, the recogniser is destroyed here, so callers have nothing to release on null.
vocrel::VsrRecognizer* AdaptingRecognizer(RateData& d, int rate) {
  vocrel::VsrRecognizer* h = Vsr_CreateRecognizerPro(d.lexicon->handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                                     d.dtm.data(), nullptr, rate, d.fixsim.data());
  int32_t minimum = 0;
  if (h != nullptr && Vsr_InitAdapt(h, 4, 10, 0, &minimum) != 0) {
    Vsr_DestroyRecognizer(h);
    return nullptr;
  }
  return h;
}

// Captures utterance i into slot `slot`: its prompt, all its samples in 20 ms
// blocks, ended.
void Capture(vocrel::VsrRecognizer* h, RateData& d, size_t i, int32_t slot, int rate) {
  // The prompt goes through commands[i], not i, because several utterances can share one word.
  const std::u16string name = Name(d.commands[i]);
  if (Vsr_StartAdaptUttr(h, slot, reinterpret_cast<const BsrWchar*>(name.c_str())) != 0) return;
  const auto& u = d.utterances[i];
  const int32_t block = rate / 50;
  for (size_t at = 0; at < u.samples.size(); at += static_cast<size_t>(block)) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(block, u.samples.size() - at));
    // Feeding goes on only while the call returns -3; any other value leaves the loop for
    // Vsr_EndAdaptUttr.
    if (Vsr_AddAdaptSample(h, u.samples.data() + at, n) != -3) break;
  }
  Vsr_EndAdaptUttr(h);
}

// Every utterance uses slot 0, reset before the next one, so the pass can cover all of them. main
// compares the result with the plain pump at 20 commands, which runs over the same utterances.
void BM_AdaptCapture(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  RateData& d = g_data[rate];
  vocrel::VsrRecognizer* h = AdaptingRecognizer(d, rate);
  if (h == nullptr) {
    state.SkipWithError("no adaptation");
    return;
  }
  for (auto _ : state) {
    for (size_t i = 0; i < d.utterances.size(); ++i) {
      Capture(h, d, i, 0, rate);
      Vsr_ResetAdaptUttr(h, 0);
    }
  }
  SetAudio(state, rate);
  Vsr_DestroyRecognizer(h);
}

// Captures ten utterances once, untimed, and keeps their features as blobs. Each iteration then
// puts the blobs back and times the training alone.
void BM_TrainAdapt(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  RateData& d = g_data[rate];
  vocrel::VsrRecognizer* h = AdaptingRecognizer(d, rate);
  if (h == nullptr || d.utterances.size() < 10) {
    state.SkipWithError("no adaptation");
    return;
  }
  std::vector<std::vector<uint8_t>> blobs;
  double seconds = 0;
  for (int32_t slot = 0; slot < 10; ++slot) {
    Capture(h, d, static_cast<size_t>(slot), slot, rate);
    // The first call has a null buffer and gives the size, the second fills the blob. A negative
    // result becomes an empty blob.
    std::vector<uint8_t> blob(static_cast<size_t>(std::max(0, Vsr_GetUttrAdaptFea(h, nullptr, slot))));
    if (!blob.empty()) Vsr_GetUttrAdaptFea(h, blob.data(), slot);
    blobs.push_back(blob);
    // Summed here because training covers ten utterances, not the whole set that d.seconds
    // measures.
    seconds += static_cast<double>(d.utterances[static_cast<size_t>(slot)].samples.size()) / rate;
  }
  // A writable array, since mkstemp puts the real name in place of the X's. Only the name is
  // needed, so the descriptor is closed at once.
  char path[] = "/tmp/vocrel_bench_means_XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  for (auto _ : state) {
    state.PauseTiming();
    for (int32_t slot = 0; slot < 10; ++slot) {
      Vsr_SetUttrAdaptFea(h, blobs[slot].data(), static_cast<int32_t>(blobs[slot].size()), slot);
    }
    state.ResumeTiming();
    if (Vsr_TrainAdapt(h, nullptr, 0, path) != 0) {
      // Leaves the loop rather than returning, so the temporary file and the recogniser are still
      // released.
      state.SkipWithError("training failed");
      break;
    }
  }
  state.counters["audio_seconds_per_second"] =
      benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
  unlink(path);
  Vsr_DestroyRecognizer(h);
}

// The arguments become part of the names, as in BM_AdaptCapture/8000, and main looks rates up by
// those strings. Change both together.
BENCHMARK(BM_AdaptCapture)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrainAdapt)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recognizer)->Args({8000, 20})->Args({8000, 200})->Args({16000, 20})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPump)->Args({8000, 20})->Args({8000, 200})->Args({16000, 20})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Must come before the benchmarks run, as they read g_data without checking that it was filled.
  if (!MakeData()) return 1;
  bench::RateReporter reporter("audio_seconds_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* args : {"8000/20", "8000/200", "16000/20"}) {
    const double recognizer = reporter.Rate(std::string("BM_Recognizer/") + args);
    const double plain = reporter.Rate(std::string("BM_PlainPump/") + args);
    // Both rates are divisors below, so a pair without two positive rates prints nothing.
    if (recognizer <= 0 || plain <= 0) continue;
    // Rates are inverse times, so the time ratio is plain over recogniser: 100 against 125 audio
    // seconds per second gives factors 0.0100 and 0.0080 and a ratio of 1.25.
    printf("%s: real-time factor %.4f through Vsr_AddSample (plain pump %.4f); recogniser / plain pump time = %.2f\n",
           args, 1.0 / recognizer, 1.0 / plain, plain / recognizer);
  }
  const double capture = reporter.Rate("BM_AdaptCapture/8000");
  const double plain = reporter.Rate("BM_PlainPump/8000/20");
  if (capture > 0 && plain > 0) {
    printf("8000: adaptation capture real-time factor %.4f; capture / plain pump time = %.2f\n", 1.0 / capture,
           plain / capture);
  }
  const double train = reporter.Rate("BM_TrainAdapt/8000");
  if (train > 0) printf("8000: Vsr_TrainAdapt %.4f s per second of its audio\n", 1.0 / train);
  benchmark::Shutdown();
  return 0;
}
