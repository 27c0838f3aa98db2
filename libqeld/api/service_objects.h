// The service objects the root makes: "Search" lives in search.h,
// "Routing" in routing.h, "Navigation" in navigation.h.
//
// Owner: the root. Threads: the network thread.
#ifndef LIBQELD_API_SERVICE_OBJECTS_H_
#define LIBQELD_API_SERVICE_OBJECTS_H_

#include "libqeld/api/proxy_managed_object.h"
#include "libqeld/api/navigation.h"
#include "libqeld/api/routing.h"
#include "libqeld/api/search.h"

#endif  // LIBQELD_API_SERVICE_OBJECTS_H_
