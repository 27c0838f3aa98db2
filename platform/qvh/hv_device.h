// Seam over the hypervisor module's device node: open, close, the controls
// (ioctl) and mappings of machine pages (mmap). The daemon reaches the device
// only through HvDevice(); the real device passes every call to the kernel,
// the substitute (hv_device_substitute.h) stands in for the module in tests.
//
// A control may carry side data that the record only points to (the page list
// of the map control): the record holds the list address in 32 bits, which on
// a 64-bit host is only its low half, so the caller also hands the list here.
// The real device ignores it; the substitute records it.
// Thread-safety: set the device before any thread starts; calls may come from
// any thread.
#ifndef PLATFORM_QVH_HV_DEVICE_H_
#define PLATFORM_QVH_HV_DEVICE_H_

#include <stddef.h>
#include <sys/types.h>

namespace platform {
namespace qvh {

// The module's controls (Linux request encoding, type 0x39): the record sizes
// are part of the numbers (12-byte lock and map records, 8-byte CPU record).
constexpr unsigned long kHvPrepareDump = 0x39A0;
constexpr unsigned long kHvLockMpn = 0x400C39A1;
constexpr unsigned long kHvRunMonitor = 0x39A3;
constexpr unsigned long kHvCpuInfo = 0x800839A4;
constexpr unsigned long kHvAbortMonitor = 0x39A5;
constexpr unsigned long kHvMapHkva = 0x400C39A7;

class HvDeviceInterface {
 public:
  virtual ~HvDeviceInterface() = default;
  // Results and errno as the system calls give them.
  virtual int Open(const char* path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* record, const void* side,
                    size_t side_length) = 0;
  virtual void* Mmap(void* address, size_t length, int protection, int flags, int fd,
                     off_t offset) = 0;
  virtual int Munmap(void* address, size_t length) = 0;
};

HvDeviceInterface& HvDevice();
// Installs `device` (null restores the real one); the caller keeps ownership.
void SetHvDevice(HvDeviceInterface* device);

}  // namespace qvh
}  // namespace platform

#endif  // PLATFORM_QVH_HV_DEVICE_H_
