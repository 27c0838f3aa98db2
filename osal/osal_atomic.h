// Atomic operations on a shared signed 32-bit counter. Every operation is
// sequentially consistent (a full barrier before and after); a compare-and-swap
// that finds another value returns at once without writing.
#ifndef OSAL_OSAL_ATOMIC_H_
#define OSAL_OSAL_ATOMIC_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Return the value before the operation.
int32_t OsalAtomicAdd(volatile int32_t* counter, int32_t n);
int32_t OsalAtomicSub(volatile int32_t* counter, int32_t n);
int32_t OsalAtomicAnd(volatile int32_t* counter, int32_t n);
int32_t OsalAtomicOr(volatile int32_t* counter, int32_t n);
int32_t OsalAtomicXor(volatile int32_t* counter, int32_t n);
// Return the value after the operation.
int32_t OsalAtomicAddFetch(volatile int32_t* counter, int32_t n);
int32_t OsalAtomicSubFetch(volatile int32_t* counter, int32_t n);
int32_t OsalAtomicAndFetch(volatile int32_t* counter, int32_t n);
int32_t OsalAtomicOrFetch(volatile int32_t* counter, int32_t n);
int32_t OsalAtomicXorFetch(volatile int32_t* counter, int32_t n);
// Stores `desired` only when the counter equals `expected`; returns the value
// found (equal to `expected` when the swap happened).
int32_t OsalAtomicCompareAndSwapValue(volatile int32_t* counter, int32_t expected, int32_t desired);
// The same; returns 1 when the swap happened, else 0.
int OsalAtomicCompareAndSwap(volatile int32_t* counter, int32_t expected, int32_t desired);

#ifdef __cplusplus
}
#endif

#endif  // OSAL_OSAL_ATOMIC_H_
