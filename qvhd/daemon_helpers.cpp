/*
 * Process and thread primitives for the daemon: a single-instance lock, a change of user that
 * keeps chosen capabilities, and thread creation with a start handshake. The lock is simply a
 * bound socket address, so the kernel does the exclusion. Both thread functions go through
 * CreateAndWait, which keeps a Start record on its own stack until Trampoline, running on the new
 * thread, has copied it and posted the semaphore.
 */
#include "qvhd/daemon_helpers.h"

#include <errno.h>
#include <grp.h>
#include <linux/capability.h>
#include <pthread.h>
#include <semaphore.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "qvhd/exit.h"
#include "qvhd/logging.h"
#include "qvhd/qvh_socket.h"

namespace qvhd {

void DaemonHelper_ThereCanBeOnlyOne(const char* name) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Log(kLogError, "%s: socket creation failed: %s\n", "DaemonHelper_ThereCanBeOnlyOne",
        strerror(errno));
    QVHD_FATAL("daemon_helpers");
  }
  QvhSocketAddress address;
  QvhSocket_AddressAssign(&address, AF_UNIX, kQvhSocketStream, 0, name);
  if (bind(fd, QvhSocket_Kernel(&address), address.length) != 0) {
    LogInfo("Lock %s is in use. Another copy is running.\n", name);
    close(fd);
    // _exit does not flush stdio, so the message above could otherwise be lost.
    fflush(stdout);
    _exit(0);
  }
  // The descriptor stays open: the lock is held until the process ends.
}

int DaemonHelper_DropPrivileges(unsigned uid, const int* capabilities) {
  // Has to come before setuid: leaving root would otherwise clear the permitted set, and capset
  // below could not restore it.
  prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0);
  if (getuid() != uid) {
    // Root's supplementary groups and group id must not survive the change.
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) {
      int error = errno;
      Log(kLogError, "setuid(%d) = -1: %s\n", static_cast<int>(uid), strerror(error));
      return -error;
    }
  }
  uint32_t mask = 0;
  // Capabilities 12 and 13 give the mask 0x3000. As 0 ends the list, capability 0 cannot be asked
  // for, and a null list keeps none.
  for (const int* cap = capabilities; cap != nullptr && *cap != 0; ++cap) {
    if (*cap < 0 || *cap > 31) {
      Log(kLogWarning, "invalid cap %d is dropped\n", *cap);
      continue;
    }
    mask |= 1u << *cap;
  }
  struct __user_cap_header_struct header;
  header.version = _LINUX_CAPABILITY_VERSION_1;
  header.pid = ThreadId();
  struct __user_cap_data_struct data;
  data.effective = mask;
  data.permitted = mask;
  data.inheritable = 0;
  // Needed even with keep-caps on, because setuid still clears the effective set. It also drops
  // every permitted capability outside the mask.
  if (syscall(SYS_capset, &header, &data) != 0) {
    int error = errno;
    Log(kLogError, "capset() = -1: %s\n", strerror(error));
    return -error;
  }
  // Listing CAP_SETUID would make this call succeed and the function return -EPERM, so that
  // capability cannot be kept for a non-root user.
  if (uid != 0 && setuid(0) == 0) {
    Log(kLogError, "setuid(0) succeeded after dropping privileges\n");
    return -EPERM;
  }
  return 0;
}

namespace {

// Lives on the creator's stack, so the new thread may use it only until it posts `running`.
struct Start {
  void* (*start)(void*);
  void* argument;
  sem_t running;
};

void* Trampoline(void* raw) {
  Start* start = static_cast<Start*>(raw);
  void* (*body)(void*) = start->start;
  void* argument = start->argument;
  sem_post(&start->running);  // `start` belongs to the creator from here on
  return body(argument);
}

int CreateAndWait(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                  void* argument) {
  Start start{body, argument, {}};
  sem_init(&start.running, 0, 0);
  int error = pthread_create(thread, attributes, Trampoline, &start);
  // If creation failed, nobody would post and the wait would never end.
  if (error == 0) {
    // A signal must not end the wait early: returning would destroy the record while the new
    // thread may still be reading it.
    while (sem_wait(&start.running) != 0 && errno == EINTR) {
    }
  }
  sem_destroy(&start.running);
  return error;
}

}  // namespace

int QvhdThread_CreateThread(pthread_t* thread, void* (*start)(void*), void* argument) {
  return CreateAndWait(thread, nullptr, start, argument);
}

int QvhdThread_CreateDetachedThread(void* (*start)(void*), void* argument) {
  const char* kName = "QvhdThread_CreateDetachedThread";
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0) {
    Log(kLogError, "%s: failed to initialize thread attributes: %s\n", kName, strerror(error));
    return -1;
  }
  error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (error != 0) {
    Log(kLogError, "%s: failed set initialize thread attributes: %s\n", kName, strerror(error));
    pthread_attr_destroy(&attributes);
    return -1;
  }
  pthread_t thread;
  error = CreateAndWait(&thread, &attributes, start, argument);
  // The attributes matter only during creation, so they can go while the thread runs.
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    Log(kLogError, "%s: failed create thread: %s\n", kName, strerror(error));
    return -1;
  }
  return 0;
}

}  // namespace qvhd
