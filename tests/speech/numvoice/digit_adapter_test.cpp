// The digit adaptation over a test-kit model whose digit models each answer
// one feature: scripted and free recordings aligned as frames arrive, MAP
// training of the means, saved models read back by the recogniser's loader,
// and the feature blocks with every check of a hostile block.
#include "speech/numvoice/digit_adapter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/testkit/speech/digit_model_writer.h"
#include "tools/harness/scratch_dir.h"

namespace {

using namespace numvoice;

constexpr uint32_t kChecksum = 0xC0FFEE11;

class DigitAdaptation : public ::testing::Test {
 protected:
  void SetUp() override {
    block_ = testkit::WriteDigitModel(testkit::DigitModelSpec::FeatureKeyed());
    builtin_ = {block_.data(), block_.size(), kChecksum, 1};
    d_ = DigitAdapterOpen(builtin_, 0, nullptr, nullptr);
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(DigitAdapterClose(d_), 0); }

  // Speaks the models with `value` as their feature, 36 frames each (four
  // a state), with silence around; returns the last result.
  int32_t Speak(const std::vector<int>& models, int value = 12, int closing = 125) {
    int32_t result = 0;
    auto frames = [&](int model, int count) {
      for (int i = 0; i < count && result != -4; ++i) {
        int8_t f[kDigitFeatureCount] = {};
        if (model >= 0) f[3 * model] = static_cast<int8_t>(value);
        result = DigitAdapterPushFeatures(d_, f);
      }
    };
    frames(-1, 15);
    for (int m : models) {
      frames(m, 36);
      frames(-1, 4);
    }
    frames(-1, closing);
    return result;
  }
  int16_t Mean(const DigitModel& m, uint32_t state, uint32_t g, int k) {
    const uint8_t* p = m.body.data() + m.state_offset[state] + 4 + g * 4 * m.dimension + 2 * k;
    return static_cast<int16_t>(p[0] | (p[1] << 8));
  }

  std::vector<uint8_t> block_;
  DigitBuiltIn builtin_;
  DigitAdapter* d_ = nullptr;
  harness::ScratchDir dir_{"digit_adapt_"};
};

TEST_F(DigitAdaptation, ScriptTexts) {
  char text[64];
  EXPECT_EQ(DigitAdapterGetScript(d_, 0, text), 10);
  EXPECT_STREQ(text, "1-1-0-0-6-6");
  EXPECT_EQ(DigitAdapterGetScript(d_, 3, text), 0);
  EXPECT_STREQ(text, "5-5-2-8-2-2");
  EXPECT_EQ(DigitAdapterGetScript(d_, 6, text), 0);
  EXPECT_STREQ(text, "2-3-4-6-9-0");  // the plus model is not spoken without an end model
  EXPECT_EQ(DigitAdapterGetScript(d_, 10, text), -8);
  EXPECT_EQ(DigitAdapterGetScript(d_, -1, text), -8);
}

TEST_F(DigitAdaptation, RecordTrainSaveAndLoadBack) {
  ASSERT_EQ(DigitAdapterStartScript(d_, 0), 0);
  EXPECT_EQ(DigitAdapterStartScript(d_, 1), -10);  // already recording
  EXPECT_EQ(Speak({1, 1, 0, 0, 6, 6}), -4);
  ASSERT_EQ(DigitAdapterStop(d_, 1), 0);
  EXPECT_EQ(d_->kept, 1);
  // Identical states let the alignment keep each digit in its first state.
  uint32_t state = d_->model.first_state[1];
  int16_t before = Mean(d_->model, state, 0, 3);
  int16_t silence_before = Mean(d_->model, 0, 1, 0);
  ASSERT_EQ(DigitAdapterTrain(d_), 0);
  // The spoken 12 (96 shifted) pulls digit 1's mean up from 80.
  bool moved = false;
  for (uint32_t g = 0; g < 4; ++g) moved = moved || Mean(d_->model, state, g, 3) > before;
  EXPECT_TRUE(moved);
  EXPECT_EQ(Mean(d_->model, 0, 1, 0), silence_before);  // state 0 is never changed
  EXPECT_EQ(d_->kept, 0);
  EXPECT_EQ(DigitAdapterTrain(d_), -10);  // nothing kept now

  std::string path = dir_.File("adapted.bin");
  ASSERT_EQ(DigitAdapterSave(d_, path.c_str(), nullptr), 0);
  DigitModel from_file;
  ASSERT_EQ(DigitModelLoad(&from_file, builtin_, 0, 1, path.c_str(), nullptr), 0);
  EXPECT_EQ(from_file.body, d_->model.body);
  // The memory form is the body alone: without the checksum in front the
  // loader keeps the built-in model.
  std::vector<uint8_t> memory(d_->model.body.size());
  ASSERT_EQ(DigitAdapterSave(d_, nullptr, memory.data()), 0);
  DigitModel fallback;
  ASSERT_EQ(DigitModelLoad(&fallback, builtin_, 0, 1, nullptr, memory.data()), 0);
  EXPECT_NE(fallback.body, d_->model.body);
  EXPECT_EQ(DigitAdapterSave(d_, nullptr, nullptr), -9);
  EXPECT_EQ(DigitAdapterSave(d_, dir_.File("no/such/dir.bin").c_str(), nullptr), -9);
}

// The model checksum of an adapter, and the state codes when there is no
// open adapter or no model.
TEST_F(DigitAdaptation, ModelChecksumQuery) {
  EXPECT_EQ(DigitAdapterGetModelCheckSum(d_), static_cast<int64_t>(kChecksum)) << "above 2^31, not negative";
  DigitAdapter closed;
  DigitAdapter unloaded;
  unloaded.open = true;
  struct Case {
    const char* name;
    const DigitAdapter* adapter;
    int64_t expected;
  } cases[] = {{"no adapter", nullptr, -10}, {"not opened", &closed, -10}, {"no model", &unloaded, -12}};
  for (const Case& c : cases) EXPECT_EQ(DigitAdapterGetModelCheckSum(c.adapter), c.expected) << c.name;
}

TEST_F(DigitAdaptation, RecordingLimits) {
  ASSERT_EQ(DigitAdapterStartScript(d_, 2), 0);
  int32_t result = 0;
  for (int i = 0; i < 601 && result != -5; ++i) {
    int8_t f[kDigitFeatureCount] = {};
    f[0] = static_cast<int8_t>(i % 2 ? 12 : 0);  // never a closing silence run
    result = DigitAdapterPushFeatures(d_, f);
  }
  EXPECT_EQ(result, -5);
  EXPECT_EQ(DigitAdapterStop(d_, 0), 0);
  EXPECT_TRUE(d_->slots[2].Empty());
  EXPECT_EQ(DigitAdapterStop(d_, 0), -10);
  EXPECT_EQ(DigitAdapterStartScript(d_, 10), -8);
}

TEST_F(DigitAdaptation, FreeStringsStopAtUnknownIds) {
  struct Case {
    const char* text;
    size_t positions;  // 1 + 10 per model
  } cases[] = {{"1-2-3", 31}, {"1-2-101-4", 21}, {"7S8", 21}, {"x-1", 1}, {"100-5", 21}};
  for (const Case& c : cases) {
    ASSERT_EQ(DigitAdapterStartFree(d_, c.text), 0) << c.text;
    EXPECT_EQ(d_->slots[d_->slot].sequence.size(), c.positions) << c.text;
    ASSERT_EQ(DigitAdapterStop(d_, 0), 0);
  }
  // Once the kept sentences fill every slot, no free recording has a slot.
  for (int slot = 0; slot < 10; ++slot) {
    ASSERT_EQ(DigitAdapterStartFree(d_, "5"), 0);
    Speak({5});
    ASSERT_EQ(DigitAdapterStop(d_, 1), 0);
  }
  EXPECT_EQ(d_->kept, 10);
  EXPECT_EQ(DigitAdapterStartFree(d_, "5"), -10);
}

TEST_F(DigitAdaptation, FeatureBlocksRoundTripAndRefuseDamage) {
  ASSERT_EQ(DigitAdapterStartScript(d_, 4), 0);
  Speak({7, 7, 9, 6, 9, 9});
  ASSERT_EQ(DigitAdapterStop(d_, 1), 0);
  int32_t length = DigitAdapterGetFeature(d_, 4, nullptr);
  ASSERT_GT(length, 0);
  std::vector<uint8_t> block(length);
  ASSERT_EQ(DigitAdapterGetFeature(d_, 4, block.data()), 0);
  ASSERT_EQ(DigitAdapterSetFeature(d_, 4, length, block.data()), 0);
  EXPECT_EQ(d_->kept, 1);  // the slot already held a kept sentence
  std::vector<uint8_t> again(length);
  ASSERT_EQ(DigitAdapterGetFeature(d_, 4, again.data()), 0);
  EXPECT_EQ(again, block);

  const uint32_t s = static_cast<uint32_t>(d_->slots[4].sequence.size());
  const size_t back_at = 20 + ((2 * s + 3) & ~3u) + 4 * s;
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    int64_t length_change;
    int32_t slot;
    int32_t result;
  } cases[] = {
      {"trailer", block.size() - 1, 0x00, 0, 4, -17},
      {"language", 0, 1, 0, 4, -17},
      {"other slot", 4, 5, 0, 4, -17},
      {"frames used above allocated", 8, 0xFF, 0, 4, -17},
      {"no positions", 12, 0, 0, 4, -17},
      {"state past the model", 20, 0xFF, 0, 4, -17},
      {"backpointer 3", back_at, 3, 0, 4, -17},
      {"length", 0, 0, -4, 4, -17},
      {"slot past the count", 4, 10, 0, 10, -10},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = block;
    if (c.name == std::string("no positions")) {
      std::memset(&bad[12], 0, 4);
    } else if (c.name == std::string("state past the model")) {
      bad[20] = 0xFF;
      bad[21] = 0xFF;
    } else if (c.length_change == 0) {
      bad[c.offset] = c.value;
    }
    if (c.name == std::string("length")) {
      // Drop four bytes but keep a trailer at the end.
      bad.erase(bad.end() - 8, bad.end() - 4);
    }
    EXPECT_EQ(DigitAdapterSetFeature(d_, c.slot, static_cast<int64_t>(bad.size()), bad.data()), c.result) << c.name;
    std::vector<uint8_t> now(length);
    ASSERT_EQ(DigitAdapterGetFeature(d_, 4, now.data()), 0) << c.name;
    EXPECT_EQ(now, block) << c.name;  // the slot is as it was
  }
  EXPECT_EQ(DigitAdapterDelFeature(d_, 4), 0);
  EXPECT_EQ(d_->kept, 0);
  EXPECT_EQ(DigitAdapterGetFeature(d_, 4, nullptr), -10);
  EXPECT_EQ(DigitAdapterSetMaxAdapt(d_, 5), 10);
  EXPECT_EQ(DigitAdapterSetMaxAdapt(d_, 12), 12);
}

// A slot array asked for more elements than memory can address is refused
// as a result and keeps what it holds; growing keeps the held elements and
// zeroes the new ones.
TEST(DigitSlotArrays, RefuseWhatCannotBeHeldAndGrowInPlace) {
  DigitArray<int32_t> array;
  ASSERT_TRUE(array.Resize(2));
  array[0] = 7;
  array[1] = -3;
  EXPECT_FALSE(array.Resize(SIZE_MAX / 2));
  ASSERT_TRUE(array.Resize(4));
  EXPECT_EQ(std::vector<int32_t>(array.begin(), array.end()), (std::vector<int32_t>{7, -3, 0, 0}));
}

// Lines of 16-bit little-endian units: the line feed is kept with a
// terminator after it, a full buffer ends the read without one, and a file
// that ends inside a line reads as its end.
TEST(DigitLines, ReadsUnitsUpToTheLineFeed) {
  harness::ScratchDir dir("digit_lines_");
  const std::vector<uint16_t> text = {'1', 0x4E2D, '\n', '2', '3', '4', '5'};
  std::vector<uint8_t> le;
  for (uint16_t u : text) {
    le.push_back(static_cast<uint8_t>(u));
    le.push_back(static_cast<uint8_t>(u >> 8));
  }
  FILE* file = std::fopen(dir.File("lines").c_str(), "w+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(le.data(), 1, le.size(), file), le.size());
  std::fclose(file);
  file = std::fopen(dir.File("lines").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  uint16_t line[8];
  std::memset(line, 0xAB, sizeof(line));
  EXPECT_EQ(fgetuns(line, 8, file), 2);
  EXPECT_EQ(std::vector<uint16_t>(line, line + 5), (std::vector<uint16_t>{'1', 0x4E2D, '\n', 0, 0xABAB}));
  EXPECT_EQ(fgetuns(line, 3, file), 3);  // the count first: no terminator
  EXPECT_EQ(std::vector<uint16_t>(line, line + 4), (std::vector<uint16_t>{'2', '3', '4', 0}));
  EXPECT_EQ(fgetuns(line, 8, file), 0);  // "5" and then the end of the file
  EXPECT_EQ(fgetuns(line, 8, file), 0);
  std::rewind(file);
  EXPECT_EQ(fgetuns(nullptr, 8, file), 0);
  EXPECT_EQ(fgetuns(line, 0, file), 0);
  EXPECT_EQ(fgetuns(line, 8, nullptr), 0);
  EXPECT_EQ(fgetuns(line, 8, file), 2);  // the refusals read nothing
  std::fclose(file);
}

}  // namespace
