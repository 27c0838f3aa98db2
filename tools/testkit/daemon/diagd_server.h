// A stand-in for the platform's diagnostics service "DiagdServer": listens on
// the abstract local socket of that name (in the caller's network namespace),
// reads one command record per connection, creates the named file in a
// directory of the test's choosing and hands back its descriptor as
// SCM_RIGHTS ancillary data with one data byte. The connection stays open
// until the client closes it, as the real service keeps it.
//
// Modes let a test see the client's failure paths: close without a reply, or
// reply without a descriptor.
//
//   testkit::DiagdServer server(dir.path());
//   DiagFile* file = Diag_OpenFile(7, "vmm.dmp");
//   server.Commands()[0].name == "vmm.dmp"
//
// Thread-safe: one serving thread; the accessors take a lock. Stops and joins
// in the destructor.
#ifndef TOOLS_TESTKIT_DAEMON_DIAGD_SERVER_H_
#define TOOLS_TESTKIT_DAEMON_DIAGD_SERVER_H_

#include <stdint.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class DiagdServer {
 public:
  enum class Mode { kSendDescriptor, kCloseWithoutReply, kReplyWithoutDescriptor };

  struct Command {
    uint32_t command;  // host order
    uint32_t vm_id;    // host order
    std::string raw;   // every byte received (up to 28)
    std::string name;  // the name field up to its first zero byte
  };

  explicit DiagdServer(const std::string& directory, Mode mode = Mode::kSendDescriptor);
  ~DiagdServer();
  DiagdServer(const DiagdServer&) = delete;
  DiagdServer& operator=(const DiagdServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  std::vector<Command> Commands() const;

 private:
  void Serve();

  std::string directory_;
  Mode mode_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Command> commands_;
  std::vector<int> open_connections_;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_DAEMON_DIAGD_SERVER_H_
