// The phone's atomic counter operations on a shared signed 32-bit value, as the
// native libraries call them. Both are sequentially consistent and return the
// value the counter held before the operation. Callable from any thread.
#ifndef PLATFORM_ANDROID_CUTILS_ATOMIC_H_
#define PLATFORM_ANDROID_CUTILS_ATOMIC_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int32_t android_atomic_inc(volatile int32_t* addr);
int32_t android_atomic_dec(volatile int32_t* addr);

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_ANDROID_CUTILS_ATOMIC_H_
