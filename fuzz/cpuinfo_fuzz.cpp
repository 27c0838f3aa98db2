// Fuzz target of the cpuinfo parser: the input is the text as read, at most
// 511 bytes of it as the daemon keeps.
#include <stddef.h>
#include <stdint.h>

#include "qvhd/monitor_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 511) size = 511;
  uint32_t implementer = 0;
  uint32_t part = 0;
  if (qvhd::CPUID_Parse(reinterpret_cast<const char*>(data), size, &implementer, &part) &&
      (implementer == 0 || part == 0)) {
    __builtin_trap();
  }
  return 0;
}
