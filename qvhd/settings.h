// Process-wide values of the daemon: host paths (settings whose defaults are
// the phone's paths) and the values that main fixes before the first thread
// starts (application uid and gid, daemon pid, vCPU affinity mask). Written
// only during start-up, read by every thread afterwards.
#ifndef QVHD_SETTINGS_H_
#define QVHD_SETTINGS_H_

#include <string>

namespace qvhd {

struct HostPaths {
  std::string marker_directory = "/data/data/com.kestro.qvh.enabled";
  std::string device = "/dev/qvhkm";
  std::string sys_root = "/sys";
  std::string cpuinfo = "/proc/cpuinfo";
  // The account that must own monitor images (owner and group).
  std::string monitor_owner = "system";
};

struct DaemonValues {
  unsigned application_uid = 0;
  unsigned application_gid = 0;
  int daemon_pid = 0;
  unsigned vcpu_affinity = 0;
};

HostPaths& Paths();
DaemonValues& Values();

}  // namespace qvhd

#endif  // QVHD_SETTINGS_H_
