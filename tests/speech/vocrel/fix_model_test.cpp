// "FAM" models: the container checks, hostile bodies, the dump round trip,
// the scoring kernel against numpy's float log-likelihood of the dequantised
// Gaussians, the cache, rewards and the id conversions.
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocrel/fix_model.h"
#include "tests/speech/python_reference.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/speech_model_writer.h"

namespace vocrel {
namespace {

using testkit::FamGaussian;
using testkit::FamSpec;
using testkit::FamState;

// Builds small acoustic-model blocks from a seeded spec, loads them and checks what the library
// answers. Loading tests damage either the spec before it is written or the bytes afterwards, and
// expect a null model. Scoring tests follow a fixed order: load, scale a frame of 36 raw features
// into the model, clear the score cache, then ask for state scores. Those scores are compared with
// a Python reference or a plain kernel. A loaded model keeps pointers into its block, so the
// block's lifetime matters throughout, and the smart pointer declared here releases the model.
struct ModelDeleter {
  void operator()(FixModel* m) const { FixModel_Release(m); }
};
using ModelPtr = std::unique_ptr<FixModel, ModelDeleter>;

// The model points into the block: the caller keeps the block alive.
ModelPtr Load(const std::vector<uint8_t>& block) {
  // The null first argument means no memory manager is supplied. 36 is the feature dimension the
  // caller expects, and a block is refused when this does not fit.
  return ModelPtr(FixModel_Init(nullptr, ModelBlock(block.data(), block.size()), 36, 100));
}
// A temporary block would be destroyed at the end of the statement while the model still pointed
// into it. Deleting this overload turns a call such as Load(WriteFam(spec)) into a compile error.
ModelPtr Load(std::vector<uint8_t>&& block) = delete;

// Draws the constant first, then a mean and a precision for each of the 36 dimensions. The draw
// order is part of the result: changing it gives every seed a different model. Precisions start at
// 1, so in these models every dimension has some weight in the distance.
FamGaussian RandomGaussian(std::mt19937* random) {
  std::uniform_int_distribution<int> mean(-200, 200), precision(1, 255), constant(-500, 3000);
  FamGaussian g;
  g.constant = static_cast<int16_t>(constant(*random));
  for (int i = 0; i < 36; ++i) {
    g.means.push_back(static_cast<int16_t>(mean(*random)));
    g.precisions.push_back(static_cast<int16_t>(precision(*random)));
  }
  return g;
}

// Appends Gaussians one after another from the shared generator, so a state's content depends on
// everything drawn before it.
FamState RandomState(std::mt19937* random, int gaussians) {
  FamState s;
  for (int g = 0; g < gaussians; ++g) s.gaussians.push_back(RandomGaussian(random));
  return s;
}

// Two languages: models 0-1 in the first, 2 in the second.
FamSpec SmallSpec(uint32_t seed = 3) {
  // The generator is local and seeded, so two calls with the same seed give the same spec. The
  // dump tests rely on this when they compare blocks that were written from separate calls.
  std::mt19937 random(seed);
  FamSpec spec = FamSpec::Uniform(36);
  // The shifts cycle through 4, 5, 6, 7, 8, so neighbouring dimensions differ and a shift applied
  // to the wrong dimension can change the scores. Dimension 0 has 4.
  for (int i = 0; i < 36; ++i) spec.distance_shifts[i] = static_cast<int16_t>(4 + i % 5);
  // Each entry is the language id, its phoneme base and its first model. The second language
  // therefore has id 20, base 3 and starts at model 2.
  spec.languages = {{6, 1, 0}, {20, 3, 2}};
  spec.garbage = RandomState(&random, 3);
  spec.silence = RandomState(&random, 2);
  // Braced lists are evaluated left to right, which keeps the random draws in a fixed order. The
  // regular states hold 1, 4, 2, 3, 2 and 5 Gaussians: 17 in six states. With silence (2) and
  // garbage (3) that makes 22 Gaussians in eight states, the numbers the later tests count on.
  spec.models = {{RandomState(&random, 1), RandomState(&random, 4), RandomState(&random, 2)},
                 {RandomState(&random, 3)},
                 {RandomState(&random, 2), RandomState(&random, 5)}};
  return spec;
}

TEST(FixModelLoad, HeaderAndBodyChecks) {
  struct Case {
    const char* name;
    void (*edit)(FamSpec*, std::vector<uint8_t>*, const testkit::FamLayout&);
    bool loads;
  } cases[] = {
      {"as written", [](FamSpec*, std::vector<uint8_t>*, const testkit::FamLayout&) {}, true},
      {"tag FAM then NUL and junk", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout&) {
         // The tag field is eight bytes at offset 12. Comparison ends at the NUL, so whatever
         // follows it must not matter.
         std::memcpy(b->data() + 12, "FAM\0junk", 8);
       }, true},
      {"tag FAMx", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout&) {
         // A fourth character before the NUL makes a different tag, so matching the first three
         // letters is not enough.
         std::memcpy(b->data() + 12, "FAMx\0\0\0\0", 8);
       }, false},
      {"tag without NUL", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout&) {
         // All eight bytes are filled and no NUL ends the tag, so the check has to stop at the
         // field's own width.
         std::memcpy(b->data() + 12, "FAMFAMFA", 8);
       }, false},
      {"magic", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout&) { (*b)[0] = 'Z'; }, false},
      {"version 3", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout&) { (*b)[20] = 3; }, false},
      {"section name", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout&) { (*b)[161] = 'X'; },
       false},
      {"payload offset past the block", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout&) {
         // The offset lies 16 below 2^32. A bounds check that added 16 or more to it in 32 bits
         // would wrap round to a small number and pass, so this case needs a check that cannot
         // wrap.
         testkit::PutAt32(b, 8, 0xFFFFFFF0u);
       }, false},
      {"dimension field", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         testkit::PutAt32(b, l.body, 35);
       }, false},
      {"second marker", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         (*b)[l.second_marker] ^= 1;
       }, false},
      {"third marker", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         (*b)[l.third_marker] ^= 1;
       }, false},
      {"state offset past the area", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         // The bad offset is the block's own count of Gaussian words, not a huge number, so the
         // case tests the boundary itself.
         uint32_t g;
         std::memcpy(&g, b->data() + l.gaussian_words, 4);
         testkit::PutAt32(b, l.state_offsets + 8, g);
       }, false},
      {"record running past the area", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         (*b)[l.gaussian_area] = 0x7F;  // the silence state's count
       }, false},
      {"state count past the block", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         // This is 16777215. Even at four bytes per state the product is 67108860, which fits in
         // 32 bits, so the refusal has to come from comparing with the block's size and not from
         // an overflow.
         testkit::PutAt32(b, l.counts, 0x00FFFFFF);
       }, false},
      {"language count past the block", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         testkit::PutAt32(b, l.body + 4, 60000);
       }, false},
      {"gaussian words past the block", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         // Doubled, this count is 2147483646, just inside the signed 32-bit range. The size looks
         // plausible as a number and must still be refused against the block's real length.
         testkit::PutAt32(b, l.gaussian_words, 0x3FFFFFFF);
       }, false},
      {"model first states descend", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         testkit::PutAt32(b, l.model_states + 12, 0);  // model 1 before model 0's end... then model 2 < 1
         testkit::PutAt32(b, l.model_states + 16, 7);
       }, false},
      {"last model past the states", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         // Byte 20 is the sixth word of the table. 99 is far above the eight states that the spec
         // defines.
         testkit::PutAt32(b, l.model_states + 4 * 5, 99);
       }, false},
      {"regression table past the block", [](FamSpec*, std::vector<uint8_t>* b, const testkit::FamLayout& l) {
         (*b)[l.reg_tree_length] = 0xFF;
         (*b)[l.reg_tree_length + 1] = 0xFF;
       }, false},
  };
  // Spec, layout and block are rebuilt for every case, so one case's damage cannot reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FamSpec spec = SmallSpec();
    testkit::FamLayout layout;
    std::vector<uint8_t> block = testkit::WriteFam(spec, &layout);
    // The edit runs after the block is written, so it must change the bytes. A change to the spec
    // would come too late to have an effect here.
    c.edit(&spec, &block, layout);
    EXPECT_EQ(Load(block) != nullptr, c.loads);
  }
}

// The edits go into the spec before it is written, so the rest of the block stays well formed and
// the refusal comes from the edited value. The accepted range is 0 <= Q <= P <= 31, and 32 or -1
// is refused for the per-dimension shifts. C++ leaves shifting a 32-bit value by a negative count
// or by 32 and more undefined, which is why loading has to stop such values.
TEST(FixModelLoad, ShiftsOutsideTheWordAreRefused) {
  struct Case {
    const char* name;
    void (*edit)(FamSpec*);
    bool loads;
  } cases[] = {
      {"P 31 Q 0", [](FamSpec* s) { s->score_shift = 31, s->output_shift = 0; }, true},
      {"P 32", [](FamSpec* s) { s->score_shift = 32; }, false},
      {"Q negative", [](FamSpec* s) { s->output_shift = -1; }, false},
      {"P below Q", [](FamSpec* s) { s->score_shift = 1, s->output_shift = 2; }, false},
      {"feature shift 32", [](FamSpec* s) { s->feature_shifts[7] = 32; }, false},
      {"distance shift negative", [](FamSpec* s) { s->distance_shifts[35] = -1; }, false},
      {"markers differ", [](FamSpec* s) { s->second_marker_xor = 4; }, false},
      {"third marker differs", [](FamSpec* s) { s->third_marker_xor = 4; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FamSpec spec = SmallSpec();
    c.edit(&spec);
    const std::vector<uint8_t> block = testkit::WriteFam(spec);
    EXPECT_EQ(Load(block) != nullptr, c.loads);
  }
  // The pool checks the caller's dimension, which the kernel needs to be 36.
  const std::vector<uint8_t> block = testkit::WriteFam(SmallSpec());
  EXPECT_EQ(FixModel_Init(nullptr, ModelBlock(block.data(), block.size()), 35, 0), nullptr);
}

TEST(FixModelLoad, EveryTruncationIsRefused) {
  const std::vector<uint8_t> block = testkit::WriteFam(SmallSpec());
  // The whole block has to load first. Otherwise the refusals below could have some cause other
  // than the missing bytes.
  ASSERT_NE(Load(block), nullptr);
  const size_t last_needed = block.size() - 3;  // the dump's final padding is not read
  for (size_t size = 0; size < last_needed; ++size) {
    // Each prefix gets a vector of its own, so a read past the cut also leaves the vector's
    // contents, where a memory checker can notice it. Reading a prefix of the full block would
    // hide that. The loop starts at size 0, so the empty block is covered too.
    const std::vector<uint8_t> cut(block.begin(), block.begin() + size);
    EXPECT_EQ(FixModel_Init(nullptr, ModelBlock(cut.data(), cut.size()), 36, 0), nullptr) << size;
  }
}

TEST(FixModelDump, WrittenModelAndItsDumpAreByteIdentical) {
  const std::vector<uint8_t> block = testkit::WriteFam(SmallSpec());
  ModelPtr model = Load(block);
  ASSERT_NE(model, nullptr);
  // With a null buffer the dump only returns its size. The second call below writes the bytes.
  const int32_t size = FixModel_DumpModel(model.get(), nullptr, nullptr, nullptr);
  // Stops the test before the size is used for an allocation: a negative status converted to a
  // vector size would become enormous.
  ASSERT_EQ(size, static_cast<int32_t>(block.size()));
  std::vector<uint8_t> dump(size);
  EXPECT_EQ(FixModel_DumpModel(model.get(), dump.data(), nullptr, nullptr), size);
  EXPECT_EQ(dump, block);

  // Written with another payload offset, the dump moves the section behind
  // the header and says so.
  FamSpec spec = SmallSpec();
  // Only the payload's position differs from the first block, because the spec comes from the same
  // seed. Comparing this dump with the first block therefore shows that the dump does not keep the
  // position it was loaded from.
  spec.payload_offset = 172;
  const std::vector<uint8_t> moved = testkit::WriteFam(spec);
  ModelPtr far = Load(moved);
  ASSERT_NE(far, nullptr);
  std::vector<uint8_t> far_dump(FixModel_DumpModel(far.get(), nullptr, nullptr, nullptr));
  FixModel_DumpModel(far.get(), far_dump.data(), nullptr, nullptr);
  EXPECT_EQ(far_dump, block);
}

TEST(FixModelDump, NewMeansAndShiftsAreWrittenAndReadBack) {
  FamSpec spec = SmallSpec();
  const std::vector<uint8_t> block = testkit::WriteFam(spec);
  ModelPtr model = Load(block);
  ASSERT_NE(model, nullptr);
  // The garbage state's Gaussians have the last ids, so this is 19 + 3 = 22, and the replacement
  // means take 22 * 36 = 792 values.
  const int32_t total = static_cast<int32_t>(spec.GaussiansBeforeGarbage() + spec.garbage.gaussians.size());
  std::vector<int16_t> means(static_cast<size_t>(total) * 36);
  // There are 792 values, fewer than 997, so none repeats: they run from -400 to 391. A mean
  // written for the wrong Gaussian or dimension is thus certain to show.
  for (size_t i = 0; i < means.size(); ++i) means[i] = static_cast<int16_t>(i % 997 - 400);
  std::vector<int16_t> shifts(36, 3);
  // The sizing call gets the same replacement arrays as the writing call, so both describe the
  // same dump.
  std::vector<uint8_t> dump(FixModel_DumpModel(model.get(), nullptr, shifts.data(), means.data()));
  FixModel_DumpModel(model.get(), dump.data(), shifts.data(), means.data());
  ModelPtr again = Load(dump);
  ASSERT_NE(again, nullptr);
  // Runs over the states by number: -2 is garbage, -1 silence, and the regular ones end at 8 - 3 =
  // 5.
  for (int32_t state = -2; state <= FixModel_GetNumOfTotalState(again.get()) - 3; ++state) {
    for (int32_t g = 0; g < FixModel_GetNumGaussian(again.get(), state); ++g) {
      const int32_t id = FixModel_GetGaussianID(again.get(), state, g);
      // The ids must survive the dump, because the new means are indexed by id and not by state.
      ASSERT_EQ(id, FixModel_GetGaussianID(model.get(), state, g));
      const uint8_t* m = nullptr;
      const uint8_t* p = nullptr;
      const uint8_t* old_p = nullptr;
      ASSERT_EQ(FixModel_GetGaussian(again.get(), state, g, &m, &p), 0);
      // An output pointer that is not wanted may be null. The old precisions are fetched to show
      // that replacing the means leaves them alone.
      ASSERT_EQ(FixModel_GetGaussian(model.get(), state, g, nullptr, &old_p), 0);
      for (int i = 0; i < 36; ++i) {
        // The values are read through LoadI16 because the pointers lead into a byte block that may
        // start at any address.
        EXPECT_EQ(LoadI16(m + 2 * i), means[static_cast<size_t>(id) * 36 + i]);
        EXPECT_EQ(LoadI16(p + 2 * i), LoadI16(old_p + 2 * i));
      }
    }
  }
  const uint8_t* new_shifts = FixModel_GetMeanShift(again.get());
  for (int i = 0; i < 36; ++i) EXPECT_EQ(LoadI16(new_shifts + 2 * i), 3);
  // Distance shifts moved by twice the feature-shift change (2 -> 3).
  EXPECT_EQ(LoadI16(again->pool->distance_shift), spec.distance_shifts[0] + 2);
}

TEST(FixModelLoad, BlockAtAnyAlignment) {
  const std::vector<uint8_t> block = testkit::WriteFam(SmallSpec());
  // The offsets 1, 2 and 3 put the 16-bit and 32-bit fields on addresses they would not normally
  // have. Loading and the queries must not read them through aligned pointers.
  for (size_t shift : {1, 2, 3, 168}) {
    std::vector<uint8_t> holder(block.size() + shift);
    std::memcpy(holder.data() + shift, block.data(), block.size());
    // The block is passed as a bare pointer here, without a size. The holder is declared before
    // the model, so it is destroyed after it.
    ModelPtr model(FixModel_Init(nullptr, holder.data() + shift, 36, 0));
    ASSERT_NE(model, nullptr) << shift;
    EXPECT_EQ(FixModel_GetNumTotModel(model.get()), 3);
    EXPECT_EQ(FixModel_GetMaxNumState(model.get()), 3);
    EXPECT_EQ(FixModel_GetNumOfTotalState(model.get()), 8);
  }
  // The size is worked out from the block alone, without loading it. Beyond the two structs it
  // comes to 36 + 196 = 232 bytes for this spec.
  EXPECT_EQ(FixModel_GetMemoryUsage(ModelBlock(block.data(), block.size())),
            static_cast<int32_t>(sizeof(FixModel) + sizeof(FixStatePool) + 12 * 3 + 4 * (8 + 36 + 3 + 2)));
  std::vector<uint8_t> broken = block;
  // The same damage is refused by the loading test. Here the answer falls back to the bare
  // object's size and is not an error code.
  broken[161] = 'X';
  EXPECT_EQ(FixModel_GetMemoryUsage(ModelBlock(broken.data(), broken.size())),
            static_cast<int32_t>(sizeof(FixModel)));
  EXPECT_EQ(FixModel_GetMemoryUsage(ModelBlock()), 0);
}

TEST(FixModelScore, EveryStateFollowsNumpyOnRandomFrames) {
  harness::ScratchDir dir("fam_score_");
  FamSpec spec = SmallSpec(11);
  const std::vector<uint8_t> block = testkit::WriteFam(spec);
  ModelPtr model = Load(block);
  ASSERT_NE(model, nullptr);
  std::vector<int32_t> models, indices;
  // Fills two parallel lists with the model and the state index of each reference state, so entry
  // s of all three describes the same state.
  const std::vector<speech_test::RefState> states = speech_test::FamReferenceStates(spec, &models, &indices);
  std::mt19937 random(5);
  // With the default feature shift of 2 these values become -200 to 200, the range the means are
  // drawn from, so the frames lie near the models.
  std::uniform_int_distribution<int32_t> value(-50, 50);
  std::vector<std::vector<double>> frames;
  std::vector<std::vector<int32_t>> raw_frames;
  for (int f = 0; f < 24; ++f) {
    std::vector<int32_t> raw(36);
    for (int32_t& v : raw) v = value(random);
    raw_frames.push_back(raw);
    frames.emplace_back(raw.begin(), raw.end());
  }
  // One Python run scores all 24 frames. The result is laid out frame by frame, with one value per
  // state.
  const std::vector<double> reference = speech_test::ReferenceBestScores(dir.path(), frames, states);
  ASSERT_EQ(reference.size(), frames.size() * states.size());
  // Each of the 36 terms truncates (< 1 in T), the shift by P - Q + 1 and the
  // final shift by Q each lose less than one unit of their own scale.
  const double tolerance = 36.0 / std::ldexp(1.0, spec.score_shift + 1) + 1.0 / std::ldexp(1.0, spec.output_shift) + 1.0;
  for (size_t f = 0; f < frames.size(); ++f) {
    // Both calls are needed for every frame. Scaling replaces the features, and clearing the cache
    // drops the previous frame's negative scores, which would otherwise be returned again.
    FixModel_ScaleFeature(model.get(), raw_frames[f].data());
    FixModel_InitScoreCache(model.get());
    for (size_t s = 0; s < states.size(); ++s) {
      SCOPED_TRACE(testing::Message() << "frame " << f << " model " << models[s] << " state " << indices[s]);
      const double want = reference[f * states.size() + s];
      EXPECT_NEAR(FixModel_GetStateScore(model.get(), models[s], indices[s]), want, tolerance);
      // This variant takes the raw frame directly and must reach the same value as the cached
      // path.
      EXPECT_NEAR(FixModel_GetStateScoreNoBuffer(model.get(), models[s], indices[s], raw_frames[f].data()), want,
                  tolerance);
    }
  }
}

TEST(FixModelScore, KernelEdgeCases) {
  FamSpec spec = SmallSpec();
  spec.models[1][0].gaussians.clear();  // a state without Gaussians
  // Model 2's first state: two equal Gaussians.
  spec.models[2][0].gaussians[1] = spec.models[2][0].gaussians[0];
  // Model 0's first state scores positive when the features sit on its mean.
  FamGaussian& positive = spec.models[0][0].gaussians[0];
  // The score falls as the constant rises, so a strongly negative constant gives a positive score
  // when the distance is small.
  positive.constant = -30000;
  const std::vector<uint8_t> block = testkit::WriteFam(spec);
  ModelPtr model = Load(block);
  ASSERT_NE(model, nullptr);
  std::vector<int32_t> raw(36);
  // The mean is rounded down to a multiple of four, since scaling multiplies a raw feature by
  // four. A mean of 7 gives the raw value 1 and becomes 4, so the scaled feature hits it exactly
  // and the distance is zero.
  for (int i = 0; i < 36; ++i) raw[i] = positive.means[i] >> 2;
  for (int i = 0; i < 36; ++i) positive.means[i] = static_cast<int16_t>(raw[i] * 4);
  const std::vector<uint8_t> on_mean = testkit::WriteFam(spec);
  model = Load(on_mean);
  ASSERT_NE(model, nullptr);
  FixModel_ScaleFeature(model.get(), raw.data());
  FixModel_InitScoreCache(model.get());

  const int32_t empty_state = FixModel_GetStateID(model.get(), 1, 0, nullptr);
  // 7 is a value the call must overwrite, so the check for 65535 below cannot pass on a leftover.
  uint16_t best = 7;
  // With nothing to score, the lowest starting value goes through the output shift: 2147483647 >>
  // 2 is 536870911, returned negated. The best index is then 65535, meaning no Gaussian.
  EXPECT_EQ(FixModel_GetStateScoreWithIdx(model.get(), empty_state, &best, 0), -(2147483647 >> 2));
  EXPECT_EQ(best, 65535);
  const int32_t twin_state = FixModel_GetStateID(model.get(), 2, 0, nullptr);
  FixModel_GetStateScoreWithIdx(model.get(), twin_state, &best, 0);
  // Both Gaussians score the same, and the first one must keep the place. A comparison that also
  // replaced on equality would give 1.
  EXPECT_EQ(best, 0);
  // The limit keeps the first Gaussians only.
  const int32_t four = FixModel_GetStateID(model.get(), 0, 1, nullptr);
  int32_t best_score = -2147483647;
  for (int g = 0; g < 2; ++g) {
    best_score = std::max(best_score, FixModel_GetStateScoreWithGaussianID(model.get(), four, g));
  }
  // With a limit of 2 the state's result must equal the better of its first two Gaussians, scored
  // one at a time above.
  EXPECT_EQ(FixModel_GetStateScoreWithIdx(model.get(), four, &best, 2), best_score);
  EXPECT_LT(best, 2);
  // The state has Gaussians 0 to 3, so index 4 is the first one out of range.
  EXPECT_EQ(FixModel_GetStateScoreWithGaussianID(model.get(), four, 4), kFixLogSmallProb);

  // A positive score is not cached: new features change it within the frame,
  // while a cached negative score stays.
  const int32_t first = FixModel_GetStateScore(model.get(), 0, 0);
  // On the mean only the constant is left: 30000 / 4 = 7500.
  EXPECT_EQ(first, 7500);
  const int32_t cached = FixModel_GetStateScore(model.get(), 2, 1);
  ASSERT_LT(cached, 0);
  std::vector<int32_t> moved = raw;
  for (int32_t& v : moved) v += 30;
  // The cache is deliberately not cleared after this call. That is what separates a score computed
  // again from one that is remembered.
  FixModel_ScaleFeature(model.get(), moved.data());
  EXPECT_LT(FixModel_GetStateScore(model.get(), 0, 0), first);
  EXPECT_EQ(FixModel_GetStateScore(model.get(), 2, 1), cached);
  FixModel_InitScoreCache(model.get());
  EXPECT_NE(FixModel_GetStateScore(model.get(), 2, 1), cached);

  EXPECT_EQ(FixModel_GetStateScore(model.get(), 3, 0), kFixLogSmallProb);
  // Model 0 has three states, so index 9 is answered with the floor value, just like the missing
  // model 3 above.
  EXPECT_EQ(FixModel_GetStateScore(model.get(), 0, 9), kFixLogSmallProb);
  const int32_t garbage = FixModel_GetStateScore(model.get(), -2, 0);
  const int32_t silence = FixModel_GetStateScore(model.get(), -1, 5);  // index ignored
  // The combined score is the larger of the garbage and silence scores.
  EXPECT_EQ(FixModel_GetSGScore(model.get()), std::max(garbage, silence));
}

TEST(FixModelQueries, StatesGaussiansAndLanguages) {
  FamSpec spec = SmallSpec();
  const std::vector<uint8_t> block = testkit::WriteFam(spec);
  ModelPtr model = Load(block);
  ASSERT_NE(model, nullptr);
  const int16_t ids[] = {-1, 0, -2, 2, 7};
  uint32_t list[16];
  ASSERT_EQ(FixModel_GetStateList(model.get(), ids, 5, list), 7);
  // Either negative id contributes one entry of 0xFFFFFFFF, model 0 its states 0 to 2, model 2 its
  // states 4 and 5, and the unknown model 7 nothing: 1 + 3 + 1 + 2 = 7.
  const uint32_t expected[] = {0xFFFFFFFFu, 0, 1, 2, 0xFFFFFFFFu, 4, 5};
  EXPECT_EQ(std::vector<uint32_t>(list, list + 7), std::vector<uint32_t>(expected, expected + 7));
  EXPECT_EQ(FixModel_GetStateList(model.get(), ids, 5, nullptr), 7);

  struct NumStates {
    int32_t model, count;
  } counts[] = {{-2, 1}, {-1, 1}, {0, 3}, {1, 1}, {2, 2}, {3, 0}};
  for (const NumStates& c : counts) EXPECT_EQ(FixModel_GetNumState(model.get(), c.model), c.count) << c.model;

  // Gaussian ids: silence first, regular states on, the garbage state's from B.
  const int32_t b = static_cast<int32_t>(spec.GaussiansBeforeGarbage());
  EXPECT_EQ(FixModel_GetGaussianID(model.get(), -1, 1), 1);
  EXPECT_EQ(FixModel_GetGaussianID(model.get(), 0, 0), 2);
  // State 0 has the single id 2, so state 1 starts at 3 and its fourth Gaussian is 6.
  EXPECT_EQ(FixModel_GetGaussianID(model.get(), 1, 3), 6);
  EXPECT_EQ(FixModel_GetGaussianID(model.get(), -2, 2), b + 2);
  EXPECT_EQ(FixModel_GetGaussianID(model.get(), 1, 4), -5);
  // A bad Gaussian index gives -4 here but -5 from FixModel_GetGaussianID, while a missing state
  // gives -5 here. Callers cannot treat the codes alike.
  EXPECT_EQ(FixModel_GetGaussian(model.get(), 1, 4, nullptr, nullptr), -4);
  EXPECT_EQ(FixModel_GetGaussian(model.get(), 6, 0, nullptr, nullptr), -5);
  EXPECT_EQ(FixModel_GetNumGaussian(model.get(), 8), -5);
  const uint8_t* table = nullptr;
  const uint8_t* classes = nullptr;
  EXPECT_EQ(FixModel_GetRegTreeTable(model.get(), &table, &classes), 3);
  EXPECT_EQ(table[2], 3);
  EXPECT_EQ(classes[6], 1);

  uint32_t lang[2], base[2], firsts[2];
  EXPECT_EQ(FixModel_GetLangInfo(model.get(), lang, base, firsts), 2);
  EXPECT_EQ(lang[1], 20u);
  EXPECT_EQ(firsts[1], 2u);
  struct Conversion {
    int32_t model, phone, language;
  } conversions[] = {{-2, -2, 6}, {-1, -1, 6}, {0, 100, 6}, {1, 101, 6}, {2, 300, 20}, {3, -3, -1}};
  for (const Conversion& c : conversions) {
    SCOPED_TRACE(c.model);
    EXPECT_EQ(FixModel_CnvModelID2CDPhoneID(model.get(), c.model), c.phone);
    EXPECT_EQ(FixModel_CnvModelID2LangID(model.get(), c.model), c.language);
    if (c.model >= 0 && c.phone >= 0) {
      EXPECT_EQ(FixModel_CnvCDPhoneID2ModelID(model.get(), c.phone), c.model);
    }
  }
  EXPECT_EQ(FixModel_CnvCDPhoneID2ModelID(model.get(), -7), -7);
  // The result 0 is also what phone 100 gives, so it does not tell a caller that the phone is
  // unknown.
  EXPECT_EQ(FixModel_CnvCDPhoneID2ModelID(model.get(), 250), 0);  // phoneme base 2: no language

  char version[64];
  // The text has 37 characters, and the returned length also counts the terminating NUL. A null
  // buffer gives the same length.
  EXPECT_EQ(FixModel_GetVersion(version), 38);
  EXPECT_STREQ(version, "SXHD(OPS, FixModel ,4.0.0.0,20121206)");
  EXPECT_EQ(FixModel_GetVersion(nullptr), 38);
}

TEST(FixModelScore, RewardsFollowTheLanguages) {
  FamSpec spec = SmallSpec();
  const std::vector<uint8_t> block = testkit::WriteFam(spec);
  ModelPtr model = Load(block);
  ASSERT_NE(model, nullptr);
  std::vector<int32_t> raw(36, 1);
  FixModel_ScaleFeature(model.get(), raw.data());
  FixModel_InitScoreCache(model.get());
  std::vector<int32_t> plain;
  for (int32_t m = 0; m < 3; ++m) plain.push_back(FixModel_GetStateScore(model.get(), m, 0));
  const int32_t rewards[] = {-100, -7};
  // The count must equal the model's two languages. The array holds two values, so accepting 3
  // would mean reading past its end.
  EXPECT_EQ(FixModel_SetRewardScore(model.get(), 3, rewards), kFixStatusLanguageCount);
  EXPECT_EQ(FixModel_SetRewardScore(model.get(), 2, rewards), 0);
  // Rewards are part of what the scores return, so the cache is cleared after a change. Otherwise
  // negative scores from before could come back.
  FixModel_InitScoreCache(model.get());
  // Models 0 and 1 belong to the first language and model 2 to the second, so the rewards apply as
  // -100, -100 and -7.
  const int32_t added[] = {-100, -100, -7};
  for (int32_t m = 0; m < 3; ++m) EXPECT_EQ(FixModel_GetStateScore(model.get(), m, 0), plain[m] + added[m]) << m;
  EXPECT_EQ(FixModel_GetStateScoreNoBuffer(model.get(), 2, 0, raw.data()), plain[2] - 7);
  // A null array with the right count takes the rewards away again.
  EXPECT_EQ(FixModel_SetRewardScore(model.get(), 2, nullptr), 0);
  FixModel_InitScoreCache(model.get());
  EXPECT_EQ(FixModel_GetStateScore(model.get(), 2, 0), plain[2]);
  EXPECT_EQ(FixModel_SetRewardScore(nullptr, 2, nullptr), kFixStatusNotReady);
}

}  // namespace
}  // namespace vocrel

namespace vocrel {
namespace {

// The vectorisable kernel against the plain one, on models whose values span
// the whole 16-bit range (so products wrap) and every distance shift.
TEST(FixModelScore, FastKernelEqualsThePlainOne) {
  std::mt19937 random(31);
  // The count may be 0, so states without Gaussians are compared as well.
  std::uniform_int_distribution<int> any16(-32768, 32767), shift(0, 31), count(0, 5);
  std::uniform_int_distribution<int32_t> feature(-100000, 100000);
  for (int round = 0; round < 6; ++round) {
    FamSpec spec = FamSpec::Uniform(36);
    for (int i = 0; i < 36; ++i) {
      spec.feature_shifts[i] = static_cast<int16_t>(shift(random) % 4);
      spec.distance_shifts[i] = static_cast<int16_t>(shift(random));
    }
    spec.score_shift = static_cast<int16_t>(shift(random));
    // The modulus keeps Q between 0 and P, because loading refuses a block with Q above P. For P =
    // 0 it leaves only Q = 0.
    spec.output_shift = static_cast<int16_t>(shift(random) % (spec.score_shift + 1));
    auto state = [&]() {
      FamState s;
      const int n = count(random);
      for (int g = 0; g < n; ++g) {
        FamGaussian gaussian;
        gaussian.constant = static_cast<int16_t>(any16(random));
        for (int i = 0; i < 36; ++i) {
          gaussian.means.push_back(static_cast<int16_t>(any16(random)));
          gaussian.precisions.push_back(static_cast<int16_t>(any16(random)));
        }
        s.gaussians.push_back(gaussian);
      }
      return s;
    };
    spec.garbage = state();
    spec.silence = state();
    spec.models = {{state(), state(), state()}, {state(), state()}};
    const std::vector<uint8_t> block = testkit::WriteFam(spec);
    ModelPtr model = Load(block);
    ASSERT_NE(model, nullptr);
    for (int frame = 0; frame < 20; ++frame) {
      std::vector<int32_t> raw(36);
      for (int32_t& v : raw) v = feature(random);
      // Fills the scaled features inside the pool, which the reference kernel below reads
      // directly. The score cache is never cleared in this test, so the indexed call has to work
      // from the current features each time.
      FixModel_ScaleFeature(model.get(), raw.data());
      for (int32_t s = -2; s < 5; ++s) {
        for (int32_t limit : {0, 2}) {
          uint16_t fast_best = 0, plain_best = 0;
          const int32_t fast = FixModel_GetStateScoreWithIdx(model.get(), s, &fast_best, limit);
          const int32_t plain = FixStatePool_KernelReference(model->pool, s, model->pool->scaled, limit, &plain_best);
          // The comparison is exact: wrapped products and truncating shifts must agree bit for
          // bit, since a tolerance would hide a different order of operations.
          ASSERT_EQ(fast, plain) << "round " << round << " state " << s;
          ASSERT_EQ(fast_best, plain_best);
        }
      }
    }
  }
}

}  // namespace
}  // namespace vocrel
