// What the bridge tests share: the process's own view of its mappings and
// open files, and a fixture with a library and a data directory of its own
// and the language 0x0409, put back to the library's defaults afterwards.
#ifndef TESTS_SPEECH_VOCALBRIDGE_BRIDGE_FIXTURE_H_
#define TESTS_SPEECH_VOCALBRIDGE_BRIDGE_FIXTURE_H_

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "speech/vocalbridge/loader.h"
#include "tools/harness/scratch_dir.h"

namespace vocalbridge_test {

// Whether `path` is mapped into the process (/proc/self/maps).
inline bool Mapped(const std::string& path) {
  std::ifstream in("/proc/self/maps");
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0) {
      return true;
    }
  }
  return false;
}

// Whether a descriptor of the process is open on `path` (/proc/self/fd).
inline bool OpenFile(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error).string() == path) return true;
  }
  return false;
}

class BridgeDirectories : public ::testing::Test {
 protected:
  void SetUp() override {
    libraries_ = root_.File("lib");
    data_ = root_.File("data");
    std::filesystem::create_directories(libraries_);
    std::filesystem::create_directories(data_);
    ASSERT_TRUE(speech::vocalbridge::SetLibraryDirectory(libraries_.c_str()));
    ASSERT_TRUE(speech::vocalbridge::SetDataDirectory(data_.c_str()));
    speech::vocalbridge::SetLanguageId(0x0409, true);
  }
  void TearDown() override {
    speech::vocalbridge::InitDirectories();
    speech::vocalbridge::SetLanguageId(speech::vocalbridge::kNoLanguage, true);
  }

  harness::ScratchDir root_{"vocalbridge_"};
  std::string libraries_;
  std::string data_;
};

}  // namespace vocalbridge_test

#endif  // TESTS_SPEECH_VOCALBRIDGE_BRIDGE_FIXTURE_H_
