/*
 * Turns trained floating-point Gaussian mixtures into the small integers of three binary model
 * formats, and keeps the float mixtures as text between runs. Each quantiser settles its shifts,
 * rounds means and precisions, then works out each Gaussian's constant from the rounded
 * precisions, so that the stored parts of a score belong together. The phone-model path also rules
 * out 32-bit overflow and sorts the Gaussians into a tree of adaptation classes. A quantiser fills
 * the caller's buffer only on success; otherwise it returns false with the reason in the error
 * string. The dtm command saves the phone states here that fam and confidence load again.
 */
#include "tools/speechmodel/quantise.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace speechmodel {

namespace {

// Natural logarithm of 2 pi, the share each dimension adds to a Gaussian's log determinant term.
constexpr double kLog2Pi = 1.8378770664093453;
constexpr int kGuardBits = 6;  // binary digits of the dimension 36
constexpr int64_t kInt32Max = 2147483647;
// Leaf classes of the adaptation tree. Ten adaptation utterances of a new
// voice: with 8 classes each class sees enough frames for its transform and
// unseen Gaussians borrow from near mates; 16 or more classes split the
// data too thin (the shifted-voice test's first results stopped rising at 16
// and dropped at 32 and 64), 1 to 4 classes gain less per frame.
constexpr size_t kRegressionClasses = 8;

int64_t Round(double v) { return static_cast<int64_t>(std::llround(v)); }

// Limits in 64 bits before narrowing, so a value too large for T ends at the bound instead of
// wrapping.
template <typename T>
T Clamp(int64_t v, int64_t lo, int64_t hi) {
  return static_cast<T>(std::max(lo, std::min(hi, v)));
}

// Largest n with 2^n <= v, also for v below 1 (0.3 gives -2); v must be positive.
int FloorLog2(double v) { return static_cast<int>(std::floor(std::log2(v))); }

}  // namespace

// Constants here are costs: a wide or rarely used Gaussian gets a larger one. That is the opposite
// sign to the phone-model block below, where a higher constant is better.
bool QuantiseFixSim(const VoiceModel& model, std::vector<uint8_t>* out, std::string* error,
                    testkit::FixSimSpec* written) {
  // Means keep s1 = 2 binary places (3.3 is stored as 13, meaning 3.25), and precisions are scaled
  // up by 2^(s2 - s4) = 4096. The same shifts go into the spec, so a change here must reach both
  // the header and the rounding below.
  const int s1 = 2, s2 = 12, s4 = 0;
  testkit::FixSimSpec spec;
  spec.shifts[0] = s1;
  spec.shifts[1] = s2;
  spec.shifts[2] = 0;
  spec.shifts[3] = s4;
  spec.dim_shifts = testkit::FeatureShifts36();
  auto state = [&](const Mixture& m, testkit::SimState* s) {
    for (const Gaussian& g : m) {
      testkit::SimGaussian q;
      // In thousandths, and at least 1: a weight of 0.0004 would otherwise round to 0. The
      // constant below still uses the exact weight.
      q.weight = Clamp<int32_t>(Round(g.weight * 1000), 1, 1000);
      double log_det = 0;
      for (int i = 0; i < kDim; ++i) {
        q.means.push_back(Clamp<int32_t>(Round(g.mean[i] * (1 << s1)), -128 * (1 << s1), 127 * (1 << s1)));
        // At least 1, because the variance is recovered below by dividing by this value.
        const int32_t precision = Clamp<int32_t>(Round(kSimScoreScale / g.var[i] * (1 << (s2 - s4))), 1, kInt32Max);
        q.precisions.push_back(precision);
        // The variance the quantised precision stands for.
        log_det += std::log(kSimScoreScale * (1 << (s2 - s4)) / precision) + kLog2Pi;
      }
      // log_det now holds the sum of log variance + log 2 pi over the dimensions, with the
      // variances as stored. Taking the trained variances instead would leave the constant out of
      // step with the rounded precisions.
      q.constant = Clamp<int32_t>(Round(kSimScoreScale * (0.5 * log_det - std::log(g.weight))), -1000000, 1000000);
      s->gaussians.push_back(q);
    }
  };
  state(model.silence, &spec.silence);
  // Speech is a single word of a single state, so the model amounts to silence against speech.
  spec.words.resize(1);
  spec.words[0].resize(1);
  state(model.speech, &spec.words[0][0]);
  // An empty mixture passes through the lambda above without harm, so it is enough to refuse it
  // here, before anything is written.
  if (model.silence.empty() || model.speech.empty()) {
    *error = "the voice model has an empty state";
    return false;
  }
  *out = testkit::WriteFixSim(spec);
  if (written != nullptr) *written = spec;
  return true;
}

namespace {

// Per-dimension ranges of the model's means and precisions.
struct DimensionStats {
  // precision_hi comes from the narrowest variance of each dimension, the one that limits how far
  // precisions can be scaled up.
  double mean_lo[kDim], mean_hi[kDim], precision_hi[kDim];
};

DimensionStats Stats(const PhoneModels& model) {
  DimensionStats s;
  for (int i = 0; i < kDim; ++i) {
    // Start values beyond any real mean, so the first Gaussian sets both ends of the range.
    s.mean_lo[i] = 1e300;
    s.mean_hi[i] = -1e300;
    s.precision_hi[i] = 0;
  }
  for (const Mixture& m : model.states) {
    for (const Gaussian& g : m) {
      for (int i = 0; i < kDim; ++i) {
        s.mean_lo[i] = std::min(s.mean_lo[i], g.mean[i]);
        s.mean_hi[i] = std::max(s.mean_hi[i], g.mean[i]);
        s.precision_hi[i] = std::max(s.precision_hi[i], 1.0 / g.var[i]);
      }
    }
  }
  return s;
}

// The regression-class tree of speaker adaptation: the Gaussians of the
// regular states after silence (tied states 1 .. filler - 1) split top-down
// by two-means on their mean bytes, the largest class first, into at most
// `classes` leaf classes. Leaves are numbered 0 .. A - 1 (the class byte of
// each Gaussian; silence and filler Gaussians are in class 0), inner nodes
// after them; the parent table holds 0xFFFF at the root.
void RegressionTree(testkit::PhoneModelSpec* phone, size_t classes, int filler_state) {
  struct Node {
    std::vector<size_t> members;
    // An index into nodes, -1 at the root; unlike a pointer it stays valid when nodes grows.
    int parent = -1;
    bool leaf = true;
  };
  // Pointers to the mean bytes in state order, then Gaussian order. The class bytes at the end are
  // handed out by walking the states in this same order, so the two loops must stay alike.
  std::vector<const std::vector<uint8_t>*> means;
  for (int t = 1; t < filler_state; ++t) {
    for (const testkit::PhoneGaussianBytes& g : phone->states[t].gaussians) means.push_back(&g.means);
  }
  std::vector<Node> nodes(1);
  for (size_t i = 0; i < means.size(); ++i) nodes[0].members.push_back(i);
  // Squared distance in byte units, without regard to the precisions.
  auto distance = [&](size_t a, const std::vector<double>& c) {
    double d = 0;
    for (size_t i = 0; i < c.size(); ++i) d += ((*means[a])[i] - c[i]) * ((*means[a])[i] - c[i]);
    return d;
  };
  // Each round turns one leaf into two, so 8 classes take 7 splits and give 15 nodes. It ends
  // early when no leaf has two members left to part.
  for (size_t leaves = 1; leaves < classes;) {
    int widest = -1;
    for (size_t n = 0; n < nodes.size(); ++n) {
      // The strict comparison keeps the earliest of equally large leaves, so the same model gives
      // the same tree.
      if (nodes[n].leaf && nodes[n].members.size() >= 2 &&
          (widest < 0 || nodes[n].members.size() > nodes[static_cast<size_t>(widest)].members.size())) {
        widest = static_cast<int>(n);
      }
    }
    if (widest < 0) break;
    const std::vector<size_t> members = nodes[static_cast<size_t>(widest)].members;
    // Two centres: the members lowest and highest in the dimension of most spread.
    size_t dim = 0;
    // Below any real spread, so that dimension 0 is taken even when all members are identical.
    int spread = -1;
    for (size_t i = 0; i < kDim; ++i) {
      int lo = 255, hi = 0;
      for (size_t m : members) {
        lo = std::min<int>(lo, (*means[m])[i]);
        hi = std::max<int>(hi, (*means[m])[i]);
      }
      if (hi - lo > spread) {
        spread = hi - lo;
        dim = i;
      }
    }
    auto by_dim = [&](size_t a, size_t b) { return (*means[a])[dim] < (*means[b])[dim]; };
    std::vector<double> centre[2];
    const size_t ends[2] = {*std::min_element(members.begin(), members.end(), by_dim),
                            *std::max_element(members.begin(), members.end(), by_dim)};
    for (int c = 0; c < 2; ++c) centre[c].assign(means[ends[c]]->begin(), means[ends[c]]->end());
    std::vector<size_t> side[2];
    // A fixed number of rounds with no test for convergence. A member equally far from both
    // centres goes to side 0.
    for (int iteration = 0; iteration < 8; ++iteration) {
      side[0].clear();
      side[1].clear();
      for (size_t m : members) side[distance(m, centre[1]) < distance(m, centre[0]) ? 1 : 0].push_back(m);
      for (int c = 0; c < 2; ++c) {
        // An empty side keeps its old centre; averaging it would divide by zero.
        if (side[c].empty()) continue;
        std::fill(centre[c].begin(), centre[c].end(), 0.0);
        for (size_t m : side[c]) {
          for (size_t i = 0; i < kDim; ++i) centre[c][i] += (*means[m])[i];
        }
        for (double& v : centre[c]) v /= static_cast<double>(side[c].size());
      }
    }
    // Happens, for instance, when all means of the class are the same. The splitting stops
    // altogether, since the next round would pick this same leaf again without end.
    if (side[0].empty() || side[1].empty()) break;
    nodes[static_cast<size_t>(widest)].leaf = false;
    for (int c = 0; c < 2; ++c) {
      Node child;
      child.members = side[c];
      child.parent = widest;
      nodes.push_back(child);
    }
    ++leaves;
  }
  // Leaves first, then the inner nodes.
  std::vector<int> number(nodes.size());
  // Example: root 0 splits into 1 and 2, then 1 into 3 and 4. The leaves 2, 3, 4 become 0, 1, 2
  // and the inner nodes 0, 1 become 3, 4, so the parent table reads 3, 4, 4, 0xFFFF, 3.
  int next = 0;
  for (size_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n].leaf) number[n] = next++;
  }
  const int leaf_count = next;
  for (size_t n = 0; n < nodes.size(); ++n) {
    if (!nodes[n].leaf) number[n] = next++;
  }
  phone->adapt_value = static_cast<uint32_t>(leaf_count);
  phone->adapt_table.assign(nodes.size(), 0xFFFF);
  std::vector<uint8_t> class_of(means.size(), 0);
  for (size_t n = 0; n < nodes.size(); ++n) {
    if (nodes[n].parent >= 0) {
      phone->adapt_table[static_cast<size_t>(number[n])] = static_cast<uint16_t>(number[static_cast<size_t>(nodes[n].parent)]);
    }
    if (nodes[n].leaf) {
      for (size_t m : nodes[n].members) class_of[m] = static_cast<uint8_t>(number[n]);
    }
  }
  phone->adapt_data.clear();
  // Counts only the Gaussians that were clustered; the others get a byte 0 without moving it,
  // which keeps class_of in step.
  size_t at = 0;
  for (int t = 0; t <= filler_state; ++t) {
    for (size_t k = 0; k < phone->states[t].gaussians.size(); ++k) {
      const bool regular = t >= 1 && t < filler_state;
      phone->adapt_data.push_back(regular ? class_of[at++] : 0);
    }
  }
}

// One set's phone-model block from its float states.
bool QuantisePhoneBlock(const PhoneModels& model, bool peak_at_zero, testkit::PhoneModelSpec* out,
                        std::string* error) {
  const int phone_count = PhoneCountOf(model);
  if (phone_count < 1) {
    *error = "the phone models do not fit a DTM";
    return false;
  }
  const int filler_state = FillerStateOf(phone_count), tied_states = TiedStatesOf(phone_count);
  const DimensionStats stats = Stats(model);
  testkit::PhoneModelSpec phone;
  // One more than phone_count, because phone 0 has a row of its own.
  phone.phonemes = static_cast<uint32_t>(phone_count + 1);
  phone.dimension = kDim;
  phone.filler = true;
  phone.states_per_phone = kStatesPerPhone;
  for (int p = 0; p <= phone_count; ++p) {
    // Each state gets its own leaf, naming tied state p x kStatesPerPhone + j, the order in which
    // model.states is read below.
    for (int j = 0; j < kStatesPerPhone; ++j) phone.roots.push_back(phone.AddLeaf(p * kStatesPerPhone + j));
  }
  // The filler row repeats its one root: a one-state phone.
  const uint16_t filler = phone.AddLeaf(filler_state);
  for (int j = 0; j < kStatesPerPhone; ++j) phone.roots.push_back(filler);
  phone.feature_offsets.resize(kDim);
  phone.feature_shifts.resize(kDim);
  phone.precision_scales.resize(kDim + 1);
  // Entry kDim belongs to the constants; the bases of the feature dimensions stay 0, so their
  // precision bytes count as they are.
  phone.precision_bases.assign(kDim + 1, 0);
  for (int i = 0; i < kDim; ++i) {
    const double range = stats.mean_hi[i] - stats.mean_lo[i];
    // Takes the finest step whose range still fits a byte. Means from -30.3 to 69.7 span 100: 400
    // steps at f = 2 are too many, 200 at f = 1 fit.
    int f = 2;
    while (f > 0 && range * (1 << f) > 255) --f;
    phone.feature_shifts[i] = static_cast<uint8_t>(f);
    // Rounded down so that the lowest mean does not fall below byte 0. In the example the offset
    // is floor(-60.6) = -61, which stores -30.3 as 0 and 69.7 as 139 + 61 = 200.
    phone.feature_offsets[i] = static_cast<int32_t>(std::floor(stats.mean_lo[i] * (1 << f)));
    // Precision byte = scale x precision x 2^s, at most 255; the default
    // scorer needs s >= 6 - 2f (its score shifts are never positive).
    int s = FloorLog2(255.0 / (kScoreScale * stats.precision_hi[i]));
    // This lower limit wins over the 255 limit: where it raises s, the sharpest precisions are cut
    // to 255 below. It lies between 2 and 6, so the cap of 30 cannot undo it and s fits its
    // unsigned byte.
    s = std::max(s, kGuardBits - 2 * f);
    s = std::min(s, 30);
    phone.precision_scales[i] = static_cast<uint8_t>(s);
  }
  phone.precision_scales[kDim] = 0;  // constants in whole score units
  // Constants: kScoreScale x (log weight - half the log determinant term),
  // from the quantised precisions, stored as byte + a common base.
  std::vector<std::vector<int64_t>> constants(tied_states);
  int64_t highest = INT64_MIN;
  phone.states.resize(tied_states);
  for (int t = 0; t < tied_states; ++t) {
    for (const Gaussian& g : model.states[t]) {
      testkit::PhoneGaussianBytes q;
      double log_det = 0;
      for (int i = 0; i < kDim; ++i) {
        const int f = phone.feature_shifts[i], s = phone.precision_scales[i];
        q.means.push_back(Clamp<uint8_t>(Round(g.mean[i] * (1 << f)) - phone.feature_offsets[i], 0, 255));
        // Never 0, since its logarithm is taken two lines on.
        const uint8_t w = Clamp<uint8_t>(Round(kScoreScale / g.var[i] * std::ldexp(1.0, s)), 1, 255);
        q.precisions.push_back(w);
        // Undoes the scaling to get the precision the byte really stands for, including any cut at
        // 1 or 255.
        const double precision = w * std::ldexp(1.0, -s) / kScoreScale;
        log_det += kLog2Pi - std::log(precision);
      }
      const int64_t c = Round(kScoreScale * (std::log(g.weight) - 0.5 * log_det));
      constants[t].push_back(c);
      highest = std::max(highest, c);
      phone.states[t].gaussians.push_back(q);
    }
    if (phone.states[t].gaussians.empty() || phone.states[t].gaussians.size() > 255) {
      *error = "tied state " + std::to_string(t) + " has no or too many Gaussians";
      return false;
    }
  }
  // The best constant gets byte 255, and those more than 255 below it all become 0. With a highest
  // of 40 the base is -215: -100 is stored as 115, while -300 is cut to 0.
  const int64_t base = highest - 255;
  // The decoder's costs are negated scores: with peak_at_zero every score
  // moves down by the highest constant, so no state scores above 0.
  phone.precision_bases[kDim] = static_cast<uint32_t>(static_cast<int32_t>(peak_at_zero ? base - highest : base));
  for (int t = 0; t < tied_states; ++t) {
    for (size_t k = 0; k < constants[t].size(); ++k) {
      phone.states[t].gaussians[k].constant = Clamp<uint8_t>(constants[t][k] - base, 0, 255);
    }
  }
  // Checks: score shifts g - 2f - s never positive; no product of a squared
  // difference and a precision wraps for any feature in -128..127.
  for (int i = 0; i < kDim; ++i) {
    const int f = phone.feature_shifts[i];
    // The lower limit on s above already ensures this; the test guards against a later change to
    // the choice of f or s.
    if (kGuardBits - 2 * f - phone.precision_scales[i] > 0) {
      *error = "positive score shift in dimension " + std::to_string(i);
      return false;
    }
    for (const testkit::PhoneTiedState& s : phone.states) {
      for (const testkit::PhoneGaussianBytes& q : s.gaussians) {
        // The squared difference is largest at one end of the feature range, so the two ends cover
        // every value between. The 64-bit arithmetic keeps the test itself from wrapping.
        for (int x : {-128, 127}) {
          const int64_t d = static_cast<int64_t>(x) * (1 << f) - phone.feature_offsets[i] - q.means[i];
          if (d * d * (q.precisions[i] + static_cast<int64_t>(phone.precision_bases[i])) > kInt32Max) {
            *error = "a product wraps in dimension " + std::to_string(i);
            return false;
          }
        }
      }
    }
  }
  // Needs the finished mean bytes, as it clusters those and not the float means.
  RegressionTree(&phone, kRegressionClasses, filler_state);
  *out = std::move(phone);
  return true;
}

}  // namespace

// Gives all sets the same model, so one block is quantised and shared, and that block is what
// written receives.
bool QuantiseDtm(const PhoneModels& model, const std::vector<DtmSet>& sets, std::vector<uint8_t>* out,
                 std::string* error, testkit::PhoneModelSpec* written, bool peak_at_zero) {
  std::vector<DtmSetModel> per_set;
  for (const DtmSet& set : sets) per_set.push_back({set, &model});
  testkit::PhoneModelSpec phone;
  if (!QuantiseDtmSets(per_set, out, error, peak_at_zero, &phone)) return false;
  if (written != nullptr) *written = std::move(phone);
  return true;
}

bool QuantiseDtmSets(const std::vector<DtmSetModel>& sets, std::vector<uint8_t>* out, std::string* error,
                     bool peak_at_zero, testkit::PhoneModelSpec* first_written) {
  if (sets.empty() || sets.size() > 6) {
    *error = "a DTM holds one to six sets";
    return false;
  }
  testkit::DtmSpec dtm;
  // A model shared by several sets is quantised once.
  std::vector<std::pair<const PhoneModels*, testkit::PhoneModelSpec>> done;
  for (const DtmSetModel& set : sets) {
    if (set.model == nullptr) {
      *error = "a DTM set has no phone models";
      return false;
    }
    // Models are matched by address, not content: two equal models at different addresses are
    // quantised separately.
    auto found = std::find_if(done.begin(), done.end(), [&](const auto& d) { return d.first == set.model; });
    if (found == done.end()) {
      testkit::PhoneModelSpec phone;
      if (!QuantisePhoneBlock(*set.model, peak_at_zero, &phone, error)) return false;
      done.emplace_back(set.model, std::move(phone));
      // Adding to done can move its storage, so the iterator is taken afresh.
      found = done.end() - 1;
    }
    dtm.sets.push_back({set.set.language, set.set.model_identifier, found->second, "Vocrel"});
  }
  *out = testkit::WriteDtm(dtm);
  // The first set always makes the first entry of done, so front() is the first set's block.
  if (first_written != nullptr) *first_written = done.front().second;
  return true;
}

bool QuantiseFam(const PhoneModels& model, uint32_t language, std::vector<uint8_t>* out, std::string* error,
                 testkit::FamSpec* written, double scale) {
  const int phone_count = PhoneCountOf(model);
  if (phone_count < 1) {
    *error = "the phone models do not fit a FAM";
    return false;
  }
  const DimensionStats stats = Stats(model);
  const int fs = 1;       // half-unit means
  const int64_t precision_limit = 200;  // 36 x 510^2 x 200 stays below 2^31
  testkit::FamSpec spec = testkit::FamSpec::Uniform(kDim, fs, 0);
  spec.languages = {{language, 0, 0}};
  spec.output_shift = 0;
  int e[kDim];
  int lowest = 1000;
  for (int i = 0; i < kDim; ++i) {
    // Largest exponent that keeps this dimension's sharpest precision within the limit: with scale
    // x precision = 3, 200 / 3 gives 6, and 3 x 64 = 192.
    e[i] = FloorLog2(static_cast<double>(precision_limit) / (scale * stats.precision_hi[i]));
    lowest = std::min(lowest, e[i]);
  }
  // Precision = scale x precision x 2^(P + ds - 2 fs): P from the tightest
  // dimension, the others gain resolution through their distance shift.
  const int p = std::max(0, lowest + 2 * fs);
  // Example: dimensions with e = 4 and 6 give P = 4 + 2 = 6 and distance shifts 0 and 2, so their
  // precisions are scaled by 2^4 and 2^6 as wanted. If P is held at 0, precisions can exceed the
  // limit, which the overflow check below must catch.
  spec.score_shift = static_cast<int16_t>(p);
  for (int i = 0; i < kDim; ++i) spec.distance_shifts[i] = static_cast<int16_t>(std::max(0, e[i] + 2 * fs - p));
  auto state = [&](const Mixture& m) {
    testkit::FamState s;
    for (const Gaussian& g : m) {
      testkit::FamGaussian q;
      double log_det = 0;
      for (int i = 0; i < kDim; ++i) {
        q.means.push_back(Clamp<int16_t>(Round(g.mean[i] * (1 << fs)), -32768, 32767));
        const double exponent = p + spec.distance_shifts[i] - 2 * fs;
        const int16_t w =
            Clamp<int16_t>(Round(scale / g.var[i] * std::ldexp(1.0, static_cast<int>(exponent))), 1, 32767);
        q.precisions.push_back(w);
        const double precision = w * std::ldexp(1.0, -static_cast<int>(exponent)) / scale;
        log_det += kLog2Pi - std::log(precision);
      }
      // A cost again, as in QuantiseFixSim; values outside 16 bits are held at the ends of the
      // range.
      q.constant = Clamp<int16_t>(Round(scale * (0.5 * log_det - std::log(g.weight))), -32768, 32767);
      s.gaussians.push_back(q);
    }
    return s;
  };
  spec.garbage = state(model.states[FillerStateOf(phone_count)]);
  // The state at index 1 of the silence phone stands for the whole phone.
  spec.silence = state(model.states[kSilencePhone * kStatesPerPhone + 1]);
  // Starts at phone 1, so entry 0 of spec.models is phone 1.
  for (int phone = 1; phone <= phone_count; ++phone) {
    std::vector<testkit::FamState> states;
    for (int j = 0; j < kStatesPerPhone; ++j) states.push_back(state(model.states[phone * kStatesPerPhone + j]));
    spec.models.push_back(states);
  }
  // Every Gaussian's summed products stay below 2^31 over the feature range.
  auto check = [&](const testkit::FamState& s) {
    for (const testkit::FamGaussian& q : s.gaussians) {
      int64_t total = 0;
      for (int i = 0; i < kDim; ++i) {
        int64_t worst = 0;
        for (int x : {-128, 127}) {
          const int64_t d = static_cast<int64_t>(x) * (1 << fs) - q.means[i];
          worst = std::max(worst, d * d * q.precisions[i]);
        }
        // Tested before the shift, because the full product has to fit in 32 bits first.
        if (worst > kInt32Max) return false;
        // Each dimension can reach its worst feature value independently, so the sum of these is a
        // total that can really occur.
        total += worst >> spec.distance_shifts[i];
      }
      if (total > kInt32Max) return false;
    }
    return true;
  };
  bool ok = check(spec.garbage) && check(spec.silence);
  for (const auto& m : spec.models) {
    for (const testkit::FamState& s : m) ok = ok && check(s);
  }
  if (!ok) {
    *error = "a FAM product or distance sum wraps over the feature range";
    return false;
  }
  *out = testkit::WriteFam(spec);
  if (written != nullptr) *written = spec;
  return true;
}

// Text layout: the number of states, then for each state its number of Gaussians and one line per
// Gaussian with weight, means and variances. LoadMixtures reads the same order.
bool SaveMixtures(const std::string& path, const std::vector<Mixture>& states) {
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  fprintf(f, "%zu\n", states.size());
  for (const Mixture& m : states) {
    fprintf(f, "%zu\n", m.size());
    for (const Gaussian& g : m) {
      // Hexadecimal floating point keeps every bit, so loaded models quantise just as the saved
      // ones would.
      fprintf(f, "%a", g.weight);
      for (double v : g.mean) fprintf(f, " %a", v);
      for (double v : g.var) fprintf(f, " %a", v);
      fprintf(f, "\n");
    }
  }
  // Closing writes out what is still buffered, so a failed write may only show here.
  return fclose(f) == 0;
}

// On false, states may be partly filled and must not be used.
bool LoadMixtures(const std::string& path, std::vector<Mixture>* states) {
  std::ifstream in(path);
  if (!in) return false;
  std::string token;
  // Goes through strtod because stream extraction into a double does not reliably read hexadecimal
  // floats. Past the end of the file the returned number means nothing; only the state of in
  // tells.
  auto next = [&in, &token]() {
    in >> token;
    return std::strtod(token.c_str(), nullptr);
  };
  const size_t count = static_cast<size_t>(next());
  // Bounds the count before memory is taken for it, so a damaged file cannot ask for a huge
  // allocation.
  if (!in || count > 100000) return false;
  states->assign(count, Mixture());
  for (Mixture& m : *states) {
    const size_t n = static_cast<size_t>(next());
    if (!in || n > 256) return false;
    m.resize(n);
    for (Gaussian& g : m) {
      g.weight = next();
      g.mean.resize(kDim);
      g.var.resize(kDim);
      for (double& v : g.mean) v = next();
      for (double& v : g.var) v = next();
      // Written as a negation so that NaN is refused too; the quantisers take the logarithm of the
      // weight and divide by the variances.
      if (!(g.weight > 0)) return false;
      for (double v : g.var) {
        if (!(v > 0)) return false;
      }
      // Called only once weight, means and variances are all in place and checked.
      Prepare(&g);
    }
  }
  // Catches a file cut short inside the last Gaussians, which the count checks above do not see.
  return static_cast<bool>(in);
}

}  // namespace speechmodel
