#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "gtest/gtest.h"
#include "libqeld/container/immutable_array.h"
#include "platform/android/log_capture.h"
#include "tests/support/libcollection/error_line_count.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace container {
namespace {

using memory::testing::MemoryManagerFixture;

using testing_support::ErrorLineCount;

template <size_t N>
struct Blob {
  uint8_t bytes[N];
};

class ImmutableArrayTest : public MemoryManagerFixture {
 protected:
  // Pages taken by an array of `count` elements of N bytes, checked against
  // the pool; answers the array's page count.
  template <size_t N>
  void ExpectLayout(uint32_t count, uint32_t per_page, uint32_t pages) {
    SCOPED_TRACE(testing::Message() << count << " x " << N << " bytes");
    const uint32_t free_before = manager()->GetFreePageCount();
    {
      ImmutableArray<Blob<N>> array(count);
      ASSERT_EQ(kErrNone, array.AllocatePages());
      EXPECT_EQ(count, array.Count());
      EXPECT_EQ(per_page, array.ElementsPerPage());
      EXPECT_EQ(pages, array.PageCount());
      EXPECT_EQ(free_before - pages, manager()->GetFreePageCount());
    }
    EXPECT_EQ(free_before, manager()->GetFreePageCount());
  }
};

TEST_F(ImmutableArrayTest, PagesPerElementSizeAndCount) {
  ExpectLayout<16>(100, 64, 2);
  ExpectLayout<16>(64, 64, 2);  // count / per-page + 1, even when exact
  ExpectLayout<16>(63, 64, 1);
  ExpectLayout<16>(0, 64, 1);
  ExpectLayout<4>(256, 256, 2);
  ExpectLayout<4>(1000, 256, 4);
  ExpectLayout<24>(100, 42, 3);  // 1024 / 24 = 42, the rest of the page unused
  ExpectLayout<1024>(3, 1, 4);
  ExpectLayout<1>(5000, 1024, 5);
}

TEST_F(ImmutableArrayTest, ElementsStartZeroAndLiveInTheirPages) {
  // Leave garbage in the pages the array will get: freed pages are handed out
  // again first.
  {
    ImmutableArray<uint32_t> dirty(700);
    ASSERT_EQ(kErrNone, dirty.AllocatePages());
    for (uint32_t i = 0; i < dirty.Count(); ++i) dirty[i] = 0xDEADBEEF;
  }
  ImmutableArray<uint32_t> array(700);
  ASSERT_EQ(kErrNone, array.AllocatePages());
  ASSERT_EQ(256u, array.ElementsPerPage());
  std::set<uintptr_t> pages;
  for (uint32_t i = 0; i < array.Count(); ++i) {
    EXPECT_EQ(0u, array[i]) << i;
    array[i] = i * 7 + 1;
    // Element i is slot i % 256 of page i / 256.
    const uint32_t* page_start = &array[i - i % 256];
    EXPECT_EQ(page_start + i % 256, &array[i]) << i;
    pages.insert(reinterpret_cast<uintptr_t>(page_start));
  }
  EXPECT_EQ(3u, pages.size());
  for (uint32_t i = 0; i < array.Count(); ++i) EXPECT_EQ(i * 7 + 1, array[i]) << i;
}

// The lookup's division by the elements per page (a multiply and shifts)
// against the plain division: divisors of every page layout and the extremes,
// dividends at the multiples, around them and at the ends of the range.
TEST(PageDividerTest, AgreesWithThePlainDivision) {
  std::vector<uint32_t> divisors = {1u, 0x7FFFFFFFu, 0x80000000u, 12345677u, 0x40000001u};
  for (uint32_t d = 2; d <= 4100; ++d) divisors.push_back(d);
  std::mt19937 random(64);
  for (uint32_t d : divisors) {
    const PageDivider divider(d);
    std::vector<uint32_t> values = {0u, 1u, d - 1, d, d + 1, 2 * d - 1, 2 * d, 0x7FFFFFFFu, 0x80000000u,
                                    0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu - 0xFFFFFFFFu % d};
    for (int i = 0; i < 200; ++i) values.push_back(static_cast<uint32_t>(random()));
    for (uint32_t v : values) ASSERT_EQ(v / d, divider.Divide(v)) << v << " / " << d;
  }
  EXPECT_EQ(0u, PageDivider(0).Divide(5));  // no pages: never used for a lookup
}

struct Node {
  int32_t id = -1;  // a constructor of its own still runs after the zeroing
  uint32_t flags;
};

TEST_F(ImmutableArrayTest, ElementConstructorsRunOnZeroedStorage) {
  ImmutableArray<Node> array(300);
  ASSERT_EQ(kErrNone, array.AllocatePages());
  for (uint32_t i = 0; i < array.Count(); ++i) {
    EXPECT_EQ(-1, array[i].id);
    EXPECT_EQ(0u, array[i].flags);
  }
}

TEST_F(ImmutableArrayTest, RefusalsGiveEveryPageBack) {
  const uint32_t free_before = manager()->GetFreePageCount();
  {
    // An element larger than a page: refused without an error line.
    platform::android::LogCapture capture;
    ImmutableArray<Blob<1025>> array(1);
    EXPECT_EQ(kErrNoMemory, array.AllocatePages());
    EXPECT_EQ(0, ErrorLineCount(capture));
  }
  {
    // More pages than the pool holds: refused with one line, nothing kept.
    const uint32_t pool = manager()->GetPageTarget();
    platform::android::LogCapture capture;
    ImmutableArray<Blob<1024>> array(pool + 10);
    EXPECT_EQ(kErrNoMemory, array.AllocatePages());
    EXPECT_EQ(1, ErrorLineCount(capture));
    EXPECT_EQ(0u, array.PageCount());
    EXPECT_EQ(free_before, manager()->GetFreePageCount());
  }
  {
    // A count whose page count does not fit 32 bits.
    platform::android::LogCapture capture;
    ImmutableArray<Blob<1024>> array(0xFFFFFFFFu);
    EXPECT_EQ(kErrNoMemory, array.AllocatePages());
    EXPECT_EQ(1, ErrorLineCount(capture));
  }
  EXPECT_EQ(free_before, manager()->GetFreePageCount());
}

TEST_F(ImmutableArrayTest, PagesAreAllocatedOnce) {
  ImmutableArray<uint16_t> array(10);
  ASSERT_EQ(kErrNone, array.AllocatePages());
  const uint32_t free_after = manager()->GetFreePageCount();
  EXPECT_EQ(kErrAlreadyConstructed, array.AllocatePages());
  EXPECT_EQ(free_after, manager()->GetFreePageCount());
}

TEST_F(ImmutableArrayTest, AccessOutsideTheArrayIsFatal) {
  ImmutableArray<uint32_t> array(64);
  ASSERT_EQ(kErrNone, array.AllocatePages());
  EXPECT_DEATH(array[64], "Array out of bounds!");
  ImmutableArray<uint32_t> without_pages(8);
  EXPECT_DEATH(without_pages[0], "Array pages not allocated!");
}

}  // namespace
}  // namespace container
}  // namespace libqeld
