/*
 * Links a search to the engine's stop registry through the remembered registry_ pointer, which
 * registering sets and unregistering uses.
 */
#include "libqeld/map/abstract_search_interface.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/search/abstract_search_engine.h"

namespace libqeld {
namespace map {
namespace search {

// A virtual call in a destructor runs this class's UnregisterStopSearch; an override in a derived
// class is no longer reached.
AbstractSearchInterface::~AbstractSearchInterface() { UnregisterStopSearch(); }

void AbstractSearchInterface::StopSearch() { stopFlag_.store(1, std::memory_order_relaxed); }

ErrorType AbstractSearchInterface::RegisterStopSearch(libqeld::search::AbstractSearchEngine* registry) {
  registry_ = registry;
  ErrorType error_ck = registry == nullptr ? kErrArgument : registry->RegisterStopSearch(this);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AbstractSearchInterface::UnregisterStopSearch() {
  if (registry_ != nullptr) registry_->UnregisterStopSearch(this);
  return kErrNone;
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
