// Client of the daemon's VPN sockets ("qvhvpn", "qvhvpn-ns"): connects to an
// abstract local name in the caller's network namespace and exchanges
// messages of the client protocol (big-endian command and data length, then
// the data). Raw sends let a test break the protocol on purpose.
//
//   testkit::VpnClient client;
//   client.Connect("qvhvpn");
//   testkit::VpnClient::Reply reply = client.Request(1, "ns0");
//
// One thread at a time; closes its connection in the destructor.
#ifndef TOOLS_TESTKIT_DAEMON_VPN_CLIENT_H_
#define TOOLS_TESTKIT_DAEMON_VPN_CLIENT_H_

#include <stdint.h>

#include <string>

namespace testkit {

class VpnClient {
 public:
  struct Reply {
    bool ok = false;  // a whole reply arrived
    uint32_t command = 0;
    std::string data;
    // The first 4 data bytes as a big-endian value.
    uint32_t Value() const;
  };

  VpnClient() = default;
  ~VpnClient();
  VpnClient(const VpnClient&) = delete;
  VpnClient& operator=(const VpnClient&) = delete;

  // Retries for up to `timeout_ms` while the name is not yet bound.
  bool Connect(const std::string& name, int timeout_ms = 5000);
  Reply Request(uint32_t command, const std::string& data = std::string());
  // Sends a header announcing `length` bytes followed by `data` as is.
  bool SendRaw(uint32_t command, uint32_t length, const std::string& data);
  Reply Receive();
  // True when the server closed the connection (waits up to `timeout_ms`).
  bool ClosedByPeer(int timeout_ms = 5000);
  void Close();
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Big-endian helpers for request data.
std::string Be32(uint32_t value);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_DAEMON_VPN_CLIENT_H_
