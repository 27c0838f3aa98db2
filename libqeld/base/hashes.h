// Integer and string hashes that the engine's hash tables use to pick a
// bucket. Each key type has a plain form (the mixed value) and a bucket form
// (the mixed value modulo the bucket count, which must not be 0). Keys of 16
// and 32 bits go through Thomas Wang's 32-bit mix; 64-bit keys, and signed
// 32-bit keys used as 64-bit keys, through his 64-to-32-bit mix, whose bucket
// form reduces the whole 64-bit result. Pure functions; any thread may call
// them.
#ifndef LIBQELD_BASE_HASHES_H_
#define LIBQELD_BASE_HASHES_H_

#include <cstdint>

namespace libqeld {
namespace base {

// The two mixes themselves.
uint32_t Mix32(uint32_t key);
uint64_t Mix64(uint64_t key);

// 16-bit keys, widened to 32 bits (sign- or zero-extended).
uint32_t HashInt16(int16_t key);
uint32_t HashInt16(int16_t key, uint32_t bucket_count);
uint32_t HashUint16(uint16_t key);
uint32_t HashUint16(uint16_t key, uint32_t bucket_count);

// 32-bit keys and pointers, as is. A pointer is hashed by its low 32 bits.
uint32_t HashUint32(uint32_t key);
uint32_t HashUint32(uint32_t key, uint32_t bucket_count);
uint32_t HashInt32(int32_t key);
uint32_t HashInt32(int32_t key, uint32_t bucket_count);
uint32_t HashPointer(const void* key);
uint32_t HashPointer(const void* key, uint32_t bucket_count);

// A signed 32-bit key taken as a 64-bit key (sign-extended).
uint32_t HashInt32As64(int32_t key);
uint32_t HashInt32As64(int32_t key, uint32_t bucket_count);

// 64-bit keys.
uint32_t HashUint64(uint64_t key);
uint32_t HashUint64(uint64_t key, uint32_t bucket_count);
uint32_t HashInt64(int64_t key);
uint32_t HashInt64(int64_t key, uint32_t bucket_count);

// djb2 over the bytes of the NUL-terminated `text` (taken unsigned), modulo
// `bucket_count`. A null text hashes as the empty text.
uint32_t HashString(const char* text, uint32_t bucket_count);

}  // namespace base
}  // namespace libqeld

#endif  // LIBQELD_BASE_HASHES_H_
