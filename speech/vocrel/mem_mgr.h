// MemMgr: the small first-fit allocator that every model object of the
// recogniser can be created in, laid out inside the caller's buffer.
//
// The buffer starts with the 12-byte manager record (first block, last block,
// free byte count); blocks follow in address order, each a 16-byte header
// (used flag, payload size, previous block, next block) and its payload. Links
// are 32-bit byte offsets from the start of the buffer (0 = none), so the
// record and header sizes are the same on 32- and 64-bit hosts. Payload sizes
// are multiples of 4 and payloads stay 4-aligned within a 4-aligned buffer.
// Allocation walks from the last block towards the first.
//
// The caller owns the buffer and keeps it alive while anything lives in it.
// Not locked: one recogniser thread at a time. Helpers Allocate/Release take
// the heap when the manager is none, as every model object does.
#ifndef SPEECH_VOCREL_MEM_MGR_H_
#define SPEECH_VOCREL_MEM_MGR_H_

#include <cstddef>
#include <cstdint>

namespace vocrel {

struct MemMgr;  // the buffer itself, seen as a manager

constexpr int32_t kMemMgrRecordSize = 12;
constexpr int32_t kMemMgrBlockHeaderSize = 16;

MemMgr* MemMgr_Init(void* buffer, int32_t size);
void* MemMgr_Malloc(MemMgr* manager, int32_t size);
void MemMgr_Free(MemMgr* manager, void* payload);
void* MemMgr_Realloc(MemMgr* manager, void* payload, int32_t size);
void* MemMgr_Calloc(MemMgr* manager, int32_t count, int32_t size);
// Bytes still free (the record's free count); 0 for none.
int32_t MemMgr_GetFreeSize(const MemMgr* manager);

// Zeroed memory from the manager, or from the heap when it is none.
void* MemAllocZeroed(MemMgr* manager, size_t size);
// Returns memory from MemAllocZeroed to where it came from; null is ignored.
void MemRelease(MemMgr* manager, void* payload);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_MEM_MGR_H_
