// A small HTTP/1.1 server on 127.0.0.1 for the transfer tests: it records
// each request (method, target, headers, decoded body) and answers in the
// mode the test chose. One connection at a time, on its own thread.
#ifndef TESTS_OSAL_SERVICES_LOOPBACK_HTTP_SERVER_H_
#define TESTS_OSAL_SERVICES_LOOPBACK_HTTP_SERVER_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace osal_test {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string head;  // request line and headers as received
  std::string body;  // with any chunked coding removed
};

class LoopbackHttpServer {
 public:
  enum class Mode {
    kReplyOk,  // 200 with the body "ok"
    kStall,    // 200 announcing a large body, sends a little, then waits
  };

  explicit LoopbackHttpServer(Mode mode);
  ~LoopbackHttpServer();

  uint16_t port() const { return port_; }
  std::string Url(const std::string& path) const;
  // Requests seen so far.
  std::vector<RecordedRequest> Requests();
  // Waits until `count` connections have been closed by the client (or the
  // server gave up on them); false after a generous limit.
  bool WaitForClosedConnections(int count);

 private:
  void Serve();
  void Handle(int fd);

  Mode mode_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedRequest> requests_;
  int closed_connections_ = 0;
  std::thread thread_;
};

}  // namespace osal_test

#endif  // TESTS_OSAL_SERVICES_LOOPBACK_HTTP_SERVER_H_
