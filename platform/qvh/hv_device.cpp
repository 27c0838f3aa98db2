/*
 * Passes device calls straight to the system calls and holds the pointer that decides which device
 * is in use. The accessor reads that pointer at each call, so a reference fetched before a
 * replacement still names the old device.
 */
#include "platform/qvh/hv_device.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace qvh {
namespace {

class KernelHvDevice : public HvDeviceInterface {
 public:
  int Open(const char* path, int flags) override { return open(path, flags); }
  int Close(int fd) override { return close(fd); }
  // The side data has no use here, because the kernel takes only the record.
  int Ioctl(int fd, unsigned long request, void* record, const void*, size_t) override {
    return ioctl(fd, request, record);
  }
  void* Mmap(void* address, size_t length, int protection, int flags, int fd,
             off_t offset) override {
    return mmap(address, length, protection, flags, fd, offset);
  }
  int Munmap(void* address, size_t length) override { return munmap(address, length); }
};

KernelHvDevice g_kernel_device;
// A plain pointer without a lock, hence the rule to set it before threads start.
HvDeviceInterface* g_device = &g_kernel_device;

}  // namespace

HvDeviceInterface& HvDevice() { return *g_device; }

void SetHvDevice(HvDeviceInterface* device) {
  g_device = device != nullptr ? device : &g_kernel_device;
}

}  // namespace qvh
}  // namespace platform
