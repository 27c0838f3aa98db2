/*
 * Trains the recogniser's confidence model from phone models and a corpus. The phone states are
 * quantised into two recogniser models, one to align each word and one to score its frames. For
 * each aligned phone, the mean score along its best state path is compared with the mean score of
 * easily confused Gaussians of other phones. The spread of these differences per phone becomes a
 * row of mean and weight. The table of confusable Gaussians must be built before scoring, because
 * the scorer reads it through a reference.
 */
#include "tools/speechmodel/confidence.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "speech/vocrel/fix_model.h"
#include "speech/vocrel/phone_model.h"
#include "tools/speechmodel/quantise.h"

namespace speechmodel {

namespace {

// Silence and filler are left out, so relative state 0 is the first state of phone 1.
constexpr int kLanguageStates = kPhoneCount * kStatesPerPhone;
constexpr int32_t kRowValueLimit = 32767;

// Tied state of the language's relative state r (phone r / 3 + 1).
int TiedState(int relative) { return relative + kStatesPerPhone; }

// Bhattacharyya distance of two diagonal Gaussians.
double Distance(const Gaussian& a, const Gaussian& b) {
  double d = 0;
  for (int i = 0; i < kDim; ++i) {
    const double v = 0.5 * (a.var[i] + b.var[i]);
    const double m = a.mean[i] - b.mean[i];
    d += m * m / (8 * v) + 0.5 * std::log(v / std::sqrt(a.var[i] * b.var[i]));
  }
  return d;
}

struct ManagerDeleter {
  void operator()(vocrel::ModelMgr* m) const { vocrel::ModelMgrDestroy(m); }
};
struct FamDeleter {
  void operator()(vocrel::FixModel* m) const { vocrel::FixModel_Release(m); }
};

// One frame's scores of a phone's states as the recogniser's confidence
// check takes them: each state's score with its best Gaussian and the best
// single-Gaussian score among that Gaussian's confusable pairs.
struct StateFrame {
  int32_t aligned = 0;
  int32_t confusable = 0;
};

// Scores one frame at a time: Load sets the frame, then Score and BestAny may be called on it in
// any order. It owns neither the model nor the language, so both must outlive it.
class FamScorer {
 public:
  FamScorer(vocrel::FixModel* fam, const testkit::ConfidenceLanguage& language)
      : fam_(fam), language_(language), first_state_(vocrel::FixModel_GetStateID(fam, 0, 0, nullptr)) {}

  bool ok() const { return first_state_ >= 0; }

  void Load(const std::vector<int32_t>& frame) {
    vocrel::FixModel_ScaleFeature(fam_, frame.data());
    // The cached scores belong to the previous frame and must be dropped before this one is
    // scored.
    vocrel::FixModel_InitScoreCache(fam_);
  }

  StateFrame Score(int relative) {
    StateFrame f;
    uint16_t best = 65535;
    f.aligned = vocrel::FixModel_GetStateScoreWithIdx(fam_, first_state_ + relative, &best, 0);
    f.confusable = vocrel::FixModel_GetLogSmallProb();
    // Each Gaussian takes 4 * g table values. With g = 2, offsets 16 and 48 mean 32 / 8 = 4
    // Gaussians.
    const size_t count = (language_.state_offsets[relative + 1] - language_.state_offsets[relative]) /
                         (4 * language_.g);
    // A best index outside the state's table entries, such as the initial 65535, has no pairs to
    // look up, so the confusable score stays at the model's smallest log value.
    if (best >= count) return f;
    const size_t at = language_.state_offsets[relative] + static_cast<size_t>(best) * 4 * language_.g;
    // Reads only the first g pairs, the nearest Gaussians; the g pairs after them hold the
    // farthest ones.
    for (uint32_t k = 0; k < language_.g; ++k) {
      const int32_t v = vocrel::FixModel_GetStateScoreWithGaussianID(
          fam_, first_state_ + language_.competing[at + 2 * k], language_.competing[at + 2 * k + 1]);
      f.confusable = std::max(f.confusable, v);
    }
    return f;
  }

  // The best score of any state of the language.
  int32_t BestAny() {
    int32_t best = vocrel::FixModel_GetLogSmallProb();
    for (int s = 0; s < kLanguageStates; ++s) {
      best = std::max(best, vocrel::FixModel_GetStateScoreWithIdx(fam_, first_state_ + s, nullptr, 0));
    }
    return best;
  }

 private:
  vocrel::FixModel* fam_;
  const testkit::ConfidenceLanguage& language_;
  int32_t first_state_;
};

}  // namespace

// Returns a copy in which the middle silence state's variances are raised, per dimension, to at
// least the average over the phone Gaussians. A very narrow silence Gaussian is widened this way,
// while the phone states stay as they were. A model with another state count comes back unchanged.
PhoneModels EmbeddedStates(const PhoneModels& models) {
  PhoneModels out = models;
  if (static_cast<int>(models.states.size()) != kTiedStates) return out;
  std::vector<double> floor(kDim, 0);
  size_t count = 0;
  for (int r = 0; r < kLanguageStates; ++r) {
    for (const Gaussian& g : models.states[TiedState(r)]) {
      for (int i = 0; i < kDim; ++i) floor[i] += g.var[i];
      ++count;
    }
  }
  for (Gaussian& g : out.states[kSilencePhone * kStatesPerPhone + 1]) {
    for (int i = 0; i < kDim; ++i) g.var[i] = std::max(g.var[i], floor[i] / static_cast<double>(count));
    // The inverse variances and log constant derive from var and would otherwise be stale.
    Prepare(&g);
  }
  return out;
}

// For each Gaussian, lists the g nearest and then the g farthest Gaussians of other phones, as
// pairs of relative state and Gaussian index. Offsets count single 16-bit values, not pairs.
void CompetingTable(const PhoneModels& models, int g, testkit::ConfidenceLanguage* language) {
  struct Ref {
    int state;     // relative
    int gaussian;
    int phone;
  };
  std::vector<Ref> all;
  for (int r = 0; r < kLanguageStates; ++r) {
    const Mixture& m = models.states[TiedState(r)];
    for (size_t k = 0; k < m.size(); ++k) all.push_back({r, static_cast<int>(k), r / kStatesPerPhone});
  }
  language->g = static_cast<uint32_t>(g);
  language->n = kLanguageStates;
  language->m = static_cast<uint32_t>(all.size());
  language->state_offsets.clear();
  language->competing.clear();
  uint32_t offset = 0;
  // Runs on across the states, which works because the list was filled in state order.
  size_t next = 0;
  for (int r = 0; r < kLanguageStates; ++r) {
    language->state_offsets.push_back(offset);
    for (; next < all.size() && all[next].state == r; ++next) {
      const Ref& a = all[next];
      const Gaussian& ga = models.states[TiedState(a.state)][a.gaussian];
      std::vector<std::pair<double, size_t>> others;
      for (size_t b = 0; b < all.size(); ++b) {
        // States of the same phone are naturally close and say nothing about confusion with
        // another phone.
        if (all[b].phone == a.phone) continue;
        others.push_back({Distance(ga, models.states[TiedState(all[b].state)][all[b].gaussian]), b});
      }
      // A model of one phone has no other: the Gaussian lists itself.
      if (others.empty()) others.push_back({0.0, next});
      // Equal distances fall back to the list index, which keeps the table reproducible.
      std::sort(others.begin(), others.end());
      const size_t n = std::min<size_t>(static_cast<size_t>(g), others.size());
      auto put = [&](const std::pair<double, size_t>& o) {
        language->competing.push_back(static_cast<uint16_t>(all[o.second].state));
        language->competing.push_back(static_cast<uint16_t>(all[o.second].gaussian));
      };
      // Short lists are filled up so that each Gaussian takes the same room. With g = 3 and two
      // others, the near part is first, second, first and the far part is second, first, second.
      for (size_t k = 0; k < n; ++k) put(others[k]);
      for (size_t k = n; k < static_cast<size_t>(g); ++k) put(others[0]);
      for (size_t k = 0; k < n; ++k) put(others[others.size() - 1 - k]);
      for (size_t k = n; k < static_cast<size_t>(g); ++k) put(others.back());
      offset += 4 * static_cast<uint32_t>(g);
    }
  }
  // A closing offset after the last state lets the size of any state be taken as the difference of
  // two neighbours.
  language->state_offsets.push_back(offset);
}

// Aligns the chosen utterances, gathers one score difference per usable phone segment, then fits
// the rows. The output model is written only once all checks have passed; stats and written are
// optional.
bool TrainConfidenceModel(const std::vector<Utterance>& corpus,
                          const std::vector<std::vector<std::vector<int32_t>>>& features,
                          const std::vector<uint8_t>& fixsim, const PhoneModels& models,
                          const ConfidenceOptions& options, std::vector<uint8_t>* out, std::string* error,
                          ConfidenceStats* stats, testkit::ConfidenceSpec* written) {
  if (static_cast<int>(models.states.size()) != kTiedStates || options.confusable < 1 ||
      corpus.size() != features.size() || options.utterance_stride < 1) {
    *error = "the confidence trainer needs the phone states and one feature list per utterance";
    return false;
  }
  testkit::ConfidenceSpec spec;
  std::vector<uint8_t> dtm;
  if (!QuantiseFam(EmbeddedStates(models), options.language, &spec.fam, error, nullptr, options.scale) ||
      !QuantiseDtm(models, {{options.language, 0x5E00u + options.language}}, &dtm, error)) {
    return false;
  }
  // The byte buffers dtm and spec.fam are declared before the models opened on them, so they are
  // destroyed after them.
  std::unique_ptr<vocrel::ModelMgr, ManagerDeleter> manager(
      vocrel::ModelMgrCreate(vocrel::ModelBlock(dtm.data(), dtm.size()), kDim));
  std::unique_ptr<vocrel::FixModel, FamDeleter> fam(
      vocrel::FixModel_Init(nullptr, vocrel::ModelBlock(spec.fam.data(), spec.fam.size()), kDim, 10000));
  testkit::ConfidenceLanguage language;
  language.id = options.language;
  language.p = kPhoneCount;
  CompetingTable(models, options.confusable, &language);
  FamScorer scorer(fam.get(), language);
  if (manager == nullptr || fam == nullptr || !scorer.ok()) {
    *error = "the recogniser refuses the toolkit's acoustic models";
    return false;
  }

  std::vector<std::vector<double>> differences(kPhoneCount);
  std::vector<int32_t> distances;
  for (size_t u = 0; u < corpus.size(); u += static_cast<size_t>(options.utterance_stride)) {
    const std::vector<int>& phones = corpus[u].phones;
    if (phones.empty()) continue;
    const std::vector<std::vector<int32_t>> frames = Normalise(features[u], fixsim, nullptr);
    const std::vector<int> starts = ForcedAlign(manager.get(), frames, phones);
    // A successful alignment has one start per phone plus the end of the word; any other size
    // means the word could not be aligned.
    if (starts.size() != phones.size() + 1) continue;
    // The word's distance D, as the recogniser computes it, on every eighth word.
    const bool measure = (u / static_cast<size_t>(options.utterance_stride)) % 8 == 0;
    int64_t sum_best = 0, sum_aligned = 0;
    int segments = 0;
    for (size_t i = 0; i < phones.size(); ++i) {
      const int first = starts[i], length = starts[i + 1] - starts[i];
      const int phone = phones[i];
      // The path visits all three states without skips, so a segment needs at least three frames.
      if (phone < 1 || phone > kPhoneCount || length < kStatesPerPhone) continue;
      std::vector<StateFrame> scored(static_cast<size_t>(length) * kStatesPerPhone);
      std::vector<double> scores(scored.size());
      std::vector<int32_t> best_any(measure ? length : 0);
      for (int t = 0; t < length; ++t) {
        scorer.Load(frames[first + t]);
        for (int j = 0; j < kStatesPerPhone; ++j) {
          const size_t at = static_cast<size_t>(t) * kStatesPerPhone + j;
          // Lexicon numbers start at 1 after silence, while the confidence tables start at 0:
          // phone 2, state 1 is relative state 4.
          scored[at] = scorer.Score((phone - 1) * kStatesPerPhone + j);
          scores[at] = scored[at].aligned;
        }
        if (measure) best_any[t] = scorer.BestAny();
      }
      // Aligns again inside the phone with this model's own scores, as the forced alignment gives
      // only phone boundaries.
      const std::vector<int> path = ViterbiPath(scores, length, kStatesPerPhone);
      if (path.empty()) continue;
      int64_t aligned = 0, confusable = 0, best = 0;
      for (int t = 0; t < length; ++t) {
        const StateFrame& f = scored[static_cast<size_t>(t) * kStatesPerPhone + path[t]];
        aligned += f.aligned;
        confusable += f.confusable;
        if (measure) best += best_any[t];
      }
      // Segment means truncate, as in the recogniser.
      differences[phone - 1].push_back(static_cast<double>(aligned / length - confusable / length));
      sum_best += best / length;
      sum_aligned += aligned / length;
      ++segments;
    }
    if (measure && segments > 0) {
      // Scaling by ten before the division keeps one decimal digit. Over 3 segments, sums of -40
      // and -70 give -133 + 233 = 100.
      distances.push_back(static_cast<int32_t>((10 * sum_best) / segments - (10 * sum_aligned) / segments));
    }
  }

  // Rows: v = -5 ((d - m) / s)^2 with A = 1 needs weight 10 B / s^2; B is as
  // large as the narrowest phone's weight allows.
  std::vector<double> mean(kPhoneCount, 0), deviation(kPhoneCount, 0);
  double narrowest = 0;
  int trained = 0;
  for (int p = 0; p < kPhoneCount; ++p) {
    const std::vector<double>& d = differences[p];
    // Phones with too few segments keep deviation 0, which later marks them as having no row.
    if (static_cast<int>(d.size()) < options.min_segments) continue;
    mean[p] = std::accumulate(d.begin(), d.end(), 0.0) / static_cast<double>(d.size());
    double var = 0;
    for (double x : d) var += (x - mean[p]) * (x - mean[p]);
    // The lower limit stops a few nearly equal differences from producing an extremely steep row.
    deviation[p] = std::max(options.min_deviation, std::sqrt(var / static_cast<double>(d.size())));
    narrowest = trained++ == 0 ? deviation[p] : std::min(narrowest, deviation[p]);
  }
  if (trained == 0) {
    *error = "no phone of the training words could be aligned";
    return false;
  }
  // Chosen so that the largest weight still fits 16 bits. A narrowest deviation of 2 gives b =
  // 13106 and weight 32765; a phone with deviation 4 then gets 8191.
  const double b = std::min<double>(kRowValueLimit, std::floor(kRowValueLimit * narrowest * narrowest / 10));
  language.a = 1;
  language.b = static_cast<uint16_t>(std::max(1.0, b));
  language.third = 0;
  language.twice_w = 6;
  language.rows.assign(kPhoneCount, {0, 0, 0});
  for (int p = 0; p < kPhoneCount; ++p) {
    // An untrained phone keeps its all-zero row.
    if (deviation[p] <= 0) continue;
    const double weight = 10.0 * language.b / (deviation[p] * deviation[p]);
    language.rows[p][0] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::round(mean[p]))));
    // At least 1, so a very wide deviation cannot round a trained phone's weight down to zero.
    language.rows[p][1] = static_cast<int16_t>(std::max(1.0, std::min<double>(kRowValueLimit, std::round(weight))));
  }
  spec.languages.push_back(language);
  *out = testkit::WriteConfidenceModel(spec);
  if (stats != nullptr) {
    stats->segments.clear();
    for (const auto& d : differences) stats->segments.push_back(static_cast<int>(d.size()));
    stats->mean = mean;
    stats->deviation = deviation;
    std::sort(distances.begin(), distances.end());
    stats->distances = distances;
  }
  if (written != nullptr) *written = spec;
  return true;
}

}  // namespace speechmodel
