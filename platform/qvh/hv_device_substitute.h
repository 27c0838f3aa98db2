// Test substitute for the hypervisor module behind its device node.
//
// - Every control is recorded: descriptor, request number, the record's bytes
//   as the caller passed them, and the side data (the page list).
// - The lock control hands out blocks of machine pages backed by one memfd:
//   MPN kFirstMpn is the memfd's first page, blocks follow each other. A map of
//   the device at offset MPN * 4096 maps those very pages, so what the daemon
//   writes through one window it reads back through another.
// - The map control answers kHkvaBase plus 4096 times the number of earlier
//   map calls. The CPU control fills its record with the scripted 8 bytes.
// - The run control returns the next scripted exit cause; with none scripted
//   it blocks until the abort control, then returns the abort cause.
// - The scripted monitor: once the map control has named the world-switch
//   pages (the first entry of its page list), every run control first writes
//   the scripted start status (16 bits at offset 68) and VM id (32 bits at
//   offset 136) into the first of them, as a monitor would.
// - FailRequest makes the next calls of one request fail with an errno.
// Descriptors are real (duplicates of the memfd), so close and poll work.
// Thread-safe: run blocks on its own while other threads call in.
#ifndef PLATFORM_QVH_HV_DEVICE_SUBSTITUTE_H_
#define PLATFORM_QVH_HV_DEVICE_SUBSTITUTE_H_

#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/qvh/hv_device.h"

namespace platform {
namespace qvh {

class HvDeviceSubstitute : public HvDeviceInterface {
 public:
  static constexpr uint32_t kFirstMpn = 0x80000;
  static constexpr uint32_t kHkvaBase = 0xC8000000u;

  struct Control {
    int fd;
    unsigned long request;
    std::string record;  // bytes as passed in
    std::string side;    // side data (page list), empty when none
  };

  HvDeviceSubstitute();
  ~HvDeviceSubstitute() override;

  void SetCpuRecord(const uint8_t record[8]);
  void ScriptRunResult(int cause);
  void SetAbortCause(int cause);
  void SetMonitorWords(uint16_t status, uint32_t vm_id);
  // The next `count` calls of `request` fail with `error`; an open fails when
  // `request` is kOpenRequest.
  static constexpr unsigned long kOpenRequest = 0;
  void FailRequest(unsigned long request, int error, int count = 1);

  std::vector<Control> Controls() const;
  std::vector<std::string> OpenedPaths() const;
  int OpenDescriptors() const;
  // Number of run controls currently blocked.
  int Running() const;

  int Open(const char* path, int flags) override;
  int Close(int fd) override;
  int Ioctl(int fd, unsigned long request, void* record, const void* side,
            size_t side_length) override;
  void* Mmap(void* address, size_t length, int protection, int flags, int fd,
             off_t offset) override;
  int Munmap(void* address, size_t length) override;

 private:
  bool TakeFailure(unsigned long request, int* error);

  mutable std::mutex mutex_;
  std::condition_variable abort_;
  int memfd_ = -1;
  uint32_t pages_ = 0;
  uint32_t maps_ = 0;
  uint8_t cpu_record_[8] = {};
  std::deque<int> run_results_;
  int abort_cause_ = 3;
  bool monitor_words_ = false;
  uint16_t monitor_status_ = 0;
  uint32_t monitor_vm_id_ = 0;
  uint32_t world_switch_mpn_ = 0;
  uint64_t aborts_ = 0;
  int running_ = 0;
  std::map<unsigned long, std::pair<int, int>> failures_;  // request -> (errno, count)
  std::set<int> fds_;
  std::vector<std::string> opened_;
  std::vector<Control> controls_;
};

}  // namespace qvh
}  // namespace platform

#endif  // PLATFORM_QVH_HV_DEVICE_SUBSTITUTE_H_
