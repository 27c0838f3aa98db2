// Non-blocking sockets, the network loop and asynchronous name lookup.
//
// A socket owner registers callbacks for readable, writable and error events
// with OsalSocketSetCallback; the loop on the thread "Network thread" watches
// the descriptors with poll (so any descriptor number is fine) and calls the
// callbacks there. Registration and removal requests from other threads are
// queued under the loop's queue mutex and the loop is woken through a pipe. A
// callback returns non-zero to keep its registration or 0 to end it.
//
// OsalSocketClose blocks until the loop has dropped the socket's watch, so
// once it returns no callback of that socket runs or will run. It must not be
// called on "Network thread" itself (a callback ends its registration by
// returning 0). After the loop has ended it removes the watch directly.
//
// Name lookups run on one short-lived "OsalGetHostByNameThread" each; their
// callbacks may run in parallel.
//
// Results follow the layer's convention: 0 success, 1 failure or null; input
// and output statuses 0 done, 1 error, 2 would block.
#ifndef OSAL_OSAL_SOCKET_H_
#define OSAL_OSAL_SOCKET_H_

#include <stddef.h>
#include <stdint.h>
#include "osal/osal_io_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OsalSocket OsalSocket;

enum { kOsalSocketAddressSize = 46 };

typedef struct OsalSocketAddress {
  char address[kOsalSocketAddressSize];  // NUL-terminated; empty: any address
  uint16_t port;                         // host order
  int32_t ipv6;
} OsalSocketAddress;

// Event codes and mask bits.
enum {
  kOsalSocketEventWritable = 1,
  kOsalSocketEventReadable = 2,
  kOsalSocketEventError = 4,
  kOsalSocketEventAll = 7,
};

// Option codes of OsalSocketSetOption / OsalSocketGetOption.
enum {
  kOsalSocketOptionNoDelay = 0,
  kOsalSocketOptionKeepAlive = 1,
  kOsalSocketOptionReserved = 2,  // unsupported here: always 1
  kOsalSocketOptionReuseAddress = 3,
  kOsalSocketOptionError = 4,  // get only: the pending socket error
};

// Input and output statuses: kOsalIoComplete, kOsalIoError
// (osal_io_status.h), and:
enum {
  kOsalIoWouldBlock = 2,
};

// Called on "Network thread" with the event code; returns non-zero to keep
// the registration, 0 to end it.
typedef int (*OsalSocketCallback)(OsalSocket* socket, int event, void* user_data);
// Called on the lookup's own thread with the dotted IPv4 address (valid only
// during the call) or null when the name does not resolve.
typedef void (*OsalHostByNameCallback)(const char* address, void* user_data);

// A non-blocking datagram (`datagram` set) or stream socket, IPv6 or IPv4.
OsalSocket* OsalSocketCreate(int datagram, int ipv6);
int OsalSocketSetOption(OsalSocket* socket, int code, const int32_t* value);
int OsalSocketGetOption(OsalSocket* socket, int code, int32_t* value);
int OsalSocketBind(OsalSocket* socket, const OsalSocketAddress* address);
int OsalSocketListen(OsalSocket* socket, int backlog);
// One accepted connection as a new non-blocking socket, or null (nothing
// pending or a failure; the listening socket stays usable either way).
OsalSocket* OsalSocketAccept(OsalSocket* socket, OsalSocketAddress* peer);
// 0 when connected or the connection is in progress, else 1.
int OsalSocketConnect(OsalSocket* socket, const OsalSocketAddress* address);
// Status 0 with the count sent (possibly fewer bytes), 2 would block, 1
// error. A peer that has gone away is an error, never a signal.
int OsalSocketSend(OsalSocket* socket, const void* bytes, size_t count, size_t* sent);
// One piece of a gathered send.
typedef struct OsalSocketSlice {
  const void* bytes;
  size_t count;
} OsalSocketSlice;
enum { kOsalSocketMaxSlices = 64 };
// OsalSocketSend of the slices in order, as if they were one buffer, in one
// system call: at most kOsalSocketMaxSlices slices are taken (the rest are
// left for the next call). Same statuses and count as OsalSocketSend.
int OsalSocketSendSlices(OsalSocket* socket, const OsalSocketSlice* slices, size_t slice_count, size_t* sent);
// Status 0 with the count received, 2 nothing to read yet, 1 error or the
// peer closed the connection (count 0).
int OsalSocketReceive(OsalSocket* socket, void* buffer, size_t size, size_t* received);
// The port the socket is bound to (host order), for example after binding
// port 0. 0 on success, 1 on failure.
int OsalSocketGetBoundPort(OsalSocket* socket, uint16_t* port);
// Queues setting the callback of every event in `mask` (a null callback
// clears them) and wakes the loop; a mask of 0 queues nothing. 0, or 1 when
// there is no loop or the request cannot be queued.
int OsalSocketSetCallback(OsalSocket* socket, int mask, OsalSocketCallback callback, void* user_data);
// Removes the socket from the loop (waiting for it), closes the descriptor
// and frees the handle. 0, or 1 for a null socket.
int OsalSocketClose(OsalSocket* socket);

// Creates the loop and starts "Network thread". 1 on success, 0 on failure
// (or when a loop already exists).
int OsalNetworkLoopCreate(void);
// Stops and joins the thread if it still runs and frees the loop.
void OsalNetworkLoopDestroy(void);
// How many times the loop has returned from poll (0 without a loop): lets a
// caller tell whether something happened within a given number of passes.
uint64_t OsalNetworkLoopGetPassCount(void);

// Resolves `host` (IPv4) on a new thread. 0 when the lookup was started, 1
// when it could not be.
int OsalGetHostByName(const char* host, OsalHostByNameCallback callback, void* user_data);

#ifdef __cplusplus
}
#endif

#endif  // OSAL_OSAL_SOCKET_H_
