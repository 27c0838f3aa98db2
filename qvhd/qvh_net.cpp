/*
 * Keeps a list of network interfaces with their IPv4 addresses and changes them through Linux
 * rtnetlink. Requests go out on one channel through QvhNet_RequestProcess, whose dump replies
 * reach the parsers by callback; kernel notifications arrive on a second channel in a detached
 * thread, which updates the same list and then calls the registered notifiers. A recursive library
 * lock guards the list and the notifier chain, and is taken before a channel's lock where both are
 * needed. QvhNet_UtilInit must open the request channel first, and interfaces must be listed
 * before their addresses.
 */
#include "qvhd/qvh_net.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <initializer_list>

#include "qvhd/daemon_helpers.h"
#include "qvhd/exit.h"
#include "qvhd/logging.h"

namespace qvhd {
namespace {

constexpr size_t kHeader = sizeof(struct nlmsghdr);  // 16
constexpr size_t kLinkMin = kHeader + sizeof(struct ifinfomsg);  // 32
constexpr size_t kAddrMin = kHeader + sizeof(struct ifaddrmsg);  // 24
constexpr size_t kErrorPayload = sizeof(struct nlmsgerr);  // 20
constexpr uint32_t kNotifyGroups = 0x51;
constexpr size_t kIpv4Bytes = 4;

// `request_open` and `notify_thread` keep each channel from being opened twice. The records in
// `interfaces` are owned here, those in `chain` by whoever registered them.
struct State {
  QvhNetChannel request;
  QvhNetChannel notify;
  bool request_open = false;
  bool notify_thread = false;
  QvhNetIf* interfaces = nullptr;
  QvhNetNotifier* chain = nullptr;
  pthread_mutex_t lock;
  State();
};

void InitLibraryLock(pthread_mutex_t* lock);

State::State() {
  InitLibraryLock(&lock);
  // The channels must be cleared before their mutexes are set up, or the memset would wipe the
  // mutexes.
  memset(&request, 0, sizeof request);
  memset(&notify, 0, sizeof notify);
  pthread_mutex_init(&request.lock, nullptr);
  pthread_mutex_init(&notify.lock, nullptr);
}

// Created on first use and never deleted, so the detached notifier thread cannot see it destroyed
// at process exit.
State& S() {
  static State* state = new State;
  return *state;
}

void InitLibraryLock(pthread_mutex_t* lock) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Recursive because locked functions call one another: QvhNet_IfIndexByName holds the lock while
  // QvhNet_IfByName and the refreshes take it again.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(lock, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

// The library lock and the channel locks stay usable in a forked child. The
// child's thread has another id than the one that took the recursive lock,
// so the child makes its locks afresh instead of unlocking them.
void LockAll() {
  // Same order as a refresh: library lock, then channel lock. The reverse here could deadlock with
  // a refresh in another thread.
  pthread_mutex_lock(&S().lock);
  pthread_mutex_lock(&S().request.lock);
}
void UnlockAll() {
  pthread_mutex_unlock(&S().request.lock);
  pthread_mutex_unlock(&S().lock);
}
void RenewAll() {
  pthread_mutex_init(&S().request.lock, nullptr);
  InitLibraryLock(&S().lock);
}
// Registered on first use, after the log's own fork handlers: handlers run
// before a fork in reverse order of registration, so the library lock is
// taken before the log's locks, as everywhere else.
void GuardFork() {
  static bool guarded = [] {
    pthread_atfork(LockAll, UnlockAll, RenewAll);
    return true;
  }();
  (void)guarded;
}

struct Locked {
  Locked() { QvhNet_Lock(); }
  ~Locked() { QvhNet_Unlock(); }
};

// The error number of an error message's code (the code is its negation);
// a hostile INT_MIN stays itself instead of overflowing.
int NegatedCode(int32_t code) { return static_cast<int>(0u - static_cast<uint32_t>(code)); }

size_t Align4(size_t value) { return (value + 3) & ~static_cast<size_t>(3); }

// The result wraps to a large value if rta_len is below 4; use it on attributes that
// QvhNet_RTAttrParse accepted.
uint16_t RtaPayload(const struct rtattr* attribute) {
  return static_cast<uint16_t>(attribute->rta_len - sizeof(struct rtattr));
}
const uint8_t* RtaData(const struct rtattr* attribute) {
  return reinterpret_cast<const uint8_t*>(attribute) + sizeof(struct rtattr);
}

// A `sequence` of 0 turns off the sequence check in QvhNetMsgIsValid; the notify channel uses
// that, as notifications answer no request.
bool OpenChannel(QvhNetChannel* channel, uint32_t groups, uint32_t sequence) {
  uint32_t address[2] = {0, groups};
  QvhSocketAddress record;
  QvhSocket_AddressAssign(&record, AF_NETLINK, kQvhSocketRaw, 0, address);
  channel->socket = QvhSocket_SvrCreate(&record, 0);
  channel->sequence = sequence;
  return channel->socket != nullptr;
}

// Receives one datagram from the kernel; datagrams from other senders are
// dropped. Returns what recvmsg returns.
ssize_t ReceiveFromKernel(QvhNetChannel* channel, uint8_t* buffer, size_t size) {
  for (;;) {
    memset(buffer, 0, size);
    struct sockaddr_nl sender;
    memset(&sender, 0, sizeof sender);
    struct iovec vector = {buffer, size};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    ssize_t got = QvhSocket_RecvMsg(channel->socket, &message);
    if (got > 0 && (sender.nl_family != AF_NETLINK || sender.nl_pid != 0)) continue;
    if (got > 0 && (message.msg_flags & MSG_TRUNC) != 0) {
      // The tail of a cut datagram is not there; the walk refuses the message
      // whose length runs past what was received.
      return static_cast<ssize_t>(size);
    }
    return got;
  }
}

void FreeAddresses(QvhNetIf* interface) {
  QvhNetAddr* address = interface->addresses;
  while (address != nullptr) {
    QvhNetAddr* next = address->next;
    free(address);
    address = next;
  }
  interface->addresses = nullptr;
}

// Walking the links rather than the records makes the head no special case. A record that is not
// in the list is left as it is, which the removal path in QvhNetTopNotifier counts on.
void UnlinkIf(QvhNetIf* interface) {
  for (QvhNetIf** link = &S().interfaces; *link != nullptr; link = &(*link)->next) {
    if (*link == interface) {
      *link = interface->next;
      interface->next = nullptr;
      return;
    }
  }
}

// Compares pointers, not indexes: it tells a record that a parser has just made from one already
// listed.
bool InList(const QvhNetIf* interface) {
  for (QvhNetIf* it = S().interfaces; it != nullptr; it = it->next) {
    if (it == interface) return true;
  }
  return false;
}

void UnlinkAddr(QvhNetAddr* address) {
  QvhNetIf* owner = address->owner;
  if (owner == nullptr) return;
  for (QvhNetAddr** link = &owner->addresses; *link != nullptr; link = &(*link)->next) {
    if (*link == address) {
      *link = address->next;
      address->next = nullptr;
      return;
    }
  }
}

bool AddrInList(const QvhNetAddr* address) {
  if (address->owner == nullptr) return false;
  for (QvhNetAddr* it = address->owner->addresses; it != nullptr; it = it->next) {
    if (it == address) return true;
  }
  return false;
}

// Runs inside QvhNet_RequestProcess, which has checked nlmsg_len against the buffer. With `dump`
// true the parser links a new record itself, so its result can be dropped.
void LinkDumpCallback(const struct nlmsghdr* message, void*) {
  Locked lock;
  bool fresh = false;
  QvhNetIfParse(message, message->nlmsg_len, true, &fresh);
}

void AddrDumpCallback(const struct nlmsghdr* message, void*) {
  Locked lock;
  bool fresh = false;
  QvhNetIfAddrParse(message, message->nlmsg_len, true, &fresh);
}

void* NotifierThread(void*) {
  QvhNet_MessageLoop(&S().notify, QvhNetTopNotifier, nullptr);
  return nullptr;
}

// A request buffer with its netlink header, 4-byte aligned.
struct Request {
  alignas(4) uint8_t bytes[kQvhNetLinkRequestSize];
  struct nlmsghdr* header() { return reinterpret_cast<struct nlmsghdr*>(bytes); }
  template <typename Body>
  Body* body() {
    return reinterpret_cast<Body*>(bytes + kHeader);
  }
  // nlmsg_len starts at header plus body, 16 + 16 = 32 for a link request, and grows with each
  // attribute added. QvhNet_RequestProcess fills in the sequence number; the zeroing leaves unset
  // body fields at 0.
  Request(uint16_t type, uint16_t flags, size_t body_size) {
    memset(bytes, 0, sizeof bytes);
    header()->nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(body_size));
    header()->nlmsg_type = type;
    header()->nlmsg_flags = flags;
  }
};

// Common path for up, down, delete and move. `change` is the mask of flag bits the kernel should
// touch; a `pid_attribute` of 0 means no attribute. Returns 0 or a positive errno value.
int LinkRequest(uint16_t type, int index, unsigned flags, unsigned change, int pid_attribute,
                pid_t pid) {
  Request request(type, NLM_F_REQUEST, sizeof(struct ifinfomsg));
  struct ifinfomsg* link = request.body<struct ifinfomsg>();
  link->ifi_family = AF_UNSPEC;
  link->ifi_index = index;
  link->ifi_flags = flags;
  link->ifi_change = change;
  if (pid_attribute != 0 &&
      QvhNet_RTAttrAdd32(request.header(), kQvhNetLinkRequestSize, pid_attribute,
                         static_cast<uint32_t>(pid)) != 0) {
    return ENOBUFS;
  }
  return QvhNet_RequestProcess(&S().request, request.header(), nullptr, nullptr);
}

void DumpHeader(const struct nlmsghdr* header, const char* name) {
  Log(kLogError, "%s: \tlen\t%u\n\ttype\t%u\n\tflags\t0x%04X\n\tseq\t%u\n", name,
      header->nlmsg_len, header->nlmsg_type, header->nlmsg_flags, header->nlmsg_seq);
}

}  // namespace

void QvhNet_Lock() {
  if (pthread_mutex_lock(&S().lock) != 0) QVHD_FATAL("qvhnetutil");
}
void QvhNet_Unlock() {
  if (pthread_mutex_unlock(&S().lock) != 0) QVHD_FATAL("qvhnetutil");
}

// May be called again: the channel is opened once, the lists are refreshed each time. Links come
// first because QvhNetIfAddrParse drops an address whose interface is not listed.
void QvhNet_UtilInit() {
  S();
  GuardFork();
  if (!S().request_open) {
    if (!OpenChannel(&S().request, 0, static_cast<uint32_t>(time(nullptr)))) {
      QVHD_FATAL("qvhnetutil");
    }
    S().request_open = true;
  }
  QvhNet_IfListRefresh();
  QvhNet_AddrListRefresh();
  LogInfo("%s: library initialized !!!\n", "QvhNet_UtilInit");
}

// The first registration opens the notify channel and starts its thread. The lock is held until
// the record is in the chain, so that thread cannot dispatch anything before. The record is
// linked, not copied: it must stay alive while it is in the chain and be registered once, as
// `next` is overwritten. Returns 0, -1 when the channel fails or -2 when the thread fails.
int QvhNet_NotifierRegister(QvhNetNotifier* record) {
  GuardFork();
  Locked lock;
  if (!S().notify_thread) {
    int error = 0;
    if (!OpenChannel(&S().notify, kNotifyGroups, 0)) {
      Log(kLogError, "%s: failed to open rtnl with subscriptions [internal error = %d]\n",
          "QvhNotificationsSetup", errno);
      error = -1;
    } else if (QvhdThread_CreateDetachedThread(NotifierThread, nullptr) != 0) {
      Log(kLogError, "%s: failed to spawn a thread [internal error = %d]\n",
          "QvhNotificationsSetup", errno);
      QvhSocket_Close(S().notify.socket);
      S().notify.socket = nullptr;
      error = -2;
    }
    if (error != 0) {
      Log(kLogError, "%s: failed to setup notifications error = %d\n", "QvhNet_NotifierRegister",
          error);
      return error;
    }
    S().notify_thread = true;
  }
  record->next = S().chain;
  S().chain = record;
  return 0;
}

// Adds and updates records but removes none that the dump leaves out. The lock is taken before the
// request, since the callback takes it under the channel lock; without it here, two threads could
// take the two locks in opposite orders.
void QvhNet_IfListRefresh() {
  Locked lock;
  Request request(RTM_GETLINK, NLM_F_REQUEST | NLM_F_DUMP, sizeof(struct ifinfomsg));
  request.body<struct ifinfomsg>()->ifi_family = AF_UNSPEC;
  QvhNet_RequestProcess(&S().request, request.header(), LinkDumpCallback, nullptr);
}

void QvhNet_AddrListRefresh() {
  Locked lock;
  Request request(RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, sizeof(struct ifaddrmsg));
  request.body<struct ifaddrmsg>()->ifa_family = AF_INET;
  QvhNet_RequestProcess(&S().request, request.header(), AddrDumpCallback, nullptr);
}

// Takes no lock: hold QvhNet_Lock while walking the list, or the notifier thread may free a record
// under the caller.
QvhNetIf* QvhNet_IfList() { return S().interfaces; }

// The lock ends with the call, so a caller that uses the returned record must hold it around both.
QvhNetIf* QvhNet_IfByIndex(int index) {
  Locked lock;
  for (QvhNetIf* it = S().interfaces; it != nullptr; it = it->next) {
    if (it->index == index) return it;
  }
  return nullptr;
}

QvhNetIf* QvhNet_IfByName(const char* name) {
  Locked lock;
  for (QvhNetIf* it = S().interfaces; it != nullptr; it = it->next) {
    if (strncmp(it->name, name, kQvhNetNameSize) == 0) return it;
  }
  return nullptr;
}

// A miss triggers one refresh of both lists and one more search; -1 means still unknown.
int QvhNet_IfIndexByName(const char* name) {
  Locked lock;
  QvhNetIf* interface = QvhNet_IfByName(name);
  if (interface == nullptr) {
    QvhNet_IfListRefresh();
    QvhNet_AddrListRefresh();
    interface = QvhNet_IfByName(name);
  }
  return interface != nullptr ? interface->index : -1;
}

int QvhNet_IfIndexByType(int type) {
  Locked lock;
  for (QvhNetIf* it = S().interfaces; it != nullptr; it = it->next) {
    if (it->hw_type == type) return it->index;
  }
  return -1;
}

// An empty list is refreshed on each call, so asking about an interface without addresses costs a
// dump every time.
QvhNetAddr* QvhNet_IfAddrList(QvhNetIf* interface) {
  Locked lock;
  if (interface->addresses == nullptr) QvhNet_AddrListRefresh();
  return interface->addresses;
}

// Skips the request when the cached flags already show the wanted state. An unlisted interface is
// not skipped: the kernel decides.
int QvhNet_IfUp(int index, int up) {
  {
    Locked lock;
    QvhNetIf* interface = QvhNet_IfByIndex(index);
    if (interface != nullptr && ((interface->flags & IFF_UP) != 0) == (up != 0)) {
      LogInfo(up ? "%s: interface is already up, not touching\n"
                 : "%s: interface is already down, not touching\n",
              "QvhNet_IfUp");
      return 0;
    }
  }
  // Sent after the lock is released. The cached flags are not changed here; a notification or
  // refresh brings the new ones.
  return LinkRequest(RTM_SETLINK, index, up ? IFF_UP : 0, IFF_UP, 0, 0);
}

// Adds the address first and brings the interface up if that worked. Returns 0 or an errno value;
// when just the second step fails, the address stays set.
int QvhNet_IfAddrSet(int index, const QvhNetAddr* address) {
  const char* kName = "QvhNet_IfAddrSet";
  Request request(RTM_NEWADDR, NLM_F_REQUEST, sizeof(struct ifaddrmsg));
  struct ifaddrmsg* body = request.body<struct ifaddrmsg>();
  body->ifa_family = address->family;
  body->ifa_prefixlen = address->prefix_length;
  body->ifa_flags = address->flags;
  body->ifa_scope = address->scope;
  body->ifa_index = static_cast<uint32_t>(index);
  int result = 0;
  if (QvhNet_RTAttrAdd(request.header(), kQvhNetAddrRequestSize, IFA_LOCAL,
                       QvhSocket_AddressBytes(&address->local),
                       QvhSocket_AddressLength(&address->local)) != 0 ||
      QvhNet_RTAttrAdd(request.header(), kQvhNetAddrRequestSize, IFA_ADDRESS,
                       QvhSocket_AddressBytes(&address->address),
                       QvhSocket_AddressLength(&address->address)) != 0) {
    result = ENOBUFS;
  } else {
    result = QvhNet_RequestProcess(&S().request, request.header(), nullptr, nullptr);
  }
  if (result != 0) {
    Log(kLogError, "%s: set address failed [%d]\n", kName, result);
    return result;
  }
  result = QvhNet_IfUp(index, 1);
  if (result != 0) Log(kLogError, "%s: bring up failed [%d]\n", kName, result);
  return result;
}

// Asks for a new route to the address's prefix through interface `index`. NLM_F_EXCL makes an
// existing route an error (EEXIST) instead of replacing it.
int QvhNet_RouteByAddrSet(int index, const QvhNetAddr* address) {
  Request request(RTM_NEWROUTE, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL,
                  sizeof(struct rtmsg));
  struct rtmsg* body = request.body<struct rtmsg>();
  body->rtm_family = address->family;
  body->rtm_dst_len = address->prefix_length;
  body->rtm_table = RT_TABLE_MAIN;
  body->rtm_protocol = RTPROT_STATIC;
  body->rtm_scope = RT_SCOPE_UNIVERSE;
  body->rtm_type = RTN_UNICAST;
  int result = 0;
  if (QvhNet_RTAttrAdd(request.header(), kQvhNetRouteRequestSize, RTA_DST,
                       QvhSocket_AddressBytes(&address->local),
                       QvhSocket_AddressLength(&address->local)) != 0 ||
      QvhNet_RTAttrAdd32(request.header(), kQvhNetRouteRequestSize, RTA_OIF,
                         static_cast<uint32_t>(index)) != 0) {
    result = ENOBUFS;
  } else {
    result = QvhNet_RequestProcess(&S().request, request.header(), nullptr, nullptr);
  }
  if (result != 0) {
    Log(kLogError, "%s: set address failed [%d]\n", "QvhNet_RouteByAddrSet", result);
    QvhSocket_AddressDump(kLogError, &address->local);
  }
  return result;
}

// An unlisted interface counts as removed and gives 0. The record is not freed here;
// QvhNetTopNotifier does that when the kernel reports the removal.
int QvhNet_RemoveIf(int index) {
  if (QvhNet_IfByIndex(index) == nullptr) {
    LogInfo("%s: interface idx %d  doesn't exist; can't delete\n", "QvhNet_RemoveIf", index);
    return 0;
  }
  return LinkRequest(RTM_DELLINK, index, 0, 0, 0, 0);
}

// Moves the interface into the network namespace of process `pid`, then drops its record without
// calling the notifiers.
int QvhNet_IfPush(int index, pid_t pid) {
  const char* kName = "QvhNet_IfPush";
  LogInfo("%s: pushing interface idx=%d", kName, index);
  {
    Locked lock;
    QvhNetIf* interface = QvhNet_IfByIndex(index);
    if (interface != nullptr && interface->addresses == nullptr) {
      Log(kLogWarning, "%s: interface idx=%d has no IP address(es) assigned\n", kName, index);
    }
  }
  int result = LinkRequest(RTM_SETLINK, index, 0, 0, IFLA_NET_NS_PID, pid);
  if (result == 0) {
    Locked lock;
    // Looked up again because the lock was released during the request and the notifier thread may
    // have freed the earlier record.
    QvhNetIf* interface = QvhNet_IfByIndex(index);
    if (interface != nullptr) {
      UnlinkIf(interface);
      FreeAddresses(interface);
      free(interface);
    }
  }
  return result;
}

// Writes big-endian records: index, flags, type, hardware length, the full hardware field if that
// length is nonzero, name length and name. An `index` of -1 means all interfaces. Returns the
// bytes used and puts the record count, also big-endian, in the 2 bytes at `count`; an interface
// that does not fit leaves no partial record.
size_t QvhNet_IfsSerialize(int index, uint8_t* buffer, size_t size, uint8_t* count) {
  Locked lock;
  size_t used = 0;
  uint16_t records = 0;
  for (QvhNetIf* it = S().interfaces; it != nullptr; it = it->next) {
    if (index != -1 && it->index != index) continue;
    size_t name_length = strnlen(it->name, kQvhNetNameSize - 1);
    // The fixed part is 14 bytes, or 34 with the hardware field: "eth0" takes 38 bytes with a
    // hardware address and 18 without.
    size_t need = name_length + (it->hw_length != 0 ? 34 : 14);
    if (used + need > size) {
      if (index == -1) {
        Log(kLogWarning, "%s: interface list truncated\n", "QvhNet_IfsSerialize");
      }
      break;
    }
    uint8_t* out = buffer + used;
    uint32_t index_be = htonl(static_cast<uint32_t>(it->index));
    uint32_t flags_be = htonl(it->flags);
    uint16_t type_be = htons(it->hw_type);
    uint16_t hw_length_be = htons(it->hw_length);
    uint16_t name_be = htons(static_cast<uint16_t>(name_length));
    memcpy(out, &index_be, 4);
    memcpy(out + 4, &flags_be, 4);
    memcpy(out + 8, &type_be, 2);
    memcpy(out + 10, &hw_length_be, 2);
    size_t at = 12;
    if (it->hw_length != 0) {
      memcpy(out + at, it->hw_address, kQvhNetHwSize);
      at += kQvhNetHwSize;
    }
    memcpy(out + at, &name_be, 2);
    memcpy(out + at + 2, it->name, name_length);
    used += need;
    ++records;
    if (index != -1) break;
  }
  uint16_t count_be = htons(records);
  memcpy(count, &count_be, 2);
  return used;
}

// Gives two results, the return value and errno. True with errno 0 is a usable message or an
// acknowledgement, true with another errno is a kernel error reply; false carries EIO for a
// malformed message and EAGAIN for a foreign sequence number. Callers read errno right after the
// call, so it is set after any logging.
bool QvhNetMsgIsValid(const QvhNetChannel* channel, const struct nlmsghdr* message,
                      size_t length) {
  const char* kName = "QvhNetMsgIsValid";
  errno = 0;
  uint32_t message_length = length >= 4 ? message->nlmsg_len : 0;
  if (length < kHeader || message_length > length || message_length < kHeader) {
    Log(kLogError, "%s: malformed or truncated nlmsg: buffer %d msg total %d, payload %d \n",
        kName, static_cast<int>(length), static_cast<int>(message_length),
        static_cast<int>(static_cast<int64_t>(message_length) - static_cast<int64_t>(kHeader)));
    errno = EIO;
    return false;
  }
  if (channel != nullptr && channel->sequence != 0 &&
      channel->sequence != message->nlmsg_seq) {
    Log(kLogError,
        "%s: sequence number mismatch %d(actual) != %d (expected): dumping whole buffer [%d "
        "bytes]\n",
        kName, static_cast<int>(message->nlmsg_seq), static_cast<int>(channel->sequence),
        static_cast<int>(length));
    bool acknowledged = false;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(message);
    size_t left = length;
    while (left >= kHeader) {
      const struct nlmsghdr* header = reinterpret_cast<const struct nlmsghdr*>(at);
      if (header->nlmsg_len < kHeader || header->nlmsg_len > left) break;
      Log(kLogError, "%s: nlmsg header start", kName);
      DumpHeader(header, kName);
      if (header->nlmsg_type == NLMSG_ERROR && header->nlmsg_len >= kHeader + kErrorPayload) {
        const struct nlmsgerr* error =
            reinterpret_cast<const struct nlmsgerr*>(at + kHeader);
        Log(kLogError, "%s: error info", kName);
        Log(kLogError, "%s: code %d", kName, NegatedCode(error->error));
        Log(kLogError, "%s: \terrlen\t%u\n\terrtype\t%u\n\terrflags\t0x%04X\n\terrseq\t%u\n",
            kName, error->msg.nlmsg_len, error->msg.nlmsg_type, error->msg.nlmsg_flags,
            error->msg.nlmsg_seq);
        // An acknowledgement anywhere in the buffer makes the mismatched message count as valid,
        // with errno 0.
        if (error->error == 0) acknowledged = true;
      }
      Log(kLogError, "%s: nlmsg header end", kName);
      size_t step = Align4(header->nlmsg_len);
      // The last message may come without its padding: with 18 bytes left and a length of 18 the
      // step is 20, and subtracting it would wrap `left`.
      if (step >= left) break;
      at += step;
      left -= step;
    }
    if (acknowledged) {
      errno = 0;
      return true;
    }
    errno = EAGAIN;
    return false;
  }
  if (message->nlmsg_type != NLMSG_ERROR) return true;
  if (message_length - kHeader < kErrorPayload) {
    Log(kLogError, "%s: truncated error message\n", kName);
    errno = EIO;
    return false;
  }
  const struct nlmsgerr* error =
      reinterpret_cast<const struct nlmsgerr*>(reinterpret_cast<const uint8_t*>(message) + kHeader);
  // The kernel sends the errno value negated: -17 becomes 17 (EEXIST), and 0 is an
  // acknowledgement.
  errno = NegatedCode(error->error);
  return true;
}

namespace {

enum class Walk { kDone, kMore };

// Walks one received reply buffer of a request. kDone with `result` set ends
// the request; kMore asks for the next buffer.
Walk WalkReplies(QvhNetChannel* channel, const uint8_t* buffer, size_t length,
                 QvhNetCallback callback, void* argument, int* result) {
  const char* kName = "QvhNet_RequestProcess";
  size_t offset = 0;
  while (offset < length) {
    const struct nlmsghdr* message = reinterpret_cast<const struct nlmsghdr*>(buffer + offset);
    if (!QvhNetMsgIsValid(channel, message, length - offset)) {
      int error = errno;
      if (error == EAGAIN) {
        Log(kLogWarning, "%s: resetting errno in a bid for next part of the message", kName);
        // The length was checked before the sequence number, so it is at least 16 and the walk
        // moves forward.
        offset += Align4(message->nlmsg_len);
        continue;
      }
      if (error == 0) return Walk::kMore;
      Log(kLogError, "%s: netlink request failed: %s\n", kName, strerror(error));
      *result = error;
      return Walk::kDone;
    }
    int code = errno;
    // Ends a dump. An acknowledgement, NLMSG_ERROR with code 0, ends the other requests.
    if (message->nlmsg_type == NLMSG_DONE) {
      *result = 0;
      return Walk::kDone;
    }
    if (message->nlmsg_type == NLMSG_ERROR) {
      *result = code;
      return Walk::kDone;
    }
    if (callback != nullptr) callback(message, argument);
    // May step up to 3 bytes past `length` after an unpadded last message; the loop's `<` test
    // takes that as the end.
    offset += Align4(message->nlmsg_len);
  }
  return Walk::kMore;
}

}  // namespace

// `*result` is written when this returns true; on false the request needs another buffer and
// `*result` is unchanged.
bool QvhNet_WalkReplyBuffer(QvhNetChannel* channel, const uint8_t* buffer, size_t length,
                            QvhNetCallback callback, void* argument, int* result) {
  return WalkReplies(channel, buffer, length, callback, argument, result) == Walk::kDone;
}

// Sends one request and handles replies until it is complete; returns 0 or an errno value. The
// channel lock is held for the whole exchange so that another request cannot take its replies. The
// callback runs under that lock, which is not recursive: it must not start a request on the same
// channel.
int QvhNet_RequestProcess(QvhNetChannel* channel, struct nlmsghdr* message,
                          QvhNetCallback callback, void* argument) {
  const char* kName = "QvhNet_RequestProcess";
  if (channel->socket == nullptr) return ENOTCONN;
  if (pthread_mutex_lock(&channel->lock) != 0) QVHD_FATAL("qvhnetutil_private");
  message->nlmsg_seq = ++channel->sequence;
  // 0 would switch off the reply check, so the counter goes from 0xFFFFFFFF to 1.
  if (channel->sequence == 0) message->nlmsg_seq = ++channel->sequence;
  // Without a dump's closing message, the acknowledgement is what ends the receive loop. A request
  // with a callback is therefore expected to be a dump.
  if (callback == nullptr) message->nlmsg_flags |= NLM_F_ACK;
  struct sockaddr_nl kernel;
  memset(&kernel, 0, sizeof kernel);
  kernel.nl_family = AF_NETLINK;
  struct iovec vector = {message, message->nlmsg_len};
  struct msghdr header;
  memset(&header, 0, sizeof header);
  header.msg_name = &kernel;
  header.msg_namelen = sizeof kernel;
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  int result = 0;
  if (QvhSocket_SendMsg(channel->socket, &header) < 0) {
    result = errno;
    Log(kLogError, "%s: QvhSocket_SendMsg() failed: %s\n", kName, strerror(result));
  } else {
    alignas(4) uint8_t buffer[kQvhNetReplySize];
    for (;;) {
      ssize_t got = ReceiveFromKernel(channel, buffer, sizeof buffer);
      if (got < 0) {
        int error = errno;
        if (error == EINTR || error == EAGAIN || error == ENOBUFS) {
          Log(kLogWarning, "%s: attempting recv one more time %d: %s\n", kName, error,
              strerror(error));
          continue;
        }
        Log(kLogError, "%s: QvhSocket_RecvMsg() failed: %s\n", kName, strerror(error));
        result = error;
        break;
      }
      if (got == 0) {
        Log(kLogError, "%s: QvhSocket_RecvMsg() == 0", kName);
        result = EIO;
        break;
      }
      if (WalkReplies(channel, buffer, static_cast<size_t>(got), callback, argument, &result) ==
          Walk::kDone) {
        break;
      }
    }
  }
  if (pthread_mutex_unlock(&channel->lock) != 0) QVHD_FATAL("qvhnetutil_private");
  return result;
}

// Stricter than WalkReplies: the first invalid message drops the rest of the buffer. `callback`
// must not be null. Kernel error replies count as valid and reach it too.
void QvhNet_DispatchBuffer(const QvhNetChannel* channel, const uint8_t* buffer, size_t length,
                           QvhNetCallback callback, void* argument) {
  size_t offset = 0;
  while (offset < length) {
    const struct nlmsghdr* message = reinterpret_cast<const struct nlmsghdr*>(buffer + offset);
    if (!QvhNetMsgIsValid(channel, message, length - offset)) return;
    callback(message, argument);
    offset += Align4(message->nlmsg_len);
  }
}

// Returns on a receive error other than the three retried ones, or on an empty receive; the
// notifier thread then ends.
void QvhNet_MessageLoop(QvhNetChannel* channel, QvhNetCallback callback, void* argument) {
  const char* kName = "QvhNet_MessageLoop";
  static_assert(kQvhNetNotifySize % 4 == 0, "aligned buffer");
  uint8_t* buffer = static_cast<uint8_t*>(malloc(kQvhNetNotifySize));
  if (buffer == nullptr) QVHD_FATAL("qvhnetutil");
  for (;;) {
    ssize_t got = ReceiveFromKernel(channel, buffer, kQvhNetNotifySize);
    if (got < 0) {
      int error = errno;
      if (error == EINTR || error == EAGAIN || error == ENOBUFS) continue;
      Log(kLogError, "%s: QvhSocket_RecvMsg() failed: %s\n", kName, strerror(error));
    } else if (got == 0) {
      Log(kLogError, "%s: QvhSocket_RecvMsg() == 0", kName);
      errno = EIO;
    } else {
      QvhNet_DispatchBuffer(channel, buffer, static_cast<size_t>(got), callback, argument);
      continue;
    }
    int error = errno;
    Log(kLogError, "%s: message loop terminates; errno = %d, %s\n", kName, error,
        strerror(error));
    break;
  }
  free(buffer);
}

// Sorts attributes into `slots` by type; types of `count` and above are skipped and the first of a
// repeated type wins. Slots point into the message buffer, so they are valid as long as it is.
// Attributes before a malformed one are kept.
void QvhNet_RTAttrParse(const uint8_t* attributes, size_t length, const struct rtattr** slots,
                        int count) {
  const char* kName = "QvhNet_RTAttrParse";
  for (int i = 0; i < count; ++i) slots[i] = nullptr;
  size_t offset = 0;
  while (length - offset >= sizeof(struct rtattr)) {
    const struct rtattr* attribute = reinterpret_cast<const struct rtattr*>(attributes + offset);
    size_t attribute_length = attribute->rta_len;
    if (attribute_length < sizeof(struct rtattr) || attribute_length > length - offset) {
      Log(kLogWarning, "%s: message too short needed %d, have %d\n", kName,
          static_cast<int>(attribute_length), static_cast<int>(length - offset));
      return;
    }
    if (attribute->rta_type < count && slots[attribute->rta_type] == nullptr) {
      slots[attribute->rta_type] = attribute;
    }
    size_t step = Align4(attribute_length);
    // Keeps `offset` below `length`, so length - offset cannot wrap. It also accepts a last
    // attribute without padding.
    if (step >= length - offset) return;
    offset += step;
  }
  if (offset < length) {
    Log(kLogWarning, "%s: message too short needed %d, have %d\n", kName,
        static_cast<int>(sizeof(struct rtattr)), static_cast<int>(length - offset));
  }
}

// Appends 4 header and 4 value bytes at the aligned end: a 32-byte message becomes 40. `limit`
// must not exceed the buffer behind `message`. On -1 the message is unchanged.
int QvhNet_RTAttrAdd32(struct nlmsghdr* message, size_t limit, int type, uint32_t value) {
  size_t at = Align4(message->nlmsg_len);
  size_t total = at + 8;
  if (total > limit) {
    Log(kLogError, "%s: max length %d exceeded\n", "QvhNet_RTAttrAdd32", static_cast<int>(limit));
    return -1;
  }
  uint8_t* base = reinterpret_cast<uint8_t*>(message);
  struct rtattr attribute;
  attribute.rta_len = 8;
  attribute.rta_type = static_cast<unsigned short>(type);
  memcpy(base + at, &attribute, sizeof attribute);
  memcpy(base + at + 4, &value, 4);
  message->nlmsg_len = static_cast<uint32_t>(total);
  return 0;
}

// rta_len counts the header and data, while the message length also counts the padding: 6 data
// bytes give rta_len 10 and add 12 to an aligned message. rta_len has 16 bits, hence the 0xFFFF
// limit.
int QvhNet_RTAttrAdd(struct nlmsghdr* message, size_t limit, int type, const void* data,
                     size_t size) {
  size_t at = Align4(message->nlmsg_len);
  size_t total = at + Align4(size + 4);
  if (total > limit || size + 4 > 0xFFFF) {
    Log(kLogError, "%s: max size %d\n", "QvhNet_RTAttrAdd", static_cast<int>(limit));
    return -1;
  }
  uint8_t* base = reinterpret_cast<uint8_t*>(message);
  memset(base + at, 0, total - at);
  struct rtattr attribute;
  attribute.rta_len = static_cast<unsigned short>(size + 4);
  attribute.rta_type = static_cast<unsigned short>(type);
  memcpy(base + at, &attribute, sizeof attribute);
  if (size != 0) memcpy(base + at + 4, data, size);
  message->nlmsg_len = static_cast<uint32_t>(total);
  return 0;
}

// Finds or makes the record for a link message and overwrites its fields; null if the message is
// short or has no name. With `dump` false a new record is not linked and belongs to the caller,
// which must link or free it, as QvhNetTopNotifier does.
QvhNetIf* QvhNetIfParse(const struct nlmsghdr* message, size_t length, bool dump, bool* fresh) {
  *fresh = false;
  if (length < kLinkMin || message->nlmsg_len < kLinkMin || message->nlmsg_len > length) {
    return nullptr;
  }
  const uint8_t* base = reinterpret_cast<const uint8_t*>(message);
  struct ifinfomsg link;
  memcpy(&link, base + kHeader, sizeof link);
  const struct rtattr* slots[kQvhNetLinkSlots];
  QvhNet_RTAttrParse(base + kLinkMin, message->nlmsg_len - kLinkMin, slots, kQvhNetLinkSlots);
  const struct rtattr* name = slots[IFLA_IFNAME];
  if (name == nullptr) return nullptr;
  Locked lock;
  QvhNetIf* interface = QvhNet_IfByIndex(link.ifi_index);
  if (interface == nullptr) {
    interface = static_cast<QvhNetIf*>(calloc(1, sizeof(QvhNetIf)));
    if (interface == nullptr) QVHD_FATAL("qvhnetutil");
    interface->index = link.ifi_index;
    *fresh = true;
    if (dump) {
      interface->next = S().interfaces;
      S().interfaces = interface;
    }
  }
  interface->hw_type = link.ifi_type;
  interface->flags = link.ifi_flags;
  const struct rtattr* hardware = slots[IFLA_ADDRESS];
  // Cleared first, so an absent or shorter address leaves no bytes of the old one.
  memset(interface->hw_address, 0, kQvhNetHwSize);
  interface->hw_length = 0;
  if (hardware != nullptr) {
    size_t hw_length = RtaPayload(hardware);
    if (hw_length > kQvhNetHwSize) {
      Log(kLogWarning, "%s: HW address size truncated; not a good thing", "QvhNetIfParse");
      hw_length = kQvhNetHwSize;
    }
    memcpy(interface->hw_address, RtaData(hardware), hw_length);
    interface->hw_length = static_cast<uint8_t>(hw_length);
  }
  // The attribute may lack an ending zero, so its payload bounds the search; a longer name is cut
  // to leave room for the zero.
  size_t name_length = strnlen(reinterpret_cast<const char*>(RtaData(name)), RtaPayload(name));
  if (name_length > kQvhNetNameSize - 1) name_length = kQvhNetNameSize - 1;
  memset(interface->name, 0, kQvhNetNameSize);
  memcpy(interface->name, RtaData(name), name_length);
  return interface;
}

// Same contract as QvhNetIfParse, for an IPv4 address. A record matches by family, scope and local
// address, so a new prefix length or flags update it instead of adding a second.
QvhNetAddr* QvhNetIfAddrParse(const struct nlmsghdr* message, size_t length, bool dump,
                              bool* fresh) {
  *fresh = false;
  if (length < kAddrMin || message->nlmsg_len < kAddrMin || message->nlmsg_len > length) {
    return nullptr;
  }
  const uint8_t* base = reinterpret_cast<const uint8_t*>(message);
  struct ifaddrmsg header;
  memcpy(&header, base + kHeader, sizeof header);
  const struct rtattr* slots[kQvhNetAddrSlots];
  QvhNet_RTAttrParse(base + kAddrMin, message->nlmsg_len - kAddrMin, slots, kQvhNetAddrSlots);
  // Only IPv4 addresses are kept; each needs its 4 bytes inside the attribute.
  const struct rtattr* local = slots[IFA_LOCAL] != nullptr ? slots[IFA_LOCAL] : slots[IFA_ADDRESS];
  // On a point-to-point link IFA_ADDRESS is the peer's address and differs from IFA_LOCAL, so it
  // is kept apart. The local address stands in for it when it is missing or too short.
  const struct rtattr* second = slots[IFA_ADDRESS];
  if (header.ifa_family != AF_INET || local == nullptr || RtaPayload(local) < kIpv4Bytes) {
    return nullptr;
  }
  if (second != nullptr && RtaPayload(second) < kIpv4Bytes) second = nullptr;
  Locked lock;
  QvhNetIf* owner = QvhNet_IfByIndex(static_cast<int>(header.ifa_index));
  if (owner == nullptr) {
    Log(kLogWarning,
        "%s: dropping address info for unknown interface idx = %d QvhNet_IfListRefresh() "
        "perhaps?\n",
        "QvhNetIfAddrParse", static_cast<int>(header.ifa_index));
    return nullptr;
  }
  QvhNetAddr* record = nullptr;
  for (QvhNetAddr* it = owner->addresses; it != nullptr; it = it->next) {
    if (it->family == header.ifa_family && it->scope == header.ifa_scope &&
        memcmp(QvhSocket_AddressBytes(&it->local), RtaData(local), kIpv4Bytes) == 0) {
      record = it;
      break;
    }
  }
  if (record == nullptr) {
    record = static_cast<QvhNetAddr*>(calloc(1, sizeof(QvhNetAddr)));
    if (record == nullptr) QVHD_FATAL("qvhnetutil");
    record->owner = owner;
    *fresh = true;
    if (dump) {
      record->next = owner->addresses;
      owner->addresses = record;
    }
  }
  record->family = header.ifa_family;
  record->prefix_length = header.ifa_prefixlen;
  record->flags = header.ifa_flags;
  record->scope = header.ifa_scope;
  QvhSocket_AddressAssign(&record->local, AF_INET, kQvhSocketDgram, 65535, RtaData(local));
  QvhSocket_AddressAssign(&record->address, AF_INET, kQvhSocketDgram, 65535,
                          RtaData(second != nullptr ? second : local));
  return record;
}

namespace {

// Callbacks run in chain order, newest registration first.
void CallLinks(int added, QvhNetIf* interface) {
  // Runs under the library lock, held by QvhNetTopNotifier. A callback may call the locked
  // functions on this thread, since the lock is recursive.
  for (QvhNetNotifier* it = S().chain; it != nullptr; it = it->next) {
    if (it->link != nullptr) it->link(added, interface);
  }
}

void CallAddresses(int added, QvhNetAddr* address) {
  for (QvhNetNotifier* it = S().chain; it != nullptr; it = it->next) {
    if (it->address != nullptr) it->address(added, address);
  }
}

}  // namespace

// Applies one notification to the list and reports it. The lock covers parsing, list change and
// callbacks, so another thread that takes it sees no half-made change.
void QvhNetTopNotifier(const struct nlmsghdr* message, void*) {
  const char* kName = "QvhNetTopNotifier";
  Locked lock;
  bool fresh = false;
  size_t length = message->nlmsg_len;
  switch (message->nlmsg_type) {
    case RTM_NEWLINK: {
      QvhNetIf* interface = QvhNetIfParse(message, length, false, &fresh);
      if (interface == nullptr) return;
      if (!InList(interface)) {
        interface->next = S().interfaces;
        S().interfaces = interface;
      }
      CallLinks(1, interface);
      return;
    }
    case RTM_DELLINK: {
      // For an unlisted interface this makes a fresh record; UnlinkIf ignores it, the callbacks
      // still get it and the free below releases it.
      QvhNetIf* interface = QvhNetIfParse(message, length, false, &fresh);
      if (interface == nullptr) return;
      FreeAddresses(interface);
      UnlinkIf(interface);
      // The record is out of the list but still alive; callbacks must not keep the pointer past
      // the call.
      CallLinks(0, interface);
      LogInfo("%s: freeing removed addr/if object at %p\n", kName, static_cast<void*>(interface));
      free(interface);
      return;
    }
    case RTM_NEWADDR: {
      QvhNetAddr* address = QvhNetIfAddrParse(message, length, false, &fresh);
      if (address == nullptr) return;
      if (!AddrInList(address)) {
        address->next = address->owner->addresses;
        address->owner->addresses = address;
      }
      CallAddresses(1, address);
      return;
    }
    case RTM_DELADDR: {
      QvhNetAddr* address = QvhNetIfAddrParse(message, length, false, &fresh);
      if (address == nullptr) return;
      // `owner` stays set after unlinking, so callbacks can still tell the interface.
      UnlinkAddr(address);
      CallAddresses(0, address);
      LogInfo("%s: freeing removed addr/if object at %p\n", kName, static_cast<void*>(address));
      free(address);
      return;
    }
    case RTM_NEWROUTE:
    case RTM_DELROUTE:
      return;
    default:
      Log(kLogError, "%s: unexpected notification message of type %d discarded\n", kName,
          message->nlmsg_type);
  }
}

// Frees the interfaces and their addresses. The notifier records belong to whoever registered
// them, so the chain is just emptied.
void QvhNet_Reset() {
  Locked lock;
  QvhNetIf* interface = S().interfaces;
  while (interface != nullptr) {
    QvhNetIf* next = interface->next;
    FreeAddresses(interface);
    free(interface);
    interface = next;
  }
  S().interfaces = nullptr;
  S().chain = nullptr;
}

// For a forked child, where the notifier thread does not exist. With the flags cleared,
// QvhNet_UtilInit and QvhNet_NotifierRegister open new channels and start a new thread; notifiers
// must be registered again, as the chain was emptied.
void QvhNet_ForgetAfterFork() {
  QvhNet_Reset();
  Locked lock;
  for (QvhNetChannel* channel : {&S().request, &S().notify}) {
    free(channel->socket);  // its descriptor is already closed
    channel->socket = nullptr;
    channel->sequence = 0;
  }
  S().request_open = false;
  S().notify_thread = false;
}

}  // namespace qvhd
