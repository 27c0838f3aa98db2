/*
 * Answers scheduling-policy requests by checking their arguments only, unless an installed hook
 * decides instead.
 */
#include "platform/qvh/sched_policy.h"

#include <errno.h>

namespace platform {
namespace qvh {
namespace {
int (*g_hook)(int, SchedPolicy) = nullptr;
}  // namespace

void SetSchedPolicyHook(int (*hook)(int tid, SchedPolicy policy)) { g_hook = hook; }

}  // namespace qvh
}  // namespace platform

extern "C" int set_sched_policy(int tid, SchedPolicy policy) {
  // The hook comes first, so it also sees negative thread ids and out-of-range policies.
  if (platform::qvh::g_hook != nullptr) return platform::qvh::g_hook(tid, policy);
  if (tid < 0) return -ESRCH;
  if (policy < SP_DEFAULT || policy > SP_FOREGROUND) return -EINVAL;
  return 0;
}
