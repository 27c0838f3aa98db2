/*
 * Carves a caller's buffer into a doubly linked chain of blocks and hands out their payloads.
 * MemMgr_Init lays one free block over the buffer, MemMgr_Malloc splits blocks off it, and
 * MemMgr_Free joins free neighbours again, so two free blocks never sit side by side. The record
 * holds the chain's ends and the free total, which must change together with the links.
 * MemAllocZeroed and MemRelease choose between this chain and the heap, so both must be given the
 * same manager.
 */
#include "speech/vocrel/mem_mgr.h"

#include <cstdlib>
#include <cstring>

namespace vocrel {
namespace {

struct Record {
  uint32_t first;
  uint32_t last;
  // Sum of the free blocks' payload sizes. Headers are not counted, so a split lowers it by the
  // new header as well.
  int32_t free_bytes;
};

struct Header {
  uint32_t used;
  int32_t size;
  uint32_t previous;
  uint32_t next;
};

static_assert(sizeof(Record) == kMemMgrRecordSize, "manager record layout");
static_assert(sizeof(Header) == kMemMgrBlockHeaderSize, "block header layout");

inline unsigned char* Base(MemMgr* m) { return reinterpret_cast<unsigned char*>(m); }
inline Record* RecordOf(MemMgr* m) { return reinterpret_cast<Record*>(m); }
inline Header* At(MemMgr* m, uint32_t offset) {
  // The record itself lies at offset 0, so no block can start there and 0 is free to mark the end
  // of the chain.
  return offset == 0 ? nullptr : reinterpret_cast<Header*>(Base(m) + offset);
}
inline uint32_t OffsetOf(MemMgr* m, const Header* h) {
  return static_cast<uint32_t>(reinterpret_cast<const unsigned char*>(h) - Base(m));
}
inline void* PayloadOf(Header* h) { return reinterpret_cast<unsigned char*>(h) + kMemMgrBlockHeaderSize; }

}  // namespace

MemMgr* MemMgr_Init(void* buffer, int32_t size) {
  if (buffer == nullptr || (reinterpret_cast<uintptr_t>(buffer) & 3u) != 0 || size <= 28) return nullptr;
  MemMgr* m = static_cast<MemMgr*>(buffer);
  Record* record = RecordOf(m);
  Header* block = reinterpret_cast<Header*>(Base(m) + kMemMgrRecordSize);
  block->used = 0;
  // 28 is the record plus the first block's header. A 102-byte buffer leaves 74, rounded down to a
  // payload of 72.
  block->size = (size - 28) & ~3;
  block->previous = 0;
  block->next = 0;
  record->first = record->last = kMemMgrRecordSize;
  record->free_bytes = block->size;
  return m;
}

void* MemMgr_Malloc(MemMgr* m, int32_t size) {
  if (m == nullptr || size < 0) return nullptr;
  Record* record = RecordOf(m);
  // Rounded in 64 bits, because adding 3 to a size near INT32_MAX would overflow. A size of 0
  // stays 0 and can still get a block.
  const int64_t rounded = (static_cast<int64_t>(size) + 3) & ~int64_t{3};
  // An early refusal only: the total may be spread over several blocks, so the walk below can
  // still find none large enough.
  if (rounded > record->free_bytes) return nullptr;
  const int32_t request = static_cast<int32_t>(rounded);
  for (Header* h = At(m, record->last); h != nullptr; h = At(m, h->previous)) {
    if (h->used != 0 || h->size < request) continue;
    // Splits only if more than 16 payload bytes remain after the new header; otherwise the whole
    // block goes out, slack included. From a lone free block of 72, a request of 12 leaves a tail
    // of 72 - 16 - 12 = 44, and the free total drops by 28 to 44.
    if (h->size - request > 32) {
      Header* rest = reinterpret_cast<Header*>(static_cast<unsigned char*>(PayloadOf(h)) + request);
      rest->used = 0;
      rest->size = h->size - kMemMgrBlockHeaderSize - request;
      rest->previous = OffsetOf(m, h);
      rest->next = h->next;
      if (Header* next = At(m, h->next)) next->previous = OffsetOf(m, rest);
      if (record->last == OffsetOf(m, h)) record->last = OffsetOf(m, rest);
      h->next = OffsetOf(m, rest);
      h->size = request;
      record->free_bytes -= request + kMemMgrBlockHeaderSize;
    } else {
      record->free_bytes -= h->size;
    }
    h->used = 1;
    return PayloadOf(h);
  }
  return nullptr;
}

void MemMgr_Free(MemMgr* m, void* payload) {
  if (m == nullptr || payload == nullptr) return;
  Record* record = RecordOf(m);
  Header* h = reinterpret_cast<Header*>(static_cast<unsigned char*>(payload) - kMemMgrBlockHeaderSize);
  Header* previous = At(m, h->previous);
  Header* next = At(m, h->next);
  const bool previous_free = previous != nullptr && previous->used == 0;
  const bool next_free = next != nullptr && next->used == 0;
  // Unlinks `gone` (which follows `keeper`) from the chain.
  auto absorb = [m, record](Header* keeper, Header* gone) {
    keeper->next = gone->next;
    if (Header* after = At(m, gone->next)) after->previous = OffsetOf(m, keeper);
    if (record->last == OffsetOf(m, gone)) record->last = OffsetOf(m, keeper);
  };
  if (previous_free && next_free) {
    // The payload of next is already in the free total, so only that of h and the two vanishing
    // headers are added to it.
    previous->size += h->size + next->size + 2 * kMemMgrBlockHeaderSize;
    record->free_bytes += h->size + 2 * kMemMgrBlockHeaderSize;
    // h must go first: absorbing it links previous to next, and the second call then unlinks next.
    // The other way round, previous would end up pointing at next again.
    absorb(previous, h);
    absorb(previous, next);
  } else if (previous_free) {
    previous->size += h->size + kMemMgrBlockHeaderSize;
    record->free_bytes += h->size + kMemMgrBlockHeaderSize;
    absorb(previous, h);
  } else if (next_free) {
    // The total needs the old size of h, so it is updated before h grows.
    record->free_bytes += h->size + kMemMgrBlockHeaderSize;
    h->size += next->size + kMemMgrBlockHeaderSize;
    h->used = 0;
    absorb(h, next);
  } else {
    h->used = 0;
    record->free_bytes += h->size;
  }
}

// Always moves to a new block, so old and new must fit at the same time. On failure the old
// payload stays valid and still belongs to the caller.
void* MemMgr_Realloc(MemMgr* m, void* payload, int32_t size) {
  if (m == nullptr || size < 1) return nullptr;
  void* fresh = MemMgr_Malloc(m, size);
  if (fresh == nullptr) return nullptr;
  if (payload != nullptr) {
    const Header* h =
        reinterpret_cast<const Header*>(static_cast<unsigned char*>(payload) - kMemMgrBlockHeaderSize);
    std::memcpy(fresh, payload, static_cast<size_t>(h->size < size ? h->size : size));
    MemMgr_Free(m, payload);
  }
  return fresh;
}

void* MemMgr_Calloc(MemMgr* m, int32_t count, int32_t size) {
  if (count < 0 || size < 0) return nullptr;
  const int64_t total = static_cast<int64_t>(count) * size;
  // A product past 32 bits must not wrap into a small block.
  if (total > INT32_MAX) return nullptr;
  void* p = MemMgr_Malloc(m, static_cast<int32_t>(total));
  if (p != nullptr) std::memset(p, 0, static_cast<size_t>(total));
  return p;
}

int32_t MemMgr_GetFreeSize(const MemMgr* m) {
  return m == nullptr ? 0 : reinterpret_cast<const Record*>(m)->free_bytes;
}

void* MemAllocZeroed(MemMgr* manager, size_t size) {
  if (manager != nullptr) {
    // The manager counts in int32_t, so a larger size is refused before the cast could cut it
    // short.
    if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
    return MemMgr_Calloc(manager, 1, static_cast<int32_t>(size));
  }
  // calloc may return null for 0 bytes, which would look like a failed allocation.
  return std::calloc(1, size == 0 ? 1 : size);
}

void MemRelease(MemMgr* manager, void* payload) {
  if (payload == nullptr) return;
  if (manager != nullptr) {
    MemMgr_Free(manager, payload);
  } else {
    std::free(payload);
  }
}

}  // namespace vocrel
