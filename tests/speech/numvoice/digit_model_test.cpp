// The digit model context over test-kit models: the built-in shape's sizes,
// loading with the checksum guard (file and memory forms, bodies of another
// shape), Gaussian scoring with the garbage penalty and the speech test.
#include "speech/numvoice/digit_model.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tools/testkit/speech/digit_model_writer.h"
#include "tools/harness/scratch_dir.h"

namespace {

using namespace numvoice;

constexpr uint32_t kChecksum = 0x1234ABCD;

class DigitModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spec_ = testkit::DigitModelSpec::Shaped(11, 9, 4, 15, 36);
    Rebuild();
  }
  void Rebuild() {
    block_ = testkit::WriteDigitModel(spec_);
    builtin_.block = block_.data();
    builtin_.size = block_.size();
    builtin_.checksum = kChecksum;
    builtin_.garbage_count = 1;
  }
  // An adapted-model file: the checksum, then a body.
  std::string WriteFile(uint32_t checksum, const std::vector<uint8_t>& body) {
    std::string path = dir_.File("adapted" + std::to_string(files_++) + ".bin");
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(checksum >> (8 * i)));
    out.write(reinterpret_cast<const char*>(body.data()), body.size());
    return path;
  }
  std::vector<uint8_t> Body() const { return std::vector<uint8_t>(block_.begin() + 16, block_.begin() + 16 + 61288); }

  testkit::DigitModelSpec spec_;
  std::vector<uint8_t> block_;
  DigitBuiltIn builtin_;
  harness::ScratchDir dir_{"digit_model_"};
  int files_ = 0;
};

TEST_F(DigitModelTest, BuiltInShapeSizes) {
  EXPECT_EQ(block_.size(), 61548u);
  DigitModel m;
  ASSERT_EQ(DigitModelLoad(&m, builtin_, 0, 1, nullptr, nullptr), 0);
  EXPECT_EQ(m.body_size, 61288u);
  EXPECT_EQ(m.models, 11u);
  EXPECT_EQ(m.states, 100u);
  EXPECT_EQ(m.gaussians, 411u);
  EXPECT_EQ(m.first_state[1], 10u);
  EXPECT_EQ(m.first_state[10], 91u);
  EXPECT_EQ(DigitModelLoad(&m, builtin_, 0, 1, nullptr, nullptr), kDigitErrState);  // already loaded
  DigitMapper mapper = DigitMapperFor(m.models);
  EXPECT_TRUE(mapper.has_plus);
  EXPECT_FALSE(mapper.has_end);
  EXPECT_TRUE(DigitMapperFor(12).has_end);
  EXPECT_FALSE(DigitMapperFor(10).has_plus);
}

TEST_F(DigitModelTest, LoadingWithTheChecksumGuard) {
  std::vector<uint8_t> adapted = Body();
  // Move one mean of state 1 so the adapted body is recognisable.
  size_t state1 = 16 + 2224 + 4;  // body head, state 0, model 0's count
  adapted[state1 + 4] = 0x55;
  struct Case {
    const char* name;
    std::string path;
    int32_t result;
    bool adapted;
  } cases[] = {
      {"matching checksum", WriteFile(kChecksum, adapted), 0, true},
      {"other checksum", WriteFile(0xDEADBEEF, adapted), 0, false},
      {"missing file", dir_.File("none.bin"), kDigitErrModelFile, false},
      {"short body", WriteFile(kChecksum, std::vector<uint8_t>(adapted.begin(), adapted.begin() + 1000)),
       kDigitErrModelFile, false},
      {"three bytes", [this] {
         std::string p = dir_.File("three.bin");
         std::ofstream(p, std::ios::binary).write("\xCD\xAB\x34", 3);
         return p;
       }(),
       kDigitErrModelFile, false},
  };
  for (const Case& c : cases) {
    DigitModel m;
    EXPECT_EQ(DigitModelLoad(&m, builtin_, 0, 1, c.path.c_str(), nullptr), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(m.body[state1 + 4] == 0x55, c.adapted) << c.name;
    }
  }
  // A body whose Gaussian counts differ from the built-in one is refused.
  std::vector<uint8_t> reshaped = Body();
  reshaped[state1 - 16 + 16] = 0;  // state 1's Gaussian count
  reshaped[16 + 4 + 0] = 7;        // state 0's count
  DigitModel m;
  EXPECT_EQ(DigitModelLoad(&m, builtin_, 0, 1, WriteFile(kChecksum, reshaped).c_str(), nullptr), kDigitErrModelFile);
  // The memory form: checksum in front, or the built-in model.
  std::vector<uint8_t> memory = {0xCD, 0xAB, 0x34, 0x12};
  memory.insert(memory.end(), adapted.begin(), adapted.end());
  DigitModel from_memory;
  ASSERT_EQ(DigitModelLoad(&from_memory, builtin_, 0, 0, nullptr, memory.data()), 0);
  EXPECT_EQ(from_memory.body[state1 + 4], 0x55);
  memory[0] = 0;
  DigitModel fallback;
  ASSERT_EQ(DigitModelLoad(&fallback, builtin_, 0, 0, nullptr, memory.data()), 0);
  EXPECT_NE(fallback.body[state1 + 4], 0x55);
  DigitModel bad_language;
  EXPECT_EQ(DigitModelLoad(&bad_language, builtin_, 28, 1, nullptr, nullptr), kDigitErrLanguage);
}

TEST_F(DigitModelTest, HostileBuiltInBlocksAreRefused) {
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;
  } cases[] = {
      {"body size past the block", 0, 70000},
      {"Gaussian total", 12, 410},
      {"state count", 8, 0x10000},
      {"dimension", 20, 0},
      {"state offset", 16 + 61288, 0xFFFF},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = block_;
    for (int i = 0; i < 4 && c.offset + i < bad.size(); ++i) {
      if (c.name == std::string("state offset") && i >= 2) break;
      bad[c.offset + i] = static_cast<uint8_t>(c.value >> (8 * i));
    }
    DigitBuiltIn b = builtin_;
    b.block = bad.data();
    EXPECT_FALSE(DigitBuiltInValid(b)) << c.name;
    DigitModel m;
    EXPECT_EQ(DigitModelLoad(&m, b, 0, 1, nullptr, nullptr), kDigitErrModelFile) << c.name;
  }
}

TEST_F(DigitModelTest, ScoringGarbagePenaltyAndSpeechTest) {
  // State 0: garbage Gaussian 0 constant -100; silence Gaussians constant
  // -5000; speech-test Gaussians (last 8) constant -900000.
  for (size_t g = 0; g < 15; ++g) {
    spec_.silence.gaussians[g].constant = g == 0 ? -100 : g < 7 ? -5000 : -900000;
  }
  // State 1: the second Gaussian has means 8 (one feature unit) and constant -10.
  spec_.models[0][0].gaussians[1].means.assign(36, 8);
  spec_.models[0][0].gaussians[1].constant = -10;
  Rebuild();
  std::vector<int32_t> x(36, 1);
  DigitModel recogniser, adapter;
  ASSERT_EQ(DigitModelLoad(&recogniser, builtin_, 0, 1, nullptr, nullptr), 0);
  ASSERT_EQ(DigitModelLoad(&adapter, builtin_, 0, 0, nullptr, nullptr), 0);
  int32_t best = 0;
  // x = 1 shifted by 3 is 8: distance 0 to Gaussian 1, 36 * 64 >> 6 = 36 to the others.
  EXPECT_EQ(DigitModelStateScore(recogniser, 1, x.data(), &best), -10);
  EXPECT_EQ(best, 1);
  EXPECT_EQ(DigitModelEmission(recogniser, 1, x.data()), -10 >> 5);
  EXPECT_EQ(DigitModelStateScore(recogniser, 0, x.data(), &best), -136);
  EXPECT_EQ(best, 0);
  EXPECT_EQ(DigitModelStateScore(adapter, 0, x.data(), &best), -5036);  // no garbage in adaptation
  EXPECT_EQ(best, 1);
  recogniser.garbage_penalty = -100000;
  EXPECT_EQ(DigitModelStateScore(recogniser, 0, x.data(), &best), -5036);
  // Silence: the best of the first 7 is far above the speech-test Gaussians.
  EXPECT_EQ(DigitModelDetectSILFea(recogniser, x.data()), 1);
  // Positive values never count: with every constant large, no Gaussian scores.
  for (auto& g : spec_.models[0][1].gaussians) g.constant = 1 << 20;
  Rebuild();
  DigitModel positive;
  ASSERT_EQ(DigitModelLoad(&positive, builtin_, 0, 1, nullptr, nullptr), 0);
  EXPECT_EQ(DigitModelStateScore(positive, 2, x.data(), &best), kDigitImpossible);
  EXPECT_EQ(best, -1);
  EXPECT_EQ(DigitModelStateScore(positive, 100, x.data(), &best), kDigitImpossible);
}

// Features far outside the front end's range (a stored block can hold any
// value) saturate the distance instead of wrapping into a good score.
TEST_F(DigitModelTest, HugeFeaturesSaturate) {
  DigitModel m;
  ASSERT_EQ(DigitModelLoad(&m, builtin_, 0, 0, nullptr, nullptr), 0);
  struct Case {
    int32_t value;
  } cases[] = {{1 << 30}, {-(1 << 30)}, {2147483647}, {-2147483647 - 1}};
  for (const Case& c : cases) {
    std::vector<int32_t> x(36, c.value);
    int32_t best = 0;
    EXPECT_EQ(DigitModelStateScoreShifted(m, 1, x.data(), &best), INT32_MIN) << c.value;
    EXPECT_EQ(best, 0) << c.value;
  }
}

}  // namespace
