// Name records and the owning pointer list: a new record says "no name",
// copies keep every field, and the pointer list deletes what it holds when
// cleared, when one node is dropped and when it is destroyed.
#include <gtest/gtest.h>

#include "libqeld/map/abstract_name.h"
#include "libqeld/map/auto_release_pointer_list.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace map {
namespace {

class NameRecordsTest : public memory::testing::MemoryManagerFixture {};

// Counts live instances so the test sees every delete.
struct Counted : public AbstractName {
  explicit Counted(int* live) : live_(live) { ++*live_; }
  ~Counted() override { --*live_; }
  int* live_;
};

TEST_F(NameRecordsTest, NewRecordHoldsNoNameAndCopiesKeepEveryField) {
  AreaSettlementName name;
  EXPECT_TRUE(name.text.IsEmpty());
  EXPECT_EQ(name.language, AbstractName::kNoLanguage);
  EXPECT_EQ(name.flags, 0u);
  EXPECT_EQ(name.id, 0u);
  EXPECT_EQ(name.rank, 15);
  EXPECT_FALSE(name.HasName());

  name.text.Assign("Saint-Jean");
  name.language = 3;
  name.flags = AbstractName::kFlagAbbreviation | AbstractName::kFlagOwnLanguage | 0x100;
  name.id = 77;
  name.rank = 0xFE;
  AreaSettlementName copy(name);
  name.text.Assign("changed");
  EXPECT_STREQ(copy.text.GetText(), "Saint-Jean");
  EXPECT_EQ(copy.language, 3);
  EXPECT_EQ(copy.flags, 0x184u);
  EXPECT_EQ(copy.id, 77u);
  EXPECT_EQ(copy.rank, 0xFE);
  EXPECT_TRUE(copy.IsAbbreviation());

  copy.Reset();
  EXPECT_TRUE(copy.text.IsEmpty());
  EXPECT_EQ(copy.language, AbstractName::kNoLanguage);
  EXPECT_EQ(copy.rank, AbstractName::kNoRank);
}

TEST_F(NameRecordsTest, PointerListDeletesOnClearDropAndDestruction) {
  int live = 0;
  {
    AutoReleasePointerList<AbstractName> list;
    ASSERT_EQ(list.Construct(), kErrNone);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(list.PushBack(new Counted(&live)), kErrNone);
    EXPECT_EQ(live, 3);
    list.DeleteNode(list.First());
    EXPECT_EQ(live, 2);
    EXPECT_EQ(list.Count(), 2u);
    list.Clear();
    EXPECT_EQ(live, 0);
    EXPECT_EQ(list.Count(), 0u);
    ASSERT_EQ(list.PushBack(new Counted(&live)), kErrNone);
    ASSERT_EQ(list.PushBack(new Counted(&live)), kErrNone);
  }
  EXPECT_EQ(live, 0);
}

}  // namespace
}  // namespace map
}  // namespace libqeld
