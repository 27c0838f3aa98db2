/*
 * Hands module insertion and removal to the kernel and keeps the pointer to the loader in use.
 */
#include "platform/qvh/module_loader.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace qvh {
namespace {

class KernelModuleLoader : public ModuleLoaderInterface {
 public:
  int InitModule(const void* image, size_t length, const char* parameters) override {
    // Uses syscall(), which turns a kernel error into -1 with errno set, as the interface
    // promises; the long result therefore fits an int.
    return static_cast<int>(syscall(SYS_init_module, image, length, parameters));
  }
  int DeleteModule(const char* name, unsigned flags) override {
    return static_cast<int>(syscall(SYS_delete_module, name, flags));
  }
};

KernelModuleLoader g_kernel_loader;
ModuleLoaderInterface* g_loader = &g_kernel_loader;

}  // namespace

ModuleLoaderInterface& ModuleLoader() { return *g_loader; }

void SetModuleLoader(ModuleLoaderInterface* loader) {
  g_loader = loader != nullptr ? loader : &g_kernel_loader;
}

}  // namespace qvh
}  // namespace platform
