/*
 * Exercises a growable byte buffer whose storage is counted in the memory manager's heap use.
 * Appending accumulates bytes and fits the capacity exactly, while reserving sets the capacity
 * outright, up or down. Calls answer 0 on success and 1 on failure.
 */
#include "libqeld/io/byte_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace io {
namespace {

class ByteBufferTest : public memory::testing::MemoryManagerFixture {};

TEST_F(ByteBufferTest, GrowsToExactlyTheSizeNeeded) {
  ByteBuffer buffer;
  EXPECT_EQ(0, buffer.Append(nullptr, 0));
  EXPECT_EQ(nullptr, buffer.Data());
  EXPECT_EQ(0u, buffer.Capacity());
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  // Appends accumulate, so the size runs 3, 7, 12 and the capacity has to follow without slack.
  for (uint32_t n : {3u, 4u, 5u}) {
    ASSERT_EQ(0, buffer.Append(bytes, n));
    EXPECT_EQ(buffer.Size(), buffer.Capacity());
  }
  EXPECT_EQ(12u, buffer.Size());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 1, 2, 3, 4, 1, 2, 3, 4, 5}),
            std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Size()));
  buffer.Release();
  EXPECT_EQ(nullptr, buffer.Data());
  EXPECT_TRUE(buffer.Owned());
  ASSERT_EQ(0, buffer.Append(bytes, 2));  // usable again
  EXPECT_EQ(2u, buffer.Capacity());
}

TEST_F(ByteBufferTest, ReserveKeepsBytesAndCutsTheSizeInUse) {
  ByteBuffer buffer;
  const uint8_t bytes[] = {9, 8, 7, 6};
  ASSERT_EQ(0, buffer.Append(bytes, 4));
  ASSERT_EQ(0, buffer.Reserve(100));
  EXPECT_EQ(100u, buffer.Capacity());
  EXPECT_EQ(4u, buffer.Size());
  EXPECT_EQ(7, buffer.Data()[2]);
  // Reserving below the size drops the tail: of 9, 8, 7, 6 only 9, 8 remain.
  ASSERT_EQ(0, buffer.Reserve(2));
  EXPECT_EQ(2u, buffer.Size());
  EXPECT_EQ(8, buffer.Data()[1]);
}

TEST_F(ByteBufferTest, FailedGrowthEmptiesTheBufferAndFreesItsBlock) {
  const uint32_t heap_before = manager()->GetHeapUse();
  ByteBuffer buffer;
  std::vector<uint8_t> bytes(1000, 1);
  ASSERT_EQ(0, buffer.Append(bytes.data(), 1000));
  // More than the heap share can give.
  EXPECT_EQ(1, buffer.Reserve(0x7FFFFFFF));
  // The 1000 bytes appended earlier are gone too; a failed growth does not keep the old contents.
  EXPECT_EQ(nullptr, buffer.Data());
  EXPECT_EQ(0u, buffer.Size());
  EXPECT_EQ(0u, buffer.Capacity());
  EXPECT_EQ(heap_before, manager()->GetHeapUse());
  // A size past 32 bits is refused without touching the buffer.
  ASSERT_EQ(0, buffer.Append(bytes.data(), 10));
  // 10 + (2^32 - 6) is 2^32 + 4, which would wrap to 4 in 32 bits. The source holds just 1000
  // bytes, so the refusal has to come before copying.
  EXPECT_EQ(1, buffer.Append(bytes.data(), UINT32_MAX - 5));
  EXPECT_EQ(10u, buffer.Size());
  EXPECT_EQ(10u, buffer.Capacity());
}

}  // namespace
}  // namespace io
}  // namespace libqeld
