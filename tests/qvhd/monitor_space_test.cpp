// The monitor's address space: the machine-address windows and both
// page-table builders, checked through the device substitute's machine
// memory and an independent page-table walker.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <string>

#include "platform/android/log_capture.h"
#include "platform/qvh/hv_device_substitute.h"
#include "qvhd/monitor_space.h"
#include "qvhd/qvhkm.h"
#include "tests/qvhd/page_walker.h"

namespace qvhd {
namespace {

using platform::android::LogCapture;
using platform::qvh::HvDeviceSubstitute;
using qvhd_test::MachineMemory;

// Drives the lpv and Ve operation tables against a substitute device, then reads the tables they
// wrote back out of its machine memory. The page-table tests run init first, then add ranges or
// pages, and compare raw descriptors, an independent walk and the builders' own lookups. Expected
// addresses are counted in pages from this constant, so the order in which a builder pins its
// tables is part of what is checked. The fixture joins device, descriptor and context, and takes
// them apart in reverse.
constexpr uint32_t kFirstMa = HvDeviceSubstitute::kFirstMpn * kPageSize;

class MonitorSpaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The substitute has to be in place before Qvhkm_Open, and the CPU record before a builder's
    // init, which already exits on a zero attribute word.
    platform::qvh::SetHvDevice(&device_);
    // Attribute word 0x44C (S, TEX 001, C, B); field sh 3, inner 1, outer 1.
    const uint8_t record[8] = {0x4C, 0x04, 0x00, 0x00, 3, 1, 1, 0};
    device_.SetCpuRecord(record);
    context_.device = Qvhkm_Open();
  }
  void TearDown() override {
    // Tests that never run an init have no release to call. Release comes before the close because
    // the context it receives still holds the descriptor.
    if (context_.ops.release != nullptr) context_.ops.release(&context_);
    Qvhkm_Close(context_.device);
    platform::qvh::SetHvDevice(nullptr);
  }
  // Pins one page in the substitute's memory (a page to point entries at).
  uint32_t Pin() { return Qvhkm_LockMPN(context_.device, 0, 2); }

  HvDeviceSubstitute device_;
  MonitorContext context_;
};

TEST_F(MonitorSpaceTest, MapMaAtTheExampleAddressUsesTheRoundedOffset) {
  // Machine addresses 0x8000F000 and 0x80010000 are pages 15 and 16.
  Qvhkm_LockMPN(context_.device, 5, 0);
  // An order-5 lock pins 32 pages, so pages 15 and 16 both lie inside the pinned block.
  uint8_t* page = MapMA(context_.device, 0x8000F000u);
  page[4] = 0x42;
  MapMA_Rel(page);
  // A mapping offset must be a multiple of the page size, so 0x8000F004 is rounded down to
  // 0x8000F000 and the remaining 4 is added to the pointer. Index 4092 then lands on 0x80010000,
  // which needs a window that reaches into a second page.
  uint8_t* at = MapMA(context_.device, 0x8000F004u);
  EXPECT_EQ(0x42, at[0]);
  at[4092] = 0x24;  // first byte of the next page
  MapMA_Rel(at);
  uint8_t* next = MapMA(context_.device, 0x80010000u);
  EXPECT_EQ(0x24, next[0]);
  MapMA_Rel(next);
}

TEST_F(MonitorSpaceTest, MapMaOutsideTheDeviceIsFatal) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program.
  EXPECT_EXIT(MapMA(context_.device, 0x1000), testing::ExitedWithCode(6), "FatalError: mapma:");
}

TEST_F(MonitorSpaceTest, LpvRangePinsOneLevel2PageAndWritesFourSections) {
  kLpvOps.init(&context_);
  // The 4 MB range has four 1 MB sections, each needing a 256-entry table of 1024 bytes, so a
  // single 4 KB page holds all four tables.
  ASSERT_TRUE(context_.ops.segment(&context_, kSegmentRange, 0x80000000u, 0x80400000u, 0));
  // Locks: level 1 (order 2), then one level-2 page.
  std::vector<uint32_t> orders;
  for (const auto& control : device_.Controls()) {
    if (control.request == kHvLockMpn) {
      uint32_t order;
      memcpy(&order, control.record.data(), 4);
      orders.push_back(order);
    }
  }
  ASSERT_EQ((std::vector<uint32_t>{2, 0}), orders);
  uint32_t level1 = kFirstMa;
  // Level 1 fills 16 KB, or four pages, so the next pinned page starts right behind it.
  uint32_t level2 = kFirstMa + 4 * kPageSize;
  MachineMemory memory(&device_, context_.device);
  // 0x80000000 >> 20 is 0x800, the first level-1 index. Low bits 01 mark a page-table descriptor,
  // so entry 0x802 must hold level2 + 0x800 with bit 0 set.
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ((level2 + 1024 * i) | 1u, memory.Read<uint32_t>(level1 + 4 * (0x800 + i))) << i;
  }
  // The neighbouring entries stay zero, so addresses just outside the range fault.
  EXPECT_EQ(0u, memory.Read<uint32_t>(level1 + 4 * 0x7FF));
  EXPECT_EQ(0u, memory.Read<uint32_t>(level1 + 4 * 0x804));
  uint32_t start = 0, end = 0;
  context_.ops.range(&context_, &start, &end);
  EXPECT_EQ(0x80000000u, start);
  EXPECT_EQ(0x80400000u, end);
}

struct LpvPageCase {
  const char* name;
  uint32_t attribute_word;
  bool writable, executable;
  uint32_t special;
  uint32_t low_bits;
};

TEST_F(MonitorSpaceTest, LpvSmallPageEntries) {
  // The low bits combine the masked attribute word with 0x10 for access, 0x2 for a small page, 0x1
  // for execute-never and 0x200 for read-only. Writable data gives 0x44C | 0x13 = 0x45F, read-only
  // code 0x44C | 0x212 = 0x65E. Special memory loses only C (0x8), leaving 0x457. Of 0xFFFFF8B3
  // only TEX bit 0x80 survives, so the result is 0x092.
  const LpvPageCase kCases[] = {
      {"writable data, attribute 0x44C", 0x44C, true, false, 0, 0x45F},
      {"read-only code", 0x44C, false, true, 0, 0x65E},
      {"special memory clears the cache bits to B", 0x44C, true, false, 1, 0x457},
      {"attribute bits outside S, TEX, C, B are ignored", 0xFFFFF8B3, true, true, 0, 0x092},
  };
  for (const LpvPageCase& test : kCases) {
    SCOPED_TRACE(test.name);
    // Each case needs a new device and context, because the attribute word must be set before init
    // and the entry address below assumes that pages are handed out from kFirstMa again.
    HvDeviceSubstitute device;
    platform::qvh::SetHvDevice(&device);
    uint8_t record[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    memcpy(record, &test.attribute_word, 4);
    device.SetCpuRecord(record);
    MonitorContext context;
    context.device = Qvhkm_Open();
    kLpvOps.init(&context);
    ASSERT_TRUE(context.ops.segment(&context, kSegmentRange, 0x80000000u, 0x80400000u, 0));
    // This page is never pinned; the test inspects only the entry and does not access the memory
    // behind it.
    uint32_t mpn = 0x81234;
    ASSERT_TRUE(context.ops.mapPage(&context, 0x80105000u, mpn, test.writable, test.executable,
                                    test.special));
    MachineMemory memory(&device, context.device);
    // 0x80105000 lies in section 0x801, whose table is the second 1024-byte one, at page index 5
    // with 4 bytes per entry.
    uint32_t entry = memory.Read<uint32_t>(kFirstMa + 4 * kPageSize + 1024 + 4 * 5);
    EXPECT_EQ((mpn << 12) | test.low_bits, entry);
    EXPECT_EQ(mpn, context.ops.pageMpn(&context, 0x80105000u));
    EXPECT_EQ(mpn * kPageSize, context.ops.pageMa(&context, 0x80105000u));
    context.ops.release(&context);
    Qvhkm_Close(context.device);
    // The fixture's descriptor was opened on device_, so that device must be current again when
    // TearDown closes it.
    platform::qvh::SetHvDevice(&device_);
  }
}

TEST_F(MonitorSpaceTest, LpvRefusesPagesOutsideItsTables) {
  kLpvOps.init(&context_);
  // Before the range segment there are no tables at all.
  EXPECT_FALSE(context_.ops.mapPage(&context_, 0x80000000u, Pin(), true, false, 0));
  EXPECT_FALSE(context_.ops.segment(&context_, kSegmentTables, 0x80000000u, 0, 0));
  ASSERT_TRUE(context_.ops.segment(&context_, kSegmentRange, 0x80000000u, 0x80400000u, 0));
  // 0x80400000 is the first address past the exclusive end, and 0x7FFFF000 the last page below the
  // start.
  EXPECT_FALSE(context_.ops.mapPage(&context_, 0x80400000u, Pin(), true, false, 0));
  EXPECT_FALSE(context_.ops.mapPage(&context_, 0x7FFFF000u, Pin(), true, false, 0));
  EXPECT_FALSE(context_.ops.segment(&context_, kSegmentRange, 0x90000000u, 0x90400000u, 0));
  // Zero stands for "not mapped", both for an empty entry inside the range and for an address
  // without a table.
  EXPECT_EQ(0u, context_.ops.pageMa(&context_, 0x80001000u));
  EXPECT_EQ(0u, context_.ops.pageMa(&context_, 0x10000000u));
  EXPECT_EQ(0u, context_.ops.pageMpn(&context_, 0xFFFFF000u));
}

TEST_F(MonitorSpaceTest, LpvRangeEndInsideA4MbSlotStillGetsTablesForItsSections) {
  kLpvOps.init(&context_);
  // The range ends one section into its second 4 MB slot. 0x80401000 falls in section 0x804, so a
  // table count rounded down to whole slots would leave it without a table.
  ASSERT_TRUE(context_.ops.segment(&context_, kSegmentRange, 0x80000000u, 0x80500000u, 0));
  uint32_t mpn = Pin();
  ASSERT_TRUE(context_.ops.mapPage(&context_, 0x80401000u, mpn, true, true, 0));
  MachineMemory memory(&device_, context_.device);
  uint32_t level1 = kFirstMa;
  uint32_t entry = memory.Read<uint32_t>(level1 + 4 * 0x804);
  qvhd_test::Translation walk = qvhd_test::WalkShort(memory, level1, 0x80401234u);
  ASSERT_TRUE(walk.mapped) << std::hex << entry;
  EXPECT_EQ(mpn * kPageSize + 0x234u, walk.ma);
}

TEST_F(MonitorSpaceTest, LpvUnsupportedSegmentIsLoggedAndSkipped) {
  LogCapture capture;
  kLpvOps.init(&context_);
  // An unknown id returns true, so a caller that stops on false carries on with the next segment.
  EXPECT_TRUE(context_.ops.segment(&context_, 0x60000007, 0x1000, 0x2000, 0));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Unsupported segment id 60000007 (1000, 2000) in monitor file. "
                                 "Ignoring.\n"));
}

TEST_F(MonitorSpaceTest, LpvZeroAttributeWordIsFatal) {
  const uint8_t record[8] = {0, 0, 0, 0, 3, 1, 1, 0};
  device_.SetCpuRecord(record);
  EXPECT_EXIT(kLpvOps.init(&context_), testing::ExitedWithCode(6),
              "FatalError: monva_lpv:[0-9]+, code 4, bugno 2184");
}

TEST_F(MonitorSpaceTest, VeInitBuildsIdentityBlocksAndLevel3TablesForTheMonitorRange) {
  kVeOps.init(&context_);
  // This builder pins level 2 before level 1, the reverse of the lpv order.
  uint32_t level2 = kFirstMa;
  uint32_t level1 = kFirstMa + kPageSize;
  MachineMemory memory(&device_, context_.device);
  // The first three addresses fall in 1 GB blocks and the rest in 2 MB blocks. 0xE7FFF000 is the
  // last page below the monitor range, where a block boundary off by one slot would show.
  for (uint32_t va : {0x00000000u, 0x40201000u, 0xBFFFF000u, 0xC0000000u, 0xE7FFF000u,
                      0xEB000000u, 0xFFFFF000u}) {
    qvhd_test::Translation walk = qvhd_test::WalkLong(memory, level1, va);
    EXPECT_TRUE(walk.mapped) << std::hex << va;
    EXPECT_EQ(va, walk.ma) << std::hex << va;
    EXPECT_FALSE(walk.executable) << std::hex << va;
  }
  // SH 3 and AF in every block; entry 3 of level 1 is the table.
  EXPECT_EQ(0x0040000000000701ull | (1ull << 30), memory.Read<uint64_t>(level1 + 8));
  // Level-1 entries are 8 bytes, so offset 24 is entry 3, covering 0xC0000000 upwards; low bits 11
  // mark a table.
  EXPECT_EQ(static_cast<uint64_t>(level2) | 3u, memory.Read<uint64_t>(level1 + 24));
  // One probe per 2 MB slot reaches every level-3 table and shows that none inherits an identity
  // mapping.
  for (uint32_t va = kVeRangeStart; va < kVeRangeEnd; va += 0x200000) {
    EXPECT_FALSE(qvhd_test::WalkLong(memory, level1, va).mapped) << std::hex << va;
    EXPECT_EQ(0u, context_.ops.pageMa(&context_, va));
  }
  uint32_t start = 0, end = 0;
  context_.ops.range(&context_, &start, &end);
  EXPECT_EQ(kVeRangeStart, start);
  EXPECT_EQ(kVeRangeEnd, end);
}

struct VePageCase {
  const char* name;
  bool writable, executable;
  uint32_t index;
  uint64_t low_bits;
  bool execute_never;
};

TEST_F(MonitorSpaceTest, VeLevel3PageEntries) {
  // All entries share 0x703: access flag, shareability 3 and page type. Read-only adds 0x80, and
  // the index sits in bits 4 to 2, so 13 becomes 5 and adds 0x14, giving 0x717.
  const VePageCase kCases[] = {
      {"read-only executable, index 0", false, true, 0, 0x783, false},
      {"writable data, index 1", true, false, 1, 0x707, true},
      {"index taken modulo 8", true, true, 13, 0x717, false},
  };
  kVeOps.init(&context_);
  MachineMemory memory(&device_, context_.device);
  uint32_t level1 = kFirstMa + kPageSize;
  uint32_t va = 0xE9003000u;
  for (const VePageCase& test : kCases) {
    SCOPED_TRACE(test.name);
    // Every case maps the same address, so each one also checks that the previous entry is fully
    // replaced. Pinning after init keeps these pages behind the tables.
    uint32_t mpn = Pin();
    ASSERT_TRUE(context_.ops.mapPage(&context_, va, mpn, test.writable, test.executable, test.index));
    // Slot (0xE9003000 - 0xC0000000) / 2 MB = 328, the ninth level-3 page.
    uint64_t entry = memory.Read<uint64_t>(kFirstMa + (2 + 8) * kPageSize + 8 * 3);
    EXPECT_EQ(test.low_bits, entry & 0xFFF);
    EXPECT_EQ(test.execute_never, (entry >> 54) & 1);
    EXPECT_EQ(static_cast<uint64_t>(mpn), (entry >> 12) & 0xFFFFFFF);
    qvhd_test::Translation walk = qvhd_test::WalkLong(memory, level1, va + 0x10);
    EXPECT_TRUE(walk.mapped);
    EXPECT_EQ(static_cast<uint64_t>(mpn) * kPageSize + 0x10, walk.ma);
    EXPECT_EQ(test.writable, walk.writable);
    EXPECT_EQ(test.executable, walk.executable);
    EXPECT_EQ(mpn, context_.ops.pageMpn(&context_, va));
    EXPECT_EQ(mpn * kPageSize, context_.ops.pageMa(&context_, va));
  }
}

TEST_F(MonitorSpaceTest, VeRefusesPagesOutsideItsRange) {
  kVeOps.init(&context_);
  EXPECT_FALSE(context_.ops.mapPage(&context_, kVeRangeStart - kPageSize, Pin(), true, false, 0));
  EXPECT_FALSE(context_.ops.mapPage(&context_, kVeRangeEnd, Pin(), true, false, 0));
  EXPECT_FALSE(context_.ops.mapPage(&context_, 0x10000000u, Pin(), true, false, 0));
  // The address translates through an identity block, yet the lookup gives 0 because it answers
  // only for the monitor range.
  EXPECT_EQ(0u, context_.ops.pageMa(&context_, 0x10000000u));
  EXPECT_EQ(0u, context_.ops.pageMpn(&context_, kVeRangeEnd));
}

TEST_F(MonitorSpaceTest, TypeTextIsMatchedWithoutCaseAndWithinItsField) {
  struct Case {
    const char* text;
    size_t length;
    const MonitorOps* ops;
  };
  // No terminator lies within the 14 bytes, so a match that ignored the length would run off the
  // array. With length 3 only "lpv" is compared.
  const char kUnterminated[14] = {'l', 'p', 'v', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  const Case kCases[] = {{"lpv", 14, &kLpvOps}, {"LPV", 14, &kLpvOps}, {"Ve", 14, &kVeOps},
                         {"lpvx", 14, nullptr}, {"", 14, nullptr},     {"ve ", 14, nullptr},
                         {kUnterminated, 14, nullptr}, {kUnterminated, 3, &kLpvOps}};
  for (const Case& test : kCases) {
    // The failure text is bounded by strnlen for the same unterminated array.
    EXPECT_EQ(test.ops, MonitorOpsForType(test.text, test.length))
        << std::string(test.text, strnlen(test.text, test.length));
  }
}

}  // namespace
}  // namespace qvhd
