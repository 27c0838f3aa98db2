#include "osal/osal_thread.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <limits>

struct OsalMutex {
  pthread_mutex_t native;
};

struct OsalCondition {
  pthread_cond_t native;
  clockid_t clock;  // the clock of its timed waits
};

struct OsalEvent {
  pthread_cond_t condition;
  pthread_mutex_t mutex;
  int32_t signalled;  // 0 or 1, under `mutex`
};

namespace {

// One registered thread. Entries are linked and read only under the registry
// mutex; the thread removes and frees its own entry when its entry function
// has returned. `serial` identifies the entry for waiters, since the handle's
// address may be reused once the thread has freed it.
struct RegistryEntry {
  OsalThread* thread;
  RegistryEntry* next;
  RegistryEntry* previous;
  pthread_t native;
  uint64_t serial;
  bool started;  // OsalThreadStart (or a cancelling OsalThreadJoinAll) has signalled it
  bool claimed;  // a joiner has taken the native join; all others wait for `ended`
};

struct Registry {
  OsalMutex* mutex;
  pthread_cond_t ended;  // broadcast whenever an entry leaves the list
  RegistryEntry* head;
  RegistryEntry* tail;
  uint32_t count;
  uint64_t next_serial;
};

// The process-wide registry. Creation and destruction are serialised by
// `g_registry_guard`; readers load the pointer and then take its mutex.
std::atomic<Registry*> g_registry{nullptr};
pthread_mutex_t g_registry_guard = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

struct OsalThread {
  char* name;  // plain-heap copy; kept for debugging, not given to the OS
  OsalThreadFunction entry;
  void* entry_argument;
  OsalThreadFunction stop;
  void* stop_argument;
  uint64_t serial;      // of its registry entry; set before the thread may start
  OsalEvent* start_event;
  bool cancelled;  // released by OsalThreadJoinAll without ever being started
};

namespace {

RegistryEntry* FindByThread(Registry* registry, const OsalThread* thread) {
  for (RegistryEntry* entry = registry->head; entry != nullptr; entry = entry->next) {
    if (entry->thread == thread) return entry;
  }
  return nullptr;
}

RegistryEntry* FindBySerial(Registry* registry, uint64_t serial) {
  for (RegistryEntry* entry = registry->head; entry != nullptr; entry = entry->next) {
    if (entry->serial == serial) return entry;
  }
  return nullptr;
}

void LinkAtHead(Registry* registry, RegistryEntry* entry) {
  entry->previous = nullptr;
  entry->next = registry->head;
  if (registry->head != nullptr) {
    registry->head->previous = entry;
  } else {
    registry->tail = entry;
  }
  registry->head = entry;
  ++registry->count;
}

void Unlink(Registry* registry, RegistryEntry* entry) {
  if (entry->previous != nullptr) {
    entry->previous->next = entry->next;
  } else {
    registry->head = entry->next;
  }
  if (entry->next != nullptr) {
    entry->next->previous = entry->previous;
  } else {
    registry->tail = entry->previous;
  }
  --registry->count;
}

// Removes the calling thread's entry. A thread nobody has claimed to join is
// detached here, under the lock, so that it is reaped even though later
// joiners no longer find it; a claimed one is joined by its claimant.
void Deregister(uint64_t serial) {
  Registry* registry = g_registry.load(std::memory_order_acquire);
  RegistryEntry* entry = nullptr;
  if (registry != nullptr) {
    OsalMutexLock(registry->mutex);
    entry = FindBySerial(registry, serial);
    if (entry != nullptr) {
      if (!entry->claimed) pthread_detach(pthread_self());
      Unlink(registry, entry);
      pthread_cond_broadcast(&registry->ended);
    }
    OsalMutexUnlock(registry->mutex);
  }
  if (entry == nullptr) {
    // Its registry is gone (it was shut down by this very thread): nobody
    // can join it any more.
    pthread_detach(pthread_self());
  }
  free(entry);
}

// The name of the registered thread running here (null elsewhere).
thread_local const char* g_current_name = nullptr;

void* ThreadRoutine(void* argument) {
  OsalThread* thread = static_cast<OsalThread*>(argument);
  // A failed wait must not let the entry function run early.
  bool run = OsalEventWait(thread->start_event) == 0 && !thread->cancelled;
  g_current_name = thread->name;
  if (run) thread->entry(thread->entry_argument);
  g_current_name = nullptr;
  Deregister(thread->serial);
  free(thread->name);
  OsalEventDestroy(thread->start_event);
  free(thread);
  return nullptr;
}

void FreeThread(OsalThread* thread) {
  free(thread->name);
  OsalEventDestroy(thread->start_event);
  free(thread);
}

// Takes the native join of `entry` (which the caller found unclaimed under the
// registry lock), waits for the thread without the lock, and takes it again.
void JoinClaimed(Registry* registry, RegistryEntry* entry) {
  entry->claimed = true;
  pthread_t native = entry->native;  // the entry is freed by the ending thread
  OsalMutexUnlock(registry->mutex);
  pthread_join(native, nullptr);
  OsalMutexLock(registry->mutex);
}

OsalMutex* CreateMutex(int type) {
  OsalMutex* mutex = static_cast<OsalMutex*>(malloc(sizeof(OsalMutex)));
  if (mutex == nullptr) return nullptr;
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) {
    free(mutex);
    return nullptr;
  }
  bool ok = pthread_mutexattr_settype(&attributes, type) == 0 &&
            pthread_mutex_init(&mutex->native, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (!ok) {
    free(mutex);
    return nullptr;
  }
  return mutex;
}

OsalCondition* CreateCondition(clockid_t clock) {
  OsalCondition* condition = static_cast<OsalCondition*>(malloc(sizeof(OsalCondition)));
  if (condition == nullptr) return nullptr;
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) {
    free(condition);
    return nullptr;
  }
  bool ok = pthread_condattr_setclock(&attributes, clock) == 0 &&
            pthread_cond_init(&condition->native, &attributes) == 0;
  pthread_condattr_destroy(&attributes);
  if (!ok) {
    free(condition);
    return nullptr;
  }
  condition->clock = clock;
  return condition;
}

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// `base` + `seconds` + `nanoseconds`, saturated at the largest time_t so that a
// far deadline waits long instead of wrapping into the past.
timespec AddToTimespec(const timespec& base, int64_t seconds, int64_t nanoseconds) {
  int64_t total_nanoseconds = static_cast<int64_t>(base.tv_nsec) + nanoseconds;
  seconds += total_nanoseconds / kNanosecondsPerSecond;
  total_nanoseconds %= kNanosecondsPerSecond;
  if (total_nanoseconds < 0) {
    total_nanoseconds += kNanosecondsPerSecond;
    --seconds;
  }
  const int64_t kMaxSeconds = static_cast<int64_t>(std::numeric_limits<time_t>::max());
  int64_t base_seconds = static_cast<int64_t>(base.tv_sec);
  timespec result;
  if (seconds > 0 && base_seconds > kMaxSeconds - seconds) {
    result.tv_sec = std::numeric_limits<time_t>::max();
    result.tv_nsec = kNanosecondsPerSecond - 1;
  } else {
    result.tv_sec = static_cast<time_t>(base_seconds + seconds);
    result.tv_nsec = static_cast<long>(total_nanoseconds);
  }
  return result;
}

int TimedWait(OsalCondition* condition, OsalMutex* mutex, const timespec& deadline) {
  int error = pthread_cond_timedwait(&condition->native, &mutex->native, &deadline);
  if (error == 0) return kOsalWaitSignalled;
  return error == ETIMEDOUT ? kOsalWaitTimedOut : kOsalWaitFailed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Threads

int OsalThreadPriorityForClass(int priority_class, int minimum, int maximum) {
  if (priority_class == kOsalThreadPriorityLowest) return minimum;
  if (priority_class == kOsalThreadPriorityMiddle) return (minimum + maximum) / 2;
  return maximum;
}

OsalThread* OsalThreadCreate(int32_t stack_size, int priority_class, const char* name,
                             OsalThreadFunction entry, void* entry_argument,
                             OsalThreadFunction stop, void* stop_argument) {
  Registry* registry = g_registry.load(std::memory_order_acquire);
  if (registry == nullptr || entry == nullptr) return nullptr;

  OsalThread* thread = static_cast<OsalThread*>(calloc(1, sizeof(OsalThread)));
  if (thread == nullptr) return nullptr;
  thread->start_event = OsalEventCreate();
  if (thread->start_event == nullptr) {
    free(thread);
    return nullptr;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    FreeThread(thread);
    return nullptr;
  }
  thread->entry = entry;
  thread->entry_argument = entry_argument;
  thread->stop = stop;
  thread->stop_argument = stop_argument;
  if (name == nullptr) name = "";
  size_t name_size = strlen(name) + 1;
  thread->name = static_cast<char*>(malloc(name_size));
  RegistryEntry* registry_entry = static_cast<RegistryEntry*>(calloc(1, sizeof(RegistryEntry)));

  bool ok = thread->name != nullptr && registry_entry != nullptr;
  if (ok) memcpy(thread->name, name, name_size);
  if (ok && stack_size >= 0) {
    ok = pthread_attr_setstacksize(&attributes, static_cast<size_t>(stack_size)) == 0;
  }
  if (ok) {
    int policy = SCHED_OTHER;
    ok = pthread_attr_getschedpolicy(&attributes, &policy) == 0;
    int minimum = ok ? sched_get_priority_min(policy) : -1;
    int maximum = ok ? sched_get_priority_max(policy) : -1;
    ok = ok && minimum != -1 && maximum != -1;
    if (ok) {
      sched_param parameter;
      memset(&parameter, 0, sizeof(parameter));
      parameter.sched_priority = OsalThreadPriorityForClass(priority_class, minimum, maximum);
      ok = pthread_attr_setschedparam(&attributes, &parameter) == 0;
    }
  }
  pthread_t native;
  if (ok) ok = pthread_create(&native, &attributes, ThreadRoutine, thread) == 0;
  pthread_attr_destroy(&attributes);
  if (!ok) {
    free(registry_entry);
    FreeThread(thread);
    return nullptr;
  }

  // Registered only once the native id exists, so every entry in the list can
  // be joined; the new thread waits for its start event and cannot end first.
  OsalMutexLock(registry->mutex);
  registry_entry->thread = thread;
  registry_entry->native = native;
  registry_entry->serial = registry->next_serial++;
  thread->serial = registry_entry->serial;
  LinkAtHead(registry, registry_entry);
  OsalMutexUnlock(registry->mutex);
  return thread;
}

int OsalThreadStart(OsalThread* thread) {
  if (thread == nullptr) return 1;
  Registry* registry = g_registry.load(std::memory_order_acquire);
  if (registry == nullptr) return 1;
  // Signalled under the lock: while its entry is listed the handle is alive.
  OsalMutexLock(registry->mutex);
  RegistryEntry* entry = FindByThread(registry, thread);
  int result = 1;
  if (entry != nullptr) {
    entry->started = true;
    result = OsalEventSignal(thread->start_event);
  }
  OsalMutexUnlock(registry->mutex);
  return result;
}

int OsalThreadStop(OsalThread* thread) {
  Registry* registry = g_registry.load(std::memory_order_acquire);
  if (registry == nullptr) return 1;
  OsalMutexLock(registry->mutex);
  RegistryEntry* entry = FindByThread(registry, thread);
  if (entry != nullptr && entry->thread->stop != nullptr) {
    entry->thread->stop(entry->thread->stop_argument);
  }
  OsalMutexUnlock(registry->mutex);
  return 0;
}

namespace {

// Joins the thread of `entry` (found under the registry lock, which the caller
// holds): natively when nobody has claimed it yet, else by waiting until it
// has left the list. 1 when it is the calling thread.
int JoinEntry(Registry* registry, RegistryEntry* entry) {
  if (pthread_equal(entry->native, pthread_self())) return 1;
  if (!entry->claimed) {
    JoinClaimed(registry, entry);
    return 0;
  }
  uint64_t serial = entry->serial;
  while (FindBySerial(registry, serial) != nullptr) {
    pthread_cond_wait(&registry->ended, &registry->mutex->native);
  }
  return 0;
}

}  // namespace

int OsalThreadJoin(OsalThread* thread) {
  Registry* registry = g_registry.load(std::memory_order_acquire);
  if (registry == nullptr) return 1;
  OsalMutexLock(registry->mutex);
  int result = 0;
  RegistryEntry* entry = FindByThread(registry, thread);
  if (entry != nullptr) result = JoinEntry(registry, entry);
  OsalMutexUnlock(registry->mutex);
  return result;
}

uint64_t OsalThreadGetSerial(const OsalThread* thread) {
  return thread != nullptr ? thread->serial : 0;
}

int OsalThreadJoinSerial(uint64_t serial) {
  Registry* registry = g_registry.load(std::memory_order_acquire);
  if (registry == nullptr) return 1;
  OsalMutexLock(registry->mutex);
  int result = 0;
  RegistryEntry* entry = serial != 0 ? FindBySerial(registry, serial) : nullptr;
  if (entry != nullptr) result = JoinEntry(registry, entry);
  OsalMutexUnlock(registry->mutex);
  return result;
}

const char* OsalThreadGetCurrentName(void) { return g_current_name; }

int OsalThreadStopAll(void) {
  Registry* registry = g_registry.load(std::memory_order_acquire);
  if (registry == nullptr) return 1;
  OsalMutexLock(registry->mutex);
  for (RegistryEntry* entry = registry->head; entry != nullptr; entry = entry->next) {
    if (entry->thread->stop != nullptr) entry->thread->stop(entry->thread->stop_argument);
  }
  OsalMutexUnlock(registry->mutex);
  return 0;
}

int OsalThreadJoinAll(void) {
  Registry* registry = g_registry.load(std::memory_order_acquire);
  if (registry == nullptr) return 1;
  pthread_t self = pthread_self();
  int result = 0;
  OsalMutexLock(registry->mutex);
  for (;;) {
    RegistryEntry* target = nullptr;
    bool joined_elsewhere = false;
    bool self_registered = false;
    for (RegistryEntry* entry = registry->head; entry != nullptr; entry = entry->next) {
      if (pthread_equal(entry->native, self)) {
        self_registered = true;
      } else if (entry->claimed) {
        joined_elsewhere = true;
      } else {
        target = entry;
        break;
      }
    }
    if (target != nullptr) {
      if (!target->started) {
        // Never started: let it end without running its entry function, so
        // that shutdown does not wait forever.
        target->started = true;
        target->thread->cancelled = true;
        OsalEventSignal(target->thread->start_event);
      }
      JoinClaimed(registry, target);
    } else if (joined_elsewhere) {
      pthread_cond_wait(&registry->ended, &registry->mutex->native);
    } else {
      if (self_registered) result = 1;
      break;
    }
  }
  OsalMutexUnlock(registry->mutex);
  return result;
}

int OsalThreadRegistryCreate(void) {
  pthread_mutex_lock(&g_registry_guard);
  int result = 0;
  if (g_registry.load(std::memory_order_acquire) == nullptr) {
    Registry* registry = static_cast<Registry*>(calloc(1, sizeof(Registry)));
    if (registry != nullptr) {
      registry->mutex = OsalMutexCreate();
      if (registry->mutex != nullptr && pthread_cond_init(&registry->ended, nullptr) == 0) {
        registry->next_serial = 1;
        g_registry.store(registry, std::memory_order_release);
        result = 1;
      } else {
        OsalMutexDestroy(registry->mutex);
        free(registry);
      }
    }
  }
  pthread_mutex_unlock(&g_registry_guard);
  return result;
}

void OsalThreadShutdown(void) {
  OsalThreadStopAll();
  OsalThreadJoinAll();
  pthread_mutex_lock(&g_registry_guard);
  Registry* registry = g_registry.exchange(nullptr, std::memory_order_acq_rel);
  if (registry != nullptr) {
    // Left only when the caller is itself a registered thread; it detaches
    // itself when it ends.
    OsalMutexLock(registry->mutex);
    RegistryEntry* entry = registry->head;
    while (entry != nullptr) {
      RegistryEntry* next = entry->next;
      free(entry);
      entry = next;
    }
    OsalMutexUnlock(registry->mutex);
    OsalMutexDestroy(registry->mutex);
    pthread_cond_destroy(&registry->ended);
    free(registry);
  }
  pthread_mutex_unlock(&g_registry_guard);
}

// ---------------------------------------------------------------------------
// Mutexes

OsalMutex* OsalMutexCreate(void) { return CreateMutex(PTHREAD_MUTEX_DEFAULT); }

OsalMutex* OsalMutexCreateRecursive(void) { return CreateMutex(PTHREAD_MUTEX_RECURSIVE); }

int OsalMutexLock(OsalMutex* mutex) {
  if (mutex == nullptr) return 1;
  return pthread_mutex_lock(&mutex->native) == 0 ? 0 : 1;
}

int OsalMutexUnlock(OsalMutex* mutex) {
  if (mutex == nullptr) return 1;
  return pthread_mutex_unlock(&mutex->native) == 0 ? 0 : 1;
}

void OsalMutexDestroy(OsalMutex* mutex) {
  if (mutex == nullptr) return;
  pthread_mutex_destroy(&mutex->native);
  free(mutex);
}

// ---------------------------------------------------------------------------
// Condition variables

OsalCondition* OsalConditionCreate(void) { return CreateCondition(CLOCK_MONOTONIC); }

OsalCondition* OsalConditionCreateWallClock(void) { return CreateCondition(CLOCK_REALTIME); }

void OsalConditionDestroy(OsalCondition* condition) {
  if (condition == nullptr) return;
  pthread_cond_destroy(&condition->native);
  free(condition);
}

int OsalConditionWait(OsalCondition* condition, OsalMutex* mutex) {
  if (condition == nullptr || mutex == nullptr) return kOsalWaitFailed;
  return pthread_cond_wait(&condition->native, &mutex->native) == 0 ? kOsalWaitSignalled
                                                                    : kOsalWaitFailed;
}

int OsalConditionWaitFor(OsalCondition* condition, OsalMutex* mutex, uint32_t milliseconds) {
  if (condition == nullptr || mutex == nullptr) return kOsalWaitFailed;
  timespec now;
  if (clock_gettime(condition->clock, &now) != 0) return kOsalWaitFailed;
  timespec deadline = AddToTimespec(now, milliseconds / 1000,
                                    static_cast<int64_t>(milliseconds % 1000) * 1000000);
  return TimedWait(condition, mutex, deadline);
}

int OsalConditionWaitUntil(OsalCondition* condition, OsalMutex* mutex, int64_t seconds,
                           int32_t nanoseconds) {
  if (condition == nullptr || mutex == nullptr) return kOsalWaitFailed;
  if (nanoseconds < 0 || nanoseconds >= kNanosecondsPerSecond) return kOsalWaitFailed;
  timespec wall_now;
  if (clock_gettime(CLOCK_REALTIME, &wall_now) != 0) return kOsalWaitFailed;
  // What is left of the wait, measured on the wall clock.
  int64_t remaining_seconds = seconds - static_cast<int64_t>(wall_now.tv_sec);
  int64_t remaining_nanoseconds = static_cast<int64_t>(nanoseconds) - wall_now.tv_nsec;
  if (remaining_seconds < 0 || (remaining_seconds == 0 && remaining_nanoseconds <= 0)) {
    return kOsalWaitTimedOut;
  }
  if (condition->clock == CLOCK_REALTIME) {
    timespec zero = {0, 0};
    return TimedWait(condition, mutex, AddToTimespec(zero, seconds, nanoseconds));
  }
  timespec now;
  if (clock_gettime(condition->clock, &now) != 0) return kOsalWaitFailed;
  return TimedWait(condition, mutex, AddToTimespec(now, remaining_seconds, remaining_nanoseconds));
}

int OsalConditionSignal(OsalCondition* condition) {
  if (condition == nullptr) return 1;
  return pthread_cond_signal(&condition->native) == 0 ? 0 : 1;
}

int OsalConditionBroadcast(OsalCondition* condition) {
  if (condition == nullptr) return 1;
  return pthread_cond_broadcast(&condition->native) == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Events

OsalEvent* OsalEventCreate(void) {
  OsalEvent* event = static_cast<OsalEvent*>(malloc(sizeof(OsalEvent)));
  if (event == nullptr) return nullptr;
  if (pthread_cond_init(&event->condition, nullptr) != 0) {
    free(event);
    return nullptr;
  }
  if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
    pthread_cond_destroy(&event->condition);
    free(event);
    return nullptr;
  }
  event->signalled = 0;
  return event;
}

int OsalEventWait(OsalEvent* event) {
  if (event == nullptr) return 1;
  if (pthread_mutex_lock(&event->mutex) != 0) return 1;
  while (event->signalled == 0) {
    if (pthread_cond_wait(&event->condition, &event->mutex) != 0) {
      pthread_mutex_unlock(&event->mutex);
      return 1;
    }
  }
  event->signalled = 0;
  pthread_mutex_unlock(&event->mutex);
  return 0;
}

int OsalEventSignal(OsalEvent* event) {
  if (event == nullptr) return 1;
  if (pthread_mutex_lock(&event->mutex) != 0) return 1;
  event->signalled = 1;
  int error = pthread_cond_signal(&event->condition);
  pthread_mutex_unlock(&event->mutex);
  return error == 0 ? 0 : 1;
}

void OsalEventDestroy(OsalEvent* event) {
  if (event == nullptr) return;
  pthread_mutex_destroy(&event->mutex);
  pthread_cond_destroy(&event->condition);
  free(event);
}
