// Shared pieces of the coder tests: a fixture with its own memory manager
// that hands out memory input streams over byte vectors it keeps alive, and
// a helper that renders bytes as a bit string for comparing bit layouts.
#ifndef TESTS_LIBQELD_IO_CODER_TEST_SUPPORT_H_
#define TESTS_LIBQELD_IO_CODER_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "libqeld/io/memory_istream.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace io {
namespace testing {

class CoderTest : public memory::testing::MemoryManagerFixture {
 protected:
  // A stream over a copy of `bytes`, valid for the rest of the test.
  MemoryIStream* Input(const std::vector<uint8_t>& bytes) {
    buffers_.push_back(bytes);
    streams_.emplace_back();
    EXPECT_EQ(kErrNone, streams_.back().Construct(buffers_.back().data(),
                                                   static_cast<uint32_t>(buffers_.back().size())));
    return &streams_.back();
  }

  void TearDown() override {
    streams_.clear();
    MemoryManagerFixture::TearDown();
  }

 private:
  std::list<std::vector<uint8_t>> buffers_;
  std::list<MemoryIStream> streams_;
};

// "10110010 0..." : the bits of `bytes`, most significant first, cut to
// `bit_count` bits, a space after each whole byte.
inline std::string BitString(const std::vector<uint8_t>& bytes, uint64_t bit_count) {
  std::string out;
  for (uint64_t i = 0; i < bit_count; ++i) {
    if (i != 0 && i % 8 == 0) out += ' ';
    out += ((bytes[i / 8] >> (7 - i % 8)) & 1) != 0 ? '1' : '0';
  }
  return out;
}

// The error lines of `capture` as "Error [item] in function" lines, without
// the source and line number: for comparing two implementations of the same
// reads, whose lines name the same items and functions from different
// places.
inline std::string ErrorItems(const platform::android::LogCapture& capture) {
  std::string text = capture.Texts();
  for (size_t at = text.find(" at \""); at != std::string::npos; at = text.find(" at \"", at)) {
    const size_t in = text.find(" in ", at);
    if (in == std::string::npos) break;
    text.erase(at, in - at);
    at += 4;
  }
  return text;
}

}  // namespace testing
}  // namespace io
}  // namespace libqeld

#endif  // TESTS_LIBQELD_IO_CODER_TEST_SUPPORT_H_
