/*
 * Checks the small OSAL services one by one: log records, time splitting and the clock, 32-bit
 * atomics, float helpers and compression. The log tests read back what was printed through a
 * LogCapture that is alive during the prints. The clock test swaps in a fixed source and has to
 * clear it again, or later readers would get the fixed time. Compression is checked against zlib
 * itself as well as by a round trip.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "osal/osal_atomic.h"
#include "osal/osal_log.h"
#include "osal/osal_mem.h"
#include "osal/osal_time.h"
#include "platform/android/log.h"
#include "platform/android/log_capture.h"

#include <zlib.h>

namespace {

using platform::android::LogCapture;

TEST(OsalLogTest, TextIsWrittenLiterallyAsOneRecord) {
  LogCapture capture;
  // The text holds a conversion but no argument goes with it; used as a format string, it would
  // read an argument that is not there.
  OsalLogPrint("100%s done");
  // An empty text still has to produce a record, which is why two are expected.
  OsalLogPrint("");
  auto records = capture.Records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("100%s done", records[0].text);
  EXPECT_EQ("qeld", records[0].tag);
  EXPECT_EQ(ANDROID_LOG_DEBUG, records[0].priority);
  EXPECT_EQ("", records[1].text);
}

// The count is the calling thread's own: records of other threads do not
// move it.
TEST(OsalLogTest, RecordCountIsTheCallingThreadsOwn) {
  LogCapture capture;
  // Compared as a difference, since earlier tests may already have logged on this thread.
  const unsigned long long before = OsalLogRecordCount();
  OsalLogPrint("one");
  std::thread other([] {
    const unsigned long long start = OsalLogRecordCount();
    OsalLogPrint("elsewhere");
    OsalLogPrint("elsewhere");
    EXPECT_EQ(start + 2, OsalLogRecordCount());
  });
  other.join();
  OsalLogPrint("two");
  EXPECT_EQ(before + 2, OsalLogRecordCount());
  // The capture sees every thread, unlike the count: one record, two from the other thread, then
  // one more.
  EXPECT_EQ(4u, capture.Records().size());
}

// Times are microseconds since 1970. The second case is the last microsecond of 2012, so the
// fraction must be cut off and not rounded up into 2013; the third is a leap day.
TEST(OsalTimeTest, SplitsInUtc) {
  struct Case {
    OsalTime time;
    uint16_t year;
    uint8_t month, day, hour, minute, second;
  } cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {1356998399999999ull, 2012, 12, 31, 23, 59, 59},
      {951782400000000ull, 2000, 2, 29, 0, 0, 0},
  };
  for (const Case& c : cases) {
    OsalDate date;
    OsalClock clock;
    ASSERT_EQ(0, OsalTimeToDate(&c.time, &date));
    ASSERT_EQ(0, OsalTimeToClock(&c.time, &clock));
    EXPECT_EQ(c.year, date.year);
    EXPECT_EQ(c.month, date.month);
    EXPECT_EQ(c.day, date.day);
    EXPECT_EQ(c.hour, clock.hour);
    EXPECT_EQ(c.minute, clock.minute);
    EXPECT_EQ(c.second, clock.second);
  }
}

TEST(OsalTimeTest, NullPointersAreRefused) {
  OsalTime t = 0;
  OsalDate date;
  OsalClock clock;
  EXPECT_EQ(1, OsalTimeToDate(nullptr, &date));
  EXPECT_EQ(1, OsalTimeToDate(&t, nullptr));
  EXPECT_EQ(1, OsalTimeToClock(nullptr, &clock));
  EXPECT_EQ(1, OsalTimeToClock(&t, nullptr));
}

TEST(OsalTimeTest, ClockIsMicrosecondsSinceEpoch) {
  OsalTime a = OsalTimeGetMicroseconds();
  OsalTime b = OsalTimeGet();
  // The bound also pins the unit: a present-day time in milliseconds would be about a thousand
  // times too small.
  EXPECT_GT(a, 1600000000000000ull);  // after 2020
  // Equality is allowed because both reads can fall within the same microsecond.
  EXPECT_GE(b, a);
}

OsalTime FixedTestTime() { return 1234567890123456ull; }

TEST(OsalTimeTest, ATestSourceReplacesTheClockUntilCleared) {
  OsalTimeSetSourceForTesting(FixedTestTime);
  EXPECT_EQ(1234567890123456ull, OsalTimeGetMicroseconds());
  EXPECT_EQ(1234567890123456ull, OsalTimeGet());
  OsalTimeSetSourceForTesting(nullptr);
  // The fixed time lies below this bound, so passing shows that the real clock is back.
  EXPECT_GT(OsalTimeGetMicroseconds(), 1600000000000000ull);
}

// The plain operations return the value before the change, the Fetch forms the value after it; the
// last two columns are the return value and what is left in memory. For example, 6 and 3 gives 2,
// while 6 xor 3 gives 5. The final case requires wrap-around from INT32_MAX to INT32_MIN.
TEST(OsalAtomicTest, OperationsReturnBeforeOrAfter) {
  using Op = int32_t (*)(volatile int32_t*, int32_t);
  struct Case {
    Op op;
    int32_t start, n, result, after;
  } cases[] = {
      {OsalAtomicAdd, 5, 3, 5, 8},          {OsalAtomicAddFetch, 5, 3, 8, 8},
      {OsalAtomicSub, 5, 3, 5, 2},          {OsalAtomicSubFetch, 5, 3, 2, 2},
      {OsalAtomicAnd, 6, 3, 6, 2},          {OsalAtomicAndFetch, 6, 3, 2, 2},
      {OsalAtomicOr, 4, 1, 4, 5},           {OsalAtomicOrFetch, 4, 1, 5, 5},
      {OsalAtomicXor, 6, 3, 6, 5},          {OsalAtomicXorFetch, 6, 3, 5, 5},
      {OsalAtomicAdd, INT32_MAX, 1, INT32_MAX, INT32_MIN},
  };
  for (const Case& c : cases) {
    volatile int32_t counter = c.start;
    EXPECT_EQ(c.result, c.op(&counter, c.n));
    EXPECT_EQ(c.after, counter);
  }
}

// The first form returns 1 or 0 for swapped or not. The Value form returns what it found, swapped
// or not, so the caller compares that with the expected value: 7 against 6 means no swap, 9
// against 9 means a swap.
TEST(OsalAtomicTest, CompareAndSwap) {
  volatile int32_t counter = 7;
  EXPECT_EQ(0, OsalAtomicCompareAndSwap(&counter, 6, 9));
  EXPECT_EQ(7, counter);
  EXPECT_EQ(7, OsalAtomicCompareAndSwapValue(&counter, 6, 9));
  EXPECT_EQ(7, counter);
  EXPECT_EQ(1, OsalAtomicCompareAndSwap(&counter, 7, 9));
  EXPECT_EQ(9, counter);
  EXPECT_EQ(9, OsalAtomicCompareAndSwapValue(&counter, 9, 11));
  EXPECT_EQ(11, counter);
}

// With a separate load and store, two threads could read the same value and one increment would
// vanish, leaving less than 4 * 10000.
TEST(OsalAtomicTest, ConcurrentIncrementsAreNotLost) {
  volatile int32_t counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counter] {
      for (int i = 0; i < 10000; ++i) OsalAtomicAdd(&counter, 1);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(40000, counter);
}

TEST(OsalFloatTest, NaNAndEpsilon) {
  EXPECT_EQ(1, OsalFloatIsNaN(std::numeric_limits<float>::quiet_NaN()));
  EXPECT_EQ(0, OsalFloatIsNaN(1.0f));
  EXPECT_EQ(1, OsalDoubleIsNaN(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(0, OsalDoubleIsNaN(std::numeric_limits<double>::infinity()));
  // Two to the power of -23 is the gap between 1.0f and the next larger float.
  EXPECT_EQ(std::ldexp(1.0f, -23), OsalFloatEpsilon());
}

TEST(OsalCompressTest, RoundTripsAndMatchesZlib) {
  std::string text;
  for (int i = 0; i < 500; ++i) text += "road " + std::to_string(i % 17) + ";";
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  std::vector<unsigned char> packed(compressBound(text.size()));
  // The length goes in as the room available and comes back as the bytes written. compressBound
  // gives the worst case, so the first call cannot run out of room.
  unsigned long packed_length = packed.size();
  ASSERT_EQ(0, OsalCompress(packed.data(), &packed_length, src, text.size()));
  ASSERT_LT(packed_length, text.size());

  std::vector<unsigned char> reference(compressBound(text.size()));
  uLongf reference_length = reference.size();
  ASSERT_EQ(Z_OK, compress(reference.data(), &reference_length, src, text.size()));
  // The output must equal that of zlib's compress byte for byte, not merely unpack to the same
  // text.
  EXPECT_EQ(std::vector<unsigned char>(reference.begin(), reference.begin() + reference_length),
            std::vector<unsigned char>(packed.begin(), packed.begin() + packed_length));

  std::vector<unsigned char> plain(text.size());
  unsigned long plain_length = plain.size();
  ASSERT_EQ(0, OsalUncompress(plain.data(), &plain_length, packed.data(), packed_length));
  EXPECT_EQ(text, std::string(plain.begin(), plain.begin() + plain_length));

  // Too little room, and corrupt input, both fail as 1.
  unsigned long small = 4;
  // The short length has its own variable, so packed_length still describes the full stream that
  // is damaged next.
  EXPECT_EQ(1, OsalCompress(packed.data(), &small, src, text.size()));
  // A zlib stream ends with a checksum of the plain data, so damage that still happens to decode
  // is caught as well.
  packed[packed_length / 2] ^= 0xFF;
  plain_length = plain.size();
  EXPECT_EQ(1, OsalUncompress(plain.data(), &plain_length, packed.data(), packed_length));
}

}  // namespace
