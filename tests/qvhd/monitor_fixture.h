// Monitor images for the loader, core dump and VMX tests: complete "lpv" and
// "ve" images made with the test kit's ELF writer, written as system files
// (mode 0100755, owned by the test's owner account) and signed with the
// build tree's throwaway key.
#ifndef TESTS_QVHD_MONITOR_FIXTURE_H_
#define TESTS_QVHD_MONITOR_FIXTURE_H_

#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/qvh/hv_device_substitute.h"
#include "qvhd/monitor_space.h"
#include "qvhd/qvhkm.h"
#include "tests/qvhd/qvhd_harness.h"
#include "tools/testkit/daemon/monitor_image_writer.h"

namespace qvhd_test {

// The account that owns monitor images in the tests.
constexpr char kMonitorOwner[] = "daemon";
constexpr uint32_t kTestKhva = 0xC8000000u;

// cpuinfo of a Cortex-A15 board, as the kernel prints it.
constexpr char kCortexA15CpuInfo[] =
    "processor\t: 0\n"
    "model name\t: ARMv7 Processor rev 3 (v7l)\n"
    "BogoMIPS\t: 38.40\n"
    "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls vfpv4 idiva idivt vfpd32 lpae\n"
    "CPU implementer\t: 0x41\n"
    "CPU architecture: 7\n"
    "CPU variant\t: 0x2\n"
    "CPU part\t: 0xc0f\n"
    "CPU revision\t: 3\n"
    "\n"
    "Hardware\t: Generic DT based system\n";

struct MonitorLayout {
  uint32_t world_switch;  // world-switch pages
  uint32_t stub;          // stub segment (its page lands one page higher)
  uint32_t text;          // loadable code, three pages
  uint32_t data;          // loadable data, one page
  uint32_t tables;        // "lpv": where the tables enter the monitor's view
};

constexpr MonitorLayout kLpvLayout = {0x80001000u, 0x80003000u, 0x80010000u, 0x80020000u,
                                      0x80200000u};
constexpr MonitorLayout kVeLayout = {0xE8001000u, 0xE8003000u, 0xE8010000u, 0xE8020000u, 0};

inline std::string WorldSwitchBytes(uint32_t register_selector = 0) {
  std::string bytes = testkit::PatternBytes(4096 + 200, 3);
  memcpy(&bytes[4], &kTestKhva, 4);
  memcpy(&bytes[32], &register_selector, 4);
  return bytes;
}

// A complete monitor: range (for "lpv"), supported CPUs, world switch, stub,
// tables (for "lpv"), a code segment of 5000 file bytes in 12288 and one
// writable data page.
inline testkit::MonitorImage FullMonitor(bool lpv, std::vector<uint32_t> cpus = {0x00041C0F}) {
  const MonitorLayout& layout = lpv ? kLpvLayout : kVeLayout;
  testkit::MonitorImage image;
  if (lpv) image.AddSegment(testkit::MonitorSegment::Of(testkit::kMonitorRange, 0x80000000u, 0x80400000u));
  image.AddSegment(testkit::MonitorSegment::Cpus(cpus));
  testkit::MonitorSegment world = testkit::MonitorSegment::Of(
      testkit::kMonitorWorldSwitch, layout.world_switch, 0, WorldSwitchBytes());
  world.memsz = 8192;
  image.AddSegment(world);
  image.AddSegment(testkit::MonitorSegment::Of(testkit::kMonitorStub, layout.stub, 0));
  if (lpv) image.AddSegment(testkit::MonitorSegment::Of(testkit::kMonitorTables, layout.tables, 0));
  image.AddSegment(testkit::MonitorSegment::Load(layout.text, testkit::PatternBytes(5000, 11),
                                                 12288, testkit::kElfPfR | testkit::kElfPfX));
  image.AddSegment(testkit::MonitorSegment::Load(layout.data, testkit::PatternBytes(4096, 29), 4096,
                                                 testkit::kElfPfR | testkit::kElfPfW));
  return image;
}

// Writes `bytes` to `path` as a monitor file with `mode`, owned by `owner`
// (null: root), and signs it into `path`.sig. False when anything fails.
inline bool WriteMonitorFile(const std::string& path, const std::string& bytes,
                             mode_t mode = 0755, const char* owner = kMonitorOwner) {
  WriteText(path, bytes);
  uid_t uid = 0;
  gid_t gid = 0;
  if (owner != nullptr) {
    const struct passwd* account = getpwnam(owner);
    if (account == nullptr) return false;
    uid = account->pw_uid;
    gid = account->pw_gid;
  }
  if (chown(path.c_str(), uid, gid) != 0 || chmod(path.c_str(), mode) != 0) return false;
  return testkit::SignFile(QVHD_TEST_SIGNING_KEY, path, path + ".sig");
}

// One VM instance's device and context over a fresh device substitute (CPU
// record: attribute word 0x44C, field sh 3, inner 1, outer 1) with the named
// builder initialised; the previous device comes back at the end.
class ScopedMonitorInstance {
 public:
  explicit ScopedMonitorInstance(bool lpv = true) : previous_(&platform::qvh::HvDevice()) {
    platform::qvh::SetHvDevice(&device);
    const uint8_t record[8] = {0x4C, 0x04, 0x00, 0x00, 3, 1, 1, 0};
    device.SetCpuRecord(record);
    context.device = qvhd::Qvhkm_Open();
    (lpv ? qvhd::kLpvOps : qvhd::kVeOps).init(&context);
  }
  ~ScopedMonitorInstance() {
    context.ops.release(&context);
    if (context.wsp != nullptr) qvhd::MapMA_Rel(context.wsp);
    qvhd::Qvhkm_Close(context.device);
    platform::qvh::SetHvDevice(previous_);
  }
  ScopedMonitorInstance(const ScopedMonitorInstance&) = delete;
  ScopedMonitorInstance& operator=(const ScopedMonitorInstance&) = delete;

  platform::qvh::HvDeviceSubstitute device;
  qvhd::MonitorContext context;

 private:
  platform::qvh::HvDeviceInterface* previous_;
};

}  // namespace qvhd_test

#endif  // TESTS_QVHD_MONITOR_FIXTURE_H_
