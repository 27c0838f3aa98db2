// The shipped daemon: the real module loader, device and scheduling policy,
// the phone's paths, and the VMX service.
#include "qvhd/daemon.h"
#include "qvhd/vmx.h"

int main(int argc, char** argv) {
  qvhd::SetVmxService(qvhd::ServeVmx_Thread);
  qvhd::DaemonMain(argc, argv);
}
