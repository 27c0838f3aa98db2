// The digit recogniser's per-frame work and its final search, in the same
// run, over a test-kit model of the built-in shape (11 models x 9 states x 4
// Gaussians, 36 dimensions):
//   - BM_FrontEnd: 16 kHz frames through DigitFrontEnd, reported as the
//     real-time factor (seconds of computing per second of audio, 100
//     frames a second);
//   - BM_FrontEnd8k: the 8 kHz build's frames: 80 new samples through the x2
//     filter, then the same front end, as its real-time factor;
//   - BM_Decode: an utterance of 300 feature frames decoded frame by frame
//     (scoring every state), with its real-time factor;
//   - BM_NBest: the stack search over that utterance's lattice at stop,
//     reported as a ratio to decoding the utterance.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/rate_reporter.h"
#include "speech/numvoice/digit_front_end.h"
#include "speech/numvoice/digit_recognizer.h"
#include "speech/numvoice/digit_upsampler.h"
#include "tools/testkit/speech/digit_model_writer.h"

namespace {

using namespace numvoice;

constexpr int kUtteranceFrames = 300;

const DigitBuiltIn& Model() {
  static const std::vector<uint8_t> block = testkit::WriteDigitModel(testkit::DigitModelSpec::FeatureKeyed());
  static const DigitBuiltIn builtin{block.data(), block.size(), 1, 1};
  return builtin;
}

// Silence, then digits of 24 frames with silence between.
std::vector<std::vector<int8_t>> Utterance() {
  std::vector<std::vector<int8_t>> frames;
  for (int i = 0; i < kUtteranceFrames; ++i) {
    std::vector<int8_t> f(kDigitFeatureCount, 0);
    int slot = (i - 20) / 28;
    if (i >= 20 && (i - 20) % 28 < 24 && slot < 9) f[3 * (slot % 10)] = 10;
    frames.push_back(f);
  }
  return frames;
}

DigitRecognizer* Decoded(const std::vector<std::vector<int8_t>>& frames) {
  DigitRecognizer* r = DigitRecognizerCreate(Model(), 0, nullptr, nullptr);
  DigitRecognizerStart(r);
  for (const auto& f : frames) {
    DigitRecognizerPushFeatures(r, f.data());
    DigitRecognizerDecodeFrame(r);
  }
  return r;
}

void BM_FrontEnd(benchmark::State& state) {
  DigitFrontEnd* fe = DigitFrontEndCreate(512, 160, 12, 1, 0, 0);
  std::vector<int16_t> samples(512);
  for (int i = 0; i < 512; ++i) samples[i] = static_cast<int16_t>(6000 * std::sin(i * 0.13) + 900 * std::sin(i * 1.7));
  int8_t features[kDigitFeatureCount];
  for (auto _ : state) benchmark::DoNotOptimize(DigitFrontEndProcess(fe, samples.data(), features, 0));
  state.SetItemsProcessed(state.iterations());
  DigitFrontEndRelease(fe);
}

void BM_FrontEnd8k(benchmark::State& state) {
  DigitFrontEnd* fe = DigitFrontEndCreate(512, 160, 12, 1, 0, 0);
  DigitUpsampler upsampler;
  std::vector<int16_t> narrow(80), wide(512);
  for (int i = 0; i < 80; ++i) narrow[i] = static_cast<int16_t>(6000 * std::sin(i * 0.26) + 900 * std::sin(i * 2.9));
  int8_t features[kDigitFeatureCount];
  for (auto _ : state) {
    // The newest 160 core samples come from this step's 80 input samples.
    std::copy(wide.begin() + 160, wide.end(), wide.begin());
    DigitUpsample2(&upsampler, narrow.data(), 80, wide.data() + 352);
    benchmark::DoNotOptimize(DigitFrontEndProcess(fe, wide.data(), features, 0));
  }
  state.SetItemsProcessed(state.iterations());
  DigitFrontEndRelease(fe);
}

void BM_Decode(benchmark::State& state) {
  const auto frames = Utterance();
  for (auto _ : state) {
    DigitRecognizer* r = Decoded(frames);
    DigitRecognizerDestroy(r);
  }
  state.SetItemsProcessed(state.iterations() * kUtteranceFrames);
}

void BM_NBest(benchmark::State& state) {
  const auto frames = Utterance();
  std::vector<uint16_t> results(kDigitMaxResults * 19);
  for (auto _ : state) {
    state.PauseTiming();
    DigitRecognizer* r = Decoded(frames);
    DigitRecognizerSetNBest(r, 20, nullptr);
    state.ResumeTiming();
    benchmark::DoNotOptimize(DigitRecognizerStop(r, results.data()));
    state.PauseTiming();
    DigitRecognizerDestroy(r);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kUtteranceFrames);
}

BENCHMARK(BM_FrontEnd);
BENCHMARK(BM_FrontEnd8k);
BENCHMARK(BM_Decode);
BENCHMARK(BM_NBest);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double fe = reporter.Rate("BM_FrontEnd"), decode = reporter.Rate("BM_Decode"), nbest = reporter.Rate("BM_NBest");
  // Frames per second against the 100 frames of one second of audio.
  const double fe8 = reporter.Rate("BM_FrontEnd8k");
  if (fe > 0) std::printf("front end real-time factor %.5f\n", 100.0 / fe);
  if (fe8 > 0) std::printf("8 kHz front end (x2 filter included) real-time factor %.5f\n", 100.0 / fe8);
  if (decode > 0) std::printf("decoder real-time factor %.5f\n", 100.0 / decode);
  if (nbest > 0 && decode > 0) std::printf("N-best at stop / decoding the utterance: %.4f\n", decode / nbest);
  benchmark::Shutdown();
  return 0;
}
