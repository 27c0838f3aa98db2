/*
 * Turns integer, pointer and string keys into bucket numbers. An integer or pointer key is brought
 * to the width its mix takes and scrambled by Mix32 or Mix64; the bucket forms then pass the
 * result through Reduce, which brings it into 0 to bucket_count - 1. The string hash skips the
 * mixes and reduces its own running value.
 */
#include "libqeld/base/hashes.h"

#include <cstdint>

namespace libqeld {
namespace base {
namespace {

// A table without buckets has no slot to pick; 0 instead of a division trap.
uint32_t Reduce(uint64_t hash, uint32_t bucket_count) {
  return bucket_count == 0 ? 0 : static_cast<uint32_t>(hash % bucket_count);
}

}  // namespace

uint32_t Mix32(uint32_t key) {
  key = ~key + (key << 15);
  key ^= key >> 12;
  key += key << 2;
  key ^= key >> 4;
  // Same as key + (key << 3) + (key << 11), modulo 2^32.
  key *= 2057u;
  key ^= key >> 16;
  return key;
}

uint64_t Mix64(uint64_t key) {
  key = ~key + (key << 18);
  key ^= key >> 31;
  key *= 21u;
  key ^= key >> 11;
  key += key << 6;
  key ^= key >> 22;
  return key;
}

// Sign extension comes first, so -1 is mixed as 0xFFFFFFFF while HashUint16(65535) mixes
// 0x0000FFFF: equal 16-bit patterns hash as different keys.
uint32_t HashInt16(int16_t key) { return Mix32(static_cast<uint32_t>(static_cast<int32_t>(key))); }
uint32_t HashInt16(int16_t key, uint32_t bucket_count) { return Reduce(HashInt16(key), bucket_count); }
uint32_t HashUint16(uint16_t key) { return Mix32(key); }
uint32_t HashUint16(uint16_t key, uint32_t bucket_count) { return Reduce(HashUint16(key), bucket_count); }

uint32_t HashUint32(uint32_t key) { return Mix32(key); }
uint32_t HashUint32(uint32_t key, uint32_t bucket_count) { return Reduce(Mix32(key), bucket_count); }
uint32_t HashInt32(int32_t key) { return Mix32(static_cast<uint32_t>(key)); }
uint32_t HashInt32(int32_t key, uint32_t bucket_count) { return Reduce(HashInt32(key), bucket_count); }
uint32_t HashPointer(const void* key) {
  return Mix32(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)));
}
uint32_t HashPointer(const void* key, uint32_t bucket_count) {
  return Reduce(HashPointer(key), bucket_count);
}

// The 64-bit bucket forms reduce the whole mixed value, not its low half.
uint32_t HashInt32As64(int32_t key) { return HashInt64(key); }
uint32_t HashInt32As64(int32_t key, uint32_t bucket_count) { return HashInt64(key, bucket_count); }
uint32_t HashUint64(uint64_t key) { return static_cast<uint32_t>(Mix64(key)); }
// For a mixed value of 2^32 + 5 and 10 buckets this gives 1, while reducing the plain form's
// result would give 5, so the two must not be interchanged.
uint32_t HashUint64(uint64_t key, uint32_t bucket_count) { return Reduce(Mix64(key), bucket_count); }
uint32_t HashInt64(int64_t key) { return HashUint64(static_cast<uint64_t>(key)); }
uint32_t HashInt64(int64_t key, uint32_t bucket_count) {
  return HashUint64(static_cast<uint64_t>(key), bucket_count);
}

uint32_t HashString(const char* text, uint32_t bucket_count) {
  uint32_t hash = 5381;
  if (text != nullptr) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
      // "a" gives 5381 * 33 + 97 = 177670, which is bucket 18 of 23.
      hash = hash * 33u + *p;
    }
  }
  return Reduce(hash, bucket_count);
}

}  // namespace base
}  // namespace libqeld
