/*
 * Each wrapper fills a fixed record, issues one control through Control and hands back what the
 * module wrote into the record or returned. The descriptor from Qvhkm_Open is passed into every
 * other call and given back through Qvhkm_Close. A failed control is logged with errno and ends
 * the daemon, so callers need no error path; Qvhkm_PrepareDump instead returns the raw result, and
 * Qvhkm_Close only logs.
 */
#include "qvhd/qvhkm.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "platform/qvh/hv_device.h"
#include "qvhd/exit.h"
#include "qvhd/logging.h"
#include "qvhd/settings.h"

namespace qvhd {
namespace {

// `side` carries data that the record refers to by address; controls without such data leave it
// null with length 0.
int Control(int fd, unsigned long request, void* record, const void* side = nullptr,
            size_t side_length = 0) {
  return platform::qvh::HvDevice().Ioctl(fd, request, record, side, side_length);
}

}  // namespace

int Qvhkm_Open() {
  int fd = platform::qvh::HvDevice().Open(Paths().device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    Log(kLogError, "%s: can't open /dev/qvhkm: %s\n", "Qvhkm_Open", strerror(errno));
    QVHD_FATAL("qvhkm");
  }
  return fd;
}

void Qvhkm_Close(int fd) {
  if (fd < 0) return;
  if (platform::qvh::HvDevice().Close(fd) != 0) {
    Log(kLogError, "%s: can't close /dev/qvhkm: %s\n", "Qvhkm_Close", strerror(errno));
  }
}

// Locks 2^order pages, so order 3 asks for 8, and returns the MPN that the module writes over the
// marker in the record.
uint32_t Qvhkm_LockMPN(int fd, uint32_t order, uint8_t region) {
  QvhkmLockRecord record;
  record.order = order;
  record.region = region;
  record.mpn = 0xdeaddead;
  if (Control(fd, kHvLockMpn, &record) < 0) {
    Log(kLogError, "%s: error locking %u pages: %s\n", "Qvhkm_LockMPN", 1u << order,
        strerror(errno));
    QVHD_FATAL("qvhkm");
  }
  return record.mpn;
}

uint32_t Qvhkm_MapHKVA(int fd, const QvhkmPageEntry page_list[kQvhkmMapPages], uint8_t value) {
  QvhkmMapRecord record;
  memset(&record, 0, sizeof record);
  record.page_list = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(page_list));
  record.value = value;
  record.hkva = 0;
  // The list goes along as side data, 2 entries of 8 bytes, because the record has room for only
  // 32 bits of its address.
  if (Control(fd, kHvMapHkva, &record, page_list,
              sizeof(QvhkmPageEntry) * kQvhkmMapPages) < 0) {
    Log(kLogError, "%s: error mapping pages into HKVA space: %s\n", "Qvhkm_MapHKVA",
        strerror(errno));
    QVHD_FATAL("qvhkm");
  }
  return record.hkva;
}

void Qvhkm_CPUInfo(int fd, uint32_t* attribute_word, uint8_t attribute_field[3], uint8_t* flag) {
  uint8_t record[8];
  memset(record, 0, sizeof record);
  if (Control(fd, kHvCpuInfo, record) < 0) {
    perror("Qvhkm_CPUInfo: ioctl error");
    QVHD_FATAL("qvhkm");
  }
  // The record splits into bytes 0 to 3, 4 to 6 and 7; a caller passes null for a part it does not
  // want.
  if (attribute_word != nullptr) memcpy(attribute_word, record, 4);
  if (attribute_field != nullptr) memcpy(attribute_field, record + 4, 3);
  if (flag != nullptr) *flag = record[7];
}

int Qvhkm_RunMonitor(int fd) {
  int cause = Control(fd, kHvRunMonitor, nullptr);
  if (cause < 0) {
    Log(kLogError, "%s: error switching to VMM %s\n", "Qvhkm_RunMonitor", strerror(errno));
    QVHD_FATAL("qvhkm");
  }
  return cause;
}

int Qvhkm_AbortMonitor(int fd) {
  int result = Control(fd, kHvAbortMonitor, nullptr);
  if (result < 0) {
    Log(kLogError, "%s: sending abort request to VMM %s\n", "Qvhkm_AbortMonitor",
        strerror(errno));
    QVHD_FATAL("qvhkm");
  }
  return result;
}

int Qvhkm_PrepareDump(int fd) { return Control(fd, kHvPrepareDump, nullptr); }

}  // namespace qvhd
