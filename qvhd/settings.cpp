/*
 * Each accessor creates its object on the first call and returns a reference to that same object
 * afterwards.
 */
#include "qvhd/settings.h"

namespace qvhd {

HostPaths& Paths() {
  static HostPaths* paths = new HostPaths;
  return *paths;
}

DaemonValues& Values() {
  static DaemonValues values;
  return values;
}

}  // namespace qvhd
