// The Vsr_Digit interface over a test-kit model of the built-in shape (this
// test supplies the build's model): languages, version, handles, options,
// checksums and sizes, PCM intake through the front end.
#include "speech/numvoice/digit_api.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "speech/numvoice/digit_recognizer.h"
#include "tools/testkit/speech/digit_model_writer.h"
#include "tools/harness/scratch_dir.h"

namespace numvoice {

// The model of this test build: the built-in shape, checksum 0x5EED5EED.
const DigitBuiltIn& DigitBuiltInModel() {
  // The block is built once, on the first call, and must live as long as the program: the
  // descriptor below holds only a raw pointer into it. A block local to one call would leave later
  // users of the model with a dangling pointer.
  static const std::vector<uint8_t> block = [] {
    testkit::DigitModelSpec spec = testkit::DigitModelSpec::Shaped(11, 9, 4, 15, 36);
    for (auto& g : spec.silence.gaussians) g.constant = -1;
    return testkit::WriteDigitModel(spec);
  }();
  static const DigitBuiltIn builtin{block.data(), block.size(), 0x5EED5EED, 1};
  return builtin;
}

}  // namespace numvoice

namespace {

TEST(DigitInterface, LanguagesAndVersion) {
  // 99 is not a supported code, so reading 0 afterwards proves that the call wrote the language.
  // The returned 1 is a separate value from that code.
  uint16_t language = 99;
  EXPECT_EQ(Vsr_DigitGetSupportLang(&language), 1);
  EXPECT_EQ(language, 0);
  // With no buffer the call still answers the size to allocate: 48 characters of the string below
  // plus the terminator make 49.
  EXPECT_EQ(Vsr_DigitGetVersion(nullptr), 49);
  char version[49];
  EXPECT_EQ(Vsr_DigitGetVersion(version), 49);
  EXPECT_STREQ(version, "SXHD(Digit,Digit-16K-36D-CHT,2.5.2.0,2010030301)");
  for (uint16_t l : {uint16_t{1}, uint16_t{27}, uint16_t{28}, uint16_t{0xFFFF}}) {
    EXPECT_EQ(Vsr_DigitCreateRecognizer(l, nullptr, nullptr), nullptr) << l;
    EXPECT_EQ(Vsr_DigitOpenAdaptation(l, nullptr, nullptr), nullptr) << l;
  }
  uint32_t checksum = 0;
  // Both calls pass a null handle and differ only in the language: 5 is refused with -1 before the
  // handle is looked at, while 0 passes that check and reaches the handle's -6.
  EXPECT_EQ(Vsr_DigitGetModelCheckSum(nullptr, 0, 5, nullptr, &checksum), -1);  // language before handle
  EXPECT_EQ(Vsr_DigitGetModelCheckSum(nullptr, 0, 0, nullptr, &checksum), -6);
}

// The interface has its own code for a null handle: DigitAdapterGetModelCheckSum, called directly,
// answers a null adapter with -10 instead.
TEST(DigitInterface, NullHandlesAnswerMinusSix) {
  int16_t pcm[4] = {};
  uint16_t results[19];
  uint8_t block[8] = {};
  char text[32];
  EXPECT_EQ(Vsr_DigitDestroyRecognizer(nullptr), -6);
  EXPECT_EQ(Vsr_DigitStartRecognition(nullptr), -6);
  EXPECT_EQ(Vsr_DigitAddSample(nullptr, pcm, 4), -6);
  EXPECT_EQ(Vsr_DigitSampleToFeature(nullptr, pcm, 4), -6);
  EXPECT_EQ(Vsr_DigitDecodeFrame(nullptr), -6);
  EXPECT_EQ(Vsr_DigitStopRecognition(nullptr, results), -6);
  EXPECT_EQ(Vsr_DigitSetNBestOption(nullptr, 1, nullptr), -6);
  EXPECT_EQ(Vsr_DigitSetGarbagePenalty(nullptr, 1, 1), -6);
  EXPECT_EQ(Vsr_DigitGetAdaptModelSize(nullptr, 1), -6);
  EXPECT_EQ(Vsr_DigitCheckVoiceStart(nullptr, 0), -6);
  EXPECT_EQ(Vsr_DigitCloseAdaptation(nullptr), -6);
  EXPECT_EQ(Vsr_DigitGetScript(nullptr, 0, text), -6);
  EXPECT_EQ(Vsr_DigitStartSetAdaptData(nullptr, 0), -6);
  EXPECT_EQ(Vsr_DigitStartSetAdaptDataAuto(nullptr, "1"), -6);
  EXPECT_EQ(Vsr_DigitSetAdaptData(nullptr, pcm, 4), -6);
  EXPECT_EQ(Vsr_DigitStopSetAdaptData(nullptr, 1), -6);
  EXPECT_EQ(Vsr_DigitSetAdaptFeature(nullptr, 0, 8, block), -6);
  EXPECT_EQ(Vsr_DigitGetAdaptFeature(nullptr, 0, nullptr), -6);
  EXPECT_EQ(Vsr_DigitDelAdaptFeature(nullptr, 0), -6);
  EXPECT_EQ(Vsr_DigitSetMaxAdapt(nullptr, 10), -6);
  EXPECT_EQ(Vsr_DigitAdaptTrain(nullptr), -6);
  EXPECT_EQ(Vsr_DigitSaveSAModel(nullptr, nullptr, block), -6);
}

TEST(DigitInterface, RecogniserOptionsSizesAndChecksums) {
  void* r = Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  // The adapter handle in AdapterScriptsAndSlots reports the same size, there with 0 as the second
  // argument.
  EXPECT_EQ(Vsr_DigitGetAdaptModelSize(r, 1), 61288);
  uint32_t checksum = 0;
  EXPECT_EQ(Vsr_DigitGetModelCheckSum(r, 0, 0, nullptr, &checksum), 0);
  EXPECT_EQ(checksum, 0x5EED5EEDu);
  harness::ScratchDir dir("digit_api_");
  std::string file = dir.File("model.bin");
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next call reads them. The first four, lowest byte first, give 0x04030201; the fifth plays no
  // part.
  std::ofstream(file, std::ios::binary).write("\x01\x02\x03\x04\x05", 5);
  EXPECT_EQ(Vsr_DigitGetModelCheckSum(r, 0, 0, file.c_str(), &checksum), 0);
  EXPECT_EQ(checksum, 0x04030201u);
  // Two bytes cannot fill a 32-bit checksum, and the result is the same -7 as for a file that does
  // not exist.
  std::string short_file = dir.File("short.bin");
  std::ofstream(short_file, std::ios::binary).write("\x01\x02", 2);
  EXPECT_EQ(Vsr_DigitGetModelCheckSum(r, 0, 0, short_file.c_str(), &checksum), -7);
  EXPECT_EQ(Vsr_DigitGetModelCheckSum(r, 0, 0, dir.File("none").c_str(), &checksum), -7);
  // The stored penalty is the argument times 100,000: 30000 becomes 3,000,000,000, above the
  // signed 32-bit maximum of 2,147,483,647, so the field has to be wider.
  EXPECT_EQ(Vsr_DigitSetGarbagePenalty(r, 1, 30000), 0);
  EXPECT_EQ(static_cast<numvoice::DigitRecognizer*>(r)->model.garbage_penalty, int64_t{3000000000});  // past 32 bits

  uint16_t results[20 * 19];
  EXPECT_EQ(Vsr_DigitStopRecognition(r, results), -10);  // not running
  // Start and stop must alternate: a stop before any start and a second start both answer -10.
  ASSERT_EQ(Vsr_DigitStartRecognition(r), 0);
  EXPECT_EQ(Vsr_DigitStartRecognition(r), -10);
  std::vector<int16_t> pcm(1000, 0);
  EXPECT_EQ(Vsr_DigitAddSample(r, pcm.data(), 0), -3);
  EXPECT_EQ(Vsr_DigitAddSample(r, pcm.data(), 100), -14);
  EXPECT_EQ(Vsr_DigitStopRecognition(r, results), -7);  // nothing decoded
  EXPECT_EQ(Vsr_DigitCheckVoiceStart(r, 1), 0);
  EXPECT_EQ(Vsr_DigitDestroyRecognizer(r), 0);
}

TEST(DigitInterface, MissingModelFileFailsCreation) {
  harness::ScratchDir dir("digit_api_");
  EXPECT_EQ(Vsr_DigitCreateRecognizer(0, dir.File("absent.bin").c_str(), nullptr), nullptr);
  EXPECT_EQ(Vsr_DigitOpenAdaptation(0, dir.File("absent.bin").c_str(), nullptr), nullptr);
  std::string other = dir.File("other.bin");
  // The length is given explicitly because the literal holds zero bytes, which would end it as a C
  // string. These four bytes are read as a checksum that differs from 0x5EED5EED, so creation
  // succeeds where an absent file makes it fail.
  std::ofstream(other, std::ios::binary).write("\x00\x00\x00\x00", 4);
  void* r = Vsr_DigitCreateRecognizer(0, other.c_str(), nullptr);  // other checksum: built-in model
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Vsr_DigitDestroyRecognizer(r), 0);
}

TEST(DigitInterface, AdapterScriptsAndSlots) {
  void* a = Vsr_DigitOpenAdaptation(0, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  char text[64];
  // Script 0 answers 10 where script 3 answers a plain 0; index 10 is already out of range.
  EXPECT_EQ(Vsr_DigitGetScript(a, 0, text), 10);
  EXPECT_EQ(Vsr_DigitGetScript(a, 3, text), 0);
  EXPECT_EQ(Vsr_DigitGetScript(a, 10, text), -8);
  EXPECT_EQ(Vsr_DigitGetAdaptModelSize(a, 0), 61288);
  EXPECT_EQ(Vsr_DigitAdaptTrain(a), -10);  // nothing kept
  EXPECT_EQ(Vsr_DigitStopSetAdaptData(a, 1), -10);  // not recording
  EXPECT_EQ(Vsr_DigitGetAdaptFeature(a, 0, nullptr), -10);
  // The maximum has to be set before recording starts; the same call further down is refused while
  // a slot is in use.
  EXPECT_EQ(Vsr_DigitSetMaxAdapt(a, 15), 15);
  ASSERT_EQ(Vsr_DigitStartSetAdaptData(a, 1), 0);
  std::vector<int16_t> pcm(2000, 0);
  EXPECT_EQ(Vsr_DigitSetAdaptData(a, pcm.data(), static_cast<int32_t>(pcm.size())), -3);
  EXPECT_EQ(Vsr_DigitSetMaxAdapt(a, 20), -10);  // a slot holds a recording
  // The -3 above did not end the recording, so this stop still succeeds; its 0 discards the
  // sentence rather than keeping it.
  EXPECT_EQ(Vsr_DigitStopSetAdaptData(a, 0), 0);
  EXPECT_EQ(Vsr_DigitCloseAdaptation(a), 0);
}

}  // namespace
