/*
 * Wraps the socket calls behind heap-allocated socket objects and fixed-size address records that
 * hold a raw sockaddr with its domain, type and length. A caller fills a record with
 * QvhSocket_AddressAssign and passes it to QvhSocket_Create, or to QvhSocket_SvrCreate, which also
 * binds and, for streams, listens. Accepted connections come from QvhSocket_Accept, and
 * QvhSocket_Close frees the object in either case. System call failures are returned to the
 * caller, while a bad domain, type or address given to QvhSocket_AddressAssign is fatal.
 */
#include "qvhd/qvh_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <linux/netlink.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/un.h>
#include <unistd.h>

#include "qvhd/exit.h"
#include "qvhd/logging.h"

namespace qvhd {
namespace {

// Number of bytes before the path in sockaddr_un, that is, the 2-byte family on Linux.
constexpr size_t kUnixPathOffset = offsetof(struct sockaddr_un, sun_path);

// Any value other than stream or datagram falls through to SOCK_RAW, so an unknown type is not
// rejected here.
int SystemType(int type) {
  switch (type) {
    case kQvhSocketStream:
      return SOCK_STREAM;
    case kQvhSocketDgram:
      return SOCK_DGRAM;
    default:
      return SOCK_RAW;
  }
}

// Netlink sockets always speak rtnetlink; elsewhere 0 picks the default protocol of the domain and
// type.
int SystemProtocol(int domain) { return domain == AF_NETLINK ? NETLINK_ROUTE : 0; }

// The zero fill matters: a peer length of 0 is how the other functions recognise a socket without
// a known peer. Allocation failure is fatal, so callers need no null check.
QvhSocket* NewObject() {
  QvhSocket* object = static_cast<QvhSocket*>(calloc(1, sizeof(QvhSocket)));
  if (object == nullptr) QVHD_FATAL("qvhsock");
  object->fd = -1;
  return object;
}

// Records the kernel address `address` of `length` bytes into `record`.
void Capture(QvhSocketAddress* record, const struct sockaddr_storage& address, socklen_t length,
             int type) {
  // A sockaddr carries no socket type, so the caller supplies it.
  memset(record, 0, sizeof *record);
  record->domain = address.ss_family;
  record->type = type;
  // The kernel may report a length larger than the buffer it was given, so the copy is capped at
  // the record's storage.
  size_t kept = length < sizeof record->storage ? length : sizeof record->storage;
  memcpy(record->storage, &address, kept);
  record->length = static_cast<uint32_t>(kept);
}

}  // namespace

// Builds the sockaddr in a local struct and copies it into the record's storage. What `address`
// points to depends on the domain: text or 4 raw bytes for IPv4, two 32-bit values for netlink, a
// C string for AF_UNIX and 2 bytes for kQvhSckFamily. Null is accepted in each of them.
void QvhSocket_AddressAssign(QvhSocketAddress* record, int domain, int type, int port,
                             const void* address) {
  memset(record, 0, sizeof *record);
  record->domain = domain;
  record->type = type;
  switch (domain) {
    case AF_INET: {
      if (type != kQvhSocketStream && type != kQvhSocketDgram) QVHD_FATAL("qvhsock");
      struct sockaddr_in in;
      memset(&in, 0, sizeof in);
      in.sin_family = AF_INET;
      in.sin_port = htons(static_cast<uint16_t>(port));
      if (address == nullptr) {
        in.sin_addr.s_addr = htonl(INADDR_ANY);
      } else if (port == 65535) {
        // Port 65535 doubles as a marker: `address` is then 4 raw bytes in network order, not
        // dotted text. The port field still holds 65535.
        memcpy(&in.sin_addr, address, 4);
      } else if (inet_pton(AF_INET, static_cast<const char*>(address), &in.sin_addr) != 1) {
        QVHD_FATAL("qvhsock");
      }
      memcpy(record->storage, &in, sizeof in);
      record->length = sizeof in;
      return;
    }
    case AF_NETLINK: {
      if (type != kQvhSocketRaw) QVHD_FATAL("qvhsock");
      struct sockaddr_nl nl;
      memset(&nl, 0, sizeof nl);
      nl.nl_family = AF_NETLINK;
      // With no address both fields stay 0, so bind lets the kernel choose the port id and joins
      // no multicast group.
      if (address != nullptr) {
        uint32_t values[2];
        memcpy(values, address, sizeof values);
        nl.nl_pid = values[0];
        nl.nl_groups = values[1];
      }
      memcpy(record->storage, &nl, sizeof nl);
      record->length = sizeof nl;
      return;
    }
    case AF_UNIX: {
      const char* name = address != nullptr ? static_cast<const char*>(address) : "";
      size_t length = strlen(name);
      // A name without a leading slash goes into the abstract namespace, marked by a NUL in the
      // first path byte; the name then starts at the second.
      bool abstract = name[0] != '/';
      // An abstract name needs no terminator, a path does: 107 bytes either way.
      size_t room = sizeof(struct sockaddr_un) - kUnixPathOffset - 1;
      if (length > room) QVHD_FATAL("qvhsock");
      struct sockaddr_un un;
      memset(&un, 0, sizeof un);
      un.sun_family = AF_UNIX;
      memcpy(un.sun_path + (abstract ? 1 : 0), name, length);
      memcpy(record->storage, &un, sizeof un);
      // The length must be exact, because trailing zero bytes would count as part of an abstract
      // name. "/run/x" gives 6 + 2 = 8 and "abc" gives 3 + 2 + 1 = 6; a path's terminator is not
      // counted.
      record->length = static_cast<uint32_t>(length + 2 + (abstract ? 1 : 0));
      return;
    }
    case kQvhSckFamily: {
      if (type != kQvhSocketDgram) QVHD_FATAL("qvhsock");
      // Layout of four 16-bit fields in host order: domain, zero, port, and the 2 bytes taken from
      // `address`.
      uint16_t fields[4] = {static_cast<uint16_t>(domain), 0, static_cast<uint16_t>(port), 0};
      if (address != nullptr) memcpy(&fields[3], address, 2);
      memcpy(record->storage, fields, sizeof fields);
      record->length = sizeof fields;
      return;
    }
    default:
      Log(kLogError, "QvhSocket_AddressAssign: %d domain is not supported\n", domain);
      QVHD_FATAL("qvhsock");
  }
}

// Uses only the record's domain and type; nothing is bound or connected. SOCK_CLOEXEC keeps the
// descriptor from leaking into programs the process executes.
QvhSocket* QvhSocket_Create(const QvhSocketAddress* record) {
  QvhSocket* object = NewObject();
  object->fd = socket(record->domain, SystemType(record->type) | SOCK_CLOEXEC,
                      SystemProtocol(record->domain));
  if (object->fd < 0) {
    Log(kLogError, "QvhSocket_Create(): socket() failed:%s\n", strerror(errno));
    free(object);
    return nullptr;
  }
  return object;
}

// Returns a bound socket, or null after logging the failed step and the record. `backlog` is used
// for stream sockets only.
QvhSocket* QvhSocket_SvrCreate(const QvhSocketAddress* record, int backlog) {
  QvhSocket* object = QvhSocket_Create(record);
  if (object == nullptr) return nullptr;
  int fd = object->fd;
  const char* failure = nullptr;
  int one = 1;
  struct sockaddr_storage bound;
  socklen_t bound_length = sizeof bound;
  if (record->domain != kQvhSckFamily &&
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
    failure = "QvhSocket_SvrCreate(): setsockopt() failed(fd = %d):%s\n";
  } else if (bind(fd, reinterpret_cast<const struct sockaddr*>(record->storage),
                  record->length) != 0) {
    failure = "QvhSocket_SvrCreate(): bind()  failed(fd = %d):%s\n";
  } else if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&bound), &bound_length) != 0) {
    failure = "QvhSocket_SvrCreate(): getsockname() failed(fd = %d):%s\n";
  } else {
    // Stores the address the kernel really assigned, which differs from the request when, say,
    // port 0 or netlink id 0 was asked for.
    Capture(&object->local, bound, bound_length, record->type);
    if (record->type == kQvhSocketStream && listen(fd, backlog) != 0) {
      failure = "QvhSocket_SvrCreate(): bind failed(fd = %d):%s\n";
    }
  }
  if (failure != nullptr) {
    // Logged before the close, since closing could overwrite the errno of the failed step.
    Log(kLogError, failure, fd, strerror(errno));
    QvhSocket_AddressDump(kLogError, record);
    QvhSocket_Close(object);
    return nullptr;
  }
  object->server = 1;
  return object;
}

// Returns a new object that the caller must close, or null with errno set to the cause; errno is
// saved around the cleanup for that purpose.
QvhSocket* QvhSocket_Accept(QvhSocket* server) {
  QvhSocket* object = NewObject();
  struct sockaddr_storage address;
  socklen_t length = sizeof address;
  object->fd = accept4(server->fd, reinterpret_cast<struct sockaddr*>(&address), &length,
                       SOCK_CLOEXEC);
  if (object->fd < 0) {
    int error = errno;
    free(object);
    errno = error;
    return nullptr;
  }
  // Sets a non-zero peer length even for an unnamed AF_UNIX client, whose address is just the
  // 2-byte family. QvhSocket_Close relies on this to shut the connection down.
  Capture(&object->peer, address, length, kQvhSocketStream);
  length = sizeof address;
  if (getsockname(object->fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) {
    int error = errno;
    QvhSocket_Close(object);
    errno = error;
    return nullptr;
  }
  Capture(&object->local, address, length, kQvhSocketStream);
  return object;
}

// Accepts null. The object is freed, so pointers from QvhSocket_PeerAddress die with it.
void QvhSocket_Close(QvhSocket* object) {
  if (object == nullptr) return;
  if (object->fd > 0) {
    // Shutdown ends the connection itself, even if another process still holds a copy of the
    // descriptor, which close alone would not do. Listening sockets have no peer and skip it.
    if (object->peer.length != 0) shutdown(object->fd, SHUT_RDWR);
    close(object->fd);
  }
  free(object);
}

ssize_t QvhSocket_Send(QvhSocket* object, const void* data, size_t length) {
  // MSG_NOSIGNAL turns a write to a closed stream into an EPIPE error instead of a SIGPIPE that
  // could kill the process. Fewer bytes than asked may be sent.
  return send(object->fd, data, length, MSG_NOSIGNAL);
}

ssize_t QvhSocket_SendMsg(QvhSocket* object, const struct msghdr* message) {
  return sendmsg(object->fd, message, 0);
}

ssize_t QvhSocket_Recv(QvhSocket* object, void* data, size_t length) {
  return recv(object->fd, data, length, 0);
}

ssize_t QvhSocket_RecvMsg(QvhSocket* object, struct msghdr* message) {
  return recvmsg(object->fd, message, 0);
}

int QvhSocket_Fd(const QvhSocket* object) { return object->fd; }

// Points into the object, or is null when no peer was recorded.
const QvhSocketAddress* QvhSocket_PeerAddress(const QvhSocket* object) {
  return object->peer.length != 0 ? &object->peer : nullptr;
}

// Pairs with QvhSocket_AddressLength, which gives the number of bytes to read from here. IPv4
// yields the 4 address bytes in network order, netlink the whole sockaddr, and AF_UNIX the path,
// including the leading NUL of an abstract name. Other domains are fatal.
const uint8_t* QvhSocket_AddressBytes(const QvhSocketAddress* record) {
  switch (record->domain) {
    case AF_INET:
      return record->storage + offsetof(struct sockaddr_in, sin_addr);
    case AF_NETLINK:
      return record->storage;
    case AF_UNIX:
      return record->storage + kUnixPathOffset;
    default:
      FatalError("qvhsock", __LINE__, 4, 1897);
  }
}

uint32_t QvhSocket_AddressLength(const QvhSocketAddress* record) {
  switch (record->domain) {
    case AF_INET:
      return 4;
    case AF_NETLINK:
      return record->length;
    case AF_UNIX:
      // Drops the 2-byte family: abstract "abc" has length 6 and yields 4, the NUL plus three
      // letters. The check keeps the unsigned subtraction from wrapping.
      return record->length >= 2 ? record->length - 2 : 0;
    default:
      FatalError("qvhsock", __LINE__, 4, 1897);
  }
}

// Fatal for an unsupported domain, after the domain and type lines have been logged.
void QvhSocket_AddressDump(int level, const QvhSocketAddress* record) {
  Log(level, "QvhSocket_AddressDump():socket addr @%p\n", static_cast<const void*>(record));
  Log(level, "QvhSocket_AddressDump():---------------\n");
  const char* domain = "???";
  switch (record->domain) {
    case AF_INET:
      domain = "PF_INET";
      break;
    case kQvhSckFamily:
      domain = "[A|P]F_QVHSCK";
      break;
    case AF_UNIX:
      domain = "PF_UNIX";
      break;
    case AF_NETLINK:
      domain = "PF_NETLINK";
      break;
  }
  Log(level, "QvhSocket_AddressDump():domain %s\n", domain);
  const char* type = "???";
  switch (record->type) {
    case kQvhSocketStream:
      type = "STREAM";
      break;
    case kQvhSocketDgram:
      type = "DGRAM";
      break;
    case kQvhSocketRaw:
      type = "RAW";
      break;
  }
  Log(level, "QvhSocket_AddressDump():type %s\n", type);
  switch (record->domain) {
    case AF_INET: {
      struct sockaddr_in in;
      memcpy(&in, record->storage, sizeof in);
      Log(level, "QvhSocket_AddressDump():port %d\n", ntohs(in.sin_port));
      char text[INET_ADDRSTRLEN] = "INADDR_ANY";
      if (in.sin_addr.s_addr != 0) inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
      Log(level, "QvhSocket_AddressDump():address %s\n", text);
      break;
    }
    case AF_NETLINK: {
      struct sockaddr_nl nl;
      memcpy(&nl, record->storage, sizeof nl);
      Log(level, "QvhSocket_AddressDump():port (pid) %u, groups 0x%08X\n", nl.nl_pid,
          nl.nl_groups);
      break;
    }
    case AF_UNIX: {
      const char* path = reinterpret_cast<const char*>(record->storage) + kUnixPathOffset;
      size_t length = record->length > kUnixPathOffset ? record->length - kUnixPathOffset : 0;
      char text[112];
      // Tells the three AF_UNIX forms apart: nothing to show, an abstract name printed with "@" in
      // place of its NUL, and a file path.
      if (length == 0 || (path[0] == '\0' && length == 1)) {
        snprintf(text, sizeof text, "<null>");
      } else if (path[0] == '\0') {
        snprintf(text, sizeof text, "@%.*s", static_cast<int>(length - 1), path + 1);
      } else {
        // A path length reported by the kernel counts the terminator, one set by
        // QvhSocket_AddressAssign does not; strnlen handles both without reading past the recorded
        // length.
        snprintf(text, sizeof text, "%.*s", static_cast<int>(strnlen(path, length)), path);
      }
      Log(level, "QvhSocket_AddressDump():address %s\n", text);
      break;
    }
    case kQvhSckFamily: {
      uint16_t fields[4];
      memcpy(fields, record->storage, sizeof fields);
      Log(level, "QvhSocket_AddressDump():port %d\n", fields[2]);
      Log(level, "QvhSocket_AddressDump():vmID 0x%08x\n", fields[3]);
      break;
    }
    default:
      Log(level, "QvhSocket_AddressDump: %d domain is not supported\n", record->domain);
      QVHD_FATAL("qvhsock");
  }
  Log(level, "QvhSocket_AddressDump():size %d\n", static_cast<int>(record->length));
}

}  // namespace qvhd
