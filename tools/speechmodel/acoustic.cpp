/*
 * Trains Gaussian-mixture acoustic models for speech and aligns phones with audio. FrontEnd turns
 * samples into integer feature frames, which then go one of two ways: SimScaled shifts and clamps
 * them to train the silence and speech mixtures of a VoiceModel, or Normalise runs them through a
 * voice-detection model supplied as bytes, to train phone models. Phone training starts from an
 * even split, then alternates between refitting mixtures and realigning through ViterbiPath, which
 * ForcedAlign also uses with scores from a vocrel model manager. Mixture training takes bare
 * pointers to rows of kDim doubles, so the frames must stay in place while it runs.
 */
#include "tools/speechmodel/acoustic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "speech/vocrel/mfcc.h"
#include "speech/vocrel/phone_model.h"
#include "speech/vocrel/vdcms.h"
#include "tools/testkit/speech/speech_sim_model_writer.h"

namespace speechmodel {

namespace {

constexpr double kLog2Pi = 1.8378770664093453;

// Returns log(exp(a) + exp(b)) with the larger term factored out, so very negative likelihoods
// don't underflow to zero: for -1000 and -1001 it gives -1000 + log1p(0.368), about -999.69. The
// early return also covers two minus infinities, whose difference would be NaN.
double LogAdd(double a, double b) {
  if (a < b) std::swap(a, b);
  if (b == -std::numeric_limits<double>::infinity()) return a;
  return a + std::log1p(std::exp(b - a));
}

// Fits one diagonal Gaussian in two passes, mean first and then variance, raising each variance to
// its floor. With no data the divisor becomes 1, so the result has a zero mean and the floor as
// its variance. The weight is left at its default; a caller that sets it must call Prepare again.
Gaussian Estimate(const std::vector<const double*>& data, const std::vector<double>& floor) {
  Gaussian g;
  g.mean.assign(kDim, 0.0);
  g.var.assign(kDim, 0.0);
  for (const double* x : data) {
    for (int i = 0; i < kDim; ++i) g.mean[i] += x[i];
  }
  const double n = std::max<double>(1.0, static_cast<double>(data.size()));
  for (double& m : g.mean) m /= n;
  for (const double* x : data) {
    for (int i = 0; i < kDim; ++i) g.var[i] += (x[i] - g.mean[i]) * (x[i] - g.mean[i]);
  }
  for (int i = 0; i < kDim; ++i) g.var[i] = std::max(g.var[i] / n, floor[i]);
  Prepare(&g);
  return g;
}

}  // namespace

// Caches what scoring needs: the inverse variances and the log of the weight times the normalising
// factor. Both go stale when var or weight changes, so call this again after either. Variances and
// weight must be above zero for finite results.
void Prepare(Gaussian* g) {
  g->inverse_var.resize(g->var.size());
  double sum = 0;
  for (size_t i = 0; i < g->var.size(); ++i) {
    g->inverse_var[i] = 1.0 / g->var[i];
    sum += std::log(g->var[i]) + kLog2Pi;
  }
  g->log_constant = std::log(g->weight) - 0.5 * sum;
}

// Includes the log weight through log_constant, so mixture components can be summed directly.
// Prepare must have run on g.
double GaussianLogLikelihood(const Gaussian& g, const double* x) {
  double sum = 0;
  for (int i = 0; i < kDim; ++i) {
    const double d = x[i] - g.mean[i];
    sum += d * d * g.inverse_var[i];
  }
  return g.log_constant - 0.5 * sum;
}

// Sums the weighted component densities in the log domain. An empty mixture scores minus infinity.
double MixtureLogLikelihood(const Mixture& m, const double* x) {
  double total = -std::numeric_limits<double>::infinity();
  for (const Gaussian& g : m) total = LogAdd(total, GaussianLogLikelihood(g, x));
  return total;
}

// Derives a floor for each dimension as a fraction of the variance over all the data, but no lower
// than minimum. With fraction 0.01 and minimum 0.25, a variance of 100 gives a floor of 1.0 and a
// variance of 10 gives 0.25. The global fit uses zero floors so that the true variance is
// measured; only its var is read.
std::vector<double> VarianceFloor(const std::vector<const double*>& data, double fraction, double minimum) {
  std::vector<double> floor(kDim, minimum);
  if (data.empty()) return floor;
  const Gaussian all = Estimate(data, std::vector<double>(kDim, 0.0));
  for (int i = 0; i < kDim; ++i) floor[i] = std::max(minimum, fraction * all.var[i]);
  return floor;
}

// Fits a mixture in three stages: seeded starting centres, k-means, then EM. The same data order,
// options and seed pick the same starting frames. The result may have fewer components than asked
// for, but never none.
Mixture TrainMixture(const std::vector<const double*>& data, const MixtureOptions& options, uint32_t seed) {
  const int n = static_cast<int>(data.size());
  // Limits the components to what the data can support, with at least one. For 100 frames, 30
  // frames per component and 8 components asked for, 100 / 30 gives 3. Since k cannot exceed n
  // when there is data, the search for distinct starting frames below can end.
  int k = std::max(1, std::min(options.components, n / std::max(1, options.frames_per_component)));
  if (n == 0) {
    Gaussian g = Estimate(data, options.var_floor);
    return {g};
  }
  // k-means from seeded distinct starting frames.
  std::mt19937 random(seed);
  std::vector<std::vector<double>> centres;
  std::vector<int> picked;
  while (static_cast<int>(centres.size()) < k) {
    const int at = static_cast<int>(random() % static_cast<uint32_t>(n));
    // Distinct means a distinct frame index; two frames with equal values can still both become
    // centres.
    if (std::find(picked.begin(), picked.end(), at) != picked.end() && static_cast<int>(picked.size()) < n) continue;
    picked.push_back(at);
    centres.emplace_back(data[at], data[at] + kDim);
  }
  std::vector<int> owner(n, 0);
  // The floor's deviations, taken once (the k-means loop divides by them).
  double deviation[kDim];
  // Distances are measured in units of the floor's deviation, so dimensions with a wide range
  // don't dominate. The floor therefore needs kDim entries, all above zero.
  for (int i = 0; i < kDim; ++i) deviation[i] = std::sqrt(options.var_floor[i]);
  for (int iteration = 0; iteration < options.kmeans_iterations; ++iteration) {
    for (int f = 0; f < n; ++f) {
      double best = std::numeric_limits<double>::max();
      for (int c = 0; c < k; ++c) {
        double d = 0;
        for (int i = 0; i < kDim; ++i) {
          const double e = (data[f][i] - centres[c][i]) / deviation[i];
          d += e * e;
        }
        // The strict comparison gives a tie to the lower index, so of two identical centres the
        // later one gets no frames.
        if (d < best) {
          best = d;
          owner[f] = c;
        }
      }
    }
    for (int c = 0; c < k; ++c) {
      std::vector<double> sum(kDim, 0.0);
      int count = 0;
      for (int f = 0; f < n; ++f) {
        if (owner[f] != c) continue;
        for (int i = 0; i < kDim; ++i) sum[i] += data[f][i];
        ++count;
      }
      // A centre that owns no frames keeps its old position, which avoids dividing by zero; it may
      // still win frames in a later iteration.
      if (count > 0) {
        for (int i = 0; i < kDim; ++i) centres[c][i] = sum[i] / count;
      }
    }
  }
  Mixture mixture;
  for (int c = 0; c < k; ++c) {
    std::vector<const double*> members;
    for (int f = 0; f < n; ++f) {
      if (owner[f] == c) members.push_back(data[f]);
    }
    // Clusters still empty after k-means are left out, as a zero weight would make the log
    // constant minus infinity.
    if (members.empty()) continue;
    Gaussian g = Estimate(members, options.var_floor);
    // Estimate prepared g with its default weight, so the constants must be computed again once
    // the cluster's share of the frames is set.
    g.weight = static_cast<double>(members.size()) / n;
    Prepare(&g);
    mixture.push_back(g);
  }
  // EM.
  std::vector<double> post(mixture.size());
  for (int iteration = 0; iteration < options.em_iterations; ++iteration) {
    const size_t m = mixture.size();
    std::vector<double> weight(m, 0.0);
    std::vector<std::vector<double>> sum(m, std::vector<double>(kDim, 0.0)), square = sum;
    for (int f = 0; f < n; ++f) {
      double total = -std::numeric_limits<double>::infinity();
      for (size_t c = 0; c < m; ++c) {
        post[c] = GaussianLogLikelihood(mixture[c], data[f]);
        total = LogAdd(total, post[c]);
      }
      for (size_t c = 0; c < m; ++c) {
        // The posterior share of this component for the frame. Working from log differences keeps
        // it meaningful even when the densities themselves are too small for a double.
        const double p = std::exp(post[c] - total);
        weight[c] += p;
        for (int i = 0; i < kDim; ++i) {
          sum[c][i] += p * data[f][i];
          square[c][i] += p * data[f][i] * data[f][i];
        }
      }
    }
    Mixture next;
    for (size_t c = 0; c < m; ++c) {
      if (weight[c] < 2.0) continue;  // a starved component is dropped
      Gaussian g;
      g.weight = weight[c] / n;
      g.mean.resize(kDim);
      g.var.resize(kDim);
      for (int i = 0; i < kDim; ++i) {
        g.mean[i] = sum[c][i] / weight[c];
        // Variance is the mean square minus the squared mean. Rounding can push that difference to
        // zero or slightly below, and the floor also catches this.
        g.var[i] = std::max(options.var_floor[i], square[c][i] / weight[c] - g.mean[i] * g.mean[i]);
      }
      next.push_back(g);
    }
    // When every component is starved, the mixture from the previous round is kept. A single
    // training frame ends here, as its total weight of 1 is under the limit of 2.
    if (next.empty()) break;
    double total = 0;
    // Dropped components take their weight with them, so the rest are scaled back to a sum of 1:
    // 0.6 and 0.3 become about 0.667 and 0.333. Prepare has to follow the scaling because it folds
    // the weight into the constant.
    for (const Gaussian& g : next) total += g.weight;
    for (Gaussian& g : next) {
      g.weight /= total;
      Prepare(&g);
    }
    mixture = next;
    post.resize(mixture.size());
  }
  // Heaviest component first; the stable sort keeps equal weights in training order, so the output
  // order is reproducible.
  std::stable_sort(mixture.begin(), mixture.end(),
                   [](const Gaussian& a, const Gaussian& b) { return a.weight > b.weight; });
  return mixture;
}

// Any rate other than 16000 is handled as 8000. Both cases give a 10 ms step and a 32 ms window.
int FrameStep(int rate) { return rate == 16000 ? 160 : 80; }
int FrameSize(int rate) { return rate == 16000 ? 512 : 256; }

// Time in seconds of the middle of a frame's window. Frame 10 at 16000 is (10 * 160 + 256) / 16000
// = 0.116.
double FrameCentre(int frame, int rate) {
  return (static_cast<double>(frame) * FrameStep(rate) + FrameSize(rate) / 2.0) / (rate == 16000 ? 16000.0 : 8000.0);
}

std::vector<std::vector<int32_t>> FrontEnd(const Utterance& u) {
  const int n = FrameSize(u.rate), step = FrameStep(u.rate);
  std::vector<std::vector<int32_t>> out;
  vocrel::Mfcc* mfcc = vocrel::MFCC_Init(nullptr, n, step, 12);
  if (mfcc == nullptr) return out;
  int32_t vector[kDim];
  // Only whole windows are processed, so a tail shorter than n samples is ignored: 16000 samples
  // at 16 kHz give 97 frames. The last argument is 1 on the first frame only.
  for (size_t at = 0, k = 0; at + n <= u.samples.size(); at += step, ++k) {
    if (vocrel::MFCC_ProcessFrame(mfcc, u.samples.data() + at, vector, nullptr, k == 0 ? 1 : 0) == kDim) {
      out.emplace_back(vector, vector + kDim);
    }
  }
  vocrel::MFCC_Release(mfcc);
  return out;
}

// Shifts each value right by its dimension's amount and then clamps it to the signed 8-bit range.
// With a shift of 2, a raw 1000 becomes 250 and is stored as 127.
Frame SimScaled(const std::vector<int32_t>& raw) {
  static const std::vector<int32_t> shifts = testkit::FeatureShifts36();
  Frame x(kDim);
  for (int i = 0; i < kDim; ++i) x[i] = std::max(-128, std::min(127, raw[i] >> shifts[i]));
  return x;
}

// Runs the frames in order through one VDCMS instance, flagging the first, and returns the vectors
// as that call leaves them. An empty result means either no input or a failed setup, so callers
// must compare it with raw to tell which. When voice_types is given, one entry is appended per
// frame.
std::vector<std::vector<int32_t>> Normalise(const std::vector<std::vector<int32_t>>& raw,
                                            const std::vector<uint8_t>& fixsim, std::vector<int>* voice_types) {
  std::vector<std::vector<int32_t>> out;
  vocrel::VDCMS* vdcms = vocrel::VDCMS_Init(nullptr, 12, 1, 1);
  if (vdcms == nullptr) return out;
  if (vocrel::VDCMS_SetClassifyModel(vdcms, vocrel::ModelBlock(fixsim.data(), fixsim.size())) != 0 ||
      vocrel::VDCMS_SetSilReward(vdcms, -3) != 0) {
    vocrel::VDCMS_Release(vdcms);
    return out;
  }
  for (size_t f = 0; f < raw.size(); ++f) {
    std::vector<int32_t> x = raw[f];
    vocrel::VDCMS_FrameSyncCMS(vdcms, x.data(), kDim, f == 0 ? 1 : 0);
    if (voice_types != nullptr) voice_types->push_back(vocrel::VDCMS_GetVoiceType(vdcms));
    out.push_back(x);
  }
  vocrel::VDCMS_Release(vdcms);
  return out;
}

// Labels each frame by its centre time: 1 inside the speech, 0 in the padding, -1 closer than
// margin to either edge. With speech from 0.5 s at 16 kHz and a margin of 0.03, frame 45 (0.466 s)
// is 0, frame 50 (0.516 s) is -1 and frame 53 (0.546 s) is 1. A margin of 0 never gives -1.
std::vector<int> PaddingLabels(const Utterance& u, int frames, double margin) {
  std::vector<int> labels(frames);
  const double start = static_cast<double>(u.speech_start) / u.rate;
  const double end = static_cast<double>(u.speech_end) / u.rate;
  for (int f = 0; f < frames; ++f) {
    const double t = FrameCentre(f, u.rate);
    const bool inside = t >= start && t < end;
    const double distance = std::min(std::fabs(t - start), std::fabs(t - end));
    labels[f] = distance < margin ? -1 : (inside ? 1 : 0);
  }
  return labels;
}

VoiceModel TrainVoiceModel(const std::vector<Utterance>& corpus,
                           const std::vector<std::vector<std::vector<int32_t>>>& features, uint32_t seed) {
  std::vector<Frame> frames;
  std::vector<int> labels;
  for (size_t k = 0; k < corpus.size() && k < features.size(); ++k) {
    const Utterance& u = corpus[k];
    const std::vector<std::vector<int32_t>>& raw = features[k];
    const std::vector<int> l = PaddingLabels(u, static_cast<int>(raw.size()), 0.03);
    for (size_t f = 0; f < raw.size(); ++f) {
      // Frames close to a speech edge are ambiguous and are kept out of both classes.
      if (l[f] < 0) continue;
      frames.push_back(SimScaled(raw[f]));
      labels.push_back(l[f]);
    }
  }
  // The pointers are collected only after frames has stopped growing. Both classes share one
  // variance floor, taken from all the kept frames.
  std::vector<const double*> all, silence, speech;
  for (size_t f = 0; f < frames.size(); ++f) {
    all.push_back(frames[f].data());
    (labels[f] == 0 ? silence : speech).push_back(frames[f].data());
  }
  MixtureOptions options;
  options.var_floor = VarianceFloor(all, 0.01, 0.25);
  VoiceModel model;
  options.components = 4;
  model.silence = TrainMixture(silence, options, seed);
  options.components = 8;
  model.speech = TrainMixture(speech, options, seed + 1);
  return model;
}

bool MakeTrainingUtterance(const Utterance& u, const std::vector<std::vector<int32_t>>& normalised,
                           TrainingUtterance* out) {
  TrainingUtterance t;
  for (const auto& v : normalised) t.frames.emplace_back(v.begin(), v.end());
  t.phones = u.phones;
  const std::vector<int> labels = PaddingLabels(u, static_cast<int>(normalised.size()), 0.0);
  t.speech_first = -1;
  for (size_t f = 0; f < labels.size(); ++f) {
    if (labels[f] == 1) {
      if (t.speech_first < 0) t.speech_first = static_cast<int>(f);
      t.speech_last = static_cast<int>(f);
    }
  }
  // Refuses an utterance with no speech frame, and also one whose speech starts at frame 0, since
  // that leaves no leading silence to train on. In both cases out is untouched.
  if (t.speech_first <= 0) return false;
  *out = t;
  return true;
}

bool TrainCorpusPhoneModels(const std::vector<Utterance>& corpus,
                            const std::vector<std::vector<std::vector<int32_t>>>& features,
                            const std::vector<uint8_t>& fixsim, const PhoneTrainingOptions& options,
                            PhoneModels* out, std::string* error) {
  std::vector<TrainingUtterance> data;
  for (size_t i = 0; i < corpus.size() && i < features.size(); ++i) {
    const std::vector<std::vector<int32_t>> normalised = Normalise(features[i], fixsim, nullptr);
    // Frames went in but none came out, so the setup in Normalise failed. This stops the whole
    // run, whereas an utterance refused by MakeTrainingUtterance is merely skipped.
    if (normalised.empty() && !features[i].empty()) {
      *error = "the voice-detection model is refused";
      return false;
    }
    TrainingUtterance t;
    if (MakeTrainingUtterance(corpus[i], normalised, &t)) data.push_back(t);
  }
  *out = TrainPhoneModels(data, options);
  return true;
}

// Finds the best left-to-right path through a frames by positions table stored row by row. The
// path starts at position 0, ends at the last one, and at each frame stays or moves on by one, so
// no position is skipped. For rows (-1,-5), (-2,-1), (-9,-1) the result is 0, 1, 1. It is empty
// when there are too few frames or no path has a finite score.
std::vector<int> ViterbiPath(const std::vector<double>& scores, int frames, int positions) {
  if (frames < positions || positions <= 0) return {};
  const double none = -std::numeric_limits<double>::infinity();
  std::vector<double> previous(positions, none), current(positions);
  std::vector<uint8_t> advanced(static_cast<size_t>(frames) * positions, 0);
  previous[0] = scores[0];
  for (int t = 1; t < frames; ++t) {
    for (int s = 0; s < positions; ++s) {
      const double stay = previous[s];
      const double enter = s > 0 ? previous[s - 1] : none;
      // A tie stays in place. Position 0 can never be marked as advanced, so the walk back cannot
      // go below zero.
      if (enter > stay) {
        current[s] = enter + scores[static_cast<size_t>(t) * positions + s];
        advanced[static_cast<size_t>(t) * positions + s] = 1;
      } else {
        current[s] = stay + scores[static_cast<size_t>(t) * positions + s];
      }
    }
    previous.swap(current);
  }
  if (previous[positions - 1] == none) return {};
  std::vector<int> path(frames);
  int s = positions - 1;
  for (int t = frames - 1; t >= 0; --t) {
    path[t] = s;
    if (t > 0 && advanced[static_cast<size_t>(t) * positions + s]) --s;
  }
  return path;
}

namespace {

// Tied states of an utterance: silence, the word's phones, silence.
std::vector<int> StateSequence(const std::vector<int>& phones) {
  // Phone p owns the tied states from p * kStatesPerPhone on; with three states per phone, phone 2
  // gives 6, 7 and 8.
  std::vector<int> seq;
  std::vector<int> all = {kSilencePhone};
  all.insert(all.end(), phones.begin(), phones.end());
  all.push_back(kSilencePhone);
  for (int p : all) {
    for (int j = 0; j < kStatesPerPhone; ++j) seq.push_back(p * kStatesPerPhone + j);
  }
  return seq;
}

// Flat start: the padding's silence split evenly into the silence states, the
// word's frames evenly into its phone states.
std::vector<int> FlatSegmentation(const TrainingUtterance& u, int positions) {
  const int frames = static_cast<int>(u.frames.size());
  std::vector<int> path(frames);
  // Maps frames first to last evenly onto count positions beginning at from. Ten frames over three
  // positions split 4, 3, 3. A span with fewer frames than positions would skip some, so the
  // caller checks the lengths first.
  auto spread = [&path](int first, int last, int from, int count) {
    const int n = last - first + 1;
    for (int f = first; f <= last; ++f) path[f] = from + std::min(count - 1, (f - first) * count / std::max(1, n));
  };
  spread(0, u.speech_first - 1, 0, kStatesPerPhone);
  spread(u.speech_first, u.speech_last, kStatesPerPhone, positions - 2 * kStatesPerPhone);
  spread(u.speech_last + 1, frames - 1, positions - kStatesPerPhone, kStatesPerPhone);
  return path;
}

}  // namespace

// Recovers the phone count from the number of states: silence, the phones, and one extra filler
// state. With three states per phone, 124 states give 123 / 3 - 1 = 40. A size that doesn't fit
// this layout gives -1.
int PhoneCountOf(const PhoneModels& model) {
  const int states = static_cast<int>(model.states.size());
  if (states < TiedStatesOf(1) || (states - 1) % kStatesPerPhone != 0) return -1;
  return (states - 1) / kStatesPerPhone - 1;
}

PhoneModels TrainPhoneModels(const std::vector<TrainingUtterance>& data, const PhoneTrainingOptions& options) {
  std::vector<const double*> all;
  for (const TrainingUtterance& u : data) {
    for (const Frame& f : u.frames) all.push_back(f.data());
  }
  MixtureOptions mixture_options;
  mixture_options.var_floor = VarianceFloor(all, 0.02, 0.25);
  mixture_options.components = 1;

  std::vector<std::vector<int>> sequences, paths;
  for (const TrainingUtterance& u : data) {
    sequences.push_back(StateSequence(u.phones));
    const int positions = static_cast<int>(sequences.back().size());
    bool known = true;
    for (int p : u.phones) known = known && p >= 1 && p <= options.phone_count;
    // Each of the three spans needs at least one frame per state, and each phone must be in range
    // because its states index the member table. An utterance that fails gets an empty path and is
    // skipped in fitting and aligning, though its frames still count in all.
    const bool fits = known && u.speech_first >= kStatesPerPhone &&
                      u.speech_last - u.speech_first + 1 >= positions - 2 * kStatesPerPhone &&
                      static_cast<int>(u.frames.size()) - 1 - u.speech_last >= kStatesPerPhone;
    paths.push_back(fits ? FlatSegmentation(u, positions) : std::vector<int>());
  }

  const int tied_states = TiedStatesOf(options.phone_count), filler = FillerStateOf(options.phone_count);
  PhoneModels models;
  models.states.assign(tied_states, Mixture());
  auto reestimate = [&](int components, int filler_components, uint32_t seed) {
    std::vector<std::vector<const double*>> members(tied_states);
    for (size_t u = 0; u < data.size(); ++u) {
      if (paths[u].empty()) continue;
      for (size_t f = 0; f < paths[u].size(); ++f) {
        const int state = sequences[u][paths[u][f]];
        members[state].push_back(data[u].frames[f].data());
        // Every frame aligned to a word state is also given to the filler, which thus models
        // speech regardless of phone.
        if (state >= kStatesPerPhone) members[filler].push_back(data[u].frames[f].data());
      }
    }
    // A phone the corpus never speaks keeps a broad model of all speech: one
    // Gaussian, whatever its seed, so it is trained once.
    Mixture broad;
    for (int s = 0; s < tied_states; ++s) {
      mixture_options.components = s == filler ? filler_components : components;
      if (members[s].empty()) {
        if (broad.empty()) {
          mixture_options.components = 1;
          broad = TrainMixture(all, mixture_options, seed + static_cast<uint32_t>(s) * 977u);
        }
        models.states[s] = broad;
        continue;
      }
      models.states[s] = TrainMixture(members[s], mixture_options, seed + static_cast<uint32_t>(s) * 977u);
    }
  };
  // Scores frames with the current models and replaces each path by the best one, so reestimate
  // must have run before. If no path is found, the earlier one stays.
  auto realign = [&]() {
    // One score table for every utterance (each writes all of its part):
    // an allocation per utterance costs more than its scores in a
    // sanitizer build.
    std::vector<double> scores;
    for (size_t u = 0; u < data.size(); ++u) {
      if (paths[u].empty()) continue;
      const int frames = static_cast<int>(data[u].frames.size());
      const int positions = static_cast<int>(sequences[u].size());
      scores.resize(static_cast<size_t>(frames) * positions);
      for (int t = 0; t < frames; ++t) {
        for (int s = 0; s < positions; ++s) {
          // The padding fixes where the word lies: silence states keep to
          // the padding, the word's states to the word.
          const bool leading = s < kStatesPerPhone, trailing = s >= positions - kStatesPerPhone;
          const bool allowed = leading ? t < data[u].speech_first
                                       : (trailing ? t > data[u].speech_last
                                                   : t >= data[u].speech_first && t <= data[u].speech_last);
          scores[static_cast<size_t>(t) * positions + s] =
              allowed ? MixtureLogLikelihood(models.states[sequences[u][s]], data[u].frames[t].data())
                      : -std::numeric_limits<double>::infinity();
        }
      }
      std::vector<int> path = ViterbiPath(scores, frames, positions);
      if (!path.empty()) paths[u] = path;
    }
  };
  // Alignment is first refined with single Gaussians, and the larger mixtures are fitted to the
  // resulting paths. Each realign is followed by a reestimate, so the returned models always
  // reflect the latest paths.
  reestimate(1, 1, options.seed);
  for (int pass = 0; pass < options.realign_passes; ++pass) {
    realign();
    reestimate(1, 1, options.seed);
  }
  reestimate(options.components, options.filler_components, options.seed);
  for (int pass = 0; pass < options.mixture_passes; ++pass) {
    realign();
    reestimate(options.components, options.filler_components, options.seed);
  }
  return models;
}

// Returns the first frame of each word phone, then that of the closing silence, so there is one
// entry more than there are phones. Any failure, including fewer frames than states, gives an
// empty result.
std::vector<int> ForcedAlign(vocrel::ModelMgr* manager, const std::vector<std::vector<int32_t>>& features,
                             const std::vector<int>& phones) {
  std::vector<int32_t> ids = {kSilencePhone};
  ids.insert(ids.end(), phones.begin(), phones.end());
  ids.push_back(kSilencePhone);
  vocrel::PhoneModel* model = vocrel::ModelMgrGetPhoneModel(manager, 0);
  if (model == nullptr) return {};
  // Where each phone's states begin in the unit list.
  std::vector<int> first_position;
  int positions = 0;
  for (int32_t p : ids) {
    const int n = vocrel::PhoneModelGetNumState(model, p);
    if (n <= 0) return {};
    first_position.push_back(positions);
    positions += n;
  }
  std::vector<int32_t> units(positions);
  if (vocrel::ModelMgrGetStateList(manager, ids.data(), static_cast<int32_t>(ids.size()), units.data()) != positions) {
    return {};
  }
  const int frames = static_cast<int>(features.size());
  std::vector<double> scores(static_cast<size_t>(frames) * positions);
  for (int t = 0; t < frames; ++t) {
    // The score call takes no frame argument, so each frame must be handed to the manager before
    // its states are scored.
    vocrel::ModelMgrScaleFeature(manager, features[t].data());
    for (int s = 0; s < positions; ++s) {
      scores[static_cast<size_t>(t) * positions + s] = vocrel::ModelMgrGetStateScore(manager, units[s]);
    }
  }
  const std::vector<int> path = ViterbiPath(scores, frames, positions);
  if (path.empty()) return {};
  // First frame of each word phone (ids 1..n) and of the closing silence.
  std::vector<int> starts;
  // Path positions never decrease, so the first frame at or past a phone's first position is its
  // start. With first positions 0, 2, 4 and path 0, 1, 1, 2, 3, 4, the starts are 3 and 5.
  for (size_t k = 1; k < ids.size(); ++k) {
    int t = 0;
    while (t < frames && path[t] < first_position[k]) ++t;
    starts.push_back(t);
  }
  return starts;
}

}  // namespace speechmodel
