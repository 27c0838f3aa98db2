// HandleTable: the numbers Java holds in place of native objects. A JNI
// library registers each object it gives to Java and answers each native
// call's handle through the table, so a handle that was released, one that
// was never issued, or one of another class is recognised instead of being
// followed into freed or foreign memory.
//
// A handle is a positive 64-bit number: the slot number plus one in the low
// 32 bits, the slot's generation (1 .. 2^31 - 1) in the high 32 bits. A slot
// gets a new generation each time it is freed, so the handles it gave out
// before no longer match it. 0 and -1 are never handles.
//
// Each entry carries a type tag (TypeTag<T>()); a lookup names the tag it
// expects and a handle of another type does not match. An owner may lend out
// objects it keeps itself (an array of its own) as handles of their own:
// such a lent handle is looked up like any other, cannot be removed by
// itself, and dies with its owner's handle.
//
// The table owns nothing: Remove hands the object back to the caller, who
// frees it. Every member takes the table's mutex, so natives on any thread
// may use one table; using an object while another thread removes its handle
// remains the caller's error.
#ifndef SUPPORT_JNIHANDLE_HANDLE_TABLE_H_
#define SUPPORT_JNIHANDLE_HANDLE_TABLE_H_

#include <cstdint>
#include <mutex>
#include <vector>

namespace jnihandle {

// One distinct address per type.
template <class T>
const void* TypeTag() {
  static const char tag = 0;
  return &tag;
}

class HandleTable {
 public:
  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A new handle for `object` (not null) of type `tag`; 0 when the table
  // cannot grow (no memory, or every slot number in use).
  int64_t Add(const void* tag, void* object);

  // The object of `handle` when the handle is live and of type `tag`; null
  // otherwise.
  void* Find(int64_t handle, const void* tag) const;

  // Ends `handle` and every handle lent under it; answers its object, or
  // null (and ends nothing) when the handle is not live, not of type `tag`,
  // or lent.
  void* Remove(int64_t handle, const void* tag);

  // A handle for `object` of type `tag` lent by the live handle `owner`: the
  // one lent for the same object before, or a new one. 0 when the owner is
  // not live or the table cannot grow.
  int64_t Lend(int64_t owner, const void* tag, void* object);

  // Live handles, lent ones included.
  size_t LiveCount() const;

 private:
  struct Entry {
    void* object = nullptr;
    const void* tag = nullptr;
    uint32_t generation = 1;
    bool live = false;
    bool lent = false;
    std::vector<int64_t> lent_handles;  // handles lent under this one
  };

  // The index of the live entry of `handle`, or -1. Mutex held.
  int64_t IndexOf(int64_t handle) const;
  // A new entry; 0 when none can be made. Mutex held.
  int64_t AddLocked(const void* tag, void* object, bool lent);
  // Frees the entry at `index` for reuse under a new generation. Mutex held.
  void FreeLocked(size_t index);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> free_;  // indices of free entries, reused last-in first
  size_t live_ = 0;
};

}  // namespace jnihandle

#endif  // SUPPORT_JNIHANDLE_HANDLE_TABLE_H_
