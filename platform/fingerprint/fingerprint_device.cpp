#include "platform/fingerprint/fingerprint_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace platform {
namespace fingerprint {
namespace {

// The machine's own device node, through the system calls.
class SystemDriver final : public Driver {
 public:
  int Open(const char* path, int flags) override { return ::open(path, flags | O_CLOEXEC); }
  int Control(int fd, unsigned long request, void* argument) override {
    return ::ioctl(fd, request, argument);
  }
  int Close(int fd) override { return ::close(fd); }
};

// The phone's gate is not on this machine; without one every call may pass.
bool AllowAll() { return true; }

SystemDriver g_system_driver;
std::atomic<Driver*> g_driver{&g_system_driver};
std::atomic<IntegrityGate> g_gate{&AllowAll};

}  // namespace

int DeviceOpen(const char* path, int flags) { return g_driver.load()->Open(path, flags); }

int DeviceControl(int fd, unsigned long request, void* argument) {
  return g_driver.load()->Control(fd, request, argument);
}

int DeviceClose(int fd) { return g_driver.load()->Close(fd); }

bool IntegrityGateAllows() { return g_gate.load()(); }

ScopedDriver::ScopedDriver(Driver* driver) : previous_(g_driver.exchange(driver)) {}

ScopedDriver::~ScopedDriver() { g_driver.store(previous_); }

ScopedIntegrityGate::ScopedIntegrityGate(IntegrityGate gate) : previous_(g_gate.exchange(gate)) {}

ScopedIntegrityGate::~ScopedIntegrityGate() { g_gate.store(previous_); }

}  // namespace fingerprint
}  // namespace platform
