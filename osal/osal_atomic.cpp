/*
 * Defines the C-linkage atomic counter functions as thin wrappers over the compiler's __atomic
 * builtins, the arithmetic and bitwise ones produced by one macro and the two compare-and-swaps
 * written by hand around the same strong exchange.
 */
#include "osal/osal_atomic.h"

// Wrapping arithmetic on the two's-complement counter, as the hardware does.
#define OSAL_ATOMIC_OP(name, builtin)                               \
  int32_t name(volatile int32_t* counter, int32_t n) {              \
    return builtin(counter, n, __ATOMIC_SEQ_CST);                   \
  }

extern "C" {

OSAL_ATOMIC_OP(OsalAtomicAdd, __atomic_fetch_add)
OSAL_ATOMIC_OP(OsalAtomicSub, __atomic_fetch_sub)
OSAL_ATOMIC_OP(OsalAtomicAnd, __atomic_fetch_and)
OSAL_ATOMIC_OP(OsalAtomicOr, __atomic_fetch_or)
OSAL_ATOMIC_OP(OsalAtomicXor, __atomic_fetch_xor)
OSAL_ATOMIC_OP(OsalAtomicAddFetch, __atomic_add_fetch)
OSAL_ATOMIC_OP(OsalAtomicSubFetch, __atomic_sub_fetch)
OSAL_ATOMIC_OP(OsalAtomicAndFetch, __atomic_and_fetch)
OSAL_ATOMIC_OP(OsalAtomicOrFetch, __atomic_or_fetch)
OSAL_ATOMIC_OP(OsalAtomicXorFetch, __atomic_xor_fetch)

int32_t OsalAtomicCompareAndSwapValue(volatile int32_t* counter, int32_t expected,
                                      int32_t desired) {
  // The builtin overwrites found with the counter's value only when the exchange fails, so after a
  // swap it still holds expected, and either way it equals the value seen.
  int32_t found = expected;
  __atomic_compare_exchange_n(counter, &found, desired, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return found;
}

int OsalAtomicCompareAndSwap(volatile int32_t* counter, int32_t expected, int32_t desired) {
  return __atomic_compare_exchange_n(counter, &expected, desired, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST)
             ? 1
             : 0;
}

}  // extern "C"
