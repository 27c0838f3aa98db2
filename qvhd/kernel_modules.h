// The daemon's three kernel modules: removed (newest first) and inserted (in
// load order) at start-up while the daemon is root, then parameterised
// through sysfs. Insertions and removals go through the module-loader seam.
// Called from main's single thread.
#ifndef QVHD_KERNEL_MODULES_H_
#define QVHD_KERNEL_MODULES_H_

#include <stddef.h>

namespace qvhd {

struct ModuleImage {
  const char* name;
  const char* parameters;
  const unsigned char* image;
  size_t length;
};

constexpr int kModuleCount = 3;
// The table in load order: qvhkm, qvhlinkkm, qvhnetkm. The images come from
// the build's module image directory; without one they are empty.
extern const ModuleImage kModuleTable[kModuleCount];

// Returns 1 on success, 0 on failure (modules already inserted stay in).
int InitKernelModules();
void RemoveKernelModule();

// Makes InitKernelModules use `table` (kModuleCount entries) in place of the
// built-in one; null restores it. For the test daemon, before start-up.
void UseModuleTable(const ModuleImage* table);

}  // namespace qvhd

#endif  // QVHD_KERNEL_MODULES_H_
