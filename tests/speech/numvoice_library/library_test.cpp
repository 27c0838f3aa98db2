// The libnumvoice deliverables as their host sees them: loaded with dlopen,
// every Vsr_Digit name resolved, each build's own trained model (size,
// checksum = CRC-32 of the body), silence-only input, and the checksum guard
// between the builds' adapted-model files and memory forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "libqeld/base/crc32.h"
#include "speech/numvoice/digit_recognizer.h"
#include "tests/speech/numvoice_library/numvoice_library.h"
#include "tools/harness/scratch_dir.h"

namespace numvoice_library {
namespace {

constexpr int32_t kBodySize = 61288;

class NumvoiceBuild : public ::testing::TestWithParam<Build> {};

// The model body a handle recognises with (the recogniser's working copy).
const std::vector<uint8_t>& RecogniserBody(void* recogniser) {
  return static_cast<numvoice::DigitRecognizer*>(recogniser)->model.body;
}

// The build's built-in body, as an untrained adapter saves it to memory.
std::vector<uint8_t> BuiltInBody(const NumvoiceLibrary& lib) {
  void* a = lib.Vsr_DigitOpenAdaptation(0, nullptr, nullptr);
  std::vector<uint8_t> body(kBodySize);
  EXPECT_EQ(lib.Vsr_DigitSaveSAModel(a, nullptr, body.data()), 0);
  lib.Vsr_DigitCloseAdaptation(a);
  return body;
}

uint32_t Checksum(const NumvoiceLibrary& lib) {
  void* r = lib.Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  uint32_t checksum = 0;
  EXPECT_EQ(lib.Vsr_DigitGetModelCheckSum(r, 0, 0, nullptr, &checksum), 0);
  lib.Vsr_DigitDestroyRecognizer(r);
  return checksum;
}

TEST_P(NumvoiceBuild, EveryNameResolvesAndTheModelIsTheBuiltInShape) {
  NumvoiceLibrary lib(GetParam().path);
  ASSERT_NE(lib.handle, nullptr) << lib.error;
  EXPECT_TRUE(lib.missing.empty()) << lib.missing.front();
  ASSERT_TRUE(lib.Usable());
  char version[49];
  EXPECT_EQ(lib.Vsr_DigitGetVersion(version), 49);
  EXPECT_STREQ(version, "SXHD(Digit,Digit-16K-36D-CHT,2.5.2.0,2010030301)");
  uint16_t language = 9;
  EXPECT_EQ(lib.Vsr_DigitGetSupportLang(&language), 1);
  EXPECT_EQ(language, 0);
  void* r = lib.Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  void* a = lib.Vsr_DigitOpenAdaptation(0, nullptr, nullptr);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(lib.Vsr_DigitGetAdaptModelSize(r, 1), kBodySize);
  EXPECT_EQ(lib.Vsr_DigitGetAdaptModelSize(a, 0), kBodySize);
  lib.Vsr_DigitDestroyRecognizer(r);
  lib.Vsr_DigitCloseAdaptation(a);
  // The checksum is the CRC-32 of the body the build carries.
  const std::vector<uint8_t> body = BuiltInBody(lib);
  EXPECT_EQ(Checksum(lib), libqeld::base::Crc32Update(0, body.data(), body.size()));
}

TEST(NumvoiceBuilds, EachBuildCarriesItsOwnModel) {
  NumvoiceLibrary wide(Builds()[0].path), narrow(Builds()[1].path);
  ASSERT_TRUE(wide.Usable() && narrow.Usable());
  EXPECT_NE(Checksum(wide), Checksum(narrow));
  EXPECT_NE(BuiltInBody(wide), BuiltInBody(narrow));
}

// Quiet brown noise at the build's rate (a seeded generator).
std::vector<int16_t> QuietNoise(size_t count, uint32_t seed) {
  std::vector<int16_t> out(count);
  double level = 0;
  for (int16_t& v : out) {
    seed = seed * 1664525u + 1013904223u;
    level = 0.995 * level + (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 8;
    v = static_cast<int16_t>(level);
  }
  return out;
}

TEST_P(NumvoiceBuild, SilenceNeverEndsAStringAndStopsAt601Frames) {
  NumvoiceLibrary lib(GetParam().path);
  ASSERT_TRUE(lib.Usable());
  const int rate = GetParam().rate;
  void* r = lib.Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  ASSERT_EQ(lib.Vsr_DigitStartRecognition(r), 0);
  const std::vector<int16_t> noise = QuietNoise(static_cast<size_t>(rate) * 8, 7);
  const int32_t chunk = rate / 10;
  int64_t fed = 0, fed_before_limit = -1;
  for (size_t at = 0; at + chunk <= noise.size(); at += chunk) {
    const int32_t result = lib.Vsr_DigitAddSample(r, noise.data() + at, chunk);
    ASSERT_NE(result, -4) << "a string ended in silence after " << fed << " samples";
    if (result == -5) {
      fed_before_limit = fed;
      fed += chunk;
      break;
    }
    ASSERT_TRUE(result == -3 || result == -14) << result;
    fed += chunk;
  }
  ASSERT_GE(fed_before_limit, 0) << "no frame limit in 8 s of silence";
  // Frame 601 is decoded once 6 warm-up frames and 601 more are complete.
  const double per_core_sample = rate / 16000.0;
  EXPECT_LT(fed_before_limit, (512 + 607 * 160) * per_core_sample + 16);
  EXPECT_GE(fed, (512 + 600 * 160) * per_core_sample);
  EXPECT_EQ(lib.Vsr_DigitCheckVoiceStart(r, 1), 0);
  uint16_t results[19];
  EXPECT_GE(lib.Vsr_DigitStopRecognition(r, results), 0);
  lib.Vsr_DigitDestroyRecognizer(r);
}

// Samples that would overfill the feature ring are refused whole (the 8 kHz
// build feeds its filter in parts, after checking the whole call).
TEST_P(NumvoiceBuild, RingTakesACallWholeOrNotAtAll) {
  NumvoiceLibrary lib(GetParam().path);
  ASSERT_TRUE(lib.Usable());
  const int rate = GetParam().rate;
  void* r = lib.Vsr_DigitCreateRecognizer(0, nullptr, nullptr);
  ASSERT_EQ(lib.Vsr_DigitStartRecognition(r), 0);
  const std::vector<int16_t> noise = QuietNoise(static_cast<size_t>(rate) * 5, 11);
  EXPECT_EQ(lib.Vsr_DigitSampleToFeature(r, noise.data(), static_cast<int32_t>(noise.size())), -13);
  EXPECT_EQ(lib.Vsr_DigitDecodeFrame(r), -14);
  ASSERT_EQ(lib.Vsr_DigitSampleToFeature(r, noise.data(), rate), 0);
  int decoded = 0;
  int32_t result;
  while ((result = lib.Vsr_DigitDecodeFrame(r)) == -3) ++decoded;
  EXPECT_EQ(result, -14);
  // One second is 16000 core samples: 97 frames, the first 6 warming up.
  EXPECT_EQ(decoded, 91);
  lib.Vsr_DigitDestroyRecognizer(r);
}

TEST_P(NumvoiceBuild, ChecksumGuardsFilesAndMemoryForms) {
  NumvoiceLibrary lib(GetParam().path);
  ASSERT_TRUE(lib.Usable());
  const std::vector<uint8_t> builtin = BuiltInBody(lib);
  std::vector<uint8_t> changed = builtin;
  changed[16 + 4 + 2] ^= 0x01;  // a mean of the silence state's first Gaussian
  uint32_t checksum = Checksum(lib);
  std::vector<uint8_t> with_checksum(4 + changed.size());
  std::memcpy(with_checksum.data(), &checksum, 4);
  std::copy(changed.begin(), changed.end(), with_checksum.begin() + 4);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* block;
    const std::vector<uint8_t>* expected;
  } cases[] = {{"memory form without checksum", &changed, &builtin},
               {"checksum in front", &with_checksum, &changed}};
  for (const Case& c : cases) {
    void* r = lib.Vsr_DigitCreateRecognizer(0, nullptr, c.block->data());
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(RecogniserBody(r), *c.expected) << c.name;
    lib.Vsr_DigitDestroyRecognizer(r);
  }
}

// An adapted-model file saved by one build is another model to the other:
// its checksum differs, so the other build recognises with its own model.
TEST(NumvoiceBuilds, AdaptedFileOfTheOtherBuildFallsBack) {
  harness::ScratchDir dir("numvoice_");
  for (int from = 0; from < 2; ++from) {
    NumvoiceLibrary saver(Builds()[from].path), loader(Builds()[1 - from].path);
    ASSERT_TRUE(saver.Usable() && loader.Usable());
    const std::string path = dir.File("adapted_" + std::to_string(Builds()[from].rate) + ".bin");
    void* a = saver.Vsr_DigitOpenAdaptation(0, nullptr, nullptr);
    ASSERT_EQ(saver.Vsr_DigitSaveSAModel(a, path.c_str(), nullptr), 0);
    saver.Vsr_DigitCloseAdaptation(a);
    void* own = saver.Vsr_DigitCreateRecognizer(0, path.c_str(), nullptr);
    void* other = loader.Vsr_DigitCreateRecognizer(0, path.c_str(), nullptr);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(other, nullptr) << "a foreign adapted file failed the creation";
    EXPECT_EQ(RecogniserBody(own), BuiltInBody(saver));
    EXPECT_EQ(RecogniserBody(other), BuiltInBody(loader)) << Builds()[from].rate << " Hz file";
    saver.Vsr_DigitDestroyRecognizer(own);
    loader.Vsr_DigitDestroyRecognizer(other);
  }
}

INSTANTIATE_TEST_SUITE_P(Builds, NumvoiceBuild, ::testing::ValuesIn(Builds()),
                         [](const ::testing::TestParamInfo<Build>& info) {
                           return std::to_string(info.param.rate / 1000) + "k";
                         });

}  // namespace
}  // namespace numvoice_library
