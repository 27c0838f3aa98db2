// A VMX process for the daemon's end-to-end tests: connects to the daemon's
// abstract request socket, sends the VMX service code, reads the greeting,
// sends a start request (288 bytes, or any bytes to show the refusals) and
// reads the reply and the shutdown message.
//
//   testkit::VmxClient vmx;
//   vmx.Connect();                       // code 0xdd629a09 sent
//   vmx.Greeting() == 16800041
//   vmx.Send(testkit::VmxClient::Request(2, mon, sig, "lpv", 1));
//   std::string reply = vmx.Receive(288, 5000);
//
// One thread uses a client.
#ifndef TOOLS_TESTKIT_DAEMON_VMX_CLIENT_H_
#define TOOLS_TESTKIT_DAEMON_VMX_CLIENT_H_

#include <stdint.h>

#include <string>

namespace testkit {

class VmxClient {
 public:
  static constexpr uint32_t kServiceCode = 0xdd629a09;
  static constexpr size_t kRequestSize = 288;

  VmxClient() = default;
  ~VmxClient() { Close(); }
  VmxClient(const VmxClient&) = delete;
  VmxClient& operator=(const VmxClient&) = delete;

  // Connects to the abstract socket `name` and sends the service code.
  bool Connect(const std::string& name = "qvhd");
  // The 4-byte greeting as a native value; 0 when none came.
  uint32_t Greeting(int timeout_ms = 5000);
  bool Send(const std::string& bytes);
  // Up to `size` bytes, waiting at most `timeout_ms` in all; `closed` tells
  // whether the daemon closed the connection.
  std::string Receive(size_t size, int timeout_ms, bool* closed = nullptr);
  void Close();

  // A start request: call number, the two paths, the monitor type (up to 14
  // bytes, copied without terminator when that long) and the policy byte.
  static std::string Request(uint32_t call, const std::string& monitor,
                             const std::string& signature, const std::string& type,
                             uint8_t policy);
  // The 16-bit status in a reply.
  static uint16_t Status(const std::string& reply);

 private:
  int fd_ = -1;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_DAEMON_VMX_CLIENT_H_
