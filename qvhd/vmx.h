// The VMX service: one VM instance per connection of the platform's VMX
// process. The peer thread greets the VMX, takes its 288-byte start request,
// builds the monitor's address space and loads the monitor, runs it once,
// answers with the start status, starts the VCPU thread and then waits until
// the VMX goes away or the VCPU thread reports the monitor's end.
//
// Two threads per VM instance: the service thread (the peer thread) and the
// VCPU thread. They share the context; `stop` is exchanged atomically by the
// service thread and read by the VCPU thread before every entry into the
// monitor; the VCPU thread reports only through the shutdown pipe.
#ifndef QVHD_VMX_H_
#define QVHD_VMX_H_

#include <stddef.h>
#include <stdint.h>

#include "qvhd/monitor_space.h"

namespace qvhd {

constexpr uint32_t kVmxBuildNumber = 16800041;
constexpr size_t kVmxRequestSize = 288;
constexpr uint32_t kVmxStartMonitor = 2;
constexpr size_t kVmxMonitorPath = 4;
constexpr size_t kVmxSignaturePath = 132;
constexpr size_t kVmxPathSize = 128;
constexpr size_t kVmxMonitorType = 270;
constexpr size_t kVmxMonitorTypeSize = 14;
constexpr size_t kVmxInterruptPolicy = 284;
constexpr uint16_t kVmxNotLoaded = 0xffff;

void ServeVmx_Thread(int peer);
// First entry into the monitor, on the service thread.
void VCPU_Run(MonitorContext* context);
// Body of the VCPU thread (`argument` is the context).
void* VCPUThread(void* argument);

}  // namespace qvhd

#endif  // QVHD_VMX_H_
