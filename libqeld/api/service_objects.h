// The service objects whose own operations come with their subsystems:
// "Search" answers the common operations until then. "Routing" lives in
// routing.h, "Navigation" in navigation.h. Each owns its plain proxy.
//
// Owner: the root. Threads: the network thread.
#ifndef LIBQELD_API_SERVICE_OBJECTS_H_
#define LIBQELD_API_SERVICE_OBJECTS_H_

#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/api/navigation.h"
#include "libqeld/api/routing.h"
#include "libqeld/proxy/abstract_proxy.h"

namespace libqeld {
namespace api {

// Until the search engine is built, its object answers the common
// operations only.
class Search : public ProxyManagedObject<proxy::AbstractProxy, Search> {};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_SERVICE_OBJECTS_H_
