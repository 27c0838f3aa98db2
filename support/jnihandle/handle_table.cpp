/*
 * Issues and checks 64-bit handles that stand for object pointers. Public members take the mutex
 * once and then work through IndexOf, AddLocked and FreeLocked, which expect it held. Entries are
 * never erased: a freed one goes on the free list and is reused under its next generation. An
 * owner's entry lists the handles lent under it, and Remove uses that list to end them together.
 */
#include "support/jnihandle/handle_table.h"

#include <new>

namespace jnihandle {
namespace {

constexpr uint32_t kMaxGeneration = 0x7FFFFFFFu;
// Slot numbers plus one fill the low 32 bits.
constexpr size_t kMaxEntries = 0xFFFFFFFEu;

// Index 0 at generation 1 gives 0x100000001. Adding one keeps the low half nonzero, and the
// generation limit keeps the sign bit clear.
int64_t MakeHandle(size_t index, uint32_t generation) {
  return static_cast<int64_t>(static_cast<uint64_t>(generation) << 32 | static_cast<uint64_t>(index + 1));
}

}  // namespace

int64_t HandleTable::IndexOf(int64_t handle) const {
  if (handle <= 0) return -1;
  const uint64_t bits = static_cast<uint64_t>(handle);
  const uint64_t slot = bits & 0xFFFFFFFFu;
  const uint32_t generation = static_cast<uint32_t>(bits >> 32);
  if (slot == 0 || slot > entries_.size()) return -1;
  const Entry& entry = entries_[slot - 1];
  // A freed entry already carries its next generation, so the live check is needed as well as the
  // comparison.
  if (!entry.live || entry.generation != generation) return -1;
  return static_cast<int64_t>(slot - 1);
}

int64_t HandleTable::AddLocked(const void* tag, void* object, bool lent) {
  if (object == nullptr) return 0;
  size_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    if (entries_.size() >= kMaxEntries) return 0;
    try {
      // The free list gets its room first, so freeing never allocates.
      free_.reserve(entries_.size() + 1);
      entries_.emplace_back();
    } catch (const std::bad_alloc&) {
      return 0;
    }
    index = entries_.size() - 1;
  }
  Entry& entry = entries_[index];
  entry.object = object;
  entry.tag = tag;
  entry.live = true;
  entry.lent = lent;
  ++live_;
  // The generation is not set here: a new entry starts at 1 and a reused one got its value in
  // FreeLocked.
  return MakeHandle(index, entry.generation);
}

void HandleTable::FreeLocked(size_t index) {
  Entry& entry = entries_[index];
  entry.object = nullptr;
  entry.tag = nullptr;
  entry.live = false;
  entry.lent = false;
  entry.lent_handles.clear();
  entry.lent_handles.shrink_to_fit();
  entry.generation = entry.generation == kMaxGeneration ? 1 : entry.generation + 1;
  free_.push_back(static_cast<uint32_t>(index));
  --live_;
}

int64_t HandleTable::Add(const void* tag, void* object) {
  std::lock_guard<std::mutex> hold(mutex_);
  return AddLocked(tag, object, false);
}

void* HandleTable::Find(int64_t handle, const void* tag) const {
  std::lock_guard<std::mutex> hold(mutex_);
  const int64_t index = IndexOf(handle);
  if (index < 0) return nullptr;
  const Entry& entry = entries_[static_cast<size_t>(index)];
  return entry.tag == tag ? entry.object : nullptr;
}

void* HandleTable::Remove(int64_t handle, const void* tag) {
  std::lock_guard<std::mutex> hold(mutex_);
  const int64_t index = IndexOf(handle);
  if (index < 0) return nullptr;
  Entry& entry = entries_[static_cast<size_t>(index)];
  if (entry.tag != tag || entry.lent) return nullptr;
  // Read before FreeLocked clears the entry. Freeing lent entries in the loop never resizes
  // `entries_`, so `entry` stays valid.
  void* object = entry.object;
  for (int64_t lent : entry.lent_handles) {
    const int64_t lent_index = IndexOf(lent);
    if (lent_index >= 0) FreeLocked(static_cast<size_t>(lent_index));
  }
  FreeLocked(static_cast<size_t>(index));
  return object;
}

int64_t HandleTable::Lend(int64_t owner, const void* tag, void* object) {
  std::lock_guard<std::mutex> hold(mutex_);
  const int64_t owner_index = IndexOf(owner);
  // A lent handle cannot lend in turn, so lending is one level deep and Remove needs no recursion.
  if (owner_index < 0 || entries_[static_cast<size_t>(owner_index)].lent) return 0;
  for (int64_t lent : entries_[static_cast<size_t>(owner_index)].lent_handles) {
    const int64_t lent_index = IndexOf(lent);
    if (lent_index < 0) continue;
    const Entry& entry = entries_[static_cast<size_t>(lent_index)];
    if (entry.object == object && entry.tag == tag) return lent;
  }
  const int64_t handle = AddLocked(tag, object, true);
  if (handle == 0) return 0;
  try {
    // The entry vector may have moved: index it again.
    entries_[static_cast<size_t>(owner_index)].lent_handles.push_back(handle);
  } catch (const std::bad_alloc&) {
    // Undoes the new entry. Left live but unlisted, it could never be ended, since Remove refuses
    // lent handles and the owner would not know of it.
    FreeLocked(static_cast<size_t>(IndexOf(handle)));
    return 0;
  }
  return handle;
}

size_t HandleTable::LiveCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return live_;
}

}  // namespace jnihandle
