// A page-table walker for the monitor's tables, written from the ARMv7
// descriptor formats (short descriptors and LPAE), independent of the
// daemon's builders. It reads machine memory through the device substitute.
#ifndef TESTS_QVHD_PAGE_WALKER_H_
#define TESTS_QVHD_PAGE_WALKER_H_

#include <stdint.h>
#include <string.h>
#include <sys/mman.h>

#include "platform/qvh/hv_device_substitute.h"

namespace qvhd_test {

struct Translation {
  bool mapped = false;
  uint64_t ma = 0;
  bool writable = false;
  bool executable = false;
};

class MachineMemory {
 public:
  MachineMemory(platform::qvh::HvDeviceSubstitute* device, int fd) : device_(device), fd_(fd) {}
  template <typename T>
  T Read(uint64_t ma) const {
    uint64_t page = ma & ~0xFFFull;
    void* window = device_->Mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(page));
    if (window == MAP_FAILED) {
      window = device_->Mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(page));
      if (window == MAP_FAILED) return T();
      T value;
      memcpy(&value, static_cast<uint8_t*>(window) + (ma - page), sizeof value);
      device_->Munmap(window, 4096);
      return value;
    }
    T value;
    memcpy(&value, static_cast<uint8_t*>(window) + (ma - page), sizeof value);
    device_->Munmap(window, 8192);
    return value;
  }

 private:
  platform::qvh::HvDeviceSubstitute* device_;
  int fd_;
};

// Short descriptors: level 1 at `base` (16 KB, 4096 entries of 1 MB), page
// table descriptors (type 01) to 256-entry level-2 tables of small pages.
inline Translation WalkShort(const MachineMemory& memory, uint32_t base, uint32_t va) {
  Translation result;
  uint32_t first = memory.Read<uint32_t>((base & 0xFFFFC000u) + 4 * (va >> 20));
  if ((first & 3u) != 1u) return result;
  uint32_t second = memory.Read<uint32_t>((first & 0xFFFFFC00u) + 4 * ((va >> 12) & 0xFF));
  if ((second & 2u) == 0) return result;  // not a small page
  result.mapped = true;
  result.ma = (second & 0xFFFFF000u) | (va & 0xFFFu);
  result.executable = (second & 1u) == 0;
  result.writable = (second & (1u << 9)) == 0 && ((second >> 4) & 3u) != 0;
  return result;
}

// Long descriptors (LPAE, 32-bit input): level 1 of 4 entries of 1 GB, level 2
// of 2 MB, level 3 of 4 KB pages; output addresses bits 39..12.
inline Translation WalkLong(const MachineMemory& memory, uint64_t base, uint32_t va) {
  Translation result;
  const uint64_t kAddress = 0xFFFFFFF000ull;
  uint64_t entry = memory.Read<uint64_t>(base + 8 * (va >> 30));
  int level = 1;
  while ((entry & 3u) == 3u && level < 3) {
    ++level;
    uint32_t index = level == 2 ? ((va >> 21) & 511) : ((va >> 12) & 511);
    entry = memory.Read<uint64_t>((entry & kAddress) + 8 * index);
  }
  bool page = level == 3 && (entry & 3u) == 3u;
  bool block = level < 3 && (entry & 3u) == 1u;
  if (!page && !block) return result;
  uint64_t size = level == 1 ? (1ull << 30) : level == 2 ? (1ull << 21) : 4096;
  result.mapped = true;
  result.ma = (entry & kAddress & ~(size - 1)) | (va & (size - 1));
  result.writable = (entry & (1u << 7)) == 0;
  result.executable = (entry & (1ull << 54)) == 0;
  return result;
}

}  // namespace qvhd_test

#endif  // TESTS_QVHD_PAGE_WALKER_H_
