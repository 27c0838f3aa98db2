// A fresh directory for one test, removed with everything in it afterwards,
// and small helpers to lay out and read back the files a test works on.
#ifndef TESTS_OSAL_FILES_TEMP_DIR_H_
#define TESTS_OSAL_FILES_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tools/harness/scratch_dir.h"

namespace osal_test {

class TempDirTest : public ::testing::Test {
 protected:
  // The absolute path of `name` inside the test's directory.
  std::string Path(const std::string& name) const { return dir_.File(name); }

  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // `size` bytes that differ from their neighbours, so a shifted range shows.
  static std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return bytes;
  }

  harness::ScratchDir dir_{"osal_files_"};
  const std::string root_ = dir_.path();
};

}  // namespace osal_test

#endif  // TESTS_OSAL_FILES_TEMP_DIR_H_
