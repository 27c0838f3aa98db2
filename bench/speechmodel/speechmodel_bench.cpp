// The speech model toolkit's training against feature extraction alone, over
// one espeak-ng corpus (made before the runs, with sox, in a scratch
// directory) at 8 and 16 kHz:
//   - BM_FrontEnd: MFCC_ProcessFrame over every utterance (the peer);
//   - BM_Training: front end, voice-detection model, normalisation, phone
//     models from a flat start, and their quantised DTM.
// Both report corpus minutes per second; the ratios printed at the end are
// seconds of training per corpus minute, and training time over front-end
// time (how many times the bare feature extraction the training costs).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/rate_reporter.h"
#include "tools/speechmodel/acoustic.h"
#include "tools/speechmodel/corpus.h"
#include "tools/speechmodel/quantise.h"
#include "tools/harness/scratch_dir.h"

namespace {

std::map<int, std::vector<speechmodel::Utterance>> g_corpus;
std::map<int, double> g_minutes;

bool MakeCorpora() {
  harness::ScratchDir dir("speechmodel_bench_");
  std::vector<std::string> words = speechmodel::TrainingWords();
  words.resize(40);
  speechmodel::Lexicon lexicon;
  if (!speechmodel::LoadCmuLexicon(speechmodel::DefaultCmuDictionary(), words, &lexicon)) return false;
  for (int rate : {8000, 16000}) {
    speechmodel::CorpusSpec spec;
    spec.words = words;
    spec.voices = {speechmodel::TrainingVoices()[0], speechmodel::TrainingVoices()[2]};
    spec.rate = rate;
    spec.snr_db = {20, 30};
    std::string error;
    if (!speechmodel::MakeCorpus(spec, lexicon, dir.path(), &g_corpus[rate], &error)) {
      fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    double samples = 0;
    for (const auto& u : g_corpus[rate]) samples += static_cast<double>(u.samples.size());
    g_minutes[rate] = samples / rate / 60.0;
  }
  return true;
}

void SetMinutes(benchmark::State& state, int rate) {
  state.counters["corpus_minutes_per_second"] =
      benchmark::Counter(g_minutes[rate], benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FrontEnd(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  for (auto _ : state) {
    size_t frames = 0;
    for (const auto& u : g_corpus[rate]) frames += speechmodel::FrontEnd(u).size();
    benchmark::DoNotOptimize(frames);
  }
  SetMinutes(state, rate);
}
BENCHMARK(BM_FrontEnd)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_Training(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const auto& corpus = g_corpus[rate];
  for (auto _ : state) {
    std::vector<std::vector<std::vector<int32_t>>> features;
    for (const auto& u : corpus) features.push_back(speechmodel::FrontEnd(u));
    std::vector<uint8_t> fixsim, dtm;
    std::string error;
    if (!speechmodel::QuantiseFixSim(speechmodel::TrainVoiceModel(corpus, features, 1), &fixsim, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    std::vector<speechmodel::TrainingUtterance> data;
    for (size_t i = 0; i < corpus.size(); ++i) {
      speechmodel::TrainingUtterance t;
      if (speechmodel::MakeTrainingUtterance(corpus[i], speechmodel::Normalise(features[i], fixsim, nullptr), &t)) {
        data.push_back(t);
      }
    }
    speechmodel::PhoneTrainingOptions options;
    if (!speechmodel::QuantiseDtm(speechmodel::TrainPhoneModels(data, options), {{4, 1}}, &dtm, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    benchmark::DoNotOptimize(dtm.data());
  }
  SetMinutes(state, rate);
}
BENCHMARK(BM_Training)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (!MakeCorpora()) return 1;
  bench::RateReporter reporter("corpus_minutes_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int rate : {8000, 16000}) {
    const double features = reporter.Rate("BM_FrontEnd/" + std::to_string(rate));
    const double training = reporter.Rate("BM_Training/" + std::to_string(rate));
    if (features <= 0 || training <= 0) continue;
    printf("%d Hz (%.2f corpus minutes): training %.2f s per corpus minute, front end alone %.3f s; "
           "training / front end = %.1f\n",
           rate, g_minutes[rate], 1.0 / training, 1.0 / features, features / training);
  }
  benchmark::Shutdown();
  return 0;
}
