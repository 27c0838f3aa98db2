// Threads, mutexes, condition variables and auto-reset events of the engine's
// operating-system layer.
//
// Every engine thread is created, started, stopped and joined here. A thread
// handle is owned by the layer and freed by the thread itself when its entry
// function returns; owners keep the pointer only to start, stop and join it.
// Stop and join look the handle up in the process-wide thread registry first
// and never dereference a handle whose thread has ended, so calling them on an
// ended thread is safe and returns at once. (An ended handle's address may be
// reused by a later thread, so owners should not stop or join long after they
// know the thread is gone.)
//
// The registry lives from OsalThreadRegistryCreate to OsalThreadShutdown and
// must exist before any thread is created. Its mutex protects the list of
// registered threads; stop functions run while it is held, so a stop function
// must only ask its thread to end (set a flag, write to a wake-up pipe, signal
// a condition) and must not create, stop or join threads.
//
// All functions are callable from any thread. Results follow the layer's
// convention: 0 success, 1 failure, or a null handle.
#ifndef OSAL_OSAL_THREAD_H_
#define OSAL_OSAL_THREAD_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OsalThread OsalThread;
typedef struct OsalMutex OsalMutex;
typedef struct OsalCondition OsalCondition;
typedef struct OsalEvent OsalEvent;

// Entry and stop functions of a thread; both get the argument given at
// creation.
typedef void (*OsalThreadFunction)(void* argument);

// Priority classes, mapped onto the priority range of the default scheduling
// policy: highest gives its maximum, lowest its minimum, middle the mean of
// both rounded toward zero. Every engine thread uses the middle class.
enum {
  kOsalThreadPriorityHighest = 0,
  kOsalThreadPriorityMiddle = 1,
  kOsalThreadPriorityLowest = 2,
};

// Stack size that leaves the platform's default.
enum { kOsalThreadDefaultStackSize = -1 };

// The scheduling priority a class gets within [minimum, maximum], the range of
// the default policy (both 0 under SCHED_OTHER). Used by thread creation.
int OsalThreadPriorityForClass(int priority_class, int minimum, int maximum);

// ---------------------------------------------------------------------------
// Threads

// Creates a registered thread that waits until OsalThreadStart before calling
// `entry(entry_argument)`. `stack_size` is in bytes, or -1 for the platform
// default. `name` is copied into the handle (it is not given to the operating
// system). `stop` (may be null) is called with `stop_argument` by
// OsalThreadStop/OsalThreadStopAll. Returns null when there is no registry or
// creation fails; nothing is then left registered or allocated.
OsalThread* OsalThreadCreate(int32_t stack_size, int priority_class, const char* name,
                             OsalThreadFunction entry, void* entry_argument,
                             OsalThreadFunction stop, void* stop_argument);

// Lets a created thread run its entry function. 0, or 1 for a null handle or
// one that is no longer registered (its thread has ended, or there is no
// registry).
// A created thread must be started; one that never is would be released
// without running its entry function only by OsalThreadJoinAll/Shutdown.
int OsalThreadStart(OsalThread* thread);

// Calls the thread's stop function under the registry lock when the thread is
// still registered and has one; does not wait. 0, or 1 when there is no
// registry.
int OsalThreadStop(OsalThread* thread);

// Waits for a registered thread to end; returns at once when it has already
// ended. Each native thread is joined exactly once, even when several callers
// join the same thread (the others wait for it to end). 0, or 1 when there is
// no registry or the caller tries to join its own thread.
int OsalThreadJoin(OsalThread* thread);

// The registry serial of a created thread, 0 for null. Serials are never
// reused, so an owner that keeps the serial (read it before OsalThreadStart:
// the handle is freed once the thread has ended) can join the thread however
// long ago it ended.
uint64_t OsalThreadGetSerial(const OsalThread* thread);

// OsalThreadJoin for the thread with `serial`; returns at once when it has
// ended (or was never registered).
int OsalThreadJoinSerial(uint64_t serial);

// The name given at creation to the registered thread that calls it, or null
// on a thread this layer did not create.
const char* OsalThreadGetCurrentName(void);

// Calls every registered thread's stop function, head (newest) to tail, under
// the registry lock. 0, or 1 when there is no registry.
int OsalThreadStopAll(void);

// Waits until every registered thread has ended. A thread that was created
// but never started is released without running its entry function. 0, or 1
// when there is no registry or the calling thread is itself registered (it
// cannot wait for itself; every other thread is still joined).
int OsalThreadJoinAll(void);

// Creates the process-wide registry. 1 on success, 0 when a registry already
// exists or cannot be created.
int OsalThreadRegistryCreate(void);

// OsalThreadStopAll, OsalThreadJoinAll, then destroys the registry; afterwards
// the thread functions report 1 (or null) until a new registry is created.
void OsalThreadShutdown(void);

// ---------------------------------------------------------------------------
// Mutexes

// A default (non-recursive) mutex, or null.
OsalMutex* OsalMutexCreate(void);
// A mutex the owning thread may lock again (unlock as often), or null.
OsalMutex* OsalMutexCreateRecursive(void);
// 0 on success, 1 on failure (null mutex included).
int OsalMutexLock(OsalMutex* mutex);
int OsalMutexUnlock(OsalMutex* mutex);
// Destroys and frees an unlocked mutex; null is ignored.
void OsalMutexDestroy(OsalMutex* mutex);

// ---------------------------------------------------------------------------
// Condition variables
//
// Used with a default mutex from OsalMutexCreate that the caller holds (never
// a recursive one). A wait may also return without a signal (spurious
// wake-up): callers re-check their predicate in a loop.

// Results of the waits.
enum {
  kOsalWaitSignalled = 0,  // woken (by a signal, a broadcast or spuriously)
  kOsalWaitFailed = 1,
  kOsalWaitTimedOut = 2,
};

// A condition whose timed waits run on the monotonic clock, so that setting
// the wall clock neither shortens nor stretches a relative wait. Null on
// failure.
OsalCondition* OsalConditionCreate(void);
// A condition whose timed waits run on the wall clock (absolute deadlines in
// real time). Null on failure.
OsalCondition* OsalConditionCreateWallClock(void);
// Destroys and frees a condition nobody waits on; null is ignored.
void OsalConditionDestroy(OsalCondition* condition);

// Waits without time-out. kOsalWaitSignalled or kOsalWaitFailed.
int OsalConditionWait(OsalCondition* condition, OsalMutex* mutex);
// Waits at most `milliseconds` from now.
int OsalConditionWaitFor(OsalCondition* condition, OsalMutex* mutex, uint32_t milliseconds);
// Waits until the wall-clock time `seconds` + `nanoseconds` since 1970-01-01
// 00:00:00 UTC; a deadline already passed times out at once. On a monotonic
// condition the deadline is converted to the monotonic clock when the wait
// begins.
int OsalConditionWaitUntil(OsalCondition* condition, OsalMutex* mutex, int64_t seconds,
                           int32_t nanoseconds);

// Wake one waiter / every waiter. 0 on success, 1 on failure.
int OsalConditionSignal(OsalCondition* condition);
int OsalConditionBroadcast(OsalCondition* condition);

// ---------------------------------------------------------------------------
// Auto-reset events
//
// One signal releases one waiter and is consumed by it; a signal given while
// nobody waits stays pending until the next wait, and several such signals
// count as one.

// An event that is not signalled, or null (nothing is left allocated).
OsalEvent* OsalEventCreate(void);
// Blocks until the event is signalled, then clears it. 0, or 1 on failure.
int OsalEventWait(OsalEvent* event);
// Signals the event and wakes one waiter. 0, or 1 on failure.
int OsalEventSignal(OsalEvent* event);
// Destroys and frees an event nobody waits on; null is ignored.
void OsalEventDestroy(OsalEvent* event);

#ifdef __cplusplus
}
#endif

#endif  // OSAL_OSAL_THREAD_H_
