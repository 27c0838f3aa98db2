/*
 * Brings the daemon up and then serves its request socket, using a semaphore to limit how many
 * connections are open at once. DaemonMain does its start-up work before DropPrivileges gives up
 * root, and only then opens the request socket and enters AcceptLoop, which does not return.
 * AcceptLoop takes a slot before it accepts; the slot goes with the connection to ServePeerThread,
 * which gives it back after closing the peer. The application user found during start-up is also
 * the one ServePeerThread later checks callers against.
 */
#include "qvhd/daemon.h"

#include <errno.h>
#include <getopt.h>
#include <grp.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/qvh/sched_policy.h"
#include "qvhd/daemon_helpers.h"
#include "qvhd/exit.h"
#include "qvhd/kernel_modules.h"
#include "qvhd/logging.h"
#include "qvhd/qvh_socket.h"
#include "qvhd/settings.h"
#include "qvhd/vpn.h"

#ifndef QVHD_REVISION
#define QVHD_REVISION "unknown"
#endif

namespace qvhd {
namespace {

constexpr char kVersion[] = "1.6.0";
constexpr int kBuildNumber = 16800041;
constexpr char kBuildDate[] = __DATE__ " " __TIME__;
constexpr char kBuildUser[] = "";
constexpr unsigned kFirstApplicationUid = 10000;
constexpr unsigned kLastApplicationUid = 99999;
constexpr socklen_t kAcceptAddressSize = 110;

// Free connection slots, kPeerSlots at the start. Each slot taken must be posted back exactly
// once, on failure paths too, or the limit drifts for the rest of the process's life.
sem_t g_peer_slots;
// Peer threads read this without a lock, so it has to be installed before DaemonMain, which does
// not return.
VmxService g_vmx_service = nullptr;

void ReleaseSlot() {
  if (sem_post(&g_peer_slots) != 0) QVHD_FATAL("qvhd");
}

// Takes the user id from the owner of the marker directory instead of a setting. A directory that
// fails a check ends the daemon, because DropPrivileges later switches to this id and hands it the
// device.
void GuessKestroId(unsigned* uid) {
  const char* kName = "GuessKestroId";
  struct stat info;
  if (stat(Paths().marker_directory.c_str(), &info) != 0) {
    Log(kLogError, "%s: unable to stat reference file", kName);
    QVHD_FATAL("qvhd");
  }
  if (info.st_uid < kFirstApplicationUid || info.st_uid > kLastApplicationUid) {
    Log(kLogError, "%s: kestro uid not an application", kName);
    QVHD_FATAL("qvhd");
  }
  // The mask tests only read and write for others: mode 0751 passes, since others may merely
  // search, while 0755 is refused for its read bit.
  if (!S_ISDIR(info.st_mode) || info.st_gid != info.st_uid ||
      (info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
    Log(kLogError, "%s: data directory does not look sane", kName);
    QVHD_FATAL("qvhd");
  }
  *uid = info.st_uid;
}

// The order matters: the device's mode and owner are changed while the process is still root, then
// the groups, then the user.
void DropPrivileges() {
  const char* kName = "DropPrivileges";
  const char* device = Paths().device.c_str();
  unsigned uid = Values().application_uid;
  unsigned gid = Values().application_gid;
  if (chmod(device, 0600) != 0) {
    Log(kLogError, "%s: chmod /dev/qvhkm to 0666 failed: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
  if (chown(device, uid, gid) != 0) {
    Log(kLogError, "%s: chown kestroId:kestroId /dev/qvhkm: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
  LogInfo("Setting uid to %d\n", static_cast<int>(uid));
  // Root's supplementary groups must not follow the daemon.
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0) {
    Log(kLogError, "%s: unable to set gid: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
  // The user changes last, since without root the group calls above would be refused.
  if (setuid(uid) != 0) {
    Log(kLogError, "%s: unable to set uid: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
  // This call is meant to fail. Success would mean that the change of user left a way back to
  // root.
  if (setuid(0) == 0) {
    Log(kLogError, "%s: root could be regained\n", kName);
    QVHD_FATAL("qvhd");
  }
  // Linux resets the dumpable flag when the effective user changes, so setting it before setuid
  // would have no lasting effect.
  if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    Log(kLogError, "%s: couldn't protect from ptrace: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
}

int OpenRequestSocket() {
  const char* kName = "QvhdApiResponseLoop";
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Log(kLogError, "%s: socket creation failed: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &one, sizeof one) != 0) {
    Log(kLogError, "%s: Cannot set SO_PASSCRED flag: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
  QvhSocketAddress address;
  // This name must differ from the "qvhdLock" name that DaemonMain has already bound in this
  // process, or the bind would fail.
  QvhSocket_AddressAssign(&address, AF_UNIX, kQvhSocketStream, 0, kRequestSocketName);
  if (bind(fd, QvhSocket_Kernel(&address), address.length) != 0) {
    Log(kLogError, "%s: Failed to bind the socket: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
  if (listen(fd, 1) != 0) {
    Log(kLogError, "%s: Failed to listen on the socket: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
  return fd;
}

[[noreturn]] void AcceptLoop(int server) {
  const char* kName = "QvhdApiResponseLoop";
  if (sem_init(&g_peer_slots, 0, kPeerSlots) != 0) QVHD_FATAL("qvhd");
  LogInfo("%s: Qvhd is ready to accept incoming requests.\n", kName);
  for (;;) {
    // Waiting before accepting leaves a tenth client queued in the kernel, without a descriptor or
    // a thread here, until one of the nine peers ends.
    while (sem_wait(&g_peer_slots) != 0) {
      if (errno != EINTR) QVHD_FATAL("qvhd");
    }
    uint8_t address[kAcceptAddressSize];
    // accept4 overwrites the length, so it is set anew on each pass.
    socklen_t length = sizeof address;
    int peer = accept4(server, reinterpret_cast<struct sockaddr*>(address), &length,
                       SOCK_CLOEXEC);
    if (peer < 0) {
      if (errno != EINTR && errno != ECONNABORTED) {
        Log(kLogError, "%s: Failed to accept on the socket: %s\n", kName, strerror(errno));
      }
      // No thread will run for this slot. Without the post, nine failed accepts would leave the
      // loop waiting forever.
      ReleaseSlot();
      continue;
    }
    // The descriptor travels as the pointer's value, so there is no memory to free or to keep
    // alive for the thread.
    if (QvhdThread_CreateDetachedThread(ServePeerThread,
                                        reinterpret_cast<void*>(static_cast<intptr_t>(peer))) != 0) {
      Log(kLogError, "%s: failed to start thread: %s\n", kName, strerror(errno));
      // The thread body never ran, so its two closing duties, the descriptor and the slot, fall to
      // this loop.
      close(peer);
      ReleaseSlot();
    }
  }
}

}  // namespace

void SetVmxService(VmxService service) { g_vmx_service = service; }

// Owns the descriptor and one slot, and gives both back on every path that returns. The service
// runs on this thread, so the slot stays taken for as long as the service does.
void* ServePeerThread(void* argument) {
  const char* kName = "ServePeerThread";
  int peer = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  prctl(PR_SET_NAME, "ServePeer", 0, 0, 0);
  struct ucred credentials;
  socklen_t length = sizeof credentials;
  if (getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    Log(kLogError, "%s: Could not obtain credentials from uds: %s\n", kName, strerror(errno));
    QVHD_FATAL("qvhd");
  }
  if (credentials.uid != 0 && credentials.uid != Values().application_uid) {
    Log(kLogError, "%s: Received connection unauthorized process(pid:%d, uid:%d, gid:%d)\n",
        kName, credentials.pid, static_cast<int>(credentials.uid),
        static_cast<int>(credentials.gid));
    close(peer);
    ReleaseSlot();
    return nullptr;
  }
  uint32_t code = 0;
  ssize_t got;
  // MSG_WAITALL gathers all four bytes even if they arrive in pieces; a shorter count is handled
  // below as a failed read. The code is compared in host byte order.
  do {
    got = recv(peer, &code, sizeof code, MSG_WAITALL);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof code)) {
    Log(kLogError, "%s: read failed: %s\n", kName, got < 0 ? strerror(errno) : "short read");
  } else if (code == kVmxServiceRequest) {
    if (g_vmx_service != nullptr) {
      g_vmx_service(peer);
    } else {
      Log(kLogError, "%s: VMX service is not available\n", kName);
    }
  } else {
    Log(kLogError, "%s: Unknown command %x\n", kName, code);
  }
  close(peer);
  ReleaseSlot();
  return nullptr;
}

void DaemonMain(int argc, char** argv) {
  bool foreground = false;
  int option;
  while ((option = getopt(argc, argv, "Fa:")) != -1) {
    switch (option) {
      case 'F':
        foreground = true;
        break;
      case 'a':
        Values().vcpu_affinity = static_cast<unsigned>(atoi(optarg));
        break;
      default:
        fprintf(stderr, "\nUsage: %s -F\n", argv[0]);
        exit(1);
    }
  }
  // Taken before any other start-up step, so a second copy exits without touching the device or
  // the modules.
  DaemonHelper_ThereCanBeOnlyOne("qvhdLock");
  LogInfo("%s_%d compiled at %s based on revision %s by user %s.\n", kVersion, kBuildNumber,
          kBuildDate, QVHD_REVISION, kBuildUser);
  if (!foreground) fprintf(stderr, "Daemonize option ignored\n");
  // Must run before other threads are started: they inherit the blocked SIGCHLD from this one.
  if (ChildWatch_Start() != 0) QVHD_FATAL("qvhd");
  int policy = set_sched_policy(getpid(), SP_FOREGROUND);
  if (policy < 0) fprintf(stderr, "Unable to foreground process (%s)\n", strerror(-policy));

  unsigned uid = 0;
  GuessKestroId(&uid);
  Values().application_uid = uid;
  Values().application_gid = uid;
  Values().daemon_pid = getpid();

  // Here 0 means failure, unlike most calls around it.
  if (InitKernelModules() == 0) Qvhd_Exit(kExitQvhdFatalError);
  VpnSvr_Start(uid);
  DropPrivileges();
  AcceptLoop(OpenRequestSocket());
}

}  // namespace qvhd
