// Fuzz target of the daemon's netlink input: arbitrary bytes as a received
// buffer. The first byte picks the path: 0 the reply walk of a request (the
// next 4 bytes are the channel's sequence number), 1 the notifier dispatch,
// 2 the link and address parsers of a dump followed by serialisation, 3 the
// attribute parser. No path may read outside the buffer; the lists are freed
// after every input.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "qvhd/logging.h"
#include "qvhd/qvh_net.h"

namespace {

void Ignore(const struct nlmsghdr*, void*) {}

void DumpParse(const struct nlmsghdr* message, void*) {
  bool fresh = false;
  size_t length = message->nlmsg_len;
  if (message->nlmsg_type == 16) {
    qvhd::QvhNetIfParse(message, length, true, &fresh);
  } else {
    qvhd::QvhNetIfAddrParse(message, length, true, &fresh);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvhd::SetLogThreshold(0);
  if (size < 1) return 0;
  uint8_t mode = data[0];
  // An aligned copy, as a receive buffer is.
  std::vector<uint32_t> words((size - 1 + 3) / 4 + 1);
  uint8_t* buffer = reinterpret_cast<uint8_t*>(words.data());
  memcpy(buffer, data + 1, size - 1);
  size_t length = size - 1;
  switch (mode % 4) {
    case 0: {
      if (length < 4) return 0;
      qvhd::QvhNetChannel channel{};
      memcpy(&channel.sequence, buffer, 4);
      int result = 0;
      qvhd::QvhNet_WalkReplyBuffer(&channel, buffer + 4, length - 4, DumpParse, nullptr, &result);
      break;
    }
    case 1:
      qvhd::QvhNet_DispatchBuffer(nullptr, buffer, length, qvhd::QvhNetTopNotifier, nullptr);
      break;
    case 2: {
      qvhd::QvhNet_DispatchBuffer(nullptr, buffer, length, DumpParse, nullptr);
      uint8_t out[3072];
      uint8_t count[2];
      qvhd::QvhNet_IfsSerialize(-1, out + 2, sizeof out - 2, count);
      break;
    }
    default: {
      const struct rtattr* slots[26];
      qvhd::QvhNet_RTAttrParse(buffer, length, slots, 26);
      for (const struct rtattr* slot : slots) {
        if (slot != nullptr && (slot->rta_len < 4)) __builtin_trap();
      }
      qvhd::QvhNet_DispatchBuffer(nullptr, buffer, length, Ignore, nullptr);
      break;
    }
  }
  qvhd::QvhNet_Reset();
  return 0;
}
