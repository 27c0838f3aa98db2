// The recogniser bridge: routing per rate to stand-in general recognisers
// that record their calls, libvocrel with a model file mapped from the data
// directory, the missing-symbol and null-handle answers, and the volume level.
#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/android/log_capture.h"
#include "speech/vocalbridge/loader.h"
#include "speech/vocalbridge/model_files.h"
#include "speech/vocalbridge/recognizer_bridge.h"
#include "tests/speech/vocalbridge/bridge_fixture.h"
#include "tools/testkit/speech/speech_toy_model.h"
#include "tools/testkit/speech/test_lexicon.h"

namespace {

using platform::android::LogCapture;

// Joins the texts in the order they were logged, so a test can compare both the wording and the
// sequence in one string.
std::string Lines(const LogCapture& log, const char* tag) {
  std::string out;
  for (const auto& record : log.RecordsWithTag(tag)) out += record.text;
  return out;
}

using vocalbridge_test::Mapped;

class BridgeFixture : public vocalbridge_test::BridgeDirectories {
 protected:
  void TearDown() override {
    // A test that stops early leaves its recognisers counted, and the count would keep the
    // libraries open. Clearing it lets the release below unload them before the base class takes
    // its turn.
    speech::vocalbridge::VsrReferenceCount() = 0;
    ReleaseVsr();
    BridgeDirectories::TearDown();
  }
  std::string FakeCalls(int rate) {
    void* library = rate == 8000 ? speech::vocalbridge::Libraries().vsr8k
                                 : speech::vocalbridge::Libraries().vsr16k;
    auto calls = reinterpret_cast<const char* (*)()>(dlsym(library, "FakeVsr_Calls"));
    return calls == nullptr ? "" : calls();
  }
  void InstallFakes() {
    std::filesystem::copy_file(FAKE_VSR8K_LIBRARY, libraries_ + "/libVSR8k.0409.so");
    std::filesystem::copy_file(FAKE_VSR16K_LIBRARY, libraries_ + "/libVSR16k.0409.so");
  }
};

const uint16_t* W(const char16_t* s) { return reinterpret_cast<const uint16_t*>(s); }

TEST_F(BridgeFixture, EachRateReachesItsGeneralLibrary) {
  InstallFakes();
  // Only the 8 kHz recogniser gets commands and a maximum length. The 16 kHz record must show
  // zeros, which would reveal arguments sent to the wrong library.
  const VsrGrammarEntry commands[] = {{W(u"go"), 5}, {W(u"stop"), 6}};
  VsrBridgeHandle* h8 =
      Vsr_CreateRecognizer(nullptr, 8000, nullptr, commands, 2, nullptr, 0, nullptr, 0, 3000);
  VsrBridgeHandle* h16 =
      Vsr_CreateRecognizer(nullptr, 16000, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0);
  ASSERT_NE(h8, nullptr);
  ASSERT_NE(h16, nullptr);
  EXPECT_EQ(speech::vocalbridge::VsrReferenceCount(), 2);
  EXPECT_EQ(Vsr_Is16k(h8), 0);
  EXPECT_EQ(Vsr_Is16k(h16), 1);
  int16_t samples[4] = {};
  EXPECT_EQ(Vsr_AddSample(h8, samples, 4), 3);
  EXPECT_EQ(Vsr_AddSample(h16, samples, 2), 3);
  EXPECT_EQ(Vsr_AddCommandEx(h8, W(u"x"), 1, 2, 3), 7);
  EXPECT_EQ(Vsr_StartBargeIn(h16), 11);
  EXPECT_EQ(Vsr_SetCMSData(h8, 1, 2, 3, 4), 12);
  // A general library keeps its command files under the plain names.
  EXPECT_EQ(Vsr_SaveCommandEx(h8, "cmds", 9), 0);
  EXPECT_EQ(FakeCalls(8000),
            "create 8000 2 3000\ncounts 0 0\ncmd go 5\ncmd stop 6\naddsample 8000 4 1\n"
            "addcommand 1 1 3002\ncms 1 3 7\nsave 1 9\n");
  EXPECT_EQ(FakeCalls(16000), "create 16000 0 0\ncounts 0 0\naddsample 16000 2 1\nbargein 16000 1\n");
  // No model file is mapped while general libraries serve both rates.
  EXPECT_EQ(speech::vocalbridge::Libraries().vocrel, nullptr);

  LogCapture log;
  EXPECT_EQ(Vsr_SetVerifyNBestPath(h8, 1), -1);  // the stand-in lacks it
  EXPECT_EQ(Vsr_GetResultEx(h8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr),
            -1);  // silent
  EXPECT_EQ(Lines(log, "VSR-Native"), "Fail to get Vsr_SetVerifyNBestPath()\n");

  // The count falls from 2 to 1, which keeps both libraries open, even the 8 kHz one that no
  // recogniser uses any more. The second destroy brings it to 0 and closes both.
  EXPECT_EQ(Vsr_DestroyRecognizer(h8), 0);
  EXPECT_NE(speech::vocalbridge::Libraries().vsr8k, nullptr);  // one recogniser left
  EXPECT_EQ(Vsr_DestroyRecognizer(h16), 0);
  EXPECT_EQ(speech::vocalbridge::Libraries().vsr8k, nullptr);
  EXPECT_EQ(speech::vocalbridge::Libraries().vsr16k, nullptr);
  EXPECT_FALSE(Mapped(libraries_ + "/libVSR8k.0409.so"));
}

TEST_F(BridgeFixture, NullHandleAnswers) {
  LogCapture log;
  // A null handle has two answers: -7 from the first four calls and -1 from the others. Callers
  // that test for one exact value depend on this split.
  EXPECT_EQ(Vsr_AddCommandEx(nullptr, W(u"x"), 0, 0, 0), -7);
  EXPECT_EQ(Vsr_AddSample(nullptr, nullptr, 0), -7);
  EXPECT_EQ(Vsr_Is16k(nullptr), -7);
  EXPECT_EQ(Vsr_DestroyRecognizer(nullptr), -7);
  EXPECT_EQ(Vsr_StartRecognition(nullptr), -1);
  EXPECT_EQ(Vsr_GetResultCPScore(nullptr), -1);
  EXPECT_EQ(Vsr_SetCPRejectionLevel(nullptr, 1), -1);
  EXPECT_EQ(Vsr_SetVerifyNBestPath(nullptr, 1), -1);
  // Only the last three calls log, in call order. Vsr_StartRecognition also answers -1 but leaves
  // no line.
  EXPECT_EQ(Lines(log, "VSR-Native"),
            "Fail to get lpfnVsr_GetResultCPScore()\nFail to get lpfnVsr_SetCPRejectionLevel()\n"
            "Fail to get Vsr_SetVerifyNBestPath()\n");
}

TEST_F(BridgeFixture, UnknownRateFailsWithThreeLines) {
  // With libvocrel in place, the failure comes from the rate of 11025 and not from a missing
  // library.
  std::filesystem::copy_file(VOCREL_LIBRARY, libraries_ + "/libvocrel.so");
  LogCapture log;
  EXPECT_EQ(Vsr_CreateRecognizer(nullptr, 11025, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0),
            nullptr);
  std::string lines = Lines(log, "VSR-Native");
  // Each line is searched for by itself, so other lines under the tag and the order of the three
  // do not matter.
  EXPECT_NE(lines.find("lpfnVsr_CreateRecognizer = 0x0\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("lpfnVsr_CreateRecognizerPro = 0x0\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find("lpbyVocrelBin = 0x0\n"), std::string::npos) << lines;
  // A failed create must not be counted, or the libraries could never be released afterwards.
  EXPECT_EQ(speech::vocalbridge::VsrReferenceCount(), 0);
}

TEST_F(BridgeFixture, VocrelWithoutSixteenKilohertzModelsServesOnlyEightKilohertz) {
  std::filesystem::copy_file(VOCREL_LIBRARY, libraries_ + "/libvocrel.so");
  std::vector<uint8_t> model = testkit::toy::AcousticModel();
  // Only the 8 kHz acoustic model is written, which leaves the 16 kHz rate without one.
  std::ofstream(data_ + "/Vocrel_8k.0409.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(model.data()), static_cast<std::streamsize>(model.size()));
  testkit::TestLexicon lexicon({static_cast<int32_t>(testkit::toy::kLanguage)});
  lexicon.Add(u"Go", {testkit::TestLexicon::Marked(0, {4, 5})});
  const VsrGrammarEntry commands[] = {{W(u"Go"), 2}};
  LogCapture log;
  // The same lexicon and commands succeed at 8000 Hz below, so the missing model is what makes
  // this call fail. The failure must not stand in the way of that later create.
  EXPECT_EQ(Vsr_CreateRecognizer(nullptr, 16000, lexicon.handle(), commands, 1, nullptr, 0,
                                 nullptr, 0, 0),
            nullptr);
  EXPECT_NE(Lines(log, "VSR-Native").find("lpbyVocrelBin = 0x0\n"), std::string::npos);
  VsrBridgeHandle* h =
      Vsr_CreateRecognizer(nullptr, 8000, lexicon.handle(), commands, 1, nullptr, 0, nullptr, 0, 0);
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(Mapped(data_ + "/Vocrel_8k.0409.bin"));
  EXPECT_EQ(Vsr_GetNumCommandEx(h, 1), 1);
  EXPECT_EQ(Vsr_StartBargeIn(h), -1);  // libvocrel has none
  // The bridge's pump gives what libvocrel's own gives on the same audio.
  void* direct = dlopen(VOCREL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(direct, nullptr);
  typedef void* (*CreatePro)(void*, const VsrGrammarEntry*, int32_t, const void*, int32_t,
                             const void*, int32_t, int32_t, const void*, const void*, int32_t,
                             const void*);
  auto create = reinterpret_cast<CreatePro>(dlsym(direct, "Vsr_CreateRecognizerPro"));
  auto start = reinterpret_cast<int32_t (*)(void*)>(dlsym(direct, "Vsr_StartRecognition"));
  auto add = reinterpret_cast<int32_t (*)(void*, const int16_t*, int32_t)>(dlsym(direct, "Vsr_AddSample"));
  auto destroy = reinterpret_cast<int32_t (*)(void*)>(dlsym(direct, "Vsr_DestroyRecognizer"));
  // Lexicon, commands, model bytes and rate are the same as for the bridge's recogniser, so any
  // difference in the answers must come from the bridge.
  void* reference = create(lexicon.handle(), commands, 1, nullptr, 0, nullptr, 0, 0, model.data(),
                           nullptr, 8000, nullptr);
  ASSERT_NE(reference, nullptr);
  std::vector<int16_t> audio(8000 * 2);
  for (size_t i = 0; i < audio.size(); ++i) {
    double t = static_cast<double>(i) / 8000;
    // Two seconds of sound: a 300 Hz tone that is loud from 0.4 to 1.4 seconds and nearly silent
    // around it, so the recognisers see a beginning and an end of activity.
    audio[i] = static_cast<int16_t>((t > 0.4 && t < 1.4 ? 6000 : 50) * std::sin(2 * M_PI * 300 * t));
  }
  ASSERT_EQ(Vsr_StartRecognition(h), start(reference));
  // Steps of 160 samples are 20 ms, and 16000 samples divide into exactly 100 of them, so the last
  // step does not read past the end.
  for (size_t at = 0; at < audio.size(); at += 160) {
    // The answers are compared after every step, so a difference is reported at the sample where
    // it first appears.
    ASSERT_EQ(Vsr_AddSample(h, audio.data() + at, 160), add(reference, audio.data() + at, 160)) << at;
  }
  // The reference recogniser goes before its library is closed, since the code that destroys it
  // lies in that library.
  destroy(reference);
  dlclose(direct);
  EXPECT_EQ(Vsr_DestroyRecognizer(h), 0);
  EXPECT_FALSE(Mapped(data_ + "/Vocrel_8k.0409.bin"));
  EXPECT_FALSE(Mapped(libraries_ + "/libvocrel.so"));
}

TEST(VolumeLevel, Levels) {
  // The pointer leads to no real environment, so the test holds only while CalculatesVol never
  // calls through it.
  JNIEnv* env = reinterpret_cast<JNIEnv*>(1);  // only tested for null
  struct Case {
    std::vector<int16_t> samples;
    int step16k;
    int level;
  };
  // The level is no plain measure of loudness: a single 1 among zeros gives 50, as do four samples
  // of 32000, while five samples near the limit in a row give 100. With step16k set, only every
  // second sample counts: a 1 at index 3 is seen and a 1 at index 2 is not, and six loud samples
  // shrink to three, too few for 100.
  const Case kCases[] = {
      {std::vector<int16_t>(6, 32767), 0, 100},
      {std::vector<int16_t>(6, 32767), 1, 50},   // three visited: no clipping run
      {std::vector<int16_t>(5, -32000), 0, 100},
      {std::vector<int16_t>(4, 32000), 0, 50},
      {std::vector<int16_t>(10, 0), 0, 0},
      {{0, 0, 0, 1, 0, 0}, 0, 50},
      {{0, 0, 1, 0, 0, 0}, 1, 0},  // the odd index is skipped at 16 kHz
      {{0, 0, 0, 1, 0, 0}, 1, 50},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CalculatesVol(env, c.samples.data(), static_cast<int32_t>(c.samples.size()), c.step16k),
              c.level);
  }
  int16_t one = 5;
  // A null environment, null samples or a count of zero gives level 0, the same answer as silence.
  EXPECT_EQ(CalculatesVol(nullptr, &one, 1, 0), 0);
  EXPECT_EQ(CalculatesVol(env, nullptr, 1, 0), 0);
  EXPECT_EQ(CalculatesVol(env, &one, 0, 0), 0);
}

}  // namespace
