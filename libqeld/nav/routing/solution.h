// Solution: the route paths one route search calculated, best first. It owns
// its paths and deletes them with itself; its capacity is fixed when it is
// constructed (the alternatives asked for, plus the best route).
//
// Written by the search on its thread, then handed to whoever takes the
// result (the route calculation manager). No lock.
#ifndef LIBQELD_NAV_ROUTING_SOLUTION_H_
#define LIBQELD_NAV_ROUTING_SOLUTION_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/nav/routing/route_path.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace nav {
namespace routing {

class Solution : public libcommon::base::Base<> {
 public:
  Solution() = default;
  ~Solution();
  Solution(const Solution&) = delete;
  Solution& operator=(const Solution&) = delete;

  // kErrArgument for capacity 0, kErrNoMemory (error lines).
  ErrorType Construct(const uint32_t* capacity);
  // kErrArgument for a null path, kErrNoMemory when full (error lines). The
  // solution owns the path once it is added.
  ErrorType AddRoutePath(RoutePath* path);

  uint32_t GetCount() const { return count_; }
  uint32_t GetCapacity() const { return capacity_; }
  RoutePath* GetRoutePath(uint32_t index) const { return index < count_ ? paths_[index] : nullptr; }
  // Hands the path over to the caller: the slot is left empty (null).
  RoutePath* TakeRoutePath(uint32_t index);

 private:
  RoutePath** paths_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t count_ = 0;
};

}  // namespace routing
}  // namespace nav
}  // namespace libqeld

#endif  // LIBQELD_NAV_ROUTING_SOLUTION_H_
