// Voice detection: the FixSim model file checks and scores (against numpy),
// the sentence Viterbi, the class means and their normalisation, the 8-bit
// conversion, and the classifier on tone-phone signals padded with silence and
// noise, fed through the real front end.
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/mfcc.h"
#include "speech/vocrel/vdcms.h"
#include "tests/speech/python_reference.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/speech_sim_model_writer.h"

namespace vocrel {
namespace {

using testkit::FixSimSpec;
using testkit::SimGaussian;
using testkit::SimState;

// Lets a unique_ptr free the handle through the C-style release call, so a test that leaves early
// on a failed ASSERT still gives it back. unique_ptr skips the deleter for a null handle, as when
// VDCMS_Init refuses its arguments.
struct VdcmsDeleter {
  void operator()(VDCMS* v) const { VDCMS_Release(v); }
};
using VdcmsPtr = std::unique_ptr<VDCMS, VdcmsDeleter>;
// Same pattern for a model handle; a refused file leaves the pointer null and nothing is released.
struct SimDeleter {
  void operator()(FixSimModel* m) const { FixSimModel_Release(m); }
};
using SimPtr = std::unique_ptr<FixSimModel, SimDeleter>;

ModelBlock Block(const std::vector<uint8_t>& bytes) { return ModelBlock(bytes.data(), bytes.size()); }

// The order of the draws (weight, constant, then mean and precision by turns) is part of what a
// seed means: reordering them changes every model built here. Weights start at 1, so a state's
// weights never sum to zero.
SimGaussian RandomGaussian(std::mt19937* random, int32_t dimension) {
  std::uniform_int_distribution<int32_t> mean(-400, 400), precision(1, 64), constant(-50, 400), weight(1, 9);
  SimGaussian g;
  g.weight = weight(*random);
  g.constant = constant(*random);
  for (int i = 0; i < dimension; ++i) {
    g.means.push_back(mean(*random));
    g.precisions.push_back(precision(*random));
  }
  return g;
}

// Silence with 2 Gaussians, word 0 with two states, word 1 with one.
FixSimSpec RandomSpec(uint32_t seed) {
  // One generator serves the whole model, so its states differ from each other while a given seed
  // gives the same model on each run. Slots 0, 1 and 3 of the shifts are s1, s2 and s4 in the
  // score test; s2 - s4 + 1 = 6 here.
  std::mt19937 random(seed);
  FixSimSpec spec;
  spec.shifts[0] = 2;
  spec.shifts[1] = 6;
  spec.shifts[3] = 1;
  spec.dim_shifts = testkit::FeatureShifts36();
  auto state = [&](int n) {
    SimState s;
    for (int g = 0; g < n; ++g) s.gaussians.push_back(RandomGaussian(&random, 36));
    return s;
  };
  // Silence is drawn before the words, and braced lists are evaluated left to right, so the
  // sequence of draws is fixed. The file then holds 1 + 2 + 1 = 4 states and 2 + 3 + 1 + 4 = 10
  // Gaussians, the totals FileChecks expects.
  spec.silence = state(2);
  spec.words = {{state(3), state(1)}, {state(4)}};
  return spec;
}

// Each case changes one thing in a model that otherwise loads, so a refusal can be put down to
// that change. An edit works either on the spec, which is then written again, or directly on the
// written bytes.
TEST(FixSimModel, FileChecks) {
  struct Case {
    const char* name;
    void (*edit)(FixSimSpec*, std::vector<uint8_t>*);
    bool loads;
  } cases[] = {
      {"as written", [](FixSimSpec*, std::vector<uint8_t>*) {}, true},
      {"magic", [](FixSimSpec* s, std::vector<uint8_t>*) { s->magic = "FixSimV2"; }, false},
      {"more words than written", [](FixSimSpec* s, std::vector<uint8_t>*) { s->word_count = 3; }, false},
      {"truncated", [](FixSimSpec*, std::vector<uint8_t>* b) { b->pop_back(); }, false},
      {"s1 of 32", [](FixSimSpec* s, std::vector<uint8_t>*) { s->shifts[0] = 32; }, false},
      {"negative s2", [](FixSimSpec* s, std::vector<uint8_t>*) { s->shifts[1] = -1; }, false},
      {"s4 of 40", [](FixSimSpec* s, std::vector<uint8_t>*) { s->shifts[3] = 40; }, false},
      {"dimension shift of 33", [](FixSimSpec* s, std::vector<uint8_t>*) { s->dim_shifts[3] = 33; }, false},
      {"257 Gaussians", [](FixSimSpec* s, std::vector<uint8_t>*) {
         // The added Gaussians are copies of the first one, so only their number is out of the
         // ordinary.
         s->words[1][0].gaussians.resize(257, s->words[1][0].gaussians[0]);
       }, false},
      {"word without states", [](FixSimSpec* s, std::vector<uint8_t>*) { s->words[1].clear(); }, false},
      {"huge dimension", [](FixSimSpec* s, std::vector<uint8_t>*) { s->dimension = 1 << 30; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixSimSpec spec = RandomSpec(1);
    std::vector<uint8_t> bytes = testkit::WriteFixSim(spec);
    c.edit(&spec, &bytes);
    // Spec edits take effect only when the file is written again. The truncated case must keep its
    // edited bytes, since writing again would bring the removed last byte back.
    if (std::string(c.name) != "truncated") bytes = testkit::WriteFixSim(spec);
    SimPtr model(FixSimModel_Init(nullptr, Block(bytes)));
    EXPECT_EQ(model != nullptr, c.loads);
    if (model) {
      // The total counts the two words and leaves silence out, while the state and Gaussian totals
      // include it.
      EXPECT_EQ(FixSimModel_GetNumTotModel(model.get()), 2);
      EXPECT_EQ(FixSimModel_GetNumTotState(model.get()), 4);
      EXPECT_EQ(FixSimModel_GetNumTotGauss(model.get()), 10);
      int32_t states[4];
      // States are numbered silence first: 0 is silence, 1 and 2 belong to word 0, and 3 to word
      // 1. Word 0's second state is therefore 2.
      EXPECT_EQ(FixSimModel_GetModelStateList(model.get(), 0, states), 2);
      EXPECT_EQ(states[1], 2);
      // Gaussians are numbered across all states: states 0 to 2 hold 2 + 3 + 1 = 6, so index 2 of
      // state 3 is 6 + 2 = 8.
      EXPECT_EQ(FixSimModel_GetGaussID(model.get(), 3, 2), 8);
      EXPECT_EQ(FixSimModel_GetWordModel(model.get(), 1)[0], 1);
      // Word -1 asks for silence, whose model number comes after the words: 2 in a model with
      // words 0 and 1.
      EXPECT_EQ(FixSimModel_GetWordModel(model.get(), -1)[0], 2);
    }
  }
}

TEST(FixSimModel, ScoresFollowNumpy) {
  harness::ScratchDir dir("fixsim_");
  const FixSimSpec spec = RandomSpec(7);
  const std::vector<uint8_t> bytes = testkit::WriteFixSim(spec);
  SimPtr model(FixSimModel_Init(nullptr, Block(bytes)));
  ASSERT_NE(model, nullptr);
  const int32_t s1 = spec.shifts[0], s2 = spec.shifts[1], s4 = spec.shifts[3];
  // The list follows the model's own state numbers, because its index is passed to
  // FixSimModel_StateScore as the state id below.
  std::vector<SimState> states = {spec.silence, spec.words[0][0], spec.words[0][1], spec.words[1][0]};
  // In units of the clamped 8-bit features: mean / 2^s1, and the distance
  // scaled by 2 / 2^(s2 - s4 + 1) (the reference halves it).
  std::vector<speech_test::RefState> reference_states;
  for (const SimState& s : states) {
    speech_test::RefState ref;
    for (const SimGaussian& g : s.gaussians) {
      speech_test::RefGaussian r;
      // The weight is not handed to the reference; only the constant, mean and precision are.
      r.constant = g.constant;
      for (int i = 0; i < 36; ++i) {
        // With s1 = 2 a stored mean of 100 becomes 25, and with s2 - s4 + 1 = 6 a precision of 32
        // becomes 2 x 32 / 64 = 1.
        r.mean.push_back(g.means[i] / std::ldexp(1.0, s1));
        r.inverse_variance.push_back(2.0 * g.precisions[i] / std::ldexp(1.0, s2 - s4 + 1));
      }
      ref.gaussians.push_back(r);
    }
    reference_states.push_back(ref);
  }
  std::mt19937 random(3);
  std::uniform_int_distribution<int32_t> value(-128, 127);
  std::vector<std::vector<double>> frames;
  std::vector<std::vector<int32_t>> scaled;
  for (int f = 0; f < 20; ++f) {
    std::vector<int32_t> x(36);
    // Dividing by 1, 2 or 3 in turn gives frames over the full, half and a third of the 8-bit
    // range, so the scores cover both far and near vectors.
    for (int32_t& v : x) v = value(random) / (f % 3 + 1);
    // The reference takes the plain 8-bit values and the model takes them times 2^s1, so the copy
    // must be made before the scaling. A multiplication is used because x can be negative.
    frames.emplace_back(x.begin(), x.end());
    for (int32_t& v : x) v *= 1 << s1;
    scaled.push_back(x);
  }
  const std::vector<double> reference = speech_test::ReferenceBestScores(dir.path(), frames, reference_states);
  // One score per frame and state, with the state running fastest: frame 2, state 3 is at 2 x 4 +
  // 3 = 11. The size is checked first because the loop below indexes without a bound.
  ASSERT_EQ(reference.size(), frames.size() * states.size());
  for (size_t f = 0; f < frames.size(); ++f) {
    for (size_t s = 0; s < states.size(); ++s) {
      // A Gaussian scores at most 0 and the state at least the floor.
      const double want = std::max(-3000000.0, std::min(0.0, reference[f * states.size() + s])) / (1 << s4);
      // The preset -7 is no valid index, so the check after the call fails if the function leaves
      // it unwritten.
      int32_t best = -7;
      // The tolerance is 36 / 64 / 2 + 2, about 2.28: one unit for each of the 36 dimensions
      // before the two scalings, plus two units on the final score.
      EXPECT_NEAR(FixSimModel_StateScore(model.get(), static_cast<int32_t>(s), scaled[f].data(), 36, &best), want,
                  36.0 / (1 << (s2 - s4 + 1)) / (1 << s4) + 2.0)
          << "frame " << f << " state " << s;
      EXPECT_GE(best, 0);
    }
  }
}

// Parameters at the ends of the 32-bit range give distances far beyond 32 bits. The score has to
// stop at the floor and not wrap round to a good one.
TEST(FixSimModel, ExtremeParametersScoreAtTheFloor) {
  FixSimSpec spec = RandomSpec(5);
  spec.shifts[2] = 0x7FFFFFFF;  // s3 is not used, whatever it holds
  // All Gaussians of state 3 are made extreme, because a single ordinary one could still win and
  // lift the state above the floor.
  for (SimGaussian& g : spec.words[1][0].gaussians) {
    g.means.assign(36, INT32_MIN);
    g.precisions.assign(36, INT32_MAX);
  }
  const std::vector<uint8_t> bytes = testkit::WriteFixSim(spec);
  SimPtr model(FixSimModel_Init(nullptr, Block(bytes)));
  ASSERT_NE(model, nullptr);
  // 127 << 2 = 508 is the largest value a clamped feature can have with s1 = 2.
  std::vector<int32_t> x(36, 127 << 2);
  int32_t best = 0;
  // The floor is shifted by s4 = 1 as well, which gives -1500000. With no Gaussian above it, the
  // reported index is -1.
  EXPECT_EQ(FixSimModel_StateScore(model.get(), 3, x.data(), 36, &best), -3000000 >> 1);
  EXPECT_EQ(best, -1);
}

TEST(FixSimModel, ScalingAndDefaultMeans) {
  FixSimSpec spec;
  spec.shifts[0] = 2;
  spec.dim_shifts = testkit::FeatureShifts36();
  SimGaussian a, b;
  a.weight = 1;
  b.weight = 3;
  a.means.assign(36, 100);
  b.means.assign(36, 200);
  a.precisions = b.precisions = std::vector<int32_t>(36, 1);
  spec.silence.gaussians = {a, b};
  SimState other;
  other.gaussians = {a};
  // Word 0's first state repeats silence, with mean 175, and its second holds only Gaussian a,
  // with mean 100. The word's default mean averages the two states without regard to how many
  // Gaussians each has.
  spec.words = {{spec.silence, other}};
  const std::vector<uint8_t> bytes = testkit::WriteFixSim(spec);
  SimPtr model(FixSimModel_Init(nullptr, Block(bytes)));
  ASSERT_NE(model, nullptr);
  // Weights 1:3 -> 64 and 192 in Q8: (64 x 100 + 192 x 200 + 128) >> 8 = 175;
  // then (175 + 2) >> 2 = 44, shifted back left by the dimension's shift.
  int32_t mean[36];
  ASSERT_EQ(FixSimModel_GetSilDefaultMean(model.get(), mean), 36);
  // Dimensions 0, 12 and 30 stand for three different shifts, 7, 5 and 4, so the same 44 comes
  // back as 5632, 1408 and 704.
  EXPECT_EQ(mean[0], 44 << 7);
  EXPECT_EQ(mean[12], 44 << 5);
  EXPECT_EQ(mean[30], 44 << 4);
  // Word 0: (175 + 100) / 2 = 137 -> (137 + 2) >> 2 = 34.
  ASSERT_EQ(FixSimModel_GetWordModelDefaultMean(model.get(), 0, mean), 36);
  EXPECT_EQ(mean[0], 34 << 7);

  struct Scale {
    int32_t in, dim, out;
  } scales[] = {{1000, 0, 7 << 2}, {-1000, 0, -8 * 4}, {40000, 0, 127 << 2}, {-40000, 0, -128 * 4},
                {100, 12, 3 << 2}, {100, 30, 6 << 2}};
  // One dimension is set at a time. The value is shifted right by the dimension's shift, clamped
  // to 8 bits and multiplied by 2^s1: 1000 >> 7 = 7 gives 28. Negative values round down, so -1000
  // gives -8 and then -32, and 40000 >> 7 = 312 is clamped to 127.
  for (const Scale& s : scales) {
    std::vector<int32_t> v(36, 0);
    v[s.dim] = s.in;
    EXPECT_EQ(FixSimModel_ScaleFea(model.get(), v.data(), 36), 36);
    EXPECT_EQ(v[s.dim], s.out) << s.in;
  }
}

TEST(FixSenVTB, PathsAndTrace) {
  // Silence and two one-state words whose means sit apart: frames at a
  // word's mean make that word the best end.
  std::vector<std::vector<int32_t>> means = {std::vector<int32_t>(36, 0), std::vector<int32_t>(36, 50),
                                             std::vector<int32_t>(36, -50)};
  const std::vector<uint8_t> bytes = testkit::WriteFixSim(testkit::ToneClassModel(means, 4));
  SimPtr model(FixSimModel_Init(nullptr, Block(bytes)));
  ASSERT_NE(model, nullptr);
  FixSenVTB* vtb = FixSenVTB_Init(nullptr, model.get());
  ASSERT_NE(vtb, nullptr);
  ASSERT_EQ(FixSenVTB_SetVTBMaxDura(vtb, 64), 0);
  // Class numbers, one per frame: 0 is silence and class k is word k - 1.
  const int32_t sequence[] = {0, 0, 1, 1, 1, 0, 2, 2, 0, 0};
  std::vector<int32_t> classes;
  for (int t = 0; t < 10; ++t) {
    const std::vector<int32_t>& x = means[sequence[t]];
    // The first frame of a sentence goes through VTBStart and the later ones through VTBNext. Both
    // return the class that is best at that frame, which here is the class whose mean was fed.
    classes.push_back(t == 0 ? FixSenVTB_VTBStart(vtb, x.data()) : FixSenVTB_VTBNext(vtb, x.data()));
  }
  EXPECT_EQ(classes, std::vector<int32_t>(sequence, sequence + 10));
  int32_t words[10];
  // The trace leaves silence out and numbers words from 0, so classes 1 and 2 come back as words 0
  // and 1. Each run of equal frames counts once.
  ASSERT_EQ(FixSenVTB_VTBRes(vtb, words), 2);
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 1);
  EXPECT_EQ(FixSenVTB_SetSilReward(vtb, -3), 0);
  EXPECT_EQ(FixSenVTB_GetSilReward(vtb), -3);
  EXPECT_EQ(FixSenVTB_VTBNext(vtb, nullptr), -1);
  EXPECT_EQ(FixSenVTB_GetMemoryUsage(4, 10), 8 * 4 + 8 * 10 + 48);
  // The decoder was built on the model, so it is released while the model's unique_ptr still holds
  // it.
  EXPECT_EQ(FixSenVTB_Release(vtb), 0);
  EXPECT_EQ(FixSenVTB_Release(nullptr), -1);
  EXPECT_EQ(FixSenVTB_Init(nullptr, nullptr), nullptr);
}

TEST(Vdcms, CreationModelsAndReport) {
  // Cepstral orders 3 and 17 are refused, while 4 and 12 are accepted in these tests.
  EXPECT_EQ(VDCMS_Init(nullptr, 3, 1, 1), nullptr);
  EXPECT_EQ(VDCMS_Init(nullptr, 17, 1, 1), nullptr);
  VdcmsPtr v(VDCMS_Init(nullptr, 12, 9, 1));
  ASSERT_NE(v, nullptr);
  // A history of 9 is cut to 7. Before any model is set there is a single class, and the silence
  // reward has nothing to act on and is refused.
  EXPECT_EQ(v->max_history, 7);
  EXPECT_EQ(v->num_classes, 1);
  EXPECT_EQ(VDCMS_SetSilReward(v.get(), -3), -41);

  struct ModelCase {
    const char* name;
    void (*edit)(FixSimSpec*);
    int32_t status;
  } models[] = {
      {"good", [](FixSimSpec*) {}, 0},
      {"no words", [](FixSimSpec* s) { s->words.clear(); }, -41},
      {"dimension 35", [](FixSimSpec* s) {
         // The dimension, the shift table and every Gaussian shrink together, so the file agrees
         // with itself and differs only in having 35 dimensions.
         s->dimension = 35;
         s->dim_shifts.pop_back();
         for (SimGaussian& g : s->silence.gaussians) g.means.pop_back(), g.precisions.pop_back();
         for (auto& w : s->words)
           for (SimState& st : w)
             for (SimGaussian& g : st.gaussians) g.means.pop_back(), g.precisions.pop_back();
       }, -41},
      {"256 words", [](FixSimSpec* s) { s->words.resize(256, s->words[1]); }, -41},
      {"255 words", [](FixSimSpec* s) { s->words.resize(255, s->words[1]); }, 0},
      {"broken file", [](FixSimSpec* s) { s->magic = "x"; }, -41},
  };
  // The cases share one handle and a good model comes first, so the refused ones also show that a
  // failed call drops the model set before.
  for (const ModelCase& c : models) {
    SCOPED_TRACE(c.name);
    FixSimSpec spec = RandomSpec(2);
    c.edit(&spec);
    const std::vector<uint8_t> bytes = testkit::WriteFixSim(spec);
    EXPECT_EQ(VDCMS_SetClassifyModel(v.get(), Block(bytes)), c.status);
    if (c.status == 0) {
      // Silence takes one class besides the words: 255 words make 256 classes, and 256 words are
      // refused.
      EXPECT_EQ(v->num_classes, static_cast<int32_t>(spec.words.size()) + 1);
      int32_t silence_mean[36];
      // A second model loaded from the same bytes gives the expected silence mean independently of
      // the handle. Only the first 12 values are compared, as the cepstral order is 12.
      SimPtr model(FixSimModel_Init(nullptr, Block(bytes)));
      FixSimModel_GetSilDefaultMean(model.get(), silence_mean);
      EXPECT_EQ(std::vector<int32_t>(v->classes[0].default_mean, v->classes[0].default_mean + 12),
                std::vector<int32_t>(silence_mean, silence_mean + 12));
      // With a classifier model the class means come from that model, so setting one by hand is
      // refused with -50. ClassMeansAdaptOverUtterances, which sets no model, gets 0 for the same
      // call.
      EXPECT_EQ(VDCMS_SetDefaultMean(v.get(), silence_mean, 12), -50);
      // The reward must be set before the report, which prints it.
      EXPECT_EQ(VDCMS_SetSilReward(v.get(), -3), 0);
      BsrWchar text[1024];
      const int32_t length = VDCMS_ReportParam(v.get(), text);
      const std::string expected =
          "VDCMS Parameters:\nm_nCepsOrder = 12\nm_nMaxCmsSenHistory = 7\nm_bCvtFea8 = 1\n"
          "m_nCMSType = <Classify CMS>\nm_nSilReward = -3\n\n";
      EXPECT_EQ(length, static_cast<int32_t>(expected.size()));
      // The text is compared by the expected length and not up to a terminator. Its wide
      // characters are plain ASCII, so narrowing them to char loses nothing.
      EXPECT_EQ(std::string(text, text + expected.size()), expected);
    } else {
      EXPECT_EQ(v->model, nullptr);
      // A refused model leaves no class at all, not the single class of a fresh handle.
      EXPECT_EQ(v->num_classes, 0);
    }
  }
  // A history of -1 is kept as it is and turns mean subtraction off; the report then says so and
  // has no line for the silence reward.
  VdcmsPtr plain(VDCMS_Init(nullptr, 12, -1, 0));
  BsrWchar text[1024];
  const int32_t length = VDCMS_ReportParam(plain.get(), text);
  const std::string expected =
      "VDCMS Parameters:\nm_nCepsOrder = 12\nm_nMaxCmsSenHistory = -1\nm_bCvtFea8 = 0\nm_nCMSType = <No CMS>\n\n";
  EXPECT_EQ(std::string(text, text + length), expected);
}

// History -1 leaves out the mean subtraction, so what comes out is the shift and clamp alone. The
// cases sit at the borders of the shift groups: 7 bits at 0 and 11, 5 at 12 and 23, 4 at 24 and
// 33, 7 at 34 and 5 at 35. For example -100 >> 5 rounds down to -4.
TEST(Vdcms, ConversionToEightBits) {
  VdcmsPtr v(VDCMS_Init(nullptr, 12, -1, 1));
  struct Case {
    int32_t index, in, out;
  } cases[] = {{0, 40000, 127}, {0, -40000, -128}, {11, 1000, 7}, {12, 1000, 31}, {23, -100, -4},
               {24, 100, 6},    {33, 5000, 127},   {34, 1000, 7}, {35, 1000, 31}};
  for (const Case& c : cases) {
    std::vector<int32_t> x(36, 0);
    x[c.index] = c.in;
    // Each vector is sent as the start of an utterance, so no case depends on the one before.
    EXPECT_EQ(VDCMS_FrameSyncCMS(v.get(), x.data(), 36, 1), 0);
    EXPECT_EQ(x[c.index], c.out) << c.index << " " << c.in;
  }
  std::vector<int32_t> x(36, 0);
  // 11 values are fewer than the cepstral order of 12.
  EXPECT_EQ(VDCMS_FrameSyncCMS(v.get(), x.data(), 11, 0), -41);
  EXPECT_EQ(VDCMS_FrameSyncCMS(nullptr, x.data(), 36, 0), -5);
}

TEST(Vdcms, ClassMeansAdaptOverUtterances) {
  // Order 4 with vectors of 12: four cepstra followed by eight derivatives. The 8-bit conversion
  // is off, so the subtraction can be read directly from the output.
  VdcmsPtr v(VDCMS_Init(nullptr, 4, 3, 0));
  const int32_t zero[4] = {0, 0, 0, 0};
  ASSERT_EQ(VDCMS_SetDefaultMean(v.get(), zero, 4), 0);
  auto utterance = [&](int frames, int32_t value) {
    std::vector<int32_t> last;
    // The start flag is set on the first frame only. The call works in place, so the vector
    // returned is the last one after normalisation.
    for (int f = 0; f < frames; ++f) {
      std::vector<int32_t> x(12, value);
      VDCMS_FrameSyncCMS(v.get(), x.data(), 12, f == 0);
      last = x;
    }
    return last;
  };
  // The running average pulls the subtracted mean w / (30h + 100) of the way.
  std::vector<int32_t> x = utterance(1, 1300);
  // One frame moves the mean from 0 by 1300 x 1 / 130 = 10, which leaves 1290.
  EXPECT_EQ(x[0], 1300 - 1300 * 1 / 130);
  EXPECT_EQ(x[4], 1300);  // derivatives are left alone
  // 59 more frames in the same utterance: 60 in all, not enough to move the
  // long-term mean at the next start.
  for (int f = 0; f < 59; ++f) {
    // The start flag stays 0 here; a start would test the frame count too early.
    std::vector<int32_t> y(12, 1300);
    VDCMS_FrameSyncCMS(v.get(), y.data(), 12, 0);
  }
  utterance(1, 1300);
  EXPECT_EQ(v->classes[0].long_term[0], 0);
  EXPECT_EQ(v->classes[0].history, 0);
  // The class keeps accumulating: 61 frames now; the next start moves it.
  utterance(1, 1300);
  // The 61 frames all held 1300, so their average becomes the long-term mean. The start also
  // clears the count before adding its own frame, hence one frame.
  EXPECT_EQ(v->classes[0].long_term[0], 1300);
  EXPECT_EQ(v->classes[0].history, 1);
  EXPECT_EQ(v->classes[0].frames, 1);

  // The frame count saturates at 255 while the sums decay by 255/256.
  VdcmsPtr w(VDCMS_Init(nullptr, 4, 3, 0));
  // No default mean is set on this handle, so the test puts the history to 0 itself. The start
  // flag is never set below either, so the count is not cleared on the way.
  w->classes[0].history = 0;
  for (int f = 0; f < 300; ++f) {
    std::vector<int32_t> y(4, 256);
    VDCMS_FrameSyncCMS(w.get(), y.data(), 4, 0);
  }
  EXPECT_EQ(w->classes[0].frames, 255);
  const int32_t sums = w->classes[0].sums[0];
  std::vector<int32_t> y(4, 256);
  VDCMS_FrameSyncCMS(w.get(), y.data(), 4, 0);
  // A constant input of 256 has a fixed point at 255 x 256 = 65280: (65536 x 255 + 128) >> 8 =
  // 65280. The decay thus keeps the sum from growing without end.
  EXPECT_EQ(w->classes[0].sums[0], ((sums + 256) * 255 + 128) >> 8);
  EXPECT_EQ(w->classes[0].frames, 255);
}

// Tone-phone signals through the real front end.
std::vector<int16_t> Segment(int32_t samples, double frequency, double amplitude, double noise, std::mt19937* random) {
  // Frequency 0 means noise only, and the amplitude is then ignored. The sine restarts at phase
  // 0.3 in each segment. Values are rounded and clamped before the cast, since converting a double
  // outside the int16 range is undefined.
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::vector<int16_t> out(samples);
  for (int32_t i = 0; i < samples; ++i) {
    double v = noise * gauss(*random);
    if (frequency > 0) v += amplitude * std::sin(2 * M_PI * frequency * i / 8000.0 + 0.3);
    out[i] = static_cast<int16_t>(std::max(-32768.0, std::min(32767.0, std::round(v))));
  }
  return out;
}

// Runs a signal through a fresh front end in windows of 256 samples, 80 apart. Calls that do not
// return 36 gave no full vector and are dropped, so the result is shorter than the number of
// windows.
std::vector<std::vector<int32_t>> Features(const std::vector<int16_t>& signal) {
  std::unique_ptr<Mfcc, int32_t (*)(Mfcc*)> m(MFCC_Init(nullptr, 256, 80, 12), MFCC_Release);
  std::vector<std::vector<int32_t>> out;
  for (size_t start = 0; start + 256 <= signal.size(); start += 80) {
    std::vector<int32_t> x(36);
    if (MFCC_ProcessFrame(m.get(), signal.data() + start, x.data(), nullptr, start == 0) == 36) out.push_back(x);
  }
  return out;
}

TEST(Vdcms, LabelsToneSignalsAsTheirPaddingSays) {
  const double tones[] = {0, 450, 1100, 2300};  // class 0: silence
  // Training and test signals come from the same generator one after the other, so their noise
  // differs although the seed is fixed.
  std::mt19937 random(17);
  // Class means from training signals of each class, in the model's units.
  const std::vector<int32_t> shifts = testkit::FeatureShifts36();
  std::vector<std::vector<int32_t>> means;
  for (double tone : tones) {
    const std::vector<std::vector<int32_t>> f = Features(Segment(80 * 70, tone, 5000, tone > 0 ? 40 : 30, &random));
    std::vector<int32_t> mean(36, 0);
    for (int i = 0; i < 36; ++i) {
      double sum = 0;
      // The first 20 vectors are left out of the average and of its divisor. Shift and clamp bring
      // each value to the 8-bit range, the scale in which ToneClassModel's means are given.
      for (size_t t = 20; t < f.size(); ++t) sum += std::max(-128, std::min(127, f[t][i] >> shifts[i]));
      mean[i] = static_cast<int32_t>(std::lround(sum / (f.size() - 20)));
    }
    means.push_back(mean);
  }
  const std::vector<uint8_t> model = testkit::WriteFixSim(testkit::ToneClassModel(means, 16));

  // Noise, tone 1, silence, tone 2, louder noise, tone 3, silence.
  struct Part {
    // Lengths are in steps of 80 samples and labels index the tones above. Amplitudes and noise
    // levels differ from those in training, so the classifier cannot rely on an exact match.
    int32_t frames;
    double tone, amplitude, noise;
    int32_t label;
  } parts[] = {{30, 0, 0, 30, 0},      {30, 450, 4000, 40, 1},   {30, 0, 0, 5, 0},   {30, 1100, 6000, 40, 2},
               {30, 0, 0, 400, 0},     {30, 2300, 3000, 40, 3},  {30, 0, 0, 30, 0}};
  std::vector<int16_t> signal;
  std::vector<int32_t> labels;  // per sample
  for (const Part& p : parts) {
    const std::vector<int16_t> s = Segment(80 * p.frames, p.tone, p.amplitude, p.noise, &random);
    signal.insert(signal.end(), s.begin(), s.end());
    labels.insert(labels.end(), s.size(), p.label);
  }
  // 176 = 256 - 80 zeros give the last step a full window: 16800 samples become 16976, enough for
  // 210 calls. They are labelled silence like the part before them.
  signal.resize(signal.size() + 176, 0);
  labels.resize(signal.size(), 0);

  VdcmsPtr v(VDCMS_Init(nullptr, 12, 1, 1));
  // The model comes first, because the silence reward is refused without one.
  ASSERT_EQ(VDCMS_SetClassifyModel(v.get(), ModelBlock(model.data(), model.size())), 0);
  ASSERT_EQ(VDCMS_SetSilReward(v.get(), -3), 0);
  std::unique_ptr<Mfcc, int32_t (*)(Mfcc*)> m(MFCC_Init(nullptr, 256, 80, 12), MFCC_Release);
  int checked = 0;
  for (size_t start = 0, call = 0; start + 256 <= signal.size(); start += 80, ++call) {
    std::vector<int32_t> x(36);
    // The loop header still advances call on a skipped vector, so call counts the windows fed and
    // not the vectors received.
    if (MFCC_ProcessFrame(m.get(), signal.data() + start, x.data(), nullptr, start == 0) != 36) continue;
    // The start flag comes from the front end and not from start == 0, because the first full
    // vector appears only some calls after the first window.
    ASSERT_EQ(VDCMS_FrameSyncCMS(v.get(), x.data(), 36, MFCC_IsStartFeature(m.get())), 0);
    for (int32_t value : x) ASSERT_TRUE(value >= -128 && value <= 127);
    // The vector describes the frame fed six calls earlier; frames whose
    // regression window (+-6 frames) reaches another part are not judged.
    const size_t frame = call - 6;
    // The guard keeps the unsigned subtraction from wrapping in the first frames. Frame 10 covers
    // samples 320 to 1535, all in the first part, and is judged; frame 25 reaches sample 2735,
    // past the border at 2400, and is skipped.
    const size_t first = frame * 80 >= 6 * 80 ? frame * 80 - 6 * 80 : 0;
    const size_t last = std::min(signal.size() - 1, frame * 80 + 255 + 6 * 80);
    // Comparing single samples is enough: the span is at most 1216 samples, shorter than a part of
    // 2400, and neighbouring parts have different labels.
    if (labels[first] != labels[last] || labels[first] != labels[frame * 80 + 128]) continue;
    ++checked;
    EXPECT_EQ(VDCMS_GetVoiceType(v.get()), labels[frame * 80 + 128]) << "frame " << frame;
  }
  // Guards against a pass with nearly everything skipped. If each call from the seventh on gives a
  // vector, 21 + 5 x 15 + 18 = 114 frames are judged.
  EXPECT_GT(checked, 80);
}

}  // namespace
}  // namespace vocrel
