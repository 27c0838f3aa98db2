// The monitor's address space: the per-VM-instance context, the windows that
// map machine pages into the daemon, and the two page-table builders.
//
// "lpv" builds ARMv7 short-descriptor tables (1 MB sections split into 4 KB
// small pages); "ve" builds long-descriptor (LPAE) tables for hosts with the
// virtualization extensions. Each builder is a table of seven operations that
// the loader and the core dump call through the context. Table pages are
// pinned through the hypervisor device and stay with its descriptor.
//
// A context belongs to one VM instance. The service thread builds and
// releases it; the VCPU thread only reads the world-switch page and `stop`.
#ifndef QVHD_MONITOR_SPACE_H_
#define QVHD_MONITOR_SPACE_H_

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include <atomic>

namespace qvhd {

constexpr uint32_t kPageSize = 4096;

// Segment types of the monitor image.
constexpr uint32_t kSegmentRange = 0x60000000;
constexpr uint32_t kSegmentWorldSwitch = 0x60000001;
constexpr uint32_t kSegmentStub = 0x60000002;
constexpr uint32_t kSegmentTables = 0x60000003;
constexpr uint32_t kSegmentCpus = 0x60000004;

// Offsets of the world-switch data page that the daemon reads or writes. The
// rest of the page belongs to the monitor.
constexpr size_t kWspKhva = 4;
constexpr size_t kWspKhvaEntry = 8;
constexpr size_t kWspKhvaWord1 = 12;
constexpr size_t kWspKhvaWord2 = 16;
constexpr size_t kWspLevel2Ma = 20;
constexpr size_t kWspAttributes = 28;
constexpr size_t kWspAttributeByte = 30;
constexpr size_t kWspRegisterSelector = 32;
constexpr size_t kWspInterruptPolicy = 36;
constexpr size_t kWspStatus = 68;
constexpr size_t kWspVmId = 136;
constexpr size_t kWspLevel1Ma = 612;
constexpr size_t kWspTableBase = 868;
constexpr size_t kWspRegisters0 = 892;
constexpr size_t kWspRegisters1 = 1028;

// Fields of the world-switch page are read and written at their offsets.
uint32_t WspGet32(const volatile void* wsp, size_t offset);
uint16_t WspGet16(const volatile void* wsp, size_t offset);
void WspPut32(void* wsp, size_t offset, uint32_t value);
void WspPut16(void* wsp, size_t offset, uint16_t value);
void WspPut8(void* wsp, size_t offset, uint8_t value);

struct MonitorContext;

// The builder's operations; the context is the first argument of each.
// `mapPage` and `segment` return false where the tables cannot take the
// request (an address outside the built tables, a segment out of order):
// the loader then fails instead of writing through a missing window.
struct MonitorOps {
  void (*init)(MonitorContext* context);
  void (*release)(MonitorContext* context);
  bool (*mapPage)(MonitorContext* context, uint32_t va, uint32_t mpn, bool writable,
                  bool executable, uint32_t attribute);
  uint32_t (*pageMpn)(MonitorContext* context, uint32_t va);
  // `hkva`: the host kernel address the module gave the world-switch pages
  // (0 for the other segments). The builders take the address the world
  // switch uses from its data page, which the monitor file fills.
  bool (*segment)(MonitorContext* context, uint32_t type, uint32_t vaddr, uint32_t paddr,
                  uint32_t hkva);
  void (*range)(MonitorContext* context, uint32_t* start, uint32_t* end);
  uint32_t (*pageMa)(MonitorContext* context, uint32_t va);
};

struct MonitorContext {
  uint8_t* wsp = nullptr;
  uint32_t wspMpn = 0;
  pthread_t vcpuThread{};
  MonitorOps ops{};
  void* pageTables = nullptr;
  uint8_t loaded = 0;
  std::atomic<uint32_t> stop{0};
  int shutdownRead = -1;
  int shutdownWrite = -1;
  int device = -1;
};

// Maps the page holding `ma` (and the next one when `ma` is not page
// aligned) read and write from the device; returns the daemon address of
// `ma`. A failing map ends the daemon.
uint8_t* MapMA(int device, uint32_t ma);
// Same, read only.
uint8_t* MapMAReadOnly(int device, uint32_t ma);
// Unmaps the window that MapMA made for `address`.
void MapMA_Rel(void* address);

// The builder of a monitor type ("lpv" or "ve", without regard to case; the
// text is read up to `length` bytes or its zero); null for any other.
const MonitorOps* MonitorOpsForType(const char* type, size_t length);
extern const MonitorOps kLpvOps;
extern const MonitorOps kVeOps;

// The fixed monitor range of "ve".
constexpr uint32_t kVeRangeStart = 0xE8000000u;
constexpr uint32_t kVeRangeEnd = 0xEB000000u;

}  // namespace qvhd

#endif  // QVHD_MONITOR_SPACE_H_
