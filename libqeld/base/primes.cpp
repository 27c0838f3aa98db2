#include "libqeld/base/primes.h"

namespace libqeld {
namespace base {

const uint32_t kHashTablePrimes[kHashTablePrimeCount] = {
    23,        29,        31,        37,        41,         43,        47,
    53,        97,        193,       389,       769,        1543,      3079,
    6151,      12289,     24593,     49157,     73939,      98317,     147457,
    196613,    393241,    786433,    1572869,   3145739,    6291469,   12582917,
    25165843,  50331653,  100663319, 201326611, 402653189,  805306457, 1610612741,
};

int IsPrime(uint32_t n) {
  if (n < 2) return 0;
  if (n < 4) return 1;
  if ((n & 1u) == 0) return 0;
  if (n == 5 || n == 7) return 1;
  if (n % 3 == 0) return 0;
  // Odd divisors from 5; the square is taken in 64 bits so that it cannot
  // wrap for n close to 2^32.
  for (uint64_t divisor = 5; divisor * divisor <= n; divisor += 2) {
    if (n % divisor == 0) return 0;
  }
  return 1;
}

uint32_t NextPrime(uint32_t n) {
  // 4294967291 is the largest prime below 2^32; stepping past it would wrap.
  constexpr uint32_t kLargestPrime = 4294967291u;
  if (n > kLargestPrime) return 0;
  uint32_t candidate = (n & 1u) != 0 ? n : n + 1;
  while (IsPrime(candidate) == 0) candidate += 2;
  return candidate;
}

}  // namespace base
}  // namespace libqeld
