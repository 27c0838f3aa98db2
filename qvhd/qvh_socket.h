// Thin socket layer of the daemon's VPN and netlink code: a socket object
// owns its descriptor together with its local and peer addresses; addresses
// of four families (local, IPv4, netlink and the hypervisor module's socket
// family 12) are built from one uniform description.
// Objects belong to one thread at a time; the functions keep no shared state.
#ifndef QVHD_QVH_SOCKET_H_
#define QVHD_QVH_SOCKET_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace qvhd {

constexpr int kQvhSckFamily = 12;
constexpr int kQvhSocketStream = 1;
constexpr int kQvhSocketDgram = 2;
constexpr int kQvhSocketRaw = 3;

struct QvhSocketAddress {
  int32_t domain;
  int32_t type;
  uint8_t storage[128];  // the kernel socket address
  uint32_t length;       // of the kernel address
};

struct QvhSocket {
  int fd;
  QvhSocketAddress local;
  QvhSocketAddress peer;
  uint8_t server;
};

// Fills `record`. Family 2: `address` is dotted IPv4 text, or with port
// 65535 the 4 raw address bytes; null is any address. Family 16: `address`
// points to the port id and group mask (two 32-bit values) or is null.
// Family 1: the path text, abstract unless it begins with '/'. Family 12:
// `address` points to the 16-bit VM id. An unknown family, a type the family
// does not allow, unparsable text or a name that does not fit end the daemon.
void QvhSocket_AddressAssign(QvhSocketAddress* record, int domain, int type, int port,
                             const void* address);

// The kernel address of a record, for bind and connect.
inline const struct sockaddr* QvhSocket_Kernel(const QvhSocketAddress* record) {
  return reinterpret_cast<const struct sockaddr*>(record->storage);
}

QvhSocket* QvhSocket_Create(const QvhSocketAddress* record);
QvhSocket* QvhSocket_SvrCreate(const QvhSocketAddress* record, int backlog);
QvhSocket* QvhSocket_Accept(QvhSocket* server);
void QvhSocket_Close(QvhSocket* object);

ssize_t QvhSocket_Send(QvhSocket* object, const void* data, size_t length);
ssize_t QvhSocket_SendMsg(QvhSocket* object, const struct msghdr* message);
ssize_t QvhSocket_Recv(QvhSocket* object, void* data, size_t length);
ssize_t QvhSocket_RecvMsg(QvhSocket* object, struct msghdr* message);

int QvhSocket_Fd(const QvhSocket* object);
const QvhSocketAddress* QvhSocket_PeerAddress(const QvhSocket* object);

const uint8_t* QvhSocket_AddressBytes(const QvhSocketAddress* record);
uint32_t QvhSocket_AddressLength(const QvhSocketAddress* record);

void QvhSocket_AddressDump(int level, const QvhSocketAddress* record);

}  // namespace qvhd

#endif  // QVHD_QVH_SOCKET_H_
