// VPN namespace service. While still root the daemon forks the VPN server
// ("qvhd-vpnsvr", uid and gid 1016, capabilities 12, 13 and 21), which serves
// the platform application on the abstract socket "qvhvpn". On command 1 it
// forks a namespace daemon ("qvhd-vpnd", capabilities 12 and 13) into a new
// network namespace and relays further commands to it over pipes; interfaces
// are pushed there with command 9. Secondary connections on "qvhvpn-ns" are
// served by the client thread that created the namespace.
//
// Client protocol: header of two big-endian 32-bit fields (command, data
// length), then at most 3072 data bytes; one reply per request, with the
// command echoed or 0xFFFFFFFF and a 4-byte big-endian error value. The relay
// over pipes uses the same layout in native byte order.
#ifndef QVHD_VPN_H_
#define QVHD_VPN_H_

#include <stdint.h>
#include <sys/types.h>

namespace qvhd {

constexpr uint32_t kVpnMaxData = 3072;
constexpr uint32_t kVpnFailure = 0xFFFFFFFF;
constexpr uint32_t kVpnLastCommand = 11;
constexpr uint32_t kVpnExit = 11;
constexpr uint32_t kVpnProbeAnswer = 0x29590001;
constexpr unsigned kVpnUid = 1016;
constexpr char kVpnSocketName[] = "qvhvpn";
constexpr char kVpnNsSocketName[] = "qvhvpn-ns";
constexpr size_t kVpnNameSize = 128;

enum VpnCommand : uint32_t {
  kVpnProbe = 0,
  kVpnNewNs = 1,
  kVpnListIfs = 2,
  kVpnRefreshIfs = 3,
  kVpnSetAddr = 4,
  kVpnSetRoute = 5,
  kVpnSetId = 6,
  kVpnGetId = 7,
  kVpnRemoveIf = 8,
  kVpnPushIf = 9,
  kVpnIfIndex = 10,
};

struct VpnMessage {
  uint32_t command;
  uint32_t length;
  uint8_t data[kVpnMaxData];
};

// Forks the VPN server; returns its pid in the parent. The child never returns.
pid_t VpnSvr_Start(unsigned application_uid);
// Body of a namespace daemon (standard input: commands, standard output:
// replies); returns its exit value.
int VpnNS_Start(const char* name);

// The namespace daemon's handler of one request in `message` (native order,
// commands 0, 2 to 8, 10 and 11): leaves the reply data in place and returns
// its length, or a negative error value for a failure reply.
int VpnNS_Handle(VpnMessage* message);

// The VPN server's handling of one client request (native order): runs the
// command and leaves the reply in `message`. `state` is the client's state
// (opaque here).
struct VpnClient;
void VpnSvr_MessageProcess(VpnClient* client, VpnMessage* message);
// A client state whose namespace daemon is reached through `reply_read` and
// `command_write` (descriptors the caller keeps), for driving the relay
// without a fork; its message buffer is the one MessageProcess works on.
VpnClient* VpnClient_New(pid_t ns_pid, int reply_read, int command_write);
VpnMessage* VpnClient_Message(VpnClient* client);
void VpnClient_Free(VpnClient* client);

}  // namespace qvhd

#endif  // QVHD_VPN_H_
