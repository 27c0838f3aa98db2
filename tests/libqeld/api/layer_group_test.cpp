// The layer group's walks over stand-in members: where a failing walk stops,
// the fixed line it reports, and a refused list node.
#include "libqeld/api/layer_group.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace api {
namespace {

// A member that records each operation it is asked for (as name and
// operation) and fails the one named `failing`.
class FakeLayer : public AbstractLayer {
 public:
  FakeLayer(const char* name, std::vector<std::string>* calls) : AbstractLayer(kTypeRoute, 0), name_(name), calls_(calls) {}

  std::string failing;
  bool visible = true;

  ErrorType Update() override { return Answer("Update"); }
  ErrorType Render() override { return Answer("Render"); }
  ErrorType InitGraphics() override {
    AbstractLayer::InitGraphics();
    return Answer("InitGraphics");
  }
  ErrorType ReleaseGraphics() override {
    AbstractLayer::ReleaseGraphics();
    return Answer("ReleaseGraphics");
  }
  bool IsVisible(const float&) override { return visible; }
  bool AcceptsItemType(uint32_t) override { return false; }
  ErrorType Pick(int32_t, int32_t, std::vector<ItemIdentifier*>*) override { return Answer("Pick"); }
  ErrorType Highlight(ItemIdentifier*) override { return Answer("Highlight"); }
  ErrorType GetItemBBox(ItemIdentifier*, math::Aabb2D<int32_t>*) override { return Answer("GetItemBBox"); }
  ErrorType ResetHighlight() override { return Answer("ResetHighlight"); }
  ErrorType OnColorsChanged() override { return Answer("OnColorsChanged"); }
  ErrorType OnDpiChanged() override { return Answer("OnDpiChanged"); }

 private:
  ErrorType Answer(const std::string& operation) {
    calls_->push_back(name_ + "." + operation);
    return operation == failing ? kErrGeneral : kErrNone;
  }

  std::string name_;
  std::vector<std::string>* calls_;
};

class LayerGroupTest : public memory::testing::MemoryManagerFixture {};

// Members A, B, C; B fails `failing`. Each walk stops at B with B's error
// and reports the walk's own line.
TEST_F(LayerGroupTest, FailingWalkStopsAtTheMemberAndReportsItsLine) {
  struct Case {
    const char* failing;
    bool b_visible;
    std::function<ErrorType(LayerGroup*)> walk;
    const char* reported;
    std::vector<std::string> calls;  // from the walk's start
  };
  const Case cases[] = {
      {"Pick", true, [](LayerGroup* g) { return g->Pick(1, 2, nullptr); }, "\"libqeld/api/layer_group\":131 in Pick",
       {"A.Pick", "B.Pick"}},
      {"ReleaseGraphics", true, [](LayerGroup* g) { return g->ReleaseGraphics(); },
       "\"libqeld/api/layer_group\":65 in ReleaseGraphics", {"A.ReleaseGraphics", "B.ReleaseGraphics"}},
      // B is no longer visible: Update releases it, and that fails.
      {"ReleaseGraphics", false, [](LayerGroup* g) { return g->Update(); },
       "\"libqeld/api/layer_group\":91 in Update", {"B.ReleaseGraphics"}},
      {"OnDpiChanged", true, [](LayerGroup* g) { return g->OnDpiChanged(); },
       "\"libqeld/api/layer_group\":187 in OnDpiChanged", {"A.OnDpiChanged", "B.OnDpiChanged"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    std::vector<std::string> calls;
    FakeLayer a("A", &calls), b("B", &calls), z("C", &calls);
    LayerGroup group(0, 0);
    ASSERT_EQ(kErrNone, group.Construct(nullptr));
    for (FakeLayer* member : {&a, &b, &z}) ASSERT_EQ(kErrNone, group.AddLayer(member));
    ASSERT_EQ(kErrNone, group.InitGraphics());
    b.failing = c.failing;
    b.visible = c.b_visible;
    calls.clear();
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrGeneral, c.walk(&group));
    EXPECT_NE(std::string::npos, capture.Texts().find(c.reported)) << capture.Texts();
    EXPECT_EQ(c.calls, calls);
  }
}

TEST_F(LayerGroupTest, MemberNotInTheGroupIsReportedAndChangesNothing) {
  std::vector<std::string> calls;
  FakeLayer a("A", &calls), b("B", &calls), stranger("S", &calls);
  LayerGroup group(0, 0);
  ASSERT_EQ(kErrNone, group.Construct(nullptr));
  ASSERT_EQ(kErrNone, group.AddLayer(&a));
  ASSERT_EQ(kErrNone, group.AddLayer(&b));
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotFound, group.RemoveLayer(&stranger));
  EXPECT_EQ(kErrNotFound, group.SendToBack(&stranger));
  const std::string logged = capture.Texts();
  EXPECT_NE(std::string::npos, logged.find("\"libqeld/api/layer_group\":209 in RemoveLayer")) << logged;
  EXPECT_NE(std::string::npos, logged.find("\"libqeld/api/layer_group\":232 in SendToBack")) << logged;
  ASSERT_EQ(2u, group.GetMembers().Count());
  EXPECT_EQ(&a, group.GetMembers().First()->element);
  EXPECT_EQ(&b, group.GetMembers().Last()->element);
}

// A, B, C: SendToFront(A) gives B, C, A; SendToBack(C) then C, B, A; moving
// the last to the front or the first to the back changes nothing.
TEST_F(LayerGroupTest, MovesKeepTheOtherMembersInOrder) {
  std::vector<std::string> calls;
  FakeLayer a("A", &calls), b("B", &calls), c("C", &calls);
  LayerGroup group(0, 0);
  ASSERT_EQ(kErrNone, group.Construct(nullptr));
  for (FakeLayer* member : {&a, &b, &c}) ASSERT_EQ(kErrNone, group.AddLayer(member));
  auto order = [&group]() {
    std::vector<AbstractLayer*> out;
    for (AbstractLayer* member : group.GetMembers()) out.push_back(member);
    return out;
  };
  ASSERT_EQ(kErrNone, group.SendToFront(&a));
  EXPECT_EQ((std::vector<AbstractLayer*>{&b, &c, &a}), order());
  ASSERT_EQ(kErrNone, group.SendToBack(&c));
  EXPECT_EQ((std::vector<AbstractLayer*>{&c, &b, &a}), order());
  ASSERT_EQ(kErrNone, group.SendToFront(&a));
  ASSERT_EQ(kErrNone, group.SendToBack(&c));
  EXPECT_EQ((std::vector<AbstractLayer*>{&c, &b, &a}), order());
}

class SmallBudgetLayerGroupTest : public memory::testing::MemoryManagerFixture {
 protected:
  SmallBudgetLayerGroupTest() : MemoryManagerFixture(1, 1024) {}
};

TEST_F(SmallBudgetLayerGroupTest, RefusedNodeLeavesTheGroupAsItWas) {
  std::vector<std::string> calls;
  FakeLayer a("A", &calls), b("B", &calls);
  LayerGroup group(0, 0);
  ASSERT_EQ(kErrNone, group.Construct(nullptr));
  ASSERT_EQ(kErrNone, group.AddLayer(&a));
  // Take the rest of the general heap so the next node is refused.
  std::vector<void*> blocks;
  for (size_t size : {64, 1}) {
    void* block;
    while ((block = manager()->MemoryAllocator(size)) != nullptr) blocks.push_back(block);
  }
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNoMemory, group.AddLayer(&b));
  EXPECT_NE(std::string::npos, capture.Texts().find("\"libqeld/api/layer_group\":198 in AddLayer")) << capture.Texts();
  ASSERT_EQ(1u, group.GetMembers().Count());
  EXPECT_EQ(&a, group.GetMembers().First()->element);
  for (void* block : blocks) manager()->MemoryDeallocator(block);
}

}  // namespace
}  // namespace api
}  // namespace libqeld
