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

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_CONTENT_FILE_H_
