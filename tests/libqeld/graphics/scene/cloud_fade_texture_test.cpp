// The built-in cloud-fade texture: the test kit's PVR writer, given the
// layout the sky expects, writes the same bytes, and the engine's texture
// takes it as one 2 x 1024 alpha level.
#include <gtest/gtest.h>

#include <vector>

#include "libqeld/graphics/scene/cloud_fade_texture.h"
#include "libqeld/graphics/scene/texture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/pvr_writer.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

TEST(CloudFadeTextureTest, AlphaColumnsOpaqueThenFallingToTransparent) {
  ASSERT_EQ(2100u, kCloudFadeTextureSize);
  const uint8_t* texels = kCloudFadeTexture + PvrHeader::kSize;
  int previous = 256;
  for (uint32_t row = 0; row < kCloudFadeTextureHeight; ++row) {
    const int left = texels[row * 2];
    EXPECT_EQ(left, texels[row * 2 + 1]) << row;
    if (row <= kCloudFadeLastOpaqueRow) {
      EXPECT_EQ(255, left) << row;
    } else {
      EXPECT_LE(left, previous) << row;
    }
    previous = left;
  }
  EXPECT_GT(texels[778 * 2], 250);  // smooth: no step after the opaque rows
  EXPECT_LT(texels[800 * 2], 255);
  EXPECT_LE(texels[1023 * 2], 2);

  // The same container from the test kit's writer.
  formats::PvrImage image;
  image.pixel_format = formats::PvrImage::Channels("a", 8);
  image.width = kCloudFadeTextureWidth;
  image.height = kCloudFadeTextureHeight;
  image.levels = {std::vector<uint8_t>(texels, texels + kCloudFadeTextureWidth * kCloudFadeTextureHeight)};
  EXPECT_EQ(formats::WritePvr(image),
            std::vector<uint8_t>(kCloudFadeTexture, kCloudFadeTexture + kCloudFadeTextureSize));
}

class CloudFadeTextureLoadTest : public memory::testing::MemoryManagerFixture {};

TEST_F(CloudFadeTextureLoadTest, TheEngineLoadsItAsOneAlphaLevel) {
  const PvrHeader header = PvrHeader::Parse(kCloudFadeTexture);
  EXPECT_EQ(PvrHeader::kVersion, header.version);
  EXPECT_EQ(2u, header.width);
  EXPECT_EQ(1024u, header.height);
  EXPECT_EQ(0u, header.metadata_size);
  auto* texture = new Texture();
  ASSERT_EQ(kErrNone, texture->Construct());
  EXPECT_EQ(kErrNone, texture->LoadPVRTCFromMemory(kCloudFadeTexture, kCloudFadeTextureSize));
  ASSERT_NE(nullptr, texture->GetResource());
  EXPECT_EQ(1024u, texture->GetResource()->height);
  EXPECT_EQ(2u, texture->GetResource()->width);
  EXPECT_EQ(2048u, texture->GetResource()->data_size);
  texture->Release();
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
