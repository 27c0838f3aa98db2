// The phone's uptime clock: milliseconds since boot, not counting deep sleep,
// never going backwards. Callable from any thread.
//
// Tests can install their own uptime source (SetUptimeSourceForTesting) to
// check code that measures intervals across large uptime values; nullptr
// restores the real clock. The source is a process-wide setting.
#ifndef PLATFORM_ANDROID_UTILS_SYSTEM_CLOCK_H_
#define PLATFORM_ANDROID_UTILS_SYSTEM_CLOCK_H_

#include <stdint.h>

namespace android {

int64_t uptimeMillis();

typedef int64_t (*UptimeSource)();
void SetUptimeSourceForTesting(UptimeSource source);

}  // namespace android

#endif  // PLATFORM_ANDROID_UTILS_SYSTEM_CLOCK_H_
