/*
 * Appends netlink messages to one growing buffer in host byte order. Message opens a message, the
 * calls after it add the body and attributes, and the next Message or Bytes closes it by filling
 * in its length and padding to four bytes. Body calls therefore belong after a Message, fixed part
 * first, then attributes.
 */
#include "tools/testkit/daemon/netlink_builder.h"

#include <string.h>

namespace testkit {

void NetlinkBuilder::Append(const void* data, size_t size) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), bytes, bytes + size);
}

void NetlinkBuilder::Pad() {
  while (bytes_.size() % 4 != 0) bytes_.push_back(0);
}

void NetlinkBuilder::Finish() {
  if (!open_) return;
  // The length is taken before the padding: a message ending in 3 raw bytes after its 16-byte
  // header states 19 but fills 20. A length given through SetLength is left alone.
  if (!length_fixed_) {
    uint32_t length = static_cast<uint32_t>(bytes_.size() - start_);
    memcpy(&bytes_[start_], &length, 4);
  }
  Pad();
  open_ = false;
}

NetlinkBuilder& NetlinkBuilder::Message(uint16_t type, uint16_t flags, uint32_t sequence,
                                        uint32_t port) {
  Finish();
  Pad();
  start_ = bytes_.size();
  open_ = true;
  length_fixed_ = false;
  // A placeholder of the bare header size, replaced in Finish.
  uint32_t length = 16;
  Append(&length, 4);
  Append(&type, 2);
  Append(&flags, 2);
  Append(&sequence, 4);
  Append(&port, 4);
  return *this;
}

NetlinkBuilder& NetlinkBuilder::Link(int32_t index, uint16_t hw_type, uint32_t flags,
                                     uint32_t change) {
  // The address family byte and the padding byte after it, both zero.
  uint8_t family[2] = {0, 0};
  Append(family, 2);
  Append(&hw_type, 2);
  Append(&index, 4);
  Append(&flags, 4);
  Append(&change, 4);
  return *this;
}

NetlinkBuilder& NetlinkBuilder::Addr(uint8_t family, uint8_t prefix_length, uint8_t flags,
                                     uint8_t scope, uint32_t index) {
  uint8_t head[4] = {family, prefix_length, flags, scope};
  Append(head, 4);
  Append(&index, 4);
  return *this;
}

// The error code is followed by the 16-byte header of the request it answers, with port 0.
NetlinkBuilder& NetlinkBuilder::Error(int32_t code, uint32_t request_length, uint16_t request_type,
                                      uint16_t request_flags, uint32_t request_sequence) {
  Append(&code, 4);
  uint32_t port = 0;
  Append(&request_length, 4);
  Append(&request_type, 2);
  Append(&request_flags, 2);
  Append(&request_sequence, 4);
  Append(&port, 4);
  return *this;
}

NetlinkBuilder& NetlinkBuilder::Int32(uint32_t value) {
  Append(&value, 4);
  return *this;
}

NetlinkBuilder& NetlinkBuilder::Attr(uint16_t type, const void* data, size_t size) {
  Pad();
  // Counts the 4-byte attribute header and the payload but not the padding: "eth0" with its
  // terminator gives 9 and takes up 12 bytes.
  uint16_t length = static_cast<uint16_t>(size + 4);
  Append(&length, 2);
  Append(&type, 2);
  Append(data, size);
  Pad();
  return *this;
}

NetlinkBuilder& NetlinkBuilder::AttrString(uint16_t type, const std::string& text) {
  return Attr(type, text.c_str(), text.size() + 1);
}

NetlinkBuilder& NetlinkBuilder::AttrBytes(uint16_t type, const std::vector<uint8_t>& bytes) {
  return Attr(type, bytes.data(), bytes.size());
}

NetlinkBuilder& NetlinkBuilder::AttrClaiming(uint16_t type, uint16_t claimed,
                                             const std::vector<uint8_t>& bytes) {
  // Aligns only the start; the claimed length is written as given, whatever the payload size, and
  // no padding follows until a later call adds it.
  Pad();
  Append(&claimed, 2);
  Append(&type, 2);
  Append(bytes.data(), bytes.size());
  return *this;
}

NetlinkBuilder& NetlinkBuilder::RawBytes(const std::vector<uint8_t>& bytes) {
  Append(bytes.data(), bytes.size());
  return *this;
}

NetlinkBuilder& NetlinkBuilder::SetLength(uint32_t length) {
  // Patches the message opened last, so a Message must come first; the flag keeps Finish from
  // overwriting the value.
  memcpy(&bytes_[start_], &length, 4);
  length_fixed_ = true;
  return *this;
}

std::vector<uint8_t> NetlinkBuilder::Bytes() {
  // Closes the last message, so a second call returns the same bytes; add more only after a new
  // Message.
  Finish();
  return bytes_;
}

}  // namespace testkit
