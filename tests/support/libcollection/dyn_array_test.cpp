/*
 * Checks a growable array that extends its storage by a fixed step, finds elements through a
 * comparator and takes memory from the share that belongs to the element type. The helper types
 * make this visible: Tracked counts live instances, Bulky overruns a small budget, and Vertex
 * draws on graphics memory. Tests of storage read the memory manager's use counters before and
 * after an array's life. A budget refusal leaves the array usable and logs one error, whereas an
 * index at or past the count ends the process.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/android/log_capture.h"
#include "tests/support/libcollection/error_line_count.h"
#include "support/libcollection/dyn_array.h"
#include "support/libcommon/base/base.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libcollection {
namespace {

using libqeld::memory::MemoryManager;
using libqeld::memory::testing::MemoryManagerFixture;

using testing_support::ErrorLineCount;

// An engine object: allocated from the general heap, counts its live copies
// so the test sees that the array destroys what it holds.
struct Tracked : public libcommon::base::Base<> {
  static int live;
  explicit Tracked(int v = 0) : value(v) { ++live; }
  // Declaring a copy constructor suppresses the implicit move, so a moved element is really copied
  // and counts twice until its source is destroyed.
  Tracked(const Tracked& other) : value(other.value) { ++live; }
  // Assignment overwrites an object that is already counted, so live stays as it is.
  Tracked& operator=(const Tracked&) = default;
  ~Tracked() { --live; }
  int value;
  char payload[60] = {};
};
int Tracked::live = 0;

// A large engine object, for budget refusals.
struct Bulky : public libcommon::base::Base<> {
  // Ten of these take 400,000 bytes, more than the small fixture's heap; three take 120,000 and
  // fit.
  char bytes[40000] = {};
};

// A vertex format: its arrays come from the graphics share.
struct Vertex {
  float x;
  float y;
  // Being noexcept lets a new expression yield null when this returns null, instead of running
  // constructors on it.
  static void* operator new[](size_t size) noexcept { return MemoryManager::GraphicsAllocate(size); }
  static void operator delete[](void* block) noexcept { MemoryManager::GraphicsFree(block); }
};

// A value type with its own comparator.
struct Point {
  int32_t x;
  int32_t y;
};
class PointComparator : public AbstractDynArrayComparator {
 public:
  using AbstractDynArrayComparator::Compare;
  // The using declaration keeps the inherited Compare overloads visible, which this one would
  // otherwise hide. x decides and y breaks ties: {3, 4} against {3, 5} gives -1.
  int32_t Compare(const Point& first, const Point& second) const {
    return first.x != second.x ? first.x - second.x : first.y - second.y;
  }
};

class DynArrayTest : public MemoryManagerFixture {};

TEST_F(DynArrayTest, GrowsByItsStep) {
  struct Case {
    uint32_t initial;
    uint32_t step;
    int adds;
    uint32_t capacity;
  };
  // Capacity starts at initial and rises by step when an Add finds the array full. With {5, 3, 6}
  // five elements fit and the sixth raises 5 to 8; {4, 7, 5} goes from 4 to 11. {4, 0, 4} fills
  // the array exactly and does not grow it.
  const Case cases[] = {
      {0, 0, 11, 20},  // default step of 10
      {0, 0, 10, 10}, {0, 0, 0, 0},  {5, 0, 6, 15}, {5, 3, 6, 8},
      {0, 1, 3, 3},   {4, 0, 0, 4},  {4, 0, 4, 4},  {4, 7, 5, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.initial << "/" << c.step << "/" << c.adds);
    DynArray<uint32_t> array(c.initial, c.step);
    EXPECT_EQ(c.initial, array.Capacity());
    EXPECT_EQ(c.initial, array.InitialCapacity());
    for (int i = 0; i < c.adds; ++i) {
      ASSERT_EQ(i, array.Add(static_cast<uint32_t>(i * 3)));
      EXPECT_EQ(static_cast<uint32_t>(i + 1), array.Count());
      EXPECT_EQ(static_cast<uint32_t>(i + 1), static_cast<uint32_t>(array.End().Index()));
    }
    EXPECT_EQ(c.capacity, array.Capacity());
    for (int i = 0; i < c.adds; ++i) EXPECT_EQ(static_cast<uint32_t>(i * 3), array[i]);
  }
}

TEST_F(DynArrayTest, ReserveNeverShrinksAndKeepsTheElements) {
  DynArray<int32_t> array(8);
  for (int32_t v : {7, -3, 11}) array.Add(v);
  // Kept to show that requests at or below the capacity leave the block, and so pointers into it,
  // where they are.
  const int32_t* block = array.Data();
  EXPECT_TRUE(array.Reserve(2));
  EXPECT_TRUE(array.Reserve(8));
  EXPECT_EQ(8u, array.Capacity());
  EXPECT_EQ(block, array.Data());
  // Steps of 10 from 8 would pass 28 and reach 38, so 33 tells an exact reservation from stepwise
  // growth.
  EXPECT_TRUE(array.Reserve(33));
  EXPECT_EQ(33u, array.Capacity());  // exactly the request
  EXPECT_EQ(3u, array.Count());
  EXPECT_EQ(7, array[0]);
  EXPECT_EQ(-3, array[1]);
  EXPECT_EQ(11, array[2]);
}

TEST_F(DynArrayTest, FindAnswersTheFirstEqualElementOrTheEnd) {
  DynArray<uint32_t> array;
  for (uint32_t v : {5u, 9u, 5u, 0xFFFFFFFFu, 0u}) array.Add(v);
  struct Case {
    uint32_t value;
    uint32_t start;
    int32_t index;  // 5 is the end
  };
  // The start index is part of the search. With 5 at indexes 0 and 2, a start of 1 finds 2 and a
  // start of 3 finds nothing. A start at or past the count gives the end, not an error.
  const Case cases[] = {
      {5, 0, 0}, {5, 1, 2}, {5, 3, 5}, {9, 0, 1}, {0xFFFFFFFFu, 0, 3},
      {0, 0, 4}, {7, 0, 5}, {5, 5, 5}, {5, 99, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " from " << c.start);
    const auto found = array.Find(c.value, c.start);
    EXPECT_EQ(c.index, found.Index());
    EXPECT_EQ(&array, found.Array());
    if (c.index == 5) {
      EXPECT_TRUE(found == array.End());
    } else {
      EXPECT_EQ(c.value, *found);
    }
  }
  EXPECT_TRUE(array.Find(5) == array.Begin());
}

TEST_F(DynArrayTest, FindUsesTheComparatorOfTheElementType) {
  int a = 0, b = 0, c = 0;
  DynArray<int*> pointers;
  pointers.Add(&a);
  pointers.Add(&b);
  EXPECT_EQ(1, pointers.Find(&b).Index());
  EXPECT_TRUE(pointers.Find(&c) == pointers.End());

  DynArray<int64_t> wide;
  wide.Add(INT64_MIN);
  wide.Add(int64_t{1} << 32);  // differs from 0 only above bit 31
  wide.Add(0);
  // A comparator that looked at the low 32 bits alone would stop at index 0, since INT64_MIN and
  // 2^32 have zeros there too.
  EXPECT_EQ(2, wide.Find(0).Index());
  EXPECT_EQ(0, wide.Find(INT64_MIN).Index());

  DynArray<Point, PointComparator> points;
  points.Add({1, 2});
  points.Add({3, 4});
  EXPECT_EQ(1, points.Find({3, 4}).Index());
  EXPECT_EQ(2, points.Find({3, 5}).Index());
}

TEST(DynArrayComparatorTest, DifferencesKeepTheirSign) {
  const AbstractDynArrayComparator comparator;
  struct Case32 {
    uint32_t first;
    uint32_t second;
    int32_t expected;
  };
  // The int32_t result cannot hold every difference of two uint32_t values. A larger first value
  // gives the difference up to INT32_MAX: 7 and 5 give 2, while 0xFFFFFFFF and 0 stop at the
  // limit.
  const Case32 unsigned_cases[] = {
      {5, 5, 0},
      {5, 7, -1},  // smaller is -1, not the difference
      {7, 5, 2},
      {0, 0xFFFFFFFFu, -1},
      {0xFFFFFFFFu, 0, INT32_MAX},  // held, not wrapped to -1
      {0x80000000u, 0, INT32_MAX},
      {0x7FFFFFFFu, 0, INT32_MAX},
  };
  for (const Case32& c : unsigned_cases) {
    SCOPED_TRACE(testing::Message() << c.first << " vs " << c.second);
    EXPECT_EQ(c.expected, comparator.CompareUint32(&c.first, &c.second));
  }
  struct CaseS {
    int32_t first;
    int32_t second;
    int32_t expected;
  };
  // INT32_MIN - 1 would wrap to INT32_MAX and turn smaller into greater, so a result past either
  // end is held at that end.
  const CaseS signed_cases[] = {
      {5, 5, 0},        {-3, 4, -7},  {4, -3, 7},
      {INT32_MIN, 1, INT32_MIN},  // would overflow
      {INT32_MAX, -1, INT32_MAX}, {INT32_MIN, INT32_MAX, INT32_MIN},
  };
  for (const CaseS& c : signed_cases) {
    SCOPED_TRACE(testing::Message() << c.first << " vs " << c.second);
    EXPECT_EQ(c.expected, comparator.CompareInt32(&c.first, &c.second));
  }
  struct Case64 {
    int64_t first;
    int64_t second;
    int32_t expected;
  };
  // The limit has to be applied before narrowing: 2^32 cut to 32 bits is 0, which would read as
  // equal. The last row, -2^31, is the lowest difference that fits exactly.
  const Case64 wide_cases[] = {
      {9, 9, 0},
      {-9, 9, -18},
      {int64_t{1} << 32, 0, INT32_MAX},  // low 32 bits of the difference are 0
      {0, int64_t{1} << 32, INT32_MIN},
      {INT64_MIN, INT64_MAX, INT32_MIN},
      {INT64_MAX, INT64_MIN, INT32_MAX},
      {-(int64_t{1} << 31), 0, INT32_MIN},
  };
  for (const Case64& c : wide_cases) {
    SCOPED_TRACE(testing::Message() << c.first << " vs " << c.second);
    EXPECT_EQ(c.expected, comparator.CompareInt64(&c.first, &c.second));
  }
  // Two cells of one array, because the language defines the order of pointers with < within one
  // array but not between unrelated objects.
  int cells[2] = {};
  EXPECT_EQ(0, comparator.Compare(&cells[0], &cells[0]));
  EXPECT_LT(comparator.Compare(&cells[0], &cells[1]), 0);
  EXPECT_GT(comparator.Compare(&cells[1], &cells[0]), 0);
}

TEST_F(DynArrayTest, AddingAnElementOfTheArrayWhileItGrows) {
  // A capacity and step of 1 make both later Adds grow the block, from 1 to 2 and then to 3.
  DynArray<std::string> array(1, 1);
  // At this length the usual string implementations keep the text outside the object, so a copy
  // taken after the source was moved from or destroyed would not match.
  array.Add(std::string(100, 'x'));
  // The argument lives in the block that the growth moves.
  ASSERT_EQ(1, array.Add(array[0]));
  ASSERT_EQ(2, array.Add(array[1]));
  EXPECT_EQ(3u, array.Capacity());
  for (uint32_t i = 0; i < array.Count(); ++i) EXPECT_EQ(std::string(100, 'x'), array[i]);
}

TEST_F(DynArrayTest, StorageComesFromTheElementTypesShare) {
  const uint32_t heap_before = manager()->GetHeapUse();
  const uint32_t graphics_before = manager()->GetGraphicsUse();
  {
    DynArray<uint32_t> plain(100);
    EXPECT_EQ(100u, plain.Capacity());
    EXPECT_EQ(heap_before, manager()->GetHeapUse());  // plain heap
    DynArray<Vertex> vertices(50);
    EXPECT_EQ(50u, vertices.Capacity());
    // One block header is charged on top of the data, here 50 vertices of two floats.
    EXPECT_EQ(graphics_before + 50 * sizeof(Vertex) + MemoryManager::kBlockHeaderSize,
              manager()->GetGraphicsUse());
    EXPECT_EQ(heap_before, manager()->GetHeapUse());
    DynArray<Tracked> objects(4);
    // Exactly four elements and a header: no room is added for an array length, although Tracked
    // has a destructor.
    EXPECT_EQ(heap_before + 4 * sizeof(Tracked) + MemoryManager::kBlockHeaderSize,
              manager()->GetHeapUse());
  }
  // The arrays have been destroyed at the end of the scope, so both counters must be back where
  // they began.
  EXPECT_EQ(heap_before, manager()->GetHeapUse());
  EXPECT_EQ(graphics_before, manager()->GetGraphicsUse());
}

TEST_F(DynArrayTest, ElementsAreDestroyedWithTheArrayAndByClear) {
  Tracked::live = 0;
  {
    DynArray<Tracked> array(0, 2);
    // The temporary dies with its statement, so what live counts afterwards is in the array.
    // Capacity goes 2, 4, 6, and a live count of 5 shows that the spare sixth slot holds no
    // object.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(i, array.Add(Tracked(i)));
    EXPECT_EQ(5, Tracked::live);  // growth moved them, the old copies are gone
    EXPECT_EQ(4, array[4].value);
    // Destroys the elements but keeps the block, so the capacity stays 6 and the next Add has
    // room.
    array.Clear();
    EXPECT_EQ(0, Tracked::live);
    EXPECT_EQ(0u, array.Count());
    EXPECT_EQ(6u, array.Capacity());
    array.Add(Tracked(9));
    EXPECT_EQ(1, Tracked::live);
  }
  EXPECT_EQ(0, Tracked::live);
}

// Removal keeps the order of the others, destroys exactly the removed
// element and keeps the storage for the next Add.
TEST_F(DynArrayTest, RemoveAtClosesTheGap) {
  struct Case {
    uint32_t index;
    std::vector<int> left;
  } const cases[] = {
      {0, {1, 2, 3}},
      {2, {0, 1, 3}},
      {3, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Tracked::live = 0;
    DynArray<Tracked> array(0, 4);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(i, array.Add(Tracked(i)));
    // Index 0 makes three elements shift down, while index 3 is the last and shifts none. Either
    // way the live count must drop by exactly one.
    array.RemoveAt(c.index);
    EXPECT_EQ(3, Tracked::live);
    std::vector<int> left;
    for (uint32_t i = 0; i < array.Count(); ++i) left.push_back(array[i].value);
    EXPECT_EQ(c.left, left);
    EXPECT_EQ(4u, array.Capacity());
    // The fourth slot is free again, so the new element lands at index 3 behind the three that are
    // left.
    EXPECT_EQ(3, array.Add(Tracked(9)));
  }
}

TEST_F(DynArrayTest, RemoveAtBeyondTheCountIsFatal) {
  DynArray<uint32_t> array(4);
  array.Add(1);
  // Index 1 lies within the capacity of 4 but equals the count, so the count is the bound. The
  // death test runs the call in a child process, which lets this one go on.
  EXPECT_DEATH(array.RemoveAt(1), "Array out of bounds!");
}

class SmallBudgetDynArrayTest : public MemoryManagerFixture {
 protected:
  // 1 MB: a general heap of 314,572 bytes.
  SmallBudgetDynArrayTest() : MemoryManagerFixture(1, 1024) {}
};

TEST_F(SmallBudgetDynArrayTest, RefusedStorageIsReportedNotThrown) {
  const uint32_t heap_before = manager()->GetHeapUse();
  {
    // Capturing starts before the array is built, since the constructor itself reports the
    // refusal; its caller can tell from a capacity of 0.
    platform::android::LogCapture capture;
    DynArray<Bulky> array(10);  // 400,000 bytes: over the heap share
    EXPECT_EQ(0u, array.Capacity());
    EXPECT_EQ(1, ErrorLineCount(capture));
  }
  {
    DynArray<Bulky> array(0, 10);
    platform::android::LogCapture capture;
    // A local object, so the item itself takes nothing from the heap share.
    Bulky item;
    // Growing from empty asks for a whole step of 10, or 400,000 bytes, and is refused although a
    // single element would fit.
    EXPECT_EQ(-1, array.Add(item));
    EXPECT_EQ(0u, array.Count());
    EXPECT_EQ(0u, array.Capacity());
    EXPECT_EQ(1, ErrorLineCount(capture));
    // Three elements need 120,000 bytes and fit, so the array still works after the refusal and
    // the next Add does not have to grow it.
    EXPECT_TRUE(array.Reserve(3));
    EXPECT_EQ(0, array.Add(item));
    // Drops the line of the refused Add, so the one counted below belongs to the refused Reserve.
    capture.Clear();
    EXPECT_FALSE(array.Reserve(20));  // the array is unchanged
    EXPECT_EQ(3u, array.Capacity());
    EXPECT_EQ(1u, array.Count());
    EXPECT_EQ(1, ErrorLineCount(capture));
  }
  EXPECT_EQ(heap_before, manager()->GetHeapUse());
}

TEST_F(DynArrayTest, ReserveBeyondTheIndexRangeIsRefused) {
  DynArray<uint64_t> array;
  // Find reports positions as int32_t, the end included, and an end index of 0x80000000 would not
  // fit.
  EXPECT_FALSE(array.Reserve(0x80000000u));
  EXPECT_FALSE(array.Reserve(0xFFFFFFFFu));
  EXPECT_EQ(0u, array.Capacity());
}

TEST_F(DynArrayTest, IndexBeyondTheCountIsFatal) {
  DynArray<uint32_t> array(4);
  array.Add(1);
  // Element access is bound by the count as well; the three reserved but unused slots are out of
  // reach.
  EXPECT_DEATH(array[1], "Array out of bounds!");
}

}  // namespace
}  // namespace libcollection
