// The geometry manager: its registry and four tessellators, a tessellator
// that cannot get its scratch list, and the shared vertex array.
#include "libqeld/graphics/scene/geometry_manager.h"

#include <vector>

#include <gtest/gtest.h>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace graphics {
namespace scene {
namespace {

using memory::MemoryManager;

class GeometryManagerTest : public memory::testing::MemoryManagerFixture {
 protected:
  void TearDown() override {
    for (void* block : hogged_) MemoryManager::GraphicsFree(block);
    MemoryManagerFixture::TearDown();
  }
  // Takes the graphics share until about `room` bytes are left.
  void LeaveGraphicsRoom(size_t room) {
    for (;;) {
      void* block = MemoryManager::GraphicsAllocate(256);
      if (block == nullptr) break;
      hogged_.push_back(block);
    }
    size_t freed = 0;
    while (freed < room && !hogged_.empty()) {
      MemoryManager::GraphicsFree(hogged_.back());
      hogged_.pop_back();
      freed += 256;
    }
  }

  std::vector<void*> hogged_;
};

TEST_F(GeometryManagerTest, ConstructMakesTheRegistryAndFourTessellators) {
  auto* manager = new GeometryManager();
  EXPECT_FALSE(manager->GetFirstMapTessellator().IsConstructed());
  ASSERT_EQ(kErrNone, manager->Construct());
  EXPECT_NE(nullptr, manager->GetRegistry());
  EXPECT_TRUE(manager->GetFirstMapTessellator().IsConstructed());
  EXPECT_TRUE(manager->GetFirstFloatTessellator().IsConstructed());
  EXPECT_TRUE(manager->GetSecondMapTessellator().IsConstructed());
  EXPECT_TRUE(manager->GetSecondFloatTessellator().IsConstructed());
  EXPECT_EQ(kErrNone, manager->Update());
  EXPECT_EQ(kErrNone, manager->Render());
  delete manager;
}

TEST_F(GeometryManagerTest, AFailingTessellatorLeavesTheLaterOnesUnconstructed) {
  auto* manager = new GeometryManager();
  // Room for one scratch list of 100 vertices, not two.
  LeaveGraphicsRoom(100 * sizeof(ScratchVertex) + 512);
  EXPECT_EQ(kErrNoMemory, manager->Construct());
  EXPECT_TRUE(manager->GetFirstMapTessellator().IsConstructed());
  EXPECT_FALSE(manager->GetFirstFloatTessellator().IsConstructed());
  EXPECT_FALSE(manager->GetSecondMapTessellator().IsConstructed());
  EXPECT_FALSE(manager->GetSecondFloatTessellator().IsConstructed());
  delete manager;
}

TEST_F(GeometryManagerTest, SharedArray) {
  auto* manager = new GeometryManager();
  ASSERT_EQ(kErrNone, manager->Construct());
  ASSERT_EQ(kErrNone, manager->InitGraphics());
  GeometryManager::SharedArray* first = manager->GetSharedArray();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(10u, first->Capacity());  // empty registry: the initial capacity
  first->AddRef();
  ASSERT_EQ(kErrNone, manager->AllocateBuffers());
  EXPECT_NE(first, manager->GetSharedArray());
  EXPECT_EQ(1, first->GetReferenceCount());  // the manager let go of it
  first->Release();
  EXPECT_EQ(kErrNone, manager->ReleaseGraphics());
  EXPECT_EQ(nullptr, manager->GetSharedArray());
  // A product the registry does not file: its error, no new array.
  EXPECT_NE(kErrNone, manager->Unload(nullptr));
  EXPECT_EQ(nullptr, manager->GetSharedArray());
  delete manager;
}

}  // namespace
}  // namespace scene
}  // namespace graphics
}  // namespace libqeld
