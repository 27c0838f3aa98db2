/*
 * Keeps entries in singly linked chains under an array of buckets and moves them to a larger array
 * as the table fills. The stored hash function picks a bucket from the key and the current bucket
 * count, so find, insert and remove must all use it, and Grow must rehash every entry when the
 * count changes. The table owns its entries and bucket array but not the values, which it only
 * hands back.
 */
#include "osal/osal_hash_table.h"

#include <stdlib.h>

#include "libqeld/base/hashes.h"
#include "libqeld/base/primes.h"

using libqeld::base::kHashTablePrimeCount;
using libqeld::base::kHashTablePrimes;

// Keys that differ only above bit 31 share a bucket; they stay distinct because find and remove
// compare the whole key.
uint32_t OsalHashTableHashKey(OsalHashKey key, uint32_t bucket_count) {
  return libqeld::base::HashUint32(static_cast<uint32_t>(key), bucket_count);
}

namespace {

// Rounds down: 13 buckets give 52 / 5 = 10, so the eleventh entry would trigger growth.
uint32_t ThresholdOf(uint32_t bucket_count) { return bucket_count * 4 / 5; }

}  // namespace

OsalHashTable* OsalHashTableCreate(uint32_t requested_size, OsalHashFunction hash) {
  OsalHashTable* table = static_cast<OsalHashTable*>(calloc(1, sizeof(OsalHashTable)));
  if (table == nullptr) return nullptr;
  uint32_t index = 0;
  // Stops at the last size even when the request is larger; a request equal to a size takes the
  // next one.
  while (index + 1 < kHashTablePrimeCount && kHashTablePrimes[index] <= requested_size) {
    ++index;
  }
  table->hash = hash != nullptr ? hash : OsalHashTableHashKey;
  table->bucket_count = kHashTablePrimes[index];
  table->size_index = index;
  table->last_size_index = kHashTablePrimeCount - 1;
  table->threshold = ThresholdOf(table->bucket_count);
  table->can_grow = index < table->last_size_index;
  table->buckets = static_cast<OsalHashEntry**>(calloc(table->bucket_count, sizeof(OsalHashEntry*)));
  if (table->buckets == nullptr) {
    free(table);
    return nullptr;
  }
  return table;
}

void OsalHashTableDestroy(OsalHashTable* table) {
  if (table == nullptr) return;
  for (uint32_t i = 0; i < table->bucket_count; ++i) {
    OsalHashEntry* entry = table->buckets[i];
    while (entry != nullptr) {
      OsalHashEntry* next = entry->next;
      free(entry);
      entry = next;
    }
  }
  free(table->buckets);
  free(table);
}

namespace {

// Moves every entry into a bucket array of the next size. Returns 0 when the
// new array cannot be allocated (the table stays as it was).
int Grow(OsalHashTable* table) {
  // Call only while can_grow is set, otherwise this index runs past the last size.
  uint32_t index = table->size_index + 1;
  uint32_t bucket_count = kHashTablePrimes[index];
  OsalHashEntry** buckets = static_cast<OsalHashEntry**>(calloc(bucket_count, sizeof(OsalHashEntry*)));
  if (buckets == nullptr) return 0;
  for (uint32_t i = 0; i < table->bucket_count; ++i) {
    OsalHashEntry* entry = table->buckets[i];
    while (entry != nullptr) {
      OsalHashEntry* next = entry->next;
      uint32_t b = table->hash(entry->key, bucket_count);
      // Pushing at the head reverses the order of entries that came from one chain, duplicates of
      // a key included.
      entry->next = buckets[b];
      buckets[b] = entry;
      entry = next;
    }
  }
  free(table->buckets);
  table->buckets = buckets;
  table->bucket_count = bucket_count;
  table->size_index = index;
  table->threshold = ThresholdOf(bucket_count);
  if (index >= table->last_size_index) table->can_grow = 0;
  return 1;
}

}  // namespace

// Does not look for an existing key, so a duplicate makes a second entry.
int OsalHashTableInsert(OsalHashTable* table, OsalHashKey key, void* value) {
  OsalHashEntry* entry = static_cast<OsalHashEntry*>(malloc(sizeof(OsalHashEntry)));
  if (entry == nullptr) return kOsalHashTableNoMemory;
  uint32_t b = table->hash(key, table->bucket_count);
  entry->key = key;
  entry->value = value;
  entry->next = table->buckets[b];
  table->buckets[b] = entry;
  ++table->count;
  // When Grow fails the entry is still inserted, and the next insertion tries to grow again.
  if (table->can_grow && table->count > table->threshold && Grow(table)) {
    return kOsalHashTableGrew;
  }
  return kOsalHashTableInserted;
}

void* OsalHashTableFind(const OsalHashTable* table, OsalHashKey key) {
  for (OsalHashEntry* entry = table->buckets[table->hash(key, table->bucket_count)];
       entry != nullptr; entry = entry->next) {
    if (entry->key == key) return entry->value;
  }
  return nullptr;
}

void* OsalHashTableRemove(OsalHashTable* table, OsalHashKey key) {
  // link addresses the pointer that leads to the entry, so removing the first of a chain needs no
  // special case.
  OsalHashEntry** link = &table->buckets[table->hash(key, table->bucket_count)];
  for (; *link != nullptr; link = &(*link)->next) {
    OsalHashEntry* entry = *link;
    if (entry->key == key) {
      void* value = entry->value;
      *link = entry->next;
      free(entry);
      --table->count;
      return value;
    }
  }
  return nullptr;
}

void OsalHashTableForEach(const OsalHashTable* table,
                          void (*visit)(OsalHashKey key, void* value, void* context),
                          void* context) {
  for (uint32_t i = 0; i < table->bucket_count; ++i) {
    for (OsalHashEntry* entry = table->buckets[i]; entry != nullptr; entry = entry->next) {
      visit(entry->key, entry->value, context);
    }
  }
}
