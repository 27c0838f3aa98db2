// Prime helpers for the engine's hash tables: a primality test, the search
// for the next odd prime, and the table of bucket counts the tables grow
// through (each roughly double the one before from 53 on). Plain functions and
// a constant table with no state; any thread may use them.
#ifndef LIBQELD_BASE_PRIMES_H_
#define LIBQELD_BASE_PRIMES_H_

#include <cstdint>

namespace libqeld {
namespace base {

constexpr uint32_t kHashTablePrimeCount = 35;

// Bucket counts of the engine's hash tables, ascending. A table picks its
// size by position and moves to the next entry when it grows.
extern const uint32_t kHashTablePrimes[kHashTablePrimeCount];

// 1 when `n` is prime, else 0 (0 and 1 are not prime).
int IsPrime(uint32_t n);

// The first odd prime not below `n` (3 for n = 0, 1 or 2; never 2). Returns 0
// when no prime that fits 32 bits lies at or above `n`.
uint32_t NextPrime(uint32_t n);

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_PRIMES_H_
