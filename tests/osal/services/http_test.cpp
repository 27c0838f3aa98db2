/*
 * Runs web requests against servers on the loopback interface and checks what reaches the
 * request's owner: progress, one final status, and the received bytes. A test configures a
 * request, starts it, blocks until a status other than progress is recorded, then asserts on the
 * Owner and, where the server records requests, on what was sent. A python3 server delivers real
 * files, while LoopbackHttpServer stalls or answers in a fixed way. Received bytes sit behind a
 * mutex because tests read them while a transfer may still be adding more. Requests are released
 * at the end, or mid-transfer where that is the subject.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "osal/osal_http.h"
#include "osal/osal_init.h"
#include "tests/osal/services/loopback_http_server.h"
#include "tests/osal/services/service_test_support.h"

namespace {

using osal_test::LoopbackHttpServer;
using osal_test::PlatformTest;
using osal_test::Recorder;

struct Status {
  int status;
  int percent;
  int state;  // the request's state seen from the callback
};

// The owner side of a request: what its callback and sink saw.
struct Owner {
  Recorder<Status> statuses;
  std::mutex mutex;
  std::string received;  // guarded by mutex
  std::string upload;    // what the source hands out
  size_t upload_offset = 0;

  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  // Any status that isn't progress counts as final. Statuses stay recorded, so a request that is
  // started again needs statuses.Clear() first, or the previous run's final status would satisfy
  // this at once.
  bool WaitForFinal() {
    return statuses.WaitUntil([](const std::vector<Status>& values) {
      for (const Status& s : values) {
        if (s.status != kOsalWebStatusProgress) return true;
      }
      return false;
    });
  }
  std::vector<Status> Finals() {
    std::vector<Status> finals;
    for (const Status& s : statuses.Values()) {
      if (s.status != kOsalWebStatusProgress) finals.push_back(s);
    }
    return finals;
  }
};

// The state is read inside the callback, which lets tests check that the request already counts as
// finished when its final status is delivered.
void OnStatus(OsalWebRequest* request, int status, int percent, void* user_data) {
  static_cast<Owner*>(user_data)->statuses.Add({status, percent, OsalWebRequestGetState(request)});
}

// Returning the full count reports every byte as taken. The bytes are appended with their length,
// so zero bytes in the content survive.
size_t Sink(OsalWebRequest*, const void* bytes, size_t count, void* user_data) {
  Owner* owner = static_cast<Owner*>(user_data);
  std::lock_guard<std::mutex> lock(owner->mutex);
  owner->received.append(static_cast<const char*>(bytes), count);
  return count;
}

// Hands out the next unread piece and returns 0 once everything is gone. With 5000 bytes and a
// maximum of 4096, the calls would yield 4096, 904, then 0. The offset is never rewound, so one
// Owner supplies its upload for a single run.
size_t Source(OsalWebRequest*, void* buffer, size_t maximum, void* user_data) {
  Owner* owner = static_cast<Owner*>(user_data);
  size_t count = std::min(maximum, owner->upload.size() - owner->upload_offset);
  memcpy(buffer, owner->upload.data() + owner->upload_offset, count);
  owner->upload_offset += count;
  return count;
}

// Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void. The
// caller starts the request and has to release it; the owner must outlive the transfer.
OsalWebRequest* DownloadRequest(const std::string& url, Owner* owner) {
  OsalWebRequest* request = OsalWebRequestCreate();
  EXPECT_EQ(1, OsalWebRequestSetUrl(request, url.c_str()));
  EXPECT_EQ(1, OsalWebRequestSetCallback(request, OnStatus, owner));
  EXPECT_EQ(1, OsalWebRequestSetDownloadSink(request, Sink, owner));
  return request;
}

// python3's http.server serving a directory made by the test, on an
// ephemeral loopback port.
class PythonHttpServer {
 public:
  // Port 0 lets the system choose a free port, which is then read from the server's first output
  // line. That line is printed after the socket is listening, so a nonzero port() means
  // connections are accepted. On failure the port stays 0, which the tests assert against.
  explicit PythonHttpServer(const std::string& directory) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      // -u turns off output buffering; otherwise the line with the port could sit in the child's
      // buffer while the parent waits for it.
      execlp("python3", "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
             directory.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent has to drop its own write end. If python3 can't be run, the child exits with 127,
    // and only with no writer left does fgets see end of file instead of blocking forever.
    close(out[1]);
    // "Serving HTTP on 127.0.0.1 port N (http://127.0.0.1:N/) ..."
    FILE* stream = fdopen(out[0], "r");
    char line[512];
    if (stream != nullptr && fgets(line, sizeof(line), stream) != nullptr) {
      const char* at = strstr(line, " port ");
      // Skips the six characters of " port "; atoi then stops at the space after the number, so
      // "port 8000 (http" gives 8000.
      if (at != nullptr) port_ = atoi(at + 6);
    }
    if (stream != nullptr) fclose(stream);
  }
  ~PythonHttpServer() {
    // No child exists when pipe or fork failed. Otherwise waitpid follows the signal so that no
    // zombie process remains.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class HttpTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // mkdtemp writes the generated name over the X characters, so this has to be a writable array
    // rather than a pointer to a literal.
    char pattern[] = "/tmp/osal_http_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    directory_ = pattern;
  }
  void TearDown() override {
    PlatformTest::TearDown();
    // Servers are locals of the test bodies, so they are already stopped when the directory they
    // served is deleted.
    std::string command = "rm -rf '" + directory_ + "'";
    EXPECT_EQ(0, system(command.c_str()));
  }
  std::string directory_;
};

TEST_F(HttpTest, DownloadReportsProgressThenSuccessAndCanRunAgain) {
  std::string content;
  // Numbered lines make each part of the content different, so blocks that are lost, repeated or
  // swapped would fail the comparison. The size is at least 3 MiB.
  for (int i = 0; content.size() < 3 * 1024 * 1024; ++i) content += "line " + std::to_string(i) + "\n";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the server starts.
  std::ofstream(directory_ + "/map.bin", std::ios::binary) << content;
  PythonHttpServer server(directory_);
  ASSERT_NE(0, server.port());
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/map.bin";

  Owner owner;
  OsalWebRequest* request = DownloadRequest(url, &owner);
  // The second round starts the same request again without setting anything anew, which shows that
  // its URL, callback and sink survive a finished run.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(1, OsalWebRequestStart(request)) << round;
    ASSERT_TRUE(owner.WaitForFinal()) << round;
    std::vector<Status> statuses = owner.statuses.Values();
    ASSERT_GE(statuses.size(), 2u);
    // Progress first, in non-decreasing percent up to 100, then one success.
    int last_percent = 0;
    // Stops one short of the end, since the last entry is the final status and is checked
    // separately below.
    for (size_t i = 0; i + 1 < statuses.size(); ++i) {
      EXPECT_EQ(kOsalWebStatusProgress, statuses[i].status);
      EXPECT_GE(statuses[i].percent, last_percent);
      EXPECT_LE(statuses[i].percent, 100);
      last_percent = statuses[i].percent;
    }
    EXPECT_EQ(100, last_percent);
    EXPECT_EQ(kOsalWebStatusSucceeded, statuses.back().status);
    // The final status carries percent 0; the 100 belongs to the last progress report.
    EXPECT_EQ(0, statuses.back().percent);
    EXPECT_EQ(kOsalWebRequestFinished, statuses.back().state);
    // Compared as a boolean so that a mismatch prints the size and not megabytes of text.
    EXPECT_TRUE(owner.Received() == content) << "received " << owner.Received().size() << " bytes";
    EXPECT_EQ(0, OsalWebRequestIsBusy(request));
    owner.statuses.Clear();
    // Received() locks this same non-recursive mutex, so the lock is taken only after the last
    // call to it. It is dropped at the end of the round, before the next start.
    std::lock_guard<std::mutex> lock(owner.mutex);
    owner.received.clear();
  }
  OsalWebRequestRelease(request);
}

TEST_F(HttpTest, CancelGivesCancelledOnce) {
  LoopbackHttpServer server(LoopbackHttpServer::Mode::kStall);
  Owner owner;
  OsalWebRequest* request = DownloadRequest(server.Url("/big"), &owner);
  ASSERT_EQ(1, OsalWebRequestStart(request));
  EXPECT_EQ(kOsalWebRequestRunning, OsalWebRequestGetState(request));
  // Refused while running: a second start and every setter.
  EXPECT_EQ(0, OsalWebRequestStart(request));
  EXPECT_EQ(0, OsalWebRequestSetUrl(request, "http://127.0.0.1/"));
  EXPECT_EQ(0, OsalWebRequestAddFormField(request, "a", "b"));
  // The predicate ignores the statuses and looks at the received bytes, so the cancel hits a
  // transfer that is already delivering data.
  ASSERT_TRUE(owner.statuses.WaitUntil([&](const std::vector<Status>&) { return !owner.Received().empty(); }));
  OsalWebRequestCancel(request);
  ASSERT_TRUE(owner.WaitForFinal());
  // Finals are counted only after the connection has closed, which leaves room for a wrongly
  // repeated final status to show up.
  ASSERT_TRUE(server.WaitForClosedConnections(1));
  std::vector<Status> finals = owner.Finals();
  ASSERT_EQ(1u, finals.size());
  EXPECT_EQ(kOsalWebStatusCancelled, finals[0].status);
  EXPECT_EQ(kOsalWebRequestFinished, finals[0].state);
  OsalWebRequestRelease(request);
}

TEST_F(HttpTest, ReleaseWhileRunningSilencesTheOwnerAndEndsTheTransfer) {
  LoopbackHttpServer server(LoopbackHttpServer::Mode::kStall);
  Owner owner;
  OsalWebRequest* request = DownloadRequest(server.Url("/big"), &owner);
  ASSERT_EQ(1, OsalWebRequestStart(request));
  ASSERT_TRUE(owner.statuses.WaitUntil([&](const std::vector<Status>&) { return !owner.Received().empty(); }));
  OsalWebRequestRelease(request);
  // The layer ends the transfer (the server sees the connection go) and
  // frees the request; the leak check of the sanitizer build would report a
  // request left behind. A call already under way when the release came may
  // still finish, but none starts later, and the owner never hears a final
  // status.
  ASSERT_TRUE(server.WaitForClosedConnections(1));
  // The counts are taken after the connection is gone, so a call that was under way during the
  // release has most likely been included. Any growth during the pause would mean the owner is
  // still being called.
  size_t calls = owner.statuses.Size();
  size_t bytes = owner.Received().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(calls, owner.statuses.Size());
  EXPECT_EQ(bytes, owner.Received().size());
  EXPECT_TRUE(owner.Finals().empty());
}

// The multipart body's field names and values, in order.
std::vector<std::pair<std::string, std::string>> FormFields(const std::string& body) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t at = 0;
  const std::string key = "Content-Disposition: form-data; name=\"";
  while ((at = body.find(key, at)) != std::string::npos) {
    size_t name_start = at + key.size();
    size_t name_end = body.find('"', name_start);
    // The 4 steps over the two line breaks that end the part's headers.
    size_t value_start = body.find("\r\n\r\n", name_end) + 4;
    size_t value_end = body.find("\r\n--", value_start);
    fields.emplace_back(body.substr(name_start, name_end - name_start),
                        body.substr(value_start, value_end - value_start));
    // Resuming behind the value keeps text inside it from being taken for another part's header.
    at = value_end;
  }
  return fields;
}

TEST_F(HttpTest, FormPostSendsFieldsInOrderAndItsResponseGoesToTheSink) {
  LoopbackHttpServer server(LoopbackHttpServer::Mode::kReplyOk);
  Owner owner;
  OsalWebRequest* request = OsalWebRequestCreate();
  OsalWebRequestSetUrl(request, server.Url("/form").c_str());
  OsalWebRequestSetCallback(request, OnStatus, &owner);
  // The repeated "alpha" shows that fields are neither merged nor sorted, and "x=y&z" that
  // separators of URL-encoded forms pass through unchanged.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"zeta", "1"}, {"alpha", "two words"}, {"mid", "x=y&z"}, {"alpha", "again"}};
  for (const auto& field : fields) {
    ASSERT_EQ(1, OsalWebRequestAddFormField(request, field.first.c_str(), field.second.c_str()));
  }
  // Form fields alone make a request ready.
  EXPECT_EQ(1, OsalWebRequestIsReady(request));
  for (int with_sink = 0; with_sink < 2; ++with_sink) {
    if (with_sink) OsalWebRequestSetDownloadSink(request, Sink, &owner);
    // Without this the first post's final status would end the second wait immediately.
    owner.statuses.Clear();
    ASSERT_EQ(1, OsalWebRequestStart(request));
    ASSERT_TRUE(owner.WaitForFinal());
    ASSERT_EQ(1u, owner.Finals().size());
    EXPECT_EQ(kOsalWebStatusSucceeded, owner.Finals()[0].status);
  }
  std::vector<osal_test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  for (const auto& recorded : requests) {
    EXPECT_EQ("POST", recorded.method);
    EXPECT_EQ("/form", recorded.target);
    EXPECT_EQ(fields, FormFields(recorded.body));
  }
  // Only the second post had a sink; the first response was discarded.
  EXPECT_EQ("ok", owner.Received());
  OsalWebRequestRelease(request);
}

TEST_F(HttpTest, UploadSourceGivesTheBodyAndReplacesTheForm) {
  LoopbackHttpServer server(LoopbackHttpServer::Mode::kReplyOk);
  Owner owner;
  for (int i = 0; i < 5000; ++i) owner.upload += static_cast<char>('a' + i % 26);
  OsalWebRequest* request = OsalWebRequestCreate();
  OsalWebRequestSetUrl(request, server.Url("/put").c_str());
  OsalWebRequestSetCallback(request, OnStatus, &owner);
  // Added before the upload source, which discards it: the request goes out as PUT, and its body
  // equals the upload bytes exactly.
  OsalWebRequestAddFormField(request, "dropped", "yes");
  ASSERT_EQ(1, OsalWebRequestSetUploadSource(request, Source, &owner));
  ASSERT_EQ(1, OsalWebRequestStart(request));
  ASSERT_TRUE(owner.WaitForFinal());
  EXPECT_EQ(kOsalWebStatusSucceeded, owner.Finals()[0].status);
  std::vector<osal_test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(1u, requests.size());
  EXPECT_EQ("PUT", requests[0].method);
  EXPECT_TRUE(requests[0].body == owner.upload);
  OsalWebRequestRelease(request);
}

TEST_F(HttpTest, OnlyHttpAndHttpsAreTransferred) {
  std::ofstream(directory_ + "/secret") << "secret";
  // The file exists and is readable, so the file URL can't fail merely for want of a target; it
  // has to be refused for its scheme.
  const std::string urls[] = {"file://" + directory_ + "/secret", "ftp://127.0.0.1:9/", "gopher://127.0.0.1:9/",
                              "dict://127.0.0.1:9/"};
  for (const std::string& url : urls) {
    Owner owner;
    OsalWebRequest* request = DownloadRequest(url, &owner);
    // Starting still succeeds for these URLs. The refusal arrives later through the callback as a
    // failed status, with nothing passed to the sink.
    ASSERT_EQ(1, OsalWebRequestStart(request)) << url;
    ASSERT_TRUE(owner.WaitForFinal()) << url;
    EXPECT_EQ(kOsalWebStatusFailed, owner.Finals()[0].status) << url;
    EXPECT_EQ("", owner.Received()) << url;
    OsalWebRequestRelease(request);
  }
}

TEST_F(HttpTest, FailuresReachTheCallbackAsStatusZero) {
  // A port nobody listens on: bind one, close it, use its number.
  int port = 0;
  {
    LoopbackHttpServer gone(LoopbackHttpServer::Mode::kReplyOk);
    port = gone.port();
  }
  Owner owner;
  OsalWebRequest* request = DownloadRequest("http://127.0.0.1:" + std::to_string(port) + "/", &owner);
  // An unreachable server doesn't make the start fail. The error comes through the callback, with
  // the request in the same finished state as after success or cancellation.
  ASSERT_EQ(1, OsalWebRequestStart(request));
  ASSERT_TRUE(owner.WaitForFinal());
  ASSERT_EQ(1u, owner.Finals().size());
  EXPECT_EQ(kOsalWebStatusFailed, owner.Finals()[0].status);
  EXPECT_EQ(kOsalWebRequestFinished, owner.Finals()[0].state);
  OsalWebRequestRelease(request);
}

TEST_F(HttpTest, ReadinessAndRefusals) {
  Owner owner;
  OsalWebRequest* request = OsalWebRequestCreate();
  ASSERT_NE(nullptr, request);
  // Readiness takes a URL plus something to send or receive. The steps below add one at a time; no
  // callback is ever set, so that isn't required.
  EXPECT_EQ(0, OsalWebRequestIsReady(request));
  EXPECT_EQ(0, OsalWebRequestStart(request));  // no URL, no body, no sink
  OsalWebRequestSetUrl(request, "http://127.0.0.1:9/");
  EXPECT_EQ(0, OsalWebRequestStart(request));  // still nothing to send or receive
  EXPECT_EQ(kOsalWebRequestIdle, OsalWebRequestGetState(request));
  OsalWebRequestSetDownloadSink(request, Sink, &owner);
  EXPECT_EQ(1, OsalWebRequestIsReady(request));
  // Readiness follows the current settings, so replacing the URL can take it away again.
  OsalWebRequestSetUrl(request, "");
  EXPECT_EQ(0, OsalWebRequestIsReady(request));
  // Negative limits are refused while 0 is accepted; a null request gives 0 instead of crashing.
  EXPECT_EQ(0, OsalWebRequestSetReceiveLimit(request, -1));
  EXPECT_EQ(1, OsalWebRequestSetReceiveLimit(request, 4096));
  EXPECT_EQ(1, OsalWebRequestSetSendLimit(request, 0));
  EXPECT_EQ(0, OsalWebRequestSetSendLimit(nullptr, 10));
  OsalWebRequestCancel(request);  // not running: nothing happens
  EXPECT_EQ(kOsalWebRequestIdle, OsalWebRequestGetState(request));
  OsalWebRequestRelease(request);
}

TEST_F(HttpTest, ReceiveLimitAppliesToARunningTransfer) {
  std::string content(256 * 1024, 'q');
  std::ofstream(directory_ + "/limited", std::ios::binary) << content;
  PythonHttpServer server(directory_);
  ASSERT_NE(0, server.port());
  Owner owner;
  OsalWebRequest* request =
      DownloadRequest("http://127.0.0.1:" + std::to_string(server.port()) + "/limited", &owner);
  ASSERT_EQ(1, OsalWebRequestSetReceiveLimit(request, 64 * 1024));
  ASSERT_EQ(1, OsalWebRequestStart(request));
  // Unlike the URL and form setters, which return 0 during a transfer, the limit can be changed on
  // a running request. No time is measured here: the test checks that the change is accepted and
  // that the content still arrives whole.
  EXPECT_EQ(1, OsalWebRequestSetReceiveLimit(request, 0));  // lifted while running
  ASSERT_TRUE(owner.WaitForFinal());
  EXPECT_EQ(kOsalWebStatusSucceeded, owner.Finals()[0].status);
  EXPECT_TRUE(owner.Received() == content);
  OsalWebRequestRelease(request);
}

}  // namespace
