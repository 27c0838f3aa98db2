// The SXHD model container shared by the recogniser's model files, and the
// little-endian loads every model reader uses.
//
// Header (little-endian, offsets from the block start): magic "SXHD" at 0;
// u32 payload offset at 8 ("FAM": offset of the section name); an 8-byte
// NUL-padded type tag at 12 ("FAM", "CRJVSR", "DTM"); i16 version at 20; u32
// feature dimension at 32 ("CRJVSR" and "DTM"). Type-specific data follows.
//
// ModelBlock is a read-only view of a model block: its address and, when the
// caller knows it (mapped files, tests, fuzz targets), its size. Every load
// checks its extent against the size; a block given by address only has
// kUnknownBlockSize and is trusted for extents, while the readers still
// cross-check its own counts and offsets. Blocks sit at any alignment, so
// loads go through memcpy. No state; any thread.
#ifndef SPEECH_VOCREL_SXHD_H_
#define SPEECH_VOCREL_SXHD_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vocrel {

constexpr size_t kUnknownBlockSize = SIZE_MAX;

struct ModelBlock {
  const uint8_t* data = nullptr;
  size_t size = 0;

  ModelBlock() = default;
  ModelBlock(const void* address, size_t bytes) : data(static_cast<const uint8_t*>(address)), size(bytes) {}

  // True when `count` bytes from `offset` lie inside the block.
  bool Has(size_t offset, size_t count) const {
    return data != nullptr && offset <= size && count <= size - offset;
  }
  // The view from `offset` on (size reduced accordingly); empty when outside.
  ModelBlock From(size_t offset) const {
    if (!Has(offset, 0)) return ModelBlock();
    return ModelBlock(data + offset, size == kUnknownBlockSize ? kUnknownBlockSize : size - offset);
  }
  bool U8(size_t offset, uint8_t* v) const { return Load(offset, v); }
  bool U16(size_t offset, uint16_t* v) const { return Load(offset, v); }
  bool I16(size_t offset, int16_t* v) const { return Load(offset, v); }
  bool U32(size_t offset, uint32_t* v) const { return Load(offset, v); }
  bool I32(size_t offset, int32_t* v) const { return Load(offset, v); }

 private:
  template <typename T>
  bool Load(size_t offset, T* v) const {
    if (!Has(offset, sizeof(T))) return false;
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, data + offset, sizeof(T));
    uint64_t value = 0;
    for (size_t i = sizeof(T); i-- > 0;) value = (value << 8) | bytes[i];
    *v = static_cast<T>(value);
    return true;
  }
};

// Little-endian loads from memory the caller has checked.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t LoadI16(const uint8_t* p) { return static_cast<int16_t>(LoadU16(p)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }

constexpr size_t kSxhdHeaderSize = 160;
constexpr size_t kSxhdPayloadOffsetField = 8;
constexpr size_t kSxhdTagField = 12;
constexpr size_t kSxhdTagSize = 8;
constexpr size_t kSxhdVersionField = 20;
constexpr size_t kSxhdDimensionField = 32;

enum class SxhdTagCompare {
  kFirstEightBytes,  // bsr_strncmp over the 8-byte field
  kWholeString,      // bsr_strcmp of the NUL-terminated field
};

// Magic, tag and version check of a container header; false when any
// differs or the header lies outside the block.
bool SxhdCheck(const ModelBlock& block, const char* tag, SxhdTagCompare compare, int16_t version);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_SXHD_H_
