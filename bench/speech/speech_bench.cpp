// The recogniser's integer hot loops against plain float versions of the same
// work, in the same run:
//   - MFCC_ProcessFrame at 8 and 16 kHz, reported as frames per second, as the
//     real-time factor (seconds of computing per second of audio at 100
//     frames/s) and as the ratio to a double-precision version of the same
//     stages (DC removal, pre-emphasis, Hamming window, radix-2 FFT, magnitude,
//     mel filter bank, log2, DCT);
//   - state scoring, in Gaussians per second: the "FAM" kernel
//     (FixModel_GetStateScoreWithIdx over every state) and the phone model's
//     default scorer (PhoneModelGetStateScore_Pro), each against a plain float
//     diagonal-Gaussian loop over the same model's dequantised parameters.
// Ratios above 1 mean the integer code is faster.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/rate_reporter.h"
#include "speech/vocrel/fix_model.h"
#include "speech/vocrel/mfcc.h"
#include "speech/vocrel/phone_model.h"
#include "tools/testkit/speech/speech_model_writer.h"
#include "tools/testkit/speech/speech_phone_model_writer.h"

namespace {

// Two tones plus noise from a fixed seed, so the integer and the float front end get identical
// samples. Both tones lie below 4000 Hz, half the lower sampling rate, and so neither folds over
// at 8 kHz.
std::vector<int16_t> Signal(int32_t samples, int32_t rate) {
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0.0, 300.0);
  std::vector<int16_t> out(samples);
  for (int32_t i = 0; i < samples; ++i) {
    // The product starts with a double, so 440 * i / rate is not cut to whole numbers.
    const double v = 4000 * std::sin(2 * M_PI * 440 * i / rate) + 2000 * std::sin(2 * M_PI * 1700 * i / rate) +
                     noise(random);
    // The clamp has to come before the cast, because converting a double outside the int16_t range
    // is undefined. The tones reach at most 6000 together, so only extreme noise would get there.
    out[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, v)));
  }
  return out;
}

// The front end's stages in double precision (no derivatives: they are a
// few additions per frame).
class FloatMfcc {
 public:
  // Only 512 selects the 16 kHz layout; another n gets the 80-sample step and the 129-bin edges,
  // which fit n = 256 alone. Both steps are 10 ms. Row 0 of the DCT table is all ones, so the
  // first cepstrum is the plain sum of the 23 logs.
  explicit FloatMfcc(int32_t n) : n_(n), step_(n == 512 ? 160 : 80), window_(n), dct_(13 * 23) {
    for (int32_t i = 0; i < n; ++i) window_[i] = 0.54 - 0.46 * std::cos(2 * M_PI * i / (n - 1));
    for (int r = 0; r < 13; ++r) {
      for (int k = 0; k < 23; ++k) dct_[r * 23 + k] = std::cos(M_PI * r * (k + 0.5) / 23);
    }
    edges_ = n == 512 ? vocrel::kMelEdges257 : vocrel::kMelEdges129;
  }

  // Reads n_ samples and writes 13 cepstra. The DC estimate carries over between calls, so the
  // result depends on the frames seen before.
  void Frame(const int16_t* samples, double* cepstra) {
    std::vector<std::complex<double>> x(n_);
    double tail = 0;
    // Successive windows overlap, so only the newest step_ samples enter the mean and none is
    // counted twice as the window advances.
    for (int32_t i = n_ - step_; i < n_; ++i) tail += samples[i] / 16.0;
    // A running mean over frames: tail means of 8 and then 16 give 8 and then (8 * 1 + 16) / 2 =
    // 12. Once frames_ stops at 127, each new frame weighs 1/128 and the estimate keeps following
    // slow drift.
    dc_ = (dc_ * frames_ + tail / step_) / (frames_ + 1);
    if (frames_ < 127) ++frames_;
    double previous = 0;
    for (int32_t i = 0; i < n_; ++i) {
      const double v = samples[i] / 16.0 - dc_;
      // Pre-emphasis uses the previous sample after DC removal but before windowing, which is why
      // v is kept rather than x[i]. The first sample of a frame has 0 as its predecessor.
      x[i] = (v - 243.0 / 256.0 * previous) * window_[i];
      previous = v;
    }
    Fft(&x);
    // The input is real, so the upper half of the spectrum mirrors the lower and n / 2 + 1 bins
    // hold it all: 129 or 257, matching the edge tables.
    const int32_t bins = n_ / 2 + 1;
    std::vector<double> magnitude(bins);
    // The magnitude is |re| + |im|, not the Euclidean length: 3 + 4i counts as 7, not 5.
    for (int32_t k = 0; k < bins; ++k) magnitude[k] = std::fabs(x[k].real()) + std::fabs(x[k].imag());
    double logs[23];
    for (int f = 0; f < 23; ++f) {
      // Filter f spans edge f to edge f + 2, so neighbouring filters overlap and 23 filters read
      // edges 0 to 24.
      const int32_t start = edges_[f];
      const int32_t width = edges_[f + 2] - start;
      const int32_t half = width / 2;
      double sum = 0, weights = 0;
      for (int32_t j = 0; j < width; ++j) {
        // Triangle weights rise to the middle and fall again. Width 5 has half = 2 and gives 1, 2,
        // 3, 2, 1; width 4 gives 1, 2, 2, 1.
        const double w = j < half ? j + 1 : (width % 2 == 0 ? half : half + 1) - (j - half);
        sum += w * magnitude[start + j];
        weights += w;
      }
      // Dividing by the weights makes this a weighted mean, so wide filters do not score higher
      // for their width. A mean of 8 gives 512 * 3 = 1536. A silent filter gives 0, since log2(0)
      // would be minus infinity and spoil every cepstrum.
      logs[f] = sum > 0 ? 512.0 * std::log2(sum / weights) : 0;
    }
    for (int r = 0; r < 13; ++r) {
      double c = 0;
      for (int k = 0; k < 23; ++k) c += dct_[r * 23 + k] * logs[k];
      cepstra[r] = c;
    }
  }

 private:
  // In-place, unscaled forward radix-2 transform; n_ must be a power of two.
  void Fft(std::vector<std::complex<double>>* data) const {
    std::vector<std::complex<double>>& a = *data;
    const int32_t n = n_;
    // Puts the input in bit-reversed order. j counts in reverse, carrying from the top bit down:
    // for n = 8, i = 1, 2, 3, 4 gives j = 4, 2, 6, 1. Swapping only when i < j exchanges each pair
    // once; without that test the second visit would undo the first.
    for (int32_t i = 1, j = 0; i < n; ++i) {
      int32_t bit = n >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(a[i], a[j]);
    }
    for (int32_t length = 2; length <= n; length <<= 1) {
      const std::complex<double> w_step = std::polar(1.0, -2 * M_PI / length);
      for (int32_t i = 0; i < n; i += length) {
        // The twiddle factor restarts at 1 in each block and is advanced by multiplication, which
        // spares a sine and cosine per butterfly.
        std::complex<double> w(1, 0);
        for (int32_t j = 0; j < length / 2; ++j) {
          const std::complex<double> u = a[i + j];
          const std::complex<double> v = a[i + j + length / 2] * w;
          a[i + j] = u + v;
          a[i + j + length / 2] = u - v;
          w *= w_step;
        }
      }
    }
  }

  int32_t n_, step_;
  std::vector<double> window_, dct_;
  // Points into the vocrel edge tables, not owned; dc_ below is in the scaled unit of a sample
  // divided by 16.
  const int32_t* edges_;
  double dc_ = 0;
  int32_t frames_ = 0;
};

void BM_MfccProcessFrame(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t step = n == 512 ? 160 : 80;
  // 200 steps plus one window leave 201 start positions, the last ending exactly at the end of the
  // signal.
  const std::vector<int16_t> signal = Signal(step * 200 + n, n == 512 ? 16000 : 8000);
  vocrel::Mfcc* m = vocrel::MFCC_Init(nullptr, n, step, 12);
  int32_t features[36];
  size_t at = 0;
  bool first = true;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vocrel::MFCC_ProcessFrame(m, signal.data() + at, features, nullptr, first));
    // Only the very first call is marked as first. Wrapping to the start of the signal does not
    // set it again, so the front end treats the run as one continuous stream.
    first = false;
    // Moves on one step, or back to 0 when a full window would no longer fit: with n = 512, at =
    // 32000 is the last start in 32512 samples.
    at = at + step + n > signal.size() ? 0 : at + step;
  }
  state.SetItemsProcessed(state.iterations());
  vocrel::MFCC_Release(m);
}

// Same signal, step and wrap as the integer benchmark, so the two rates differ by the front ends
// alone.
void BM_FloatMfccFrame(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const int32_t step = n == 512 ? 160 : 80;
  const std::vector<int16_t> signal = Signal(step * 200 + n, n == 512 ? 16000 : 8000);
  FloatMfcc m(n);
  double cepstra[13];
  size_t at = 0;
  for (auto _ : state) {
    m.Frame(signal.data() + at, cepstra);
    benchmark::DoNotOptimize(cepstra);
    at = at + step + n > signal.size() ? 0 : at + step;
  }
  state.SetItemsProcessed(state.iterations());
}

// A scoring model shared by both kernels' benchmarks: 200 states of 4
// Gaussians, with the float parameters each integer one stands for.
struct FloatGaussian {
  float constant;
  float mean[36];
  float precision[36];
};

// The blocks stay beside the models loaded from them, and moving the struct keeps the vectors'
// storage where it is. states and gaussians drive the loops over both models and index both float
// lists, so each list needs 200 * 4 = 800 entries, stored state by state.
struct ScoringModels {
  std::vector<uint8_t> fam_block;
  vocrel::FixModel* fam = nullptr;
  std::vector<FloatGaussian> fam_float;
  std::vector<uint8_t> dtm_block;
  vocrel::ModelMgr* dtm = nullptr;
  std::vector<FloatGaussian> dtm_float;
  int32_t states = 200;
  int32_t gaussians = 4;
};

// Built once, on the first call; the benchmarks call it ahead of their timed loops, so building is
// not measured. Each random value goes both into the integer model and, dequantised, into the
// float list, which keeps the two sides scoring the same Gaussians.
ScoringModels& Models() {
  static ScoringModels models = [] {
    ScoringModels m;
    std::mt19937 random(4);
    std::uniform_int_distribution<int> mean16(-200, 200), prec16(1, 255), byte(0, 255);
    testkit::FamSpec fam = testkit::FamSpec::Uniform(36);
    fam.languages = {{6, 0, 0}};
    std::vector<testkit::FamState> states;
    for (int s = 0; s < m.states; ++s) {
      testkit::FamState state;
      for (int g = 0; g < m.gaussians; ++g) {
        testkit::FamGaussian gaussian;
        FloatGaussian f;
        gaussian.constant = static_cast<int16_t>(byte(random));
        f.constant = gaussian.constant;
        for (int i = 0; i < 36; ++i) {
          gaussian.means.push_back(static_cast<int16_t>(mean16(random)));
          gaussian.precisions.push_back(static_cast<int16_t>(prec16(random)));
          // Quarter units: a stored mean of 200 stands for 50, which matches the range of the
          // values Frame returns.
          f.mean[i] = gaussian.means.back() / 4.0f;
          // The factors come to 1/4096, so a stored 255 stands for about 0.062.
          f.precision[i] = gaussian.precisions.back() * 16.0f / 64.0f / 1024.0f;
        }
        state.gaussians.push_back(gaussian);
        m.fam_float.push_back(f);
      }
      states.push_back(state);
    }
    fam.models = {states};
    m.fam_block = testkit::WriteFam(fam);
    m.fam = vocrel::FixModel_Init(nullptr, vocrel::ModelBlock(m.fam_block.data(), m.fam_block.size()), 36, 0);

    testkit::PhoneModelSpec phone = testkit::PhoneModelSpec::Simple(50, 4, false);
    for (auto& state : phone.states) {
      for (int g = 0; g < m.gaussians; ++g) {
        testkit::PhoneGaussianBytes gaussian;
        FloatGaussian f;
        gaussian.constant = static_cast<uint8_t>(byte(random));
        f.constant = gaussian.constant;
        for (int i = 0; i < 36; ++i) {
          gaussian.means.push_back(static_cast<uint8_t>(byte(random)));
          gaussian.precisions.push_back(static_cast<uint8_t>(byte(random)));
          // Bytes are centred on 128 in half units: 0 stands for -64 and 255 for 63.5.
          f.mean[i] = (gaussian.means.back() - 128) / 2.0f;
          // The offset keeps the precision above zero: byte 0 stands for 25 and 255 for 88.75.
          f.precision[i] = (gaussian.precisions.back() + 100) / 4.0f;
        }
        state.gaussians.push_back(gaussian);
        m.dtm_float.push_back(f);
      }
    }
    testkit::DtmSpec dtm;
    dtm.sets.push_back({26, 1, phone});
    m.dtm_block = testkit::WriteDtm(dtm);
    m.dtm = vocrel::ModelMgrCreate(vocrel::ModelBlock(m.dtm_block.data(), m.dtm_block.size()), 36);
    // The benchmarks use both models without checking them, so a failed load has to end the
    // program here.
    if (m.fam == nullptr || m.dtm == nullptr) {
      std::fprintf(stderr, "the benchmark models did not load\n");
      std::exit(1);
    }
    return m;
  }();
  return models;
}

// One fixed feature vector for all scorers, with values from -50 to 49: i = 0 gives -50, and i = 6
// gives 102 % 100 - 50 = -48.
std::vector<int32_t> Frame() {
  std::vector<int32_t> raw(36);
  for (int i = 0; i < 36; ++i) raw[i] = (i * 17) % 100 - 50;
  return raw;
}

void BM_FamKernel(benchmark::State& state) {
  ScoringModels& m = Models();
  const std::vector<int32_t> raw = Frame();
  // Must come before scoring: the score calls take no feature vector and work on what this call
  // left in the model. It stays outside the loop, so scaling is not timed.
  vocrel::FixModel_ScaleFeature(m.fam, raw.data());
  for (auto _ : state) {
    int32_t sum = 0;
    for (int32_t s = 0; s < m.states; ++s) {
      uint16_t best;
      sum += vocrel::FixModel_GetStateScoreWithIdx(m.fam, s, &best, 0);
    }
    benchmark::DoNotOptimize(sum);
  }
  // One iteration scores 200 * 4 = 800 Gaussians, the unit the float peer counts in as well.
  state.SetItemsProcessed(state.iterations() * m.states * m.gaussians);
}

void BM_PhoneScorePro(benchmark::State& state) {
  ScoringModels& m = Models();
  const std::vector<int32_t> raw = Frame();
  vocrel::PhoneModel* model = vocrel::ModelMgrGetPhoneModel(m.dtm, 0);
  std::vector<int32_t> scaled(36);
  // Here the scaled vector belongs to the caller and is passed to each score call, unlike in the
  // FAM kernel.
  vocrel::PhoneModelScaleMean_Pro(model, raw.data(), scaled.data());
  for (auto _ : state) {
    int32_t sum = 0;
    for (int32_t s = 0; s < m.states; ++s) sum += vocrel::PhoneModelGetStateScore_Pro(model, s, scaled.data(), 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * m.states * m.gaussians);
}

// The plain float diagonal-Gaussian loop: best of -(sum prec (x - mean)^2 / 2
// + constant) over each state's Gaussians.
void FloatScoring(benchmark::State& state, const std::vector<FloatGaussian>& gaussians, int32_t states,
                  int32_t per_state) {
  const std::vector<int32_t> raw = Frame();
  float x[36];
  // Converted ahead of the loop, so the conversion is not timed, just as the integer scorers scale
  // their features beforehand.
  for (int i = 0; i < 36; ++i) x[i] = static_cast<float>(raw[i]);
  for (auto _ : state) {
    float sum = 0;
    for (int32_t s = 0; s < states; ++s) {
      float best = -1e30f;
      for (int32_t g = 0; g < per_state; ++g) {
        // Gaussian g of state s sits at s * per_state + g: state 2, Gaussian 1 is entry 9.
        const FloatGaussian& gaussian = gaussians[static_cast<size_t>(s) * per_state + g];
        float acc = 0;
        for (int i = 0; i < 36; ++i) {
          const float d = x[i] - gaussian.mean[i];
          acc += d * d * gaussian.precision[i];
        }
        const float score = -(0.5f * acc + gaussian.constant);
        if (score > best) best = score;
      }
      sum += best;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * states * per_state);
}

void BM_FloatFamScoring(benchmark::State& state) {
  ScoringModels& m = Models();
  FloatScoring(state, m.fam_float, m.states, m.gaussians);
}

void BM_FloatPhoneScoring(benchmark::State& state) {
  ScoringModels& m = Models();
  FloatScoring(state, m.dtm_float, m.states, m.gaussians);
}

// The arguments are window lengths, 256 for 8 kHz and 512 for 16 kHz. They become the name
// suffixes that PrintRatios looks up.
BENCHMARK(BM_MfccProcessFrame)->Arg(256)->Arg(512);
BENCHMARK(BM_FloatMfccFrame)->Arg(256)->Arg(512);
BENCHMARK(BM_FamKernel);
BENCHMARK(BM_FloatFamScoring);
BENCHMARK(BM_PhoneScorePro);
BENCHMARK(BM_FloatPhoneScoring);

void PrintRatios(const bench::RateReporter& r) {
  for (const char* size : {"256", "512"}) {
    const double ours = r.Rate(std::string("BM_MfccProcessFrame/") + size);
    const double theirs = r.Rate(std::string("BM_FloatMfccFrame/") + size);
    // Skips a pair when either side has no rate, for instance because a filter left it out, and so
    // avoids dividing by zero.
    if (ours <= 0 || theirs <= 0) continue;
    // With 100 frames to a second of audio, 20000 frames/s gives a real-time factor of 100 / 20000
    // = 0.005.
    std::printf("MFCC %s kHz: %.0f frames/s, real-time factor %.5f, vs float %.2f\n",
                std::string(size) == "256" ? "8" : "16", ours, 100.0 / ours, ours / theirs);
  }
  // Each row holds the printed label, the integer benchmark and its float peer; the last two must
  // match the registered names.
  const char* pairs[][3] = {{"FAM kernel", "BM_FamKernel", "BM_FloatFamScoring"},
                            {"phone default scorer", "BM_PhoneScorePro", "BM_FloatPhoneScoring"}};
  for (const auto& pair : pairs) {
    const double ours = r.Rate(pair[1]);
    const double theirs = r.Rate(pair[2]);
    if (ours <= 0 || theirs <= 0) continue;
    std::printf("%s: %.1f M Gaussians/s vs float %.1f M = ratio %.2f\n", pair[0], ours / 1e6, theirs / 1e6,
                ours / theirs);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::RateReporter reporter("items_per_second");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, because the reporter gathers the rates while the benchmarks execute.
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
