// The confidence model: its levels and tables, the feature ring, the
// confidence value, every load check of the "CRJVSR" file (written by the test
// kit) and the verdicts of a model of known means, alone and inside the
// decoder.
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/decoder.h"
#include "speech/vocrel/rejection.h"
#include "tools/testkit/speech/speech_toy_model.h"
#include "tools/testkit/speech/speech_confidence_model_writer.h"

namespace vocrel {
namespace {

using testkit::toy::GoodSpec;
using testkit::toy::OwnDims;

// ModelMgrCreate's result goes back through ModelMgrDestroy. With this deleter the unique_ptr does
// that even when an ASSERT leaves the test early.
struct ManagerDeleter {
  void operator()(ModelMgr* m) const { ModelMgrDestroy(m); }
};
struct RejectionDeleter {
  void operator()(Rejection* r) const { Rejection_Release(r); }
};

// Members are destroyed in reverse order of declaration, so rejection_ goes first, then manager_,
// then the acoustic bytes. Rejection_Init is given the manager's pointer and the manager is built
// over acoustic_, so keep the three fields in this order.
class Confidence : public ::testing::Test {
 protected:
  void SetUp() override {
    acoustic_ = testkit::toy::AcousticModel();
    manager_.reset(ModelMgrCreate(ModelBlock(acoustic_.data(), acoustic_.size()), 36));
    ASSERT_NE(manager_, nullptr);
  }
  // Returns null when the file is refused. The fixture keeps ownership, so the pointer is good
  // only until the next Load, which releases the previous object once the new one has been made.
  Rejection* Load(const std::vector<uint8_t>& file) {
    rejection_.reset(Rejection_Init(nullptr, manager_.get(), ModelBlock(file.data(), file.size()), 36, 10000,
                                    1000000));
    return rejection_.get();
  }
  std::vector<uint8_t> acoustic_;
  std::unique_ptr<ModelMgr, ManagerDeleter> manager_;
  std::unique_ptr<Rejection, RejectionDeleter> rejection_;
};

TEST(ConfidenceTables, LevelsSigmoidAndMemory) {
  for (int i = 0; i < 100; ++i) {
    // Each entry is the falling sigmoid at i / 10, scaled by 65536 and rounded down, so the table
    // covers 0 to 9.9 in steps of 0.1. At i = 0 it is 65536 / 2 = 32768; at i = 99 it is 65536 /
    // 19931.4 = 3.29, stored as 3.
    EXPECT_EQ(k_lpnFixSigmod[i], static_cast<int32_t>(std::floor(65536.0 / (1.0 + std::exp(i / 10.0))))) << i;
  }
  EXPECT_EQ(k_lpnFixSigmod[0], 32768);
  EXPECT_EQ(k_lpnFixSigmod[99], 3);
  EXPECT_EQ(Rejection_GetMemoryUsage(36), 88444);
}

TEST_F(Confidence, LevelsSelectThresholds) {
  const std::vector<uint8_t> file = testkit::WriteConfidenceModel(GoodSpec());
  Rejection* r = Load(file);
  ASSERT_NE(r, nullptr);
  // Level 5 is in force straight after loading, before any call to the setter.
  EXPECT_EQ(r->level, 5);
  struct Case {
    int32_t level, t1, t2, t3;
  };
  // The ends show the clamping: -3 gets the row of level 0 and 12 gets the row of level 10. From 0
  // to 10 t1 falls from 60 to 31 while t2 climbs from 270 to 620.
  const Case cases[] = {{-3, 60, 270, 6}, {0, 60, 270, 6}, {1, 58, 280, 6},  {2, 56, 290, 6},
                        {3, 54, 300, 6},  {4, 52, 310, 6}, {5, 50, 320, 5},  {6, 48, 370, 4},
                        {7, 45, 420, 4},  {8, 41, 470, 4}, {9, 36, 570, 4},  {10, 31, 620, 4},
                        {12, 31, 620, 4}};
  for (const Case& c : cases) {
    // A level outside 0 to 10 also returns 0; it is clamped, not reported as an error.
    EXPECT_EQ(Rejection_SetRejectionLevel(r, c.level), 0);
    EXPECT_EQ(r->t1, c.t1) << c.level;
    EXPECT_EQ(r->t2, c.t2) << c.level;
    EXPECT_EQ(r->t3, c.t3) << c.level;
  }
  EXPECT_EQ(Rejection_SetRejectionLevel(nullptr, 1), kRejectionNoObject);
  EXPECT_EQ(Rejection_Release(nullptr), kRejectionNoObject);
}

TEST_F(Confidence, FeatureRingKeepsTheLastFrames) {
  const std::vector<uint8_t> file = testkit::WriteConfidenceModel(GoodSpec());
  Rejection* r = Load(file);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Rejection_SetStartFeatureOffset(r, 0, 1), kRejectionEmpty);
  std::vector<int32_t> f(36, 0);
  // 1200 frames go into a ring of 1000 rows, so it wraps: frame i lands in row i % 1000 and frames
  // 200 to 1199 survive.
  for (int i = 0; i < 1200; ++i) {
    f[0] = i;  // low 8 bits stored
    // Stays between -99 and 0, which fits a signed byte, so unlike f[0] this value comes back
    // unchanged.
    f[1] = -(i % 100);
    Rejection_SetFeature(r, f.data());
  }
  struct Case {
    int32_t start, count, status;
  };
  // A window passes when count is below 1000 and start + count is at most 1200, the number of
  // frames fed. So 201 + 999 = 1200 is accepted and 202 + 999 = 1201 is refused.
  const Case cases[] = {
      {201, 1000, kRejectionWindowRange},  // 1000 frames or more
      {201, 999, 0},                       // all 999 stored
      {202, 999, kRejectionWindowRange},
      {300, 900, 0},
      {300, 901, kRejectionWindowRange},
      {1199, 1, 0},
      {1200, 1, kRejectionWindowRange},   // nothing after the newest
      {-5, 10, 0},                        // negative: row 0
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rejection_SetStartFeatureOffset(r, c.start, c.count), c.status) << c.start << " " << c.count;
  }
  // After 1200 frames the first 200 are gone: frame 150's row holds frame 1150.
  ASSERT_EQ(Rejection_SetStartFeatureOffset(r, 150, 10), 0);
  std::vector<int32_t> out(36);
  // The index counts from the start set just before, not from the ring's first row. Index 0 is row
  // 150, where frame 1150 left 1150 - 1024 = 126.
  ASSERT_EQ(FeatureBuf_GetFeature(&r->features, 0, out.data()), 0);
  EXPECT_EQ(out[0], static_cast<int8_t>(1150 & 0xFF));
  EXPECT_EQ(out[1], -50);
  // Frame 1000 sits in row 0 after the wrap, so index 99 reads row 99, which holds frame 1099 and
  // the stored byte 75.
  ASSERT_EQ(Rejection_SetStartFeatureOffset(r, 1000, 100), 0);
  ASSERT_EQ(FeatureBuf_GetFeature(&r->features, 99, out.data()), 0);
  EXPECT_EQ(out[0], static_cast<int8_t>(1099 & 0xFF));
  Rejection_ResetFeature(r);
  EXPECT_EQ(Rejection_SetStartFeatureOffset(r, 0, 1), kRejectionEmpty);
  EXPECT_EQ(FeatureBuf_GetFeature(&r->features, 0, out.data()), -1);
}

TEST(ConfidenceValue, RowsAndOverflow) {
  struct Case {
    const char* name;
    std::vector<int16_t> row;
    int16_t a, b;
    int32_t difference, value, status;
  };
  // Zero rows give a fixed -45 with status 0 whatever the sign of the difference, where the
  // formula would give 0. In the last case the second value has to count as unsigned 65535: read
  // as -1 it would turn the result positive. The square there is about 8.1e21, too big even for 64
  // bits.
  const Case cases[] = {
      {"zero row", {0, 0, 0}, 3, 7, 5, -45, 0},
      {"zero row, negative difference", {0, 0, 0}, 3, 7, -5, -45, 0},
      // x = 5 * 3 = 15; ((-2 * (15 - 10)^2) / 7 + 2 * 3 * 4) / 2 = (-7 + 24) / 2 = 8
      {"hand computed", {10, 2, 4}, 3, 7, 5, 8, 0},
      // x = -6; ((-2 * 256) / 7 + 24) / 2 = (-73 + 24) / 2 = -24 (toward zero)
      {"negative difference", {10, 2, 4}, 3, 7, -2, -24, kRejectionNegative},
      // (d A - mu)^2 lambda far past 32 bits: saturated, not wrapped.
      {"large difference", {-32768, 65535 - 65536, 0}, 30000, 1, 3000000, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    // Values are laid down low byte first, whatever the host's byte order: -32768 becomes 0x00,
    // 0x80.
    for (int16_t v : c.row) {
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
      bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    // The braces zero the fields not set below. confidence points into bytes, which must therefore
    // outlive the call.
    CpLanguage l{};
    l.p = 1;
    l.w = 3;
    l.a = c.a;
    l.b = c.b;
    l.confidence = bytes.data();
    // No case expects 0, so a call that failed to write the value could not pass. The value is
    // written even when the status is kRejectionNegative, as the -24 case shows.
    int32_t value = 0;
    EXPECT_EQ(CP_GetConfusingConfidenceScore(&l, 0, c.difference, &value), c.status) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}

TEST_F(Confidence, LoadChecks) {
  // edit_spec changes the description before the file is written; edit_bytes damages the finished
  // file, for faults such as a cut end.
  struct Case {
    const char* name;
    std::function<void(testkit::ConfidenceSpec*)> edit_spec;
    std::function<void(std::vector<uint8_t>*, const testkit::ConfidenceLayout&)> edit_bytes;
    bool loads;
  };
  auto none_spec = [](testkit::ConfidenceSpec*) {};
  auto none_bytes = [](std::vector<uint8_t>*, const testkit::ConfidenceLayout&) {};
  const std::vector<Case> cases = {
      {"as written", none_spec, none_bytes, true},
      {"A, B and 2W at odd offsets", [](testkit::ConfidenceSpec* s) { s->languages[0].padding_before = 3; },
       none_bytes, true},
      {"tag", [](testkit::ConfidenceSpec* s) { s->tag = "CRJVSX"; }, none_bytes, false},
      {"version 2", [](testkit::ConfidenceSpec* s) { s->version = 2; }, none_bytes, false},
      {"dimension 35", [](testkit::ConfidenceSpec* s) { s->dimension = 35; }, none_bytes, false},
      {"magic", none_spec, [](std::vector<uint8_t>* b, const testkit::ConfidenceLayout&) { (*b)[0] = 'X'; }, false},
      {"language count 2", [](testkit::ConfidenceSpec* s) { s->language_count = 2; }, none_bytes, false},
      {"language count 0", [](testkit::ConfidenceSpec* s) { s->language_count = 0; }, none_bytes, false},
      {"language id", [](testkit::ConfidenceSpec* s) { s->languages[0].id = 5; }, none_bytes, false},
      {"P one short", [](testkit::ConfidenceSpec* s) {
         // A row is removed together with the lowered count, so the two still agree with each
         // other.
         s->languages[0].p = 7;
         s->languages[0].rows.pop_back();
       }, none_bytes, false},
      {"state count", [](testkit::ConfidenceSpec* s) {
         s->languages[0].n = 7;
         s->languages[0].state_offsets.pop_back();
       }, none_bytes, false},
      {"Gaussian count M", [](testkit::ConfidenceSpec* s) { s->languages[0].m = 9; }, none_bytes, false},
      {"per-state Gaussian counts", [](testkit::ConfidenceSpec* s) {
         // Only an inner boundary moves. The last offset is untouched, so the overall Gaussian
         // total still adds up and the counts have to be compared state by state.
         s->languages[0].state_offsets[1] = 8;  // state 0 two Gaussians, state 1 none
       }, none_bytes, false},
      {"offsets out of the table", [](testkit::ConfidenceSpec* s) { s->languages[0].state_offsets[8] = 400; },
       none_bytes, false},
      {"divisor B = 0", [](testkit::ConfidenceSpec* s) { s->languages[0].b = 0; }, none_bytes, false},
      {"G = 0", [](testkit::ConfidenceSpec* s) { s->languages[0].g = 0; }, none_bytes, false},
      // The phone range of a first model near the top of the int range
      // must not wrap round into one that looks valid.
      {"first model at the top of the int range",
       [](testkit::ConfidenceSpec* s) { s->fam = testkit::toy::EmbeddedModel(OwnDims(), 0x7FFFFFFF); }, none_bytes,
       false},
      {"block offset past the file", [](testkit::ConfidenceSpec* s) { s->languages[0].block_offset = 100000; },
       none_bytes, false},
      {"embedded size past the file", none_spec, [](std::vector<uint8_t>* b, const testkit::ConfidenceLayout&) {
         (*b)[166] = 0x7F;
       }, false},
      {"rows cut short", none_spec, [](std::vector<uint8_t>* b, const testkit::ConfidenceLayout&) {
         b->resize(b->size() - 1);
       }, false},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, so one case's edits cannot leak into the next.
    testkit::ConfidenceSpec spec = GoodSpec();
    c.edit_spec(&spec);
    testkit::ConfidenceLayout layout;
    std::vector<uint8_t> file = testkit::WriteConfidenceModel(spec, &layout);
    c.edit_bytes(&file, layout);
    EXPECT_EQ(Load(file) != nullptr, c.loads) << c.name;
    if (c.loads) {
      // Both loading cases expect the same numbers, so the padded file also proves that these
      // fields are read correctly from odd addresses.
      EXPECT_EQ(rejection_->languages[0].a, 1) << c.name;
      EXPECT_EQ(rejection_->languages[0].b, 1) << c.name;
      EXPECT_EQ(rejection_->languages[0].w, 3) << c.name;
    }
    // Inside the decoder a refused model leaves it without verification.
    const ModelBlock confidence(file.data(), file.size());
    Decoder* d = DecoderInit(ModelBlock(acoustic_.data(), acoustic_.size()), &confidence, 36);
    ASSERT_NE(d, nullptr);
    // Zero means verification is available, despite the "Is" in the name.
    EXPECT_EQ(DecoderIsRejectionAvailable(d), c.loads ? 0 : kDecoderNoRejection) << c.name;
    DecoderRelease(d);
  }
}

// Phone sequences of the window as frames: silence, each phone 6 frames, silence.
void FeedWord(Rejection* r, const std::vector<int>& phones) {
  // Emptying the ring makes the first frame fed below frame 0, which the callers' window start
  // relies on.
  Rejection_ResetFeature(r);
  std::vector<int> states = {0, 0, 0};
  for (int p : phones) states.insert(states.end(), 6, p);
  states.insert(states.end(), 3, 0);
  // The temporary frame lives only until the call returns; the ring keeps its own stored values.
  for (int s : states) Rejection_SetFeature(r, testkit::toy::Frame(s).data());
}

TEST_F(Confidence, VerdictsOfAModelOfKnownMeans) {
  const std::vector<uint8_t> file = testkit::WriteConfidenceModel(GoodSpec());
  Rejection* r = Load(file);
  ASSERT_NE(r, nullptr);
  const int32_t sil = Rejection_GetSilenceModelID(r);
  struct Case {
    const char* name;
    std::vector<int> spoken;
    std::vector<int32_t> phones;  // set x 10000 + phone
    int32_t reject;
  };
  const std::vector<Case> cases = {
      {"own phones", {1, 2, 3}, {sil, 1, 2, 3, sil}, 0},
      {"another command's phones", {4, 5, 6}, {sil, 1, 2, 3, sil}, 1},
      {"a phone outside every language", {1, 2, 3}, {sil, 1, 2, 30000 + 3, sil}, 1},
  };
  for (const Case& c : cases) {
    FeedWord(r, c.spoken);
    // Must match what FeedWord pushes: three phones give 3 + 18 + 3 = 24 frames. One frame more
    // would put the window past the newest frame.
    const int32_t frames = 3 + 6 * static_cast<int32_t>(c.spoken.size()) + 3;
    ASSERT_EQ(Rejection_SetStartFeatureOffset(r, 0, frames), 0);
    int32_t score = -1;
    EXPECT_EQ(Rejection_IsReject(r, frames, static_cast<int32_t>(c.phones.size()), c.phones.data(), 2, &score),
              c.reject)
        << c.name;
    // The level is still the initial 5, so an accepted score is at most 50. For a rejection, a
    // score above 0 also shows that the initial -1 was replaced.
    if (c.reject == 0) {
      EXPECT_LE(score, r->t1) << c.name;
    } else {
      EXPECT_GT(score, 0) << c.name;
    }
  }
  // Negative level: everything is accepted without asking the model.
  r->level = -1;
  int32_t score = -1;
  const std::vector<int32_t> phones = {sil, 1, 2, 3, sil};
  EXPECT_EQ(Rejection_IsReject(r, 10, 5, phones.data(), 2, &score), 0);
}

// A confidence model that disagrees with the acoustic model about every phone
// rejects what the search finds; one that agrees lets it through.
TEST_F(Confidence, DecoderVerifiesItsResult) {
  struct Case {
    const char* name;
    std::vector<int> dims;
    bool accepted;
  };
  std::vector<int> shifted;
  // Rotates the dimensions so that no phone keeps its own: with nine phones, 1 to 7 become 2 to 8,
  // and 8 wraps round to 1.
  for (int k = 1; k < testkit::toy::kPhones; ++k) shifted.push_back(k % (testkit::toy::kPhones - 1) + 1);
  const std::vector<Case> cases = {{"agreeing", OwnDims(), true}, {"disagreeing", shifted, false}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> file = testkit::WriteConfidenceModel(GoodSpec(c.dims));
    const ModelBlock confidence(file.data(), file.size());
    Decoder* d = DecoderInit(ModelBlock(acoustic_.data(), acoustic_.size()), &confidence, 36);
    ASSERT_NE(d, nullptr);
    // The disagreeing model must load as well. It differs only in where its means lie, so what is
    // tested is the verdict and not a load check.
    ASSERT_EQ(DecoderIsRejectionAvailable(d), 0);
    const int32_t phonemes[] = {1, 2, 3};
    ASSERT_EQ(DecoderAddCommandByPhonemes(d, phonemes, 3, 1), 0);
    int32_t status = DecoderStart(d, testkit::toy::Frame(0).data());
    // 20 frames of silence, 3 x 8 of speech and 60 of silence make 104, on top of the frame
    // DecoderStart takes.
    std::vector<int> script(20, 0);
    for (int p : {1, 2, 3}) script.insert(script.end(), 8, p);
    script.insert(script.end(), 60, 0);
    // Keeps this value if the script runs out with no result.
    int32_t returned = kDecoderContinue;
    for (int s : script) {
      status = DecoderProcessFrame(d, testkit::toy::Frame(s).data());
      // Errors stop the loop too, and then match neither expected outcome below.
      if (status != kDecoderContinue) {
        returned = status;
        break;
      }
    }
    // A rejected result is not reported through the status: the decoder just carries on, so the
    // whole script passes with kDecoderContinue.
    EXPECT_EQ(returned, c.accepted ? 0 : kDecoderContinue) << c.name;
    if (c.accepted) {
      EXPECT_LT(DecoderGetResultCPScore(d), 255) << c.name;
    }
    // Released before file and acoustic_, whose bytes it was given, go away.
    DecoderRelease(d);
  }
}

}  // namespace
}  // namespace vocrel
