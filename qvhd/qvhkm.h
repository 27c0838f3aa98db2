// Wrappers of the hypervisor module's device controls. One descriptor per VM
// instance; every control except close and the dump preparation is fatal for
// the daemon when it fails. Calls go through the hypervisor-device seam.
//
// Records keep their 32-bit layout on every host (the request numbers encode
// 12 and 8 bytes): on a 64-bit host the map record holds the page list's
// address in its low 32 bits, and the list itself travels as side data.
// Thread-safety: a descriptor belongs to one VM instance; RunMonitor blocks
// its thread while AbortMonitor may be called from another.
#ifndef QVHD_QVHKM_H_
#define QVHD_QVHKM_H_

#include <stdint.h>

#include "platform/qvh/hv_device.h"

namespace qvhd {

using platform::qvh::kHvAbortMonitor;
using platform::qvh::kHvCpuInfo;
using platform::qvh::kHvLockMpn;
using platform::qvh::kHvMapHkva;
using platform::qvh::kHvPrepareDump;
using platform::qvh::kHvRunMonitor;

// Lock record (12 bytes): order, region (low byte only), MPN written back.
struct QvhkmLockRecord {
  uint32_t order;
  uint32_t region;
  uint32_t mpn;
};
static_assert(sizeof(QvhkmLockRecord) == 12, "lock record is 12 bytes");

// Page-list entry (8 bytes).
struct QvhkmPageEntry {
  uint32_t mpn;
  uint8_t writable;
  uint8_t executable;
  uint8_t pad[2];
};
static_assert(sizeof(QvhkmPageEntry) == 8, "page entry is 8 bytes");

// Map record (12 bytes): page list address, a byte value and three zero
// bytes, HKVA written back.
struct QvhkmMapRecord {
  uint32_t page_list;
  uint8_t value;
  uint8_t pad[3];
  uint32_t hkva;
};
static_assert(sizeof(QvhkmMapRecord) == 12, "map record is 12 bytes");

constexpr int kQvhkmMapPages = 2;

int Qvhkm_Open();
void Qvhkm_Close(int fd);
uint32_t Qvhkm_LockMPN(int fd, uint32_t order, uint8_t region);
uint32_t Qvhkm_MapHKVA(int fd, const QvhkmPageEntry page_list[kQvhkmMapPages], uint8_t value);
void Qvhkm_CPUInfo(int fd, uint32_t* attribute_word, uint8_t attribute_field[3], uint8_t* flag);
int Qvhkm_RunMonitor(int fd);
int Qvhkm_AbortMonitor(int fd);
int Qvhkm_PrepareDump(int fd);

}  // namespace qvhd

#endif  // QVHD_QVHKM_H_
