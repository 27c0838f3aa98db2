// Fuzz target of the VMX start request: the input is what the VMX sends
// after the greeting (288 bytes make a request; other sizes are refused),
// served by the VMX service over a socket pair whose VMX side then hangs up.
// Monitor and signature paths point into an empty directory unless the
// input names others; no image there is a system file, so nothing loads.
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/qvh/hv_device_substitute.h"
#include "qvhd/logging.h"
#include "qvhd/vmx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    qvhd::SetLogThreshold(0);
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ready;
  if (size > 4096) return 0;
  platform::qvh::HvDeviceSubstitute device;
  platform::qvh::SetHvDevice(&device);
  const uint8_t record[8] = {0x4C, 0x04, 0x00, 0x00, 3, 1, 1, 0};
  device.SetCpuRecord(record);
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  if (size > 0) {
    ssize_t put = send(pair[1], data, size, MSG_NOSIGNAL);
    (void)put;
  }
  shutdown(pair[1], SHUT_WR);
  qvhd::ServeVmx_Thread(pair[0]);
  close(pair[0]);
  close(pair[1]);
  platform::qvh::SetHvDevice(nullptr);
  return 0;
}
