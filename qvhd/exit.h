// How the daemon ends: Qvhd_Exit with an exit cause, FatalError for every
// unexpected failure, and the watcher that turns a child's non-zero exit into
// the parent's fatal end.
//
// The exit causes are shared with the monitor's exit reports.
// Qvhd_Exit flushes standard output and ends the process at once (_exit):
// static destructors must not run under the other threads.
#ifndef QVHD_EXIT_H_
#define QVHD_EXIT_H_

namespace qvhd {

enum ExitCause {
  kExitSuccess = 0,
  kExitReturnToHost = 1,
  kExitGuestExit = 2,
  kExitHostRequest = 3,
  kExitVmxFatalError = 4,
  kExitVmmFatalError = 5,
  kExitQvhdFatalError = 6,
  kExitVpnFatalError = 7,
  kExitVmxFindCause = 8,
  kExitVmmFatalKnown = 9,
};
constexpr int kExitCauseCount = 10;

// The cause's name, "Unknown" outside the table.
const char* ExitCauseName(int cause);

[[noreturn]] void Qvhd_Exit(int cause);
[[noreturn]] void FatalError(const char* module, int line, int code, int reference,
                             const char* message = nullptr, ...);

#define QVHD_FATAL(module) ::qvhd::FatalError((module), __LINE__, 0, 0)

// Child watch. The SIGCHLD handler only writes the child's pid and status into
// a pipe; a watcher thread of the process logs "child %d is dead, exit value
// %d\n" and calls FatalError for a non-zero status. Nothing is reaped here.
// The calling thread (and every thread it starts later) blocks the signal;
// only the watcher takes it.
// Installs the handler (returns -1 on failure, errno set) and starts the
// watcher; a forked child that goes on running calls it again to get a pipe
// and a watcher of its own.
int ChildWatch_Start();
// In a forked child that closes its inherited descriptors and forks no
// children: the handler stops writing to the parent's pipe.
void ChildWatch_Detach();

}  // namespace qvhd

#endif  // QVHD_EXIT_H_
