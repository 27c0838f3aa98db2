/*
 * Runs ObjectStore against database files built in a scratch directory, checking its buffers,
 * child listing, bulk queries over lists of parents and ids, and row ids wider than 32 bits.
 * Before each test body the fixture writes two template files with one anchor, id 164, and opens
 * the store over four paths. The tests then create objects with parent 0 and id 164, use the
 * returned ids as parents of further objects and query those back.
 */
#include "src/util/object_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/testkit/app/object_store_template.h"
#include "tools/harness/scratch_dir.h"

namespace kj8 {
namespace util {
namespace {

class ObjectStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::ObjectStoreTemplate store;
    store.AddAnchor(164, "S164");
    ASSERT_TRUE(store.Write(dir_.File("t0.db")));
    ASSERT_TRUE(store.Write(dir_.File("t1.db")));
    // The t files have been written by now, while the w files are just named; each t path comes
    // directly before its w path.
    paths_ = {dir_.File("t0.db"), dir_.File("w0.db"), dir_.File("t1.db"), dir_.File("w1.db")};
    ASSERT_TRUE(store_.OpenWithOwnBuffers(paths_));
  }

  int64_t Object(int64_t parent, int32_t id, const char* value) {
    return store_.CreateNewObject(parent, id, value, 1, false);
  }

  harness::ScratchDir dir_{"kj8_store_"};
  ObjectStore::Paths paths_;
  ObjectStore store_;
};

TEST_F(ObjectStoreTest, OwnBuffersHaveTheirFixedCapacities) {
  EXPECT_EQ(ObjectStore::kOwnValueCapacity, store_.buffers().values.size());
  EXPECT_EQ(ObjectStore::kOwnOffsetCapacity, store_.buffers().offsets.size());
  EXPECT_EQ(ObjectStore::kOwnOidCapacity, store_.buffers().oids.size());
  // A second open on an open store is refused. The store can still be closed afterwards, and
  // closing empties the value buffer.
  EXPECT_FALSE(store_.OpenWithOwnBuffers(paths_));
  EXPECT_TRUE(store_.Close());
  EXPECT_TRUE(store_.buffers().values.empty());
}

TEST_F(ObjectStoreTest, ChildListingAndBulkQueries) {
  const int64_t a = Object(0, 164, "a");
  const int64_t b = Object(0, 164, "b");
  Object(a, 1, "a1");
  Object(a, 2, "a2");
  Object(b, 1, "b1");
  Object(b, 3, "b3");
  // Leaves b with ids 1 and 3 live and 2 deleted, so b lacks an id that a has.
  const int64_t deleted = Object(b, 2, "gone");
  ASSERT_TRUE(store_.DeleteObject(deleted, 9, false, false));

  int64_t oids[4] = {};
  int32_t times[4] = {};
  EXPECT_EQ(2, store_.ListChildren(a, oids, times, 4, false));
  // The fourth argument caps the result: a has two children, yet one is reported when the limit is
  // one.
  EXPECT_EQ(1, store_.ListChildren(a, oids, times, 1, false));
  EXPECT_EQ(1, times[0]);

  // a1, a2 and b1 match. b3 has an unlisted id and the deleted row does not count, hence 3.
  EXPECT_EQ(3, store_.CountAttributes({a, b}, {1, 2}, false));
  std::vector<int64_t> incomplete;
  // a has both 1 and 2, but b has lost 2, so b alone is incomplete.
  ASSERT_TRUE(store_.ListIncompleteParents({a, b}, {1, 2}, false, &incomplete));
  EXPECT_EQ(std::vector<int64_t>{b}, incomplete);
  std::vector<ObjectStore::AttributeRow> rows;
  ASSERT_TRUE(store_.ListAttributes({a, b}, {1, 3}, false, &rows));
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(a, rows[0].parent);
  EXPECT_EQ("a1", rows[0].value);
  // Ordered by parent only: b's two rows in either order.
  std::vector<std::string> of_b = {rows[1].value, rows[2].value};
  std::sort(of_b.begin(), of_b.end());
  EXPECT_EQ((std::vector<std::string>{"b1", "b3"}), of_b);

  // A list that does not fit a statement is not run.
  std::vector<int64_t> many(1000, 123456789);
  // The -1 keeps a refused query apart from a count of zero.
  EXPECT_EQ(-1, store_.CountAttributes(many, {1}, false));
  EXPECT_FALSE(store_.ListAttributes(many, {1}, false, &rows));
}

TEST_F(ObjectStoreTest, RowIdsAboveThirtyTwoBitsStayWhole) {
  // 5000000000 is past 2^32 and would become 705032704 if cut to 32 bits, so a narrowed id would
  // show up in the id of the next object.
  ASSERT_TRUE(store_.ExecuteQuery(
      "INSERT INTO moca_mib (ROWID, parent_id, perpetual_id, value, last_change, sync_state, is_array, SID, PSID, "
      "static) VALUES (5000000000, -164, 164, NULL, 0, 85, 0, '', '', 0)",
      false));
  const int64_t next = Object(0, 164, "x");
  EXPECT_EQ(5000000001, next);
  Object(next, 5, "child of a big row id");
  EXPECT_EQ(next, store_.GetOidForAttributeValue(5, "child of a big row id", false));
}

}  // namespace
}  // namespace util
}  // namespace kj8
