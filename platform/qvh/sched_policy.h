// The platform's scheduling-policy call as native daemons use it. The phone's
// platform library moves the thread into a scheduling group; this machine has
// no such groups, so the host version accepts every request. Tests may install
// a hook that answers in its place.
#ifndef PLATFORM_QVH_SCHED_POLICY_H_
#define PLATFORM_QVH_SCHED_POLICY_H_

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  SP_DEFAULT = -1,
  SP_BACKGROUND = 0,
  SP_FOREGROUND = 1,
} SchedPolicy;

// Returns 0, or minus an error number.
int set_sched_policy(int tid, SchedPolicy policy);

#ifdef __cplusplus
}

namespace platform {
namespace qvh {
// Null restores the host behaviour.
void SetSchedPolicyHook(int (*hook)(int tid, SchedPolicy policy));
}  // namespace qvh
}  // namespace platform
#endif

#endif  // PLATFORM_QVH_SCHED_POLICY_H_
