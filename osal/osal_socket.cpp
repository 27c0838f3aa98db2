/*
 * Wraps descriptors in heap handles and serves their events from a single poll thread.
 * Registrations and closes travel as Command entries through the loop's queue; the loop thread
 * turns them into Watch records in a hash table, builds a PollSet from that table on each pass,
 * polls, and calls the callbacks. g_loop publishes the loop to other threads, so it must be
 * created before callbacks can be set. When the loop thread ends, it sets `ended` under the queue
 * mutex, and from then on closers edit the table themselves. Sending, receiving and name lookup
 * bypass the loop.
 */
#include "osal/osal_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <new>
#include <vector>

#include "osal/osal_hash_table.h"
#include "osal/osal_log.h"
#include "osal/osal_thread.h"

// The address of this handle is also the key of its Watch, so it must stay allocated until that
// watch is gone; OsalSocketClose frees it last.
struct OsalSocket {
  int fd;
  OsalEvent* close_event;  // only while the socket is being closed
};

namespace osal {
namespace {

// One registered socket. Callback slots are indexed by EventSlot().
struct Watch {
  // Copied from the handle when the watch is made, so building the poll set need not touch the
  // OsalSocket.
  int fd;
  // A null entry means the event is not polled for. A watch in the table has at least one entry
  // set; clearing the last one removes the watch.
  OsalSocketCallback callbacks[3];
  void* user_data[3];
};

// A request queued by any thread for the loop.
struct Command {
  OsalSocket* socket;
  int mask;
  OsalSocketCallback callback;
  void* user_data;
  // True for a close. Unlike a registration with a null callback, which only clears slots, it also
  // cancels later commands for the same socket.
  bool removal;
  OsalEvent* event;  // removals: signalled once applied
};

struct NetworkLoop {
  OsalThread* thread = nullptr;
  OsalMutex* queue_mutex = nullptr;
  // -1 marks an end that is not open, which lets FreeLoop take down a loop that was only partly
  // built.
  int wake_read = -1;
  int wake_write = -1;
  // Used by the loop thread alone while it runs; by closers, under the queue
  // mutex, once it has ended.
  OsalHashTable* watches = nullptr;
  // Guarded by queue_mutex.
  std::deque<Command> pending;
  bool ended = false;
  std::atomic<bool> stop_requested{false};
  // Passes run so far (see OsalNetworkLoopGetPassCount).
  std::atomic<uint64_t> passes{0};
};

constexpr uint32_t kWatchTableSize = 23;
// This byte only makes poll return so that the queue gets looked at; kWakeStop ends the loop when
// it is read.
constexpr char kWakeCommand = 'A';
constexpr char kWakeStop = 'B';
// Event code of each callback slot.
constexpr int kSlotEvents[3] = {kOsalSocketEventWritable, kOsalSocketEventReadable, kOsalSocketEventError};

std::atomic<NetworkLoop*> g_loop{nullptr};
// The loop whose thread this is, if any: a request queued by the loop's own
// thread (a callback re-registering) is applied at the start of the next
// pass anyway, so it needs no wake-up.
thread_local NetworkLoop* t_running_loop = nullptr;

OsalHashKey KeyOf(const OsalSocket* socket) { return reinterpret_cast<OsalHashKey>(socket); }

void Wake(NetworkLoop* loop, char byte) {
  // The write end is non-blocking: a full pipe already wakes the loop.
  ssize_t ignored = write(loop->wake_write, &byte, 1);
  (void)ignored;
}

bool HasCallback(const Watch* watch) {
  return watch->callbacks[0] != nullptr || watch->callbacks[1] != nullptr || watch->callbacks[2] != nullptr;
}

// Merges one command into the socket's watch. Only the slots in the mask change: mask 3 sets slots
// 0 and 1 and leaves the error slot as it was. ApplyCommands calls this with the queue mutex held.
void ApplyRegistration(NetworkLoop* loop, const Command& command) {
  Watch* watch = static_cast<Watch*>(OsalHashTableFind(loop->watches, KeyOf(command.socket)));
  bool is_new = false;
  if (watch == nullptr) {
    if (command.callback == nullptr) return;
    watch = static_cast<Watch*>(calloc(1, sizeof(Watch)));
    if (watch == nullptr) return;
    watch->fd = command.socket->fd;
    is_new = true;
  }
  for (int slot = 0; slot < 3; ++slot) {
    if ((command.mask & kSlotEvents[slot]) != 0) {
      watch->callbacks[slot] = command.callback;
      watch->user_data[slot] = command.user_data;
    }
  }
  // With no callback left the watch goes away, so its descriptor leaves the poll set. A new watch
  // can get here too, when the mask has none of the three bits; it is not in the table yet and is
  // just freed.
  if (!HasCallback(watch)) {
    if (!is_new) OsalHashTableRemove(loop->watches, KeyOf(command.socket));
    // The table did not take the watch, so it is still owned here.
    free(watch);
  } else if (is_new && OsalHashTableInsert(loop->watches, KeyOf(command.socket), watch) ==
                           kOsalHashTableNoMemory) {
    free(watch);
  }
}

// Callers hold the queue mutex. Before `ended` is set only the loop thread may call this, because
// a running pass keeps plain pointers to the watches.
void RemoveWatch(NetworkLoop* loop, const OsalSocket* socket) {
  free(OsalHashTableRemove(loop->watches, KeyOf(socket)));
}

// Applies the queued commands in order. After a removal, later commands of
// the same batch for that socket are dropped. Closing threads are released
// once the queue mutex is free again.
void ApplyCommands(NetworkLoop* loop) {
  std::vector<const OsalSocket*> removed;
  std::vector<OsalEvent*> events;
  OsalMutexLock(loop->queue_mutex);
  while (!loop->pending.empty()) {
    // Copied, since pop_front destroys the element that front() refers to.
    Command command = loop->pending.front();
    loop->pending.pop_front();
    // A registration applied after the removal would put back a watch whose handle the closing
    // thread is about to free.
    if (std::find(removed.begin(), removed.end(), command.socket) != removed.end()) continue;
    if (command.removal) {
      RemoveWatch(loop, command.socket);
      removed.push_back(command.socket);
      if (command.event != nullptr) events.push_back(command.event);
    } else {
      ApplyRegistration(loop, command);
    }
  }
  OsalMutexUnlock(loop->queue_mutex);
  for (OsalEvent* event : events) OsalEventSignal(event);
}

// The loop waits with poll rather than select: select cannot watch a
// descriptor numbered 1024 or above, which a busy process reaches.
struct PollSet {
  std::vector<struct pollfd> fds;  // [0] is the wake pipe
  std::vector<OsalHashKey> keys;   // keys[i] belongs to fds[i + 1]
  // Borrowed from the table and good for one pass: dispatch frees no watch until all callbacks of
  // the pass have run.
  std::vector<Watch*> watches;
};

// Appends to the three vectors together so that their indices stay aligned. A watch with slots 0
// and 1 set asks for POLLOUT | POLLIN; POLLERR, POLLHUP and POLLNVAL are reported by poll without
// being asked for.
void AddWatch(OsalHashKey key, void* value, void* context) {
  PollSet* set = static_cast<PollSet*>(context);
  Watch* watch = static_cast<Watch*>(value);
  short events = 0;
  if (watch->callbacks[0] != nullptr) events |= POLLOUT;
  if (watch->callbacks[1] != nullptr) events |= POLLIN;
  if (watch->callbacks[2] != nullptr) events |= POLLPRI;
  set->fds.push_back({watch->fd, events, 0});
  set->keys.push_back(key);
  set->watches.push_back(watch);
}

// Which slots a poll result raises, in dispatch order (readable, writable,
// error), matching what a descriptor-set loop would report: a hang-up or a
// pending error makes a socket readable and writable.
bool SlotRaised(int slot, short revents) {
  switch (slot) {
    // POLLHUP alone raises slots 1 and 0 but not the error slot; POLLERR raises all three. A
    // reader thus learns of a hang-up from its next receive.
    case 1: return (revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    case 0: return (revents & (POLLOUT | POLLHUP | POLLERR)) != 0;
    default: return (revents & (POLLPRI | POLLERR)) != 0;
  }
}

// One pass of the loop; false ends the loop.
bool RunPass(NetworkLoop* loop, PollSet* set) {
  // Done before the set is built, so that this poll already covers the new registrations and no
  // longer covers sockets whose removal was queued.
  ApplyCommands(loop);

  set->fds.clear();
  set->keys.clear();
  set->watches.clear();
  // The wake pipe takes index 0, which shifts each socket's pollfd by one against `keys` and
  // `watches`.
  set->fds.push_back({loop->wake_read, POLLIN, 0});
  OsalHashTableForEach(loop->watches, AddWatch, set);

  // There is no timeout. Whoever queues a command from another thread has to call Wake, or the
  // command waits until some socket becomes ready.
  int ready = poll(set->fds.data(), set->fds.size(), -1);
  loop->passes.fetch_add(1, std::memory_order_relaxed);
  // An interrupted poll just leads to another pass; other errors end the loop.
  if (ready < 0) return errno == EINTR || errno == EAGAIN;

  if (set->fds[0].revents != 0) {
    // Every wake-up that has come is answered by this one pass: the commands
    // behind them are applied at the start of the next, before any socket is
    // served (a callback cleared meanwhile must not be called). Reading them
    // one per pass would leave the sockets that are ready unserved for as
    // many passes as there were wake-ups (one per reply queued on each
    // connection).
    char bytes[256];
    for (;;) {
      ssize_t got = read(loop->wake_read, bytes, sizeof(bytes));
      if (got > 0) {
        if (memchr(bytes, kWakeStop, static_cast<size_t>(got)) != nullptr) return false;
        // A short read means the pipe is empty: three wake-ups give 3 bytes and stop here. Exactly
        // 256 bytes may have left more behind, so the read is repeated until it comes up short or
        // reports EAGAIN.
        if (got < static_cast<ssize_t>(sizeof(bytes))) break;
        continue;
      }
      if (got == 0) return false;  // the write end is gone
      if (errno == EINTR) continue;
      if (errno == EAGAIN) break;
      return false;
    }
    // The flag covers a stop byte that did not fit into a full pipe. Sockets that were ready in
    // this pass are not lost, because poll reports them again in the next one.
    return !loop->stop_requested.load();
  }

  // Holds a key at most once, since the handling of a watch ends as soon as its key is added; the
  // free below therefore happens once per watch.
  std::vector<OsalHashKey> deferred;
  static const int kDispatchOrder[3] = {1, 0, 2};
  for (size_t i = 0; i < set->watches.size(); ++i) {
    short revents = set->fds[i + 1].revents;
    if (revents == 0) continue;
    Watch* watch = set->watches[i];
    if ((revents & POLLNVAL) != 0) {
      // The descriptor was closed behind the loop's back; watching it would
      // only spin.
      deferred.push_back(set->keys[i]);
      continue;
    }
    for (int slot : kDispatchOrder) {
      OsalSocketCallback callback = watch->callbacks[slot];
      if (callback == nullptr || !SlotRaised(slot, revents)) continue;
      OsalSocket* socket = reinterpret_cast<OsalSocket*>(set->keys[i]);
      // A result of 0 drops the whole watch, not just this slot, and skips its remaining events.
      // If the callback also queued a new registration, the next pass applies it to a fresh watch
      // that has only the slots named there.
      if (callback(socket, kSlotEvents[slot], watch->user_data[slot]) == 0) {
        deferred.push_back(set->keys[i]);
        break;
      }
    }
  }
  for (OsalHashKey key : deferred) free(OsalHashTableRemove(loop->watches, key));
  return true;
}

void LoopThread(void* argument) {
  NetworkLoop* loop = static_cast<NetworkLoop*>(argument);
  // Set before the first pass, so that OsalSocketSetCallback called from a callback recognises its
  // own loop and writes no wake byte.
  t_running_loop = loop;
  PollSet set;
  while (RunPass(loop, &set)) {
  }
  t_running_loop = nullptr;
  // From now on closers remove their watches themselves; release the ones
  // that queued a removal the loop will never apply.
  std::vector<OsalEvent*> events;
  OsalMutexLock(loop->queue_mutex);
  // Set under the same lock that empties the queue. A closer that came earlier has its removal in
  // `pending` and is released below; a later one sees the flag and does not wait. Splitting the
  // two steps could leave a closer waiting forever.
  loop->ended = true;
  for (const Command& command : loop->pending) {
    if (command.removal) {
      RemoveWatch(loop, command.socket);
      if (command.event != nullptr) events.push_back(command.event);
    }
  }
  loop->pending.clear();
  OsalMutexUnlock(loop->queue_mutex);
  for (OsalEvent* event : events) OsalEventSignal(event);
  OsalLogPrint("Network Select Loop has been stopped!\n");
}

void LoopStop(void* argument) {
  NetworkLoop* loop = static_cast<NetworkLoop*>(argument);
  // The flag goes first, so a loop woken by the byte, or by an earlier one, finds it set.
  loop->stop_requested.store(true);
  Wake(loop, kWakeStop);
}

void FreeWatch(OsalHashKey, void* value, void*) { free(value); }

// Needs a thread that has ended or was never started. Watches still in the table belong to the
// loop and are freed with it; the socket handles remain with their owners.
void FreeLoop(NetworkLoop* loop) {
  if (loop->wake_read >= 0) close(loop->wake_read);
  if (loop->wake_write >= 0) close(loop->wake_write);
  OsalMutexDestroy(loop->queue_mutex);
  if (loop->watches != nullptr) {
    OsalHashTableForEach(loop->watches, FreeWatch, nullptr);
    OsalHashTableDestroy(loop->watches);
  }
  delete loop;
}

// Builds the system address of `address` in the family its flag selects.
bool BuildAddress(const OsalSocketAddress* address, struct sockaddr_storage* storage, socklen_t* length) {
  // Also clears the fields not set below, such as the IPv6 scope and flow information.
  memset(storage, 0, sizeof(*storage));
  char text[kOsalSocketAddressSize];
  memcpy(text, address->address, sizeof(text));
  // Forces an end on text that fills the whole array, so inet_pton cannot read past it.
  text[sizeof(text) - 1] = '\0';
  if (address->ipv6) {
    struct sockaddr_in6* in6 = reinterpret_cast<struct sockaddr_in6*>(storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address->port);
    in6->sin6_addr = in6addr_any;
    // Empty text keeps the wildcard address set above. Anything else must be a numeric address of
    // this family; host names are not resolved here and make the call fail.
    if (text[0] != '\0' && inet_pton(AF_INET6, text, &in6->sin6_addr) != 1) return false;
    *length = sizeof(*in6);
  } else {
    struct sockaddr_in* in4 = reinterpret_cast<struct sockaddr_in*>(storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(address->port);
    in4->sin_addr.s_addr = htonl(INADDR_ANY);
    if (text[0] != '\0' && inet_pton(AF_INET, text, &in4->sin_addr) != 1) return false;
    *length = sizeof(*in4);
  }
  return true;
}

// Leaves both outputs alone for a code it does not map, which OsalSocketGetOption relies on. The
// pending-error code is not mapped, so setting it is refused.
bool OptionOf(int code, int* level, int* name) {
  switch (code) {
    case kOsalSocketOptionNoDelay: *level = IPPROTO_TCP; *name = TCP_NODELAY; return true;
    case kOsalSocketOptionKeepAlive: *level = SOL_SOCKET; *name = SO_KEEPALIVE; return true;
    case kOsalSocketOptionReuseAddress: *level = SOL_SOCKET; *name = SO_REUSEADDR; return true;
    default: return false;
  }
}

// Takes over the descriptor in either case: without memory for the handle it is closed here, and
// callers have nothing left to release.
OsalSocket* WrapDescriptor(int fd) {
  OsalSocket* socket = static_cast<OsalSocket*>(calloc(1, sizeof(OsalSocket)));
  if (socket == nullptr) {
    close(fd);
    return nullptr;
  }
  socket->fd = fd;
  return socket;
}

// Carries one lookup to its thread. `host` is a private copy, as the caller's string may be gone
// before the thread reads it.
struct HostLookup {
  OsalHostByNameCallback callback;
  void* user_data;
  char* host;
};

void HostLookupThread(void* argument) {
  HostLookup* lookup = static_cast<HostLookup*>(argument);
  struct addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  // Restricts the results to IPv4, which is what makes the sockaddr_in cast below valid. Only the
  // first result is used.
  hints.ai_family = AF_INET;
  struct addrinfo* result = nullptr;
  if (getaddrinfo(lookup->host, nullptr, &hints, &result) != 0 || result == nullptr) {
    lookup->callback(nullptr, lookup->user_data);
  } else {
    char* text = static_cast<char*>(malloc(kOsalSocketAddressSize));
    const char* address = nullptr;
    if (text != nullptr) {
      const struct sockaddr_in* in4 = reinterpret_cast<const struct sockaddr_in*>(result->ai_addr);
      address = inet_ntop(AF_INET, &in4->sin_addr, text, kOsalSocketAddressSize);
    }
    // Without memory for the text, `address` is still null and the callback reports a failed
    // lookup. Either branch calls it once, so the requester always hears back from a thread that
    // ran.
    lookup->callback(address, lookup->user_data);
    free(text);
  }
  if (result != nullptr) freeaddrinfo(result);
  free(lookup->host);
  free(lookup);
}

}  // namespace
}  // namespace osal

using osal::NetworkLoop;

OsalSocket* OsalSocketCreate(int datagram, int ipv6) {
  // Both flags are set as the socket is made, leaving no moment in which another thread could fork
  // and exec with the descriptor inherited.
  int fd = socket(ipv6 ? AF_INET6 : AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return osal::WrapDescriptor(fd);
}

int OsalSocketSetOption(OsalSocket* socket, int code, const int32_t* value) {
  int level = 0;
  int name = 0;
  if (socket == nullptr || value == nullptr || !osal::OptionOf(code, &level, &name)) return 1;
  int option = *value;
  return setsockopt(socket->fd, level, name, &option, sizeof(option)) == 0 ? 0 : 1;
}

int OsalSocketGetOption(OsalSocket* socket, int code, int32_t* value) {
  // Preset for kOsalSocketOptionError; the other codes overwrite the pair through OptionOf.
  // Reading SO_ERROR also clears it, so a second read gives 0 unless a new error has come up.
  int level = SOL_SOCKET;
  int name = SO_ERROR;
  if (socket == nullptr || value == nullptr) return 1;
  if (code != kOsalSocketOptionError && !osal::OptionOf(code, &level, &name)) return 1;
  int option = 0;
  socklen_t length = sizeof(option);
  if (getsockopt(socket->fd, level, name, &option, &length) != 0) return 1;
  *value = option;
  return 0;
}

int OsalSocketBind(OsalSocket* socket, const OsalSocketAddress* address) {
  struct sockaddr_storage storage;
  socklen_t length = 0;
  if (socket == nullptr || address == nullptr || !osal::BuildAddress(address, &storage, &length)) return 1;
  return bind(socket->fd, reinterpret_cast<struct sockaddr*>(&storage), length) == 0 ? 0 : 1;
}

int OsalSocketListen(OsalSocket* socket, int backlog) {
  if (socket == nullptr) return 1;
  return listen(socket->fd, backlog) == 0 ? 0 : 1;
}

OsalSocket* OsalSocketAccept(OsalSocket* socket, OsalSocketAddress* peer) {
  if (socket == nullptr) return nullptr;
  struct sockaddr_storage storage;
  memset(&storage, 0, sizeof(storage));
  socklen_t length = sizeof(storage);
  // The flags are given again because on Linux an accepted socket does not inherit O_NONBLOCK from
  // the listening one.
  int fd = accept4(socket->fd, reinterpret_cast<struct sockaddr*>(&storage), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return nullptr;
  if (peer != nullptr) {
    // An all-zero peer address is not formatted and stays as empty text, the same form
    // BuildAddress reads as the wildcard.
    memset(peer, 0, sizeof(*peer));
    peer->ipv6 = storage.ss_family == AF_INET6;
    if (peer->ipv6) {
      const struct sockaddr_in6* in6 = reinterpret_cast<const struct sockaddr_in6*>(&storage);
      peer->port = ntohs(in6->sin6_port);
      if (!IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr) &&
          inet_ntop(AF_INET6, &in6->sin6_addr, peer->address, sizeof(peer->address)) == nullptr) {
        peer->address[0] = '\0';
      }
    } else {
      const struct sockaddr_in* in4 = reinterpret_cast<const struct sockaddr_in*>(&storage);
      peer->port = ntohs(in4->sin_port);
      if (in4->sin_addr.s_addr != 0 &&
          inet_ntop(AF_INET, &in4->sin_addr, peer->address, sizeof(peer->address)) == nullptr) {
        peer->address[0] = '\0';
      }
    }
  }
  return osal::WrapDescriptor(fd);
}

int OsalSocketConnect(OsalSocket* socket, const OsalSocketAddress* address) {
  struct sockaddr_storage storage;
  socklen_t length = 0;
  if (socket == nullptr || address == nullptr || !osal::BuildAddress(address, &storage, &length)) return 1;
  if (connect(socket->fd, reinterpret_cast<struct sockaddr*>(&storage), length) == 0) return 0;
  // A connect under way counts as success. Its end shows as a writable event, and
  // kOsalSocketOptionError then tells whether it worked.
  return errno == EINPROGRESS || errno == EAGAIN ? 0 : 1;
}

int OsalSocketSend(OsalSocket* socket, const void* bytes, size_t count, size_t* sent) {
  if (sent != nullptr) *sent = 0;
  if (socket == nullptr || (bytes == nullptr && count != 0)) return kOsalIoError;
  ssize_t done = send(socket->fd, bytes, count, MSG_NOSIGNAL);
  if (done < 0) {
    // An interrupted call is reported as would-block too, so the caller simply tries again later.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? static_cast<int>(kOsalIoWouldBlock) : static_cast<int>(kOsalIoError);
  }
  if (sent != nullptr) *sent = static_cast<size_t>(done);
  return kOsalIoComplete;
}

int OsalSocketSendSlices(OsalSocket* socket, const OsalSocketSlice* slices, size_t slice_count, size_t* sent) {
  if (sent != nullptr) *sent = 0;
  if (socket == nullptr || (slices == nullptr && slice_count != 0)) return kOsalIoError;
  struct iovec vectors[kOsalSocketMaxSlices];
  // Keeps the stack array within bounds: of 100 slices the first 64 are sent. Callers must go by
  // the byte count in `sent`, which can also end in the middle of a slice.
  const size_t count = std::min<size_t>(slice_count, kOsalSocketMaxSlices);
  for (size_t i = 0; i < count; ++i) {
    // A null pointer is accepted for a slice of zero bytes only.
    if (slices[i].bytes == nullptr && slices[i].count != 0) return kOsalIoError;
    vectors[i].iov_base = const_cast<void*>(slices[i].bytes);
    vectors[i].iov_len = slices[i].count;
  }
  struct msghdr header;
  memset(&header, 0, sizeof(header));
  header.msg_iov = vectors;
  header.msg_iovlen = count;
  ssize_t done = sendmsg(socket->fd, &header, MSG_NOSIGNAL);
  if (done < 0) {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? static_cast<int>(kOsalIoWouldBlock) : static_cast<int>(kOsalIoError);
  }
  if (sent != nullptr) *sent = static_cast<size_t>(done);
  return kOsalIoComplete;
}

int OsalSocketReceive(OsalSocket* socket, void* buffer, size_t size, size_t* received) {
  if (received != nullptr) *received = 0;
  if (socket == nullptr || buffer == nullptr) return kOsalIoError;
  // Answered before recv, whose result of 0 for an empty buffer would be taken for a closed
  // connection below.
  if (size == 0) return kOsalIoComplete;
  ssize_t done = recv(socket->fd, buffer, size, 0);
  if (done < 0) {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? static_cast<int>(kOsalIoWouldBlock) : static_cast<int>(kOsalIoError);
  }
  if (done == 0) return kOsalIoError;  // the peer closed the connection
  if (received != nullptr) *received = static_cast<size_t>(done);
  return kOsalIoComplete;
}

int OsalSocketGetBoundPort(OsalSocket* socket, uint16_t* port) {
  if (socket == nullptr || port == nullptr) return 1;
  struct sockaddr_storage storage;
  socklen_t length = sizeof(storage);
  if (getsockname(socket->fd, reinterpret_cast<struct sockaddr*>(&storage), &length) != 0) return 1;
  if (storage.ss_family == AF_INET6) {
    *port = ntohs(reinterpret_cast<const struct sockaddr_in6*>(&storage)->sin6_port);
  } else if (storage.ss_family == AF_INET) {
    *port = ntohs(reinterpret_cast<const struct sockaddr_in*>(&storage)->sin_port);
  } else {
    return 1;
  }
  return 0;
}

int OsalSocketSetCallback(OsalSocket* socket, int mask, OsalSocketCallback callback, void* user_data) {
  if (mask == 0) return 0;
  NetworkLoop* loop = osal::g_loop.load();
  if (socket == nullptr || loop == nullptr) return 1;
  OsalMutexLock(loop->queue_mutex);
  // Bits outside the three events are dropped. A return of 0 means queued, not yet applied; when
  // several commands name the same slot, the last one wins.
  loop->pending.push_back({socket, mask & kOsalSocketEventAll, callback, user_data, false, nullptr});
  OsalMutexUnlock(loop->queue_mutex);
  if (osal::t_running_loop != loop) osal::Wake(loop, osal::kWakeCommand);
  return 0;
}

int OsalSocketClose(OsalSocket* socket) {
  if (socket == nullptr) return 1;
  NetworkLoop* loop = osal::g_loop.load();
  if (loop != nullptr) {
    // One lock spans the check of `ended` and the queueing, so the loop cannot end in between and
    // miss the removal.
    OsalMutexLock(loop->queue_mutex);
    if (loop->ended) {
      // Nobody will apply a queued removal any more.
      osal::RemoveWatch(loop, socket);
      // Registrations still queued for this handle must not outlive it.
      loop->pending.erase(std::remove_if(loop->pending.begin(), loop->pending.end(),
                                         [socket](const osal::Command& c) { return c.socket == socket; }),
                          loop->pending.end());
      OsalMutexUnlock(loop->queue_mutex);
    } else {
      socket->close_event = OsalEventCreate();
      if (socket->close_event == nullptr) {
        OsalMutexUnlock(loop->queue_mutex);
        // The socket stays open and registered here, and the caller still owns the handle.
        return 1;
      }
      loop->pending.push_back({socket, kOsalSocketEventAll, nullptr, nullptr, true, socket->close_event});
      OsalMutexUnlock(loop->queue_mutex);
      osal::Wake(loop, osal::kWakeCommand);
      // The mutex has been released by now; the loop needs it to apply the removal before it can
      // signal the event.
      OsalEventWait(socket->close_event);
      OsalEventDestroy(socket->close_event);
      socket->close_event = nullptr;
    }
  }
  // Only after the watch is gone. Closed earlier, the descriptor number could be given to a new
  // file or socket, which the loop would then poll under the old watch.
  close(socket->fd);
  free(socket);
  return 0;
}

int OsalNetworkLoopCreate(void) {
  if (osal::g_loop.load() != nullptr) return 0;
  NetworkLoop* loop = new (std::nothrow) NetworkLoop();
  if (loop == nullptr) return 0;
  int pipe_ends[2];
  loop->queue_mutex = OsalMutexCreate();
  loop->watches = OsalHashTableCreate(osal::kWatchTableSize, nullptr);
  // pipe2 comes last, so on any failure here both wake ends are still -1 and FreeLoop closes
  // nothing.
  if (loop->queue_mutex == nullptr || loop->watches == nullptr || pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    osal::FreeLoop(loop);
    return 0;
  }
  loop->wake_read = pipe_ends[0];
  loop->wake_write = pipe_ends[1];
  loop->thread = OsalThreadCreate(kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle, "Network thread",
                                  osal::LoopThread, loop, osal::LoopStop, loop);
  if (loop->thread == nullptr) {
    osal::FreeLoop(loop);
    return 0;
  }
  NetworkLoop* expected = nullptr;
  // The loop is published before its thread starts. Commands queued in that gap wait in `pending`,
  // and the first pass applies them.
  if (!osal::g_loop.compare_exchange_strong(expected, loop)) {
    // Another loop won the race; this thread must still run to end.
    osal::LoopStop(loop);
    // The stop byte is already in the pipe, so the first poll returns at once and the thread ends
    // after a single pass.
    OsalThreadStart(loop->thread);
    OsalThreadJoin(loop->thread);
    osal::FreeLoop(loop);
    return 0;
  }
  OsalThreadStart(loop->thread);
  return 1;
}

uint64_t OsalNetworkLoopGetPassCount(void) {
  NetworkLoop* loop = osal::g_loop.load();
  return loop != nullptr ? loop->passes.load(std::memory_order_relaxed) : 0;
}

void OsalNetworkLoopDestroy(void) {
  // The exchange hands the loop to one caller only; a second call finds null and returns. New
  // registrations fail from here on.
  NetworkLoop* loop = osal::g_loop.exchange(nullptr);
  if (loop == nullptr) return;
  // Both return at once when the thread has already been joined.
  OsalThreadStop(loop->thread);
  OsalThreadJoin(loop->thread);
  std::vector<OsalEvent*> events;
  // A removal can still be queued here only if LoopThread never emptied the queue; registrations
  // carry a null event and are just dropped.
  for (const osal::Command& command : loop->pending) {
    if (command.event != nullptr) events.push_back(command.event);
  }
  loop->pending.clear();
  for (OsalEvent* event : events) OsalEventSignal(event);
  osal::FreeLoop(loop);
}

int OsalGetHostByName(const char* host, OsalHostByNameCallback callback, void* user_data) {
  if (host == nullptr || callback == nullptr) return 1;
  osal::HostLookup* lookup = static_cast<osal::HostLookup*>(calloc(1, sizeof(osal::HostLookup)));
  if (lookup == nullptr) return 1;
  lookup->host = strdup(host);
  lookup->callback = callback;
  lookup->user_data = user_data;
  if (lookup->host == nullptr) {
    free(lookup);
    return 1;
  }
  OsalThread* thread = OsalThreadCreate(kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle,
                                        "OsalGetHostByNameThread", osal::HostLookupThread, lookup, nullptr, nullptr);
  // If the thread did not start, the record is still owned here. Once it runs, HostLookupThread
  // frees the record, so `lookup` must not be touched after a successful start.
  if (thread == nullptr || OsalThreadStart(thread) != 0) {
    free(lookup->host);
    free(lookup);
    return 1;
  }
  return 0;
}
