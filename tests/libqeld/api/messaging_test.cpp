// The TCP transport against real clients on 127.0.0.1, on a port the system
// picks (GetBoundPort), with the scripted root of the test kit behind it.
#include "libqeld/api/messaging.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libqeld/api/messaging_connection.h"
#include "osal/osal_socket.h"
#include "osal/osal_timer.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/api/transport_test_support.h"

namespace libqeld {
namespace api {
namespace testing {
namespace {

class MessagingTest : public TransportTest {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    transport_ = new Messaging();
    root_.SetTransport(transport_);
    ASSERT_EQ(kErrNone, transport_->Construct(&root_, 0));
    port_ = transport_->GetBoundPort();
    ASSERT_NE(0, port_);
  }
  void TearDown() override {
    transport_->Stop();
    delete transport_;
    TransportTest::TearDown();
  }

  // A connected client whose connection the transport has taken into its
  // slots (connections are accepted in order, so slots follow).
  std::unique_ptr<TestClient> Client(int receive_buffer = 0) {
    auto client = std::make_unique<TestClient>();
    uint32_t before = transport_->GetConnectionCount();
    EXPECT_TRUE(client->Connect(port_, receive_buffer));
    EXPECT_TRUE(WaitForConnections(transport_, before + 1));
    return client;
  }

  Messaging* transport_ = nullptr;
  uint16_t port_ = 0;
};

// Gives the network thread time to receive what was sent so far, so the
// next piece arrives in a receive of its own. Only pacing: nothing is timed.
void LetTheServerRead() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

TEST_F(MessagingTest, RequestSplitOverThreeReceivesIsProcessedOnceItsNewlineArrives) {
  auto client = Client();
  ASSERT_TRUE(client->Send("17,Search.Ec"));
  LetTheServerRead();
  ASSERT_TRUE(client->Send("ho some "));
  LetTheServerRead();
  EXPECT_TRUE(root_.Requests().empty());
  ASSERT_TRUE(client->Send("text\n"));
  EXPECT_EQ("17,S,kErrNone some text\n", client->ReadLine());
  std::vector<ReceivedRequest> requests = root_.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ(0, requests[0].origin);
  EXPECT_EQ(17u, requests[0].number);
  EXPECT_EQ("Search", requests[0].path);
  EXPECT_EQ("Echo", requests[0].operation);
  EXPECT_EQ("some text", requests[0].arguments);
}

TEST_F(MessagingTest, BatchedRequestsAreProcessedInOrder) {
  auto client = Client();
  ASSERT_TRUE(client->Send("1,A.Echo x\n2,B.C.Get [a,b]\n3,Nothing\n4,Echo \xe4\xb8\xad\xc3\xa9\n"));
  EXPECT_EQ("1,S,kErrNone x\n", client->ReadLine());
  EXPECT_EQ("2,S,kErrNone,[yes,12]\n", client->ReadLine());
  EXPECT_EQ("3,S,kErrUnknownOperation\n", client->ReadLine());
  EXPECT_EQ("4,S,kErrNone \xe4\xb8\xad\xc3\xa9\n", client->ReadLine());
  std::vector<ReceivedRequest> requests = root_.Requests();
  ASSERT_EQ(4u, requests.size());
  EXPECT_EQ("B.C", requests[1].path);
  EXPECT_EQ("", requests[3].path);
}

TEST_F(MessagingTest, ReplyLongerThanOnePageArrivesAsOneLine) {
  auto client = Client();
  ASSERT_TRUE(client->Send("9,Obj.Big 700\n"));
  EXPECT_EQ(ScriptedRoot::BigReply(9, 700), client->ReadLine());
}

TEST_F(MessagingTest, RepliesAndBroadcastsReachEveryClientByteExactly) {
  auto first = Client();
  auto second = Client();
  ASSERT_TRUE(first->Send("21,Obj.Echo from first\n"));
  ASSERT_TRUE(second->Send("22,Obj.Big 300\n"));
  for (TestClient* client : {first.get(), second.get()}) {
    // Each client sees both replies; the order of the two follows the order
    // in which the network thread read the requests.
    std::string a = client->ReadLine();
    std::string b = client->ReadLine();
    if (a.rfind("22,", 0) == 0) std::swap(a, b);
    EXPECT_EQ("21,S,kErrNone from first\n", a);
    EXPECT_EQ(ScriptedRoot::BigReply(22, 300), b);
  }
}

TEST_F(MessagingTest, SlowReaderGetsLargeReplyResumedAtTheExactByte) {
  // The client's tiny receive window makes the server's sends stop part-way
  // many times; every byte must still arrive once, in order, before the next
  // queued reply.
  const uint32_t kCount = 6u << 20;  // beyond the largest kernel send buffer
  auto client = Client(4096);
  ASSERT_TRUE(client->Send("5,Obj.Big " + std::to_string(kCount) + "\n6,Obj.Echo after\n"));
  ASSERT_TRUE(WaitForRequests(2));
  const std::string expected = ScriptedRoot::BigReply(5, kCount);
  std::string received;
  while (received.size() < expected.size()) {
    std::string chunk = client->Read(std::min<size_t>(8192, expected.size() - received.size()));
    ASSERT_FALSE(chunk.empty()) << "stalled after " << received.size() << " bytes";
    received += chunk;
  }
  ASSERT_EQ(expected.size(), received.size());
  EXPECT_TRUE(expected == received) << "first difference at byte "
                                    << std::mismatch(expected.begin(), expected.end(), received.begin()).first -
                                           expected.begin();
  EXPECT_EQ("6,S,kErrNone after\n", client->ReadLine());
}

// Replies that pile up behind a slow reader leave several to a send, more
// pages than one send takes, cut anywhere by the full socket: each still
// arrives once, whole and in the order of its request.
TEST_F(MessagingTest, QueuedRepliesBehindASlowReaderArriveWholeAndInOrder) {
  auto client = Client(4096);
  std::string requests;
  std::string expected;
  for (uint32_t i = 0; i < 300; ++i) {
    const uint32_t number = 100 + i;
    if (i % 3 == 0) {
      // Sizes around the page size, so message and page ends fall anywhere.
      const uint32_t size = 200 + (i * 37) % 700;
      requests += std::to_string(number) + ",Obj.Big " + std::to_string(size) + "\n";
      expected += ScriptedRoot::BigReply(number, size);
    } else {
      requests += std::to_string(number) + ",Obj.Echo r" + std::to_string(i) + "\n";
      expected += std::to_string(number) + ",S,kErrNone r" + std::to_string(i) + "\n";
    }
  }
  ASSERT_TRUE(client->Send(requests));
  ASSERT_TRUE(WaitForRequests(300));
  std::string received;
  while (received.size() < expected.size()) {
    std::string chunk = client->Read(std::min<size_t>(1000, expected.size() - received.size()));
    ASSERT_FALSE(chunk.empty()) << "stalled after " << received.size() << " bytes";
    received += chunk;
  }
  EXPECT_TRUE(expected == received) << "first difference at byte "
                                    << std::mismatch(expected.begin(), expected.end(), received.begin()).first -
                                           expected.begin();
}

TEST_F(MessagingTest, DebugConnectionEchoesOtherConnectionsRequests) {
  auto first = Client();   // slot 0
  auto second = Client();  // slot 1
  // Top four bits 1 select slot 1; the reply prints the low 28 bits.
  ASSERT_TRUE(second->Send(std::to_string((1u << 28) + 5) + ",SetAsDebugConnection\n"));
  EXPECT_EQ("5,S,OK\n", second->ReadLine());
  EXPECT_EQ("5,S,OK\n", first->ReadLine());
  EXPECT_EQ(1, transport_->GetDebugSlot());

  ASSERT_TRUE(first->Send(std::to_string((3u << 28) + 7) + ",Map.View.Echo a b\n"));
  EXPECT_EQ("D,7,Map.View,Echo,a b\n", second->ReadLine());
  EXPECT_EQ(std::to_string((3u << 28) + 7) + ",S,kErrNone a b\n", second->ReadLine());
  EXPECT_EQ(std::to_string((3u << 28) + 7) + ",S,kErrNone a b\n", first->ReadLine());

  // The debug connection's own requests are not echoed to it.
  ASSERT_TRUE(second->Send("8,Obj.Echo me\n"));
  EXPECT_EQ("8,S,kErrNone me\n", second->ReadLine());
  EXPECT_EQ("8,S,kErrNone me\n", first->ReadLine());
}

TEST_F(MessagingTest, DebugSlotWithoutConnectionChangesNothing) {
  auto first = Client();
  ASSERT_TRUE(first->Send(std::to_string((9u << 28) + 1) + ",SetAsDebugConnection\n"));
  EXPECT_EQ("1,S,OK\n", first->ReadLine());
  EXPECT_EQ(-1, transport_->GetDebugSlot());
}

TEST_F(MessagingTest, SeventeenthConnectionIsAcceptedAndClosed) {
  std::vector<std::unique_ptr<TestClient>> clients;
  for (uint32_t i = 0; i < Messaging::kMaxConnections; ++i) clients.push_back(Client());
  TestClient extra;
  ASSERT_TRUE(extra.Connect(port_));
  EXPECT_TRUE(extra.WaitClosed());
  EXPECT_EQ(Messaging::kMaxConnections, transport_->GetConnectionCount());
  // Everybody else is still served.
  ASSERT_TRUE(clients.back()->Send("3,Obj.Echo still\n"));
  EXPECT_EQ("3,S,kErrNone still\n", clients.front()->ReadLine());
}

TEST_F(MessagingTest, DeadConnectionsAreFreedAndTheirSlotsReused) {
  std::vector<std::unique_ptr<TestClient>> clients;
  for (uint32_t i = 0; i < Messaging::kMaxConnections; ++i) clients.push_back(Client());
  // The client in slot 3 becomes the debug connection, then goes away.
  ASSERT_TRUE(clients[3]->Send(std::to_string((3u << 28) + 1) + ",SetAsDebugConnection\n"));
  EXPECT_EQ("1,S,OK\n", clients[3]->ReadLine());
  EXPECT_EQ(3, transport_->GetDebugSlot());
  clients[3]->Close();
  clients[5]->Close();
  ASSERT_TRUE(WaitForConnections(transport_, Messaging::kMaxConnections - 2));
  EXPECT_EQ(-1, transport_->GetDebugSlot());

  // Two newcomers take the freed slots and are served like anybody else.
  auto newcomer = Client();
  auto another = Client();
  ASSERT_TRUE(newcomer->Send("2,Obj.Echo hello\n"));
  EXPECT_EQ("2,S,kErrNone hello\n", newcomer->ReadLine());
  EXPECT_EQ("2,S,kErrNone hello\n", another->ReadLine());
  std::vector<ReceivedRequest> requests = root_.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(3, requests[1].origin);  // the lowest free slot
  // A seventeenth is refused again.
  TestClient extra;
  ASSERT_TRUE(extra.Connect(port_));
  EXPECT_TRUE(extra.WaitClosed());
}

TEST_F(MessagingTest, OverlongRequestLineDropsOnlyThatPeer) {
  auto talker = Client();
  auto other = Client();
  platform::android::LogCapture capture;
  std::string flood(MessagingConnection::kMaxRequestLineLength + 2048, 'x');
  // The peer may see its connection reset while still sending.
  talker->Send("1,Obj.Echo " + flood);
  EXPECT_TRUE(talker->WaitClosed());
  ASSERT_TRUE(WaitForConnections(transport_, 1));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [kErrOverflow] at \"libqeld/api/messaging_connection\":"));
  EXPECT_TRUE(root_.Requests().empty());
  ASSERT_TRUE(other->Send("2,Obj.Echo fine\n"));
  EXPECT_EQ("2,S,kErrNone fine\n", other->ReadLine());
}

TEST_F(MessagingTest, LineOfExactlyTheCapIsAccepted) {
  auto client = Client();
  std::string head = "1,Obj.Echo ";
  std::string line = head + std::string(MessagingConnection::kMaxRequestLineLength - head.size(), 'y');
  ASSERT_TRUE(client->Send(line + "\n"));
  std::string reply = client->ReadLine();
  EXPECT_EQ("1,S,kErrNone " + std::string(MessagingConnection::kMaxRequestLineLength - head.size(), 'y') + "\n",
            reply);
}

// Arms a one-shot timer and waits until the timer thread has run it.
void WaitForTimerPass() {
  struct Fired {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
  } fired;
  OsalTimer* timer = OsalTimerCreate(
      [](void* data) {
        Fired* f = static_cast<Fired*>(data);
        std::lock_guard<std::mutex> lock(f->mutex);
        f->done = true;
        f->changed.notify_all();
      },
      &fired);
  ASSERT_NE(nullptr, timer);
  ASSERT_EQ(0, OsalTimerStart(timer, 1, 0));
  {
    std::unique_lock<std::mutex> lock(fired.mutex);
    fired.changed.wait(lock, [&fired] { return fired.done; });
  }
  OsalTimerDestroy(timer);
}

TEST_F(MessagingTest, FailedAcceptDoesNotStopListening) {
  // With no descriptor left the server's accept fails while the client's
  // connection waits in the backlog; once descriptors are back the same
  // client is taken in and served.
  rlimit saved{};
  ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &saved));
  // The timer thread makes its first pass (and the sanitizer's first check
  // of its virtual call, which needs a pipe) as soon as the platform starts;
  // with no descriptor free that check fails. Once a timer of ours has fired
  // that pass is over.
  WaitForTimerPass();
  TestClient client;
  int probe = dup(0);
  ASSERT_GE(probe, 0);
  close(probe);
  // Room for the client's socket only: `probe` was the lowest free number.
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(probe) + 1;
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &tight));
  bool connected = client.Connect(port_);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let accept fail
  uint32_t during = transport_->GetConnectionCount();
  ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &saved));
  ASSERT_TRUE(connected);
  EXPECT_EQ(0u, during);
  ASSERT_TRUE(WaitForConnections(transport_, 1));
  ASSERT_TRUE(client.Send("4,Obj.Echo back\n"));
  EXPECT_EQ("4,S,kErrNone back\n", client.ReadLine());
}

// The scripted root, except that operation "Hold" keeps the network thread
// in the handler until Release.
class HoldingRoot : public MessageProcessor {
 public:
  explicit HoldingRoot(ScriptedRoot* scripted) : scripted_(scripted) {}
  ErrorType ProcessMessage(InputMessage* request) override {
    if (std::string(request->GetOperation()) == "Hold") {
      std::unique_lock<std::mutex> lock(mutex_);
      holding_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
      return kErrNone;
    }
    return scripted_->ProcessMessage(request);
  }
  void WaitHolding() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return holding_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  ScriptedRoot* scripted_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
};

// Sixteen clients connecting while the network thread is busy all complete
// their handshakes at once and are taken in together once it is free. A
// handshake the listen backlog has no room for is dropped by the system and
// repeated only after a second, so the connects' half-second limit (a loopback
// handshake otherwise completes within the connect call) tells the two apart.
TEST_F(MessagingTest, ClientsConnectingInABurstAreAllTakenInWhileTheServerIsBusy) {
  ScriptedRoot scripted;
  HoldingRoot root(&scripted);
  Messaging busy;
  scripted.SetTransport(&busy);
  ASSERT_EQ(kErrNone, busy.Construct(&root, 0));
  TestClient holder;
  ASSERT_TRUE(holder.Connect(busy.GetBoundPort()));
  ASSERT_TRUE(WaitForConnections(&busy, 1));
  ASSERT_TRUE(holder.Send("1,Obj.Hold\n"));
  root.WaitHolding();

  std::vector<std::unique_ptr<TestClient>> burst;
  // As many as the listen backlog holds; more would have their handshakes
  // dropped by the system whatever the transport does.
  const uint32_t expected = 1 + Messaging::kListenBacklog;
  for (uint32_t i = 1; i < expected; ++i) {
    burst.push_back(std::make_unique<TestClient>());
    EXPECT_TRUE(burst.back()->Connect(busy.GetBoundPort())) << "client " << i;
  }
  EXPECT_EQ(1u, busy.GetConnectionCount());
  const uint64_t passes = OsalNetworkLoopGetPassCount();
  root.Release();
  EXPECT_TRUE(WaitForConnections(&busy, expected));
  // Taken in together by the loop's next pass (taking one per pass would
  // need eight).
  EXPECT_LE(OsalNetworkLoopGetPassCount() - passes, 3u);
  // And served like everybody else.
  ASSERT_TRUE(holder.Send("2,Obj.Echo all\n"));
  EXPECT_EQ("2,S,kErrNone all\n", holder.ReadLine());
  busy.Stop();
}

TEST_F(MessagingTest, IdleClientIsKeptAndStopClosesEveryConnection) {
  auto idle = Client();
  EXPECT_TRUE(idle->NothingWithin(50));
  EXPECT_EQ(1u, transport_->GetConnectionCount());
  transport_->Stop();
  EXPECT_TRUE(idle->WaitClosed());
  EXPECT_EQ(0u, transport_->GetConnectionCount());
  EXPECT_EQ(0, transport_->GetBoundPort());
}

TEST_F(MessagingTest, ListensOnLoopbackByDefault) {
  EXPECT_STREQ("127.0.0.1", transport_->GetListenAddress());
  Messaging too_long;
  EXPECT_FALSE(too_long.SetListenAddress(std::string(100, '1').c_str()));
  Messaging unusable;
  ASSERT_TRUE(unusable.SetListenAddress("not-an-address"));
  ScriptedRoot root;
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrConnection, unusable.Construct(&root, 0));
}

}  // namespace
}  // namespace testing
}  // namespace api
}  // namespace libqeld
