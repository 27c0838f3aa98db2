/*
 * Reads PVR containers from memory or a stream, keeps their pixels and writes them back. A Texture
 * holds a counted Resource with one pixel block and a table of levels that point into that block.
 * Construct must come before any load. Both container loaders check the header and sizes first,
 * copy the pixels into a new block and end in AdoptContainer, which builds the table through
 * LoadMipmaps. Serialize reverses this from the table and the stored engine format.
 */
#include "libqeld/graphics/scene/texture.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/ostream_interface.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace graphics {
namespace scene {

namespace {
uint8_t* AllocateBlock(uint32_t size) {
  return static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(size));
}
// Pixel blocks and level tables both come from the memory manager and must go back through it, not
// through delete.
void FreeBlock(void* block) {
  if (block != nullptr) memory::MemoryManager::GetInstance()->Free(block);
}
// Assembles the value byte by byte, so neither alignment nor the host's byte order matters: 01 02
// 00 00 gives 513. The casts come before the shifts because a top byte of 128 or more would not
// fit a signed int.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Channel names (first channel in the lowest byte) and widths.
constexpr uint32_t kRgba = 0x61626772;
constexpr uint32_t kRgb = 0x00626772;
constexpr uint32_t kL = 0x0000006C;
constexpr uint32_t kLa = 0x0000616C;
constexpr uint32_t kA = 0x00000061;
constexpr uint32_t kChannelTypeUnsignedByteNorm = 0;
constexpr uint32_t kChannelTypeUnsignedShortNorm = 4;

// Bits per pixel of the predefined formats 0..31.
constexpr uint32_t kPredefinedBits[32] = {2, 2, 4, 4, 2, 4, 4, 4, 8, 8, 8, 8, 4, 8, 0, 0,
                                          16, 16, 1, 0, 0, 0, 4, 8, 4, 4, 4, 8, 8, 0, 4, 8};

// The minimum block of a predefined format and the bits it counts with.
void PredefinedBlock(uint32_t format, uint32_t* block_width, uint32_t* block_height, uint32_t* bits) {
  *bits = format < 32 ? kPredefinedBits[format] : 0;
  *block_width = 1;
  *block_height = 1;
  // Compressed data is stored in whole blocks, so a level smaller than this minimum still takes up
  // one. A format above 31 gets 0 bits, which makes its levels 0 bytes long.
  if (format <= 1) {
    *block_width = 16;
    *block_height = 8;
  } else if (format <= 3) {
    *block_width = 8;
    *block_height = 8;
  } else if (format == 4) {
    *block_width = 8;
    *block_height = 4;
  } else if ((format >= 5 && format <= 13) || format == 31) {
    *block_width = 4;
    *block_height = 4;
  } else if (format == 16 || format == 17 || format == 20 || format == 21) {
    *block_width = 2;
    *block_height = 1;
    *bits = kPredefinedBits[2];
  } else if (format == 18) {
    *block_width = 8;
    *block_height = 1;
    *bits = kPredefinedBits[8];
  }
}

// max(size >> level, 1) without shifting by 32 or more.
uint32_t LevelExtent(uint32_t size, uint32_t level) {
  const uint32_t shifted = level >= 32 ? 0 : size >> level;
  // Small levels stop at one pixel: size 5 gives 5, 2, 1, 1 for levels 0 to 3.
  return shifted != 0 ? shifted : 1;
}

// 5 with a block of 4 gives 8. Near the top of the 32-bit range the addition wraps and the result
// is 0, which LevelSize relies on to notice it.
uint32_t RoundUp(uint32_t value, uint32_t block) { return (value + block - 1) / block * block; }

}  // namespace

// Reads bytes 0 to 51 without any check, so the caller must have that many. It judges no value
// either; the loaders do that.
PvrHeader PvrHeader::Parse(const uint8_t* bytes) {
  PvrHeader h;
  h.version = Le32(bytes);
  h.flags = Le32(bytes + 4);
  // The low word holds a predefined format number or the channel names, the high word the channel
  // widths. A high word of zero tells the first case from the second.
  h.pixel_format = static_cast<uint64_t>(Le32(bytes + 8)) | static_cast<uint64_t>(Le32(bytes + 12)) << 32;
  h.colour_space = Le32(bytes + 16);
  h.channel_type = Le32(bytes + 20);
  h.height = Le32(bytes + 24);
  h.width = Le32(bytes + 28);
  h.depth = Le32(bytes + 32);
  h.surface_count = Le32(bytes + 36);
  h.face_count = Le32(bytes + 40);
  h.mip_count = Le32(bytes + 44);
  h.metadata_size = Le32(bytes + 48);
  return h;
}

// Maps the container's format to the engine's code, or to kPixelFormatInvalid. Any format added
// here also needs a row in the table in Serialize, or it could be loaded but not written.
uint64_t PvrHeader::EngineFormat() const {
  const uint32_t low = static_cast<uint32_t>(pixel_format);
  const uint32_t widths = static_cast<uint32_t>(pixel_format >> 32);
  if (widths == 0) {
    switch (low) {
      case 0: return kPixelFormatPvrtc2Rgb;
      case 1: return kPixelFormatPvrtc2Rgba;
      case 2: return kPixelFormatPvrtc4Rgb;
      case 3: return kPixelFormatPvrtc4Rgba;
      case 30: return kPixelFormatAtcRgb;
      case 31: return kPixelFormatAtcRgbaExplicit;
      default: return kPixelFormatInvalid;
    }
  }
  // Each byte of widths belongs to the channel name in the same byte of low, so 0x00050605 with
  // kRgb means 5 red, 6 green and 5 blue bits. The 4444, luminance and alpha formats match with
  // any channel type, while the others also demand theirs.
  if (low == kRgba && widths == 0x04040404) return kPixelFormatRgba4444;
  if (low == kRgba && widths == 0x01050505 && channel_type == kChannelTypeUnsignedShortNorm) {
    return kPixelFormatRgba5551;
  }
  if (low == kRgba && widths == 0x08080808 && channel_type == kChannelTypeUnsignedByteNorm) {
    return kPixelFormatRgba8888;
  }
  if (low == kRgb && widths == 0x00050605 && channel_type == kChannelTypeUnsignedShortNorm) {
    return kPixelFormatRgb565;
  }
  if (low == kRgb && widths == 0x00080808 && channel_type == kChannelTypeUnsignedByteNorm) {
    return kPixelFormatRgb888;
  }
  if (low == kL && widths == 0x00000008) return kPixelFormatLuminance8;
  if (low == kLa && widths == 0x00000808) return kPixelFormatLuminanceAlpha88;
  if (low == kA && widths == 0x00000008) return kPixelFormatAlpha8;
  return kPixelFormatInvalid;
}

// Bytes of one level, with `*size` left untouched on false. A 5 x 3 image of 16-bit pixels has a
// level 1 of 2 x 1 pixels, so 32 bits or 4 bytes. For predefined format 2, even a 1 x 1 level
// counts as 8 x 8 at 4 bits, so 32 bytes.
bool PvrHeader::LevelSize(uint32_t level, uint64_t* size) const {
  uint32_t width = LevelExtent(this->width, level);
  uint32_t height = LevelExtent(this->height, level);
  uint32_t bits = 0;
  const uint32_t widths = static_cast<uint32_t>(pixel_format >> 32);
  if (widths == 0) {
    uint32_t block_width = 1;
    uint32_t block_height = 1;
    PredefinedBlock(static_cast<uint32_t>(pixel_format), &block_width, &block_height, &bits);
    width = RoundUp(width, block_width);
    height = RoundUp(height, block_height);
    // LevelExtent never gives 0, so a zero here can only come from the wrap in RoundUp.
    if (width == 0 || height == 0) return false;  // rounding ran past 32 bits
  } else {
    // Sums the four width bytes: 0x00050605 gives 16 bits per pixel.
    for (int i = 0; i < 4; ++i) bits += (widths >> (8 * i)) & 0xFF;
  }
  uint64_t product = 0;
  // All four factors derive from the container, and their product can exceed even 64 bits. A
  // wrapped product would look like a small level and get past the length checks of the loaders.
  if (__builtin_mul_overflow(static_cast<uint64_t>(width), static_cast<uint64_t>(height), &product) ||
      __builtin_mul_overflow(product, static_cast<uint64_t>(depth), &product) ||
      __builtin_mul_overflow(product, static_cast<uint64_t>(bits), &product)) {
    return false;
  }
  *size = product / 8;
  return true;
}

namespace {

// The bytes of every level; false (kErrInvalidSize) when the sum does not
// fit the 32-bit data size.
bool TotalSize(const PvrHeader& header, uint32_t* total) {
  // A single level is below 2^61 bytes, and the sum is tested after each one, so the 64-bit
  // addition cannot wrap before the test.
  uint64_t sum = 0;
  for (uint32_t i = 0; i < header.LevelCount(); ++i) {
    uint64_t size = 0;
    if (!header.LevelSize(i, &size)) return false;
    sum += size;
    if (sum > UINT32_MAX) return false;
  }
  *total = static_cast<uint32_t>(sum);
  return true;
}

}  // namespace

Texture::Resource::~Resource() { ReleasePixelData(); }

// A borrowed block is left to its owner, while the level table is always freed. The pointers are
// cleared, so a second call does nothing, and the container loaders see the resource as empty
// again.
void Texture::Resource::ReleasePixelData() {
  if (!borrowed) FreeBlock(data);
  data = nullptr;
  data_size = 0;
  FreeBlock(levels);
  levels = nullptr;
}

Texture::~Texture() {
  // Drops only this texture's reference. The pixels are freed by the Resource's destructor, once
  // the object itself is destroyed.
  if (resource_ != nullptr) resource_->Release();
}

ErrorType Texture::Construct() {
  // A second resource would overwrite the pointer and lose the reference to the first.
  if (resource_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  resource_ = new Resource();
  if (resource_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

// Sets up a single level from raw pixels and, unlike the container loaders, replaces content
// already present. With `copy` false the resource keeps `data` itself, and ReleasePixelData later
// frees it unless borrowed is set, so the block must then come from the memory manager. On an
// error it stays the caller's. The stored pixel format is not changed here.
ErrorType Texture::LoadFromMemory(uint8_t* data, uint32_t size, uint32_t width, uint32_t height, bool copy) {
  if (resource_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  uint8_t* block = data;
  if (copy) {
    block = AllocateBlock(size);
    if (block == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    std::memcpy(block, data, size);
  }
  Level* levels = static_cast<Level*>(memory::MemoryManager::GetInstance()->Alloc(sizeof(Level)));
  if (levels == nullptr) {
    if (copy) FreeBlock(block);
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The old pixels go only after both allocations have succeeded, so a failure leaves the texture
  // as it was. It also lets a copy be made from the very block that is released here.
  resource_->ReleasePixelData();
  resource_->data = block;
  resource_->data_size = size;
  resource_->width = width;
  resource_->height = height;
  resource_->levels = levels;
  resource_->level_count = 1;
  levels[0] = Level{block, size, width, height};
  return kErrNone;
}

// Builds the table over a block already stored in the resource, so `data` must be set first.
// Levels lie one after another without gaps: a 4 x 4 image with 32-bit pixels and three levels has
// sizes 64, 16 and 4 at offsets 0, 64 and 80.
ErrorType Texture::LoadMipmaps(const PvrHeader& header) {
  const uint32_t count = header.LevelCount();
  Level* levels = nullptr;
  if (count > 0) {
    levels = static_cast<Level*>(memory::MemoryManager::GetInstance()->Alloc(sizeof(Level) * count));
    if (levels == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
  }
  // Freed only once the new table exists. A count of zero leaves the table null, which Serialize
  // answers with kErrNotLoaded.
  FreeBlock(resource_->levels);
  resource_->levels = levels;
  resource_->level_count = static_cast<uint8_t>(count);
  uint64_t offset = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t size = 0;
    header.LevelSize(i, &size);  // checked by the loaders before
    levels[i] = Level{resource_->data + offset, static_cast<uint32_t>(size), LevelExtent(header.width, i),
                      LevelExtent(header.height, i)};
    offset += size;
  }
  return kErrNone;
}

// The container is only read and remains the caller's. Nothing in the resource changes until all
// checks and the copy are done, so every error before AdoptContainer leaves the texture empty and
// ready for another attempt.
ErrorType Texture::LoadPVRTCFromMemory(const uint8_t* container, uint32_t length) {
  if (resource_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (resource_->data != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyLoaded);
    return kErrAlreadyLoaded;
  }
  if (container == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (length < PvrHeader::kSize) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  const PvrHeader header = PvrHeader::Parse(container);
  if (header.version != PvrHeader::kVersion || header.surface_count != 1 || header.face_count != 1) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  // Header, metadata and every level must lie within the container.
  uint32_t total = 0;
  // Added in 64 bits because a metadata size near 2^32 would wrap a 32-bit sum and make the data
  // seem to start inside the container.
  const uint64_t data_start = static_cast<uint64_t>(PvrHeader::kSize) + header.metadata_size;
  if (!TotalSize(header, &total) || data_start + total > length) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  // An empty total still gets one byte, so `data` is not null and the texture counts as loaded.
  uint8_t* block = AllocateBlock(total != 0 ? total : 1);
  if (block == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  std::memcpy(block, container + data_start, total);
  return AdoptContainer(header, block, total);
}

// Reads from the stream's current position, so the container may lie inside a larger stream. After
// an error the position is not put back.
ErrorType Texture::LoadPVRTC(io::IStreamInterface* stream) {
  if (resource_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (resource_->data != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyLoaded);
    return kErrAlreadyLoaded;
  }
  uint8_t bytes[PvrHeader::kSize];
  uint32_t read = 0;
  ErrorType error_ck = stream->ReadBytes(bytes, PvrHeader::kSize, &read);
  // A short read can come back with kErrNone, so the count is compared as well.
  if (error_ck == kErrNone && read != PvrHeader::kSize) error_ck = kErrEndOfStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const PvrHeader header = PvrHeader::Parse(bytes);
  if (header.version != PvrHeader::kVersion || header.EngineFormat() == kPixelFormatInvalid ||
      header.surface_count != 1 || header.face_count != 1) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  // What the stream still holds bounds the metadata and the levels.
  uint32_t position = 0;
  uint32_t size = 0;
  error_ck = stream->Tell(&position);
  if (error_ck == kErrNone) error_ck = stream->Size(&size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t total = 0;
  // The position test must come first, since size - position is unsigned and would wrap to a huge
  // remainder. With size 1000 and position 100, metadata and levels together may take 900 bytes.
  // Checking this before the allocation keeps a false header from asking for memory the stream
  // could never fill.
  if (!TotalSize(header, &total) || position > size ||
      static_cast<uint64_t>(header.metadata_size) + total > size - position) {
    QELD_ERROR_LINE(kErrInvalidSize);
    return kErrInvalidSize;
  }
  error_ck = stream->Skip(header.metadata_size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint8_t* block = AllocateBlock(total != 0 ? total : 1);
  if (block == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = stream->ReadBytes(block, total, &read);
  if (error_ck == kErrNone && read != total) error_ck = kErrEndOfStream;
  if (error_ck != kErrNone) {
    // Until AdoptContainer takes the block, this function owns it and must free it on failure.
    FreeBlock(block);
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return AdoptContainer(header, block, total);
}

// Takes over `block`, which must come from the memory manager. If the table cannot be allocated,
// the block stays with the resource and is freed along with it, so callers must not free it after
// an error.
ErrorType Texture::AdoptContainer(const PvrHeader& header, uint8_t* block, uint32_t total) {
  resource_->width = header.width;
  resource_->height = header.height;
  resource_->container = 1;
  resource_->pixel_format = header.EngineFormat();
  // Must be set before LoadMipmaps, which computes the level pointers from it.
  resource_->data = block;
  resource_->data_size = total;
  ErrorType error_ck = LoadMipmaps(header);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Writes a 52-byte header and then each level in table order. Metadata from the loaded container
// is not kept, so a texture that is read and written again comes out without it.
ErrorType Texture::Serialize(io::OStreamInterface* stream) const {
  if (resource_ == nullptr || resource_->levels == nullptr) {
    QELD_ERROR_LINE(kErrNotLoaded);
    return kErrNotLoaded;
  }
  // The engine code back to the container's pixel format and channel type.
  static const struct {
    // Each pvr value has the channel widths in its high word and the names in its low word, or
    // just the predefined number, which is the split EngineFormat reads.
    uint64_t code;
    uint64_t pvr;
    uint32_t channel_type;
  } kFormats[] = {
      {kPixelFormatRgba4444, 0x0404040400000000ull | kRgba, 4},
      {kPixelFormatRgba5551, 0x0105050500000000ull | kRgba, 4},
      {kPixelFormatRgba8888, 0x0808080800000000ull | kRgba, 0},
      {kPixelFormatRgb565, 0x0005060500000000ull | kRgb, 4},
      {kPixelFormatRgb888, 0x0008080800000000ull | kRgb, 0},
      {kPixelFormatLuminance8, 0x0000000800000000ull | kL, 0},
      {kPixelFormatLuminanceAlpha88, 0x0000080800000000ull | kLa, 0},
      {kPixelFormatAlpha8, 0x0000000800000000ull | kA, 0},
      {kPixelFormatPvrtc2Rgb, 0, 0},
      {kPixelFormatPvrtc2Rgba, 1, 0},
      {kPixelFormatPvrtc4Rgb, 2, 0},
      {kPixelFormatPvrtc4Rgba, 3, 0},
      {kPixelFormatAtcRgb, 30, 0},
      {kPixelFormatAtcRgbaExplicit, 31, 0},
  };
  uint64_t pvr = 0;
  uint32_t channel_type = 0;
  bool known = false;
  for (const auto& f : kFormats) {
    if (f.code == resource_->pixel_format) {
      pvr = f.pvr;
      channel_type = f.channel_type;
      known = true;
    }
  }
  // Tested before the first write, so an unsupported format leaves the stream untouched.
  if (!known) {
    QELD_ERROR_LINE(kErrNotSupported);
    return kErrNotSupported;
  }
  // Fields not set below stay zero, among them the metadata size at byte 48, so the first level
  // follows the header directly.
  uint8_t header[PvrHeader::kSize] = {};
  PutLe32(header, PvrHeader::kVersion);
  PutLe32(header + 8, static_cast<uint32_t>(pvr));
  PutLe32(header + 12, static_cast<uint32_t>(pvr >> 32));
  PutLe32(header + 20, channel_type);
  PutLe32(header + 24, resource_->height);
  PutLe32(header + 28, resource_->width);
  // Depth, surfaces and faces are written as one each; the loaders refuse any other surface or
  // face count.
  PutLe32(header + 32, 1);
  PutLe32(header + 36, 1);
  PutLe32(header + 40, 1);
  PutLe32(header + 44, resource_->level_count);
  uint32_t written = 0;
  ErrorType error_ck = stream->WriteBytes(header, PvrHeader::kSize, &written);
  // The first failing write ends the loop, with the header and earlier levels already in the
  // stream.
  for (uint32_t i = 0; error_ck == kErrNone && i < resource_->level_count; ++i) {
    error_ck = stream->WriteBytes(resource_->levels[i].data, resource_->levels[i].size, &written);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Turns away a null stream before LoadPVRTC calls through it. The texture must be constructed and
// still empty, as for any container load.
ErrorType Texture::Deserialize(io::IStreamInterface* stream) {
  if (stream == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = LoadPVRTC(stream);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
