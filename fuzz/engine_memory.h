// The engine memory a fuzz target's readers allocate from: the platform
// layer's thread registry (the manager runs its low-memory notices on a
// thread of it) and a 64 MB manager, made once per process.
//
//   static const bool started = fuzz::StartEngineMemory();
#ifndef FUZZ_ENGINE_MEMORY_H_
#define FUZZ_ENGINE_MEMORY_H_

#include "libqeld/base/error_type.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"

namespace fuzz {

inline bool StartEngineMemory() {
  OsalThreadRegistryCreate();  // 0 when one exists already: fine
  return libqeld::memory::MemoryManager::GetInstance()->Construct(64, 1024) == libqeld::kErrNone;
}

}  // namespace fuzz

#endif  // FUZZ_ENGINE_MEMORY_H_
