// Helpers shared by the daemon's processes: the single-instance lock, the
// change to an unprivileged user that keeps chosen capabilities, and detached
// threads. All are called from one thread at a time during start-up, except
// QvhdThread_CreateDetachedThread, which any thread may call.
#ifndef QVHD_DAEMON_HELPERS_H_
#define QVHD_DAEMON_HELPERS_H_

#include <pthread.h>

namespace qvhd {

// Takes the abstract-socket lock `name` (at most 107 bytes) for the life of
// the process; when another process holds it, logs and exits with status 0.
void DaemonHelper_ThereCanBeOnlyOne(const char* name);

// Changes to `uid` (and group `uid`, with no supplementary groups) keeping
// the capabilities listed in `capabilities` (ended by 0) effective and
// permitted. Afterwards the process must not be able to become root again.
// Returns 0, or minus the error number.
int DaemonHelper_DropPrivileges(unsigned uid, const int* capabilities);

// Returns 0, or a negative value after logging. Returns once the new thread
// runs: a fork right after never catches it half-started (a thread that is
// still setting itself up may hold allocator locks the child would inherit).
int QvhdThread_CreateDetachedThread(void* (*start)(void*), void* argument);

// The same start handshake for a joinable thread; returns pthread_create's
// result.
int QvhdThread_CreateThread(pthread_t* thread, void* (*start)(void*), void* argument);

}  // namespace qvhd

#endif  // QVHD_DAEMON_HELPERS_H_
