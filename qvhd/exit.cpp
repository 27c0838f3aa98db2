#include "qvhd/exit.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "qvhd/daemon_helpers.h"
#include "qvhd/logging.h"

namespace qvhd {
namespace {

const char* const kCauseNames[kExitCauseCount] = {
    "Success",       "ReturnToHost",  "GuestExit",     "HostRequest",  "VMXFatalError",
    "VMMFatalError", "QVHDFatalError", "VPNFatalError", "VMXFindCause", "VMMFatalKnown"};

// The pipe between the SIGCHLD handler and the watcher thread of this process.
volatile int g_child_pipe_write = -1;

struct ChildNote {
  int pid;
  int status;
};

void OnChild(int, siginfo_t* info, void*) {
  int saved = errno;
  ChildNote note{info->si_pid, info->si_status};
  int fd = g_child_pipe_write;
  if (fd >= 0) {
    ssize_t ignored = write(fd, &note, sizeof note);
    (void)ignored;
  }
  errno = saved;
}

void* ChildWatcher(void* argument) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(argument));
  // The one thread that takes the signal: it only waits in read here.
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  pthread_sigmask(SIG_UNBLOCK, &child, nullptr);
  ChildNote note;
  for (;;) {
    struct pollfd ready = {fd, POLLIN, 0};
    if (poll(&ready, 1, -1) < 0) continue;  // interrupted by the very signal
    ssize_t got = read(fd, &note, sizeof note);
    if (got < 0 && errno == EINTR) continue;
    if (got != static_cast<ssize_t>(sizeof note)) break;
    LogInfo("child %d is dead, exit value %d\n", note.pid, note.status);
    if (note.status != 0) QVHD_FATAL("qvhd");
  }
  close(fd);
  return nullptr;
}

}  // namespace

const char* ExitCauseName(int cause) {
  return (cause >= 0 && cause < kExitCauseCount) ? kCauseNames[cause] : "Unknown";
}

void Qvhd_Exit(int cause) {
  LogInfo("Qvhd_Exit: %d %s\n", cause, ExitCauseName(cause));
  fflush(stdout);
  _exit(cause);
}

void FatalError(const char* module, int line, int code, int reference, const char* message, ...) {
  Log(kLogError, "FatalError: %s:%d, code %d, bugno %d\n", module, line, code, reference);
  if (message != nullptr) {
    va_list arguments;
    va_start(arguments, message);
    LogInfoV(message, arguments);
    va_end(arguments);
  }
  Qvhd_Exit(kExitQvhdFatalError);
}

void ChildWatch_Detach() { g_child_pipe_write = -1; }

int ChildWatch_Start() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  int old = g_child_pipe_write;
  g_child_pipe_write = fds[1];
  if (old >= 0) close(old);  // the parent's pipe, inherited by a fork
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = OnChild;
  action.sa_flags = SA_NOCLDSTOP | SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGCHLD, &action, nullptr) != 0) return -1;
  // Every other thread, and every thread started from this one, leaves the
  // signal to the watcher, so no system call elsewhere is interrupted by it.
  sigset_t child;
  sigemptyset(&child);
  sigaddset(&child, SIGCHLD);
  pthread_sigmask(SIG_BLOCK, &child, nullptr);
  return QvhdThread_CreateDetachedThread(ChildWatcher,
                                         reinterpret_cast<void*>(static_cast<intptr_t>(fds[0])));
}

}  // namespace qvhd
