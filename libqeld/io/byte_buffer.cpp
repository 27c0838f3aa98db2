/*
 * Keeps a byte array in one memory-manager block; reserving and appending both resize through
 * Grow, which falls back to Release when left without a block.
 */
#include "libqeld/io/byte_buffer.h"

#include <cstring>

#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace io {

int ByteBuffer::Grow(uint32_t n) {
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  void* block = nullptr;
  if (n > 0) block = owned_ && data_ != nullptr ? manager->Realloc(data_, n) : manager->Alloc(n);
  // A size of 0 also lands here: the buffer is emptied, yet that counts as success.
  if (block == nullptr) {
    // A failed reallocation leaves the old block with us: free it rather
    // than forget it.
    Release();
    return n == 0 ? 0 : 1;
  }
  data_ = static_cast<uint8_t*>(block);
  owned_ = true;
  capacity_ = n;
  return 0;
}

int ByteBuffer::Reserve(uint32_t n) {
  const int result = Grow(n);
  // Grow leaves size_ alone on success, so a shrink must cut it here.
  if (result == 0 && size_ > capacity_) size_ = capacity_;
  return result;
}

int ByteBuffer::Append(const uint8_t* bytes, uint32_t n) {
  // Subtracting avoids a wrapped sum: 10 + (UINT32_MAX - 5) would give 4 and pass the capacity
  // test.
  if (n > UINT32_MAX - size_) return 1;
  if (size_ + n > capacity_ && Grow(size_ + n) != 0) return 1;
  if (n > 0) std::memcpy(data_ + size_, bytes, n);
  size_ += n;
  return 0;
}

void ByteBuffer::Release() {
  if (owned_ && data_ != nullptr) memory::MemoryManager::GetInstance()->Free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
  owned_ = true;
}

}  // namespace io
}  // namespace libqeld
