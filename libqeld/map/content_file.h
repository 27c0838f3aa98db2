// Helpers shared by the layered content files (buildings, landmarks, speed
// cameras): reading and writing a run of multi-byte counts and group
// descriptors, and arrays sized by a count from the file.
#ifndef LIBQELD_MAP_CONTENT_FILE_H_
#define LIBQELD_MAP_CONTENT_FILE_H_

#include <cstdint>
#include <initializer_list>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/multi_bit_group.h"
#include "libqeld/io/ostream_interface.h"

namespace libqeld {
namespace map {

// Reads the multi-byte values into `values`, then the group descriptors into
// `groups`, in order; the first failure ends the call with its code.
ErrorType DecodeCountsAndGroups(io::IStreamInterface* in, std::initializer_list<uint32_t*> values,
                                std::initializer_list<io::MultiBitGroup*> groups);
ErrorType EncodeCountsAndGroups(io::OStreamInterface* out, std::initializer_list<uint32_t> values,
                                std::initializer_list<const io::MultiBitGroup*> groups);

// Allocates `count` elements of `element_size` bytes from the memory
// manager; null when the byte size does not fit 32 bits or no memory is
// left. A count of 0 still gives a (minimal) block.
void* AllocateArray(uint32_t count, uint32_t element_size);
// Frees a block of AllocateArray (null is ignored) and clears the pointer.
template <class T>
void FreeArray(T** array);
// Grows a table of pointers, new entries null, so that it holds entry
// `index`: to twice its count or more, at most `max` entries; the new
// entries' bytes are added to `*bytes`. False (the table as it was) for an
// index at or past `max` or without memory.
template <class T>
bool GrowPointerTable(T*** table, uint32_t* count, uint32_t index, uint32_t max, uint64_t* bytes);

}  // namespace map
}  // namespace libqeld

#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace map {

template <class T>
void FreeArray(T** array) {
  if (*array != nullptr) memory::MemoryManager::GetInstance()->Free(*array);
  *array = nullptr;
}

template <class T>
bool GrowPointerTable(T*** table, uint32_t* count, uint32_t index, uint32_t max, uint64_t* bytes) {
  if (index < *count) return true;
  if (index >= max) return false;
  const uint32_t doubled = *count > max / 2 ? max : *count * 2;
  const uint32_t grown = index + 1 > doubled ? index + 1 : doubled;
  T** entries = static_cast<T**>(AllocateArray(grown, sizeof(T*)));
  if (entries == nullptr) return false;
  for (uint32_t i = 0; i < grown; ++i) entries[i] = i < *count ? (*table)[i] : nullptr;
  FreeArray(table);
  *table = entries;
  *bytes += uint64_t{grown - *count} * sizeof(T*);
  *count = grown;
  return true;
}

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_CONTENT_FILE_H_
