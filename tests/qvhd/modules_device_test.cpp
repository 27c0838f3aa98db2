// Kernel module loading through the module-loader substitute, and the
// hypervisor device controls through the device substitute: calls, records
// byte for byte, request numbers and the fatal failure paths.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <thread>

#include "platform/android/log_capture.h"
#include "platform/qvh/hv_device_substitute.h"
#include "platform/qvh/module_loader_substitute.h"
#include "qvhd/exit.h"
#include "qvhd/kernel_modules.h"
#include "qvhd/qvhkm.h"
#include "qvhd/settings.h"
#include "tests/qvhd/qvhd_harness.h"

namespace qvhd {
namespace {

using platform::android::LogCapture;
using platform::qvh::HvDeviceSubstitute;
using platform::qvh::ModuleLoaderSubstitute;

// The three images differ in content and length (5, 6 and 7 bytes), so a recorded insert shows
// which one was passed and whether its length was right.
const unsigned char kImageA[] = {0x7f, 'E', 'L', 'F', 1};
const unsigned char kImageB[] = {0x7f, 'E', 'L', 'F', 2, 2};
const unsigned char kImageC[] = {0x7f, 'E', 'L', 'F', 3, 3, 3};
// The order of this table is the load order that the tests expect; removal runs through it
// backwards.
const ModuleImage kTestTable[kModuleCount] = {
    {"qvhkm", " ", kImageA, sizeof kImageA},
    {"qvhlinkkm", " ", kImageB, sizeof kImageB},
    {"qvhnetkm", " ", kImageC, sizeof kImageC},
};

// Points the module code at a loader substitute, a small module table and a scratch directory in
// place of the sysfs root, so that both the loader calls and the parameter files can be inspected.
class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake images hold no module name, so the substitute is told which names the successive
    // inserts stand for.
    loader_.SetInsertNames({"qvhkm", "qvhlinkkm", "qvhnetkm"});
    platform::qvh::SetModuleLoader(&loader_);
    UseModuleTable(kTestTable);
    Paths().sys_root = dir_.path();
    // Parents come before their children because mkdir creates one level at a time. The parameter
    // files of qvhkm are left out on purpose: finding one later means that the code under test
    // wrote it.
    for (const char* sub : {"/module", "/module/lowmemorykiller",
                            "/module/lowmemorykiller/parameters", "/module/qvhkm",
                            "/module/qvhkm/parameters"}) {
      mkdir((dir_.path() + sub).c_str(), 0755);
    }
    SetAdj("0,58,117\n");
    Values().vcpu_affinity = 0;
  }
  // The loader pointer, the table, the paths and the values are shared by the whole process. They
  // are reset here because loader_ and the scratch directory end with the test, and a later test
  // must not reach them.
  void TearDown() override {
    platform::qvh::SetModuleLoader(nullptr);
    UseModuleTable(nullptr);
    Paths() = HostPaths();
    Values() = DaemonValues();
  }
  void SetAdj(const std::string& text) {
    qvhd_test::WriteText(dir_.path() + "/module/lowmemorykiller/parameters/adj", text);
  }
  std::string Parameter(const char* name) {
    return qvhd_test::ReadText(dir_.path() + "/module/qvhkm/parameters/" + name);
  }
  // Lets a test require that a parameter file is absent, which comparing its text with an empty
  // string would not settle.
  bool HasParameter(const char* name) {
    return access((dir_.path() + "/module/qvhkm/parameters/" + name).c_str(), F_OK) == 0;
  }

  harness::ScratchDir dir_{"qvhd_modules_"};
  ModuleLoaderSubstitute loader_;
  LogCapture capture_;
};

TEST_F(ModulesTest, RemovesInReverseThenLoadsInOrderAndWritesTheParameters) {
  ASSERT_EQ(1, InitKernelModules());
  std::vector<ModuleLoaderSubstitute::Call> calls = loader_.Calls();
  // Three removals at indexes 0 to 2, followed by three inserts at 3 to 5. The removals are tried
  // even though nothing is loaded.
  ASSERT_EQ(6u, calls.size());
  const char* removed[] = {"qvhnetkm", "qvhlinkkm", "qvhkm"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(calls[i].insert);
    EXPECT_EQ(removed[i], calls[i].name);
    EXPECT_EQ(0u, calls[i].flags);
  }
  for (int i = 0; i < 3; ++i) {
    const ModuleImage& module = kTestTable[i];
    EXPECT_TRUE(calls[3 + i].insert);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(module.image), module.length),
              calls[3 + i].image);
    EXPECT_EQ(" ", calls[3 + i].parameters);
  }
  std::string log = capture_.Texts();
  // Nothing was loaded, so the removals found no module. That neither fails the start nor logs a
  // removal.
  EXPECT_EQ(std::string::npos, log.find("removed"));
  size_t a = log.find("LoadKernelModule: qvhkm is loaded.\n");
  size_t b = log.find("LoadKernelModule: qvhlinkkm is loaded.\n");
  size_t c = log.find("LoadKernelModule: qvhnetkm is loaded.\n");
  // npos is the largest size_t value, so the rising order together with c != npos also proves that
  // all three lines were found.
  EXPECT_TRUE(a < b && b < c && c != std::string::npos) << log;
  EXPECT_EQ("0,58,117\n", Parameter("lowmemAdj"));
  // An affinity of 0, as set in SetUp, means that no file is written for it.
  EXPECT_FALSE(HasParameter("vcpuAffinity"));
}

TEST_F(ModulesTest, ModulesLeftByAnEarlierRunAreReplaced) {
  for (const char* name : {"qvhkm", "qvhlinkkm", "qvhnetkm"}) loader_.SetLoaded(name);
  ASSERT_EQ(1, InitKernelModules());
  std::string log = capture_.Texts();
  EXPECT_NE(std::string::npos, log.find("RemoveKernelModule: qvhnetkm was removed.\n"));
  EXPECT_NE(std::string::npos, log.find("RemoveKernelModule: qvhkm was removed.\n"));
}

// A failed removal is only logged and the load goes on. The start fails later, when the insert of
// the module that is still present reports that it exists.
TEST_F(ModulesTest, BusyModuleFailsTheLoad) {
  loader_.SetLoaded("qvhlinkkm");
  loader_.FailDelete("qvhlinkkm", EBUSY);
  EXPECT_EQ(0, InitKernelModules());
  std::string log = capture_.Texts();
  EXPECT_NE(std::string::npos,
            log.find("RemoveKernelModule: error removing qvhlinkkm: Device or resource busy\n"));
  EXPECT_NE(std::string::npos,
            log.find("LoadKernelModule: error loading module: err = qvhlinkkm File exists\n"));
  // qvhkm went in before the failure and stays; qvhnetkm is never tried.
  EXPECT_TRUE(loader_.IsLoaded("qvhkm"));
  // Three removals, the insert of qvhkm and the failing insert of qvhlinkkm make five calls.
  EXPECT_EQ(5u, loader_.Calls().size());
  // The parameters are written after the loads, so a failed load leaves them untouched.
  EXPECT_FALSE(HasParameter("lowmemAdj"));
}

struct ParameterCase {
  const char* name;
  std::string adj;
  unsigned affinity;
  int result;
  std::string low_mem;     // expected lowmemAdj content
  std::string affinity_file;  // expected vcpuAffinity, empty: absent
};

TEST_F(ModulesTest, ParametersAreCopiedAndFormatted) {
  // At most 63 bytes of adj are copied, so 100 bytes are cut and the start still succeeds. The
  // affinity is written as 0x and eight hex digits without a line end, so 5 becomes 0x00000005. An
  // empty adj makes the start fail.
  const ParameterCase cases[] = {
      {"100-byte adj", std::string(100, '7'), 0, 1, std::string(63, '7'), ""},
      {"affinity 5", "1,2\n", 5, 1, "1,2\n", "0x00000005"},
      {"affinity 3", "1,2\n", 3, 1, "1,2\n", "0x00000003"},
      {"empty adj", "", 0, 0, "", ""},
  };
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new substitute for each row, because the previous one already counts its modules as loaded
    // and has used up its insert names. The installed pointer is replaced by the next row or
    // cleared by TearDown before another load runs.
    ModuleLoaderSubstitute loader;
    loader.SetInsertNames({"qvhkm", "qvhlinkkm", "qvhnetkm"});
    platform::qvh::SetModuleLoader(&loader);
    // Both files are deleted so that a row cannot pass or fail on what an earlier one wrote; the
    // last row, for example, expects no vcpuAffinity although the row before it writes one.
    unlink((dir_.path() + "/module/qvhkm/parameters/lowmemAdj").c_str());
    unlink((dir_.path() + "/module/qvhkm/parameters/vcpuAffinity").c_str());
    SetAdj(c.adj);
    Values().vcpu_affinity = c.affinity;
    EXPECT_EQ(c.result, InitKernelModules());
    EXPECT_EQ(c.low_mem, Parameter("lowmemAdj"));
    EXPECT_EQ(!c.affinity_file.empty(), HasParameter("vcpuAffinity"));
    if (!c.affinity_file.empty()) {
      EXPECT_EQ(c.affinity_file, Parameter("vcpuAffinity"));
    }
  }
}

TEST_F(ModulesTest, MissingAdjParameterFailsWithAMessage) {
  // Takes away the file that SetUp wrote. This differs from the empty adj above: here the open
  // itself fails, and that has its own message.
  unlink((dir_.path() + "/module/lowmemorykiller/parameters/adj").c_str());
  EXPECT_EQ(0, InitKernelModules());
  EXPECT_NE(std::string::npos, capture_.Texts().find("InitKernelModules: error opening "));
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::qvh::SetHvDevice(&device_);
    // A path that differs from the usual device name, so that the recorded open proves the setting
    // is used. The error messages in the tests below still say /dev/qvhkm.
    Paths().device = "/dev/qvhkm-under-test";
  }
  void TearDown() override {
    platform::qvh::SetHvDevice(nullptr);
    Paths() = HostPaths();
  }
  // Builds the string from a range so that zero bytes are kept; a plain C string would end at the
  // first one.
  static std::string Bytes(std::initializer_list<uint8_t> bytes) {
    return std::string(bytes.begin(), bytes.end());
  }
  HvDeviceSubstitute device_;
};

TEST_F(DeviceTest, LockAndMapRecordsAreByteExact) {
  int fd = Qvhkm_Open();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(std::vector<std::string>{"/dev/qvhkm-under-test"}, device_.OpenedPaths());
  // The second argument is an order: 1 << order pages are locked at once. Order 1 takes two pages,
  // which is why the next lock returns first + 2.
  uint32_t first = Qvhkm_LockMPN(fd, 1, 3);
  uint32_t next = Qvhkm_LockMPN(fd, 0, 2);
  EXPECT_EQ(HvDeviceSubstitute::kFirstMpn, first);
  EXPECT_EQ(first + 2, next);

  QvhkmPageEntry list[kQvhkmMapPages] = {{first, 1, 0, {0, 0}}, {first + 1, 0, 1, {0, 0}}};
  // The 3 ends up as the second word of the control record and is not a number of entries: the
  // list captured below holds two.
  uint32_t hkva = Qvhkm_MapHKVA(fd, list, 3);
  EXPECT_EQ(HvDeviceSubstitute::kHkvaBase, hkva);

  std::vector<HvDeviceSubstitute::Control> controls = device_.Controls();
  ASSERT_EQ(3u, controls.size());
  // Linux packs direction, record size, type and number into a request. 0x400C39A1 is a write of
  // 0x00C = 12 bytes, type 0x39, number 0xA1, so a change in the size of the record changes the
  // request too.
  EXPECT_EQ(0x400C39A1u, controls[0].request);
  // Three little-endian words: the order, the second argument of the call, and a last word that
  // goes in as 0xDEADDEAD.
  EXPECT_EQ(Bytes({1, 0, 0, 0, 3, 0, 0, 0, 0xad, 0xde, 0xad, 0xde}), controls[0].record);
  EXPECT_EQ(Bytes({0, 0, 0, 0, 2, 0, 0, 0, 0xad, 0xde, 0xad, 0xde}), controls[1].record);
  EXPECT_EQ(0x400C39A7u, controls[2].request);
  // The record has a 32-bit field for the list address, so on a 64-bit host only the low half can
  // be compared. The list itself is checked through the bytes the substitute captured.
  uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(list));
  std::string map_record(reinterpret_cast<const char*>(&low), 4);
  map_record += Bytes({3, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(map_record, controls[2].record);
  // The loop appends the two page numbers, the insert at 4 puts the first entry's flag bytes
  // behind its number, and the last append completes the second entry. The result is two entries
  // of 8 bytes each.
  std::string entries;
  for (uint32_t mpn : {first, first + 1}) entries += std::string(reinterpret_cast<const char*>(&mpn), 4);
  entries.insert(4, Bytes({1, 0, 0, 0}));
  entries += Bytes({0, 1, 0, 0});
  EXPECT_EQ(entries, controls[2].side);
  Qvhkm_Close(fd);
  EXPECT_EQ(0, device_.OpenDescriptors());
}

TEST_F(DeviceTest, PinnedPagesMapThroughTheDevice) {
  int fd = Qvhkm_Open();
  uint32_t mpn = Qvhkm_LockMPN(fd, 1, 3);
  auto map = [&](uint32_t page) {
    // The file offset selects the page, as page number times 4096. The cast comes before the
    // product because a 32-bit product would wrap from page 0x100000 on.
    return static_cast<uint8_t*>(device_.Mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED,
                                              fd, static_cast<off_t>(page) * 4096));
  };
  uint8_t* a = map(mpn + 1);
  uint8_t* b = map(mpn + 1);
  ASSERT_NE(MAP_FAILED, a);
  ASSERT_NE(MAP_FAILED, b);
  // Both mappings must show the same memory, so a byte written through one is read through the
  // other. Order 1 pinned mpn and mpn + 1 only, hence the refusal of mpn + 2 below.
  a[100] = 0x5a;
  EXPECT_EQ(0x5a, b[100]);
  EXPECT_EQ(MAP_FAILED, map(mpn + 2));
  munmap(a, 4096);
  munmap(b, 4096);
  Qvhkm_Close(fd);
}

TEST_F(DeviceTest, CpuInfoFillsOnlyTheRequestedOutputs) {
  // Bytes 0 to 3 are read as a little-endian word, giving 0x44332211, bytes 4 to 6 go to the field
  // and byte 7 to the flag.
  const uint8_t record[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x01};
  device_.SetCpuRecord(record);
  int fd = Qvhkm_Open();
  uint32_t word = 0;
  uint8_t field[3] = {};
  uint8_t flag = 0;
  Qvhkm_CPUInfo(fd, &word, field, &flag);
  EXPECT_EQ(0x44332211u, word);
  EXPECT_EQ(0x55, field[0]);
  EXPECT_EQ(0x77, field[2]);
  EXPECT_EQ(1, flag);
  // Null outputs are skipped, but the control is still sent, which makes two in the record.
  Qvhkm_CPUInfo(fd, nullptr, nullptr, nullptr);
  std::vector<HvDeviceSubstitute::Control> controls = device_.Controls();
  ASSERT_EQ(2u, controls.size());
  EXPECT_EQ(0x800839A4u, controls[1].request);
  Qvhkm_Close(fd);
}

TEST_F(DeviceTest, RunMonitorBlocksUntilAborted) {
  int fd = Qvhkm_Open();
  // A scripted result makes the first run return at once. The second run has none and stays inside
  // the call until the abort, whose cause it returns.
  device_.ScriptRunResult(kExitReturnToHost);
  EXPECT_EQ(kExitReturnToHost, Qvhkm_RunMonitor(fd));
  device_.SetAbortCause(kExitHostRequest);
  int cause = -1;
  std::thread vcpu([&] { cause = Qvhkm_RunMonitor(fd); });
  // Waits until the thread is inside the monitor, so that the abort meets a run in progress and
  // cause is still untouched.
  EXPECT_TRUE(qvhd_test::WaitFor([&] { return device_.Running() != 0; }));
  EXPECT_EQ(1, device_.Running());
  EXPECT_EQ(-1, cause);
  EXPECT_EQ(0, Qvhkm_AbortMonitor(fd));
  // The join comes before the last check because the thread writes cause only after its run
  // returns.
  vcpu.join();
  EXPECT_EQ(kExitHostRequest, cause);
  Qvhkm_Close(fd);
}

TEST_F(DeviceTest, PrepareDumpAndCloseFailuresAreNotFatal) {
  int fd = Qvhkm_Open();
  // The failure is used up by one call: the first dump request returns -1 and the next one 0.
  device_.FailRequest(0x39A0, EIO);
  EXPECT_EQ(-1, Qvhkm_PrepareDump(fd));
  EXPECT_EQ(0, Qvhkm_PrepareDump(fd));
  Qvhkm_Close(fd);
  LogCapture capture;
  // The descriptor is already closed, so this second close fails. It has to log the message and
  // return, as has the close of -1 below.
  Qvhkm_Close(fd);
  EXPECT_NE(std::string::npos, capture.Texts().find("Qvhkm_Close: can't close /dev/qvhkm: "));
  Qvhkm_Close(-1);
}

// One control made to fail. The call is a plain function pointer, so its lambda cannot capture and
// gets the descriptor as an argument.
struct FatalCase {
  const char* name;
  unsigned long request;
  void (*call)(int fd);
  const char* message;
};

TEST_F(DeviceTest, FailingControlsEndTheDaemon) {
  const FatalCase cases[] = {
      {"lock order 2", 0x400C39A1, [](int fd) { Qvhkm_LockMPN(fd, 2, 0); },
       "Qvhkm_LockMPN: error locking 4 pages: Input/output error"},
      {"map", 0x400C39A7,
       [](int fd) {
         QvhkmPageEntry list[2] = {};
         Qvhkm_MapHKVA(fd, list, 3);
       },
       "Qvhkm_MapHKVA: error mapping pages into HKVA space: Input/output error"},
      {"cpu info, no outputs", 0x800839A4, [](int fd) { Qvhkm_CPUInfo(fd, nullptr, nullptr, nullptr); },
       "Qvhkm_CPUInfo: ioctl error: Input/output error"},
      {"run", 0x39A3, [](int fd) { Qvhkm_RunMonitor(fd); },
       "Qvhkm_RunMonitor: error switching to VMM Input/output error"},
      {"abort", 0x39A5, [](int fd) { Qvhkm_AbortMonitor(fd); },
       "Qvhkm_AbortMonitor: sending abort request to VMM Input/output error"},
      {"open", HvDeviceSubstitute::kOpenRequest, [](int) { Qvhkm_Open(); },
       "Qvhkm_Open: can't open /dev/qvhkm: Input/output error"},
  };
  for (const FatalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened before the failure is armed, as the row for open would otherwise end the test process
    // here instead of the child.
    int fd = Qvhkm_Open();
    device_.FailRequest(c.request, EIO);
    EXPECT_EXIT(c.call(fd), testing::ExitedWithCode(6),
                std::string(c.message) + "(.|\n)*FatalError: qvhkm:[0-9]+, code 0, bugno 0");
    // The armed failure was used up only in the child's copy of the substitute. The count of 0
    // clears it in this process before the next row.
    device_.FailRequest(c.request, EIO, 0);
    Qvhkm_Close(fd);
  }
}

}  // namespace
}  // namespace qvhd
