// Writes the seed corpus of qvhnet_fuzz: kernel-like dump replies and
// notifications made by the test kit's netlink builder, for each mode.
#include <linux/rtnetlink.h>

#include <string>

#include "fuzz/seed_corpus.h"
#include "tools/testkit/daemon/netlink_builder.h"

namespace {

// Interface 2 is announced here and named again by Addresses(), so Links() is joined first
// wherever both are used. The messages carry sequence number 7, which the reply seed's channel
// must match.
std::vector<uint8_t> Links() {
  testkit::NetlinkBuilder b;
  const std::vector<uint8_t> mac = {2, 0, 0, 0, 0, 1};
  b.Message(RTM_NEWLINK, 2, 7).Link(1, 772, 9).AttrString(IFLA_IFNAME, "lo").AttrBytes(IFLA_ADDRESS, {0, 0, 0, 0, 0, 0});
  b.Message(RTM_NEWLINK, 2, 7).Link(2, 1, 0x1003).AttrString(IFLA_IFNAME, "veth0").AttrBytes(IFLA_ADDRESS, mac);
  return b.Bytes();
}

std::vector<uint8_t> Addresses() {
  testkit::NetlinkBuilder b;
  // The same address is added and then deleted on interface 2. In mode 2 both messages reach the
  // address parser, because DumpParse sends it every type other than 16.
  b.Message(RTM_NEWADDR, 2, 7).Addr(2, 24, 0x80, 0, 2).AttrBytes(IFA_ADDRESS, {192, 0, 2, 1}).AttrBytes(
      IFA_LOCAL, {192, 0, 2, 1});
  b.Message(RTM_DELADDR, 0, 7).Addr(2, 24, 0, 0, 2).AttrBytes(IFA_LOCAL, {192, 0, 2, 1});
  return b.Bytes();
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool WriteSeeds(const std::string& dir) {
  bool ok = true;
  // NLMSG_DONE ends a multipart dump, so it is joined after the links and addresses.
  std::vector<uint8_t> done = testkit::NetlinkBuilder().Message(NLMSG_DONE, 2, 7).Int32(0).Bytes();
  std::vector<uint8_t> ack = testkit::NetlinkBuilder().Message(NLMSG_ERROR, 0, 7).Error(0, 32, 19, 5, 7).Bytes();
  std::vector<uint8_t> refused =
      testkit::NetlinkBuilder().Message(NLMSG_ERROR, 0, 6).Error(-17, 32, 20, 5, 6).Bytes();
  // Mode 0 copies these 4 bytes into the channel's sequence number: 7 on a little-endian machine,
  // as in the messages.
  const std::vector<uint8_t> seq = {7, 0, 0, 0};
  // The call stands before `&& ok`, so one failed write does not keep the later seeds from being
  // written.
  ok = fuzz::WriteSeed(dir + "/reply_dump", 0, Join(seq, Join(Join(Links(), Addresses()), done))) && ok;
  ok = fuzz::WriteSeed(dir + "/reply_ack", 0, Join(seq, ack)) && ok;
  // The refusal carries sequence 6 while the channel expects 7, so an answer to another request
  // precedes the matching one.
  ok = fuzz::WriteSeed(dir + "/reply_stale", 0, Join(seq, Join(refused, ack))) && ok;
  testkit::NetlinkBuilder deleted;
  deleted.Message(RTM_DELLINK).Link(2, 1, 0).AttrString(IFLA_IFNAME, "veth0");
  // Neither a link nor an address message; 12 zero bytes are the size of a struct rtmsg.
  deleted.Message(RTM_NEWROUTE).RawBytes(std::vector<uint8_t>(12, 0));
  ok = fuzz::WriteSeed(dir + "/notify", 1, Join(Join(Links(), Addresses()), deleted.Bytes())) && ok;
  ok = fuzz::WriteSeed(dir + "/dump", 2, Join(Links(), Addresses())) && ok;
  testkit::NetlinkBuilder hostile;
  // The attribute claims 200 bytes but holds only two characters.
  hostile.Message(RTM_NEWLINK).Link(3, 1, 0).AttrClaiming(IFLA_IFNAME, 200, {'x', 'y'});
  // A 16-byte netlink header and an 8-byte ifaddrmsg need 24 bytes, so a length of 23 ends inside
  // the fixed part.
  hostile.Message(RTM_NEWADDR).Addr(2, 8, 0, 0, 3).AttrBytes(IFA_LOCAL, {10}).SetLength(23);
  ok = fuzz::WriteSeed(dir + "/hostile", 2, hostile.Bytes()) && ok;
  testkit::NetlinkBuilder attributes;
  attributes.Message(0).AttrString(3, "eth0").AttrBytes(1, {1, 2, 3}).AttrClaiming(4, 2, {0, 0});
  std::vector<uint8_t> bytes = attributes.Bytes();
  // Mode 3 parses attributes from the start of its buffer, so the 16-byte message header is
  // dropped. The last attribute claims length 2, less than its own 4-byte header; the target traps
  // if such an attribute lands in a slot.
  ok = fuzz::WriteSeed(dir + "/attributes", 3, std::vector<uint8_t>(bytes.begin() + 16, bytes.end())) && ok;
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(qvhnet_fuzz, WriteSeeds)
