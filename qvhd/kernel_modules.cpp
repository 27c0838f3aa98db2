/*
 * Replaces the kernel's copies of the table's modules with the table's own images, then writes the
 * low-memory killer's adj text and the VCPU affinity mask into sysfs. Each step rests on the one
 * before: a name still loaded cannot be inserted again, and a module's parameter files exist only
 * while it is loaded. Removal and loading both read g_table, so UseModuleTable takes effect at the
 * next call.
 */
#include "qvhd/kernel_modules.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "platform/qvh/module_loader.h"
#include "qvhd/logging.h"
#include "qvhd/settings.h"

namespace qvhd {
namespace {

constexpr size_t kAdjMax = 63;
const ModuleImage* g_table = kModuleTable;

void RemoveFrom(const ModuleImage* table, int count) {
  for (int i = count - 1; i >= 0; --i) {
    const char* name = table[i].name;
    // ENOENT means the module was not loaded and is passed over; other errors are logged and the
    // loop goes on.
    if (platform::qvh::ModuleLoader().DeleteModule(name, 0) == 0) {
      LogInfo("%s: %s was removed.\n", "RemoveKernelModule", name);
    } else if (errno != ENOENT) {
      Log(kLogError, "%s: error removing %s: %s\n", "RemoveKernelModule", name, strerror(errno));
    }
  }
}

}  // namespace

void UseModuleTable(const ModuleImage* table) { g_table = table != nullptr ? table : kModuleTable; }

void RemoveKernelModule() { RemoveFrom(g_table, kModuleCount); }

int InitKernelModules() {
  const ModuleImage* table = g_table;
  const int count = kModuleCount;
  RemoveFrom(table, count);
  for (int i = 0; i < count; ++i) {
    if (platform::qvh::ModuleLoader().InitModule(table[i].image, table[i].length,
                                                 table[i].parameters) != 0) {
      Log(kLogError, "%s: error loading module: err = %s %s\n", "LoadKernelModule", table[i].name,
          strerror(errno));
      return 0;
    }
    LogInfo("%s: %s is loaded.\n", "LoadKernelModule", table[i].name);
  }

  std::string adj_path = Paths().sys_root + "/module/lowmemorykiller/parameters/adj";
  int fd = open(adj_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Log(kLogError, "%s: error opening %s: %s\n", "InitKernelModules", adj_path.c_str(),
        strerror(errno));
    return 0;
  }
  char adj[kAdjMax + 1];
  ssize_t got = read(fd, adj, kAdjMax);
  if (got < 0) {
    Log(kLogError, "%s: error reading %s: %s\n", "InitKernelModules", adj_path.c_str(),
        strerror(errno));
    close(fd);
    return 0;
  }
  adj[got] = '\0';
  close(fd);

  std::string parameters = Paths().sys_root + "/module/qvhkm/parameters/";
  FILE* file = fopen((parameters + "lowmemAdj").c_str(), "w");
  if (file == nullptr) return 0;
  int printed = fprintf(file, "%s", adj);
  // stdio holds the text until fclose, so a write the kernel refuses shows up there; an empty adj
  // prints 0 characters and fails too.
  if (fclose(file) != 0 || printed <= 0) return 0;

  unsigned mask = Values().vcpu_affinity;
  // A zero mask leaves the module's own value alone and still counts as success; mask 5 is written
  // as 0x00000005.
  if (mask == 0) return 1;
  file = fopen((parameters + "vcpuAffinity").c_str(), "w");
  if (file == nullptr) return 0;
  printed = fprintf(file, "0x%08x", mask);
  if (fclose(file) != 0 || printed <= 0) return 0;
  return 1;
}

}  // namespace qvhd
