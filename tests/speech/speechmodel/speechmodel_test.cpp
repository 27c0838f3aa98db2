// The speech model toolkit: the lexicon, the tone-phones, the trained
// models' scores against numpy, voice detection and forced alignment on
// held-out espeak-ng words, and reproducible training.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/lexbank/chi_phones.h"
#include "speech/vocrel/fix_model.h"
#include "speech/vocrel/phone_model.h"
#include "speech/vocrel/rejection.h"
#include "speech/vocrel/vdcms.h"
#include "tests/speech/python_reference.h"
#include "tools/speechmodel/acoustic.h"
#include "tools/speechmodel/chinese.h"
#include "tools/speechmodel/confidence.h"
#include "tools/speechmodel/corpus.h"
#include "tools/speechmodel/digits.h"
#include "tools/speechmodel/quantise.h"
#include "tools/harness/scratch_dir.h"

namespace speechmodel {
namespace {

// The fixture directory is only read in these tests; whatever a test writes goes into a ScratchDir
// of its own.
const std::string kDir = SPEECHMODEL_FIXTURE_DIR;
const int kRates[] = {8000, 16000};

// Any rate but 16000 becomes "8k", so callers pass only 8000 or a value from kRates; 11025 would
// quietly name the 8 kHz files.
std::string RateName(int rate) { return rate == 16000 ? "16k" : "8k"; }

// A file that cannot be opened gives an empty vector, just like an empty file. Two missing files
// would therefore compare equal, which is why tests that compare two files also expect one of them
// not to be empty.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// unique_ptr calls this only for a pointer that is not null, so a refused model needs no check
// here; the test's own ASSERT_NE reports it.
struct MgrDeleter {
  void operator()(vocrel::ModelMgr* m) const { vocrel::ModelMgrDestroy(m); }
};
using MgrPtr = std::unique_ptr<vocrel::ModelMgr, MgrDeleter>;
// Gives a null pointer when the manager refuses the bytes. The block is made from a bare pointer
// and size, so keep the vector alive and unchanged for as long as the manager is used.
MgrPtr Manager(const std::vector<uint8_t>& dtm) {
  return MgrPtr(vocrel::ModelMgrCreate(vocrel::ModelBlock(dtm.data(), dtm.size()), kDim));
}
struct FamDeleter {
  void operator()(vocrel::FixModel* m) const { vocrel::FixModel_Release(m); }
};
struct SimDeleter {
  void operator()(vocrel::FixSimModel* m) const { vocrel::FixSimModel_Release(m); }
};

// Everything one rate's tests need from the fixture.
struct Trained {
  std::vector<Utterance> held_out;
  // The quantised files byte for byte. The float models below are what the tests quantise again to
  // compare with these, so both must come from the same rate.
  std::vector<uint8_t> fixsim, dtm, fam;
  PhoneModels phones;
  VoiceModel voice;
};

// An ASSERT leaves only this function, not the test that called it. Callers wrap the call in
// ASSERT_NO_FATAL_FAILURE, or they would go on with a half-filled Trained.
void Load(int rate, Trained* t) {
  const std::string r = RateName(rate);
  ASSERT_TRUE(ReadCorpus(kDir, "test_" + r, &t->held_out));
  ASSERT_FALSE(t->held_out.empty());
  t->fixsim = ReadFile(kDir + "/Vocrel_" + r + "_GB.bin");
  t->dtm = ReadFile(kDir + "/Vocrel_" + r + "_DTM.bin");
  t->fam = ReadFile(kDir + "/Vocrel_" + r + "_FAM.bin");
  // ReadFile reports no error of its own, so a missing file is caught here by its emptiness.
  ASSERT_FALSE(t->fixsim.empty() || t->dtm.empty() || t->fam.empty());
  ASSERT_TRUE(LoadMixtures(kDir + "/phones_" + r + ".txt", &t->phones.states));
  std::vector<Mixture> voice;
  ASSERT_TRUE(LoadMixtures(kDir + "/voice_" + r + ".txt", &voice));
  // The order in the file carries the meaning: the first mixture is silence, the second speech.
  // Nothing else would show them swapped until the scores or the frame classes came out wrong.
  ASSERT_EQ(voice.size(), 2u);
  t->voice.silence = voice[0];
  t->voice.speech = voice[1];
}

// Held-out frames: every fifth normalised vector of the first utterances,
// and the same frames as the voice classifier scales them.
void HeldOutFrames(const Trained& t, std::vector<std::vector<int32_t>>* normalised,
                   std::vector<std::vector<int32_t>>* sim_scaled) {
  // Ten utterances and every fifth frame keep the reference runs short, since each frame is scored
  // against every state. Both outputs are appended to in step, so entry f of one and entry f of
  // the other come from the same raw frame.
  for (size_t u = 0; u < t.held_out.size() && u < 10; ++u) {
    const auto raw = FrontEnd(t.held_out[u]);
    const auto norm = Normalise(raw, t.fixsim, nullptr);
    for (size_t f = 0; f < norm.size(); f += 5) {
      normalised->push_back(norm[f]);
      // Scaled from the raw vector, not from the normalised one pushed above.
      const Frame x = SimScaled(raw[f]);
      sim_scaled->emplace_back(x.begin(), x.end());
    }
  }
}

// The reference scorer takes doubles; every int32_t value is exact in a double, so the conversion
// adds no error to the comparison.
std::vector<std::vector<double>> AsDouble(const std::vector<std::vector<int32_t>>& frames) {
  std::vector<std::vector<double>> out;
  for (const auto& f : frames) out.emplace_back(f.begin(), f.end());
  return out;
}

TEST(SpeechModelLexicon, CmuPronunciationsBecomeLexiconNumbers) {
  struct Case {
    const char* word;
    std::vector<const char*> phones;  // empty: not in the lexicon
  };
  const Case cases[] = {
      {"measure", {"M", "EH", "ZH", "ER"}},
      {"the", {"DH", "AX"}},
      {"boy", {"B", "OY"}},
      {"a", {"AX"}},  // the first of several pronunciations
      {"choice", {"CH", "OY", "S"}},
      {"qxqzzv", {}},
  };
  std::vector<std::string> words;
  for (const Case& c : cases) words.push_back(c.word);
  Lexicon lexicon;
  // The word list picks what is loaded from the full dictionary; "qxqzzv" is asked for as well,
  // and its absence must not make the load fail.
  ASSERT_TRUE(LoadCmuLexicon(DefaultCmuDictionary(), words, &lexicon));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::vector<int> want;
    for (const char* p : c.phones) want.push_back(PhoneNumber(p));
    if (want.empty()) {
      EXPECT_EQ(lexicon.count(c.word), 0u);
    } else {
      // The count is checked before the lookup because operator[] would add a missing word with an
      // empty pronunciation.
      ASSERT_EQ(lexicon.count(c.word), 1u);
      EXPECT_EQ(lexicon[c.word], want);
    }
  }
  // Phone numbers: index + 1 in the lexicon's order, 0 for a name outside it.
  EXPECT_EQ(PhoneNumber("AA"), 1);
  // Lower case finds the phone too, but a trailing digit, as in the next line, is not stripped.
  // The 0 for an unknown name is also the number the tone tests use for silence, so a caller must
  // tell the two apart itself.
  EXPECT_EQ(PhoneNumber("zh"), 40);
  EXPECT_EQ(PhoneNumber("AX0"), 0);
}

// Four entries, one survivor: "odd" has a phone outside the lexicon, "broken" is cut off in the
// middle, and the second "good" comes too late to replace the first. Neither bad line fails the
// load as a whole.
TEST(SpeechModelLexicon, LinesWithUnknownPhonesAreLeftOut) {
  harness::ScratchDir dir("speechmodel_lex_");
  const std::string path = dir.File("dict.out");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the loader opens it.
  std::ofstream(path) << "MNCL\n(\"good\" nil (((g uh d) 1)))\n(\"odd\" nil (((q d) 1)))\n(\"broken\n"
                      << "(\"good\" nil (((b ae d) 1)))\n";
  Lexicon lexicon;
  // An empty word list puts no limit on what is loaded; "good" is found without being asked for.
  ASSERT_TRUE(LoadCmuLexicon(path, {}, &lexicon));
  ASSERT_EQ(lexicon.size(), 1u);
  EXPECT_EQ(lexicon["good"], (std::vector<int>{PhoneNumber("G"), PhoneNumber("UH"), PhoneNumber("D")}));
  EXPECT_FALSE(LoadCmuLexicon(dir.File("missing"), {}, &lexicon));
}

// Energy of `x` at `hz` (Goertzel).
double ToneEnergy(const int16_t* x, size_t n, double hz, int rate) {
  // The recurrence is a resonator tuned to `hz`: w is the angle per sample, and c feeds the last
  // output back. The result is not divided by the length, so energies compare only over the same
  // samples.
  const double w = 2 * M_PI * hz / rate, c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s = x[i] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  // The squared magnitude follows from the last two outputs alone, so the phase of the tone does
  // not matter.
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

// With the rate at 8000 the six durations give 800, 560, 680, 960, 320 and 480 samples, so the
// phones must start at 0, 800, 1360, 2040, 3000 and 3320 and the utterance must end at 3800.
// Silence stands at the start and between two tones, where a boundary off by one sample would
// show.
TEST(SpeechModelTones, EachPhoneIsItsOwnBandWithExactBoundaries) {
  const std::vector<int> phones = {0, 1, 17, 40, 0, 23};
  const std::vector<int> durations = {100, 70, 85, 120, 40, 60};
  for (int rate : kRates) {
    SCOPED_TRACE(rate);
    const Utterance u = MakeToneUtterance(phones, durations, rate, 8000);
    ASSERT_EQ(u.phone_starts.size(), phones.size());
    int64_t at = 0;
    for (size_t i = 0; i < phones.size(); ++i) {
      EXPECT_EQ(u.phone_starts[i], at);
      // Both rates are whole multiples of 1000, so this division is exact: 85 ms is 680 samples at
      // 8000 and 1360 at 16000. No rounding can build up along the utterance.
      const int64_t n = static_cast<int64_t>(durations[i]) * rate / 1000;
      const int16_t* x = u.samples.data() + at;
      // Silence must be exact zeros, not merely quiet; one stray sample of a neighbouring tone
      // fails here.
      if (phones[i] == 0) {
        for (int64_t k = 0; k < n; ++k) ASSERT_EQ(x[k], 0);
      } else {
        // Below the lower rate's Nyquist band, and clearly its own band.
        ASSERT_LT(ToneFrequency(phones[i], rate), 3800.0);
        const double own = ToneEnergy(x, static_cast<size_t>(n), ToneFrequency(phones[i], rate), rate);
        // The neighbour's frequency is measured in the same samples, so the ratio needs no scaling
        // by length or loudness. For phone 40 this asks for the frequency of number 41, so
        // ToneFrequency has to answer one past the last phone.
        const double next = ToneEnergy(x, static_cast<size_t>(n), ToneFrequency(phones[i] + 1, rate), rate);
        EXPECT_GT(own, 20 * next) << "phone " << phones[i];
      }
      at += n;
    }
    EXPECT_EQ(static_cast<int64_t>(u.samples.size()), at);
  }
}

// Reference states of the phone model's default path (acc units, before the
// final shift by the 6 guard bits).
std::vector<speech_test::RefState> DefaultPathReference(const testkit::PhoneModelSpec& spec) {
  // Undoes the quantisation on paper: the bytes are turned back into real means, precisions and
  // constants, which the reference then scores in floating point. Everything except the means is
  // 2^6 times too large on purpose, as the scorer works with these guard bits; the test divides
  // the scores by 64.
  const int g = 6;
  std::vector<speech_test::RefState> out;
  // The constant's base is kept at index kDim, after those of the dimensions, and is taken as a
  // signed 32-bit value, so it may be negative.
  const double base = static_cast<int32_t>(spec.precision_bases[kDim]);
  for (const testkit::PhoneTiedState& s : spec.states) {
    speech_test::RefState ref;
    // Mode 1 goes with the constant signed as the default path holds it. The score test turns to
    // mode 0 for the general path and negates the constant there, so the two must change together.
    ref.mode = 1;
    for (const testkit::PhoneGaussianBytes& q : s.gaussians) {
      speech_test::RefGaussian r;
      // For example, a constant of 100 with base -20 and scale 8 becomes 80 * 2^(6 - 8) = 20.
      r.constant = (q.constant + base) * std::ldexp(1.0, g - spec.precision_scales[kDim]);
      for (int i = 0; i < kDim; ++i) {
        // A stored byte of 20 with offset 8 and shift 2 stands for the mean (20 + 8) / 4 = 7.
        r.mean.push_back((q.means[i] + spec.feature_offsets[i]) / std::ldexp(1.0, spec.feature_shifts[i]));
        r.inverse_variance.push_back((q.precisions[i] + static_cast<double>(spec.precision_bases[i])) *
                                     std::ldexp(1.0, g - spec.precision_scales[i]));
      }
      ref.gaussians.push_back(r);
    }
    out.push_back(ref);
  }
  return out;
}

// A speaker mean file holding the toolkit's own float means (switches the
// phone model to the general path).
testkit::SpeakerMeanSpec SpeakerMeans(const PhoneModels& models, const testkit::PhoneModelSpec& spec,
                                      uint32_t identifier) {
  // The means are laid out by state, then Gaussian, then dimension, the same order the score test
  // uses to read them back. The caller passes the identifier its DTM set was made with.
  testkit::SpeakerMeanSpec s;
  s.model_identifier = identifier;
  s.states = static_cast<uint32_t>(models.states.size());
  for (int i = 0; i < kDim; ++i) {
    // The phone model's own shifts are used, so a speaker mean has the same step size as the mean
    // it replaces.
    const int f = spec.feature_shifts[i];
    s.feature_shifts.push_back(static_cast<int8_t>(f));
    // The middle of the dimension's byte range.
    const double middle = spec.feature_offsets[i] + 128.0;
    // The phone model adds its offset to bytes counted from 0, while these bytes are signed, so
    // the offset moves up by 128. An offset of -100 becomes 28, and -128..127 around 28 covers the
    // same -100..155 as before. An offset of 40 would need 168 and is held at 127.
    s.feature_offsets.push_back(static_cast<int8_t>(std::max(-128.0, std::min(127.0, std::round(middle)))));
  }
  for (const Mixture& m : models.states) {
    std::vector<std::vector<int8_t>> gaussians;
    for (const Gaussian& g : m) {
      std::vector<int8_t> means;
      for (int i = 0; i < kDim; ++i) {
        // A mean of 6.3 with shift 2 and offset 8 is round(25.2) - 8 = 17, which reads back as (17
        // + 8) / 4 = 6.25. Values beyond the signed byte are held at its ends on the next line
        // rather than wrapped.
        const double v = std::round(g.mean[i] * (1 << s.feature_shifts[i])) - s.feature_offsets[i];
        means.push_back(static_cast<int8_t>(std::max(-128.0, std::min(127.0, v))));
      }
      gaussians.push_back(means);
    }
    s.means.push_back(gaussians);
  }
  return s;
}

// Each scorer runs on the fixture's bytes while numpy scores the same frames from the quantisers'
// spec structures. What is compared is therefore the integer arithmetic, not the loss from
// quantising the float models.
TEST(SpeechModelScores, EveryTrainedStateFollowsNumpyOnHeldOutFrames) {
  harness::ScratchDir dir("speechmodel_scores_");
  for (int rate : kRates) {
    SCOPED_TRACE(rate);
    Trained t;
    ASSERT_NO_FATAL_FAILURE(Load(rate, &t));
    std::vector<std::vector<int32_t>> frames, sim_frames;
    HeldOutFrames(t, &frames, &sim_frames);
    // Without enough frames the loops below would pass while checking next to nothing.
    ASSERT_GT(frames.size(), 100u);
    const std::vector<std::vector<double>> frames_d = AsDouble(frames);

    // The quantisers give the fixture's bytes again from the float models.
    std::vector<uint8_t> bytes;
    std::string error;
    testkit::PhoneModelSpec phone;
    ASSERT_TRUE(QuantiseDtm(t.phones, {{4, 0x5E04}}, &bytes, &error, &phone)) << error;
    // The references further down are computed from `phone`, but the scorer loads the fixture's
    // file. This equality ties the two together: if it fails, score differences below may only
    // mean that the spec describes another model.
    EXPECT_EQ(bytes, t.dtm);
    testkit::FamSpec fam;
    ASSERT_TRUE(QuantiseFam(t.phones, 4, &bytes, &error, &fam)) << error;
    EXPECT_EQ(bytes, t.fam);
    testkit::FixSimSpec sim;
    ASSERT_TRUE(QuantiseFixSim(t.voice, &bytes, &error, &sim)) << error;
    EXPECT_EQ(bytes, t.fixsim);

    // Phone model, default path, then the general path after loading the
    // toolkit's own means as speaker means.
    MgrPtr mgr = Manager(t.dtm);
    ASSERT_NE(mgr, nullptr);
    // The pointer is borrowed from the manager and not released here, so `mgr` has to outlive it.
    vocrel::PhoneModel* model = vocrel::ModelMgrGetPhoneModel(mgr.get(), 0);
    ASSERT_EQ(vocrel::PhoneModelGetTotNumState(model), kTiedStates);
    // The order of the two paths matters: loading speaker means changes this same model, and
    // nothing here changes it back.
    for (int path = 0; path < 2; ++path) {
      SCOPED_TRACE(path == 0 ? "default path" : "general path");
      // Built afresh from the spec for both paths. The general path keeps these precisions and
      // replaces only the means, the mode and the sign of the constant.
      std::vector<speech_test::RefState> states = DefaultPathReference(phone);
      if (path == 1) {
        const testkit::SpeakerMeanSpec speaker = SpeakerMeans(t.phones, phone, 0x5E04);
        const std::string file = dir.File("speaker_" + RateName(rate));
        ASSERT_TRUE(speech_test::WriteArray(file, testkit::WriteSpeakerMeans(speaker)));
        ASSERT_EQ(vocrel::PhoneModelLoadSpeakerMeans(model, file.c_str()), 0);
        for (size_t s = 0; s < states.size(); ++s) {
          states[s].mode = 0;
          for (size_t k = 0; k < states[s].gaussians.size(); ++k) {
            speech_test::RefGaussian& r = states[s].gaussians[k];
            r.constant = -r.constant;
            for (int i = 0; i < kDim; ++i) {
              // Read back from the rounded speaker bytes, not from the float means, so that the
              // rounding in SpeakerMeans does not count as a scoring error.
              r.mean[i] = (speaker.means[s][k][i] + speaker.feature_offsets[i]) /
                          std::ldexp(1.0, speaker.feature_shifts[i]);
            }
          }
        }
      }
      const std::vector<double> reference = speech_test::ReferenceBestScores(dir.path(), frames_d, states);
      // The reference is one flat run, frame by frame with all states of a frame together, hence
      // the index f * states.size() + s below. A size that does not match would make that index
      // read the wrong pair.
      ASSERT_EQ(reference.size(), frames.size() * states.size());
      int misses = 0;
      for (size_t f = 0; f < frames.size(); ++f) {
        // Scaling sets the frame that the state scores below refer to, so it has to come once per
        // frame and before the first state.
        vocrel::ModelMgrScaleFeature(mgr.get(), frames[f].data());
        for (size_t s = 0; s < states.size(); ++s) {
          // 36 truncated terms, three floors, the halving and the constant
          // shift each lose under one acc unit before the shift by 6.
          const double want = reference[f * states.size() + s] / 64.0;
          const int32_t got = vocrel::ModelMgrGetStateScore(mgr.get(), static_cast<int32_t>(s));
          // The second half runs only for a score out of tolerance, so every miss is counted but
          // only the first four are printed; the check after the loop still fails for the rest.
          if (std::fabs(got - want) > 2.0 && ++misses < 5) {
            ADD_FAILURE() << "frame " << f << " state " << s << ": " << got << " vs " << want;
          }
        }
      }
      EXPECT_EQ(misses, 0);
    }

    // FAM: garbage, silence and the 40 phones' states.
    std::unique_ptr<vocrel::FixModel, FamDeleter> fix(
        vocrel::FixModel_Init(nullptr, vocrel::ModelBlock(t.fam.data(), t.fam.size()), kDim, 0));
    ASSERT_NE(fix, nullptr);
    // For each reference state these give the model number and the state index within it, the pair
    // by which the FAM scorer is asked for that state.
    std::vector<int32_t> fam_models, fam_indices;
    const std::vector<speech_test::RefState> fam_states =
        speech_test::FamReferenceStates(fam, &fam_models, &fam_indices);
    const std::vector<double> fam_reference = speech_test::ReferenceBestScores(dir.path(), frames_d, fam_states);
    ASSERT_EQ(fam_reference.size(), frames.size() * fam_states.size());
    // The allowance shrinks as the shifts grow, since a larger shift takes more of the truncated
    // low bits away. With a score shift of 3 and an output shift of 2 it is 36 / 16 + 1 / 4 + 1 =
    // 3.5.
    const double fam_tolerance =
        36.0 / std::ldexp(1.0, fam.score_shift + 1) + 1.0 / std::ldexp(1.0, fam.output_shift) + 1.0;
    int misses = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
      vocrel::FixModel_ScaleFeature(fix.get(), frames[f].data());
      // The score cache is started again for every frame, after scaling and before the first
      // state, so that no score of the frame before can answer for this one.
      vocrel::FixModel_InitScoreCache(fix.get());
      for (size_t s = 0; s < fam_states.size(); ++s) {
        const double want = fam_reference[f * fam_states.size() + s];
        const int32_t got = vocrel::FixModel_GetStateScore(fix.get(), fam_models[s], fam_indices[s]);
        if (std::fabs(got - want) > fam_tolerance && ++misses < 5) {
          ADD_FAILURE() << "FAM frame " << f << " state " << s << ": " << got << " vs " << want;
        }
      }
    }
    EXPECT_EQ(misses, 0);

    // FixSim: silence and the speech word, on the classifier's own scaling.
    std::unique_ptr<vocrel::FixSimModel, SimDeleter> simmodel(
        vocrel::FixSimModel_Init(nullptr, vocrel::ModelBlock(t.fixsim.data(), t.fixsim.size())));
    ASSERT_NE(simmodel, nullptr);
    // s1 scales the means and the input alike, s2 and s4 together scale the precisions, and s4
    // also scales the finished score.
    const int s1 = sim.shifts[0], s2 = sim.shifts[1], s4 = sim.shifts[3];
    std::vector<speech_test::RefState> sim_states;
    // The order must match the state numbers passed to the scorer below: 0 for silence, 1 for the
    // speech word.
    for (const testkit::SimState* s : {&sim.silence, &sim.words[0][0]}) {
      speech_test::RefState ref;
      for (const testkit::SimGaussian& q : s->gaussians) {
        speech_test::RefGaussian r;
        r.constant = q.constant;
        for (int i = 0; i < kDim; ++i) {
          r.mean.push_back(q.means[i] / std::ldexp(1.0, s1));
          // The doubling and the + 1 in the exponent cancel. With s2 = 5, s4 = 2 and a precision
          // of 40 this is 80 / 16 = 5, the same as 40 / 8.
          r.inverse_variance.push_back(2.0 * q.precisions[i] / std::ldexp(1.0, s2 - s4 + 1));
        }
        ref.gaussians.push_back(r);
      }
      sim_states.push_back(ref);
    }
    const std::vector<double> sim_reference =
        speech_test::ReferenceBestScores(dir.path(), AsDouble(sim_frames), sim_states);
    ASSERT_EQ(sim_reference.size(), sim_frames.size() * 2);
    misses = 0;
    for (size_t f = 0; f < sim_frames.size(); ++f) {
      // A copy, because it is scaled in place; the reference was given the unscaled frames, with
      // means divided by 2^s1 to match.
      std::vector<int32_t> x = sim_frames[f];
      // Multiplied rather than shifted, as the values may be negative.
      for (int32_t& v : x) v *= 1 << s1;
      for (int s = 0; s < 2; ++s) {
        // The scorer keeps its result between -3000000 and 0 before the last shift, so the
        // reference is held to the same range first. With s4 = 2, a reference of -5000000 becomes
        // -3000000 / 4 = -750000, and any positive value becomes 0.
        const double want = std::max(-3000000.0, std::min(0.0, sim_reference[f * 2 + s])) / (1 << s4);
        int32_t best = -1;
        const int32_t got = vocrel::FixSimModel_StateScore(simmodel.get(), s, x.data(), kDim, &best);
        // The 36 truncated terms shrink by both shifts, and 2 units are left for the remaining
        // steps. With s2 = 5 and s4 = 2 the allowance is 36 / 16 / 4 + 2, about 2.56.
        if (std::fabs(got - want) > 36.0 / (1 << (s2 - s4 + 1)) / (1 << s4) + 2.0 && ++misses < 5) {
          ADD_FAILURE() << "FixSim frame " << f << " state " << s << ": " << got << " vs " << want;
        }
      }
    }
    EXPECT_EQ(misses, 0);
  }
}

// The export gives means as whole signed bytes in feature units, so they can agree with the float
// means only to within one unit. The variances are fetched because the call takes a place for
// them, but they are not compared.
TEST(SpeechModelScores, GaussianExportGivesTheToolkitMeans) {
  for (int rate : kRates) {
    SCOPED_TRACE(rate);
    Trained t;
    ASSERT_NO_FATAL_FAILURE(Load(rate, &t));
    MgrPtr mgr = Manager(t.dtm);
    ASSERT_NE(mgr, nullptr);
    vocrel::PhoneModel* model = vocrel::ModelMgrGetPhoneModel(mgr.get(), 0);
    int checked = 0;
    for (int s = 0; s < kTiedStates; ++s) {
      const Mixture& m = t.phones.states[s];
      ASSERT_EQ(vocrel::PhoneModelGetNumGaussian(model, s), static_cast<int32_t>(m.size()));
      for (size_t k = 0; k < m.size(); ++k) {
        int8_t means[kDim];
        uint16_t variances[kDim];
        // This call answers 1 for success, unlike loading speaker means, which answers 0.
        ASSERT_EQ(vocrel::PhoneModelGetGaussian(model, s, static_cast<int32_t>(k), means, variances), 1);
        for (int i = 0; i < kDim; ++i) {
          EXPECT_NEAR(means[i], m[k].mean[i], 1.0) << "state " << s << " Gaussian " << k << " dimension " << i;
          ++checked;
        }
      }
    }
    // More than one Gaussian's worth of dimensions per state on average, so the test fails if
    // every state held a single Gaussian.
    EXPECT_GT(checked, kTiedStates * kDim);
  }
}

TEST(SpeechModelScores, QuantisedModelsStayInTheScorersRange) {
  // The largest int32_t. The sums below are made in int64_t, so an overflow of the scorer's 32
  // bits shows as a large number here instead of wrapping in the check as well.
  const int64_t limit = 2147483647;
  for (int rate : kRates) {
    SCOPED_TRACE(rate);
    Trained t;
    ASSERT_NO_FATAL_FAILURE(Load(rate, &t));
    std::vector<uint8_t> bytes;
    std::string error;
    testkit::PhoneModelSpec phone;
    testkit::FamSpec fam;
    ASSERT_TRUE(QuantiseDtm(t.phones, {{4, 1}}, &bytes, &error, &phone)) << error;
    ASSERT_TRUE(QuantiseFam(t.phones, 4, &bytes, &error, &fam)) << error;
    MgrPtr mgr = Manager(t.dtm);
    ASSERT_NE(mgr, nullptr);
    const vocrel::PhoneModel* model = vocrel::ModelMgrGetPhoneModel(mgr.get(), 0);
    // The default scorer shifts each term right: no score shift is positive.
    for (int i = 0; i < kDim; ++i) EXPECT_LE(model->score_shift[i], 0) << "dimension " << i;
    // No squared difference times precision wraps anywhere in -128..127,
    // and a FAM Gaussian's whole distance sum stays below 2^31.
    for (const testkit::PhoneTiedState& state : phone.states) {
      for (const testkit::PhoneGaussianBytes& q : state.gaussians) {
        for (int i = 0; i < kDim; ++i) {
          // The two ends are enough: the distance is linear in x, so its square is largest at one
          // of them. With shift 2, offset 10 and mean byte 100, x = -128 gives -622 and x = 127
          // gives 398, so the low end decides.
          for (int64_t x : {-128, 127}) {
            const int64_t d = x * (1 << phone.feature_shifts[i]) - phone.feature_offsets[i] - q.means[i];
            ASSERT_LE(d * d * (q.precisions[i] + static_cast<int64_t>(phone.precision_bases[i])), limit);
          }
        }
      }
    }
    // Garbage and silence are held apart from the phone models, so they are added by hand to have
    // every state checked. The pointers stay good only while `fam` is left unchanged.
    std::vector<const testkit::FamState*> fam_states = {&fam.garbage, &fam.silence};
    for (const auto& m : fam.models) {
      for (const testkit::FamState& s : m) fam_states.push_back(&s);
    }
    for (const testkit::FamState* state : fam_states) {
      for (const testkit::FamGaussian& q : state->gaussians) {
        int64_t sum = 0;
        // Each dimension takes its own worst end, so the sum bounds every possible frame, even one
        // no speech would give.
        for (int i = 0; i < kDim; ++i) {
          int64_t worst = 0;
          for (int64_t x : {-128, 127}) {
            const int64_t d = x * (1 << fam.feature_shifts[i]) - q.means[i];
            worst = std::max(worst, d * d * q.precisions[i]);
          }
          // The product is checked before its shift, because it would already have wrapped by the
          // time the shift makes it small. The sum is checked after the shifts: a product of
          // 2000000000 shifted by 3 adds 250000000, and nine of those would pass the limit.
          ASSERT_LE(worst, limit);
          sum += worst >> fam.distance_shifts[i];
        }
        ASSERT_LE(sum, limit);
      }
    }
  }
}

TEST(SpeechModelScores, SetsCarryTheirLanguageNumbers) {
  Trained t;
  ASSERT_NO_FATAL_FAILURE(Load(8000, &t));
  std::vector<uint8_t> bytes;
  std::string error;
  // Chinese first, then English, as the recogniser asks for them.
  ASSERT_TRUE(QuantiseDtm(t.phones, {{1, 0x5E01}, {4, 0x5E04}}, &bytes, &error)) << error;
  MgrPtr mgr = Manager(bytes);
  ASSERT_NE(mgr, nullptr);
  uint32_t languages[6];
  ASSERT_EQ(vocrel::ModelMgrGetAvailableLanguage(mgr.get(), languages, 6), 2);
  // The languages come back in the order the sets were given, which also fixes the set index used
  // in state numbers.
  EXPECT_EQ(languages[0], 1u);
  EXPECT_EQ(languages[1], 4u);
  uint32_t identifier = 0;
  ASSERT_EQ(vocrel::ModelMgrGetModelIdentifier(mgr.get(), 1, &identifier), 0);
  EXPECT_EQ(identifier, 0x5E04u);
  // Both sets hold the same states.
  std::vector<std::vector<int32_t>> frames, unused;
  HeldOutFrames(t, &frames, &unused);
  // Steps of 17 frames and 7 states take a sample spread over the model instead of every pair.
  for (size_t f = 0; f < frames.size(); f += 17) {
    vocrel::ModelMgrScaleFeature(mgr.get(), frames[f].data());
    for (int s = 0; s < kTiedStates; s += 7) {
      // State numbers carry the set in the millions: 1000007 is state 7 of set 1, and a number
      // below a million belongs to set 0.
      EXPECT_EQ(vocrel::ModelMgrGetStateScore(mgr.get(), s), vocrel::ModelMgrGetStateScore(mgr.get(), 1000000 + s));
    }
  }
  // The toolkit's end-to-end model: set 0 (the garbage set) the Chinese
  // phone states over the lexicon's 64 Chinese phones, set 1 the English
  // ones, costs from 0; each set scores with its own states.
  for (int rate : kRates) {
    SCOPED_TRACE(rate);
    Trained r;
    ASSERT_NO_FATAL_FAILURE(Load(rate, &r));
    PhoneModels chinese;
    ASSERT_TRUE(LoadMixtures(kDir + "/phones_chi_" + RateName(rate) + ".txt", &chinese.states));
    ASSERT_EQ(PhoneCountOf(chinese), speech::lexbank::kChiPhoneCount - 1);
    const std::vector<DtmSet> sets = EndToEndSets();
    // The order of the pairs decides the set numbers. Each entry points at a model owned by this
    // test, so `chinese` and `r` must live through the call.
    ASSERT_TRUE(QuantiseDtmSets({{sets[0], &chinese}, {sets[1], &r.phones}}, &bytes, &error, true)) << error;
    EXPECT_EQ(ReadFile(kDir + "/" + EndToEndModelName(rate)), bytes);
    MgrPtr both = Manager(bytes);
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(vocrel::ModelMgrGetAvailableLanguage(both.get(), languages, 6), 2);
    EXPECT_EQ(languages[0], 1u);
    EXPECT_EQ(languages[1], 4u);
    EXPECT_EQ(vocrel::PhoneModelGetTotNumState(vocrel::ModelMgrGetPhoneModel(both.get(), 0)),
              TiedStatesOf(speech::lexbank::kChiPhoneCount - 1));
    EXPECT_EQ(vocrel::PhoneModelGetTotNumState(vocrel::ModelMgrGetPhoneModel(both.get(), 1)), kTiedStates);
    // Each set alone gives the same scores as in the two-set model.
    std::vector<uint8_t> alone[2];
    // The last argument is the same as in the two-set call; otherwise the costs would be measured
    // from different zeros and the comparison below would mean nothing.
    ASSERT_TRUE(QuantiseDtm(chinese, {sets[0]}, &alone[0], &error, nullptr, true)) << error;
    ASSERT_TRUE(QuantiseDtm(r.phones, {sets[1]}, &alone[1], &error, nullptr, true)) << error;
    std::vector<std::vector<int32_t>> test_frames, ignored;
    HeldOutFrames(r, &test_frames, &ignored);
    for (int set = 0; set < 2; ++set) {
      MgrPtr single = Manager(alone[set]);
      ASSERT_NE(single, nullptr);
      const int states = vocrel::PhoneModelGetTotNumState(vocrel::ModelMgrGetPhoneModel(single.get(), 0));
      for (size_t f = 0; f < test_frames.size(); f += 23) {
        vocrel::ModelMgrScaleFeature(single.get(), test_frames[f].data());
        // Each manager holds its own scaled frame, so both must be given the same vector before
        // any state is compared.
        vocrel::ModelMgrScaleFeature(both.get(), test_frames[f].data());
        for (int s = 0; s < states; s += 5) {
          ASSERT_EQ(vocrel::ModelMgrGetStateScore(both.get(), set * 1000000 + s),
                    vocrel::ModelMgrGetStateScore(single.get(), s))
              << set << " " << s;
        }
      }
    }
  }
  // Refused in turn: no sets at all, a set without a model, no languages, and below a model one
  // state short for either file format.
  EXPECT_FALSE(QuantiseDtmSets({}, &bytes, &error));
  EXPECT_FALSE(QuantiseDtmSets({{{4, 1}, nullptr}}, &bytes, &error));
  EXPECT_FALSE(QuantiseDtm(t.phones, {}, &bytes, &error));
  // A copy, so that cutting off a state leaves the fixture's model whole.
  PhoneModels short_model = t.phones;
  short_model.states.pop_back();
  EXPECT_FALSE(QuantiseDtm(short_model, {{4, 1}}, &bytes, &error));
  EXPECT_FALSE(QuantiseFam(short_model, 4, &bytes, &error));
}

// The adaptation section holds a whole regression-class tree: 8 leaf
// classes under one root, every Gaussian's class byte a leaf, and each class
// a cluster of at least a few Gaussians of the regular states.
TEST(SpeechModelScores, AdaptationTreeIsWhole) {
  Trained t;
  ASSERT_NO_FATAL_FAILURE(Load(8000, &t));
  std::vector<uint8_t> bytes;
  std::string error;
  testkit::PhoneModelSpec phone;
  ASSERT_TRUE(QuantiseDtm(t.phones, {{4, 1}}, &bytes, &error, &phone)) << error;
  const uint32_t a = phone.adapt_value;
  ASSERT_EQ(a, 8u);
  // A full binary tree with 8 leaves has 7 inner nodes, 15 in all: leaves 0 to 7, inner nodes 8 to
  // 14. Each entry names its node's parent, and 0xFFFF marks the root.
  ASSERT_EQ(phone.adapt_table.size(), 2 * a - 1);
  int roots = 0;
  for (size_t n = 0; n < phone.adapt_table.size(); ++n) {
    if (phone.adapt_table[n] == 0xFFFF) {
      ++roots;
      continue;
    }
    // Parents are inner nodes, numbered after the leaves; every walk ends at the root.
    EXPECT_GE(phone.adapt_table[n], a);
    EXPECT_LT(phone.adapt_table[n], phone.adapt_table.size());
    // The step count is a stop for a broken table: parents in a ring would otherwise be followed
    // for ever. The walk then ends on a node that is not the root, and the check after it fails.
    size_t node = n, steps = 0;
    while (phone.adapt_table[node] != 0xFFFF && steps++ < phone.adapt_table.size()) node = phone.adapt_table[node];
    EXPECT_EQ(phone.adapt_table[node], 0xFFFF);
  }
  EXPECT_EQ(roots, 1);
  size_t gaussians = 0, regular = 0;
  std::vector<int> members(a, 0);
  for (int s = 0; s < kTiedStates; ++s) {
    // `gaussians` runs on across the states, since the class bytes are one flat run in state
    // order. It is stepped in the loop header so that states left out of the count below still
    // move it on.
    for (size_t k = 0; k < phone.states[s].gaussians.size(); ++k, ++gaussians) {
      ASSERT_LT(gaussians, phone.adapt_data.size());
      ASSERT_LT(phone.adapt_data[gaussians], a);
      // State 0 and the states from kFillerState on are left out of the member counts, though
      // their class bytes must still name a leaf.
      if (s >= 1 && s < kFillerState) {
        ++members[phone.adapt_data[gaussians]];
        ++regular;
      }
    }
  }
  EXPECT_EQ(phone.adapt_data.size(), gaussians);
  EXPECT_GE(regular, 256u);  // the quantiser's robust path
  for (uint32_t c = 0; c < a; ++c) EXPECT_GE(members[c], 2) << c;
}

TEST(SpeechModelVoiceDetection, HeldOutWordsInBrownNoiseAreClassedRight) {
  for (int rate : kRates) {
    SCOPED_TRACE(rate);
    Trained t;
    ASSERT_NO_FATAL_FAILURE(Load(rate, &t));
    int64_t right = 0, total = 0;
    for (const Utterance& u : t.held_out) {
      // At least 0.5 s of padding on both sides of the word.
      ASSERT_GE(u.speech_start, rate / 2);
      ASSERT_GE(static_cast<int64_t>(u.samples.size()) - u.speech_end, rate / 2);
      std::vector<int> types;
      const auto raw = FrontEnd(u);
      // `types` receives the classifier's answer for each frame as a side result of normalising;
      // any value but 0 counts as speech below.
      ASSERT_FALSE(Normalise(raw, t.fixsim, &types).empty());
      // A label of 1 is speech and 0 is padding. A negative label marks a frame that belongs to
      // neither side, and it counts neither as right nor as wrong.
      const std::vector<int> labels = PaddingLabels(u, static_cast<int>(raw.size()), 0.1);
      for (size_t f = 0; f < labels.size(); ++f) {
        if (labels[f] < 0) continue;
        ++total;
        if ((types[f] != 0) == (labels[f] == 1)) ++right;
      }
    }
    // A share of very few frames would say little, and a total of zero would make the division
    // below meaningless.
    ASSERT_GT(total, 1000);
    const double share = static_cast<double>(right) / static_cast<double>(total);
    printf("voice detection at %d Hz: %.1f %% of %lld frames right\n", rate, 100 * share,
           static_cast<long long>(total));
    EXPECT_GE(share, 0.95);
  }
}

TEST(SpeechModelAlignment, HeldOutPhoneBoundariesMeetEspeakTiming) {
  for (int rate : kRates) {
    SCOPED_TRACE(rate);
    Trained t;
    ASSERT_NO_FATAL_FAILURE(Load(rate, &t));
    MgrPtr mgr = Manager(t.dtm);
    ASSERT_NE(mgr, nullptr);
    int within = 0, boundaries = 0, words = 0;
    for (const Utterance& u : t.held_out) {
      // Only words whose espeak-ng phonemes pair one to one with the
      // dictionary's phones give boundaries to compare.
      if (u.phonemes.size() != u.phones.size()) continue;
      ++words;
      const auto normalised = Normalise(FrontEnd(u), t.fixsim, nullptr);
      const std::vector<int> starts = ForcedAlign(mgr.get(), normalised, u.phones);
      // One entry more than there are phones: the last is where the final phone ends. The loop
      // below relies on it.
      ASSERT_EQ(starts.size(), u.phones.size() + 1) << u.word;
      const double step = 1.0 / 100;
      for (size_t i = 0; i <= u.phones.size(); ++i) {
        // The last boundary has no phoneme starting at it, so the end of the speech stands in for
        // it.
        const double espeak = static_cast<double>(i < u.phones.size() ? u.phonemes[i].start : u.speech_end) / rate;
        // Half a step is taken off because a boundary lies at the edge between two frames, not at
        // the centre of the later one. A frame centred at 0.215 s gives 0.210 s, which is within
        // the allowance of a phoneme starting at 0.190 s.
        const double ours = FrameCentre(starts[i], rate) - step / 2;
        ++boundaries;
        if (std::fabs(ours - espeak) <= 0.030) ++within;
      }
    }
    // At least half of the held-out words must be usable. As the corpus is not empty, this also
    // keeps the division below from having no boundaries.
    ASSERT_GE(words * 2, static_cast<int>(t.held_out.size())) << "too few words pair with espeak-ng's phonemes";
    const double share = static_cast<double>(within) / boundaries;
    printf("forced alignment at %d Hz: %.1f %% of %d boundaries (%d words) within 30 ms of espeak-ng\n", rate,
           100 * share, boundaries, words);
    EXPECT_GE(share, 0.80);
  }
}

// Runs the program; `environment` comes first on its command line ("env ...").
int RunProgram(const std::string& arguments, const std::string& environment = "") {
  // The line goes through a shell, so callers put their paths in single quotes, and a path holding
  // such a quote would break it. Error output is dropped, because many cases here fail on purpose.
  const std::string command = environment + " '" SPEECHMODEL_PROGRAM "' " + arguments + " 2>/dev/null";
  const int status = system(command.c_str());
  // Anything but a normal exit gives -1, which no test expects, so a crash cannot pass for a
  // refusal with status 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SpeechModelCorpus, TwoRunsGiveTheSameBytes) {
  harness::ScratchDir one("speechmodel_one_"), two("speechmodel_two_");
  for (const harness::ScratchDir* d : {&one, &two}) {
    ASSERT_EQ(RunProgram("corpus --dir '" + d->path() + "' --rate 8000 --set test"), 0);
  }
  for (const char* file : {"test_8k.pcm", "test_8k.idx"}) {
    const std::vector<uint8_t> a = ReadFile(one.File(file));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, ReadFile(two.File(file))) << file;
  }
}

// Every training voice saying "seven", twice over (one vector a round), as
// a fresh process speaks it (espeak-ng's speech depends on what its process
// spoke before) that calls `draw` before espeak-ng starts and before every
// text.
std::vector<std::vector<int16_t>> SpokenByAChild(const std::function<void()>& draw, const std::string& dir) {
  // Pending output is flushed before the fork so that the child does not start with a copy of it.
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    // The first draw comes before espeak-ng starts and the others before each text, so the
    // disturbance falls both around the start and between texts.
    draw();
    std::string error;
    bool ok = InitEspeak(&error);
    // Both rounds are spoken by one process, so the second goes on from whatever state the first
    // left behind.
    for (int round = 0; round < 2; ++round) {
      std::vector<int16_t> all;
      for (const Voice& voice : TrainingVoices()) {
        draw();
        std::vector<int16_t> pcm;
        std::vector<PhoneEvent> events;
        // After the first failure nothing more is spoken, but the loop runs to its end and the
        // exit status carries the failure to the parent.
        ok = ok && SpeakText(voice, "seven", &pcm, &events, &error);
        all.insert(all.end(), pcm.begin(), pcm.end());
      }
      std::ofstream out(dir + "/round" + std::to_string(round), std::ios::binary);
      out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size() * 2));
      ok = ok && static_cast<bool>(out);
    }
    // _exit skips the exit handlers and static destructors, which belong to the parent's test run.
    // The round files are already closed, as each stream ends with its round.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  // EXPECT rather than ASSERT, since a function that returns a value cannot use the fatal form.
  // After a failure two rounds still come back, possibly empty, so callers check that there are
  // samples.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not speak";
  std::vector<std::vector<int16_t>> rounds;
  for (int round = 0; round < 2; ++round) {
    const std::vector<uint8_t> bytes = ReadFile(dir + "/round" + std::to_string(round));
    // Two bytes make a sample and an odd last byte is dropped: 7 bytes give 3 samples.
    rounds.emplace_back(bytes.size() / 2);
    memcpy(rounds.back().data(), bytes.data(), rounds.back().size() * 2);
  }
  return rounds;
}

// Where two runs of samples first differ; -1 when they are alike.
int64_t FirstDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  if (a == b) return -1;
  // Only the common length is compared. If one run is the beginning of the other, the answer is
  // the shorter length: 3 samples against 5 that start alike give 3.
  const size_t n = std::min(a.size(), b.size());
  return std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first - a.begin();
}

// espeak-ng draws its noise from rand(); what else in the process draws,
// seeds or swaps rand()'s state, before espeak-ng starts or between texts,
// leaves the speech as it is.
TEST(SpeechModelCorpus, OtherUsersOfRandLeaveTheSpeechAlone) {
  harness::ScratchDir dir("speechmodel_noise_");
  // Static because initstate goes on using the array after the call returns, so it must outlive
  // the lambda. Being static, it also needs no capture.
  static int32_t other_state[64];
  struct Case {
    const char* name;
    std::function<void()> draw;
  };
  // Three ways to disturb rand(): using up numbers, seeding it again, and moving it to another
  // state array.
  const Case cases[] = {
      {"draws", [] { for (int i = 0; i < 12; ++i) rand(); }},
      {"a seed", [] { srand(7); }},
      {"another state", [] { initstate(5, reinterpret_cast<char*>(other_state), sizeof(other_state)); }},
  };
  // The baseline is spoken in a child too, so it differs from the cases only in what `draw` does.
  const std::vector<std::vector<int16_t>> alone = SpokenByAChild([] {}, dir.path());
  ASSERT_EQ(alone.size(), 2u);
  ASSERT_FALSE(alone[0].empty());
  // The voices do draw: the second round's noise is not the first's.
  EXPECT_NE(FirstDifference(alone[0], alone[1]), -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The draws happen in the child, so one case cannot disturb rand() for the next. The round
    // files are written over each time, but the baseline is already in memory.
    const std::vector<std::vector<int16_t>> spoken = SpokenByAChild(c.draw, dir.path());
    ASSERT_EQ(spoken.size(), 2u);
    for (int round = 0; round < 2; ++round) EXPECT_EQ(FirstDifference(spoken[round], alone[round]), -1) << round;
  }
}

// Such a draw made the program's speech differ now and then: espeak-ng
// opens an audio output even for synchronous speech, and the PulseAudio
// client it tries names the runtime directory it makes in a home without
// one with draws from rand(). The program speaks alike in a fresh home and
// in one whose client is given its directory (both kept inside scratch
// directories, the temporary directory too).
TEST(SpeechModelCorpus, AFreshHomeGivesTheSameSpeech) {
  harness::ScratchDir given("speechmodel_given_"), fresh("speechmodel_fresh_");
  const std::string set = " --set test";
  ASSERT_EQ(RunProgram("speech --dir '" + given.File("speech") + "'" + set,
                       "env -u XDG_RUNTIME_DIR HOME='" + given.path() + "' TMPDIR='" + given.path() +
                           "' PULSE_RUNTIME_PATH='" + given.File("pulse") + "'"),
            0);
  // Besides the directories, the only difference from the first run is that PULSE_RUNTIME_PATH is
  // unset here instead of given; XDG_RUNTIME_DIR is removed in both.
  ASSERT_EQ(RunProgram("speech --dir '" + fresh.File("speech") + "'" + set,
                       "env -u XDG_RUNTIME_DIR -u PULSE_RUNTIME_PATH HOME='" + fresh.path() + "' TMPDIR='" +
                           fresh.path() + "'"),
            0);
  for (const char* file : {"speech/speech_test.pcm", "speech/speech_test.idx"}) {
    const std::vector<uint8_t> bytes = ReadFile(given.File(file));
    EXPECT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(bytes, ReadFile(fresh.File(file))) << file;
  }
}

TEST(SpeechModelCorpus, WordsLieInsideTheirPaddingWithEspeakTiming) {
  harness::ScratchDir dir("speechmodel_corpus_");
  CorpusSpec spec;
  spec.words = {"seven", "choice", "notaword"};
  spec.voices = {HeldOutVoices().front()};
  spec.rate = 8000;
  // Half a second at 8000 Hz is 4000 samples on each side, the figure in the bounds below; they
  // leave one sample for rounding.
  spec.padding_seconds = 0.5;
  spec.snr_db = {20};
  Lexicon lexicon;
  ASSERT_TRUE(LoadCmuLexicon(DefaultCmuDictionary(), spec.words, &lexicon));
  std::vector<Utterance> first;
  std::string error;
  ASSERT_TRUE(MakeCorpus(spec, lexicon, dir.path(), &first, &error)) << error;
  // Three words, one voice and one noise level would make three utterances.
  ASSERT_EQ(first.size(), 2u);  // the word missing from the lexicon is left out
  for (size_t i = 0; i < first.size(); ++i) {
    // The word lies inside its padding, its phonemes in order within it.
    EXPECT_GE(first[i].speech_start, 4000 - 1);
    EXPECT_LE(first[i].speech_end + 4000 - 1, static_cast<int64_t>(first[i].samples.size()));
    ASSERT_FALSE(first[i].phonemes.empty());
    for (size_t k = 1; k < first[i].phonemes.size(); ++k) {
      EXPECT_LT(first[i].phonemes[k - 1].start, first[i].phonemes[k].start);
    }
    EXPECT_LT(first[i].phonemes.back().start, first[i].speech_end);
  }
  // Another seed gives other noise over the same words.
  spec.seed = 2;
  std::vector<Utterance> other;
  ASSERT_TRUE(MakeCorpus(spec, lexicon, dir.path(), &other, &error)) << error;
  // The utterances come in the same order for both seeds, so entry 0 is the same word each time.
  EXPECT_NE(other[0].samples, first[0].samples);
  // A voice espeak-ng does not have is an error, not an empty corpus.
  spec.voices = {{"no-such-voice", 175, 50}};
  other.clear();
  EXPECT_FALSE(MakeCorpus(spec, lexicon, dir.path(), &other, &error));
}

// Two corpora alike in every field and sample.
void ExpectSameCorpus(const std::vector<Utterance>& a, const std::vector<Utterance>& b) {
  // The sizes are settled first, as the loop indexes both corpora by the same number; the phonemes
  // below are treated the same way.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("utterance " + std::to_string(i) + " " + a[i].word);
    EXPECT_EQ(a[i].word, b[i].word);
    EXPECT_EQ(a[i].voice, b[i].voice);
    EXPECT_EQ(a[i].rate, b[i].rate);
    EXPECT_EQ(a[i].samples, b[i].samples);
    EXPECT_EQ(a[i].speech_start, b[i].speech_start);
    EXPECT_EQ(a[i].speech_end, b[i].speech_end);
    EXPECT_EQ(a[i].phones, b[i].phones);
    EXPECT_EQ(a[i].phone_starts, b[i].phone_starts);
    ASSERT_EQ(a[i].phonemes.size(), b[i].phonemes.size());
    for (size_t k = 0; k < a[i].phonemes.size(); ++k) {
      EXPECT_EQ(a[i].phonemes[k].name, b[i].phonemes[k].name) << k;
      EXPECT_EQ(a[i].phonemes[k].start, b[i].phonemes[k].start) << k;
    }
  }
}

// Speech kept in files and finished at either rate gives the corpus its
// speech gives unkept: English words, Chinese words, digit strings.
TEST(SpeechModelCorpus, KeptSpeechFinishesAsSpoken) {
  harness::ScratchDir dir("speechmodel_speech_");
  CorpusSpec words;
  words.words = {"seven", "choice"};
  words.voices = {HeldOutVoices().front()};
  Lexicon lexicon;
  ASSERT_TRUE(LoadCmuLexicon(DefaultCmuDictionary(), words.words, &lexicon));
  // Two words are enough to try the path; the list must hold at least that many for the copy
  // below.
  const std::vector<ChineseWord> all_chinese = ChineseTrainingWords(5);
  const std::vector<ChineseWord> chinese(all_chinese.begin(), all_chinese.begin() + 2);
  DigitCorpusSpec digits;
  digits.voices = {DigitHeldOutVoices().front()};
  digits.strings_per_voice = 2;
  digits.speed_spread = 10;
  // `speak` makes the speech alone, without a rate or noise. FinishCorpus adds those afterwards,
  // from the levels and the seed given here.
  struct Case {
    std::string name;
    std::function<bool(Speech*, std::string*)> speak;
    std::vector<double> snr_db;
    uint32_t seed;
  };
  const Case cases[] = {
      {"words", [&](Speech* s, std::string* e) { return SpeakCorpus(words, lexicon, s, e); }, {20, 30}, 3},
      {"chinese",
       [&](Speech* s, std::string* e) {
         return SpeakChineseCorpus(chinese, {ChineseTrainingVoices().back()}, 0.6, s, e);
       },
       {25}, 9},
      {"digits", [&](Speech* s, std::string* e) { return SpeakDigitCorpus(digits, s, e); }, {20, 100}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    Speech spoken;
    ASSERT_TRUE(c.speak(&spoken, &error)) << error;
    ASSERT_FALSE(spoken.made.empty());
    ASSERT_TRUE(WriteSpeech(dir.path(), "speech_" + c.name, spoken));
    Speech kept;
    ASSERT_TRUE(ReadSpeech(dir.path(), "speech_" + c.name, &kept));
    EXPECT_EQ(kept.samples, spoken.samples);
    EXPECT_EQ(kept.starts, spoken.starts);
    // Both rates are finished from the one spoken copy, so finishing at 8000 must leave the speech
    // fit for 16000.
    for (int rate : kRates) {
      SCOPED_TRACE(rate);
      std::vector<Utterance> from_kept, unkept;
      ASSERT_TRUE(FinishCorpus(kept, rate, c.snr_db, c.seed, dir.path(), &from_kept, &error)) << error;
      // The same seed and levels as for the kept speech, so any difference has to come from
      // writing and reading it.
      ASSERT_TRUE(FinishCorpus(spoken, rate, c.snr_db, c.seed, dir.path(), &unkept, &error)) << error;
      ExpectSameCorpus(from_kept, unkept);
    }
  }
  // Samples missing from the end, or a name never kept, are refused.
  const std::vector<uint8_t> pcm = ReadFile(dir.File("speech_words.pcm"));
  // The shortened copy must still hold samples; this also keeps the size minus 2 from wrapping
  // round.
  ASSERT_GT(pcm.size(), 2u);
  // Two bytes fewer is exactly one 16-bit sample, so the file still holds whole samples and only
  // its length disagrees with what was kept. The temporary stream closes it before the read below.
  std::ofstream(dir.File("speech_words.pcm"), std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() - 2));
  Speech refused;
  EXPECT_FALSE(ReadSpeech(dir.path(), "speech_words", &refused));
  EXPECT_FALSE(ReadSpeech(dir.path(), "speech_none", &refused));
}

// The program's corpus made from the speech command's speech is the corpus
// it makes speaking itself, byte for byte, at both rates (espeak-ng's speech
// depends on what the process spoke before, so each comes from a fresh run);
// speech spoken in another set is refused.
TEST(SpeechModelCorpus, KeptSpeechGivesThePlainRunsBytes) {
  harness::ScratchDir plain("speechmodel_plain_"), shared("speechmodel_shared_"), speech("speechmodel_kept_");
  const std::string s = " --speech '" + speech.path() + "'";
  // Spoken once without a rate; both rates below are made from this one run.
  ASSERT_EQ(RunProgram("speech --dir '" + speech.path() + "' --set test"), 0);
  for (int rate : kRates) {
    const std::string r = " --rate " + std::to_string(rate) + " --set test";
    ASSERT_EQ(RunProgram("corpus --dir '" + plain.path() + "'" + r), 0);
    ASSERT_EQ(RunProgram("corpus --dir '" + shared.path() + "'" + r + s), 0);
    for (const std::string& file : {"test_" + RateName(rate) + ".pcm", "test_" + RateName(rate) + ".idx"}) {
      const std::vector<uint8_t> bytes = ReadFile(plain.File(file));
      EXPECT_FALSE(bytes.empty()) << file;
      EXPECT_EQ(bytes, ReadFile(shared.File(file))) << file;
    }
  }
  // build wants the corpora spoken as the set words.
  EXPECT_EQ(RunProgram("build --dir '" + shared.path() + "' --rate 8000" + s), 1);
}

TEST(SpeechModelTraining, TheSameSeedGivesTheSameModels) {
  std::vector<Utterance> corpus;
  ASSERT_TRUE(ReadCorpus(kDir, "train_8k", &corpus));
  // The minimum keeps resize from growing a shorter corpus with empty utterances.
  corpus.resize(std::min<size_t>(corpus.size(), 48));
  std::vector<std::vector<std::vector<int32_t>>> features;
  for (const Utterance& u : corpus) features.push_back(FrontEnd(u));
  auto voice = [&](uint32_t seed) {
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(QuantiseFixSim(TrainVoiceModel(corpus, features, seed), &bytes, &error)) << error;
    return bytes;
  };
  const std::vector<uint8_t> fixsim = voice(5);
  // Trained a second time from the start, so any state kept between runs or an order that varies
  // would show here. The next line makes sure the seed is used at all.
  EXPECT_EQ(voice(5), fixsim);
  EXPECT_NE(voice(6), fixsim);

  std::vector<TrainingUtterance> data;
  for (size_t i = 0; i < corpus.size(); ++i) {
    TrainingUtterance t;
    // Utterances that cannot be made into training data are left out. The vectors are normalised
    // with the voice model trained just above, not with the fixture's.
    if (MakeTrainingUtterance(corpus[i], Normalise(features[i], fixsim, nullptr), &t)) data.push_back(t);
  }
  // At most 48 utterances go in, so no more than 7 may be dropped.
  ASSERT_GT(data.size(), 40u);
  auto phones = [&](uint32_t seed) {
    PhoneTrainingOptions options;
    options.seed = seed;
    // One pass of each kind keeps the test short; it compares runs with each other and does not
    // judge the models' quality.
    options.realign_passes = 1;
    options.mixture_passes = 1;
    std::vector<uint8_t> dtm, fam;
    std::string error;
    const PhoneModels models = TrainPhoneModels(data, options);
    EXPECT_TRUE(QuantiseDtm(models, {{4, 9}}, &dtm, &error)) << error;
    EXPECT_TRUE(QuantiseFam(models, 4, &fam, &error)) << error;
    // Both files are joined into one run of bytes, so a difference in either shows in a single
    // comparison.
    dtm.insert(dtm.end(), fam.begin(), fam.end());
    return dtm;
  };
  const std::vector<uint8_t> first = phones(3);
  EXPECT_EQ(phones(3), first);
  EXPECT_NE(phones(4), first);
}

// The confidence trainer on the first training words: the recogniser loads
// what it writes beside the fixture's acoustic model; every Gaussian's
// confusable and anti pairs name Gaussians of other phones; a phone's row
// gives, through the recogniser's own formula, 0 at its measured mean
// difference and -5 and -20 one and two deviations away; a phone seen too
// rarely gets the zero row (-45).
TEST(SpeechModelConfidence, TablesFollowTheAlignedWords) {
  Trained t;
  ASSERT_NO_FATAL_FAILURE(Load(8000, &t));
  std::vector<Utterance> corpus;
  ASSERT_TRUE(ReadCorpus(kDir, "train_8k", &corpus));
  corpus.resize(std::min<size_t>(corpus.size(), 120));
  std::vector<std::vector<std::vector<int32_t>>> features;
  for (const Utterance& u : corpus) features.push_back(FrontEnd(u));
  ConfidenceOptions options;
  // The limit is set so that this small corpus puts phones on both sides of it, as the two
  // branches further down both have to be reached.
  options.min_segments = 6;
  std::vector<uint8_t> bytes;
  std::string error;
  ConfidenceStats stats;
  testkit::ConfidenceSpec spec;
  ASSERT_TRUE(TrainConfidenceModel(corpus, features, t.fixsim, t.phones, options, &bytes, &error, &stats, &spec))
      << error;

  MgrPtr mgr = Manager(t.dtm);
  ASSERT_NE(mgr, nullptr);
  // Declared after `mgr`, so it is destroyed before the manager it was given.
  std::unique_ptr<vocrel::Rejection, int32_t (*)(vocrel::Rejection*)> rejection(
      vocrel::Rejection_Init(nullptr, mgr.get(), vocrel::ModelBlock(bytes.data(), bytes.size()), kDim, 10000,
                             1000000),
      vocrel::Rejection_Release);
  ASSERT_NE(rejection, nullptr);
  ASSERT_EQ(rejection->num_languages, 1);
  const vocrel::CpLanguage& l = rejection->languages[0];
  EXPECT_EQ(l.p, kPhoneCount);
  EXPECT_EQ(l.n, kPhoneCount * kStatesPerPhone);
  EXPECT_EQ(l.g, options.confusable);

  for (int32_t s = 0; s < l.n; ++s) {
    // The confidence tables leave out the first kStatesPerPhone tied states, so their state 0 is
    // tied state kStatesPerPhone of the phone model.
    ASSERT_EQ(vocrel::CP_GetNumGaussian(&l, s), static_cast<int32_t>(t.phones.states[s + kStatesPerPhone].size()));
    for (int32_t k = 0; k < vocrel::CP_GetNumGaussian(&l, s); ++k) {
      std::vector<int32_t> states(l.g), gaussians(l.g), anti_states(l.g), anti_gaussians(l.g);
      ASSERT_EQ(vocrel::CP_GetConfusingStateGaussian(&l, s, k, states.data(), gaussians.data()), l.g);
      ASSERT_EQ(vocrel::CP_GetAntiStateGaussian(&l, s, k, anti_states.data(), anti_gaussians.data()), l.g);
      for (int32_t g = 0; g < l.g; ++g) {
        for (auto pair : {std::make_pair(states[g], gaussians[g]), std::make_pair(anti_states[g], anti_gaussians[g])}) {
          ASSERT_LT(pair.first, l.n);
          // Dividing a state number by the states per phone gives its phone; with 3 states per
          // phone, state 7 would belong to phone 2.
          EXPECT_NE(pair.first / kStatesPerPhone, s / kStatesPerPhone) << "state " << s << " Gaussian " << k;
          EXPECT_LT(pair.second, vocrel::CP_GetNumGaussian(&l, pair.first));
        }
        // At the same rank the confusable and the anti choice must differ, or comparing them would
        // tell nothing.
        EXPECT_FALSE(states[g] == anti_states[g] && gaussians[g] == anti_gaussians[g]);
      }
    }
  }

  int trained = 0, zero = 0;
  for (int p = 0; p < kPhoneCount; ++p) {
    SCOPED_TRACE(PhoneNames()[p]);
    int32_t at_mean = 0, one_off = 0, two_off = 0;
    // The score function takes whole numbers, so the measured mean and deviation are rounded
    // before use.
    const int32_t mean = static_cast<int32_t>(std::lround(stats.mean[p]));
    const int32_t deviation = static_cast<int32_t>(std::lround(stats.deviation[p]));
    vocrel::CP_GetConfusingConfidenceScore(&l, p, mean, &at_mean);
    // A phone with too few segments has no curve to test: its score is the fixed value of the zero
    // row, whatever the difference.
    if (stats.segments[p] < options.min_segments) {
      ++zero;
      EXPECT_EQ(at_mean, vocrel::kRejectionZeroRow);
      continue;
    }
    ++trained;
    vocrel::CP_GetConfusingConfidenceScore(&l, p, mean + deviation, &one_off);
    // Taken below the mean while the single deviation is above it, so both sides of the curve are
    // tried.
    vocrel::CP_GetConfusingConfidenceScore(&l, p, mean - 2 * deviation, &two_off);
    // Corrects the expected score for the rounding. A deviation of 40.4 is tried as 40, so z is
    // about 0.990 and the score wanted is -4.90 rather than -5, with an allowance of about 1.25.
    const double z = deviation / stats.deviation[p];
    EXPECT_EQ(at_mean, 0);
    EXPECT_NEAR(one_off, -5 * z * z, 1.0 + 0.05 * 5 * z * z);
    EXPECT_NEAR(two_off, -20 * z * z, 1.0 + 0.05 * 20 * z * z);
  }
  // 120 words leave some phones unseen or rare, and train most.
  EXPECT_GT(trained, kPhoneCount / 2);
  EXPECT_GT(zero, 0);
  // Phones seen too rarely still take up a row, so the rows can be indexed by phone.
  EXPECT_EQ(spec.languages[0].rows.size(), static_cast<size_t>(kPhoneCount));
  // The fixture's model is this trainer's on the whole corpus.
  const std::vector<uint8_t> fixture = ReadFile(kDir + "/Vocrel_8k_CRJ.bin");
  // The fixture's model saw more words, so its trained values may differ; only the rough size and
  // the opening bytes are compared.
  EXPECT_GT(fixture.size(), bytes.size() / 2);
  EXPECT_EQ(std::vector<uint8_t>(fixture.begin(), fixture.begin() + 168),
            std::vector<uint8_t>(bytes.begin(), bytes.begin() + 168));
  // A model without the phone states, or an utterance without its features, is refused.
  EXPECT_FALSE(TrainConfidenceModel(corpus, features, t.fixsim, PhoneModels(), options, &bytes, &error));
  features.pop_back();
  EXPECT_FALSE(TrainConfidenceModel(corpus, features, t.fixsim, t.phones, options, &bytes, &error));
}

TEST(SpeechModelCommand, RefusesWhatItCannotDo) {
  harness::ScratchDir dir("speechmodel_cmd_");
  const std::string d = " --dir '" + dir.path() + "'";
  struct Case {
    std::string arguments;
    int status;
  };
  // The cases run in this order in one directory. Those marked "yet" depend on nothing before them
  // having written a corpus or models, so the case that succeeds comes last.
  const Case cases[] = {
      {"", 1},
      {"nonsense" + d, 1},
      {"fixsim" + d + " --rate 11025", 1},
      {"dtm" + d + " --languages 0", 1},
      {"dtm" + d + " --languages 1,2,3,4,5,6,7", 1},
      {"corpus" + d + " --set other", 1},
      {"corpus" + d + " --set words", 1},  // a set of the speech command only
      {"speech" + d + " --set other", 1},
      {"corpus" + d + " --rate 8000 --set test --speech '" + dir.path() + "'", 1},  // no speech kept there
      {"digits" + d + " --rate 8000 --speech '" + dir.path() + "'", 1},
      {"tones" + d + " --rate", 1},
      {"fixsim" + d + " --rate 8000", 1},  // no corpus yet
      {"fam" + d + " --rate 8000", 1},     // no phone states yet
      {"confidence" + d + " --rate 8000", 1},  // no corpus or phone states yet
      {"tones" + d + " --rate 8000", 0},
  };
  // The exact status matters: a crash gives -1 and a program the shell cannot find gives 127, so
  // neither passes for a refusal.
  for (const Case& c : cases) EXPECT_EQ(RunProgram(c.arguments), c.status) << c.arguments;
  std::vector<Utterance> tones;
  // Reads what the last case wrote, showing that status 0 also meant a usable corpus.
  ASSERT_TRUE(ReadCorpus(dir.path(), "tones_8k", &tones));
  EXPECT_EQ(tones.size(), 8u);
  for (const Utterance& u : tones) EXPECT_EQ(u.phone_starts.size(), u.phones.size());
}

}  // namespace
}  // namespace speechmodel
