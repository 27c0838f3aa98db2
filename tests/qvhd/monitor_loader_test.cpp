// Loading the monitor image: the system-file check, the signature (against
// OpenSSL's command line on every case), the ELF checks, every segment type,
// and the page tables after a full load, walked independently of the
// builders. Images are written by the test kit's ELF writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/android/log_capture.h"
#include "platform/qvh/hv_device_substitute.h"
#include "qvhd/monitor_loader.h"
#include "qvhd/qvhkm.h"
#include "qvhd/settings.h"
#include "tests/qvhd/monitor_fixture.h"
#include "tests/qvhd/page_walker.h"
#include "tools/harness/scratch_dir.h"

namespace qvhd {
namespace {

using platform::android::LogCapture;
using platform::qvh::HvDeviceSubstitute;
using qvhd_test::MachineMemory;
using testkit::MonitorImage;
using testkit::MonitorSegment;

// Runs the loader against a device substitute rather than real hardware. SetUp installs the
// substitute, gives it a CPU record, writes a cpuinfo file and opens the device. Load then writes
// and signs an image, initialises a builder on context_ and calls the module loader, and the tests
// read back the recorded controls, the captured log or the world-switch page. TearDown undoes this
// in reverse. Tests that need a clean device per case use ScopedMonitorInstance, which swaps in
// its own device and puts this one back when it ends.
class MonitorLoaderTest : public ::testing::Test {
 protected:
  // The substitute is installed before Qvhkm_Open, so the open and the later requests go to
  // device_. Without root the chown in WriteMonitorFile would fail, so the test is skipped before
  // anything is set up.
  void SetUp() override {
    if (getuid() != 0) GTEST_SKIP() << "needs root to own files as another account";
    platform::qvh::SetHvDevice(&device_);
    // The first four bytes are the little-endian word 0x44C, followed by sh 3, inner 1 and outer
    // 1. The full-load tests look for these values again in the world-switch page, so a change
    // here changes their expected numbers.
    const uint8_t record[8] = {0x4C, 0x04, 0x00, 0x00, 3, 1, 1, 0};
    device_.SetCpuRecord(record);
    // Paths() is shared by the whole process. The owner must be the account WriteMonitorFile gives
    // the images to by default, or the loader would refuse them as not being system files.
    Paths().monitor_owner = qvhd_test::kMonitorOwner;
    Paths().cpuinfo = dir_.path() + "/cpuinfo";
    qvhd_test::WriteText(Paths().cpuinfo, qvhd_test::kCortexA15CpuInfo);
    context_.device = Qvhkm_Open();
  }
  // The builder is released and the world-switch page unmapped while the device is still open, and
  // the substitute is uninstalled before device_ is destroyed. The null checks cover tests that
  // initialise no builder or end without a page, and also a skipped SetUp, since googletest still
  // calls TearDown then. Paths() is reset so that the next test doesn't inherit this one's scratch
  // files.
  void TearDown() override {
    if (context_.ops.release != nullptr) context_.ops.release(&context_);
    if (context_.wsp != nullptr) MapMA_Rel(context_.wsp);
    Qvhkm_Close(context_.device);
    platform::qvh::SetHvDevice(nullptr);
    Paths() = HostPaths();
  }

  // Writes, signs and loads `bytes` with the named builder.
  int Load(const std::string& bytes, bool lpv = true) {
    // Must stay the same name as in Path(), because tests build the expected log messages from
    // Path() after calling Load.
    std::string path = dir_.path() + "/monitor.elf";
    // Signing happens on whatever bytes were passed, so a malformed image still carries a valid
    // signature and its refusal comes from the later checks. Every call overwrites the previous
    // file.
    EXPECT_TRUE(qvhd_test::WriteMonitorFile(path, bytes));
    (lpv ? kLpvOps : kVeOps).init(&context_);
    // Returns the loader's result, 1 for a loaded monitor and 0 for a refusal. Nothing from an
    // earlier load is released here: a test that loads twice must call ops.release itself before
    // the next call, because init runs again on the same context_.
    return Module_LoadMonitorModule(&context_, path.c_str(), (path + ".sig").c_str());
  }
  int LockCount(uint8_t region) const {
    int count = 0;
    for (const auto& control : device_.Controls()) {
      if (control.request == kHvLockMpn && static_cast<uint8_t>(control.record[4]) == region) ++count;
    }
    return count;
  }
  std::string Path() const { return dir_.path() + "/monitor.elf"; }

  harness::ScratchDir dir_{"qvhd_loader_"};
  HvDeviceSubstitute device_;
  MonitorContext context_;
};

// Every entered page of a full load resolves through the tables the monitor
// will use to the pinned page with the right bytes and permissions.
void CheckFullLoad(HvDeviceSubstitute* device, MonitorContext* context, bool lpv) {
  MachineMemory memory(device, context->device);
  const qvhd_test::MonitorLayout& layout = lpv ? qvhd_test::kLpvLayout : qvhd_test::kVeLayout;
  // The walk starts from the table address stored in the world-switch page, not from builder
  // state. The "lpv" tables use the short-descriptor format and the "ve" tables the long one, so
  // the base field and the walker have to be chosen together.
  auto walk = [&](uint32_t va) {
    return lpv ? qvhd_test::WalkShort(memory, WspGet32(context->wsp, kWspTableBase), va)
               : qvhd_test::WalkLong(memory, WspGet32(context->wsp, kWspLevel1Ma), va);
  };
  struct Expected {
    uint32_t va;
    bool writable, executable;
    std::string bytes;
  };
  // The sizes and seeds here must match FullMonitor, which generated the same bytes for the image.
  std::string text = testkit::PatternBytes(5000, 11);
  std::string world = qvhd_test::WorldSwitchBytes();
  // The text segment's 5000 file bytes split into 4096 and 904, and 3192 zeros fill the second
  // page; the third page, within the 12288 bytes of memory, is all zeros. The world switch has
  // 4296 bytes, so its second page holds 200 bytes and 3896 zeros. The stub's four bytes are the
  // little-endian form of 0xE12FFF1E, "bx lr", and are expected one page above the segment's
  // address.
  std::vector<Expected> pages = {
      {layout.text, false, true, text.substr(0, 4096)},
      {layout.text + 4096, false, true, text.substr(4096) + std::string(3192, '\0')},
      {layout.text + 8192, false, true, std::string(4096, '\0')},
      {layout.data, true, false, testkit::PatternBytes(4096, 29)},
      {layout.world_switch + 4096, false, true, world.substr(4096) + std::string(3896, '\0')},
      {layout.stub + 4096, false, true, std::string("\x1e\xff\x2f\xe1", 4)},
  };
  for (const Expected& page : pages) {
    SCOPED_TRACE(page.va);
    qvhd_test::Translation found = walk(page.va);
    // A fatal assertion leaves only this helper, not the calling test, which goes on with its own
    // checks.
    ASSERT_TRUE(found.mapped);
    EXPECT_EQ(page.writable, found.writable);
    EXPECT_EQ(page.executable, found.executable);
    // The builder's own lookup must agree with the independent walk, as other tests rely on pageMa
    // alone.
    EXPECT_EQ(found.ma, context->ops.pageMa(context, page.va));
    // The stride of 97 samples 43 bytes of a full page, at offsets 0 to 4074, which keeps the
    // number of reads through the substitute small.
    for (size_t i = 0; i < page.bytes.size(); i += 97) {
      EXPECT_EQ(static_cast<uint8_t>(page.bytes[i]), memory.Read<uint8_t>(found.ma + i)) << i;
    }
  }
  // The world-switch data page is the context's page, writable.
  qvhd_test::Translation data = walk(layout.world_switch);
  ASSERT_TRUE(data.mapped);
  // wspMpn is a page number, so it is scaled by 4096 to a machine address; the cast makes the
  // product 64 bits wide.
  EXPECT_EQ(static_cast<uint64_t>(context->wspMpn) * 4096, data.ma);
  EXPECT_TRUE(data.writable);
  EXPECT_FALSE(data.executable);
  // The load rewrites words near the start of this page, such as those at 12 and 16 in the "lpv"
  // case, so the comparison covers bytes 40 to 539 only.
  EXPECT_EQ(0, memcmp(context->wsp + 40, world.data() + 40, 500));
}

TEST_F(MonitorLoaderTest, FullLpvLoadResolvesEveryPageAndFillsTheWorldSwitchPage) {
  LogCapture capture;
  ASSERT_EQ(1, Load(qvhd_test::FullMonitor(true).Bytes())) << capture.Texts();
  CheckFullLoad(&device_, &context_, true);
  // The monitor's own view of its tables, from the tables segment on.
  MachineMemory memory(&device_, context_.device);
  // The register value mixes an address with attributes: the 16 KB aligned first-level table
  // address is in the bits kept by 0xFFFFC000, and the attributes are in the low bits. The
  // expected 0x2B is 0x20 (NOS) + 0x08 (outer) + 0x02 (S) + 0x01 (inner).
  uint32_t base = WspGet32(context_.wsp, kWspTableBase);
  EXPECT_EQ(base & 0xFFFFC000u,
            qvhd_test::WalkShort(memory, base, qvhd_test::kLpvLayout.tables).ma);
  // Table base: sh 3 gives S and NOS, inner 1 the low bit, outer 1 at bit 3.
  EXPECT_EQ(0x2Bu, base & 0x7Fu);
  EXPECT_EQ(0x44Cu, WspGet32(context_.wsp, kWspAttributes));
  // The host kernel's view of the world-switch pages through the rewritten section.
  qvhd_test::Translation khva = qvhd_test::WalkShort(memory, base, qvhd_test::kTestKhva);
  ASSERT_TRUE(khva.mapped);
  // The two world-switch pages are consecutive machine pages: the data page is wspMpn and the code
  // page, 4096 bytes higher in the kernel's view, is wspMpn + 1.
  EXPECT_EQ(static_cast<uint64_t>(context_.wspMpn) * 4096, khva.ma);
  qvhd_test::Translation khva_code = qvhd_test::WalkShort(memory, base, qvhd_test::kTestKhva + 4096);
  EXPECT_EQ(static_cast<uint64_t>(context_.wspMpn + 1) * 4096, khva_code.ma);
  EXPECT_TRUE(khva_code.executable);
  // A first-level entry covers 1 MB and takes 4 bytes. For 0xC8000000 the index is 0xC80, so the
  // entry sits 0x3200 bytes into the table, and the world-switch page must hold a copy of it.
  EXPECT_EQ(memory.Read<uint32_t>((base & 0xFFFFC000u) + 4 * (qvhd_test::kTestKhva >> 20)),
            WspGet32(context_.wsp, kWspKhvaEntry));
  // The words at 12 and 16 had the KHVA added.
  std::string world = qvhd_test::WorldSwitchBytes();
  // The original words come from the generated pattern, since WorldSwitchBytes only overwrites
  // offsets 4 and 32. The sums are unsigned and wrap at 32 bits if the pattern word is large.
  uint32_t word12, word16;
  memcpy(&word12, &world[12], 4);
  memcpy(&word16, &world[16], 4);
  EXPECT_EQ(word12 + qvhd_test::kTestKhva, WspGet32(context_.wsp, kWspKhvaWord1));
  EXPECT_EQ(word16 + qvhd_test::kTestKhva, WspGet32(context_.wsp, kWspKhvaWord2));
  EXPECT_NE(std::string::npos, capture.Texts().find("CmdPort:   KHVA C8000000\n"));
  // The map control got the two world-switch pages with their rights.
  for (const auto& control : device_.Controls()) {
    if (control.request != kHvMapHkva) continue;
    QvhkmPageEntry entries[2];
    // The size is asserted before the copy, so memcpy reads exactly two entries and never past the
    // recorded data. The first entry is the writable data page, the second the executable code
    // page, and neither has both rights.
    ASSERT_EQ(sizeof entries, control.side.size());
    memcpy(entries, control.side.data(), sizeof entries);
    EXPECT_EQ(context_.wspMpn, entries[0].mpn);
    EXPECT_EQ(1, entries[0].writable);
    EXPECT_EQ(0, entries[0].executable);
    EXPECT_EQ(context_.wspMpn + 1, entries[1].mpn);
    EXPECT_EQ(0, entries[1].writable);
    EXPECT_EQ(1, entries[1].executable);
  }
}

// The builder's segment handler gets the host kernel address the module gave
// the world-switch pages, and 0 with every other segment.
struct SegmentCall {
  uint32_t type;
  uint32_t hkva;
};
// The handler is a plain function pointer and can't capture anything, so the recorded calls and
// the builder's real handler are kept in globals.
std::vector<SegmentCall> g_segment_calls;
bool (*g_builder_segment)(MonitorContext*, uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;

// Records the type and address, then passes the call on unchanged and returns the builder's
// answer, so the load proceeds as it would without the hook.
bool RecordingSegment(MonitorContext* context, uint32_t type, uint32_t vaddr, uint32_t paddr,
                      uint32_t hkva) {
  g_segment_calls.push_back({type, hkva});
  return g_builder_segment(context, type, vaddr, paddr, hkva);
}

// Load can't be used here: it runs init just before loading, which would put the builder's own
// handler back over the hook.
TEST_F(MonitorLoaderTest, WorldSwitchSegmentGetsTheModulesHostKernelAddress) {
  ASSERT_TRUE(qvhd_test::WriteMonitorFile(Path(), qvhd_test::FullMonitor(true).Bytes()));
  kLpvOps.init(&context_);
  // init has to come first because it fills in ops; only then is there a handler to save and
  // replace.
  g_builder_segment = context_.ops.segment;
  context_.ops.segment = RecordingSegment;
  // The list is global, so calls left by an earlier run of this test in the same process, as with
  // repeated runs, have to be dropped.
  g_segment_calls.clear();
  LogCapture capture;
  ASSERT_EQ(1, Module_LoadMonitorModule(&context_, Path().c_str(), (Path() + ".sig").c_str()))
      << capture.Texts();
  uint32_t world_switch_hkva = 0;
  int world_switches = 0;
  for (const SegmentCall& call : g_segment_calls) {
    if (call.type == kSegmentWorldSwitch) {
      ++world_switches;
      world_switch_hkva = call.hkva;
    } else {
      EXPECT_EQ(0u, call.hkva) << std::hex << call.type;
    }
  }
  EXPECT_EQ(1, world_switches);
  // The substitute module answers its n-th map with kHkvaBase + 4096 n.
  EXPECT_GE(world_switch_hkva, HvDeviceSubstitute::kHkvaBase);
  // Mappings are made in whole pages, so the address passed on must be page aligned, without any
  // offset into the page.
  EXPECT_EQ(0u, world_switch_hkva % 4096);
}

TEST_F(MonitorLoaderTest, FullVeLoadResolvesEveryPageAndStoresTheTableAddresses) {
  LogCapture capture;
  ASSERT_EQ(1, Load(qvhd_test::FullMonitor(false).Bytes(), false)) << capture.Texts();
  CheckFullLoad(&device_, &context_, false);
  uint32_t level1 = WspGet32(context_.wsp, kWspLevel1Ma);
  MachineMemory memory(&device_, context_.device);
  // Each first-level entry is 8 bytes and covers 1 GB. The "ve" layout lies at 0xE8000000 and up,
  // which is index 3 (0xE8001000 >> 30), hence offset 24. The mask keeps address bits 12 to 39 and
  // drops the descriptor's type and attribute bits.
  EXPECT_EQ((memory.Read<uint64_t>(level1 + 24) & 0xFFFFFFF000ull), WspGet32(context_.wsp, kWspLevel2Ma));
  // Equal to the CPU record's bytes 3 and 1 read as a little-endian half word: 3 + 1 * 256 =
  // 0x0103.
  EXPECT_EQ(0x0103u, WspGet16(context_.wsp, kWspAttributes));
  EXPECT_EQ(1u, context_.wsp[kWspAttributeByte]);
}

TEST_F(MonitorLoaderTest, SegmentContentsAndPinnedPages) {
  struct Case {
    const char* name;
    uint32_t filesz, memsz;
    int pages;
  };
  // The page count follows from the memory size, not the file size: 12288 / 4096 gives 3 pages
  // although 5000 file bytes touch only two of them.
  const Case kCases[] = {{"5000 file bytes in 12288", 5000, 12288, 3},
                         {"empty segment pins nothing", 0, 0, 0},
                         {"file bytes only", 4096, 4096, 1},
                         {"zeros only", 0, 8192, 2}};
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    MonitorImage image;
    image.AddSegment(MonitorSegment::Of(testkit::kMonitorRange, 0x80000000u, 0x80400000u));
    MonitorSegment load = MonitorSegment::Load(0x80100000u, testkit::PatternBytes(test.filesz, 5),
                                               test.memsz, testkit::kElfPfR);
    // With no contents to place in the file, the header states a file size and offset of 0
    // outright.
    if (test.filesz == 0) {
      load.set_filesz = true;
      load.filesz = 0;
      load.set_offset = true;
      load.offset = 0;
    }
    image.AddSegment(load);
    // A fresh device per case starts with an empty control log, so the pinned pages of earlier
    // cases aren't counted, and a fresh context needs no cleaning up between cases.
    qvhd_test::ScopedMonitorInstance instance;
    HvDeviceSubstitute& device = instance.device;
    MonitorContext& context = instance.context;
    std::string path = dir_.path() + "/segment.elf";
    ASSERT_TRUE(qvhd_test::WriteMonitorFile(path, image.Bytes()));
    ASSERT_EQ(1, Module_LoadMonitorModule(&context, path.c_str(), (path + ".sig").c_str()));
    int pinned = 0;
    for (const auto& control : device.Controls()) {
      // Locks with another value in record byte 4 are left out, so the count covers the load
      // segment's pages and not other pages pinned during the load.
      if (control.request == kHvLockMpn && control.record[4] == 2) ++pinned;
    }
    EXPECT_EQ(test.pages, pinned);
    std::string expected = testkit::PatternBytes(test.filesz, 5);
    // Growing the string with zeros gives what the loader must produce after the file bytes: for
    // 5000 bytes in three pages, 7288 zeros.
    expected.resize(static_cast<size_t>(test.pages) * 4096, '\0');
    for (int page = 0; page < test.pages; ++page) {
      uint32_t ma = context.ops.pageMa(&context, 0x80100000u + 4096 * page);
      // pageMa answers 0 for an address without a page, so this must hold before the address is
      // mapped.
      ASSERT_NE(0u, ma);
      const uint8_t* window = MapMAReadOnly(context.device, ma);
      EXPECT_EQ(0, memcmp(window, expected.data() + 4096 * page, 4096)) << page;
      // Each window is released within its iteration, as every page is mapped separately. The cast
      // is needed because the release call takes a non-const pointer.
      MapMA_Rel(const_cast<uint8_t*>(window));
    }
  }
}

struct RefusalCase {
  const char* name;
  MonitorImage image;
  const char* message;  // "%s" is the monitor path
};

// Replaces the first "%s" only; a message without one, such as the CPU mismatch, is returned
// unchanged.
std::string Formatted(const char* message, const std::string& path) {
  std::string text = message;
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, path);
  return text;
}

TEST_F(MonitorLoaderTest, HeaderAndSegmentFailures) {
  std::vector<RefusalCase> cases;
  // Header cases start from an image without segments, so the changed field is the only thing that
  // differs from an image the loader accepts.
  auto header = [&](const char* name, const char* message, auto change) {
    MonitorImage image;
    change(image.header());
    cases.push_back({name, image, message});
  };
  // The range segment goes in first and spans 0x80000000 to 0x80400000, so the segment under test
  // fails for its own defect and not for want of a range.
  auto segment = [&](const char* name, const char* message, MonitorSegment change) {
    MonitorImage image;
    image.AddSegment(MonitorSegment::Of(testkit::kMonitorRange, 0x80000000u, 0x80400000u));
    image.AddSegment(change);
    cases.push_back({name, image, message});
  };
  header("64-bit class", "Module_LoadMonitorModule: %s not a 32-bit elf file\n",
         [](testkit::MonitorElfHeader& h) { h.elf_class = 2; });
  header("big-endian", "Module_LoadMonitorModule: %s not a little endian\n",
         [](testkit::MonitorElfHeader& h) { h.data = 2; });
  header("relocatable", "Module_LoadMonitorModule: %s ELF relocatable\n",
         [](testkit::MonitorElfHeader& h) { h.type = 1; });
  header("x86", "Module_LoadMonitorModule: %s Not ARM architecture\n",
         [](testkit::MonitorElfHeader& h) { h.machine = 3; });
  header("no program headers", "Module_LoadMonitorModule: %s Zero program header offset\n",
         [](testkit::MonitorElfHeader& h) { h.set_phoff = true; h.phoff = 0; });
  // 56 bytes is the entry size of a 64-bit ELF file; 32-bit program headers take 32.
  header("64-bit program headers", "Module_LoadMonitorModule: %s Bad program header size\n",
         [](testkit::MonitorElfHeader& h) { h.phentsize = 56; });
  // An image without segments is just the 52-byte ELF header, so one claimed 32-byte entry ends
  // beyond it.
  header("headers past the end",
         "Module_LoadMonitorModule: %s ELF program headers run off end of image\n",
         [](testkit::MonitorElfHeader& h) { h.set_phnum = true; h.phnum = 1; });
  // In 32-bit arithmetic 0xFFFFFFF0 + 32 is 0x10, which would look as if it lay inside the 52-byte
  // image. The refusal shows that the end of the table is worked out without wrapping.
  header("header table offset wraps",
         "Module_LoadMonitorModule: %s ELF program headers run off end of image\n",
         [](testkit::MonitorElfHeader& h) {
           h.set_phoff = true;
           h.phoff = 0xFFFFFFF0u;
           h.set_phnum = true;
           h.phnum = 1;
         });
  // The address is 16 bytes past a page boundary.
  MonitorSegment misaligned = MonitorSegment::Load(0x80100010u, "x", 1, testkit::kElfPfR);
  segment("unaligned segment", "Module_LoadMonitorModule: loader assumes that all segments are page aligned.\n",
          misaligned);
  // The two sizes sit one byte below one page and one byte above two pages; the full monitor's
  // 4296 bytes lie between these limits.
  for (uint32_t size : {4095u, 8193u}) {
    MonitorSegment world = MonitorSegment::Of(testkit::kMonitorWorldSwitch, 0x80001000u, 0,
                                              testkit::PatternBytes(size, 1));
    segment(size == 4095 ? "world switch of 4095 bytes" : "world switch of 8193 bytes",
            "Module_LoadMonitorModule: Could not load module %s\n", world);
  }
  MonitorSegment beyond = MonitorSegment::Load(0x80100000u, "abc", 4096, testkit::kElfPfR);
  // The header claims 8192 file bytes while only three are supplied, so copying them would read
  // past the end of the image.
  beyond.set_filesz = true;
  beyond.filesz = 8192;
  segment("file bytes beyond the image", "Module_LoadMonitorModule: Could not load module %s\n",
          beyond);
  MonitorSegment wrapping = MonitorSegment::Load(0x80100000u, "abc", 4096, testkit::kElfPfR);
  wrapping.set_offset = true;
  // Offset plus size is 0xFFFFF000 + 0x2000, which wraps to 0x1000 in 32 bits, below the offset
  // itself.
  wrapping.offset = 0xFFFFF000u;
  wrapping.set_filesz = true;
  wrapping.filesz = 0x2000;
  segment("file range wrapping 32 bits", "Module_LoadMonitorModule: Could not load module %s\n",
          wrapping);
  // 0x90000000 is page aligned but above the range's end at 0x80400000, so the range alone decides
  // this case.
  segment("page outside the lpv range", "Module_LoadMonitorModule: Could not load module %s\n",
          MonitorSegment::Load(0x90000000u, "abc", 4096, testkit::kElfPfR));
  // A list with no words matches no CPU; it doesn't mean that any CPU will do. The numbers in the
  // message come from the cpuinfo written in SetUp.
  segment("empty CPU list", "Module_LoadMonitorModule: Host CPU ID (41, c0f) does not match monitor.\n",
          MonitorSegment::Cpus({}));
  // The low 12 bits of a word are the part and the next 8 the implementer. The first word is (41,
  // c07) and the second (42, c0f), so each agrees with the host in one field only, and the two
  // halves must not combine into a match.
  segment("other CPU part", "Module_LoadMonitorModule: Host CPU ID (41, c0f) does not match monitor.\n",
          MonitorSegment::Cpus({0x00041C07, 0x00042C0F}));

  for (const RefusalCase& test : cases) {
    SCOPED_TRACE(test.name);
    LogCapture capture;
    qvhd_test::ScopedMonitorInstance instance;
    MonitorContext& context = instance.context;
    std::string path = dir_.path() + "/refused.elf";
    ASSERT_TRUE(qvhd_test::WriteMonitorFile(path, test.image.Bytes()));
    // The image is signed after it was made malformed, so it gets past the signature check and
    // reaches the check under test. Both the specific reason and the general "Could not load
    // module" line must be logged.
    EXPECT_EQ(0, Module_LoadMonitorModule(&context, path.c_str(), (path + ".sig").c_str()));
    EXPECT_NE(std::string::npos, capture.Texts().find(Formatted(test.message, path)))
        << capture.Texts();
    EXPECT_NE(std::string::npos,
              capture.Texts().find("Module_LoadMonitorModule: Could not load module " + path + "\n"));
  }
}

TEST_F(MonitorLoaderTest, RuntImagesFailAfterTheSignatureAndFiftyTwoBytesPass) {
  std::string header = MonitorImage().Bytes();
  // 52 bytes is the size of a 32-bit ELF header, the smallest image that loads; having no segments
  // at all is accepted.
  ASSERT_EQ(52u, header.size());
  {
    LogCapture capture;
    EXPECT_EQ(1, Load(header)) << capture.Texts();
  }
  // Load initialises the builder again, so the state from the previous load is released first. The
  // last builder is left to TearDown.
  context_.ops.release(&context_);
  LogCapture capture;
  // The 51 bytes are signed as they stand. The missing "failed verifying" text below shows that
  // the size check, not the signature, refused them.
  EXPECT_EQ(0, Load(header.substr(0, 51)));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Module_LoadMonitorModule: " + Path() + " runt module size\n"));
  EXPECT_EQ(std::string::npos, capture.Texts().find("failed verifying"));
  LogCapture magic;
  std::string bad = header;
  // The magic is 0x7F, 'E', 'L', 'F'; changing the second byte keeps the length at 52, so only the
  // magic check can fail.
  bad[1] = 'F';
  context_.ops.release(&context_);
  EXPECT_EQ(0, Load(bad));
  EXPECT_NE(std::string::npos,
            magic.Texts().find("Module_LoadMonitorModule: " + Path() + " missing ELF magic\n"));
}

TEST_F(MonitorLoaderTest, FilesThatAreNotSystemFilesAreRefusedBeforeReading) {
  struct Case {
    const char* name;
    mode_t mode;
    const char* owner;
  };
  // Each case breaks one condition: 0775 adds the group's write bit, a null owner makes the file
  // root's instead of the configured account's, and 04755 adds the set-uid bit to an otherwise
  // correct mode.
  const Case kCases[] = {{"group writable", 0775, qvhd_test::kMonitorOwner},
                         {"owned by root", 0755, nullptr},
                         {"set-uid", 04755, qvhd_test::kMonitorOwner}};
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    LogCapture capture;
    std::string path = dir_.path() + "/unsafe.elf";
    ASSERT_TRUE(qvhd_test::WriteMonitorFile(path, qvhd_test::FullMonitor(true).Bytes(), test.mode,
                                            test.owner));
    // An unchanged number of controls after the call shows that the refusal came before any
    // request to the device. No builder is initialised on context_ here, as the load never gets
    // far enough to need one.
    size_t controls = device_.Controls().size();
    EXPECT_EQ(0, Module_LoadMonitorModule(&context_, path.c_str(), (path + ".sig").c_str()));
    EXPECT_NE(std::string::npos,
              capture.Texts().find("Module_LoadMonitorModule: failed to validate " + path + "\n"));
    EXPECT_EQ(std::string::npos, capture.Texts().find("VerifyMonitorModule"));
    EXPECT_EQ(controls, device_.Controls().size());
  }
  LogCapture capture;
  EXPECT_EQ(0, Module_LoadMonitorModule(&context_, "/nonexistent/monitor", "/nonexistent/sig"));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Module_LoadMonitorModule: error opening /nonexistent/monitor: "
                                 "No such file or directory\n"));
}

TEST_F(MonitorLoaderTest, SignaturesAgreeWithOpenssl) {
  std::string image = qvhd_test::FullMonitor(true).Bytes();
  std::string path = dir_.path() + "/signed.elf";
  ASSERT_TRUE(qvhd_test::WriteMonitorFile(path, image));
  std::string other_key = dir_.path() + "/other_key.pem";
  std::string other_cert = dir_.path() + "/other_cert.pem";
  // Creates a second, unrelated key, so that a well-formed signature can be made which the build
  // tree's certificate must not accept.
  ASSERT_TRUE(testkit::MakeSigningKey(other_key, other_cert));
  std::string signature = qvhd_test::ReadText(path + ".sig");
  ASSERT_EQ(256u, signature.size());

  struct Case {
    const char* name;
    std::string image;
    std::string signature;
    bool passes;
  };
  std::string flipped_image = image;
  // A single bit changes well inside the image, so the ELF header stays intact and only the digest
  // differs.
  flipped_image[3000] ^= 0x01;
  std::string flipped_signature = signature;
  flipped_signature[100] ^= 0x80;
  std::string other_path = dir_.path() + "/other.sig";
  // The other key signs the same unmodified image, which leaves the key as the only difference
  // from the passing case.
  ASSERT_TRUE(testkit::SignFile(other_key, path, other_path));
  std::vector<Case> cases = {
      {"signed image", image, signature, true},
      {"one flipped image byte", flipped_image, signature, false},
      {"one flipped signature byte", image, flipped_signature, false},
      {"signed by another key", image, qvhd_test::ReadText(other_path), false},
  };
  // The loader's function takes the image from memory and the signature from a file, while OpenSSL
  // needs both as files, so both are written out. The two verdicts are each compared with the
  // expected one, so they can't agree on a wrong answer.
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string image_path = dir_.path() + "/case.elf";
    std::string signature_path = dir_.path() + "/case.sig";
    qvhd_test::WriteText(image_path, test.image);
    qvhd_test::WriteText(signature_path, test.signature);
    LogCapture capture;
    int result = VerifyMonitorModule(reinterpret_cast<const uint8_t*>(test.image.data()),
                                     test.image.size(), signature_path.c_str());
    EXPECT_EQ(test.passes ? 1 : 0, result);
    EXPECT_EQ(test.passes,
              testkit::OpensslVerifies(QVHD_TEST_CERTIFICATE, image_path, signature_path));
    if (!test.passes) {
      EXPECT_NE(std::string::npos,
                capture.Texts().find("VerifyMonitorModule: Failed verification of monitor image "
                                     "due to mismatch (" + signature_path + ")!\n"))
          << capture.Texts();
    }
  }
  LogCapture capture;
  EXPECT_EQ(0, VerifyMonitorModule(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                   "/nonexistent.sig"));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("VerifyMonitorModule: Failed opening monitor signature file "
                                 "/nonexistent.sig (No such file or directory)\n"));
}

// Works on text in memory alone, so it needs neither the fixture nor root.
TEST(CpuIdTest, ParsesTheImplementerAndPart) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    uint32_t implementer, part;
  };
  // The value starts at the first '0' after the field's name, even on a later line: "none\n0x51"
  // gives 0x51, while "x41" at the end of the text gives nothing. A leading 0 without x means
  // octal, so sixty zeros and "101" give 0101, which is 0x41, and a number too large stops at
  // 0x7FFFFFFF. The explicit length of 40 keeps the part line behind the zero byte in the string;
  // it must still be ignored.
  const Case kCases[] = {
      {"Cortex-A15", qvhd_test::kCortexA15CpuInfo, true, 0x41, 0xc0f},
      {"later lines win", "CPU implementer\t: 0x41\nCPU part\t: 0xc07\nCPU part\t: 0xc0f\n", true,
       0x41, 0xc0f},
      {"no part", "CPU implementer\t: 0x41\n", false, 0, 0},
      {"implementer zero", "CPU implementer\t: 0x0\nCPU part\t: 0xc0f\n", false, 0, 0},
      {"no zero after the name", "CPU part\t: 0xc0f\nCPU implementer\t: x41", false, 0, 0},
      {"value found on a later line", "CPU implementer\t: none\n0x51\nCPU part\t: 0x06f\n", true,
       0x51, 0x06f},
      {"empty", "", false, 0, 0},
      {"text ends at a zero byte", std::string("CPU implementer\t: 0x41\n\0CPU part\t: 0xc0f\n", 40),
       false, 0, 0},
      {"long values saturate at 32 bits",
       "CPU implementer\n" + std::string(60, '0') + "7" + std::string(40, '0') + "\nCPU part\t: 0x1\n",
       true, 0x7FFFFFFF, 1},
      {"leading zeros beyond any buffer", "CPU implementer\t: " + std::string(60, '0') + "101\n"
       "CPU part\t: 0xc0f\n", true, 0101, 0xc0f},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    uint32_t implementer = 0, part = 0;
    EXPECT_EQ(test.ok, CPUID_Parse(test.text.data(), test.text.size(), &implementer, &part));
    // The outputs are compared only after a successful parse; a failure promises nothing about
    // them.
    if (test.ok) {
      EXPECT_EQ(test.implementer, implementer);
      EXPECT_EQ(test.part, part);
    }
  }
}

TEST_F(MonitorLoaderTest, CpuInfoIsReadOnceIntoItsBuffer) {
  uint32_t implementer = 0, part = 0;
  ASSERT_TRUE(CPUID_Identify(&implementer, &part));
  EXPECT_EQ(0x41u, implementer);
  EXPECT_EQ(0xc0fu, part);
  // A long text keeps its first 511 bytes: a part beyond them is not seen.
  std::string padding(600, 'x');
  // The implementer line takes 23 bytes and the padding 600, so the part line starts well beyond
  // the 511 bytes kept. The earlier good result must not be reused.
  qvhd_test::WriteText(Paths().cpuinfo, "CPU implementer\t: 0x41\n" + padding + "\nCPU part\t: 0xc0f\n");
  LogCapture capture;
  EXPECT_FALSE(CPUID_Identify(&implementer, &part));
  EXPECT_NE(std::string::npos, capture.Texts().find("CPUID_Identify: /proc/cpuinfo too long\n"));
  Paths().cpuinfo = dir_.path() + "/missing";
  EXPECT_FALSE(CPUID_Identify(&implementer, &part));
  // Without a host identity the list is compared with (0, 0) and fails.
  LogCapture refused;
  // A failed identification doesn't end the load by itself. It goes on with (0, 0), and the
  // refusal comes when the image's CPU list, which holds 0x00041C0F, has no such entry.
  EXPECT_EQ(0, Load(qvhd_test::FullMonitor(true).Bytes()));
  EXPECT_NE(std::string::npos,
            refused.Texts().find("Module_LoadMonitorModule: Failed to obtain host CPU ID.\n"));
  EXPECT_NE(std::string::npos,
            refused.Texts().find("Module_LoadMonitorModule: Host CPU ID (0, 0) does not match monitor.\n"));
}

TEST_F(MonitorLoaderTest, CpuListWordsMatchOnImplementerAndPartOnly) {
  // Both words carry part c0f in the low 12 bits and implementer 41 in the 8 above; the second
  // also sets the top 12 bits, which must be ignored.
  for (uint32_t word : {0x00041C0Fu, 0xFFF41C0Fu}) {
    SCOPED_TRACE(word);
    LogCapture capture;
    // The second pass reuses context_, so the first pass is undone in TearDown's order, but with
    // the device left open. Clearing wsp prevents a second unmapping in TearDown if the next load
    // fails before it sets a new page.
    if (context_.ops.release != nullptr) context_.ops.release(&context_);
    if (context_.wsp != nullptr) MapMA_Rel(context_.wsp);
    context_.wsp = nullptr;
    // The first list word has implementer 51 and doesn't match, so the loader has to go on to the
    // second one.
    EXPECT_EQ(1, Load(qvhd_test::FullMonitor(true, {0x00051C0F, word}).Bytes())) << capture.Texts();
  }
}

}  // namespace
}  // namespace qvhd

namespace qvhd {
namespace {

// Real linker output: the special segment types declared in a linker
// script's PHDRS load like the test kit's images.
TEST_F(MonitorLoaderTest, ImageLinkedByTheArmLinkerLoads) {
  if (qvhd_test::Shell("command -v arm-linux-gnueabihf-ld && command -v arm-linux-gnueabihf-as") != 0) {
    GTEST_SKIP() << "no ARM binutils";
  }
  // The .wsp section puts 0xC8000000 at offset 4, where WorldSwitchBytes has it too, and its size
  // of 8 + 4096 + 56 = 4160 bytes is within the accepted one to two pages. "bx lr" is the second
  // instruction, at offset 4 of .text.
  const std::string source =
      "  .section .text, \"ax\"\n  .global _start\n_start:\n  mov r0, #42\n  bx lr\n"
      "  .section .data, \"aw\"\n  .word 0x11223344\n"
      "  .section .wsp, \"aw\"\n  .word 0, 0xC8000000\n  .space 4096 + 56\n"
      "  .section .cpus, \"a\"\n  .word 0x00041C0F\n"
      "  .section .range, \"a\"\n  .word 0\n"
      "  .section .tables, \"a\"\n  .word 0\n";
  // Headers are emitted in PHDRS order, which puts the range ahead of the segments that must lie
  // inside it. AT(0x80400000) sets the range segment's physical address, which carries the end of
  // the range, while its virtual address is the start. FLAGS(5) is read and execute, FLAGS(6) read
  // and write.
  const std::string script =
      "PHDRS {\n  range 0x60000000;\n  cpus 0x60000004;\n  wsp 0x60000001;\n"
      "  tables 0x60000003;\n  text PT_LOAD FLAGS(5);\n  data PT_LOAD FLAGS(6);\n}\n"
      "SECTIONS {\n"
      "  .range 0x80000000 : AT(0x80400000) { *(.range) } :range\n"
      "  .wsp 0x80001000 : { *(.wsp) } :wsp\n"
      "  .text 0x80010000 : { *(.text) } :text\n"
      "  .data 0x80020000 : { *(.data) } :data\n"
      "  .tables 0x80200000 : { *(.tables) } :tables\n"
      "  .cpus 0x80300000 : { *(.cpus) } :cpus\n"
      "  /DISCARD/ : { *(.ARM.attributes) *(.note*) }\n}\n";
  std::string base = dir_.path() + "/linked";
  qvhd_test::WriteText(base + ".s", source);
  qvhd_test::WriteText(base + ".ld", script);
  std::string out;
  ASSERT_EQ(0, qvhd_test::Shell("arm-linux-gnueabihf-as -o " + base + ".o " + base + ".s && "
                                "arm-linux-gnueabihf-ld -T " + base + ".ld -o " + base + ".elf " +
                                base + ".o", &out))
      << out;
  LogCapture capture;
  // The linked bytes are copied to the fixture's own file, since Load sets the owner, mode and
  // signature the loader asks for; the linker's output has none of these.
  ASSERT_EQ(1, Load(qvhd_test::ReadText(base + ".elf"))) << capture.Texts();
  EXPECT_NE(std::string::npos, capture.Texts().find("LoadMonitor: p_type 60000003"));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Inserting L1/L2 tables into the monitor's virtual space at 80200000.\n"));
  MachineMemory memory(&device_, context_.device);
  uint32_t base_register = WspGet32(context_.wsp, kWspTableBase);
  qvhd_test::Translation text = qvhd_test::WalkShort(memory, base_register, 0x80010000u);
  ASSERT_TRUE(text.mapped);
  EXPECT_TRUE(text.executable);
  EXPECT_FALSE(text.writable);
  // Four bytes past the start of the page is the second instruction, so this checks the contents
  // at the address found by the walk as well as the mapping.
  EXPECT_EQ(0xE12FFF1Eu, memory.Read<uint32_t>(text.ma + 4));  // bx lr
  qvhd_test::Translation data = qvhd_test::WalkShort(memory, base_register, 0x80020000u);
  ASSERT_TRUE(data.mapped);
  EXPECT_TRUE(data.writable);
  EXPECT_EQ(0x11223344u, memory.Read<uint32_t>(data.ma));
}

}  // namespace
}  // namespace qvhd

namespace qvhd {
namespace {

// Checks the image writer against an independent ELF reader. The file is neither signed nor
// loaded, so only its structure counts.
TEST_F(MonitorLoaderTest, ReadelfAcceptsTheTestKitImages) {
  for (bool lpv : {true, false}) {
    SCOPED_TRACE(lpv ? "lpv" : "ve");
    qvhd_test::WriteText(Path(), qvhd_test::FullMonitor(lpv).Bytes());
    std::string out;
    ASSERT_EQ(0, qvhd_test::Shell("readelf -W -h -l " + Path(), &out)) << out;
    EXPECT_EQ(std::string::npos, out.find("Error")) << out;
    EXPECT_EQ(std::string::npos, out.find("Warning")) << out;
    // readelf prints types from 0x60000000 up as LOOS plus an offset, so these are the
    // world-switch, stub and CPU list segments. The strings depend on the column spacing of the
    // wide output.
    for (const char* expected : {"Machine:                           ARM", "LOOS+0x1", "LOOS+0x2",
                                 "LOOS+0x4", "LOAD           0x00"}) {
      EXPECT_NE(std::string::npos, out.find(expected)) << expected << "\n" << out;
    }
    // The tables segment belongs to "lpv" images only, so it has to be present in one pass and
    // absent in the other.
    EXPECT_EQ(lpv, out.find("LOOS+0x3") != std::string::npos) << out;
  }
}

}  // namespace
}  // namespace qvhd
