// Texture containers: PVR version 3 from memory and from streams, written by
// the test kit's container writer.
#include "libqeld/graphics/scene/texture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libqeld/io/memory_istream.h"
#include "tests/libqeld/io/vector_ostream.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/pvr_writer.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

using formats::PvrImage;

class TextureTest : public memory::testing::MemoryManagerFixture {
 protected:
  // The texture comes back constructed but with nothing loaded. The caller owns one reference and
  // gives it up with Release, not delete.
  Texture* NewTexture() {
    auto* texture = new Texture();
    EXPECT_EQ(kErrNone, texture->Construct());
    return texture;
  }
};

// An uncompressed image whose levels are filled with 0x40 + level.
PvrImage Uncompressed(uint64_t format, uint32_t channel_type, uint32_t bytes_per_pixel, uint32_t size,
                      uint32_t levels) {
  return formats::SquareChain(format, channel_type, bytes_per_pixel * 8, size, levels, 0x40);
}

PvrImage Pvrtc4Rgba256() {
  PvrImage image;
  // Format code 3 stands for PVRTC 4 RGBA, as the format table in the header test also expects.
  image.pixel_format = 3;
  image.width = 256;
  image.height = 256;
  image.mip_count = 9;
  // At 4 bits per pixel the top level takes 256 x 256 / 2 = 32768 bytes and each further level a
  // quarter of that, down to 32 bytes for 8 x 8. The 4, 2 and 1 pixel levels would need less but
  // still occupy 32 bytes each, which gives the four equal entries at the end.
  for (uint32_t size : {32768u, 8192u, 2048u, 512u, 128u, 32u, 32u, 32u, 32u}) image.levels.emplace_back(size, 7);
  return image;
}

TEST_F(TextureTest, CompressedLevelsFollowTheMinimumBlock) {
  const std::vector<uint8_t> bytes = formats::WritePvr(Pvrtc4Rgba256());
  Texture* texture = NewTexture();
  ASSERT_EQ(kErrNone, texture->LoadPVRTCFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
  const Texture::Resource* resource = texture->GetResource();
  EXPECT_EQ(static_cast<uint64_t>(kPixelFormatPvrtc4Rgba), resource->pixel_format);
  EXPECT_EQ(1u, resource->container);
  ASSERT_EQ(9, resource->level_count);
  const uint32_t sizes[9] = {32768, 8192, 2048, 512, 128, 32, 32, 32, 32};
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(sizes[i], resource->levels[i].size) << i;
    // Width keeps halving down to 1 even where the stored size has stopped shrinking, so the size
    // cannot be derived from width and height alone.
    EXPECT_EQ(std::max(256u >> i, 1u), resource->levels[i].width) << i;
  }
  // The five larger levels add up to 43648 and the four smallest to 128.
  EXPECT_EQ(43776u, resource->data_size);
  texture->Release();
}

TEST_F(TextureTest, PixelFormatsFromTheHeader) {
  struct Case {
    const char* what;
    uint64_t pvr;
    uint32_t channel_type;
    uint64_t expected;
  };
  // Channels describes an uncompressed layout by channel letters and bit widths, while the bare
  // numbers are codes for compressed formats. Order matters as well as width: bgra 8888 has the
  // same widths as rgba 8888 but no engine format. For rgba 4444, channel types 0 and 4 lead to
  // the same result.
  const Case cases[] = {
      {"rgba 8888", PvrImage::Channels("rgba", 8, 8, 8, 8), 0, kPixelFormatRgba8888},
      {"bgra 8888", PvrImage::Channels("bgra", 8, 8, 8, 8), 0, kPixelFormatInvalid},
      {"rgba 4444 bytes", PvrImage::Channels("rgba", 4, 4, 4, 4), 0, kPixelFormatRgba4444},
      {"rgba 4444 shorts", PvrImage::Channels("rgba", 4, 4, 4, 4), 4, kPixelFormatRgba4444},
      {"rgba 5551", PvrImage::Channels("rgba", 5, 5, 5, 1), 4, kPixelFormatRgba5551},
      {"rgb 565", PvrImage::Channels("rgb", 5, 6, 5), 4, kPixelFormatRgb565},
      {"rgb 888", PvrImage::Channels("rgb", 8, 8, 8), 0, kPixelFormatRgb888},
      {"l 8", PvrImage::Channels("l", 8), 0, kPixelFormatLuminance8},
      {"la 88", PvrImage::Channels("la", 8, 8), 0, kPixelFormatLuminanceAlpha88},
      {"a 8", PvrImage::Channels("a", 8), 0, kPixelFormatAlpha8},
      {"PVRTC 2 RGB", 0, 0, kPixelFormatPvrtc2Rgb},
      {"PVRTC 4 RGBA", 3, 0, kPixelFormatPvrtc4Rgba},
      {"ATC RGB", 30, 0, kPixelFormatAtcRgb},
      {"ATC explicit", 31, 0, kPixelFormatAtcRgbaExplicit},
      {"ETC1", 6, 0, kPixelFormatInvalid},
  };
  for (const Case& c : cases) {
    PvrHeader header = {};
    header.pixel_format = c.pvr;
    header.channel_type = c.channel_type;
    EXPECT_EQ(c.expected, header.EngineFormat()) << c.what;
  }
}

TEST_F(TextureTest, ContainersThatDoNotFitAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    ErrorType expected;
  };
  // A valid 4 x 4 image with three levels of 64, 16 and 4 bytes. Most cases below are copies with
  // one thing changed, so the refusal can be traced to that change.
  const PvrImage good = Uncompressed(PvrImage::Channels("rgba", 8, 8, 8, 8), 0, 4, 4, 3);
  std::vector<uint8_t> truncated = formats::WritePvr(good);
  truncated.pop_back();
  PvrImage huge = good;
  // The top level would take 2^31 x 2^31 x 4 = 2^64 bytes. A plain 64-bit product wraps to 0 there
  // and would look as if it fitted.
  huge.width = 0x80000000u;
  huge.height = 0x80000000u;
  PvrImage huge_depth = good;
  huge_depth.depth = 0xFFFFFFFFu;
  PvrImage long_metadata = good;
  long_metadata.metadata.assign(8, 0);
  std::vector<uint8_t> lying_metadata = formats::WritePvr(long_metadata);
  // Bytes 48 to 51 are the last header field, stored little-endian. Setting its lowest and highest
  // bytes turns the metadata size into more than four thousand million, far beyond the few bytes
  // that follow.
  lying_metadata[48] = 0xFF;  // metadata size past the end
  lying_metadata[51] = 0xFF;
  PvrImage wrapping_block = Pvrtc4Rgba256();
  // Rounded up to a multiple of 8 this width is 2^32, which becomes 0 in 32-bit arithmetic.
  wrapping_block.width = 0xFFFFFFFCu;
  PvrImage cube = good;
  cube.face_count = 6;
  PvrImage array = good;
  array.surface_count = 2;
  std::vector<uint8_t> wrong_version = formats::WritePvr(good);
  // The version word is little-endian, so its fourth byte carries the version number and the other
  // three stay valid.
  wrong_version[3] = 0x02;
  // The first case is one byte short of the 52-byte header. Damaged sizes give kErrInvalidSize,
  // while well-formed containers of an unwanted kind give kErrNotSupported.
  const Case cases[] = {
      {"shorter than a header", std::vector<uint8_t>(51, 0), kErrInvalidSize},
      {"one byte short", truncated, kErrInvalidSize},
      {"levels past 32 bits", formats::WritePvr(huge), kErrInvalidSize},
      {"depth past 64 bits", formats::WritePvr(huge_depth), kErrInvalidSize},
      {"metadata past the end", lying_metadata, kErrInvalidSize},
      {"block rounding past 32 bits", formats::WritePvr(wrapping_block), kErrInvalidSize},
      {"cube map", formats::WritePvr(cube), kErrNotSupported},
      {"texture array", formats::WritePvr(array), kErrNotSupported},
      {"version 2", wrong_version, kErrNotSupported},
  };
  for (const Case& c : cases) {
    Texture* texture = NewTexture();
    // Measured after the texture is constructed, so the comparison covers the load alone: a
    // refused container must leave no memory behind.
    const uint32_t heap_before = manager()->GetHeapUse();
    EXPECT_EQ(c.expected, texture->LoadPVRTCFromMemory(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())))
        << c.what;
    EXPECT_EQ(heap_before, manager()->GetHeapUse()) << c.what;
    EXPECT_EQ(nullptr, texture->GetResource()->data) << c.what;

    io::MemoryIStream stream;
    ASSERT_EQ(kErrNone, stream.Construct(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())));
    // The same texture is used again, now through the stream loader. That path only has to fail
    // and leave no data; its error code may differ from the one for memory.
    const ErrorType from_stream = texture->LoadPVRTC(&stream);
    EXPECT_NE(kErrNone, from_stream) << c.what;
    EXPECT_EQ(nullptr, texture->GetResource()->data) << c.what;
    texture->Release();
  }

  Texture* texture = NewTexture();
  const std::vector<uint8_t> bytes = formats::WritePvr(good);
  EXPECT_EQ(kErrArgument, texture->LoadPVRTCFromMemory(nullptr, 100));
  ASSERT_EQ(kErrNone, texture->LoadPVRTCFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
  // A loaded texture refuses further data and does not replace what it has. Construct likewise
  // succeeds only once.
  EXPECT_EQ(kErrAlreadyLoaded, texture->LoadPVRTCFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
  EXPECT_EQ(kErrAlreadyConstructed, texture->Construct());
  texture->Release();
  // Both memory loaders need Construct first and say so with kErrNotConstructed, even when the
  // data passed in is valid.
  Texture* bare = new Texture();
  EXPECT_EQ(kErrNotConstructed, bare->LoadPVRTCFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
  uint8_t pixel[4] = {};
  EXPECT_EQ(kErrNotConstructed, bare->LoadFromMemory(pixel, 4, 1, 1, true));
  bare->Release();
}

TEST_F(TextureTest, StreamLoaderReadsLevelsAfterTheMetadata) {
  PvrImage image = Uncompressed(PvrImage::Channels("rgba", 8, 8, 8, 8), 0, 4, 8, 4);
  // The metadata sits between the header and the levels. If the loader did not skip these 12
  // bytes, level 0 would begin with 0xEE instead of 0x40.
  image.metadata.assign(12, 0xEE);
  const std::vector<uint8_t> bytes = formats::WritePvr(image);
  io::MemoryIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(bytes.data(), static_cast<uint32_t>(bytes.size())));
  Texture* texture = NewTexture();
  ASSERT_EQ(kErrNone, texture->LoadPVRTC(&stream));
  const Texture::Resource* resource = texture->GetResource();
  ASSERT_EQ(4, resource->level_count);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(image.levels[i].size(), resource->levels[i].size);
    // Each level has its own fill value, so the first byte tells whether the pointer leads to the
    // right level: 0x40 for level 0 up to 0x43 for level 3.
    EXPECT_EQ(0x40 + i, resource->levels[i].data[0]);
  }
  texture->Release();

  // The stream loader refuses a format the engine does not know.
  PvrImage unknown = Uncompressed(PvrImage::Channels("bgra", 8, 8, 8, 8), 0, 4, 2, 1);
  const std::vector<uint8_t> unknown_bytes = formats::WritePvr(unknown);
  ASSERT_EQ(kErrNone, stream.Construct(unknown_bytes.data(), static_cast<uint32_t>(unknown_bytes.size())));
  Texture* refused = NewTexture();
  EXPECT_EQ(kErrNotSupported, refused->LoadPVRTC(&stream));
  refused->Release();
}

using io::testing::VectorOStream;

TEST_F(TextureTest, SerializeWritesAContainerTheLoaderReadsBack) {
  const PvrImage image = Uncompressed(PvrImage::Channels("rgba", 5, 5, 5, 1), 4, 2, 4, 3);
  const std::vector<uint8_t> bytes = formats::WritePvr(image);
  Texture* texture = NewTexture();
  ASSERT_EQ(kErrNone, texture->LoadPVRTCFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
  VectorOStream out;
  ASSERT_EQ(kErrNone, texture->Serialize(&out));
  // The whole container is compared, not just the pixels, so Serialize also has to reproduce the
  // header, including the pixel format and channel type 4.
  EXPECT_EQ(bytes, out.bytes);
  texture->Release();
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
