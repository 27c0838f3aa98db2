// The engine's entry points over test doubles of the renderer, the font
// server and the root object (the root double answers through the engine's
// real transports). Initialise without a message function binds port 42000,
// so the whole executable holds the "port42000" resource lock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libqeld/api/qeld.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/qeld.h"
#include "tests/libqeld/api/transport_test_support.h"
#include "tests/libqeld/qeld/engine_doubles.h"
#include "tests/libqeld/qeld/entry_test_support.h"
#include "tools/testkit/map/port_holders.h"

namespace libqeld {
namespace testing {
namespace {

using api::testing::TestClient;
using ::testing::ElementsAre;
using graphics::renderer::RenderingEngineInterface;
using platform::android::LogCapture;

// The tests connect to this port and PortBlocker occupies it, so it must equal the one the engine
// listens on. The expected event texts spell the number out again.
constexpr uint16_t kEnginePort = 42000;

// What the client's message function received, call by call.
std::vector<std::string> g_client_calls;

// The length comes from count, so the bytes need no terminator.
void ClientFunction(const char* bytes, int32_t count) { g_client_calls.emplace_back(bytes, count); }

// Joins the calls, so a test compares the whole reply however many calls delivered it.
std::string ClientReceived() {
  std::string joined;
  for (const std::string& call : g_client_calls) joined += call;
  return joined;
}

class EntryPointsTest : public EntryPointFixture {
 protected:
  // Forced results and client bytes are global and outlive a test, so both are cleared before each
  // one.
  void SetUp() override {
    EntryPointFixture::SetUp();
    ResetDoubles();
    g_client_calls.clear();
  }
  void TearDown() override {
    EntryPointFixture::TearDown();
    // Takes back the tokens the first test registers, even when that test stops early at a failed
    // ASSERT.
    debug::DebugTrace::GetInstance()->UnregisterTokens("A,B");
  }
};

TEST_F(EntryPointsTest, StartsWithoutFunctionOnPortAndStartsAgainAfterRelease) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The second round would otherwise still see the release events of the first.
    ClearEvents();
    // The blank after the comma must not become part of the second token: "B" is looked up without
    // it below.
    ASSERT_EQ(1, QeldInternalInitialize(nullptr, "A, B", DataDir(), 16)) << testkit::PortTakenNote(kEnginePort);
    EXPECT_TRUE(debug::DebugTrace::GetInstance()->IsEnabled("A"));
    EXPECT_TRUE(debug::DebugTrace::GetInstance()->IsEnabled("B"));
    EXPECT_NE(nullptr, io::DataCache::GetInstance());
    // The list is compared in full and in order: renderer, fonts, root, and the port last, when
    // there is a root to answer requests.
    EXPECT_THAT(Events(), ElementsAre("renderer.Construct", "fonts.created", "fonts.Construct", "root.created",
                                      "root.Construct Qeld tcp " + std::string(DataDir()),
                                      "root.StartCommunication 42000"));

    TestClient client;
    ASSERT_TRUE(client.Connect(kEnginePort)) << testkit::PortTakenNote(kEnginePort);
    ASSERT_TRUE(client.Send("1,Search.Echo hello\n"));
    EXPECT_EQ("1,S,kErrNone hello\n", client.ReadLine());
    // Requests over TCP reach the root without the message log.
    EXPECT_TRUE(EventsStartingWith("root.LogMessage").empty());
    EXPECT_THAT(EventsStartingWith("root.ProcessMessage"), ElementsAre("root.ProcessMessage 1 Search Echo"));

    ClearEvents();
    QeldInternalRelease();
    // The client is still connected during the release, so the release has to close open
    // connections too.
    EXPECT_TRUE(client.WaitClosed());
    // The parts go in the reverse of the order they were made in: root, fonts, renderer.
    EXPECT_THAT(Events(), ElementsAre("root.Destruct", "root.destroyed", "fonts.destroyed", "renderer.destroyed"));
    EXPECT_EQ(nullptr, io::DataCache::GetInstance());
    EXPECT_EQ(nullptr, RenderingEngineInterface::GetInstance());
    EXPECT_FALSE(graphics::text::FontServer::HasInstance());
    EXPECT_FALSE(api::Qeld::HasInstance());
  }
}

TEST_F(EntryPointsTest, StartsWithFunctionWithoutPort) {
  const uint32_t tokens_before = debug::DebugTrace::GetInstance()->GetTokenCount();
  // A message function makes the root choose "callback" instead of "tcp", and no port is opened.
  // The null token list must leave the token count as it was.
  ASSERT_EQ(1, QeldInternalInitialize(ClientFunction, nullptr, DataDir(), 16));
  EXPECT_EQ(tokens_before, debug::DebugTrace::GetInstance()->GetTokenCount());
  EXPECT_THAT(EventsStartingWith("root.Construct"),
              ElementsAre("root.Construct Qeld callback " + std::string(DataDir())));
  EXPECT_TRUE(EventsStartingWith("root.StartCommunication").empty());
  TestClient client;
  EXPECT_FALSE(client.Connect(kEnginePort));
}

TEST_F(EntryPointsTest, ProcessMessageHandlesTheFirstLineOnly) {
  struct Case {
    const char* name;
    std::string text;
    int result;
    // The ProcessMessage events of the root, and what the client received.
    std::vector<std::string> processed;
    std::string reply;
  };
  // The cases share one running engine and depend on their order, because the message buffer
  // carries over between calls. The first line feed of "two lines" is at index 17, which is
  // exactly the length of the text after it. The long texts have 3015 and 4014 bytes and the one
  // after them only 11, so the buffer is tried both growing and holding more than it needs.
  const Case kCases[] = {
      {"one line", "5,Search.Echo hi\n", 1, {"root.ProcessMessage 5 Search Echo"}, "5,S,kErrNone hi\n"},
      {"two lines", "6,Search.Echo one\n7,Search.Echo two\n", 1, {"root.ProcessMessage 6 Search Echo"},
       "6,S,kErrNone one\n"},
      // The buffer still holds the line feed of the text before, just past
      // this one's end: it must not count.
      {"stale line feed past the end", "6,Search.Echo one", 0, {}, ""},
      {"no line feed", "8,Search.Echo none", 0, {}, ""},
      {"empty text", "", 0, {}, ""},
      {"longer than before", "9,Search.Echo " + std::string(3000, 'x') + "\n", 1,
       {"root.ProcessMessage 9 Search Echo"}, "9,S,kErrNone " + std::string(3000, 'x') + "\n"},
      // Grown to exactly its length: the search must end there.
      {"longest, without line feed", "9,Search.Echo " + std::string(4000, 'y'), 0, {}, ""},
      // The buffer keeps its larger storage for the shorter text.
      {"shorter again", "10,Echo ok\n", 1, {"root.ProcessMessage 10  Echo"}, "10,S,kErrNone ok\n"},
      {"multi-byte text", "11,Search.Echo \xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n", 1, {"root.ProcessMessage 11 Search Echo"},
       "11,S,kErrNone \xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n"},
      // A lead byte that announces three bytes at the very end: the search
      // for the line feed stays within the text.
      {"cut sequence at end", "12,Search.Echo \xE2", 0, {}, ""},
      {"cut sequence before line feed", "13,Search.Echo \xE2\n", 1, {"root.ProcessMessage 13 Search Echo"},
       "13,S,kErrNone \xE2\n"},
  };
  ASSERT_EQ(1, QeldInternalInitialize(ClientFunction, nullptr, DataDir(), 16));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ClearEvents();
    g_client_calls.clear();
    // A text without a line feed gives 0 and reaches no object, yet the next check still expects
    // it in the log, even when it is empty.
    EXPECT_EQ(c.result, QeldProcessMessage(c.text.c_str()));
    // The whole text goes to the message log, both lines included.
    EXPECT_THAT(EventsStartingWith("root.LogMessage"), ElementsAre("root.LogMessage " + c.text));
    EXPECT_EQ(c.processed, EventsStartingWith("root.ProcessMessage"));
    EXPECT_EQ(c.reply, ClientReceived());
  }
}

TEST_F(EntryPointsTest, ProcessMessageFailsWithTheRootOrTheLog) {
  ASSERT_EQ(1, QeldInternalInitialize(ClientFunction, nullptr, DataDir(), 16));
  Results().root_process_message = kErrUnknownOID;
  // The root records the request before it answers with the forced code, so the event is there
  // although the call returns 0.
  EXPECT_EQ(0, QeldProcessMessage("1,Nothing.Op\n"));
  EXPECT_THAT(EventsStartingWith("root.ProcessMessage"), ElementsAre("root.ProcessMessage 1 Nothing Op"));

  // This has to clear the events as well as the forced code, or the request recorded above would
  // break the last check of this test.
  ResetDoubles();
  // Logging comes before processing, so a failing log keeps the request from the root.
  Results().root_log_message = kErrBadStream;
  EXPECT_EQ(0, QeldProcessMessage("2,Search.Echo lost\n"));
  EXPECT_TRUE(EventsStartingWith("root.ProcessMessage").empty());
}

// Binds 127.0.0.1:42000 itself so the engine's transport cannot.
class PortBlocker {
 public:
  // A constructor cannot use ASSERT, so the outcome is kept in bound_ for the test to check.
  PortBlocker() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connections of earlier tests may linger on the port in TIME_WAIT.
    int one = 1;
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kEnginePort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Each call runs only if the one before it succeeded. Listening matters as well as binding: on
    // Linux, two sockets with SO_REUSEADDR can share an address as long as neither of them
    // listens.
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
             listen(fd_, 1) == 0;
  }
  ~PortBlocker() {
    if (fd_ >= 0) close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// Makes one start step fail at a time and checks that the start returns 0, logs the failing step
// and goes no further.
TEST_F(EntryPointsTest, FailingStepStopsStartAtItsLine) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    uint32_t megabytes;
    // Line number that the error message reports for the failing check in QeldInternalInitialize.
    // Moving code there changes these values. They rise in the order of the steps: memory budget
    // 129, renderer 137, fonts 139, root 141, port 145.
    int line;
    // The last event the start reached.
    std::string last_event;
  };
  const Case kCases[] = {
      {"budget of zero", [] {}, 0, 129, ""},
      {"no renderer", [] { Results().renderer_make = kErrNoMemory; }, 16, 137, ""},
      {"renderer construct", [] { Results().renderer_construct = kErrNotSupported; }, 16, 137,
       "renderer.Construct"},
      {"font server", [] { Results().font_server_construct = kErrNoMemory; }, 16, 139, "fonts.Construct"},
      {"root", [] { Results().root_construct = kErrNoMemory; }, 16, 141, "root.Construct Qeld tcp "},
      {"port taken", [] {}, 16, 145, "root.StartCommunication 42000"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The reset must come before arrange, or it would wipe the failure just requested.
    ResetDoubles();
    c.arrange();
    // The port is held in each round, but only the last case gets as far as opening it, so only
    // there does a failed bind matter. The blocker lives until the end of the round, after the
    // engine's release.
    PortBlocker blocker;
    if (c.line == 145) {
      ASSERT_TRUE(blocker.bound()) << testkit::PortTakenNote(kEnginePort);
    }
    {
      LogCapture capture;
      EXPECT_EQ(0, QeldInternalInitialize(nullptr, nullptr, DataDir(), c.megabytes));
      EXPECT_EQ(EntryErrorLine("error_ck", c.line, "QeldInternalInitialize"), LastErrorLine(capture));
      // The failing part wrote its own line beneath the entry point's (the
      // memory manager, the renderer's bookkeeping, the transport), except
      // where a double simply answered with a code.
      if (c.line == 129 || c.line == 145) {
        EXPECT_GE(capture.Records().size(), 6u);
      }
    }
    std::vector<std::string> events = Events();
    if (c.last_event.empty()) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_FALSE(events.empty());
      // rfind with position 0 finds the text only at the very start, so this is a prefix test. The
      // root's event needs it, because it ends with the data directory, which the table leaves
      // out.
      EXPECT_EQ(0u, events.back().rfind(c.last_event, 0)) << events.back();
    }
    // What was made stays in place until the release.
    if (c.line == 137 && c.last_event == "renderer.Construct") {
      EXPECT_NE(nullptr, RenderingEngineInterface::GetInstance());
    }
    // A failed start needs a release just like a good one, or its remains would still be in place
    // when the next case starts.
    QeldInternalRelease();
  }
  // After all of that the engine starts normally.
  ResetDoubles();
  EXPECT_EQ(1, QeldInternalInitialize(ClientFunction, nullptr, DataDir(), 16));
}

TEST_F(EntryPointsTest, SecondStartWithoutReleaseFailsAtPlatformStep) {
  ASSERT_EQ(1, QeldInternalInitialize(ClientFunction, nullptr, DataDir(), 16));
  ClearEvents();
  LogCapture capture;
  EXPECT_EQ(0, QeldInternalInitialize(ClientFunction, nullptr, DataDir(), 16));
  EXPECT_EQ(EntryErrorLine("error_ck", 124, "QeldInternalInitialize"), LastErrorLine(capture));
  EXPECT_TRUE(Events().empty());
  // The running engine is untouched.
  EXPECT_EQ(1, QeldProcessMessage("3,Search.Echo still\n"));
  EXPECT_EQ("3,S,kErrNone still\n", ClientReceived());
}

// Walks one engine through a fixed sequence of graphics calls. Each step's expected result depends
// on the state the steps before it left, so they cannot be reordered or run alone.
TEST_F(EntryPointsTest, GraphicsFollowTheSurface) {
  struct Step {
    const char* name;
    std::function<int()> call;
    int result;
    // The exact calls that reach the doubles. An empty list means the entry point turned the call
    // away before the renderer or the root.
    std::vector<std::string> events;
    // The error line written, or empty for none.
    std::string error_line;
  };
  auto init = [] { return QeldInitGraphics(); };
  auto release = [] { return QeldReleaseGraphics(); };
  auto invalidate = [] { return QeldInvalidateGraphics(); };
  // QeldRender returns nothing, so -1 stands in for a result and differs from the 0 and 1 of the
  // other calls.
  auto render = [] {
    QeldRender();
    return -1;
  };
  // The quotes and the backslash followed by n are literal characters of the expected log line,
  // not a line break.
  const std::string kRenderLine = EntryErrorLine(
      "\"QeldRender called without a prior call to QeldInitGraphics\\n\"", 109, "QeldRender");
  const std::string kDuplicatedInit =
      EntryErrorLine("\"Duplicated call to QeldInitGraphics\\n\"", 55, "QeldInitGraphics");
  const std::string kDuplicatedRelease =
      EntryErrorLine("\"Duplicated call to QeldReleaseGraphics\\n\"", 73, "QeldReleaseGraphics");
  const std::string kDuplicatedInvalidate =
      EntryErrorLine("\"Duplicated call to QeldReleaseGraphics\\n\"", 91, "QeldInvalidateGraphics");
  // Release and invalidate go in opposite orders. A release lets the root give up its graphics
  // while the renderer is still up. Invalidate takes the renderer down first, since the GL context
  // is already gone. After either one, graphics count as down, so a further release or invalidate
  // returns 0 and a new init is accepted.
  const Step kSteps[] = {
      {"render before graphics", render, -1, {}, kRenderLine},
      {"release before graphics", release, 0, {}, kDuplicatedRelease},
      {"init", init, 1, {"renderer.InitGraphics", "root.InitGraphics"}, ""},
      {"init again", init, 0, {}, kDuplicatedInit},
      {"render", render, -1, {"root.Update", "root.Render"}, ""},
      {"invalidate", invalidate, 1, {"renderer.ReleaseGraphics", "root.ReleaseGraphics"}, ""},
      {"release after invalidate", release, 0, {}, kDuplicatedRelease},
      {"invalidate again", invalidate, 0, {}, kDuplicatedInvalidate},
      {"render after invalidate", render, -1, {}, kRenderLine},
      {"init after invalidate", init, 1, {"renderer.InitGraphics", "root.InitGraphics"}, ""},
      {"release", release, 1, {"root.ReleaseGraphics", "renderer.ReleaseGraphics"}, ""},
  };
  ASSERT_EQ(1, QeldInternalInitialize(ClientFunction, nullptr, DataDir(), 16));
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.name);
    ClearEvents();
    LogCapture capture;
    EXPECT_EQ(step.result, step.call());
    EXPECT_EQ(step.events, Events());
    if (step.error_line.empty()) {
      EXPECT_TRUE(capture.Records().empty()) << capture.Texts();
    } else {
      // Compares everything captured, so a second message in the same step would fail too.
      EXPECT_EQ(step.error_line, capture.Texts());
    }
  }
}

TEST_F(EntryPointsTest, GraphicsStartFailsWithTheRendererOrTheRoot) {
  ASSERT_EQ(1, QeldInternalInitialize(ClientFunction, nullptr, DataDir(), 16));
  ClearEvents();
  // When the renderer refuses, the root must not be called, and the entry point adds no error line
  // of its own.
  Results().renderer_init_graphics = kErrNoMemory;
  {
    LogCapture capture;
    EXPECT_EQ(0, QeldInitGraphics());
    EXPECT_TRUE(capture.Records().empty());
  }
  EXPECT_THAT(Events(), ElementsAre("renderer.InitGraphics"));

  ResetDoubles();
  // Here the renderer has already started when the root fails. The call returns 0 but does not
  // take the renderer down again.
  Results().root_init_graphics = kErrNoMemory;
  EXPECT_EQ(0, QeldInitGraphics());
  EXPECT_THAT(Events(), ElementsAre("renderer.InitGraphics", "root.InitGraphics"));
  // The renderer itself is up, so graphics can be released.
  EXPECT_EQ(1, QeldReleaseGraphics());
}

TEST_F(EntryPointsTest, LowMemoryGoesToTheMemoryManager) {
  ASSERT_EQ(1, QeldInternalInitialize(ClientFunction, nullptr, DataDir(), 16));
  // Success is kErrNone here, not the 1 that the start and graphics calls return.
  EXPECT_EQ(kErrNone, QeldOnLowMemory());
}

// The holder's reference must be the root's last one at shutdown.
void StartAndReleaseWithForeignReference() {
  // If the start fails, the function returns quietly. The process then does not die, and the death
  // test fails instead of passing for the wrong reason. The test has no fixture, so the directory
  // is given directly.
  if (QeldInternalInitialize(ClientFunction, nullptr, "/tmp", 16) != 1) return;
  // This reference is never given back, so the root's count is still above one when the release
  // expects to drop the last.
  api::Qeld::GetInstance()->AddRef();
  QeldInternalRelease();
}

TEST(EntryPointsDeathTest, RootWithForeignReferenceAtShutdownIsFatal) {
#ifndef QELD_TESTS_UNDER_EMULATOR
  // This style runs the test program afresh for the child instead of continuing in a plain fork,
  // which would carry over only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#endif
  // The text is a regular expression matched against the child's error output, so the parentheses
  // around 64 are escaped to be taken literally.
  EXPECT_DEATH(StartAndReleaseWithForeignReference(),
               "Assert failed at libqeld/base/rc_singleton\\(64\\):\n"
               "invalid reference count object being released");
}

}  // namespace
}  // namespace testing
}  // namespace libqeld
