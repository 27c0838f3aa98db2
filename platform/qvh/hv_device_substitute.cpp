/*
 * Plays the hypervisor module in memory: one memfd holds the machine pages, and each opened
 * descriptor is a duplicate of it. The lock control grows the file, the map control notes which
 * page the scripted monitor writes to, and a run control writes there, then returns a scripted
 * cause or waits for an abort. One mutex guards the shared state; the wait releases it, so another
 * thread can get in to abort.
 */
#include "platform/qvh/hv_device_substitute.h"

#include <errno.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace qvh {
namespace {

constexpr size_t kPageSize = 4096;
constexpr uint32_t kMaxOrder = 10;

// Bits 16 to 29 of a Linux request number hold the record size: 0x400C39A1 gives 12 bytes, 0x39A0
// gives 0, meaning no record.
size_t RecordSize(unsigned long request) { return (request >> 16) & 0x3FFF; }

// Copies byte by byte, since the record or list need not be aligned for a 32-bit read.
uint32_t Get32(const void* base, size_t offset) {
  uint32_t value;
  memcpy(&value, static_cast<const uint8_t*>(base) + offset, 4);
  return value;
}

void Put32(void* base, size_t offset, uint32_t value) {
  memcpy(static_cast<uint8_t*>(base) + offset, &value, 4);
}

}  // namespace

HvDeviceSubstitute::HvDeviceSubstitute() {
  memfd_ = memfd_create("qvhkm-substitute", MFD_CLOEXEC);
}

HvDeviceSubstitute::~HvDeviceSubstitute() {
  for (int fd : fds_) close(fd);
  if (memfd_ >= 0) close(memfd_);
}

void HvDeviceSubstitute::SetCpuRecord(const uint8_t record[8]) {
  std::lock_guard<std::mutex> lock(mutex_);
  memcpy(cpu_record_, record, sizeof cpu_record_);
}

void HvDeviceSubstitute::ScriptRunResult(int cause) {
  std::lock_guard<std::mutex> lock(mutex_);
  run_results_.push_back(cause);
}

void HvDeviceSubstitute::SetAbortCause(int cause) {
  std::lock_guard<std::mutex> lock(mutex_);
  abort_cause_ = cause;
}

void HvDeviceSubstitute::SetMonitorWords(uint16_t status, uint32_t vm_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  monitor_words_ = true;
  monitor_status_ = status;
  monitor_vm_id_ = vm_id;
}

void HvDeviceSubstitute::FailRequest(unsigned long request, int error, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces an earlier entry for the same request. A count of zero or less makes no call fail.
  failures_[request] = {error, count};
}

std::vector<HvDeviceSubstitute::Control> HvDeviceSubstitute::Controls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return controls_;
}

std::vector<std::string> HvDeviceSubstitute::OpenedPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return opened_;
}

int HvDeviceSubstitute::OpenDescriptors() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(fds_.size());
}

int HvDeviceSubstitute::Running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

// Uses up one scripted failure; the caller must hold the mutex. With a count of 2, the first call
// leaves 1, the second removes the entry and the third goes through.
bool HvDeviceSubstitute::TakeFailure(unsigned long request, int* error) {
  auto it = failures_.find(request);
  if (it == failures_.end() || it->second.second <= 0) return false;
  *error = it->second.first;
  if (--it->second.second == 0) failures_.erase(it);
  return true;
}

int HvDeviceSubstitute::Open(const char* path, int) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Recorded before the scripted failure is checked, so failed opens are listed too.
  opened_.push_back(path != nullptr ? path : "");
  int error = 0;
  if (TakeFailure(kOpenRequest, &error)) {
    errno = error;
    return -1;
  }
  int fd = dup(memfd_);
  if (fd >= 0) fds_.insert(fd);
  return fd;
}

int HvDeviceSubstitute::Close(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only numbers that Open handed out and that are still open pass, so a second close gives EBADF
  // and cannot hit an unrelated descriptor.
  if (fds_.erase(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  return close(fd);
}

int HvDeviceSubstitute::Ioctl(int fd, unsigned long request, void* record, const void* side,
                              size_t side_length) {
  // A unique_lock, because the wait in the run control has to release and retake it.
  std::unique_lock<std::mutex> lock(mutex_);
  Control control{fd, request, std::string(), std::string()};
  size_t size = RecordSize(request);
  if (record != nullptr && size != 0) {
    // Copied before the switch below writes results into the record, so the log keeps the caller's
    // input.
    control.record.assign(static_cast<const char*>(record), size);
  }
  if (side != nullptr) control.side.assign(static_cast<const char*>(side), side_length);
  // Logged before the descriptor and failure checks, so refused controls appear as well.
  controls_.push_back(control);
  if (fds_.count(fd) == 0) {
    errno = EBADF;
    return -1;
  }
  int error = 0;
  if (TakeFailure(request, &error)) {
    errno = error;
    return -1;
  }
  switch (request) {
    case kHvPrepareDump:
      return 0;
    case kHvLockMpn: {
      // The order is read at offset 0 and the first page number is written at offset 8. With 3
      // pages handed out and order 2, count is 4, the file grows to 7 pages and the record gets
      // 0x80003.
      uint32_t order = Get32(record, 0);
      if (order > kMaxOrder) {
        errno = EINVAL;
        return -1;
      }
      uint32_t count = 1u << order;
      // The file grows before pages_ is raised, so a failure here leaves the page count as it was.
      if (ftruncate(memfd_, static_cast<off_t>(pages_ + count) * kPageSize) != 0) return -1;
      Put32(record, 8, kFirstMpn + pages_);
      pages_ += count;
      return 0;
    }
    case kHvMapHkva:
      // Each map with a list of at least 4 bytes replaces the remembered page, so the latest one
      // counts.
      if (side != nullptr && side_length >= 4) world_switch_mpn_ = Get32(side, 0);
      // The first map answers 0xC8000000, the second 0xC8001000.
      Put32(record, 8, kHkvaBase + maps_ * static_cast<uint32_t>(kPageSize));
      ++maps_;
      return 0;
    case kHvCpuInfo:
      memcpy(record, cpu_record_, sizeof cpu_record_);
      return 0;
    case kHvRunMonitor: {
      // Writes only to a page that was handed out; world_switch_mpn_ starts at 0, below kFirstMpn,
      // so nothing is written before the first map with a list.
      if (monitor_words_ && world_switch_mpn_ >= kFirstMpn &&
          world_switch_mpn_ < kFirstMpn + pages_) {
        // Page 0x80002 starts at file offset 8192, so the status goes to 8260 and the VM id to
        // 8328.
        off_t page = static_cast<off_t>(world_switch_mpn_ - kFirstMpn) * kPageSize;
        if (pwrite(memfd_, &monitor_status_, 2, page + 68) != 2 ||
            pwrite(memfd_, &monitor_vm_id_, 4, page + 136) != 4) {
          return -1;
        }
      }
      if (!run_results_.empty()) {
        int cause = run_results_.front();
        run_results_.pop_front();
        return cause;
      }
      // Remembers the abort count, so only an abort after this point ends the wait; an earlier one
      // is not saved up. The comparison also sends a spurious wakeup back to waiting. One abort
      // releases all blocked runs.
      uint64_t seen = aborts_;
      ++running_;
      abort_.wait(lock, [&] { return aborts_ != seen; });
      --running_;
      return abort_cause_;
    }
    case kHvAbortMonitor:
      ++aborts_;
      abort_.notify_all();
      return 0;
    default:
      errno = ENOTTY;
      return -1;
  }
}

void* HvDeviceSubstitute::Mmap(void* address, size_t length, int protection, int flags, int fd,
                               off_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fds_.count(fd) == 0) {
    errno = EBADF;
    return MAP_FAILED;
  }
  off_t first = static_cast<off_t>(kFirstMpn) * static_cast<off_t>(kPageSize);
  off_t end = first + static_cast<off_t>(pages_) * static_cast<off_t>(kPageSize);
  // Offsets are page numbers times 4096, so the range starts at 0x80000000. With 3 pages handed
  // out it ends at 0x80003000, and a mapping that reaches past that is refused.
  if (offset < first || offset + static_cast<off_t>(length) > end) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  return mmap(address, length, protection, flags, memfd_, offset - first);
}

int HvDeviceSubstitute::Munmap(void* address, size_t length) { return munmap(address, length); }

}  // namespace qvh
}  // namespace platform
