/*
 * Maps positive ints to object pointers through a table of slots guarded by one mutex. AddHandle
 * reuses a released slot before it grows the table, and RemoveHandle advances the slot's
 * generation so that the old int stops matching. The table never frees an object: RemoveHandle
 * gives the pointer back and its caller disposes of it.
 */
#include "speech/vocalbridge/int_handles.h"

#include <mutex>
#include <new>
#include <vector>

namespace speech {
namespace vocalbridge {
namespace {

constexpr size_t kMaxSlots = 0xFFFF;
// Fifteen bits, so the shift in MakeHandle never reaches the sign bit.
constexpr uint32_t kMaxGeneration = 0x7FFF;

struct Slot {
  void* object = nullptr;
  HandleKind kind = HandleKind::kRecognizer;
  uint32_t generation = 1;
  bool live = false;
};

std::mutex g_mutex;
std::vector<Slot> g_slots;
std::vector<size_t> g_free;

// Index 4 in generation 3 gives (3 << 16) | 5 = 196613.
int32_t MakeHandle(size_t index) {
  return static_cast<int32_t>((g_slots[index].generation << 16) | static_cast<uint32_t>(index + 1));
}

// The index of the live slot of `handle` of `kind`, or -1. Mutex held.
long IndexOf(HandleKind kind, int32_t handle) {
  if (handle <= 0) return -1;
  size_t index = (static_cast<uint32_t>(handle) & 0xFFFF);
  if (index == 0 || index > g_slots.size()) return -1;
  --index;
  const Slot& slot = g_slots[index];
  // Rebuilding the int catches an old generation: once slot 0 is released and reused, 65537 is
  // refused and 131073 matches.
  if (!slot.live || slot.kind != kind || MakeHandle(index) != handle) return -1;
  return static_cast<long>(index);
}

}  // namespace

int32_t AddHandle(HandleKind kind, void* object) {
  if (object == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  size_t index;
  if (!g_free.empty()) {
    index = g_free.back();
    g_free.pop_back();
  } else {
    if (g_slots.size() >= kMaxSlots) return 0;
    try {
      g_slots.emplace_back();
      // Leaves room for all slots to be free at once, so RemoveHandle never has to allocate.
      g_free.reserve(g_slots.size());
    } catch (const std::bad_alloc&) {
      return 0;
    }
    index = g_slots.size() - 1;
  }
  Slot& slot = g_slots[index];
  slot.object = object;
  slot.kind = kind;
  slot.live = true;
  return MakeHandle(index);
}

void* FindHandle(HandleKind kind, int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  long index = IndexOf(kind, handle);
  return index < 0 ? nullptr : g_slots[static_cast<size_t>(index)].object;
}

void* RemoveHandle(HandleKind kind, int32_t handle) {
  std::lock_guard<std::mutex> lock(g_mutex);
  long index = IndexOf(kind, handle);
  if (index < 0) return nullptr;
  Slot& slot = g_slots[static_cast<size_t>(index)];
  void* object = slot.object;
  slot.object = nullptr;
  slot.live = false;
  slot.generation = slot.generation >= kMaxGeneration ? 1 : slot.generation + 1;
  g_free.push_back(static_cast<size_t>(index));  // room reserved when the slot was made
  return object;
}

}  // namespace vocalbridge
}  // namespace speech
