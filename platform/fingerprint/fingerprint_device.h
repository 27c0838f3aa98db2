// Seam between the fingerprint template service and the phone's fingerprint
// kernel driver (device node "/dev/qjz_fingerprint", one control request) and
// the platform's device-integrity gate. Product code opens, controls and
// closes the device only through these functions and asks the gate before it
// touches the device.
//
// By default the calls go to the real system (open/ioctl/close on the node)
// and the gate allows every call. Tests install a substitute driver or gate
// for the lifetime of a ScopedDriver / ScopedIntegrityGate, which lets them
// observe the control block the service sends without the kernel driver.
//
// Thread-safe: the installed driver and gate are read atomically, so calls
// from several threads may run at once; installing a substitute while calls
// are running is the test's own business.
#ifndef PLATFORM_FINGERPRINT_FINGERPRINT_DEVICE_H_
#define PLATFORM_FINGERPRINT_FINGERPRINT_DEVICE_H_

namespace platform {
namespace fingerprint {

// The driver's device node.
inline constexpr char kDevicePath[] = "/dev/qjz_fingerprint";

// What stands behind the device node. Results follow the system calls: Open
// returns a descriptor or -1, Control the request's result, Close 0 or -1.
class Driver {
 public:
  virtual ~Driver() = default;
  virtual int Open(const char* path, int flags) = 0;
  virtual int Control(int fd, unsigned long request, void* argument) = 0;
  virtual int Close(int fd) = 0;
};

// The device-integrity gate: true lets the call reach the device.
using IntegrityGate = bool (*)();

// The calls product code makes.
int DeviceOpen(const char* path, int flags);
int DeviceControl(int fd, unsigned long request, void* argument);
int DeviceClose(int fd);
bool IntegrityGateAllows();

// Installs `driver` until destroyed, then restores the previous one.
class ScopedDriver {
 public:
  explicit ScopedDriver(Driver* driver);
  ~ScopedDriver();
  ScopedDriver(const ScopedDriver&) = delete;
  ScopedDriver& operator=(const ScopedDriver&) = delete;

 private:
  Driver* previous_;
};

// Installs `gate` until destroyed, then restores the previous one.
class ScopedIntegrityGate {
 public:
  explicit ScopedIntegrityGate(IntegrityGate gate);
  ~ScopedIntegrityGate();
  ScopedIntegrityGate(const ScopedIntegrityGate&) = delete;
  ScopedIntegrityGate& operator=(const ScopedIntegrityGate&) = delete;

 private:
  IntegrityGate previous_;
};

}  // namespace fingerprint
}  // namespace platform

#endif  // PLATFORM_FINGERPRINT_FINGERPRINT_DEVICE_H_
