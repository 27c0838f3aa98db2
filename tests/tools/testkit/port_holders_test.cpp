// The port-holder lookup behind the fixed-port tests' failure messages, on
// ports the system picks: a listener of this process, one of a child
// process, and a port nobody listens on.
#include "tools/testkit/map/port_holders.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace testkit {
namespace {

// A listening socket on 127.0.0.1 at a port the system picks (IPv4) or on
// ::1 (IPv6).
class Listener {
 public:
  explicit Listener(bool ipv6) {
    // Close-on-exec acts only at exec, so a child that merely forks still inherits the listener.
    fd_ = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Each failure return leaves port_ at 0, which the tests check for; the destructor still
    // closes a descriptor that was opened.
    if (fd_ < 0) return;
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      length = sizeof(*a);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&storage);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof(*a);
    }
    // The zeroed storage asks bind for port 0, so the system picks a free one; getsockname then
    // overwrites storage with the port chosen.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
      return;
    }
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                       : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  }
  ~Listener() { Close(); }
  // Resetting fd_ makes a second call harmless, so the destructor can follow an explicit Close.
  // port_ is kept, so callers can still ask about the port afterwards.
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST(PortHoldersTest, NamesThisProcessAsTheHolderOfItsOwnListener) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
    Listener listener(ipv6);
    // The skip leaves the whole test, but IPv4 comes first in the loop and has been checked by
    // then.
    if (ipv6 && listener.port() == 0) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_NE(0, listener.port());
    const std::vector<PortHolder> holders = PortListeners(listener.port());
    ASSERT_EQ(1u, holders.size());
    EXPECT_EQ(static_cast<int>(getpid()), holders[0].pid);
    EXPECT_FALSE(holders[0].name.empty());
    EXPECT_EQ("port " + std::to_string(listener.port()) + " is taken: this test process (pid " +
                  std::to_string(getpid()) + ").",
              PortTakenNote(listener.port()));
    const uint16_t port = listener.port();
    listener.Close();
    EXPECT_TRUE(PortListeners(port).empty());
    EXPECT_EQ("", PortTakenNote(port));
  }
}

TEST(PortHoldersTest, NamesAnotherProcessThatHoldsThePort) {
  Listener listener(false);
  ASSERT_NE(0, listener.port());
  int ready[2];
  ASSERT_EQ(0, pipe(ready));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child keeps the inherited listener; the parent lets its copy go.
    close(ready[0]);
    // The byte tells the parent that the child is running; the child then sleeps, holding the
    // port, until it is killed.
    char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 rather
  // than block forever.
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(1, read(ready[0], &byte, 1));
  close(ready[0]);
  listener.Close();
  const std::string note = PortTakenNote(listener.port());
  // The child must live until the note is taken, since it alone holds the port by then. Killing
  // and reaping it before the expectations means that a failed one leaves no process behind.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_NE(std::string::npos, note.find("another process, pid " + std::to_string(child) + " (")) << note;
  EXPECT_EQ(std::string::npos, note.find("this test process")) << note;
}

}  // namespace
}  // namespace testkit
