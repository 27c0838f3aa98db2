// Core dumps of a crashed monitor, written from scripted monitor memory in
// the device substitute and read back by readelf, by gdb-multiarch and by
// hand from the ELF layout.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "platform/qvh/hv_device_substitute.h"
#include "qvhd/monitor_core.h"
#include "qvhd/qvhkm.h"
#include "tests/qvhd/qvhd_harness.h"
#include "tools/testkit/daemon/monitor_image_writer.h"
#include "tools/harness/scratch_dir.h"

namespace qvhd {
namespace {

using platform::qvh::HvDeviceSubstitute;

constexpr uint32_t kStart = 0x80000000u;
constexpr uint32_t kEnd = 0x80010000u;  // 16 pages

// Reads a 32-bit value at any alignment, in the byte order of the host, which has to be
// little-endian like the core. Past the end it gives 0, so a truncated core shows up as a failed
// comparison wherever a nonzero value is expected.
uint32_t Word(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  if (at + 4 <= bytes.size()) memcpy(&value, bytes.data() + at, 4);
  return value;
}

uint16_t Half(const std::string& bytes, size_t at) {
  uint16_t value = 0;
  if (at + 2 <= bytes.size()) memcpy(&value, bytes.data() + at, 2);
  return value;
}

// The fields of an ELF32 program header that the tests compare; the physical address is left out.
struct LoadHeader {
  uint32_t offset, vaddr, filesz, memsz, flags;
};

// In ELF32 the header count is at byte 44, and the table is taken to follow the 52-byte file
// header directly, with 32 bytes per entry: entry 1 starts at 84. Entries of a type other than 1,
// loadable, are passed over, which drops the notes.
std::vector<LoadHeader> LoadHeaders(const std::string& core) {
  std::vector<LoadHeader> loads;
  for (uint16_t i = 0; i < Half(core, 44); ++i) {
    size_t at = 52 + 32 * i;
    if (Word(core, at) != 1) continue;
    loads.push_back({Word(core, at + 4), Word(core, at + 8), Word(core, at + 16),
                     Word(core, at + 20), Word(core, at + 24)});
  }
  return loads;
}

class MonitorCoreTest : public ::testing::Test {
 protected:
  // Builds a monitor context by hand. The order counts: the device must be open before pages can
  // be locked, and init comes before the first use of ops.
  void SetUp() override {
    platform::qvh::SetHvDevice(&device_);
    const uint8_t record[8] = {0x4C, 0x04, 0x00, 0x00, 3, 1, 1, 0};
    device_.SetCpuRecord(record);
    context_.device = Qvhkm_Open();
    kLpvOps.init(&context_);
    ASSERT_TRUE(context_.ops.segment(&context_, kSegmentRange, kStart, kEnd, 0));
    context_.wspMpn = Qvhkm_LockMPN(context_.device, 1, 3);
    context_.wsp = MapMA(context_.device, context_.wspMpn * kPageSize);
    // A zeroed page also leaves the register selector at 0, so area 0 is the one dumped unless a
    // test changes it.
    memset(context_.wsp, 0, kPageSize);
    // Saved registers: area 0 holds cpsr, r1, r4..r11, sp, lr.
    const uint32_t area0[12] = {0x600001D3, 0x11, 0x44, 0x55, 0x66, 0x77,
                                0x88,       0x99, 0xAA, 0xBB, 0x8000FF00, 0x80001234};
    // Values that differ from area 0 in cpsr, r1, sp and lr, so that a dump from the wrong area is
    // noticed.
    const uint32_t area1[12] = {0x13, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0x8000EE00, 0x80005678};
    // With 4 bytes per register, sp lies at offset 40 of an area and lr at 44; the notes test
    // relies on these offsets.
    for (int i = 0; i < 12; ++i) {
      WspPut32(context_.wsp, kWspRegisters0 + 4 * i, area0[i]);
      WspPut32(context_.wsp, kWspRegisters1 + 4 * i, area1[i]);
    }
  }
  // Undoes SetUp while the device is still open, then detaches the substitute. One test calls this
  // pair itself between its rows, so SetUp must be able to run again afterwards.
  void TearDown() override {
    context_.ops.release(&context_);
    MapMA_Rel(context_.wsp);
    Qvhkm_Close(context_.device);
    platform::qvh::SetHvDevice(nullptr);
  }

  // Enters a pinned page at `va` filled with a pattern (or the placeholder).
  void Present(uint32_t va, bool excluded = false) {
    uint32_t mpn = Qvhkm_LockMPN(context_.device, 0, 2);
    uint8_t* page = MapMA(context_.device, mpn * kPageSize);
    // The seed is the low byte of the page number, so 0x80001000 gets seed 0x01. Each of the 16
    // pages therefore has its own, and a page written to the wrong place in the core can be told
    // apart.
    std::string bytes = testkit::PatternBytes(kPageSize, static_cast<uint8_t>(va >> 12));
    memcpy(page, bytes.data(), kPageSize);
    if (excluded) {
      // Only the first and last words mark the placeholder; the bytes between keep the pattern.
      // The page is mapped like any other, so the writer has to recognise it by its content.
      WspPut32(page, 0, kExcludedFirstWord);
      WspPut32(page, kPageSize - 4, kExcludedLastWord);
    }
    MapMA_Rel(page);
    ASSERT_TRUE(context_.ops.mapPage(&context_, va, mpn, true, true, 0));
  }

  // Writes the core into a plain file and returns its bytes.
  std::string Dump(int* result) {
    DiagFile file;
    memset(&file, 0, sizeof file);
    // No socket is set, so the core goes to the plain file descriptor.
    file.socket = -1;
    file.fd = open(core_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    *result = WriteMonCoreFile(&context_, &file);
    close(file.fd);
    return qvhd_test::ReadText(core_path_);
  }

  harness::ScratchDir dir_{"qvhd_core_"};
  // Built from dir_, which therefore has to be declared before it.
  std::string core_path_ = dir_.path() + "/vmm.dmp";
  HvDeviceSubstitute device_;
  MonitorContext context_;
};

TEST_F(MonitorCoreTest, RunsOfPresentPagesBecomeLoadableHeaders) {
  struct Case {
    const char* name;
    std::vector<uint32_t> present;
    std::vector<uint32_t> excluded;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // first page, bytes
  };
  // Adjacent pages merge into one run: pages 0, 1 and 3 give a run of 8192 bytes and one of 4096.
  // An excluded page breaks a run just as an absent one does.
  const std::vector<Case> kCases = {
      {"every page absent", {}, {}, {}},
      {"start, +4096 and +12288", {kStart, kStart + 4096, kStart + 12288}, {},
       {{kStart, 8192}, {kStart + 12288, 4096}}},
      {"an excluded page splits a run", {kStart + 4096, kStart + 12288}, {kStart + 8192},
       {{kStart + 4096, 4096}, {kStart + 12288, 4096}}},
      {"last page of the range", {kEnd - 4096}, {}, {{kEnd - 4096, 4096}}},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    // The framework has already called SetUp once. Starting over gives each row an empty address
    // range, and the framework's own TearDown then matches the last SetUp.
    TearDown();
    SetUp();
    for (uint32_t va : test.present) Present(va);
    for (uint32_t va : test.excluded) Present(va, true);
    platform::android::LogCapture capture;
    int result = 0;
    std::string core = Dump(&result);
    ASSERT_EQ(1, result);
    EXPECT_EQ(1u + test.runs.size(), Half(core, 44));
    EXPECT_EQ(4u, Word(core, 52));      // note header first
    EXPECT_EQ(4096u, Word(core, 56));   // notes at 4096
    // Three notes, each with a 12-byte header and an 8-byte name, carry 148, 124 and 128 bytes: 60
    // + 400 = 460.
    EXPECT_EQ(460u, Word(core, 68));
    std::vector<LoadHeader> loads = LoadHeaders(core);
    ASSERT_EQ(test.runs.size(), loads.size());
    // The notes end at 4096 + 460, and page data starts at the next page boundary, 8192.
    uint32_t offset = 8192;
    for (size_t i = 0; i < loads.size(); ++i) {
      EXPECT_EQ(test.runs[i].first, loads[i].vaddr);
      EXPECT_EQ(test.runs[i].second, loads[i].filesz);
      EXPECT_EQ(test.runs[i].second, loads[i].memsz);
      EXPECT_EQ(offset, loads[i].offset);
      // Read, write and execute together.
      EXPECT_EQ(7u, loads[i].flags);
      for (uint32_t page = 0; page < loads[i].filesz; page += 4096) {
        uint32_t va = loads[i].vaddr + page;
        EXPECT_EQ(testkit::PatternBytes(kPageSize, static_cast<uint8_t>(va >> 12)),
                  core.substr(loads[i].offset + page, kPageSize))
            << std::hex << va;
      }
      offset += loads[i].filesz;
    }
    // The runs follow each other without gaps and nothing comes after the last: runs of 8192 and
    // 4096 bytes end at 20480. With no run at all the file is still 8192 bytes long, so the page
    // with the notes is filled up.
    EXPECT_EQ(offset, core.size());
    for (uint32_t va : test.excluded) {
      char line[96];
      snprintf(line, sizeof line, "(MVA=%08x) cannot be mapped.\n", va);
      EXPECT_NE(std::string::npos, capture.Texts().find(line)) << capture.Texts();
    }
  }
}

TEST_F(MonitorCoreTest, ReadelfAndGdbReadTheCore) {
  Present(kStart);
  Present(kStart + 4096);
  int result = 0;
  Dump(&result);
  ASSERT_EQ(1, result);
  std::string out;
  ASSERT_EQ(0, qvhd_test::Shell("readelf -h -l -n " + core_path_, &out)) << out;
  // The same sizes as readelf prints them: 0x1cc is 460 for all notes, and 0x94, 0x7c and 0x80 are
  // 148, 124 and 128.
  for (const char* expected :
       {"CORE (Core file)", "Machine:                           ARM", "Number of program headers:         2",
        "NOTE           0x001000 0x00000000 0x00000000 0x001cc 0x00000",
        "LOAD           0x002000 0x80000000 0x00000000 0x02000 0x02000 RWE 0x1000",
        "CORE                 0x00000094\tNT_PRSTATUS", "CORE                 0x0000007c\tNT_PRPSINFO",
        "CORE                 0x00000080\tNT_AUXV"}) {
    EXPECT_NE(std::string::npos, out.find(expected)) << expected << "\n" << out;
  }
  // Comes after the readelf checks, so those still count on a machine without gdb.
  if (qvhd_test::Shell("command -v gdb-multiarch") != 0) GTEST_SKIP() << "no gdb-multiarch";
  ASSERT_EQ(0, qvhd_test::Shell("gdb-multiarch -nx -batch -ex 'set architecture arm' -ex 'core-file " +
                                    core_path_ + "' -ex 'info registers' -ex 'x/2xw 0x80001000'",
                                &out))
      << out;
  // The saved area holds neither r0 nor pc: r0 is reported as 0 and pc takes the value of lr.
  for (const char* expected :
       {"r0             0x0", "r1             0x11", "r4             0x44", "r11            0xbb",
        "sp             0x8000ff00", "lr             0x80001234", "pc             0x80001234",
        "cpsr           0x600001d3"}) {
    EXPECT_NE(std::string::npos, out.find(expected)) << expected << "\n" << out;
  }
  // The memory gdb shows is the page's pattern.
  std::string page = testkit::PatternBytes(kPageSize, 0x01);
  char words[64];
  snprintf(words, sizeof words, "0x%08x\t0x%08x", Word(page, 0), Word(page, 4));
  EXPECT_NE(std::string::npos, out.find(words)) << words << "\n" << out;
}

TEST_F(MonitorCoreTest, NotesCarryTheSelectedRegisterAreaInTheArmLayouts) {
  for (uint32_t selector : {0u, 1u}) {
    SCOPED_TRACE(selector);
    WspPut32(context_.wsp, kWspRegisterSelector, selector);
    int result = 0;
    std::string core = Dump(&result);
    ASSERT_EQ(1, result);
    std::string notes = core.substr(4096, 460);
    // prstatus: name "CORE", 148 bytes, registers at 72 of the record.
    EXPECT_EQ(5u, Word(notes, 0));
    EXPECT_EQ(148u, Word(notes, 4));
    EXPECT_EQ(1u, Word(notes, 8));
    EXPECT_EQ(std::string("CORE\0\0\0\0", 8), notes.substr(12, 8));
    // The note header and padded name take 20 bytes, and the registers start 72 bytes into the
    // record.
    size_t regs = 20 + 72;
    uint32_t area = selector == 0 ? kWspRegisters0 : kWspRegisters1;
    EXPECT_EQ(0u, Word(notes, regs));
    // The saved order differs from the ARM order of the note, so each value moves: sp from word 10
    // to slot 13, lr from word 11 to slots 14 and 15, and cpsr from word 0 to slot 16. Slot 17
    // stays 0.
    EXPECT_EQ(WspGet32(context_.wsp, area + 4), Word(notes, regs + 4));
    EXPECT_EQ(WspGet32(context_.wsp, area + 40), Word(notes, regs + 4 * 13));
    EXPECT_EQ(WspGet32(context_.wsp, area + 44), Word(notes, regs + 4 * 14));
    EXPECT_EQ(WspGet32(context_.wsp, area + 44), Word(notes, regs + 4 * 15));
    EXPECT_EQ(WspGet32(context_.wsp, area), Word(notes, regs + 4 * 16));
    EXPECT_EQ(0u, Word(notes, regs + 4 * 17));
    // prpsinfo: 124 bytes, 'R', "vmm" twice.
    size_t info = 20 + 148;
    EXPECT_EQ(124u, Word(notes, info + 4));
    EXPECT_EQ(3u, Word(notes, info + 8));
    // Byte 1 of the record is the state letter; the program name starts at 28 and the argument
    // string at 44.
    EXPECT_EQ('R', notes[info + 20 + 1]);
    EXPECT_EQ(std::string("vmm\0", 4), notes.substr(info + 20 + 28, 4));
    EXPECT_EQ(std::string("vmm\0", 4), notes.substr(info + 20 + 44, 4));
    // auxv: 16 pairs, page size 4096, ending in (0, 0).
    size_t auxv = info + 20 + 124;
    EXPECT_EQ(128u, Word(notes, auxv + 4));
    EXPECT_EQ(6u, Word(notes, auxv + 8));
    // Each pair takes 8 bytes, so this is the type of the second pair, the page size, with its
    // value 4 bytes on. Offset 116 below is 14 * 8 + 4, the value of the fifteenth pair.
    EXPECT_EQ(6u, Word(notes, auxv + 20 + 8));
    EXPECT_EQ(4096u, Word(notes, auxv + 20 + 12));
    EXPECT_EQ(0xBE85C863u, Word(notes, auxv + 20 + 116));
  }
}

TEST_F(MonitorCoreTest, UnknownRegisterSelectorIsFatalBeforeWriting) {
  Present(kStart);
  WspPut32(context_.wsp, kWspRegisterSelector, 2);
  int result = 0;
  EXPECT_EXIT(Dump(&result), testing::ExitedWithCode(6), "FatalError: writemoncorefile:");
  // The child opens the file before the writer runs, so an empty file shows that the selector was
  // checked before the first byte went out.
  EXPECT_EQ("", qvhd_test::ReadText(core_path_));
}

}  // namespace
}  // namespace qvhd
