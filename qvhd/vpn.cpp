/*
 * Runs the VPN server process and the namespace daemons it forks. VpnSvr_Start accepts connections
 * and gives each to a detached VpnSvrClntLoop thread, which reads a message, lets
 * VpnSvr_MessageProcess rewrite it into the reply and sends it back. HandleNewNS forks a daemon
 * into its own network namespace and starts an acceptor for secondary connections; other commands
 * travel over a pipe to VpnNS_Start and are answered by VpnNS_Handle. Headers are big-endian on
 * the sockets but in host order on the pipes. EndClient undoes all of it when the main connection
 * ends.
 */
#include "qvhd/vpn.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "qvhd/daemon_helpers.h"
#include "qvhd/exit.h"
#include "qvhd/logging.h"
#include "qvhd/qvh_net.h"
#include "qvhd/qvh_socket.h"

namespace qvhd {

// State of one main connection, shared by its client thread and its acceptor thread. A value of -1
// or null marks a resource that is not held, and ns_pid 0 means that no namespace daemon was
// started. `secondary` is touched only under secondary_lock; the message buffer and the command
// and reply pipes belong to the client thread alone and need no lock.
struct VpnClient {
  pid_t ns_pid = 0;
  int reply_read = -1;
  int command_write = -1;
  int error_read = -1;
  int stop_pipe[2] = {-1, -1};
  bool acceptor_running = false;
  pthread_t acceptor;
  QvhSocket* ns_server = nullptr;
  int epoll = -1;
  QvhSocket* connection = nullptr;
  std::mutex secondary_lock;
  std::vector<int> secondary;  // connections added by the acceptor
  VpnMessage message;
};

namespace {

// The command word and the length word, 4 bytes each, that precede the data on sockets and pipes.
constexpr size_t kHeaderSize = 8;
// Used to look up the loopback interface, which a new network namespace has but leaves down.
constexpr int kLoopbackType = 772;
constexpr int kServerCaps[] = {21, 12, 13, 0};
// The forked child calls unshare before it drops to this list, which no longer holds the server's
// 21.
constexpr int kNsCaps[] = {12, 13, 0};
// Users accepted on the secondary socket. The main socket has its own rule in VpnSvr_Start: uid 0
// or the application's uid.
constexpr unsigned kSecondaryUids[] = {kVpnUid, 0, 1000};

// Set after the fork in VpnSvr_Start, so only the server process and its children see the value.
unsigned g_application_uid = 0;

// Namespace daemon state.
char g_thread_name[kVpnNameSize];
char g_ns_name[kVpnNameSize];
// Stays -1 until kVpnSetId stores an id; kVpnGetId returns it as it stands.
int32_t g_ns_id = -1;

// Copies through memcpy because the value may sit at any alignment; bytes 00 00 00 05 give 5.
uint32_t Be32(const uint8_t* data) {
  uint32_t value;
  memcpy(&value, data, 4);
  return ntohl(value);
}

void PutBe32(uint8_t* data, uint32_t value) {
  value = htonl(value);
  memcpy(data, &value, 4);
}

// Turns the message into a failure reply with one big-endian number. A negative errno keeps its
// two's complement form: -17 is sent as FF FF FF EF.
void SetFailure(VpnMessage* message, int value) {
  message->command = kVpnFailure;
  message->length = 4;
  PutBe32(message->data, static_cast<uint32_t>(value));
}

// Reads or writes exactly `length` bytes; returns the count done (short on
// end of file or error, errno set by the failing call).
ssize_t ReadFull(int fd, void* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t got = read(fd, static_cast<uint8_t*>(buffer) + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    // -1 is returned only if nothing was transferred. If 5 of 8 bytes arrived before the end or an
    // error, the result is 5, so callers compare with the full length instead of testing for a
    // negative value.
    if (got <= 0) return got < 0 && done == 0 ? -1 : static_cast<ssize_t>(done);
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

ssize_t WriteFull(int fd, const void* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t put = write(fd, static_cast<const uint8_t*>(buffer) + done, length - done);
    if (put < 0 && errno == EINTR) continue;
    // Same contract as ReadFull: -1 before the first byte, otherwise the number of bytes already
    // written.
    if (put <= 0) return put < 0 && done == 0 ? -1 : static_cast<ssize_t>(done);
    done += static_cast<size_t>(put);
  }
  return static_cast<ssize_t>(done);
}

// MSG_WAITALL lets one call collect the whole block, but a closing peer or a signal can still cut
// it short. Callers must therefore compare the count with what they asked for; 0 means the peer
// closed.
ssize_t RecvFull(int fd, void* buffer, size_t length) {
  ssize_t got;
  do {
    got = recv(fd, buffer, length, MSG_WAITALL);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Skips ends that are -1 and resets both, so it also serves pairs whose pipe2 call was never
// reached.
void ClosePair(int* a, int* b) {
  if (*a >= 0) close(*a);
  if (*b >= 0) close(*b);
  *a = *b = -1;
}

QvhSocket* LocalServer(const char* name) {
  QvhSocketAddress address;
  QvhSocket_AddressAssign(&address, AF_UNIX, kQvhSocketStream, 0, name);
  return QvhSocket_SvrCreate(&address, 5);
}

// Tries to close the whole range with one system call and falls back to a loop when the kernel
// refuses it or the headers do not define it.
void CloseDescriptorsFrom(int first) {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, first, ~0U, 0) == 0) return;
#endif
  struct rlimit limit;
  // Upper bound for the loop if the descriptor limit can't be read or is unlimited; otherwise the
  // soft limit replaces it.
  int last = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    last = static_cast<int>(limit.rlim_cur);
  }
  for (int fd = first; fd < last; ++fd) close(fd);
}

// ---- namespace daemon --------------------------------------------------

void DumpAddress(int added, QvhNetAddr* address) {
  (void)added;
  QvhSocket_AddressDump(kLogNotice, &address->local);
}

QvhNetNotifier g_ns_notifier = {nullptr, DumpAddress, nullptr, nullptr};

// The list is written from the third byte on, and the start of the data is handed over separately.
// 30 bytes used give a reply of 32; 0 used gives an empty reply.
int SerializeList(VpnMessage* message) {
  size_t used = QvhNet_IfsSerialize(-1, message->data + 2, kVpnMaxData - 2, message->data);
  message->length = used != 0 ? static_cast<uint32_t>(used + 2) : 0;
  return static_cast<int>(message->length);
}

// Commands 4 and 5: family, prefix length, flags, scope; big-endian index;
// the address; optionally a second address.
int AddressCommand(VpnMessage* message) {
  constexpr size_t kIpv4 = 4;
  // The fixed part takes 8 bytes and one IPv4 address 4, so anything below 12 bytes is refused.
  if (message->length < 8 + kIpv4) return -EINVAL;
  if (message->data[0] != AF_INET) return -EAFNOSUPPORT;
  QvhNetAddr address;
  memset(&address, 0, sizeof address);
  address.family = message->data[0];
  address.prefix_length = message->data[1];
  address.flags = message->data[2];
  address.scope = message->data[3];
  int index = static_cast<int>(Be32(message->data + 4));
  const uint8_t* local = message->data + 8;
  // From 16 bytes on, a second address follows at offset 12; with 12 to 15 bytes the first one
  // serves for both.
  const uint8_t* second = message->length >= 8 + 2 * kIpv4 ? local + kIpv4 : local;
  QvhSocket_AddressAssign(&address.local, AF_INET, kQvhSocketDgram, 65535, local);
  QvhSocket_AddressAssign(&address.address, AF_INET, kQvhSocketDgram, 65535, second);
  // The result, negative or not, becomes the reply data while the command stays as it was. A
  // failed set therefore does not arrive as kVpnFailure, and the requester has to look at the
  // number.
  int result = message->command == kVpnSetAddr ? QvhNet_IfAddrSet(index, &address)
                                               : QvhNet_RouteByAddrSet(index, &address);
  PutBe32(message->data, static_cast<uint32_t>(result));
  message->length = 4;
  return 4;
}

}  // namespace

// Executes one command inside the namespace and builds the reply in the same message. It returns
// the reply's data length, or a negative errno that VpnNS_Start turns into a failure reply. The
// caller must already have limited the length to kVpnMaxData.
int VpnNS_Handle(VpnMessage* message) {
  switch (message->command) {
    case kVpnProbe: {
      uint32_t answer = kVpnProbeAnswer;
      // Copied in host byte order, unlike the replies written with PutBe32.
      memcpy(message->data, &answer, 4);
      message->length = 4;
      return 4;
    }
    case kVpnRefreshIfs:
      QvhNet_IfListRefresh();
      return SerializeList(message);
    case kVpnListIfs:
      return SerializeList(message);
    case kVpnSetAddr:
    case kVpnSetRoute:
      return AddressCommand(message);
    case kVpnSetId: {
      if (message->length < 4) return -EINVAL;
      g_ns_id = static_cast<int32_t>(Be32(message->data));
      char name[kVpnNameSize];
      // Only the low 16 bits of the id go into the name, so id 65539 adds "3". A first id of 5
      // turns "qvhd-vpnd" into "qvhd-vpnd5"; even five digits stay within the 15 characters Linux
      // keeps of a thread name.
      snprintf(name, sizeof name, "%.100s%u", g_thread_name,
               static_cast<unsigned>(g_ns_id) & 0xFFFFu);
      if (prctl(PR_SET_NAME, name, 0, 0, 0) != 0) return -errno;
      memcpy(g_thread_name, name, sizeof g_thread_name);
      message->length = 4;
      return 4;
    }
    case kVpnGetId:
      PutBe32(message->data, static_cast<uint32_t>(g_ns_id));
      message->length = 4;
      return 4;
    case kVpnRemoveIf: {
      if (message->length < 4) return -EINVAL;
      int result = QvhNet_RemoveIf(static_cast<int>(Be32(message->data)));
      PutBe32(message->data, static_cast<uint32_t>(result));
      message->length = 4;
      return 4;
    }
    case kVpnIfIndex: {
      // The name arrives without a guaranteed terminator. "eth0" with length 4 gets a zero at
      // data[4]; a name that fills the buffer loses its last byte to the zero.
      message->data[kVpnMaxData - 1] = '\0';
      if (message->length < kVpnMaxData) message->data[message->length] = '\0';
      int index = QvhNet_IfIndexByName(reinterpret_cast<const char*>(message->data));
      PutBe32(message->data, static_cast<uint32_t>(index));
      message->length = 4;
      return 4;
    }
    case kVpnExit:
      // Ends command input; the loop in VpnNS_Start still writes the reply before it returns.
      close(STDIN_FILENO);
      return static_cast<int>(message->length);
    default:
      return -EINVAL;
  }
}

// Main loop of the namespace daemon, running as the whole life of the forked child: commands come
// in on standard input, replies leave on standard output and log text goes to standard error. One
// message is handled at a time, and the return value becomes the process's exit status.
int VpnNS_Start(const char* name) {
  const char* kLoop = "VpnNSServerLoop";
  g_ns_id = -1;
  struct pollfd input = {STDIN_FILENO, POLLIN, 0};
  snprintf(g_ns_name, sizeof g_ns_name, "%s", name);
  snprintf(g_thread_name, sizeof g_thread_name, "qvhd-vpnd");
  if (prctl(PR_SET_NAME, g_thread_name, 0, 0, 0) != 0) {
    Log(kLogError, "%s: %s: prctl() failed: %s\n", "VpnNS_Start", g_thread_name, strerror(errno));
    QVHD_FATAL("vpn_ns");
  }
  QvhNet_UtilInit();
  QvhNet_NotifierRegister(&g_ns_notifier);
  QvhNet_IfUp(QvhNet_IfIndexByType(kLoopbackType), 1);

  static VpnMessage message;
  int exit_value = 0;
  for (;;) {
    input.revents = 0;
    int ready = poll(&input, 1, -1);
    if (ready <= 0) {
      Log(kLogError, "%s: %s: poll() failed: %s\n", kLoop, g_thread_name, strerror(errno));
      QVHD_FATAL("vpn_ns");
    }
    // When the server has closed its end and the pipe is empty, poll reports a hang-up without
    // POLLIN, and the loop ends here.
    if ((input.revents & POLLIN) == 0) {
      Log(kLogWarning, "%s: %s: poll() unexpected event mask 0x%x\n", kLoop, g_thread_name,
          input.revents);
      exit_value = errno == 0 ? 0 : -errno;
      break;
    }
    ssize_t got = ReadFull(STDIN_FILENO, &message, kHeaderSize);
    if (got != static_cast<ssize_t>(kHeaderSize)) {
      Log(kLogError, "%s: %s: read() msg header failed [%d != %d] : %s\n", kLoop, g_thread_name,
          static_cast<int>(got), static_cast<int>(kHeaderSize), strerror(errno));
      QVHD_FATAL("vpn_ns");
    }
    // Checked before the data is read, since message.data holds no more than kVpnMaxData bytes.
    if (message.length > kVpnMaxData) QVHD_FATAL("vpn_ns");
    got = ReadFull(STDIN_FILENO, message.data, message.length);
    if (got != static_cast<ssize_t>(message.length)) {
      Log(kLogError, "%s: %s: read() msg data failed [%d != %d]: %s\n", kLoop, g_thread_name,
          static_cast<int>(got), static_cast<int>(message.length), strerror(errno));
      QVHD_FATAL("vpn_ns");
    }
    // Kept aside because SetFailure overwrites the command in the message.
    uint32_t command = message.command;
    if (command > kVpnLastCommand) QVHD_FATAL("vpn_ns");
    // The server carries out these two itself and does not forward them. Receiving one ends the
    // loop with -1, which waitpid shows as status 255.
    if (command == kVpnNewNs || command == kVpnPushIf) {
      Log(kLogError, "%s: %s: got invalid/unsupported command %d [msg total payload %d] -- ignored\n",
          "VpnNSMsgProcess", g_thread_name, static_cast<int>(command),
          static_cast<int>(message.length));
      exit_value = -1;
      errno = EINVAL;
      break;
    }
    int result = VpnNS_Handle(&message);
    if (result < 0) SetFailure(&message, result);
    // Cleared so that an error found after the write comes from the write and not from the
    // handler.
    errno = 0;
    if (WriteFull(STDOUT_FILENO, &message, kHeaderSize + message.length) !=
        static_cast<ssize_t>(kHeaderSize + message.length)) {
      int error = errno;
      Log(kLogError, "%s: %s: write() failed: %s\n", kLoop, g_thread_name, strerror(error));
      if (result < 0) {
        Log(kLogError, "%s: %s: last unreported error %d:%s\n", kLoop, g_thread_name, result,
            strerror(-result));
      }
      exit_value = error == 0 ? 0 : -error;
      break;
    }
    // Tested after the reply is written, so the server, which is waiting for it in HandleNSCmd,
    // gets its answer before the daemon ends.
    if (command == kVpnExit) {
      LogInfo("%s: %s: finished", kLoop, g_thread_name);
      return 0;
    }
  }
  if (exit_value == 0) {
    LogInfo("%s: %s: finished", kLoop, g_thread_name);
    return 0;
  }
  Log(kLogWarning, "%s: %s: abnormal exit: %s\n", kLoop, g_thread_name, strerror(-exit_value));
  return exit_value;
}

// ---- VPN server ---------------------------------------------------------

namespace {

// Registers for level-triggered input, so data left unread is reported again by the next wait.
// VpnSvrClntLoop tells its sources apart by the descriptor stored in the event.
int EpollAdd(int epoll, int fd) {
  struct epoll_event event;
  memset(&event, 0, sizeof event);
  event.events = EPOLLIN;
  event.data.fd = fd;
  return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

// Accepts one connection on `server` and reads its peer's credentials;
// failures are logged under `name` and give null.
QvhSocket* AcceptWithCredentials(QvhSocket* server, const char* name, struct ucred* credentials) {
  QvhSocket* connection = QvhSocket_Accept(server);
  if (connection == nullptr) {
    Log(kLogError, "%s: QvhSocket_Accept(%p) == NULL: %s\n", name, static_cast<void*>(server),
        strerror(errno));
    return nullptr;
  }
  socklen_t length = sizeof *credentials;
  // For a connected local socket the kernel supplies these credentials itself; they are not data
  // sent by the peer. On success the caller owns the returned connection.
  if (getsockopt(QvhSocket_Fd(connection), SOL_SOCKET, SO_PEERCRED, credentials, &length) != 0) {
    Log(kLogError, "%s: getsockopt(credentials fd = %d) failed: %s\n", name,
        QvhSocket_Fd(connection), strerror(errno));
    QvhSocket_Close(connection);
    return nullptr;
  }
  return connection;
}

// Body of the acceptor thread: takes secondary connections, checks their user and hands the
// descriptors to the client thread through the epoll set. It ends when EndClient closes the write
// end of the stop pipe, and closes the listening socket and the read end itself, as it is the one
// polling them.
void* VpnClntAccept(void* argument) {
  const char* kName = "VpnClntAccept";
  VpnClient* client = static_cast<VpnClient*>(argument);
  struct pollfd watched[2] = {{client->stop_pipe[0], POLLIN, 0},
                              {QvhSocket_Fd(client->ns_server), POLLIN, 0}};
  for (;;) {
    watched[0].revents = watched[1].revents = 0;
    int ready = poll(watched, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Log(kLogError, "%s: select() failed : %s\n", kName, strerror(errno));
      break;
    }
    // Closing the write end appears as POLLHUP, which poll reports without being asked; hence the
    // test for any event and not just POLLIN.
    if (watched[0].revents != 0) {
      LogInfo("%s: acceptor: exit command received", kName);
      break;
    }
    if ((watched[1].revents & POLLIN) == 0) continue;
    struct ucred credentials;
    QvhSocket* connection = AcceptWithCredentials(client->ns_server, kName, &credentials);
    if (connection == nullptr) continue;
    bool allowed = false;
    for (unsigned uid : kSecondaryUids) allowed = allowed || credentials.uid == uid;
    if (!allowed) {
      Log(kLogError, "%s: unauthorized request from uid %d", kName,
          static_cast<int>(credentials.uid));
      QvhSocket_Close(connection);
      continue;
    }
    // Held from the epoll registration until the descriptor is in the list. The client thread can
    // be woken for it at once, and if the peer has already gone it needs the same lock to remove
    // the entry; without the lock it could close a descriptor that is listed only afterwards.
    std::lock_guard<std::mutex> lock(client->secondary_lock);
    if (EpollAdd(client->epoll, QvhSocket_Fd(connection)) != 0) {
      Log(kLogError, "%s: epoll_ctl(): failed to add client UID = %d, epfd %d :%s\n", kName,
          static_cast<int>(credentials.uid), client->epoll, strerror(errno));
      QvhSocket_AddressDump(kLogError, &connection->peer);
      QvhSocket_Close(connection);
      continue;
    }
    // The client thread owns the descriptor from here on.
    client->secondary.push_back(QvhSocket_Fd(connection));
    // Detaches the descriptor from the object, so that closing the object does not end the
    // connection the client thread now serves.
    connection->fd = -1;
    QvhSocket_Close(connection);
  }
  LogInfo("%s: secondary connection acceptor exits...", kName);
  QvhSocket_Close(client->ns_server);
  client->ns_server = nullptr;
  close(client->stop_pipe[0]);
  client->stop_pipe[0] = -1;
  return nullptr;
}

// Forks a namespace daemon connected by three pipes for commands, replies and log text, then opens
// the secondary socket and starts its acceptor. The reply data is the daemon's pid, which
// HandlePushIf later uses to name the namespace. A failing pipe or fork gives -1 and leaves no
// descriptors open; once the fork has succeeded, setup errors end the server.
int HandleNewNS(VpnClient* client) {
  const char* kName = "HandleNewNS";
  VpnMessage* message = &client->message;
  // One namespace daemon per connection: a second would be leaked, and its
  // acceptor could not take the secondary socket name again.
  if (client->ns_pid > 0) return -EEXIST;
  char name[kVpnNameSize];
  // Longer names are cut to kVpnNameSize - 1 bytes. The copy is needed because the pid later
  // overwrites the message data.
  size_t name_length = message->length < kVpnNameSize - 1 ? message->length : kVpnNameSize - 1;
  memcpy(name, message->data, name_length);
  name[name_length] = '\0';

  // Starting at -1 lets ClosePair clean up when only some of the pipes were made.
  int command[2] = {-1, -1}, reply[2] = {-1, -1}, error[2] = {-1, -1};
  if (pipe2(command, O_CLOEXEC) != 0 || pipe2(reply, O_CLOEXEC) != 0 ||
      pipe2(error, O_CLOEXEC) != 0) {
    ClosePair(&command[0], &command[1]);
    ClosePair(&reply[0], &reply[1]);
    ClosePair(&error[0], &error[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    ClosePair(&command[0], &command[1]);
    ClosePair(&reply[0], &reply[1]);
    ClosePair(&error[0], &error[1]);
    return -1;
  }
  if (pid == 0) {
    // Done in the child, so the server stays in its own network namespace, and before the
    // privileges are dropped.
    if (unshare(CLONE_NEWNET) != 0) {
      Log(kLogError, "%s: unshare(0x%X) error %d", kName, CLONE_NEWNET, errno);
      QVHD_FATAL("vpnsvr");
    }
    if (DaemonHelper_DropPrivileges(kVpnUid, kNsCaps) != 0) QVHD_FATAL("vpnsvr");
    if (dup2(command[0], STDIN_FILENO) < 0 || dup2(reply[1], STDOUT_FILENO) < 0 ||
        dup2(error[1], STDERR_FILENO) < 0) {
      QVHD_FATAL("vpnsvr");
    }
    ChildWatch_Detach();
    // Comes after the dup2 calls, which have put the needed ends on 0 to 2. It also closes the
    // inherited write end of the command pipe; with that open, the daemon would hold its own input
    // open and never see it end.
    CloseDescriptorsFrom(3);
    QvhNet_ForgetAfterFork();
    // _exit leaves without running the exit handlers or flushing the stdio buffers copied from the
    // server.
    _exit(VpnNS_Start(name));
  }
  // The child's ends must be closed here, otherwise the reply and error pipes would show no end of
  // file after the daemon has gone, and EndClient drains until that end.
  close(command[0]);
  close(reply[1]);
  close(error[1]);
  client->ns_pid = pid;
  client->reply_read = reply[0];
  client->command_write = command[1];
  client->error_read = error[0];
  if (EpollAdd(client->epoll, client->error_read) != 0) QVHD_FATAL("vpnsvr");
  PutBe32(message->data, static_cast<uint32_t>(pid));
  message->length = 4;

  client->ns_server = LocalServer(kVpnNsSocketName);
  if (client->ns_server == nullptr) QVHD_FATAL("vpnsvr");
  if (pipe2(client->stop_pipe, O_CLOEXEC) != 0) {
    Log(kLogError, "%s: pipe( ) failed:%s\n", "VpnClntAccept", strerror(errno));
    QVHD_FATAL("vpnsvr");
  }
  if (QvhdThread_CreateThread(&client->acceptor, VpnClntAccept, client) != 0) {
    QVHD_FATAL("vpnsvr");
  }
  // Set only once the thread exists, because EndClient joins the acceptor on the strength of this
  // flag.
  client->acceptor_running = true;
  return 4;
}

// Moves an interface from the server's namespace into the daemon's, so the name is looked up here
// and not sent on. The outcome is always reply data: -1 without a daemon, -2 for an unknown name,
// otherwise the result of QvhNet_IfPush. None of these becomes a kVpnFailure reply.
int HandlePushIf(VpnClient* client) {
  const char* kName = "HandlePushIf";
  VpnMessage* message = &client->message;
  message->data[kVpnMaxData - 1] = '\0';
  if (message->length < kVpnMaxData) message->data[message->length] = '\0';
  int result;
  const char* name = reinterpret_cast<const char*>(message->data);
  if (client->ns_pid < 1) {
    Log(kLogError, "%s: invalid namespace pid %d\n", kName, static_cast<int>(client->ns_pid));
    result = -1;
  } else {
    int index = QvhNet_IfIndexByName(name);
    if (index == -1) {
      Log(kLogError, "%s: invalid interface name %s\n", kName, name);
      result = -2;
    } else {
      result = QvhNet_IfPush(index, client->ns_pid);
    }
  }
  PutBe32(message->data, static_cast<uint32_t>(result));
  message->length = 4;
  return 4;
}

// Passes the message on to the namespace daemon and waits for its reply in the same buffer. Only
// the client thread does this, one request at a time, so replies can't be mixed up between
// connections. Before kVpnNewNs the pipe is -1, so the write fails with EBADF and the requester
// receives failure -9.
int HandleNSCmd(VpnClient* client) {
  const char* kName = "HandleNSCmd";
  VpnMessage* message = &client->message;
  size_t total = kHeaderSize + message->length;
  ssize_t put = WriteFull(client->command_write, message, total);
  if (put != static_cast<ssize_t>(total)) {
    int error = errno != 0 ? errno : EIO;
    Log(kLogError, "%s: write() failed [%d != %d(expected)] : %s\n", kName, static_cast<int>(put),
        static_cast<int>(total), strerror(error));
    return -error;
  }
  ssize_t got = ReadFull(client->reply_read, message, kHeaderSize);
  if (got != static_cast<ssize_t>(kHeaderSize)) {
    // errno is meaningful only when nothing was read and the call failed. After a short count or
    // an end of file, as when the daemon has exited, EIO stands in for it.
    int error = got < 0 ? errno : EIO;
    Log(kLogError, "%s: read() hdr failed [%d != %d(expected)] : %s\n", kName,
        static_cast<int>(got), static_cast<int>(kHeaderSize), strerror(error));
    return -error;
  }
  // Must precede the next read, which would otherwise run past the data buffer.
  if (message->length > kVpnMaxData) {
    Log(kLogError, "%s: reply data size (%d) exceed buffer size.", kName,
        static_cast<int>(message->length));
    return -EINVAL;
  }
  got = ReadFull(client->reply_read, message->data, message->length);
  if (got != static_cast<ssize_t>(message->length)) {
    int error = got < 0 ? errno : EIO;
    Log(kLogError, "%s: read() data failed [%d != %d(expected)] : %s\n", kName,
        static_cast<int>(got), static_cast<int>(message->length), strerror(error));
    return -error;
  }
  return static_cast<int>(message->length);
}

// Copies what a namespace daemon writes to its error stream (its log) to ours.
void DrainErrors(VpnClient* client) {
  char buffer[4096];
  ssize_t got = read(client->error_read, buffer, sizeof buffer);
  if (got > 0) {
    ssize_t ignored = write(STDERR_FILENO, buffer, static_cast<size_t>(got));
    (void)ignored;
    return;
  }
  if (got < 0 && errno == EINTR) return;
  // Reached on end of file or an error. Left in the set, the hung-up pipe would be reported by
  // every epoll_wait; the -1 also ends the draining loop in EndClient.
  epoll_ctl(client->epoll, EPOLL_CTL_DEL, client->error_read, nullptr);
  close(client->error_read);
  client->error_read = -1;
}

// Releases everything a client holds, on its own thread after the loop has ended. The acceptor
// goes first because it still adds to `secondary` and to the epoll set; only after the join is the
// list final. The namespace daemon comes after the sockets, and its pipes are closed once it has
// been waited for.
void EndClient(VpnClient* client) {
  const char* kName = "VpnSvrClntLoop";
  if (client->acceptor_running) {
    // Closing this end is the exit signal to the acceptor; no byte is written.
    close(client->stop_pipe[1]);
    client->stop_pipe[1] = -1;
    pthread_join(client->acceptor, nullptr);
    client->acceptor_running = false;
  }
  QvhSocket_Close(client->connection);
  client->connection = nullptr;
  {
    std::lock_guard<std::mutex> lock(client->secondary_lock);
    for (int fd : client->secondary) {
      shutdown(fd, SHUT_RDWR);
      close(fd);
    }
    client->secondary.clear();
  }
  if (client->ns_pid > 0 && client->command_write >= 0) {
    // A bare header in host order with length 0, as VpnNS_Start reads it. If the daemon already
    // went after an earlier kVpnExit, the write fails and the wait below simply collects its
    // status.
    uint32_t exit_command[2] = {kVpnExit, 0};
    ssize_t ignored = write(client->command_write, exit_command, sizeof exit_command);
    (void)ignored;
    Log(kLogWarning, "%s: waiting for namespace daemon [id = %d] to exit ...\n", kName,
        static_cast<int>(client->ns_pid));
    // Keep draining its log so that it never blocks on a full error pipe.
    while (client->error_read >= 0) DrainErrors(client);
    int status = 0;
    pid_t waited;
    do {
      waited = waitpid(client->ns_pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != client->ns_pid) {
      Log(kLogError, "%s: waitpid(%d, ...) = %d, failed\n", kName,
          static_cast<int>(client->ns_pid), static_cast<int>(waited));
    } else if (WIFSIGNALED(status)) {
      Log(kLogWarning, "%s: namespace daemon %s %d\n", kName, "terminated by signal",
          WTERMSIG(status));
    } else {
      Log(kLogWarning, "%s: namespace daemon %s %d\n", kName, "exited with status",
          WEXITSTATUS(status));
    }
  }
  if (client->reply_read >= 0) close(client->reply_read);
  if (client->command_write >= 0) close(client->command_write);
  if (client->error_read >= 0) close(client->error_read);
  if (client->epoll >= 0) close(client->epoll);
}

// Body of the detached thread of one main connection, which it takes over. The main socket, the
// secondary sockets and the daemon's error pipe are all served from here through a single epoll
// set, each message being answered before the next is read.
void* VpnSvrClntLoop(void* argument) {
  const char* kName = "VpnSvrClntLoop";
  VpnClient* client = new VpnClient;
  client->connection = static_cast<QvhSocket*>(argument);
  int main_fd = QvhSocket_Fd(client->connection);
  client->epoll = epoll_create(10);
  if (client->epoll < 0 || EpollAdd(client->epoll, main_fd) != 0) QVHD_FATAL("vpnsvr");
  VpnMessage* message = &client->message;
  for (;;) {
    struct epoll_event event;
    // Takes one event per call, so no further event is pending from the same wait for a descriptor
    // that handling this one closes.
    int ready = epoll_wait(client->epoll, &event, 1, -1);
    if (ready < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        Log(kLogWarning, "%s: epoll_wait(): %s - restarting", kName,
            errno == EINTR ? "interrupted syscall" : "no events pending");
        continue;
      }
      Log(kLogError, "%s: epoll_wait() failed: %s\n", kName, strerror(errno));
      QVHD_FATAL("vpnsvr");
    }
    if (ready == 0 || (event.events & (EPOLLIN | EPOLLHUP | EPOLLERR)) == 0) continue;
    int fd = event.data.fd;
    if (fd == client->error_read) {
      DrainErrors(client);
      continue;
    }
    ssize_t got = RecvFull(fd, message, kHeaderSize);
    if (got != static_cast<ssize_t>(kHeaderSize)) {
      if (got != 0) {
        Log(kLogError, "%s: corrupted message header [%d (expected)  != %d (actual)]\n", kName,
            static_cast<int>(kHeaderSize), static_cast<int>(got));
      }
      epoll_ctl(client->epoll, EPOLL_CTL_DEL, fd, nullptr);
      // Losing the main connection ends the client with all its secondaries; losing a secondary
      // only removes that one.
      if (fd == main_fd) {
        Log(kLogError, "%s: QVH app disconnected", kName);
        break;
      }
      std::lock_guard<std::mutex> lock(client->secondary_lock);
      // The entry has to leave the list before the descriptor is closed, or EndClient would later
      // close a number that may by then belong to something else.
      for (size_t i = 0; i < client->secondary.size(); ++i) {
        if (client->secondary[i] == fd) {
          client->secondary.erase(client->secondary.begin() + static_cast<long>(i));
          break;
        }
      }
      shutdown(fd, SHUT_RDWR);
      close(fd);
      continue;
    }
    // From here to the reply the header is in host order, which is also the form the pipe to the
    // namespace daemon uses.
    message->command = ntohl(message->command);
    message->length = ntohl(message->length);
    if (message->length > kVpnMaxData) QVHD_FATAL("vpnsvr");
    if (message->length != 0) {
      got = RecvFull(fd, message->data, message->length);
      if (got != static_cast<ssize_t>(message->length)) {
        Log(kLogError, "%s: recv() msg data failed [%d (expected)  != %d (actual)]: %s\n", kName,
            static_cast<int>(message->length), static_cast<int>(got), strerror(errno));
        break;
      }
    }
    // Saved because the reply may replace it: a kVpnExit that fails comes back as kVpnFailure but
    // must still end the loop.
    uint32_t command = message->command;
    VpnSvr_MessageProcess(client, message);
    // The send below needs the length in host order, after the field itself has been swapped.
    uint32_t length = message->length;
    message->command = htonl(message->command);
    message->length = htonl(message->length);
    ssize_t sent;
    do {
      sent = send(fd, message, kHeaderSize + length, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(kHeaderSize + length)) {
      int error = sent < 0 ? errno : EIO;
      Log(kLogError, "%s: send failed: %s\n", "VpnSvrMessageProcess", strerror(error));
      LogInfo("%s: vpn clnt thread exits with %d\n", kName, -error);
      break;
    }
    if (command == kVpnExit) {
      LogInfo("%s: vpn clnt thread exits with %d\n", kName, 0);
      break;
    }
  }
  EndClient(client);
  delete client;
  return nullptr;
}

}  // namespace

// Picks the handler and leaves the reply in the message. kVpnNewNs and kVpnPushIf run in the
// server; all other valid commands go to the namespace daemon. A negative result becomes a failure
// reply with that number, while an unknown command gives a failure with value 0.
void VpnSvr_MessageProcess(VpnClient* client, VpnMessage* message) {
  if (message->command > kVpnLastCommand) {
    Log(kLogError, "%s: invalid command %d\n", "VpnSvrMessageProcess",
        static_cast<int>(message->command));
    SetFailure(message, 0);
    return;
  }
  int result;
  if (message->command == kVpnNewNs) {
    result = HandleNewNS(client);
  } else if (message->command == kVpnPushIf) {
    result = HandlePushIf(client);
  } else {
    result = HandleNSCmd(client);
  }
  if (result < 0) SetFailure(message, result);
}

// Makes a client around an existing daemon and pipes, without connection, epoll set or acceptor.
// With a positive pid, kVpnNewNs is refused with -EEXIST.
VpnClient* VpnClient_New(pid_t ns_pid, int reply_read, int command_write) {
  VpnClient* client = new VpnClient;
  client->ns_pid = ns_pid;
  client->reply_read = reply_read;
  client->command_write = command_write;
  return client;
}

// Points into the client and is valid until VpnClient_Free.
VpnMessage* VpnClient_Message(VpnClient* client) { return &client->message; }

// Frees the object only; pipe descriptors given to VpnClient_New stay open and remain the caller's
// to close.
void VpnClient_Free(VpnClient* client) { delete client; }

// Forks the server process. The parent gets its pid back at once, while the child never returns:
// it accepts connections until it is ended.
pid_t VpnSvr_Start(unsigned application_uid) {
  const char* kName = "VpnSvrLoop";
  pid_t pid = fork();
  if (pid < 0) QVHD_FATAL("vpnsvr");
  if (pid > 0) return pid;

  // The listening socket is made before the privileges are dropped.
  QvhSocket* server = LocalServer(kVpnSocketName);
  if (server == nullptr) QVHD_FATAL("vpnsvr");
  g_application_uid = application_uid;
  prctl(PR_SET_NAME, "qvhd-vpnsvr", 0, 0, 0);
  if (DaemonHelper_DropPrivileges(kVpnUid, kServerCaps) != 0) QVHD_FATAL("vpnsvr");
  // A write to a namespace daemon that has already gone must not end us.
  signal(SIGPIPE, SIG_IGN);
  if (ChildWatch_Start() != 0) QVHD_FATAL("vpnsvr");
  QvhNet_UtilInit();
  static QvhNetNotifier empty = {nullptr, nullptr, nullptr, nullptr};
  QvhNet_NotifierRegister(&empty);

  for (;;) {
    struct ucred credentials;
    QvhSocket* connection = AcceptWithCredentials(server, kName, &credentials);
    if (connection == nullptr) continue;
    // Only root and the application may open a main connection; others are closed before a thread
    // is started for them.
    if (credentials.uid != 0 && credentials.uid != g_application_uid) {
      Log(kLogError, "%s: unauthorized request from uid %d", kName,
          static_cast<int>(credentials.uid));
      QvhSocket_Close(connection);
      continue;
    }
    // On success the new thread owns the connection; if no thread could be created it is closed
    // here and the server goes on accepting.
    if (QvhdThread_CreateDetachedThread(VpnSvrClntLoop, connection) != 0) {
      QvhSocket_Close(connection);
    }
  }
}

}  // namespace qvhd
