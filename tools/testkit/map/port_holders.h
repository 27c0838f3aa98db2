// Who listens on a fixed TCP port, for the failure messages of tests that
// must bind one (the engine's message port is fixed): a test that cannot
// bind or reach the port then says when another process holds it, rather
// than failing with a bare connection error.
//
// Test-kit helper: reads the kernel's socket tables and the processes'
// descriptor links under /proc (processes of other users are seen only with
// the rights to read their descriptors).
#ifndef TOOLS_TESTKIT_MAP_PORT_HOLDERS_H_
#define TOOLS_TESTKIT_MAP_PORT_HOLDERS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct PortHolder {
  int pid = 0;       // 0 when the socket's owner could not be found
  std::string name;  // the process's command name
};

// The listening sockets on TCP `port` (IPv4 and IPv6, any local address),
// one entry per socket with the process that has it open.
std::vector<PortHolder> PortListeners(uint16_t port);

// "" when nothing listens on `port`; else one sentence naming each holder,
// such as "port 42000 is taken: another process, pid 812 (java).". The
// calling process is named as itself.
std::string PortTakenNote(uint16_t port);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_PORT_HOLDERS_H_
