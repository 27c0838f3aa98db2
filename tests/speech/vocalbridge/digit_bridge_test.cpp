// The digit bridge over the real libnumvoice builds copied under their
// language-specific names: choice of the current build, the reference count
// that closes both builds, and the samples reaching the engine unchanged.
#include <dlfcn.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocalbridge/digit_bridge.h"
#include "speech/vocalbridge/loader.h"
#include "tests/speech/vocalbridge/bridge_fixture.h"
#include "tools/harness/scratch_dir.h"

namespace {

using speech::vocalbridge::Libraries;

using vocalbridge_test::Mapped;

// Gives each test a library directory of its own, so a build is present only if the test installs
// it. The bridge's settings are process-wide, not held in the fixture, so they are set before and
// put back after each test.
class DigitBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(speech::vocalbridge::SetLibraryDirectory(dir_.path().c_str()));
    speech::vocalbridge::SetLanguageId(0x0409, true);
    Vsr_SetDigitUse16kModel(0);
  }
  // ReleaseDigit runs first because a failed ASSERT returns from the test before its own destroy
  // calls, which could leave a build open for the next test.
  void TearDown() override {
    ReleaseDigit();
    Vsr_SetDigitUse16kModel(0);
    speech::vocalbridge::InitDirectories();
    speech::vocalbridge::SetLanguageId(speech::vocalbridge::kNoLanguage, true);
  }
  // The 0409 in the copied name matches the language id chosen in SetUp. "8k" becomes
  // libnumvoice8k.0409.so; any other text copies the 16 kHz build. Install a given build once per
  // test, since copy_file refuses an existing target.
  void Install(const char* build) {
    std::string from = std::string(build) == "8k" ? NUMVOICE8K_LIBRARY : NUMVOICE16K_LIBRARY;
    std::filesystem::copy_file(from, dir_.File(std::string("libnumvoice") + build + ".0409.so"));
  }
  harness::ScratchDir dir_{"vocalbridge_digit_"};
};

TEST_F(DigitBridgeTest, OnlySixteenKilohertzNeedsTheSwitch) {
  Install("16k");
  void* h = Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  EXPECT_EQ(h, nullptr);  // the current build is the absent 8 kHz one
  EXPECT_EQ(Vsr_DigitStartRecognition(nullptr), -2);
  EXPECT_EQ(Vsr_DigitAddSample(nullptr, nullptr, 0), -2);
  EXPECT_EQ(Vsr_SetDigitUse16kModel(1), 1);
  h = Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Vsr_DigitStartRecognition(h), 0);
  EXPECT_EQ(Vsr_DigitDestroyRecognizer(h), 0);
  // The only recogniser is gone, so the count fell from 1 to 0 and the library handle must be null
  // again.
  EXPECT_EQ(Libraries().numvoice16k, nullptr);
}

TEST_F(DigitBridgeTest, TwoRecognisersCloseTheBuildsAtTheSecondDestroy) {
  Install("8k");
  Install("16k");
  void* a = Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  void* b = Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(speech::vocalbridge::DigitReferenceCount(), 2);
  EXPECT_EQ(Vsr_DigitDestroyRecognizer(a), 0);
  // One recogniser is left (2 - 1 = 1), so the build must still be mapped for b to work.
  EXPECT_TRUE(Mapped(dir_.File("libnumvoice8k.0409.so")));
  EXPECT_EQ(Vsr_DigitDestroyRecognizer(b), 0);
  EXPECT_EQ(speech::vocalbridge::DigitReferenceCount(), 0);
  EXPECT_FALSE(Mapped(dir_.File("libnumvoice8k.0409.so")));
  EXPECT_FALSE(Mapped(dir_.File("libnumvoice16k.0409.so")));
  EXPECT_EQ(Vsr_DigitStartRecognition(a), -2);  // nothing reaches a closed build
  // The support query opens the builds without counting.
  uint16_t language = 0xFFFF;
  // The 0xFFFF preset shows that the call really wrote the 0 checked next.
  EXPECT_EQ(Vsr_DigitGetSupportLang(&language), 1);
  EXPECT_EQ(language, 0);
}

TEST_F(DigitBridgeTest, BlocksReachTheCurrentBuildAsTheyWouldDirectly) {
  Install("8k");
  Install("16k");
  for (int flag : {0, 1}) {
    Vsr_SetDigitUse16kModel(flag);  // kept while no build is open
    void* h = Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    // This loads the original file, not the installed copy, so the reference has its own instance
    // and shares no globals with the bridge's build.
    void* direct = dlopen(flag != 0 ? NUMVOICE16K_LIBRARY : NUMVOICE8K_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(direct, nullptr);
    auto create = reinterpret_cast<void* (*)(uint16_t, const char*, const uint8_t*)>(
        dlsym(direct, "Vsr_DigitCreateRecognizer"));
    auto start = reinterpret_cast<int32_t (*)(void*)>(dlsym(direct, "Vsr_DigitStartRecognition"));
    auto add = reinterpret_cast<int32_t (*)(void*, const int16_t*, int32_t)>(
        dlsym(direct, "Vsr_DigitAddSample"));
    auto stop = reinterpret_cast<int32_t (*)(void*, uint16_t*)>(dlsym(direct, "Vsr_DigitStopRecognition"));
    auto destroy = reinterpret_cast<int32_t (*)(void*)>(dlsym(direct, "Vsr_DigitDestroyRecognizer"));
    void* reference = create(0, nullptr, nullptr);
    ASSERT_NE(reference, nullptr);
    int rate = flag != 0 ? 16000 : 8000;
    std::vector<int16_t> audio(static_cast<size_t>(rate));
    for (size_t i = 0; i < audio.size(); ++i) {
      double t = static_cast<double>(i) / rate;
      // One second of sound: a 440 Hz tone at amplitude 5000 between 0.2 s and 0.7 s, near silence
      // at 30 elsewhere.
      audio[i] = static_cast<int16_t>((t > 0.2 && t < 0.7 ? 5000 : 30) * std::sin(2 * M_PI * 440 * t));
    }
    ASSERT_EQ(Vsr_DigitStartRecognition(h), start(reference));
    // Blocks of 160 divide both lengths evenly, 50 at 8000 samples and 100 at 16000, so no tail is
    // dropped.
    for (size_t at = 0; at + 160 <= audio.size(); at += 160) {
      ASSERT_EQ(Vsr_DigitAddSample(h, audio.data() + at, 160), add(reference, audio.data() + at, 160));
    }
    // Both buffers start zeroed, so units that stop leaves unwritten compare equal.
    std::vector<uint16_t> ours(kDigitResultUnits), theirs(kDigitResultUnits);
    EXPECT_EQ(Vsr_DigitStopRecognition(h, ours.data()), stop(reference, theirs.data()));
    EXPECT_EQ(ours, theirs);
    // The reference must go before dlclose, which may unmap the code that destroys it.
    destroy(reference);
    dlclose(direct);
    // Dropping the count to zero closes the builds, which lets the next pass change the flag.
    EXPECT_EQ(Vsr_DigitDestroyRecognizer(h), 0);
  }
}

}  // namespace
