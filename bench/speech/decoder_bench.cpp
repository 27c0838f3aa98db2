// The decoder's search against a plain unpruned Viterbi written here, in the
// same run: 10, 100 and 1000 word models of 6 to 12 units over the test kit's
// small acoustic model, an utterance of one command framed by silence (one
// frame per 10 ms of speech). Reported as the real-time factor (seconds of
// computing per second of speech) and the speed ratio against the plain
// search, with whether both give the same best word. The front end's own
// real-time factor is in speech_bench.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <vector>

#include "bench/rate_reporter.h"
#include "speech/vocrel/decoder.h"
#include "tools/testkit/speech/speech_toy_model.h"

namespace {

struct Setup {
  std::vector<uint8_t> acoustic = testkit::toy::AcousticModel();
  std::vector<std::vector<int32_t>> words;
  std::vector<std::vector<int32_t>> frames;
  int32_t spoken = 0;
};

Setup MakeSetup(int count) {
  Setup s;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> length(6, 12), phone(1, testkit::toy::kPhones - 1);
  for (int w = 0; w < count; ++w) {
    std::vector<int32_t> units(length(random));
    for (int32_t& u : units) u = phone(random);
    s.words.push_back(units);
  }
  s.spoken = count / 2;
  s.frames.insert(s.frames.end(), 20, testkit::toy::Frame(0));
  for (int32_t u : s.words[s.spoken]) s.frames.insert(s.frames.end(), 6, testkit::toy::Frame(u));
  s.frames.insert(s.frames.end(), 40, testkit::toy::Frame(0));
  return s;
}

std::map<int, int32_t> g_decoder_best, g_plain_best;

int32_t RunDecoder(vocrel::Decoder* d, const Setup& s) {
  vocrel::DecoderStart(d, s.frames[0].data());
  for (size_t f = 1; f < s.frames.size(); ++f) {
    const int32_t status = vocrel::DecoderProcessFrame(d, s.frames[f].data());
    if (status >= 0) return status;
  }
  int32_t p, m, x, score;
  return vocrel::DecoderGetNBestPath(d, 0, &p, &m, &x, &score) == 0 ? m : -1;
}

void BM_DecoderSearch(benchmark::State& state) {
  const Setup s = MakeSetup(static_cast<int>(state.range(0)));
  vocrel::Decoder* d = vocrel::DecoderInit(vocrel::ModelBlock(s.acoustic.data(), s.acoustic.size()), nullptr, 36);
  for (const auto& w : s.words) vocrel::DecoderAddCommand(d, w.data(), static_cast<int32_t>(w.size()), 1, 0);
  int32_t best = -1;
  for (auto _ : state) {
    best = RunDecoder(d, s);
    benchmark::DoNotOptimize(best);
  }
  g_decoder_best[static_cast<int>(state.range(0))] = best;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.frames.size()));
  vocrel::DecoderRelease(d);
}

// Every state of every word model in every frame, no pruning: the unit costs
// the decoder uses (negated scores clamped to 0..255), silence around each
// word, the word whose end state is cheapest after the last frame.
int32_t PlainViterbi(vocrel::ModelMgr* m, const Setup& s) {
  std::vector<std::vector<int32_t>> cost(s.words.size());
  for (size_t w = 0; w < s.words.size(); ++w) cost[w].assign(s.words[w].size() + 2, 1 << 28);
  std::vector<int32_t> unit_cost(testkit::toy::kPhones + 1);
  for (const auto& frame : s.frames) {
    vocrel::ModelMgrScaleFeature(m, frame.data());
    for (int u = 0; u <= testkit::toy::kPhones; ++u) {
      const int32_t c = -vocrel::ModelMgrGetStateScore(m, u);
      unit_cost[u] = c < 0 ? 0 : (c > 255 ? 255 : c);
    }
    for (size_t w = 0; w < s.words.size(); ++w) {
      std::vector<int32_t>& c = cost[w];
      const size_t n = c.size();
      for (size_t p = n; p-- > 0;) {
        const int32_t unit = p == 0 || p == n - 1 ? 0 : s.words[w][p - 1];
        const int32_t stay = c[p];
        const int32_t enter = p == 0 ? (stay >= (1 << 28) ? 0 : stay) : std::min(stay, c[p - 1]);
        c[p] = std::min(enter + unit_cost[unit], 1 << 28);
      }
    }
  }
  int32_t best = -1, best_cost = 1 << 30;
  for (size_t w = 0; w < s.words.size(); ++w) {
    if (cost[w].back() < best_cost) {
      best_cost = cost[w].back();
      best = static_cast<int32_t>(w);
    }
  }
  return best;
}

void BM_PlainViterbi(benchmark::State& state) {
  const Setup s = MakeSetup(static_cast<int>(state.range(0)));
  vocrel::ModelMgr* m = vocrel::ModelMgrCreate(vocrel::ModelBlock(s.acoustic.data(), s.acoustic.size()), 36);
  int32_t best = -1;
  for (auto _ : state) {
    best = PlainViterbi(m, s);
    benchmark::DoNotOptimize(best);
  }
  g_plain_best[static_cast<int>(state.range(0))] = best;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.frames.size()));
  vocrel::ModelMgrDestroy(m);
}

BENCHMARK(BM_DecoderSearch)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_PlainViterbi)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int n : {10, 100, 1000}) {
    const double ours = reporter.Rate("BM_DecoderSearch/" + std::to_string(n));
    const double plain = reporter.Rate("BM_PlainViterbi/" + std::to_string(n));
    if (ours <= 0 || plain <= 0) continue;
    std::printf("%d word models: decoder real-time factor %.5f, plain Viterbi %.5f, speed ratio %.2f, best word %s\n",
                n, 100.0 / ours, 100.0 / plain, ours / plain,
                g_decoder_best[n] == g_plain_best[n] ? "agrees" : "differs");
  }
  benchmark::Shutdown();
  return 0;
}
