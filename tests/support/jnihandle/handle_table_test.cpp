/*
 * Checks a table that hands out 64-bit handles for objects and resolves them only while the handle
 * is live and the type tag matches. A handle carries a slot in its low 32 bits and a generation in
 * its high 32, so a slot can be reused without reviving old handles. Objects enter by Add or, tied
 * to an owner's handle, by Lend. Remove ends an added handle and, with it, what was lent from it.
 */
#include "support/jnihandle/handle_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace {

using jnihandle::HandleTable;
using jnihandle::TypeTag;

struct Document {};
struct Vector {};

class HandleTableTest : public ::testing::Test {
 protected:
  HandleTable table_;
  Document first_, second_;
  Vector own_array_;
  // Both structs are empty, so the tag is what tells a Document handle from a Vector handle.
  const void* const kDocument = TypeTag<Document>();
  const void* const kVector = TypeTag<Vector>();
};

TEST_F(HandleTableTest, LiveHandleFindsItsObjectUntilRemoved) {
  const int64_t handle = table_.Add(kDocument, &first_);
  ASSERT_GT(handle, 0);
  EXPECT_EQ(&first_, table_.Find(handle, kDocument));
  EXPECT_EQ(&first_, table_.Remove(handle, kDocument));
  EXPECT_EQ(nullptr, table_.Find(handle, kDocument));
  EXPECT_EQ(nullptr, table_.Remove(handle, kDocument)) << "released twice";
  EXPECT_EQ(0u, table_.LiveCount());
}

TEST_F(HandleTableTest, HandlesNeverIssuedAreRefused) {
  const int64_t handle = table_.Add(kDocument, &first_);
  ASSERT_GT(handle, 0);
  const uint64_t bits = static_cast<uint64_t>(handle);
  // Several cases change one half of a real handle. Clearing the low 32 bits gives slot zero,
  // adding 1 gives the next slot, which a single Add has not used, and adding 2^32 gives the next
  // generation of the right slot.
  const struct {
    const char* what;
    int64_t handle;
  } kCases[] = {
      {"zero", 0},
      {"minus one", -1},
      {"negative", INT64_MIN},
      {"an address", static_cast<int64_t>(reinterpret_cast<uintptr_t>(&first_))},
      {"slot zero", static_cast<int64_t>(bits & ~uint64_t{0xFFFFFFFF})},
      {"slot never used", static_cast<int64_t>(bits + 1)},
      {"generation never issued", static_cast<int64_t>(bits + (uint64_t{1} << 32))},
      {"generation zero", static_cast<int64_t>(bits & 0xFFFFFFFF)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nullptr, table_.Find(c.handle, kDocument));
    // Remove is tried as well, since a wrong match here would retire the real handle; the check
    // after the loop would show that.
    EXPECT_EQ(nullptr, table_.Remove(c.handle, kDocument));
  }
  EXPECT_EQ(&first_, table_.Find(handle, kDocument)) << "the real handle is untouched";
}

TEST_F(HandleTableTest, HandleOfAnotherTypeIsRefusedAndStaysLive) {
  const int64_t handle = table_.Add(kDocument, &first_);
  EXPECT_EQ(nullptr, table_.Find(handle, kVector));
  EXPECT_EQ(nullptr, table_.Remove(handle, kVector));
  EXPECT_EQ(&first_, table_.Find(handle, kDocument));
}

TEST_F(HandleTableTest, ReusedSlotDoesNotAnswerTheOldHandle) {
  const int64_t old_handle = table_.Add(kDocument, &first_);
  // Frees the slot so that the next Add takes it again. Without reuse the generation would not be
  // put to the test.
  table_.Remove(old_handle, kDocument);
  const int64_t new_handle = table_.Add(kDocument, &second_);
  // Same slot, new generation.
  EXPECT_EQ(static_cast<uint64_t>(old_handle) & 0xFFFFFFFF, static_cast<uint64_t>(new_handle) & 0xFFFFFFFF);
  EXPECT_NE(old_handle, new_handle);
  EXPECT_EQ(nullptr, table_.Find(old_handle, kDocument));
  EXPECT_EQ(nullptr, table_.Remove(old_handle, kDocument));
  EXPECT_EQ(&second_, table_.Find(new_handle, kDocument));
}

TEST_F(HandleTableTest, LentHandleDiesWithItsOwner) {
  const int64_t owner = table_.Add(kDocument, &first_);
  const int64_t lent = table_.Lend(owner, kVector, &own_array_);
  ASSERT_GT(lent, 0);
  EXPECT_EQ(lent, table_.Lend(owner, kVector, &own_array_)) << "one handle per lent object";
  EXPECT_EQ(&own_array_, table_.Find(lent, kVector));
  // The refusal must have no side effect, so the lent handle is looked up again afterwards.
  EXPECT_EQ(nullptr, table_.Remove(lent, kVector)) << "a lent handle is not the caller's to free";
  EXPECT_EQ(&own_array_, table_.Find(lent, kVector));
  EXPECT_EQ(0, table_.Lend(lent, kVector, &own_array_)) << "a lent handle lends nothing";

  // Retires the lent handle too, which is why the live count falls to zero without a separate call
  // for it.
  table_.Remove(owner, kDocument);
  EXPECT_EQ(nullptr, table_.Find(lent, kVector));
  EXPECT_EQ(0, table_.Lend(owner, kVector, &own_array_)) << "a released owner lends nothing";
  EXPECT_EQ(0u, table_.LiveCount());
}

TEST_F(HandleTableTest, HandlesAreDistinctAndNeverZeroOrMinusOne) {
  // Outlives the rounds, while the table is emptied after each one. Later rounds may reuse slots,
  // yet 3 rounds of 300 objects must give 900 different values.
  std::set<int64_t> seen;
  std::vector<Document> objects(300);
  for (int round = 0; round < 3; ++round) {
    std::vector<int64_t> handles;
    for (Document& object : objects) handles.push_back(table_.Add(kDocument, &object));
    for (int64_t handle : handles) {
      EXPECT_GT(handle, 0);
      EXPECT_TRUE(seen.insert(handle).second) << "handle issued twice: " << handle;
    }
    for (int64_t handle : handles) table_.Remove(handle, kDocument);
  }
  EXPECT_EQ(0u, table_.LiveCount());
}

TEST_F(HandleTableTest, ThreadsAddAndRemoveTheirOwnHandles) {
  std::vector<std::thread> threads;
  // Filled before the first thread starts and not resized, so the references captured below stay
  // valid. Even empty structs have distinct addresses in a vector, so a mix-up between threads
  // would be seen.
  std::vector<Document> objects(8);
  for (Document& object : objects) {
    threads.emplace_back([this, &object] {
      for (int i = 0; i < 2000; ++i) {
        // No lock is taken here, so the table itself has to keep concurrent Add, Find and Remove
        // calls apart.
        const int64_t handle = table_.Add(kDocument, &object);
        EXPECT_EQ(&object, table_.Find(handle, kDocument));
        EXPECT_EQ(&object, table_.Remove(handle, kDocument));
      }
    });
  }
  // The count is read after the joins, when no thread can be between its Add and its Remove.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0u, table_.LiveCount());
}

}  // namespace
