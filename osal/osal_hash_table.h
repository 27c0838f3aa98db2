// OsalHashTable: a chained hash map from integer keys to pointers, used by the
// network loop for its socket watches. Keys are pointer-sized so a socket
// handle is its own key on 64-bit hosts too (no truncation, no false hits).
// Bucket counts come from the engine's hash-table prime table by position: at
// creation the
// first size strictly above the requested one, growing one size when the
// entry count passes four fifths of the buckets, and never beyond the last
// size.
// Not thread-safe: the owner serialises all calls.
#ifndef OSAL_OSAL_HASH_TABLE_H_
#define OSAL_OSAL_HASH_TABLE_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t OsalHashKey;
// Maps a key to a bucket index below `bucket_count`.
typedef uint32_t (*OsalHashFunction)(OsalHashKey key, uint32_t bucket_count);

typedef struct OsalHashEntry {
  OsalHashKey key;
  void* value;
  struct OsalHashEntry* next;
} OsalHashEntry;

typedef struct OsalHashTable {
  OsalHashFunction hash;
  OsalHashEntry** buckets;
  uint32_t count;
  uint32_t bucket_count;
  uint32_t size_index;       // position of bucket_count in the size table
  uint32_t last_size_index;  // position of the last size
  uint32_t threshold;        // grow when count exceeds this
  int can_grow;
} OsalHashTable;

enum { kOsalHashTableInserted = 0, kOsalHashTableNoMemory = 1, kOsalHashTableGrew = 3 };

// The default hash: the engine's 32-bit integer hash of the key's low 32
// bits, modulo the bucket count.
uint32_t OsalHashTableHashKey(OsalHashKey key, uint32_t bucket_count);

// Null when memory runs out; a null hash function selects the default.
OsalHashTable* OsalHashTableCreate(uint32_t requested_size, OsalHashFunction hash);
void OsalHashTableDestroy(OsalHashTable* table);
// Puts the entry at the head of its bucket; returns kOsalHashTableInserted,
// kOsalHashTableGrew when the table moved to the next size, or
// kOsalHashTableNoMemory.
int OsalHashTableInsert(OsalHashTable* table, OsalHashKey key, void* value);
// The value of the first entry with `key`, or null.
void* OsalHashTableFind(const OsalHashTable* table, OsalHashKey key);
// Unlinks the first entry with `key`; returns its value, or null.
void* OsalHashTableRemove(OsalHashTable* table, OsalHashKey key);
// Calls `visit` for every entry in bucket order, then chain order. The table
// must not change during the walk.
void OsalHashTableForEach(const OsalHashTable* table,
                          void (*visit)(OsalHashKey key, void* value, void* context),
                          void* context);

#ifdef __cplusplus
}
#endif

#endif  // OSAL_OSAL_HASH_TABLE_H_
