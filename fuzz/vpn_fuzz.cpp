// Fuzz target of the VPN requests: arbitrary bytes as one request. Byte 0
// picks the side: even, the namespace daemon's handlers; odd, the VPN
// server's processing with its relay, where the namespace daemon's reply is
// hostile too. Then the command (4 bytes, native order), a 2-byte split and
// the request data; for the server, the bytes after the split are what the
// namespace daemon answers on its pipe. Commands that fork (1) or end the
// daemon's input (11) are left out. Nothing here reaches a real network:
// the netlink library is never opened, so its requests fail at once.
#include <fcntl.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <unistd.h>

#include "qvhd/logging.h"
#include "qvhd/vpn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    qvhd::SetLogThreshold(0);
    signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ready;
  if (size < 7) return 0;
  uint8_t side = data[0];
  uint32_t command;
  memcpy(&command, data + 1, 4);
  size_t split = static_cast<size_t>(data[5]) | static_cast<size_t>(data[6]) << 8;
  const uint8_t* rest = data + 7;
  size_t rest_size = size - 7;
  if (split > rest_size) split = rest_size;
  size_t request_size = split < qvhd::kVpnMaxData ? split : qvhd::kVpnMaxData;
  if (command == qvhd::kVpnNewNs || command == qvhd::kVpnExit) return 0;

  if ((side & 1) == 0) {
    if (command > qvhd::kVpnLastCommand || command == qvhd::kVpnPushIf) return 0;
    static qvhd::VpnMessage message;
    message.command = command;
    message.length = static_cast<uint32_t>(request_size);
    memcpy(message.data, rest, request_size);
    int result = qvhd::VpnNS_Handle(&message);
    if (result >= 0 && message.length > qvhd::kVpnMaxData) __builtin_trap();
    return 0;
  }

  int reply[2], commands[2];
  if (pipe2(reply, O_CLOEXEC) != 0) return 0;
  if (pipe2(commands, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(reply[0]);
    close(reply[1]);
    return 0;
  }
  // The daemon's answer, then end of file: a short answer cannot block.
  size_t answer = rest_size - split;
  if (answer > 60000) answer = 60000;
  ssize_t put = write(reply[1], rest + split, answer);
  (void)put;
  close(reply[1]);
  qvhd::VpnClient* client = qvhd::VpnClient_New(0, reply[0], commands[1]);
  qvhd::VpnMessage* message = qvhd::VpnClient_Message(client);
  message->command = command;
  message->length = static_cast<uint32_t>(request_size);
  memcpy(message->data, rest, request_size);
  qvhd::VpnSvr_MessageProcess(client, message);
  if (message->length > qvhd::kVpnMaxData) __builtin_trap();
  qvhd::VpnClient_Free(client);
  close(reply[0]);
  close(commands[0]);
  close(commands[1]);
  return 0;
}
