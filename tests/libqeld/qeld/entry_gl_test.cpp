// The graphics entry points with the real rendering engine on Mesa llvmpipe
// (the font server and the root object are the entry tests' doubles): the
// programs are linked at QeldInitGraphics, a lost context only forgets the
// GL names, and a new context builds the programs again.
#include <GLES2/gl2.h>

#include <gtest/gtest.h>

#include "libqeld/graphics/renderer/gles20/rendering_engine.h"
#include "libqeld/graphics/scene/visual_scene_node.h"
#include "libqeld/qeld.h"
#include "tests/libqeld/qeld/engine_doubles.h"
#include "tests/libqeld/qeld/entry_test_support.h"
#include "tools/harness/gl/gl_environment.h"

namespace libqeld {
namespace testing {
namespace {

using graphics::renderer::RenderingEngineInterface;
using graphics::renderer::gles20::RenderingEngine;

void Sink(const char*, int32_t) {}

class EntryGlTest : public EntryPointFixture {};

TEST_F(EntryGlTest, ProgramsFollowTheGlContext) {
  harness::GlEnvironment environment;
  ASSERT_EQ("", environment.Open(16, 16));
  ResetDoubles();
  ASSERT_EQ(1, QeldInternalInitialize(Sink, nullptr, DataDir(), 16));
  auto* engine = static_cast<RenderingEngine*>(RenderingEngineInterface::GetInstance());
  ASSERT_NE(nullptr, engine);
  EXPECT_EQ(0u, engine->GetProgramCount());

  ASSERT_EQ(1, QeldInitGraphics());
  EXPECT_EQ(24u, engine->GetProgramCount());
  EXPECT_EQ(0, QeldInitGraphics());  // a second start is refused

  // A node uploaded in this context.
  auto* geometry = new graphics::scene::GeometryInstance<float>();
  ASSERT_EQ(kErrNone, geometry->Construct(graphics::scene::kGeometryTypeTriangles, graphics::kVertexTypeP2F, 3u));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(kErrNone, geometry->GetVertexBuffer()->AddVertex(graphics::Vertex()));
  auto* node = new graphics::scene::VisualSceneNode<float>();
  node->SetGeometryInstance(geometry);
  ASSERT_TRUE(engine->LoadNode(node));
  const uint32_t buffer = *geometry->GetVertexBuffer()->GetGpuHandle();
  EXPECT_TRUE(glIsBuffer(buffer));

  // The surface is lost: the engine goes down first, then the unloads only
  // free the name cells.
  environment.LoseContext();
  ASSERT_EQ(1, QeldInvalidateGraphics());
  EXPECT_FALSE(engine->IsInitialised());
  EXPECT_EQ(0u, engine->GetProgramCount());
  node->Unload();
  EXPECT_EQ(nullptr, geometry->GetVertexBuffer()->GetGpuHandle());
  delete node;

  // A new context: the programs are built again.
  ASSERT_TRUE(environment.NewContext());
  ASSERT_EQ(1, QeldInitGraphics());
  EXPECT_EQ(24u, engine->GetProgramCount());
  EXPECT_EQ(1, QeldReleaseGraphics());
  EXPECT_EQ(0u, engine->GetProgramCount());
}

}  // namespace
}  // namespace testing
}  // namespace libqeld
