/*
 * Builds sky domes through the node's factory functions and checks the generated vertices and
 * indices by reading them back from the buffers. The tests that inspect a dome share node_: a
 * factory has to fill it before At or Indices is called, and a test that builds a second dome
 * deletes the first. Vertices are stored slice by slice, each slice running from the zenith down
 * with stacks + 1 vertices, so a vertex's index is slice x (stacks + 1) + stack. In slice 0 the
 * index is simply the stack number.
 */
#include "libqeld/graphics/scene/skydome_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "libqeld/graphics/scene/camera_scene_node.h"
#include "libqeld/graphics/scene/geometry_instance.h"
#include "libqeld/math/matrix4d.h"
#include "libqeld/graphics/vertex.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

class SkydomeTest : public memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    // The node goes before the base fixture is torn down, while what that fixture set up is still
    // in place. Deleting null does nothing, so a test whose factory failed needs no special case.
    delete node_;
    MemoryManagerFixture::TearDown();
  }
  // The generated vertex `index` read back through the buffer's layout.
  Vertex At(uint32_t index) const {
    const AbstractVertexBuffer* buffer = node_->GetGeometryInstance()->GetVertexBuffer();
    const uint8_t* base = static_cast<const uint8_t*>(buffer->GetData()) + index * buffer->GetStride();
    Vertex v;
    // One copy fills x, y and z, which relies on the three lying side by side in Vertex; the
    // normal and the texture coordinates are copied the same way. Parts missing from the layout
    // are not written, so a test should read only what its vertex type contains.
    std::memcpy(&v.x, base + buffer->GetPositionOffset(), 12);
    if (buffer->GetColorSize() > 0) std::memcpy(&v.color, base + buffer->GetColorOffset(), 4);
    if (buffer->GetNormalSize() > 0) std::memcpy(&v.nx, base + buffer->GetNormalOffset(), 12);
    if (buffer->GetTextureCoordinatesSize() > 0) std::memcpy(&v.u, base + buffer->GetTextureCoordinatesOffset(), 8);
    return v;
  }
  std::vector<uint16_t> Indices() const {
    const AbstractIndexBuffer* buffer = node_->GetGeometryInstance()->GetIndexBuffer();
    const uint16_t* data = static_cast<const uint16_t*>(buffer->GetData());
    return std::vector<uint16_t>(data, data + buffer->GetCount());
  }

  SkydomeNode* node_ = nullptr;
};

const Color kTop = {20, 60, 200, 255};
const Color kBand = {220, 200, 180, 255};

TEST_F(SkydomeTest, FourSlicesTwoStacks) {
  ASSERT_EQ(kErrNone, SkydomeNode::Create(&node_, kVertexTypeP3FC4BT2F, 100, kTop, kBand, 4, 2, 1));
  // Five columns of three vertices: the first column is repeated at the seam so that u can end at
  // 1 there while it starts at 0.
  ASSERT_EQ(15u, node_->GetGeometryInstance()->GetVertexBuffer()->GetCount());
  const std::vector<uint16_t> indices = Indices();
  ASSERT_EQ(36u, indices.size());
  // Slice 0 holds vertices 0 to 2 and slice 1 holds 3 to 5. The upper stack needs one triangle, as
  // 0 and 3 are the same point at the zenith, and the lower stack needs two. That makes 9 indices
  // per slice and 36 for four slices.
  EXPECT_EQ((std::vector<uint16_t>{4, 1, 0, 5, 2, 1, 4, 5, 1}), std::vector<uint16_t>(indices.begin(), indices.begin() + 9));
  for (uint32_t j = 0; j <= 4; ++j) {
    const Vertex zenith = At(j * 3);
    EXPECT_NEAR(0, zenith.x, 1e-4);
    EXPECT_NEAR(0, zenith.y, 1e-4);
    EXPECT_FLOAT_EQ(50, zenith.z) << "the sky is flattened to half the radius";
    EXPECT_FLOAT_EQ(j / 4.0f, zenith.u);
    EXPECT_FLOAT_EQ(1, zenith.v);
  }
  // With arc 1 the last stack lies on the horizon; slice 1 faces +x.
  const Vertex horizon = At(1 * 3 + 2);
  EXPECT_NEAR(100, horizon.x, 1e-4);
  EXPECT_NEAR(0, horizon.y, 1e-4);
  EXPECT_NEAR(0, horizon.z, 1e-4);
  EXPECT_EQ(kTop, horizon.color) << "fewer than 14 stacks: the top colour only";
}

TEST_F(SkydomeTest, ArcAndNormals) {
  ASSERT_EQ(kErrNone, SkydomeNode::CreateForStarfield(&node_, kVertexTypeP3FT2FN3F, 10, 8, 4, 0.5f));
  const Vertex last = At(4);  // slice 0 faces +y
  // An arc of 0.5 covers half of the 90 degrees from zenith to horizon. Height is not halved here
  // as it is for Create: z is 10 x sin 45° = 7.07.
  EXPECT_NEAR(10 * std::cos(M_PI / 4), last.y, 1e-4) << "the dome ends at 45 degrees";
  EXPECT_NEAR(10 * std::sin(M_PI / 4), last.z, 1e-4);
  EXPECT_NEAR(-std::cos(M_PI / 4), last.ny, 1e-5) << "normals point inwards";
  EXPECT_NEAR(-std::sin(M_PI / 4), last.nz, 1e-5);
}

TEST_F(SkydomeTest, SkyBandAndCloudFade) {
  ASSERT_EQ(kErrNone, SkydomeNode::Create(&node_, kVertexTypeP3FC4BT2F, 100, kTop, kBand, 3, 20, 1));
  EXPECT_EQ(kTop, At(13).color);
  // 20 + (220 - 20) x 0.35 = 90, 60 + 140 x 0.35 = 109, 200 - 20 x 0.35 = 193.
  EXPECT_EQ((Color{90, 109, 193, 255}), At(14).color);
  EXPECT_EQ(kBand, At(15).color);
  EXPECT_EQ(kBand, At(16).color);
  EXPECT_EQ(kTop, At(17).color);
  // TearDown deletes only the node that node_ points to last, so the earlier dome has to go before
  // the next factory call overwrites the pointer.
  delete node_;
  node_ = nullptr;

  ASSERT_EQ(kErrNone, SkydomeNode::CreateForClouds(&node_, kVertexTypeP3FC4BT2F, 100, 3, 20, 1));
  for (uint32_t i = 0; i <= 14; ++i) EXPECT_EQ(255, At(i).color.alpha) << i;
  // Alpha falls from 255 at stack 14 to 0 at stack 20. Stack 17 is halfway, 127.5, which is
  // truncated to 127. The red check below shows that only alpha fades.
  EXPECT_EQ(127, At(17).color.alpha);
  EXPECT_EQ(0, At(20).color.alpha);
  EXPECT_EQ(255, At(20).color.red);
  delete node_;
  node_ = nullptr;

  // No stack beyond the band: opaque everywhere, no division by zero.
  ASSERT_EQ(kErrNone, SkydomeNode::CreateForClouds(&node_, kVertexTypeP3FC4BT2F, 100, 3, 14, 1));
  EXPECT_EQ(255, At(14).color.alpha);
}

TEST_F(SkydomeTest, DomeScalesWithTheCameraAltitude) {
  ASSERT_EQ(kErrNone, SkydomeNode::CreateForClouds(&node_, kVertexTypeP3FC4BT2F, 1, 4, 4, 1));
  CameraSceneNode camera(0);
  ASSERT_EQ(kErrNone, camera.Construct());
  SceneNode parent(kSceneNodeTypeRendering);
  math::Matrix4D moved;
  moved.Translation(math::Vector3D<float>(3, 4, 5));
  parent.SetTransformation(moved);
  // With radius 1 the scale equals the altitude, and the parent's translation is added unscaled: x
  // is 3 + 500 = 503, whereas translating first would give (3 + 1) x 500 = 2000. The second
  // altitude shows that the scale is set anew and does not multiply the previous one.
  for (double altitude : {500.0, 1000.0}) {
    camera.SetPosition(0, 0, altitude);
    node_->UpdateTransformation(&camera, &parent);
    const math::Vector3D<float> corner = node_->GetTransformation() * math::Vector3D<float>(1, 1, 1);
    const float a = static_cast<float>(altitude);
    EXPECT_FLOAT_EQ(3 + a, corner.x);
    EXPECT_FLOAT_EQ(4 + a, corner.y);
    EXPECT_FLOAT_EQ(5 + a, corner.z);
  }
}

TEST_F(SkydomeTest, RefusedShapes) {
  struct Case {
    uint32_t slices, stacks;
    // Indices are 16 bits wide. 255 x 255 needs 256 x 256 = 65536 vertices, whose last index 65535
    // just fits; 256 x 256 needs 257 x 257 = 66049 and overflows.
    ErrorType expected;
  } cases[] = {{0, 4, kErrArgument}, {4, 0, kErrArgument}, {255, 255, kErrNone}, {256, 256, kErrOverflow}};
  platform::android::LogCapture capture;
  for (const Case& c : cases) {
    // The pointer starts out non-null and not pointing at a node, so the check below passes for a
    // refused shape only if the factory itself writes null. The delete at the end of the loop
    // depends on that too.
    SkydomeNode* node = reinterpret_cast<SkydomeNode*>(&capture);
    EXPECT_EQ(c.expected, SkydomeNode::CreateForClouds(&node, kVertexTypeP3FC4BT2F, 1, c.slices, c.stacks, 1))
        << c.slices << " x " << c.stacks;
    EXPECT_EQ(c.expected == kErrNone, node != nullptr);
    delete node;
  }
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
