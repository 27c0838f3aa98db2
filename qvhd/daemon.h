// The daemon's entry and its peer service. DaemonMain runs start-up as root
// (single-instance lock, child watch, application user, kernel modules, VPN
// server, change of user) and then serves the request socket "qvhd" forever,
// one detached thread per connection, at most nine at a time.
//
// The shipped executable calls DaemonMain with the real seams and the phone's
// paths; the test executable sets substitutes and paths first.
#ifndef QVHD_DAEMON_H_
#define QVHD_DAEMON_H_

#include <stdint.h>

namespace qvhd {

constexpr uint32_t kVmxServiceRequest = 0xdd629a09;
constexpr int kPeerSlots = 9;
constexpr char kRequestSocketName[] = "qvhd";

// Runs one VM instance on a connected peer and returns when it has ended; the
// caller closes the descriptor. Until a service is installed, the request is
// logged and the connection closed.
using VmxService = void (*)(int peer);
void SetVmxService(VmxService service);

[[noreturn]] void DaemonMain(int argc, char** argv);

// Thread body for one accepted connection (`argument` holds the descriptor).
void* ServePeerThread(void* argument);

}  // namespace qvhd

#endif  // QVHD_DAEMON_H_
