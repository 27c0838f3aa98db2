// Builds rtnetlink message buffers as the kernel would send them, written
// from the message layouts (16-byte message header; 16-byte link header;
// 8-byte address header; 20-byte error body; attributes of length, type and
// data padded to 4), plus hostile forms: a length field that says more or
// less than what is there, attributes that run past their message, bytes
// left over.
//
//   testkit::NetlinkBuilder b;
//   b.Message(RTM_NEWLINK).Link(3, 1, IFF_UP).AttrString(IFLA_IFNAME, "eth0");
//   b.Message(NLMSG_DONE).Int32(0);
//   std::vector<uint8_t> bytes = b.Bytes();
//
// One thread at a time.
#ifndef TOOLS_TESTKIT_DAEMON_NETLINK_BUILDER_H_
#define TOOLS_TESTKIT_DAEMON_NETLINK_BUILDER_H_

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace testkit {

class NetlinkBuilder {
 public:
  // Starts a message; its length field is filled in when the next message
  // starts or Bytes() is called, unless SetLength fixed it.
  NetlinkBuilder& Message(uint16_t type, uint16_t flags = 0, uint32_t sequence = 0,
                          uint32_t port = 0);
  // Link header: family 0, type, index, flags, change mask.
  NetlinkBuilder& Link(int32_t index, uint16_t hw_type, uint32_t flags, uint32_t change = 0);
  // Address header: family, prefix length, flags, scope, index.
  NetlinkBuilder& Addr(uint8_t family, uint8_t prefix_length, uint8_t flags, uint8_t scope,
                       uint32_t index);
  // Error body: the code (negative errno, 0 for an acknowledgement) and the
  // header of the request it answers.
  NetlinkBuilder& Error(int32_t code, uint32_t request_length = 16, uint16_t request_type = 0,
                        uint16_t request_flags = 0, uint32_t request_sequence = 0);
  NetlinkBuilder& Int32(uint32_t value);
  // A well-formed attribute; AttrString adds the terminating zero.
  NetlinkBuilder& Attr(uint16_t type, const void* data, size_t size);
  NetlinkBuilder& AttrString(uint16_t type, const std::string& text);
  NetlinkBuilder& AttrBytes(uint16_t type, const std::vector<uint8_t>& bytes);
  // An attribute whose length field says `claimed` whatever follows.
  NetlinkBuilder& AttrClaiming(uint16_t type, uint16_t claimed, const std::vector<uint8_t>& bytes);
  NetlinkBuilder& RawBytes(const std::vector<uint8_t>& bytes);
  // Fixes the current message's length field.
  NetlinkBuilder& SetLength(uint32_t length);

  std::vector<uint8_t> Bytes();
  // The current buffer length.
  size_t size() const { return bytes_.size(); }

 private:
  void Finish();
  void Pad();
  void Append(const void* data, size_t size);

  std::vector<uint8_t> bytes_;
  size_t start_ = 0;
  bool open_ = false;
  bool length_fixed_ = false;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_DAEMON_NETLINK_BUILDER_H_
