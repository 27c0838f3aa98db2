// Shared helpers of the entry-point tests: a fixture that gives each test a
// fresh data directory and shuts the engine down after it, and the error
// line the entry points write for a step.
#ifndef TESTS_LIBQELD_QELD_ENTRY_TEST_SUPPORT_H_
#define TESTS_LIBQELD_QELD_ENTRY_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "libqeld/qeld.h"
#include "platform/android/log_capture.h"

namespace libqeld {
namespace testing {

// The error line (its three records joined) for `item` at `line` of the
// entry points' source, written by `function`.
inline std::string EntryErrorLine(const std::string& item, int line, const std::string& function) {
  return "Error [" + item + "] at \"libqeld/qeld\":" + std::to_string(line) + " in " + function + "\n";
}

// The last error line of the capture (its last three records joined); empty
// when there are fewer records.
inline std::string LastErrorLine(const platform::android::LogCapture& capture) {
  std::vector<platform::android::LogRecord> records = capture.Records();
  if (records.size() < 3) return std::string();
  size_t n = records.size();
  return records[n - 3].text + records[n - 2].text + records[n - 1].text;
}

class EntryPointFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qeld_entry_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    data_dir_ = pattern;
  }
  void TearDown() override {
    QeldInternalRelease();
    std::error_code ignored;
    std::filesystem::remove_all(data_dir_, ignored);
  }
  const char* DataDir() const { return data_dir_.c_str(); }

 private:
  std::string data_dir_;
};

}  // namespace testing
}  // namespace libqeld

#endif  // TESTS_LIBQELD_QELD_ENTRY_TEST_SUPPORT_H_
