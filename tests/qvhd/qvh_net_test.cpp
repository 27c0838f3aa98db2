// The netlink utilities: message checks, attribute parsing and building and
// the parsers on buffers from the test kit's builder (hostile forms too),
// notification dispatch, serialisation, and the live library in a network
// namespace of the test's own, compared with what `ip` sees.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if_arp.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <atomic>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/android/log_capture.h"
#include "qvhd/qvh_net.h"
#include "tests/qvhd/qvhd_harness.h"
#include "tools/testkit/daemon/netlink_builder.h"

namespace qvhd {
namespace {

using platform::android::LogCapture;
using testkit::NetlinkBuilder;

// Feeds hand-built netlink messages to the attribute, validity, link and address parsers, then to
// the dispatcher, and finally runs the library against real kernel links. Parsed records land in
// one list inside the library, which the parser tests reset after each test. Callbacks append text
// to a shared, locked call log, so a test clears the log before the events it wants to see. The
// live tests need root and a process of their own, and enter a private network namespace before
// the library starts.
const struct nlmsghdr* Header(const std::vector<uint8_t>& bytes, size_t offset = 0) {
  return reinterpret_cast<const struct nlmsghdr*>(bytes.data() + offset);
}

// The bytes count up from 0x10, so a shifted or shortened copy shows in a comparison.
std::vector<uint8_t> Mac(size_t length) {
  std::vector<uint8_t> mac(length);
  for (size_t i = 0; i < length; ++i) mac[i] = static_cast<uint8_t>(0x10 + i);
  return mac;
}

// A mac_length of 0 leaves the address attribute out altogether, which differs from sending an
// empty one.
std::vector<uint8_t> LinkMessage(int index, const std::string& name, size_t mac_length,
                                 uint16_t type = RTM_NEWLINK, uint32_t flags = IFF_UP) {
  NetlinkBuilder b;
  b.Message(type).Link(index, ARPHRD_ETHER, flags).AttrString(IFLA_IFNAME, name);
  if (mac_length != 0) b.AttrBytes(IFLA_ADDRESS, Mac(mac_length));
  return b.Bytes();
}

// The same bytes go into both address attributes. The flags are fixed at 0x80 and the scope at 0,
// so two messages with equal local bytes and index describe the same address.
std::vector<uint8_t> AddrMessage(int index, std::vector<uint8_t> local, uint16_t type = RTM_NEWADDR,
                                 uint8_t prefix = 24) {
  NetlinkBuilder b;
  b.Message(type).Addr(AF_INET, prefix, 0x80, 0, static_cast<uint32_t>(index));
  b.AttrBytes(IFA_ADDRESS, local).AttrBytes(IFA_LOCAL, local);
  return b.Bytes();
}

class NetParseTest : public ::testing::Test {
 protected:
  // The interface list outlives a test object, so without the reset, links from one test would be
  // found by the next.
  void TearDown() override { QvhNet_Reset(); }
  // The message buffer is gone when this returns, so the returned record must hold copies and not
  // pointers into the message.
  QvhNetIf* AddLink(int index, const std::string& name, size_t mac_length) {
    std::vector<uint8_t> bytes = LinkMessage(index, name, mac_length);
    bool fresh = false;
    return QvhNetIfParse(Header(bytes), bytes.size(), true, &fresh);
  }
  LogCapture capture_;
};

TEST_F(NetParseTest, AttributesAreCollectedIntoSlots) {
  struct Case {
    const char* name;
    std::vector<uint8_t> attributes;
    std::vector<int> present;
    bool warns;
  };
  // Builds a whole message and cuts off its 16-byte header, because the attribute parser takes
  // bare attributes.
  auto attributes = [](const std::function<void(NetlinkBuilder&)>& add) {
    NetlinkBuilder b;
    b.Message(0);
    add(b);
    std::vector<uint8_t> bytes = b.Bytes();
    return std::vector<uint8_t>(bytes.begin() + 16, bytes.end());
  };
  const uint32_t value = 7;
  // Types without a slot are skipped silently, here 30 with eight slots. A broken length ends the
  // parse with a warning but keeps the attributes before it.
  const Case cases[] = {
      {"well formed", attributes([&](NetlinkBuilder& b) {
         b.Attr(1, &value, 4).AttrString(3, "eth0").Attr(7, &value, 4);
       }),
       {1, 3, 7}, false},
      {"type without slot", attributes([&](NetlinkBuilder& b) { b.Attr(30, &value, 4).Attr(2, &value, 4); }),
       {2}, false},
      {"length below header", attributes([&](NetlinkBuilder& b) {
         b.Attr(1, &value, 4).AttrClaiming(2, 3, {0, 0, 0, 0});
       }),
       {1}, true},
      {"length past the end", attributes([&](NetlinkBuilder& b) {
         b.Attr(1, &value, 4).AttrClaiming(2, 200, {1, 2, 3, 4});
       }),
       {1}, true},
      {"leftover bytes", attributes([&](NetlinkBuilder& b) { b.Attr(4, &value, 4).RawBytes({9, 9}); }),
       {4}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.Clear();
    // The array is left uninitialised on purpose of the check below: the parser itself has to set
    // every slot it does not fill to null.
    const struct rtattr* slots[8];
    // The leftover case passes 10 bytes: one attribute of 8 (4 header, 4 value) and the two loose
    // ones, without any padding the builder may have added.
    QvhNet_RTAttrParse(c.attributes.data(), c.name == std::string("leftover bytes") ? 10 : c.attributes.size(),
                       slots, 8);
    std::set<int> present(c.present.begin(), c.present.end());
    for (int type = 0; type < 8; ++type) {
      EXPECT_EQ(present.count(type) != 0, slots[type] != nullptr) << type;
    }
    EXPECT_EQ(c.warns, capture_.Texts().find("message too short needed") != std::string::npos);
  }
  // Only the first attribute of a type counts.
  std::vector<uint8_t> doubled = attributes([&](NetlinkBuilder& b) {
    uint32_t first = 1, second = 2;
    b.Attr(5, &first, 4).Attr(5, &second, 4);
  });
  const struct rtattr* slots[8];
  QvhNet_RTAttrParse(doubled.data(), doubled.size(), slots, 8);
  ASSERT_NE(nullptr, slots[5]);
  // The value starts 4 bytes in, after the attribute's length and type.
  EXPECT_EQ(1u, *reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(slots[5]) + 4));
}

TEST_F(NetParseTest, AttributesAreAppendedWithinTheLimit) {
  // The buffer is read through header and integer pointers, so it needs their 4-byte alignment.
  alignas(4) uint8_t buffer[64] = {};
  struct nlmsghdr* message = reinterpret_cast<struct nlmsghdr*>(buffer);
  // The body ends at 18, so the attribute starts at the next multiple of 4, which is 20. Length
  // goes to 20, type to 22 and value to 24, and the message grows to 28.
  message->nlmsg_len = 18;  // an unaligned body
  ASSERT_EQ(0, QvhNet_RTAttrAdd32(message, sizeof buffer, 4, 0x01020304));
  EXPECT_EQ(28u, message->nlmsg_len);
  EXPECT_EQ(8, *reinterpret_cast<uint16_t*>(buffer + 20));
  EXPECT_EQ(4, *reinterpret_cast<uint16_t*>(buffer + 22));
  EXPECT_EQ(0x01020304u, *reinterpret_cast<uint32_t*>(buffer + 24));
  // Five bytes plus the header give a stored length of 9, but the message grows by the padded 12,
  // from 28 to 40.
  ASSERT_EQ(0, QvhNet_RTAttrAdd(message, sizeof buffer, 3, "abcde", 5));
  EXPECT_EQ(40u, message->nlmsg_len);
  EXPECT_EQ(9, *reinterpret_cast<uint16_t*>(buffer + 28));
  // 21 bytes need 25 with the header and 28 padded; 40 + 28 = 68 exceeds 64. A refused attribute
  // must leave the message length as it was.
  EXPECT_EQ(-1, QvhNet_RTAttrAdd(message, sizeof buffer, 3, "0123456789abcdefghij", 21));
  EXPECT_NE(std::string::npos, capture_.Texts().find("QvhNet_RTAttrAdd: max size 64\n"));
  EXPECT_EQ(40u, message->nlmsg_len);
  // 60 bytes used plus 8 for the attribute is 68, again over the limit.
  message->nlmsg_len = 60;
  EXPECT_EQ(-1, QvhNet_RTAttrAdd32(message, sizeof buffer, 4, 1));
  EXPECT_NE(std::string::npos, capture_.Texts().find("max length 64 exceeded\n"));
}

// Here error is the errno expected after the call, which can be nonzero for an accepted message. A
// null log means that the text is not checked.
struct ValidCase {
  const char* name;
  std::vector<uint8_t> bytes;
  size_t length;  // 0: the buffer's size
  uint32_t sequence;
  bool accepted;
  int error;
  const char* log;
};

TEST_F(NetParseTest, MessagesAreCheckedBeforeUse) {
  auto done = [](uint32_t sequence) { return NetlinkBuilder().Message(NLMSG_DONE, 0, sequence).Int32(0).Bytes(); };
  // A Link message is 16 + 16 = 32 bytes, so a claimed 200 gives the logged payload of 184. An
  // error body is a 4-byte code and a 16-byte header, which Int32 alone does not fill. Expected
  // sequence 0 turns the sequence check off. An error message is itself valid and hands its code
  // over in errno, while an acknowledgement of an earlier request is accepted but logged.
  const ValidCase cases[] = {
      {"done", done(5), 0, 5, true, 0, nullptr},
      {"no sequence check", done(9), 0, 0, true, 0, nullptr},
      {"longer than the buffer", NetlinkBuilder().Message(16).Link(1, 1, 0).SetLength(200).Bytes(), 0, 0,
       false, EIO, "malformed or truncated nlmsg: buffer 32 msg total 200, payload 184 \n"},
      {"shorter than a header", NetlinkBuilder().Message(16).Link(1, 1, 0).SetLength(12).Bytes(), 0, 0,
       false, EIO, "malformed or truncated nlmsg"},
      {"buffer shorter than a header", done(0), 8, 0, false, EIO, "malformed or truncated nlmsg"},
      {"error without its body", NetlinkBuilder().Message(NLMSG_ERROR, 0, 3).Int32(0).Bytes(), 0, 3,
       false, EIO, "truncated error message\n"},
      {"error code", NetlinkBuilder().Message(NLMSG_ERROR, 0, 3).Error(-EEXIST).Bytes(), 0, 3, true,
       EEXIST, nullptr},
      {"acknowledgement", NetlinkBuilder().Message(NLMSG_ERROR, 0, 3).Error(0).Bytes(), 0, 3, true, 0,
       nullptr},
      {"earlier sequence", done(4), 0, 5, false, EAGAIN,
       "sequence number mismatch 4(actual) != 5 (expected): dumping whole buffer [20 bytes]\n"},
      {"earlier acknowledgement", NetlinkBuilder().Message(NLMSG_ERROR, 0, 4).Error(0, 16, 19, 5, 4).Bytes(),
       0, 5, true, 0, "errseq\t4\n"},
  };
  for (const ValidCase& c : cases) {
    SCOPED_TRACE(c.name);
    capture_.Clear();
    QvhNetChannel channel{};
    channel.sequence = c.sequence;
    size_t length = c.length != 0 ? c.length : c.bytes.size();
    EXPECT_EQ(c.accepted, QvhNetMsgIsValid(&channel, Header(c.bytes), length));
    // The loop never clears errno, so the acknowledgement case, coming after EEXIST, passes only
    // if the call itself stores 0.
    EXPECT_EQ(c.error, errno);
    if (c.log != nullptr) {
      EXPECT_NE(std::string::npos, capture_.Texts().find(c.log)) << capture_.Texts();
    }
  }
}

TEST_F(NetParseTest, LinkMessagesAreCopiedWithinTheirAttributes) {
  QvhNetIf* link = AddLink(4, "eth0", 6);
  ASSERT_NE(nullptr, link);
  EXPECT_STREQ("eth0", link->name);
  EXPECT_EQ(4, link->index);
  EXPECT_EQ(ARPHRD_ETHER, link->hw_type);
  EXPECT_EQ(static_cast<uint32_t>(IFF_UP), link->flags);
  EXPECT_EQ(6, link->hw_length);
  EXPECT_EQ(0, memcmp(Mac(6).data(), link->hw_address, 6));
  EXPECT_EQ(link, QvhNet_IfByName("eth0"));

  // A 32-byte hardware address keeps 20 bytes, with a warning; the same index
  // updates the record in place.
  QvhNetIf* again = AddLink(4, "eth0", 32);
  EXPECT_EQ(link, again);
  EXPECT_EQ(20, link->hw_length);
  EXPECT_NE(std::string::npos, capture_.Texts().find("HW address size truncated; not a good thing"));

  // A name without its terminator is cut to 15 characters.
  NetlinkBuilder b;
  // The attribute carries 20 characters and no terminator. A name field has 16 bytes, which leaves
  // 15 characters and the closing zero.
  b.Message(RTM_NEWLINK).Link(5, ARPHRD_ETHER, 0).Attr(IFLA_IFNAME, "abcdefghijklmnopqrst", 20);
  std::vector<uint8_t> bytes = b.Bytes();
  bool fresh = false;
  QvhNetIf* long_name = QvhNetIfParse(Header(bytes), bytes.size(), true, &fresh);
  ASSERT_NE(nullptr, long_name);
  EXPECT_TRUE(fresh);
  EXPECT_STREQ("abcdefghijklmno", long_name->name);
  EXPECT_EQ(long_name, QvhNet_IfList());  // newest at the head
}

TEST_F(NetParseTest, ShortOrNamelessLinkAndAddressMessagesAreRefused) {
  AddLink(2, "eth1", 6);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool link;
  };
  // A link message needs 16 + 16 = 32 bytes and an address message 16 + 8 = 24, so the claimed
  // lengths 31 and 23 are each one byte short.
  std::vector<uint8_t> short_link = NetlinkBuilder().Message(RTM_NEWLINK).Int32(2).Bytes();  // 20 bytes
  std::vector<uint8_t> short_link_31 =
      NetlinkBuilder().Message(RTM_NEWLINK).RawBytes(std::vector<uint8_t>(15, 0)).SetLength(31).Bytes();
  std::vector<uint8_t> short_addr =
      NetlinkBuilder().Message(RTM_NEWADDR).RawBytes({AF_INET, 24, 0, 0, 2, 0, 0}).SetLength(23).Bytes();
  NetlinkBuilder nameless;
  nameless.Message(RTM_NEWLINK).Link(9, 1, 0).AttrBytes(IFLA_ADDRESS, Mac(6));
  // Two bytes cannot fill a 4-byte IPv4 address, although the attribute itself is well formed.
  NetlinkBuilder short_local;
  short_local.Message(RTM_NEWADDR).Addr(AF_INET, 24, 0, 0, 2).AttrBytes(IFA_LOCAL, {192, 0});
  NetlinkBuilder ipv6;
  ipv6.Message(RTM_NEWADDR).Addr(AF_INET6, 64, 0, 0, 2).AttrBytes(IFA_LOCAL, std::vector<uint8_t>(16, 1));
  const Case cases[] = {
      {"link of 20 bytes", short_link, true},
      {"link of 31 bytes", short_link_31, true},
      {"link without a name", nameless.Bytes(), true},
      {"address of 23 bytes", short_addr, false},
      {"address of 2 bytes", short_local.Bytes(), false},
      {"not IPv4", ipv6.Bytes(), false},
      {"address of an unknown interface", AddrMessage(77, {192, 0, 2, 1}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from true shows that a refused parse writes false and does not just leave the flag
    // alone.
    bool fresh = true;
    if (c.link) {
      EXPECT_EQ(nullptr, QvhNetIfParse(Header(c.bytes), c.bytes.size(), true, &fresh));
    } else {
      EXPECT_EQ(nullptr, QvhNetIfAddrParse(Header(c.bytes), c.bytes.size(), true, &fresh));
    }
    EXPECT_FALSE(fresh);
  }
  // Nothing of a refused message may stay behind: index 9 has no record, and eth1, which the bad
  // addresses named by index 2, has no address.
  EXPECT_EQ(nullptr, QvhNet_IfByIndex(9));
  EXPECT_EQ(nullptr, QvhNet_IfByName("eth1")->addresses);
  EXPECT_NE(std::string::npos,
            capture_.Texts().find("dropping address info for unknown interface idx = 77"));
}

TEST_F(NetParseTest, AddressesAreReusedBySameFamilyScopeAndLocal) {
  QvhNetIf* link = AddLink(3, "veth0", 6);
  std::vector<uint8_t> first = AddrMessage(3, {192, 0, 2, 1});
  bool fresh = false;
  QvhNetAddr* address = QvhNetIfAddrParse(Header(first), first.size(), true, &fresh);
  ASSERT_NE(nullptr, address);
  EXPECT_TRUE(fresh);
  EXPECT_EQ(link->addresses, address);
  EXPECT_EQ(24, address->prefix_length);
  EXPECT_EQ(0x80, address->flags);
  EXPECT_EQ(0, memcmp(QvhSocket_AddressBytes(&address->local), "\xC0\x00\x02\x01", 4));
  // Only the prefix differs, and it is not part of what identifies an address, so the record is
  // updated and stays the same object.
  std::vector<uint8_t> same = AddrMessage(3, {192, 0, 2, 1}, RTM_NEWADDR, 25);
  EXPECT_EQ(address, QvhNetIfAddrParse(Header(same), same.size(), true, &fresh));
  EXPECT_FALSE(fresh);
  EXPECT_EQ(25, address->prefix_length);
  // Without an address attribute the second address copies the local one.
  NetlinkBuilder local_only;
  local_only.Message(RTM_NEWADDR).Addr(AF_INET, 24, 0, 0, 3).AttrBytes(IFA_LOCAL, {192, 0, 2, 9});
  std::vector<uint8_t> bytes = local_only.Bytes();
  QvhNetAddr* other = QvhNetIfAddrParse(Header(bytes), bytes.size(), true, &fresh);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(0, memcmp(QvhSocket_AddressBytes(&other->address), "\xC0\x00\x02\x09", 4));
  // New addresses go to the head of the link's list, as new links do in theirs.
  EXPECT_EQ(other, QvhNet_IfAddrList(link));
}

TEST_F(NetParseTest, InterfacesSerialiseBigEndian) {
  AddLink(2, "eth0", 6);
  // A link without a hardware address.
  NetlinkBuilder b;
  b.Message(RTM_NEWLINK).Link(1, ARPHRD_LOOPBACK, IFF_UP | IFF_LOOPBACK).AttrString(IFLA_IFNAME, "lo");
  std::vector<uint8_t> bytes = b.Bytes();
  bool fresh = false;
  QvhNetIfParse(Header(bytes), bytes.size(), true, &fresh);

  uint8_t buffer[3072];
  // Both bytes start as 0xff, so the high byte of the count is also seen to be written.
  uint8_t count[2] = {0xff, 0xff};
  size_t used = QvhNet_IfsSerialize(-1, buffer, sizeof buffer, count);
  // A record is index 4, flags 4, hardware type 2, address length 2, then a 20-byte address field
  // if there is an address, name length 2 and the name. That is 16 bytes for lo and 38 for eth0,
  // and lo comes first because it was added last.
  EXPECT_EQ(16u + 38u, used);
  EXPECT_EQ(0, count[0]);
  EXPECT_EQ(2, count[1]);
  // Flags 9 are up (1) plus loopback (8), and type 772 is 0x0304. The zero address length is
  // followed directly by the name length.
  const uint8_t lo[] = {0, 0, 0, 1, 0, 0, 0, 9, 3, 4, 0, 0, 0, 2, 'l', 'o'};
  EXPECT_EQ(0, memcmp(lo, buffer, sizeof lo));
  const uint8_t eth_head[] = {0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 6, 0x10, 0x11};
  EXPECT_EQ(0, memcmp(eth_head, buffer + 16, sizeof eth_head));
  // The address field is 20 bytes even for a 6-byte address, so the name length sits at 12 + 20 =
  // 32.
  EXPECT_EQ(0, memcmp("\x00\x04" "eth0", buffer + 16 + 32, 6));

  EXPECT_EQ(38u, QvhNet_IfsSerialize(2, buffer, sizeof buffer, count));
  EXPECT_EQ(1, count[1]);
  EXPECT_EQ(0u, QvhNet_IfsSerialize(8, buffer, sizeof buffer, count));
  EXPECT_EQ(0, count[1]);
  // One byte less than the 38 needed: a record is written whole or not at all, and the count says
  // so.
  EXPECT_EQ(0u, QvhNet_IfsSerialize(2, buffer, 37, count));
  EXPECT_EQ(0, count[1]);
  // After the 16 bytes of lo, 24 remain, too few for eth0. The complete record stays, is counted,
  // and the cut is logged.
  EXPECT_EQ(16u, QvhNet_IfsSerialize(-1, buffer, 40, count));
  EXPECT_EQ(1, count[1]);
  EXPECT_NE(std::string::npos, capture_.Texts().find("interface list truncated\n"));
}

// Records callbacks in order.
std::mutex g_calls_lock;
// The live tests poll this log while notifications are still arriving, so it is touched only under
// g_calls_lock.
std::vector<std::string> g_calls;
void Record(const std::string& call) {
  std::lock_guard<std::mutex> lock(g_calls_lock);
  g_calls.push_back(call);
}
void ClearCalls() {
  std::lock_guard<std::mutex> lock(g_calls_lock);
  g_calls.clear();
}
// Returns a copy, so callers can loop over it without holding the lock while callbacks go on
// recording.
std::vector<std::string> Calls() {
  std::lock_guard<std::mutex> lock(g_calls_lock);
  return g_calls;
}
// The buffer and the address family are for IPv4 only.
std::string AddressText(const QvhNetAddr* address) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, QvhSocket_AddressBytes(&address->local), text, sizeof text);
  return text;
}
// The number in the text is the added argument, 1 for a new object and 0 for a removed one. The
// leading letter tells which notifier was called, which lets tests check the order.
void LinkA(int added, QvhNetIf* link) { Record("A link " + std::to_string(added) + " " + link->name); }
void LinkB(int added, QvhNetIf* link) { Record("B link " + std::to_string(added) + " " + link->name); }
void AddrA(int added, QvhNetAddr* address) {
  Record("A addr " + std::to_string(added) + " " + AddressText(address));
}
void AddrB(int added, QvhNetAddr* address) {
  Record("B addr " + std::to_string(added) + " " + AddressText(address));
}

TEST_F(NetParseTest, NotificationsUpdateTheListsAndCallNewestFirst) {
  // Registration opens a subscription: keep it away from the host's links.
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  if (!qvhd_test::FirstLiveNetworkTestOfProcess()) GTEST_SKIP() << "needs a process of its own";
  ASSERT_TRUE(qvhd_test::EnterOwnNetworkNamespace());
  // The second notifier has no address callback, so the dispatcher has to step over null entries.
  QvhNetNotifier a = {LinkA, AddrA, nullptr, nullptr};
  QvhNetNotifier b = {LinkB, nullptr, nullptr, nullptr};
  struct Chain {
    static void Dispatch(const std::vector<uint8_t>& bytes) {
      QvhNet_DispatchBuffer(nullptr, bytes.data(), bytes.size(), QvhNetTopNotifier, nullptr);
    }
  };
  // Registered first, a is called last, which the expected sequences below rely on.
  ASSERT_EQ(0, QvhNet_NotifierRegister(&a));
  ASSERT_EQ(0, QvhNet_NotifierRegister(&b));
  ClearCalls();

  // The address message refers to link 7 from the same buffer, so it can be stored only if the
  // messages are handled in order, each completely before the next.
  NetlinkBuilder two;
  two.Message(RTM_NEWLINK).Link(7, ARPHRD_ETHER, 0).AttrString(IFLA_IFNAME, "dummy7");
  two.Message(RTM_NEWADDR).Addr(AF_INET, 24, 0, 0, 7).AttrBytes(IFA_LOCAL, {192, 0, 2, 7});
  Chain::Dispatch(two.Bytes());
  ASSERT_NE(nullptr, QvhNet_IfByIndex(7));
  ASSERT_NE(nullptr, QvhNet_IfByIndex(7)->addresses);
  EXPECT_EQ((std::vector<std::string>{"B link 1 dummy7", "A link 1 dummy7", "A addr 1 192.0.2.7"}),
            Calls());

  // Deleting an address that is not in the list still reports the parsed one.
  ClearCalls();
  Chain::Dispatch(AddrMessage(7, {192, 0, 2, 99}, RTM_DELADDR));
  EXPECT_EQ((std::vector<std::string>{"A addr 0 192.0.2.99"}), Calls());
  EXPECT_NE(nullptr, QvhNet_IfByIndex(7)->addresses);
  Chain::Dispatch(AddrMessage(7, {192, 0, 2, 7}, RTM_DELADDR));
  EXPECT_EQ(nullptr, QvhNet_IfByIndex(7)->addresses);

  ClearCalls();
  Chain::Dispatch(LinkMessage(7, "dummy7", 0, RTM_DELLINK));
  EXPECT_EQ(nullptr, QvhNet_IfByIndex(7));
  EXPECT_EQ((std::vector<std::string>{"B link 0 dummy7", "A link 0 dummy7"}), Calls());
  // The callbacks read the name and address of removed records, so freeing has to wait until the
  // last of them has returned.
  EXPECT_NE(std::string::npos, capture_.Texts().find("QvhNetTopNotifier: freeing removed addr/if object at "));

  // Routes are ignored; other types are reported; a refused message drops the
  // rest of the buffer.
  capture_.Clear();
  ClearCalls();
  // The third message claims 4000 bytes, so the start of the fourth cannot be found from it and
  // link 9 must never appear.
  NetlinkBuilder mixed;
  mixed.Message(RTM_NEWROUTE).RawBytes(std::vector<uint8_t>(12, 0));
  mixed.Message(RTM_GETLINK).Link(0, 0, 0);
  mixed.Message(RTM_NEWLINK).Link(8, 1, 0).AttrString(IFLA_IFNAME, "x").SetLength(4000);
  mixed.Message(RTM_NEWLINK).Link(9, 1, 0).AttrString(IFLA_IFNAME, "y");
  Chain::Dispatch(mixed.Bytes());
  EXPECT_NE(std::string::npos,
            capture_.Texts().find("unexpected notification message of type 18 discarded\n"));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(nullptr, QvhNet_IfByIndex(9));
}

// ---- the live library in a namespace of the test's own --------------------

class NetLiveTest : public ::testing::Test {
 protected:
  // A skip or failed assertion in SetUp keeps the test body from running. The namespace is entered
  // before QvhNet_UtilInit, so the library's lists describe the private links and not the host's.
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root";
    if (!qvhd_test::FirstLiveNetworkTestOfProcess()) GTEST_SKIP() << "needs a process of its own";
    ASSERT_TRUE(qvhd_test::EnterOwnNetworkNamespace());
    ASSERT_TRUE(qvhd_test::AddSpareLink("dummy0"));
    // The two prefix lengths differ, so a prefix stored with the wrong link would show in the
    // comparison.
    ASSERT_EQ(0, qvhd_test::Shell("ip link add veth0 type veth peer name veth1 && "
                                  "ip addr add 192.0.2.10/24 dev dummy0 && "
                                  "ip addr add 192.0.2.20/28 dev veth0"));
    QvhNet_UtilInit();
  }

  // "index name mac" lines, sorted, from ip's JSON.
  static std::string IpLinks() {
    std::string out;
    qvhd_test::Shell(
        "ip -j link | python3 -c 'import json,sys\n"
        "for l in sorted(json.load(sys.stdin), key=lambda l: l[\"ifindex\"]):\n"
        "  print(l[\"ifindex\"], l[\"ifname\"], l.get(\"address\",\"\"), \"UP\" in l[\"flags\"])'",
        &out);
    return out;
  }
  // The library's list is newest first, so the map puts the lines in index order to match ip's
  // sorted output. "True" and "False" follow Python's way of printing a bool. The lock is held for
  // the whole walk, since notifications can change the list.
  static std::string OurLinks() {
    std::map<int, std::string> lines;
    QvhNet_Lock();
    for (QvhNetIf* it = QvhNet_IfList(); it != nullptr; it = it->next) {
      std::string mac;
      for (int i = 0; i < it->hw_length; ++i) {
        char part[4];
        snprintf(part, sizeof part, i == 0 ? "%02x" : ":%02x", it->hw_address[i]);
        mac += part;
      }
      lines[it->index] = std::to_string(it->index) + " " + it->name + " " + mac + " " +
                         ((it->flags & IFF_UP) != 0 ? "True" : "False") + "\n";
    }
    QvhNet_Unlock();
    std::string out;
    for (const auto& line : lines) out += line.second;
    return out;
  }
  static std::string IpAddrs() {
    std::string out;
    qvhd_test::Shell(
        "ip -j -4 addr | python3 -c 'import json,sys\n"
        "r=[]\n"
        "for l in json.load(sys.stdin):\n"
        "  for a in l.get(\"addr_info\",[]): r.append((l[\"ifindex\"],a[\"local\"],a[\"prefixlen\"]))\n"
        "for x in sorted(r): print(*x)'",
        &out);
    return out;
  }
  static std::string OurAddrs() {
    std::set<std::tuple<int, std::string, int>> rows;
    QvhNet_Lock();
    for (QvhNetIf* it = QvhNet_IfList(); it != nullptr; it = it->next) {
      for (QvhNetAddr* a = it->addresses; a != nullptr; a = a->next) {
        rows.insert(std::make_tuple(it->index, AddressText(a), a->prefix_length));
      }
    }
    QvhNet_Unlock();
    std::string out;
    for (const auto& row : rows) {
      out += std::to_string(std::get<0>(row)) + " " + std::get<1>(row) + " " +
             std::to_string(std::get<2>(row)) + "\n";
    }
    return out;
  }
  LogCapture capture_;
};

TEST_F(NetLiveTest, ListsEqualWhatIpReports) {
  std::string ours = OurLinks();
  EXPECT_EQ(IpLinks(), ours);
  // Equality alone would also hold for two empty strings, so one known link, and below one known
  // address, must be present.
  EXPECT_NE(std::string::npos, ours.find(" veth1 "));
  std::string addrs = OurAddrs();
  EXPECT_EQ(IpAddrs(), addrs);
  EXPECT_NE(std::string::npos, addrs.find("192.0.2.20 28"));
  EXPECT_EQ(QvhNet_IfIndexByName("lo"), QvhNet_IfIndexByType(ARPHRD_LOOPBACK));
  EXPECT_EQ(-1, QvhNet_IfIndexByName("absent0"));
  EXPECT_NE(std::string::npos, capture_.Texts().find("QvhNet_UtilInit: library initialized !!!\n"));
}

TEST_F(NetLiveTest, ChangesAreSeenByIp) {
  int dummy = QvhNet_IfIndexByName("dummy0");
  ASSERT_GT(dummy, 0);
  ASSERT_TRUE(qvhd_test::AddSpareLink("dummy1"));
  // The link was made after the library read its lists, so a lookup by name must refresh them
  // before giving up.
  int dummy1 = QvhNet_IfIndexByName("dummy1");  // found after a refresh
  ASSERT_GT(dummy1, 0);

  QvhNetAddr address{};
  address.family = AF_INET;
  address.prefix_length = 24;
  const uint8_t ip[4] = {192, 0, 2, 33};
  QvhSocket_AddressAssign(&address.local, AF_INET, kQvhSocketDgram, 65535, ip);
  address.address = address.local;
  // The link was never brought up by the test, so the UP flag checked below comes from setting the
  // address.
  EXPECT_EQ(0, QvhNet_IfAddrSet(dummy1, &address));
  std::string out;
  qvhd_test::Shell("ip -o -4 addr show dev dummy1; ip -o link show dev dummy1", &out);
  EXPECT_NE(std::string::npos, out.find("inet 192.0.2.33/24")) << out;
  EXPECT_NE(std::string::npos, out.find(",UP")) << out;

  QvhNetAddr route = address;
  const uint8_t net[4] = {192, 0, 2, 128};
  QvhSocket_AddressAssign(&route.local, AF_INET, kQvhSocketDgram, 65535, net);
  route.prefix_length = 25;
  EXPECT_EQ(0, QvhNet_RouteByAddrSet(dummy1, &route));
  qvhd_test::Shell("ip -4 route show", &out);
  EXPECT_NE(std::string::npos, out.find("192.0.2.128/25 dev dummy1 proto static")) << out;
  // Adding the same route twice is refused by the kernel. Its error number, 17, is both returned
  // and logged.
  EXPECT_EQ(EEXIST, QvhNet_RouteByAddrSet(dummy1, &route));
  EXPECT_NE(std::string::npos,
            capture_.Texts().find("QvhNet_RouteByAddrSet: set address failed [17]\n"));

  // Unknown indexes still reach the kernel, whose answer comes back.
  EXPECT_EQ(ENODEV, QvhNet_IfUp(999, 1));
  EXPECT_EQ(ENODEV, QvhNet_IfPush(999, getpid()));
  EXPECT_EQ(ENODEV, QvhNet_IfAddrSet(999, &address));
  EXPECT_NE(std::string::npos, capture_.Texts().find("QvhNet_IfAddrSet: set address failed [19]\n"));

  // The refresh loads the flags the kernel now reports, so the next call finds the link already up
  // and leaves it alone.
  QvhNet_IfListRefresh();
  EXPECT_EQ(0, QvhNet_IfUp(dummy1, 1));
  EXPECT_NE(std::string::npos, capture_.Texts().find("QvhNet_IfUp: interface is already up, not touching\n"));
  EXPECT_EQ(0, QvhNet_IfUp(dummy1, 0));
  qvhd_test::Shell("ip -o link show dev dummy1", &out);
  EXPECT_EQ(std::string::npos, out.find(",UP")) << out;

  EXPECT_EQ(0, QvhNet_RemoveIf(dummy));
  EXPECT_NE(0, qvhd_test::Shell("ip link show dev dummy0"));
  // Removing a link that does not exist counts as success and is only logged.
  EXPECT_EQ(0, QvhNet_RemoveIf(4242));
  EXPECT_NE(std::string::npos,
            capture_.Texts().find("QvhNet_RemoveIf: interface idx 4242  doesn't exist; can't delete\n"));
}

TEST_F(NetLiveTest, PushMovesALinkIntoAnotherNamespace) {
  int channel[2];
  ASSERT_EQ(0, pipe(channel));
  // The child exists to own the target namespace. Its byte is written after unshare, so a
  // successful read means that the link can be pushed into a namespace other than this one.
  pid_t holder = fork();
  if (holder == 0) {
    if (unshare(CLONE_NEWNET) != 0) _exit(1);
    char byte = 1;
    if (write(channel[1], &byte, 1) != 1) _exit(2);
    // The namespace lasts only while something holds it, so the child must stay alive until the
    // link has been looked up there.
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(1, read(channel[0], &byte, 1));
  int veth1 = QvhNet_IfIndexByName("veth1");
  ASSERT_GT(veth1, 0);
  EXPECT_EQ(0, QvhNet_IfPush(veth1, holder));
  EXPECT_NE(std::string::npos, capture_.Texts().find("interface idx=" + std::to_string(veth1) +
                                                      " has no IP address(es) assigned\n"));
  EXPECT_EQ(nullptr, QvhNet_IfByIndex(veth1));
  std::string out;
  qvhd_test::Shell("nsenter -t " + std::to_string(holder) + " -n ip -o link show", &out);
  // ip prints a veth link as name@peer, hence the trailing @ in the search.
  EXPECT_NE(std::string::npos, out.find("veth1@")) << out;
  std::string here;
  EXPECT_NE(0, qvhd_test::Shell("ip link show dev veth1", &here)) << here << out;
  // The link exists but the process does not, so the answer is ESRCH and not the ENODEV of an
  // unknown link.
  EXPECT_EQ(ESRCH, QvhNet_IfPush(QvhNet_IfIndexByName("veth0"), 999999));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(channel[0]);
  close(channel[1]);
}

TEST_F(NetLiveTest, ChangesMadeByIpReachTheCallbacks) {
  // Static storage keeps the notifiers valid after the body returns, as nothing here unregisters
  // them.
  static QvhNetNotifier a = {LinkA, AddrA, nullptr, nullptr};
  static QvhNetNotifier b = {LinkB, AddrB, nullptr, nullptr};
  ASSERT_EQ(0, QvhNet_NotifierRegister(&a));
  ASSERT_EQ(0, QvhNet_NotifierRegister(&b));
  ClearCalls();
  ASSERT_TRUE(qvhd_test::AddSpareLink("dummy5"));
  ASSERT_EQ(0, qvhd_test::Shell("ip addr add 192.0.2.55/24 dev dummy5"));
  // Notifications arrive asynchronously, so this looks up to 500 times with a pause between looks,
  // and gives up with false.
  auto wait_for = [](const std::string& call) {
    for (int i = 0; i < 500; ++i) {
      for (const std::string& seen : Calls()) {
        if (seen == call) return true;
      }
      qvhd_test::Pause(10);
    }
    return false;
  };
  // The first notifier's address call is the last of the sequence, so once it is seen the link
  // calls and the second notifier's address call are already recorded. That makes the size and
  // index checks below independent of timing.
  EXPECT_TRUE(wait_for("A addr 1 192.0.2.55"));
  std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ("B link 1 dummy5", calls[0]);
  EXPECT_EQ("A link 1 dummy5", calls[1]);
  EXPECT_NE(nullptr, QvhNet_IfByName("dummy5"));
  ASSERT_EQ(0, qvhd_test::Shell("ip addr del 192.0.2.55/24 dev dummy5"));
  // For a removal the second notifier is called first, so this shows that it too receives address
  // events.
  EXPECT_TRUE(wait_for("B addr 0 192.0.2.55"));
  ASSERT_EQ(0, qvhd_test::Shell("ip link del dummy5"));
  EXPECT_TRUE(wait_for("A link 0 dummy5"));
  EXPECT_EQ(nullptr, QvhNet_IfByName("dummy5"));
}

}  // namespace
}  // namespace qvhd

namespace qvhd {
namespace {

// The notification socket's port id, from the namespace's netlink table.
uint32_t NotificationPort() {
  std::istringstream table(qvhd_test::ReadText("/proc/net/netlink"));
  std::string line;
  std::getline(table, line);  // the heading
  // Each row starts with socket, protocol, port and groups. The groups are compared as text,
  // exactly as the table prints them, to tell the subscribed socket from other route sockets.
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string sk, groups;
    int protocol = -1;
    uint32_t port = 0;
    fields >> sk >> protocol >> port >> groups;
    if (protocol == NETLINK_ROUTE && groups == "00000051") return port;
  }
  // Zero means that no such socket was found, which the caller asserts against before sending
  // anything.
  return 0;
}

TEST_F(NetLiveTest, OnlyTheKernelIsHeard) {
  static QvhNetNotifier a = {LinkA, AddrA, nullptr, nullptr};
  ASSERT_EQ(0, QvhNet_NotifierRegister(&a));
  ClearCalls();
  uint32_t port = NotificationPort();
  ASSERT_NE(0u, port);
  // Another process's socket may send to ours; what it says is not taken.
  int forger = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  ASSERT_GE(forger, 0);
  // The message is well formed and would add a link if parsed, so only its sender can be the
  // reason for dropping it.
  std::vector<uint8_t> forged = LinkMessage(999, "forged0", 6);
  struct sockaddr_nl to;
  memset(&to, 0, sizeof to);
  to.nl_family = AF_NETLINK;
  to.nl_pid = port;
  ASSERT_EQ(static_cast<ssize_t>(forged.size()),
            sendto(forger, forged.data(), forged.size(), 0, reinterpret_cast<struct sockaddr*>(&to),
                   sizeof to));
  close(forger);
  // The real link is created after the forged message was sent. Once its callback is seen, the
  // earlier message has been dealt with, so the missing forged0 is not just a matter of waiting
  // too little.
  ASSERT_TRUE(qvhd_test::AddSpareLink("real0"));
  bool seen = false;
  for (int i = 0; i < 500 && !seen; ++i) {
    for (const std::string& call : Calls()) seen = seen || call == "A link 1 real0";
    if (!seen) qvhd_test::Pause(10);
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(nullptr, QvhNet_IfByName("forged0"));
  for (const std::string& call : Calls()) EXPECT_EQ(std::string::npos, call.find("forged0"));
}

}  // namespace
}  // namespace qvhd
