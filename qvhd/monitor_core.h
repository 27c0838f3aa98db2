// Core dumps of a crashed monitor: an ARM ELF32 core file written through the
// diagnostics service, holding the monitor's registers from the world-switch
// page and every present page of its virtual range. The note records are
// written byte by byte in the ARM 32-bit layouts, whatever the host.
// Called on the VCPU thread after the monitor left with a fatal error.
#ifndef QVHD_MONITOR_CORE_H_
#define QVHD_MONITOR_CORE_H_

#include "qvhd/diag.h"
#include "qvhd/monitor_space.h"

namespace qvhd {

// Writes "<name>.dmp" for the VM instance and logs the outcome.
void WriteMonCoreFileSet(MonitorContext* context, const char* name);
// Writes the core into an open diagnostic file; 1 on success, 0 on failure.
int WriteMonCoreFile(MonitorContext* context, DiagFile* file);

// First and last words of a placeholder page that the module could not map.
constexpr uint32_t kExcludedFirstWord = 0x78D10C67;
constexpr uint32_t kExcludedLastWord = 0x8378F3DD;

}  // namespace qvhd

#endif  // QVHD_MONITOR_CORE_H_
