// The C-function transport: every message reaches the function page by page.
#include "libqeld/api/messaging_c.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "libqeld/api/reply_lines.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace api {
namespace {

// Calls of the client function, in order.
std::vector<std::string> g_calls;

// Takes the length from `count`, as a page can end in the middle of a line. The vector has no lock
// here, so the threaded test relies on the transport making one call at a time.
void RecordCall(const char* bytes, int32_t count) { g_calls.emplace_back(bytes, static_cast<size_t>(count)); }

class MessagingCTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    // The vector is global and outlives each test, so calls left by an earlier one are dropped
    // here.
    g_calls.clear();
    transport_ = new MessagingC();
    ASSERT_EQ(kErrNone, transport_->Construct(nullptr, RecordCall));
  }
  void TearDown() override {
    // Goes before the base teardown, the reverse of the order in SetUp.
    delete transport_;
    MemoryManagerFixture::TearDown();
  }

  // Sends a data line of `total` bytes in all (header and newline included).
  std::string SendLine(uint32_t total) {
    OutputMessage* message = transport_->CreateMessage();
    // EXPECT rather than ASSERT throughout, because a fatal assertion can't be used in a function
    // that returns a value.
    EXPECT_NE(nullptr, message);
    EXPECT_EQ(0, PutDataHeader(message, 7));  // "7,D," is 4 bytes
    std::string text = "7,D,";
    // Leaves one byte for the newline: for a total of 5 the loop adds nothing, and 4 header bytes
    // plus the newline make 5.
    while (text.size() + 1 < total) {
      // The letter follows from the position, so swapped pages show up in the comparison: offset
      // 256 gives 256 % 26 = 22, a 'W', where a restarted pattern would give 'A'.
      char c = static_cast<char>('A' + text.size() % 26);
      message->PutChar(c);
      text.push_back(c);
    }
    message->PutChar('\n');
    text.push_back('\n');
    OutputMessagePtr shared;
    EXPECT_EQ(kErrNone, shared.Reset(message));
    EXPECT_EQ(kErrNone, transport_->SendMessage(shared));
    return text;
  }

  MessagingC* transport_ = nullptr;
};

TEST_F(MessagingCTest, MessageArrivesPageByPage) {
  struct Case {
    uint32_t total;
    std::vector<size_t> calls;
  };
  // Sizes on both sides of a page end: 257 spills one byte into a second call, while 512 must not
  // add an empty third one.
  const Case kCases[] = {
      {600, {256, 256, 88}},
      {256, {256}},
      {257, {256, 1}},
      {512, {256, 256}},
      {5, {5}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.total);
    g_calls.clear();
    std::string text = SendLine(c.total);
    std::vector<size_t> sizes;
    std::string joined;
    for (const std::string& call : g_calls) {
      sizes.push_back(call.size());
      joined += call;
    }
    EXPECT_EQ(c.calls, sizes);
    EXPECT_EQ(text, joined);
  }
}

TEST_F(MessagingCTest, MessagesFromSeveralThreadsDoNotInterleave) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 20; ++i) SendLine(700);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 700 bytes make calls of 256, 256 and 188, so 80 messages give 240 calls. Being fatal, this
  // check also keeps the `i + 2` index below in range.
  ASSERT_EQ(4u * 20u * 3u, g_calls.size());
  for (size_t i = 0; i < g_calls.size(); i += 3) {
    EXPECT_EQ(256u, g_calls[i].size());
    EXPECT_EQ(0u, g_calls[i].rfind("7,D,", 0));
    EXPECT_EQ('\n', g_calls[i + 2].back());
  }
}

TEST_F(MessagingCTest, ConnectionFeaturesDoNothing) {
  EXPECT_EQ(kErrNone, transport_->SetDebugConnection(1u << 28));
  EXPECT_EQ(-1, transport_->GetDebugSlot());
  EXPECT_EQ(kErrNone, transport_->EchoMessage(nullptr, nullptr));
  EXPECT_EQ(0, transport_->GetBoundPort());
  // A separate object, as the fixture's transport already has its function.
  MessagingC without_function;
  EXPECT_EQ(kErrArgument, without_function.Construct(nullptr, nullptr));
}

TEST_F(MessagingCTest, TransportThatWasNeverConstructedRefusesQuietly) {
  Messaging idle;
  EXPECT_EQ(nullptr, idle.CreateMessage());
  EXPECT_EQ(kErrArgument, idle.SendMessage(OutputMessagePtr()));
  EXPECT_EQ(kErrNone, idle.SetDebugConnection(1u << 28));
  EXPECT_EQ(-1, idle.GetDebugSlot());
  EXPECT_EQ(0u, idle.GetConnectionCount());
  // Returns nothing to compare; the test only needs it to come back without a prior Construct.
  idle.Stop();
}

}  // namespace
}  // namespace api
}  // namespace libqeld
