// MutexHold: holds an OsalMutex for a scope - the engine's files take their
// mutexes through it so that every early return lets go.
#ifndef LIBQELD_SEARCH_MUTEX_HOLD_H_
#define LIBQELD_SEARCH_MUTEX_HOLD_H_

#include "osal/osal_thread.h"

namespace libqeld {
namespace search {

class MutexHold {
 public:
  explicit MutexHold(OsalMutex* mutex) : mutex_(mutex) { OsalMutexLock(mutex_); }
  ~MutexHold() { OsalMutexUnlock(mutex_); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  OsalMutex* mutex_;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_MUTEX_HOLD_H_
