/*
 * Starts the engine's base parts in order, each one only after the one before it succeeded, and
 * releases them in reverse. Step reports every start and records a failure, while the flags osal_,
 * memory_ and cache_ tell Stop what there is to release. RunWithEngine wraps a single job in such
 * a session.
 */
#include "tools/command_line/engine_session.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_init.h"

namespace command_line {

EngineSession::EngineSession(const EngineParts& parts, const StartReport& started) {
  osal_ = OsalInitialize() == 1;
  if (!Step(kOsLayer, osal_ ? libqeld::kErrNone : libqeld::kErrGeneral, started)) return;
  if (parts.trace_and_cache) {
    libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
    if (!Step(kDebugTrace, trace != nullptr ? trace->Construct() : libqeld::kErrNoMemory, started)) return;
  }
  memory_ = true;  // made by GetInstance: destroyed whether it starts or not
  if (!Step(kMemoryManager, libqeld::memory::MemoryManager::GetInstance()->Construct(parts.megabytes, parts.page_size),
            started)) {
    return;
  }
  if (parts.trace_and_cache) {
    // The constructor makes the new cache the process instance.
    libqeld::io::DataCache* cache = new libqeld::io::DataCache();
    // Set before Construct, so that a cache that fails to start is deleted too.
    cache_ = true;
    Step(kDataCache, cache->Construct(), started);
  }
}

EngineSession::~EngineSession() { Stop(); }

bool EngineSession::Step(const char* part, libqeld::ErrorType error, const StartReport& started) {
  if (started) started(part, error);
  if (error == libqeld::kErrNone) return true;
  // The constructor starts nothing more after a failure, so this holds the first error and is not
  // overwritten.
  error_ = error;
  failed_part_ = part;
  return false;
}

void EngineSession::Stop(const StopReport& stopped) {
  // Each flag is cleared as its part goes, so the destructor's call after an explicit Stop finds
  // nothing to do.
  if (cache_) {
    delete libqeld::io::DataCache::GetInstance();
    cache_ = false;
    if (stopped) stopped(kDataCache);
  }
  if (memory_) {
    libqeld::memory::MemoryManager::DestroyInstance();
    memory_ = false;
    if (stopped) stopped(kMemoryManager);
  }
  if (osal_) {
    OsalRelease();
    osal_ = false;
    if (stopped) stopped(kOsLayer);
  }
}

int RunWithEngine(const EngineParts& parts, const std::function<int()>& job,
                  const std::function<int(const char* part, libqeld::ErrorType error)>& failed) {
  // The session lives until the return, so the parts that started are still up while job or failed
  // runs.
  EngineSession engine(parts);
  if (engine.error() != libqeld::kErrNone) return failed(engine.failed_part(), engine.error());
  return job();
}

}  // namespace command_line
