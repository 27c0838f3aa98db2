/*
 * Simulates the kernel's table of loaded modules with a set of names. Each call is logged first,
 * then checked against a one-time scripted error and only then against the set, so a scripted
 * failure leaves the set unchanged. One mutex guards the scripts, the set and the log.
 */
#include "platform/qvh/module_loader_substitute.h"

#include <errno.h>

namespace platform {
namespace qvh {

void ModuleLoaderSubstitute::SetInsertNames(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The insertion counter is not reset: a list set after two insertions is used from its third
  // entry.
  insert_names_ = names;
}

void ModuleLoaderSubstitute::SetLoaded(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  loaded_.insert(name);
}

void ModuleLoaderSubstitute::FailDelete(const std::string& name, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  delete_errors_[name] = error;
}

void ModuleLoaderSubstitute::FailInsert(const std::string& name, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  insert_errors_[name] = error;
}

int ModuleLoaderSubstitute::InitModule(const void* image, size_t length, const char* parameters) {
  std::lock_guard<std::mutex> lock(mutex_);
  Call call;
  call.insert = true;
  // The position counts failed insertions too: with names a and b, a retry after a failed first
  // insertion is named b. Past the end of the list the name stays empty.
  if (inserts_ < insert_names_.size()) call.name = insert_names_[inserts_];
  ++inserts_;
  call.image.assign(static_cast<const char*>(image), length);
  call.parameters = parameters != nullptr ? parameters : "";
  calls_.push_back(call);
  auto scripted = insert_errors_.find(call.name);
  if (scripted != insert_errors_.end()) {
    errno = scripted->second;
    // Removed once used, so the next insertion of this name is judged by the set again.
    insert_errors_.erase(scripted);
    return -1;
  }
  // The kernel refuses an empty image and a module that is still loaded.
  if (length == 0) {
    errno = ENOEXEC;
    return -1;
  }
  // Unnamed insertions share the empty name, so a second one is refused while the first counts as
  // loaded.
  if (loaded_.count(call.name) != 0) {
    errno = EEXIST;
    return -1;
  }
  loaded_.insert(call.name);
  return 0;
}

int ModuleLoaderSubstitute::DeleteModule(const char* name, unsigned flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  Call call;
  call.insert = false;
  call.name = name != nullptr ? name : "";
  call.flags = flags;
  calls_.push_back(call);
  auto scripted = delete_errors_.find(call.name);
  if (scripted != delete_errors_.end()) {
    errno = scripted->second;
    delete_errors_.erase(scripted);
    return -1;
  }
  // The number of erased names does the check and the removal in one step.
  if (loaded_.erase(call.name) == 0) {
    errno = ENOENT;
    return -1;
  }
  return 0;
}

std::vector<ModuleLoaderSubstitute::Call> ModuleLoaderSubstitute::Calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

bool ModuleLoaderSubstitute::IsLoaded(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_.count(name) != 0;
}

}  // namespace qvh
}  // namespace platform
