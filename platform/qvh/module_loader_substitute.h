// Test substitute for the module loader: records every insertion (image bytes
// and parameter string) and every removal, keeps the set of "loaded" module
// names, and answers with scripted error numbers. The kernel call carries no
// module name, so insertions are named by their order (SetInsertNames). Like
// the kernel it refuses an empty image (ENOEXEC) and a module that is still
// loaded (EEXIST), and a removal of a module that is not loaded (ENOENT).
// Thread-safe (one mutex).
#ifndef PLATFORM_QVH_MODULE_LOADER_SUBSTITUTE_H_
#define PLATFORM_QVH_MODULE_LOADER_SUBSTITUTE_H_

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/qvh/module_loader.h"

namespace platform {
namespace qvh {

class ModuleLoaderSubstitute : public ModuleLoaderInterface {
 public:
  struct Call {
    bool insert;             // init_module, else delete_module
    std::string name;        // removal: the name; insertion: the name given by Name()
    std::string image;       // insertion: the image bytes
    std::string parameters;  // insertion: the parameter string
    unsigned flags = 0;      // removal flags
  };

  // Insertions carry no module name; the substitute names the n-th insertion
  // after `names` (the daemon's load order). Further insertions are unnamed.
  void SetInsertNames(const std::vector<std::string>& names);
  // Marks `name` as loaded before the run.
  void SetLoaded(const std::string& name);
  // The next removal or insertion of `name` fails with `error`.
  void FailDelete(const std::string& name, int error);
  void FailInsert(const std::string& name, int error);

  int InitModule(const void* image, size_t length, const char* parameters) override;
  int DeleteModule(const char* name, unsigned flags) override;

  std::vector<Call> Calls() const;
  bool IsLoaded(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> insert_names_;
  size_t inserts_ = 0;
  std::set<std::string> loaded_;
  std::map<std::string, int> delete_errors_;
  std::map<std::string, int> insert_errors_;
  std::vector<Call> calls_;
};

}  // namespace qvh
}  // namespace platform

#endif  // PLATFORM_QVH_MODULE_LOADER_SUBSTITUTE_H_
