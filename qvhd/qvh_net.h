// Picture of the host's network interfaces and their IPv4 addresses, kept
// through rtnetlink, and the changes the VPN processes make (link up, address,
// route, delete, move to another network namespace).
//
// Process-wide library: QvhNet_UtilInit once per process. One request channel
// (requests are serialised by its mutex) and, after the first notifier
// registration, one subscription channel served by a notifier thread. The
// interface list, the address lists and the notifier chain are guarded by one
// recursive library mutex (QvhNet_Lock); callbacks run under it. Pointers
// returned by look-ups stay valid until the object is removed by a
// notification or a push.
//
// Netlink input is hostile: every message length, attribute length, name and
// address is checked against the bytes actually received, and only messages
// sent by the kernel are taken.
#ifndef QVHD_QVH_NET_H_
#define QVHD_QVH_NET_H_

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "qvhd/qvh_socket.h"

namespace qvhd {

struct QvhNetChannel {
  QvhSocket* socket;
  uint32_t sequence;
  pthread_mutex_t lock;
};

struct QvhNetIf;

struct QvhNetAddr {
  uint8_t family;
  uint8_t prefix_length;
  uint8_t flags;
  uint8_t scope;
  QvhSocketAddress local;
  QvhSocketAddress address;
  QvhNetIf* owner;
  QvhNetAddr* next;
};

constexpr size_t kQvhNetNameSize = 16;
constexpr size_t kQvhNetHwSize = 20;

struct QvhNetIf {
  char name[kQvhNetNameSize];
  int32_t index;
  uint32_t flags;
  uint16_t hw_type;
  uint8_t hw_length;
  uint8_t hw_address[kQvhNetHwSize];
  QvhNetAddr* addresses;
  QvhNetIf* next;
};

struct QvhNetNotifier {
  void (*link)(int added, QvhNetIf* interface);
  void (*address)(int added, QvhNetAddr* address);
  void* reserved;
  QvhNetNotifier* next;
};

// Buffer sizes.
constexpr size_t kQvhNetLinkRequestSize = 544;
constexpr size_t kQvhNetAddrRequestSize = 536;
constexpr size_t kQvhNetRouteRequestSize = 540;
constexpr size_t kQvhNetReplySize = 4096;
// A single link notification carries the link's whole attribute set (stats,
// per-family configuration) and exceeds 1 KiB on current kernels.
constexpr size_t kQvhNetNotifySize = 8192;
constexpr int kQvhNetLinkSlots = 26;
constexpr int kQvhNetAddrSlots = 8;

void QvhNet_UtilInit();
int QvhNet_NotifierRegister(QvhNetNotifier* record);
void QvhNet_IfListRefresh();
void QvhNet_AddrListRefresh();

QvhNetIf* QvhNet_IfByIndex(int index);
QvhNetIf* QvhNet_IfByName(const char* name);
int QvhNet_IfIndexByName(const char* name);
int QvhNet_IfIndexByType(int type);
QvhNetAddr* QvhNet_IfAddrList(QvhNetIf* interface);
// The head of the interface list (for walking under QvhNet_Lock).
QvhNetIf* QvhNet_IfList();

int QvhNet_IfUp(int index, int up);
int QvhNet_IfAddrSet(int index, const QvhNetAddr* address);
int QvhNet_RouteByAddrSet(int index, const QvhNetAddr* address);
int QvhNet_RemoveIf(int index);
int QvhNet_IfPush(int index, pid_t pid);

// Serialises one interface (index) or all (-1) into `buffer`; returns the
// bytes written and stores the big-endian count at `count` (2 bytes).
size_t QvhNet_IfsSerialize(int index, uint8_t* buffer, size_t size, uint8_t* count);

using QvhNetCallback = void (*)(const struct nlmsghdr* message, void* argument);
int QvhNet_RequestProcess(QvhNetChannel* channel, struct nlmsghdr* message,
                          QvhNetCallback callback, void* argument);
void QvhNet_MessageLoop(QvhNetChannel* channel, QvhNetCallback callback, void* argument);
// Accepts (true) or refuses (false) the message at `message` with `length`
// bytes left in the buffer; errno tells why, or carries an error message's
// code.
bool QvhNetMsgIsValid(const QvhNetChannel* channel, const struct nlmsghdr* message,
                      size_t length);
void QvhNet_RTAttrParse(const uint8_t* attributes, size_t length, const struct rtattr** slots,
                        int count);
int QvhNet_RTAttrAdd32(struct nlmsghdr* message, size_t limit, int type, uint32_t value);
int QvhNet_RTAttrAdd(struct nlmsghdr* message, size_t limit, int type, const void* data,
                     size_t size);

// Parsers. Each takes a whole message (header included) of `length` bytes.
// `dump` inserts a new record at the head of its list. Returns the record, or
// null when the message is refused or ignored; `fresh` tells whether the
// record was newly made.
QvhNetIf* QvhNetIfParse(const struct nlmsghdr* message, size_t length, bool dump, bool* fresh);
QvhNetAddr* QvhNetIfAddrParse(const struct nlmsghdr* message, size_t length, bool dump,
                              bool* fresh);
// The notifier thread's callback.
void QvhNetTopNotifier(const struct nlmsghdr* message, void* argument);
// Walks a received notification buffer as the notifier thread does.
void QvhNet_DispatchBuffer(const QvhNetChannel* channel, const uint8_t* buffer, size_t length,
                           QvhNetCallback callback, void* argument);

// Walks one received reply buffer of a request on `channel`: returns true
// when the request has ended (`*result` set), false when the next buffer is
// needed.
bool QvhNet_WalkReplyBuffer(QvhNetChannel* channel, const uint8_t* buffer, size_t length,
                            QvhNetCallback callback, void* argument, int* result);

void QvhNet_Lock();
void QvhNet_Unlock();
// Frees every interface and address and clears the chain (tests, fuzzing).
void QvhNet_Reset();
// In a forked child whose inherited descriptors are closed: forgets the
// parent's channels, notifier thread, lists and chain, so that
// QvhNet_UtilInit starts afresh.
void QvhNet_ForgetAfterFork();

}  // namespace qvhd

#endif  // QVHD_QVH_NET_H_
