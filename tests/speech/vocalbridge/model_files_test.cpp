// Model file mapping, seen where the process sees it: /proc/self/maps for
// the mappings and /proc/self/fd for the open files.
#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/android/log_capture.h"
#include "speech/vocalbridge/loader.h"
#include "speech/vocalbridge/model_files.h"
#include "tests/speech/vocalbridge/bridge_fixture.h"

namespace {

using speech::vocalbridge::kAcousticModel;
using speech::vocalbridge::kConfidenceModel;
using speech::vocalbridge::kVoiceDetectionModel;
using speech::vocalbridge::Model;

using vocalbridge_test::Mapped;
using vocalbridge_test::OpenFile;

void WriteFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
  // before any test maps it.
  std::ofstream(path, std::ios::binary) << content;
}

// The order is acoustic, confidence, voice detection. The tests cast the index to ModelKind, so it
// must follow that enum. The third name carries no language part.
const char* const kModels8k[] = {"Vocrel_8k.0409.bin", "Vocrel_8k_CP.0409.bin", "Vocrel_8k_GB.bin"};
const char* const kModels16k[] = {"Vocrel_16k.0409.bin", "Vocrel_16k_CP.0409.bin",
                                  "Vocrel_16k_GB.bin"};

class ModelFilesTest : public vocalbridge_test::BridgeDirectories {
 protected:
  void SetUp() override {
    BridgeDirectories::SetUp();
    // The base SetUp has to run first, since the copy goes into the directory named by its member.
    std::filesystem::copy_file(VOCREL_LIBRARY, libraries_ + "/libvocrel.so");
  }
  void TearDown() override {
    // ReleaseVsrSO releases nothing while the count is above zero. A test that stops early may
    // leave it at 1, so it is cleared before the release.
    speech::vocalbridge::VsrReferenceCount() = 0;
    ReleaseVsrSO();
    BridgeDirectories::TearDown();
  }
  // The tag in front of the name makes each file's content tell its directory, as in
  // "data:Vocrel_8k.0409.bin".
  void WriteModels(const std::string& directory, const char* const* names, const char* tag) {
    for (int i = 0; i < 3; ++i) WriteFile(directory + "/" + names[i], std::string(tag) + names[i]);
  }
  // Reads the mapped bytes by address and size, because a mapping has no terminator. A model that
  // is not mapped gives an empty string.
  std::string ModelText(int rate, speech::vocalbridge::ModelKind kind) {
    const speech::vocalbridge::ModelFile* m = Model(rate, kind);
    if (m->address == nullptr) return "";
    return std::string(static_cast<const char*>(m->address), m->size);
  }
};

TEST_F(ModelFilesTest, DataDirectoryWinsWholeAndReleaseLeavesNothing) {
  // The 8 kHz models lie in both directories and the 16 kHz ones only in the data directory, so
  // the text read back shows which directory was used.
  WriteModels(data_, kModels8k, "data:");
  WriteModels(libraries_, kModels8k, "lib:");
  WriteModels(data_, kModels16k, "data:");
  ASSERT_EQ(LoadVsrSO(nullptr), 1);
  for (int kind = 0; kind < 3; ++kind) {
    auto k = static_cast<speech::vocalbridge::ModelKind>(kind);
    EXPECT_EQ(ModelText(8000, k), std::string("data:") + kModels8k[kind]);
    EXPECT_EQ(ModelText(16000, k), std::string("data:") + kModels16k[kind]);
    EXPECT_TRUE(Mapped(data_ + "/" + kModels8k[kind])) << kModels8k[kind];
    // The descriptor stays open as long as the mapping does, so a release has two things to give
    // back for each model.
    EXPECT_TRUE(OpenFile(data_ + "/" + kModels8k[kind])) << kModels8k[kind];
    EXPECT_FALSE(Mapped(libraries_ + "/" + kModels8k[kind]));
  }
  EXPECT_TRUE(speech::vocalbridge::ModelFromDirectory(8000));
  EXPECT_TRUE(Mapped(libraries_ + "/libvocrel.so"));

  // A recogniser alive: nothing is released.
  speech::vocalbridge::VsrReferenceCount() = 1;
  EXPECT_EQ(ReleaseVsrSO(), 0);
  EXPECT_TRUE(Mapped(data_ + "/" + kModels8k[0]));
  speech::vocalbridge::VsrReferenceCount() = 0;
  EXPECT_EQ(ReleaseVsrSO(), 1);
  // Releasing again with nothing loaded still answers 1; only a living recogniser makes the answer
  // 0.
  EXPECT_EQ(ReleaseVsrSO(), 1);
  for (int kind = 0; kind < 3; ++kind) {
    EXPECT_FALSE(Mapped(data_ + "/" + kModels8k[kind]));
    EXPECT_FALSE(OpenFile(data_ + "/" + kModels8k[kind]));
    EXPECT_FALSE(Mapped(data_ + "/" + kModels16k[kind]));
    EXPECT_FALSE(OpenFile(data_ + "/" + kModels16k[kind]));
  }
  EXPECT_FALSE(Mapped(libraries_ + "/libvocrel.so"));
}

TEST_F(ModelFilesTest, GeneralEightKilohertzLibrarySuppressesItsModels) {
  // Any library stands for the general recogniser here: it is only opened.
  std::filesystem::copy_file(LEXBANK_LIBRARY, libraries_ + "/libVSR8k.0409.so");
  // Models for both rates are in place, so a missing 8 kHz mapping can only be due to the general
  // library. The 16 kHz models are still mapped, as each rate is decided by itself.
  WriteModels(data_, kModels8k, "data:");
  WriteModels(data_, kModels16k, "data:");
  ASSERT_EQ(LoadVsrSO(nullptr), 1);
  EXPECT_NE(speech::vocalbridge::Libraries().vsr8k, nullptr);
  for (int kind = 0; kind < 3; ++kind) {
    EXPECT_FALSE(Mapped(data_ + "/" + kModels8k[kind]));
    EXPECT_FALSE(OpenFile(data_ + "/" + kModels8k[kind]));
    EXPECT_TRUE(Mapped(data_ + "/" + kModels16k[kind]));
  }
  EXPECT_EQ(Model(8000, kAcousticModel)->address, nullptr);
}

TEST_F(ModelFilesTest, OtherModelsComeOnlyFromTheAcousticModelsPlace) {
  // The three models are split on purpose: the acoustic one is in the data directory and the other
  // two only in the library directory. They exist there but must not be combined with an acoustic
  // model from elsewhere.
  WriteFile(data_ + "/" + kModels8k[0], "acoustic");
  WriteFile(libraries_ + "/" + kModels8k[1], "confidence");
  WriteFile(libraries_ + "/" + kModels8k[2], "detection");
  ASSERT_EQ(LoadVsrSO(nullptr), 1);
  EXPECT_EQ(ModelText(8000, kAcousticModel), "acoustic");
  EXPECT_EQ(Model(8000, kConfidenceModel)->address, nullptr);
  EXPECT_EQ(Model(8000, kVoiceDetectionModel)->address, nullptr);
  EXPECT_FALSE(OpenFile(libraries_ + "/" + kModels8k[2]));
}

TEST_F(ModelFilesTest, EmptyModelFileIsLoggedAndClosed) {
  // mmap refuses a length of zero, so an empty file is a simple way to reach the failure path.
  WriteFile(data_ + "/" + kModels8k[0], "");
  platform::android::LogCapture log;
  // The load still answers 1, since libvocrel itself opened; a model that cannot be mapped only
  // leaves its address null.
  ASSERT_EQ(LoadVsrSO(nullptr), 1);
  EXPECT_EQ(Model(8000, kAcousticModel)->address, nullptr);
  EXPECT_FALSE(OpenFile(data_ + "/" + kModels8k[0]));
  std::string expected = "mmap(" + data_ + "/" + kModels8k[0] + ") fail. !\n";
  bool found = false;
  for (const auto& record : log.RecordsWithTag("VCUtil-Jni")) {
    // Text and priority must match in the same record, and other lines under this tag are allowed.
    found = found || (record.text == expected && record.priority == 6);
  }
  EXPECT_TRUE(found) << log.Texts();
  // With no model in either directory and no Java side, the acoustic model
  // is looked for again at the next load.
  WriteFile(data_ + "/" + kModels8k[0], "now");
  // There is no release between the two loads, so the second call itself has to look again for the
  // model whose address is null.
  ASSERT_EQ(LoadVsrSO(nullptr), 1);
  EXPECT_EQ(ModelText(8000, kAcousticModel), "now");
}

TEST_F(ModelFilesTest, NoLibraryAnywhere) {
  // Takes away the copy made in SetUp, which leaves the load without a recogniser library to open.
  std::filesystem::remove(libraries_ + "/libvocrel.so");
  EXPECT_EQ(LoadVsrSO(nullptr), 0);
}

}  // namespace
