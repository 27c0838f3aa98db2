// Seam over the kernel's module calls (init_module, delete_module). The daemon
// inserts and removes its kernel modules only through ModuleLoader(); the real
// loader issues the system calls, the substitute (module_loader_substitute.h)
// records each call and answers with scripted error numbers so that tests
// never touch real modules.
// Thread-safety: set the loader before any thread starts; calls may come from
// any thread.
#ifndef PLATFORM_QVH_MODULE_LOADER_H_
#define PLATFORM_QVH_MODULE_LOADER_H_

#include <stddef.h>

namespace platform {
namespace qvh {

class ModuleLoaderInterface {
 public:
  virtual ~ModuleLoaderInterface() = default;
  // Both return 0, or -1 with errno set, as the system calls do.
  virtual int InitModule(const void* image, size_t length, const char* parameters) = 0;
  virtual int DeleteModule(const char* name, unsigned flags) = 0;
};

// The loader in use: the real one unless SetModuleLoader installed another.
ModuleLoaderInterface& ModuleLoader();
// Installs `loader` (null restores the real one); the caller keeps ownership.
void SetModuleLoader(ModuleLoaderInterface* loader);

}  // namespace qvh
}  // namespace platform

#endif  // PLATFORM_QVH_MODULE_LOADER_H_
