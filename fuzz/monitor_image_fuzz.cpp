// Fuzz target of the monitor image loader after the signature check: the ELF
// header checks, every segment type and both page-table builders, over the
// hypervisor device substitute. Byte 0 picks the builder ("lpv" when even);
// the rest is the image. Loadable segments of more than 256 pages are left
// out: they only pin pages, slowly.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "platform/qvh/hv_device_substitute.h"
#include "qvhd/logging.h"
#include "qvhd/monitor_loader.h"
#include "qvhd/qvhkm.h"
#include "qvhd/settings.h"

namespace {

bool Reasonable(const uint8_t* image, size_t length) {
  if (length < 52) return true;
  uint32_t phoff;
  uint16_t count;
  memcpy(&phoff, image + 28, 4);
  memcpy(&count, image + 44, 2);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = static_cast<uint64_t>(phoff) + 32ull * i;
    if (at + 32 > length) break;
    uint32_t type, memsz;
    memcpy(&type, image + at, 4);
    memcpy(&memsz, image + at + 20, 4);
    if (type == 1 && memsz > 256u * 4096u) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    qvhd::SetLogThreshold(0);
    char path[] = "/tmp/monitor_image_fuzz_cpuinfo_XXXXXX";
    int fd = mkstemp(path);
    static const char kText[] = "CPU implementer\t: 0x41\nCPU part\t: 0xc0f\n";
    if (fd >= 0 && write(fd, kText, sizeof kText - 1) > 0) qvhd::Paths().cpuinfo = path;
    if (fd >= 0) close(fd);
    return true;
  }();
  (void)ready;
  if (size < 1 || !Reasonable(data + 1, size - 1)) return 0;
  platform::qvh::HvDeviceSubstitute device;
  platform::qvh::SetHvDevice(&device);
  const uint8_t record[8] = {0x4C, 0x04, 0x00, 0x00, 3, 1, 1, 1};
  device.SetCpuRecord(record);
  qvhd::MonitorContext context;
  context.device = qvhd::Qvhkm_Open();
  ((data[0] & 1) == 0 ? qvhd::kLpvOps : qvhd::kVeOps).init(&context);
  qvhd::LoadMonitorImage(&context, data + 1, size - 1, "fuzz");
  context.ops.release(&context);
  if (context.wsp != nullptr) qvhd::MapMA_Rel(context.wsp);
  qvhd::Qvhkm_Close(context.device);
  platform::qvh::SetHvDevice(nullptr);
  return 0;
}
