/*
 * Keeps a set of search interfaces, keyed by pointer value, and passes a stop request on to each
 * of them. Construct must succeed before anything can register. The mutex pointer doubles as the
 * sign of that: while it is null, registering fails, and the other calls do nothing or return 0.
 */
#include "libqeld/search/abstract_search_engine.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/abstract_search_interface.h"

namespace libqeld {
namespace search {

AbstractSearchEngine::~AbstractSearchEngine() {
  if (registryMutex_ != nullptr) OsalMutexDestroy(registryMutex_);
}

ErrorType AbstractSearchEngine::Construct() {
  ErrorType error_ck = searchInterfaces_.Construct();
  if (error_ck == kErrNone) {
    // Created last, so a non-null mutex also means that the set is ready.
    registryMutex_ = OsalMutexCreate();
    if (registryMutex_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AbstractSearchEngine::RegisterStopSearch(Interface* search) {
  if (registryMutex_ == nullptr) {
    QELD_ERROR_LINE(kErrNotInitialized);
    return kErrNotInitialized;
  }
  OsalMutexLock(registryMutex_);
  // Only the pointer's value is stored; the interface stays the caller's and must be unregistered
  // before it is destroyed.
  ErrorType error_ck = searchInterfaces_.Insert(reinterpret_cast<uintptr_t>(search));
  OsalMutexUnlock(registryMutex_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AbstractSearchEngine::UnregisterStopSearch(Interface* search) {
  if (registryMutex_ == nullptr) return kErrNone;
  OsalMutexLock(registryMutex_);
  searchInterfaces_.Remove(reinterpret_cast<uintptr_t>(search));
  OsalMutexUnlock(registryMutex_);
  return kErrNone;
}

void AbstractSearchEngine::StopAllSearches() {
  if (registryMutex_ == nullptr) return;
  // Held for the whole walk, so UnregisterStopSearch waits until it ends and no interface can
  // leave, and then be destroyed, while its StopSearch runs.
  OsalMutexLock(registryMutex_);
  decltype(searchInterfaces_)::DepthFirstIterator walk;
  if (searchInterfaces_.CreateDepthFirstIterator(&walk) == kErrNone) {
    while (auto* node = walk.Next()) reinterpret_cast<Interface*>(node->key)->StopSearch();
  }
  OsalMutexUnlock(registryMutex_);
}

uint32_t AbstractSearchEngine::GetRegisteredCount() {
  if (registryMutex_ == nullptr) return 0;
  OsalMutexLock(registryMutex_);
  const uint32_t count = searchInterfaces_.Count();
  OsalMutexUnlock(registryMutex_);
  return count;
}

}  // namespace search
}  // namespace libqeld
