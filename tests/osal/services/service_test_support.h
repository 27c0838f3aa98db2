// Shared pieces of the OS layer service tests: a fixture that brings the
// layer up and down around each test, and a recorder that lets the test
// thread wait for what callbacks on the service threads report.
#ifndef TESTS_OSAL_SERVICES_SERVICE_TEST_SUPPORT_H_
#define TESTS_OSAL_SERVICES_SERVICE_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "osal/osal_init.h"

namespace osal_test {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(1, OsalInitialize()); }
  void TearDown() override { OsalRelease(); }
};

// Values appended by callbacks, in call order, guarded by one mutex.
template <typename T>
class Recorder {
 public:
  void Add(const T& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.push_back(value);
    changed_.notify_all();
  }
  std::vector<T> Values() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    values_.clear();
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.size();
  }
  // Waits until `done(values)` holds; false after a generous limit (the
  // limit only keeps a broken build from hanging; no test measures it).
  bool WaitUntil(const std::function<bool(const std::vector<T>&)>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(values_); });
  }
  bool WaitForSize(size_t size) {
    return WaitUntil([size](const std::vector<T>& values) { return values.size() >= size; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<T> values_;
};

}  // namespace osal_test

#endif  // TESTS_OSAL_SERVICES_SERVICE_TEST_SUPPORT_H_
