// AbstractSearchEngine: the registry of search interfaces that a stop
// request must reach. Searchers register while in use and leave before
// they are destroyed; StopAllSearches calls StopSearch of every registered
// interface in ascending pointer order. The set is guarded by the
// registry's mutex, which any thread may take; StopSearch only sets a flag
// the searching thread polls.
#ifndef LIBQELD_SEARCH_ABSTRACT_SEARCH_ENGINE_H_
#define LIBQELD_SEARCH_ABSTRACT_SEARCH_ENGINE_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/map.h"
#include "osal/osal_thread.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
namespace search {
class AbstractSearchInterface;
}  // namespace search
}  // namespace map

namespace search {

class AbstractSearchEngine : public libcommon::base::Base<> {
 public:
  using Interface = map::search::AbstractSearchInterface;

  AbstractSearchEngine() = default;
  virtual ~AbstractSearchEngine();
  AbstractSearchEngine(const AbstractSearchEngine&) = delete;
  AbstractSearchEngine& operator=(const AbstractSearchEngine&) = delete;

  // The set, then the mutex; kErrNoMemory.
  ErrorType Construct();
  // Inserts the interface once; the set's code.
  ErrorType RegisterStopSearch(Interface* search);
  // Removes it when present; kErrNone.
  ErrorType UnregisterStopSearch(Interface* search);
  void StopAllSearches();
  uint32_t GetRegisteredCount();

 private:
  container::Set<uintptr_t> searchInterfaces_;
  OsalMutex* registryMutex_ = nullptr;
};

}  // namespace search
}  // namespace libqeld

#endif  // LIBQELD_SEARCH_ABSTRACT_SEARCH_ENGINE_H_
