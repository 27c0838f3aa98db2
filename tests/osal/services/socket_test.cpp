#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "osal/osal_init.h"
#include "osal/osal_socket.h"
#include "osal/osal_thread.h"
#include "platform/android/log_capture.h"
#include "tests/osal/services/service_test_support.h"

namespace {

using osal_test::PlatformTest;
using osal_test::Recorder;

OsalSocketAddress Loopback(uint16_t port) {
  OsalSocketAddress address;
  memset(&address, 0, sizeof(address));
  strcpy(address.address, "127.0.0.1");
  address.port = port;
  return address;
}

// A listening socket on an ephemeral loopback port.
OsalSocket* Listen(uint16_t* port) {
  OsalSocket* listener = OsalSocketCreate(0, 0);
  if (listener == nullptr) return nullptr;
  int32_t on = 1;
  OsalSocketAddress address = Loopback(0);
  if (OsalSocketSetOption(listener, kOsalSocketOptionReuseAddress, &on) != 0 ||
      OsalSocketBind(listener, &address) != 0 || OsalSocketListen(listener, 4) != 0 ||
      OsalSocketGetBoundPort(listener, port) != 0) {
    OsalSocketClose(listener);
    return nullptr;
  }
  return listener;
}

// Accepts one connection, polling the non-blocking listener.
OsalSocket* AcceptOne(OsalSocket* listener) {
  for (int i = 0; i < 2000; ++i) {
    OsalSocket* accepted = OsalSocketAccept(listener, nullptr);
    if (accepted != nullptr) return accepted;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return nullptr;
}

// A connected pair of sockets over loopback.
struct Pair {
  OsalSocket* client = nullptr;
  OsalSocket* server = nullptr;
};

Pair Connect() {
  Pair pair;
  uint16_t port = 0;
  OsalSocket* listener = Listen(&port);
  if (listener == nullptr) return pair;
  pair.client = OsalSocketCreate(0, 0);
  OsalSocketAddress address = Loopback(port);
  if (OsalSocketConnect(pair.client, &address) == 0) pair.server = AcceptOne(listener);
  OsalSocketClose(listener);
  return pair;
}

void SendText(OsalSocket* socket, const std::string& text) {
  size_t sent = 0;
  ASSERT_EQ(kOsalIoComplete, OsalSocketSend(socket, text.data(), text.size(), &sent));
  ASSERT_EQ(text.size(), sent);
}

// Receives once something (data, end or error) is there to receive.
int ReceiveWhenReady(OsalSocket* socket, char* buffer, size_t size, size_t* received) {
  int status = kOsalIoWouldBlock;
  for (int i = 0; i < 2000 && status == kOsalIoWouldBlock; ++i) {
    status = OsalSocketReceive(socket, buffer, size, received);
    if (status == kOsalIoWouldBlock) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

// What a callback saw: its thread and event, and the bytes it read.
struct Call {
  std::thread::id thread;
  int event;
  std::string data;
};

struct Watcher {
  Recorder<Call> calls;
  int keep = 1;              // value the callback returns
  bool read = true;          // reads what is pending
  std::atomic<bool> inside{false};
  int delay_ms = 0;
};

int WatchCallback(OsalSocket* socket, int event, void* user_data) {
  Watcher* watcher = static_cast<Watcher*>(user_data);
  watcher->inside.store(true);
  std::string data;
  if (watcher->read && event == kOsalSocketEventReadable) {
    char buffer[256];
    size_t received = 0;
    if (OsalSocketReceive(socket, buffer, sizeof(buffer), &received) == kOsalIoComplete) data.assign(buffer, received);
  }
  if (watcher->delay_ms != 0) std::this_thread::sleep_for(std::chrono::milliseconds(watcher->delay_ms));
  watcher->inside.store(false);
  watcher->calls.Add({std::this_thread::get_id(), event, data});
  return watcher->keep;
}

using SocketTest = PlatformTest;

// A started layer and a connected pair, closed again after the test.
class ConnectedSocketTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    pair_ = Connect();
    ASSERT_NE(nullptr, pair_.server);
  }
  void TearDown() override {
    if (pair_.client != nullptr) OsalSocketClose(pair_.client);
    if (pair_.server != nullptr) OsalSocketClose(pair_.server);
    PlatformTest::TearDown();
  }
  // Outlive every registration: TearDown closes the sockets before the
  // fixture (and with it the watchers) goes.
  Watcher watcher_;
  Watcher second_watcher_;
  Pair pair_;
};

TEST_F(ConnectedSocketTest, CallbacksRunOnTheNetworkThread) {
  Watcher& readable = watcher_;
  Watcher& writable = second_watcher_;
  ASSERT_EQ(0, OsalSocketSetCallback(pair_.server, kOsalSocketEventReadable, WatchCallback, &readable));
  writable.keep = 0;
  ASSERT_EQ(0, OsalSocketSetCallback(pair_.client, kOsalSocketEventWritable, WatchCallback, &writable));
  SendText(pair_.client, "hello");
  ASSERT_TRUE(readable.calls.WaitForSize(1));
  ASSERT_TRUE(writable.calls.WaitForSize(1));
  Call read_call = readable.calls.Values()[0];
  Call write_call = writable.calls.Values()[0];
  EXPECT_EQ(kOsalSocketEventReadable, read_call.event);
  EXPECT_EQ("hello", read_call.data);
  EXPECT_EQ(kOsalSocketEventWritable, write_call.event);
  EXPECT_NE(std::this_thread::get_id(), read_call.thread);
  EXPECT_EQ(read_call.thread, write_call.thread);
}

TEST_F(ConnectedSocketTest, CallbackReturningZeroIsRemoved) {
  Watcher& watcher = watcher_;
  watcher.keep = 0;
  ASSERT_EQ(0, OsalSocketSetCallback(pair_.server, kOsalSocketEventReadable, WatchCallback, &watcher));
  SendText(pair_.client, "one");
  ASSERT_TRUE(watcher.calls.WaitForSize(1));
  SendText(pair_.client, "two");
  Pause();
  EXPECT_EQ(1u, watcher.calls.Size());
}

TEST_F(ConnectedSocketTest, ClearingTheOnlyCallbackAndMaskZero) {
  Watcher& watcher = watcher_;
  // A mask of 0 queues nothing: no watch exists afterwards.
  ASSERT_EQ(0, OsalSocketSetCallback(pair_.server, 0, WatchCallback, &watcher));
  SendText(pair_.client, "a");
  Pause();
  EXPECT_EQ(0u, watcher.calls.Size());
  char buffer[8];
  size_t received = 0;
  ASSERT_EQ(kOsalIoComplete, OsalSocketReceive(pair_.server, buffer, sizeof(buffer), &received));
  // Clearing the only callback (same mask, null callback) removes the watch:
  // data that arrives afterwards reaches nobody.
  ASSERT_EQ(0, OsalSocketSetCallback(pair_.server, kOsalSocketEventReadable, WatchCallback, &watcher));
  ASSERT_EQ(0, OsalSocketSetCallback(pair_.server, kOsalSocketEventReadable, nullptr, nullptr));
  SendText(pair_.client, "b");
  Pause();
  EXPECT_EQ(0u, watcher.calls.Size());
}

TEST_F(ConnectedSocketTest, CloseBlocksUntilTheWatchIsRemoved) {
  Watcher& watcher = watcher_;
  watcher.read = false;  // the data stays pending, so the socket fires every pass
  watcher.delay_ms = 20;
  ASSERT_EQ(0, OsalSocketSetCallback(pair_.server, kOsalSocketEventReadable, WatchCallback, &watcher));
  SendText(pair_.client, "x");
  ASSERT_TRUE(watcher.calls.WaitForSize(3));
  EXPECT_EQ(0, OsalSocketClose(pair_.server));
  pair_.server = nullptr;
  EXPECT_FALSE(watcher.inside.load());
  size_t calls = watcher.calls.Size();
  Pause();
  EXPECT_EQ(calls, watcher.calls.Size());
}

TEST_F(ConnectedSocketTest, CloseRightAfterRegisteringEndsAllCallbacks) {
  SendText(pair_.client, "pending");
  Watcher& watcher = watcher_;
  ASSERT_EQ(0, OsalSocketSetCallback(pair_.server, kOsalSocketEventReadable, WatchCallback, &watcher));
  EXPECT_EQ(0, OsalSocketClose(pair_.server));
  pair_.server = nullptr;
  size_t calls = watcher.calls.Size();
  Pause();
  EXPECT_EQ(calls, watcher.calls.Size());
}

TEST_F(ConnectedSocketTest, ReceiveStatuses) {
  char buffer[16];
  size_t received = 99;
  // Nothing sent yet: would block, which is no data rather than an error.
  EXPECT_EQ(kOsalIoWouldBlock, OsalSocketReceive(pair_.server, buffer, sizeof(buffer), &received));
  EXPECT_EQ(0u, received);
  SendText(pair_.client, "abc");
  ASSERT_EQ(kOsalIoComplete, ReceiveWhenReady(pair_.server, buffer, sizeof(buffer), &received));
  EXPECT_EQ("abc", std::string(buffer, received));
  OsalSocketClose(pair_.client);
  pair_.client = nullptr;
  EXPECT_EQ(kOsalIoError, ReceiveWhenReady(pair_.server, buffer, sizeof(buffer), &received));
  EXPECT_EQ(0u, received);
  // Sending to a peer that has gone is an error, never a process signal.
  size_t sent = 0;
  int status = kOsalIoComplete;
  for (int i = 0; i < 100 && status != kOsalIoError; ++i) {
    status = OsalSocketSend(pair_.server, "data", 4, &sent);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(kOsalIoError, status);
}

// A gathered send goes out as one buffer; it takes the first
// kOsalSocketMaxSlices slices and leaves the rest.
TEST_F(ConnectedSocketTest, SlicesAreSentAsOneBufferUpToTheSliceLimit) {
  const OsalSocketSlice slices[] = {{"ab", 2}, {nullptr, 0}, {"cde", 3}};
  size_t sent = 99;
  ASSERT_EQ(kOsalIoComplete, OsalSocketSendSlices(pair_.client, slices, 3, &sent));
  EXPECT_EQ(5u, sent);
  char buffer[128];
  size_t received = 0;
  ASSERT_EQ(kOsalIoComplete, ReceiveWhenReady(pair_.server, buffer, sizeof(buffer), &received));
  EXPECT_EQ("abcde", std::string(buffer, received));

  const std::string bytes(kOsalSocketMaxSlices + 6, 'x');
  std::vector<OsalSocketSlice> single(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) single[i] = {&bytes[i], 1};
  ASSERT_EQ(kOsalIoComplete, OsalSocketSendSlices(pair_.client, single.data(), single.size(), &sent));
  EXPECT_EQ(static_cast<size_t>(kOsalSocketMaxSlices), sent);

  const OsalSocketSlice missing[] = {{nullptr, 4}};
  EXPECT_EQ(kOsalIoError, OsalSocketSendSlices(pair_.client, missing, 1, &sent));
  EXPECT_EQ(0u, sent);
  EXPECT_EQ(kOsalIoError, OsalSocketSendSlices(nullptr, slices, 3, &sent));
}

// Holds the loop in its first call until the test has queued its requests,
// and notes the loop's pass at each call.
struct PassGate {
  std::promise<void> inside;
  std::promise<void> queued;
  std::promise<void> done;
  int calls = 0;
  uint64_t passes[2] = {0, 0};
};

int GateCallback(OsalSocket*, int, void* user_data) {
  PassGate* gate = static_cast<PassGate*>(user_data);
  gate->passes[gate->calls] = OsalNetworkLoopGetPassCount();
  if (gate->calls++ == 0) {
    gate->inside.set_value();
    gate->queued.get_future().wait();
    return 1;
  }
  gate->done.set_value();
  return 0;
}

// Requests queued while the loop is busy each wake it, but the pass after
// the busy one answers all of those wake-ups and still serves the socket
// that is ready: it does not wait one pass per request.
TEST_F(ConnectedSocketTest, PiledUpWakeUpsDelayAReadySocketByOnePass) {
  PassGate gate;
  std::future<void> inside = gate.inside.get_future();
  std::future<void> done = gate.done.get_future();
  // The client end is writable at once and stays so.
  ASSERT_EQ(0, OsalSocketSetCallback(pair_.client, kOsalSocketEventWritable, GateCallback, &gate));
  inside.wait();
  // Clearing a callback of a socket without a watch changes nothing, but
  // each request wakes the loop.
  int refused = 0;
  for (int i = 0; i < 100; ++i) refused += OsalSocketSetCallback(pair_.server, kOsalSocketEventError, nullptr, nullptr);
  gate.queued.set_value();
  done.wait();
  EXPECT_EQ(0, refused);
  // One pass takes every wake-up and applies nothing else; the next applies
  // the requests and then serves the socket.
  EXPECT_EQ(gate.passes[0] + 2, gate.passes[1]);
}

TEST_F(SocketTest, FailedAcceptLeavesTheListenerUsable) {
  uint16_t port = 0;
  OsalSocket* listener = Listen(&port);
  ASSERT_NE(nullptr, listener);
  EXPECT_NE(0, port);
  OsalSocketAddress peer;
  EXPECT_EQ(nullptr, OsalSocketAccept(listener, &peer));  // nothing pending
  OsalSocket* client = OsalSocketCreate(0, 0);
  OsalSocketAddress address = Loopback(port);
  ASSERT_EQ(0, OsalSocketConnect(client, &address));
  OsalSocket* accepted = nullptr;
  for (int i = 0; i < 2000 && accepted == nullptr; ++i) {
    accepted = OsalSocketAccept(listener, &peer);
    if (accepted == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_NE(nullptr, accepted);
  EXPECT_STREQ("127.0.0.1", peer.address);
  EXPECT_EQ(0, peer.ipv6);
  uint16_t client_port = 0;
  ASSERT_EQ(0, OsalSocketGetBoundPort(client, &client_port));
  EXPECT_EQ(client_port, peer.port);
  OsalSocketClose(accepted);
  OsalSocketClose(client);
  OsalSocketClose(listener);
}

TEST_F(SocketTest, OptionsAndAddresses) {
  OsalSocket* socket = OsalSocketCreate(0, 0);
  ASSERT_NE(nullptr, socket);
  struct Case {
    int code;
    int32_t value;
  } cases[] = {{kOsalSocketOptionNoDelay, 1}, {kOsalSocketOptionKeepAlive, 1}, {kOsalSocketOptionReuseAddress, 1},
               {kOsalSocketOptionNoDelay, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(0, OsalSocketSetOption(socket, c.code, &c.value)) << c.code;
    int32_t read_back = -1;
    ASSERT_EQ(0, OsalSocketGetOption(socket, c.code, &read_back)) << c.code;
    EXPECT_EQ(c.value, read_back != 0) << c.code;
  }
  int32_t value = 1;
  for (int code : {static_cast<int>(kOsalSocketOptionReserved), 5, -1}) {
    EXPECT_EQ(1, OsalSocketSetOption(socket, code, &value)) << code;
    EXPECT_EQ(1, OsalSocketGetOption(socket, code, &value)) << code;
  }
  EXPECT_EQ(1, OsalSocketSetOption(socket, kOsalSocketOptionError, &value));
  EXPECT_EQ(0, OsalSocketGetOption(socket, kOsalSocketOptionError, &value));
  EXPECT_EQ(0, value);
  OsalSocketAddress bad = Loopback(0);
  strcpy(bad.address, "not an address");
  EXPECT_EQ(1, OsalSocketBind(socket, &bad));
  EXPECT_EQ(1, OsalSocketConnect(socket, &bad));
  OsalSocketClose(socket);

  OsalSocket* datagram = OsalSocketCreate(1, 0);
  ASSERT_NE(nullptr, datagram);
  OsalSocketAddress any;
  memset(&any, 0, sizeof(any));  // empty text: any address, port 0: ephemeral
  EXPECT_EQ(0, OsalSocketBind(datagram, &any));
  OsalSocketClose(datagram);
}

struct Lookup {
  bool resolved;
  std::string address;
};

void RecordLookup(const char* address, void* user_data) {
  static_cast<Recorder<Lookup>*>(user_data)->Add({address != nullptr, address != nullptr ? address : ""});
}

TEST_F(SocketTest, NameLookup) {
  struct Case {
    const char* host;
    bool resolves;
    const char* address;
  } cases[] = {{"localhost", true, "127.0.0.1"}, {"127.0.0.1", true, "127.0.0.1"},
               {"nothing-here.invalid", false, ""}};
  for (const Case& c : cases) {
    Recorder<Lookup> result;
    ASSERT_EQ(0, OsalGetHostByName(c.host, RecordLookup, &result));
    ASSERT_TRUE(result.WaitForSize(1)) << c.host;
    EXPECT_EQ(c.resolves, result.Values()[0].resolved) << c.host;
    EXPECT_EQ(c.address, result.Values()[0].address) << c.host;
  }
}

// The loop without the rest of the layer, to end it on purpose.
TEST(NetworkLoopTest, CloseAfterTheLoopEndedRemovesTheWatchDirectly) {
  ASSERT_EQ(1, OsalThreadRegistryCreate());
  ASSERT_EQ(1, OsalNetworkLoopCreate());
  EXPECT_EQ(0, OsalNetworkLoopCreate());
  Pair pair = Connect();
  ASSERT_NE(nullptr, pair.server);
  Watcher watcher;
  ASSERT_EQ(0, OsalSocketSetCallback(pair.server, kOsalSocketEventReadable, WatchCallback, &watcher));
  SendText(pair.client, "ping");
  ASSERT_TRUE(watcher.calls.WaitForSize(1));
  platform::android::LogCapture capture;
  OsalThreadShutdown();  // stops and joins "Network thread"
  EXPECT_NE(std::string::npos, capture.Texts().find("Network Select Loop has been stopped!\n"));
  // Would wait forever if it queued a removal nobody applies.
  EXPECT_EQ(0, OsalSocketClose(pair.server));
  EXPECT_EQ(0, OsalSocketClose(pair.client));
  OsalNetworkLoopDestroy();
  // Without a loop, registrations are refused and closing still works.
  OsalSocket* socket = OsalSocketCreate(0, 0);
  EXPECT_EQ(1, OsalSocketSetCallback(socket, kOsalSocketEventReadable, WatchCallback, &watcher));
  EXPECT_EQ(0, OsalSocketClose(socket));
}

}  // namespace
