// The engine started through its C entry points with replies collected from
// the message function: a scratch data directory, the real root object, and
// Ask (one request line in, every reply it produced out).
#ifndef TESTS_LIBQELD_API_ENGINE_FIXTURE_H_
#define TESTS_LIBQELD_API_ENGINE_FIXTURE_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

#include "libqeld/api/qeld.h"
#include "libqeld/api/qeld_root.h"
#include "libqeld/qeld.h"

namespace libqeld {
namespace api {
namespace testing {

inline std::mutex g_replies_mutex;
inline std::string g_replies;

inline void CollectReply(const char* bytes, int32_t count) {
  std::lock_guard<std::mutex> hold(g_replies_mutex);
  g_replies.append(bytes, static_cast<size_t>(count));
}

// Every reply collected so far.
inline std::string Drain() {
  std::lock_guard<std::mutex> hold(g_replies_mutex);
  std::string out;
  out.swap(g_replies);
  return out;
}

// Sends one request line and answers every reply it produced.
inline std::string Ask(const std::string& line) {
  Drain();
  QeldProcessMessage((line + "\n").c_str());
  return Drain();
}

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qeld_engine_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    Drain();
    ASSERT_EQ(1, QeldInternalInitialize(&CollectReply, nullptr, dir_.c_str(), 32));
    root_ = Qeld::GetInstance()->GetRoot();
    ASSERT_NE(nullptr, root_);
  }
  void TearDown() override {
    QeldInternalRelease();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string dir_;
  RootObject* root_ = nullptr;
};

}  // namespace testing
}  // namespace api
}  // namespace libqeld

#endif  // TESTS_LIBQELD_API_ENGINE_FIXTURE_H_
