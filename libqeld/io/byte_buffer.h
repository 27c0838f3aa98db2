// ByteBuffer: a small growable array of raw bytes (no terminating NUL) from
// the memory manager: the text of a spelled name, the split form of Chinese
// text, formatted addresses, a connection's receive buffer. A plain value
// embedded in its owner; one thread at a time.
//
// Growth is to the exact size needed, never doubled. Results are 0 for
// success and 1 when memory runs out (callers make that kErrNoMemory); a
// buffer whose growth failed is empty again, its old block freed.
//
// Fields, in order: data (the block or null), size (bytes in use), owned
// (the block is the buffer's to free), capacity (bytes of the block).
#ifndef LIBQELD_IO_BYTE_BUFFER_H_
#define LIBQELD_IO_BYTE_BUFFER_H_

#include <cstdint>

namespace libqeld {
namespace io {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { Release(); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  // Makes the block exactly `n` bytes long, keeping the bytes that fit; a
  // size in use beyond `n` is cut to `n`.
  int Reserve(uint32_t n);
  // Appends `n` bytes after the bytes in use, growing to exactly the size
  // needed. 1 also when the new size would pass 32 bits (nothing changes).
  int Append(const uint8_t* bytes, uint32_t n);
  // Frees an owned block; the buffer is then new again.
  void Release();

  const uint8_t* Data() const { return data_; }
  uint8_t* Data() { return data_; }
  uint32_t Size() const { return size_; }
  uint32_t Capacity() const { return capacity_; }
  bool Owned() const { return owned_; }

 private:
  int Grow(uint32_t n);

  uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
  bool owned_ = true;
  uint32_t capacity_ = 0;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_BYTE_BUFFER_H_
