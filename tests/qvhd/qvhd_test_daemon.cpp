// The daemon as the end-to-end tests run it: the same entry as the shipped
// executable, with the module loader, the hypervisor device and the
// scheduling policy replaced by substitutes, and paths from the environment:
//   QVHD_TEST_MARKER, QVHD_TEST_DEVICE, QVHD_TEST_SYS_ROOT   host paths
//   QVHD_TEST_MODULE_DIR    module images <dir>/<name>.ko (else the built-in,
//                           empty images)
//   QVHD_TEST_BUSY_MODULE   a module that is loaded and cannot be removed
//   QVHD_TEST_SCHED_ERROR   errno that the scheduling policy answers
//   QVHD_TEST_CPUINFO, QVHD_TEST_MONITOR_OWNER   monitor loading settings
//   QVHD_TEST_CPU_RECORD    the device's CPU record, 16 hexadecimal digits
//   QVHD_TEST_RUN_CAUSES    exit causes the monitor returns, comma-separated
//                           (afterwards a run blocks until aborted)
//   QVHD_TEST_MONITOR_WORDS "status,vmid": what the scripted monitor leaves
//                           at offsets 68 and 136 of the world-switch page
// VMX requests are served by the daemon's VMX service.
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/qvh/hv_device.h"
#include "platform/qvh/hv_device_substitute.h"
#include "platform/qvh/module_loader.h"
#include "platform/qvh/module_loader_substitute.h"
#include "platform/qvh/sched_policy.h"
#include "qvhd/daemon.h"
#include "qvhd/kernel_modules.h"
#include "qvhd/settings.h"
#include "qvhd/vmx.h"

namespace {

int g_sched_error = 0;

int FailingSchedPolicy(int, SchedPolicy) { return -g_sched_error; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* Env(const char* name) {
  const char* value = getenv(name);
  return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  qvhd::HostPaths& paths = qvhd::Paths();
  if (const char* value = Env("QVHD_TEST_MARKER")) paths.marker_directory = value;
  if (const char* value = Env("QVHD_TEST_DEVICE")) paths.device = value;
  if (const char* value = Env("QVHD_TEST_SYS_ROOT")) paths.sys_root = value;

  static platform::qvh::ModuleLoaderSubstitute loader;
  loader.SetInsertNames({"qvhkm", "qvhlinkkm", "qvhnetkm"});
  if (const char* busy = Env("QVHD_TEST_BUSY_MODULE")) {
    loader.SetLoaded(busy);
    loader.FailDelete(busy, EBUSY);
  }
  platform::qvh::SetModuleLoader(&loader);
  static platform::qvh::HvDeviceSubstitute device;
  platform::qvh::SetHvDevice(&device);
  if (const char* value = Env("QVHD_TEST_CPUINFO")) paths.cpuinfo = value;
  if (const char* value = Env("QVHD_TEST_MONITOR_OWNER")) paths.monitor_owner = value;
  if (const char* text = Env("QVHD_TEST_CPU_RECORD")) {
    uint8_t record[8] = {};
    for (int i = 0; i < 8 && text[2 * i] != '\0' && text[2 * i + 1] != '\0'; ++i) {
      char byte[3] = {text[2 * i], text[2 * i + 1], '\0'};
      record[i] = static_cast<uint8_t>(strtoul(byte, nullptr, 16));
    }
    device.SetCpuRecord(record);
  }
  if (const char* text = Env("QVHD_TEST_RUN_CAUSES")) {
    std::stringstream causes(text);
    std::string cause;
    while (std::getline(causes, cause, ',')) device.ScriptRunResult(atoi(cause.c_str()));
  }
  if (const char* text = Env("QVHD_TEST_MONITOR_WORDS")) {
    unsigned status = 0, vm_id = 0;
    if (sscanf(text, "%u,%u", &status, &vm_id) == 2) {
      device.SetMonitorWords(static_cast<uint16_t>(status), vm_id);
    }
  }

  if (const char* dir = Env("QVHD_TEST_MODULE_DIR")) {
    static std::string images[qvhd::kModuleCount];
    static qvhd::ModuleImage table[qvhd::kModuleCount];
    for (int i = 0; i < qvhd::kModuleCount; ++i) {
      table[i] = qvhd::kModuleTable[i];
      images[i] = ReadFile(std::string(dir) + "/" + table[i].name + ".ko");
      table[i].image = reinterpret_cast<const unsigned char*>(images[i].data());
      table[i].length = images[i].size();
    }
    qvhd::UseModuleTable(table);
  }
  if (const char* error = Env("QVHD_TEST_SCHED_ERROR")) {
    g_sched_error = atoi(error);
    platform::qvh::SetSchedPolicyHook(FailingSchedPolicy);
  }
  qvhd::SetVmxService(qvhd::ServeVmx_Thread);
  qvhd::DaemonMain(argc, argv);
}
