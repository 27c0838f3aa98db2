// The engine's process-wide base parts a host tool runs a job on: the OS
// layer, the debug trace, the memory manager and the data cache, started in
// the engine's start-up order and stopped in reverse when the session goes.
//
//   command_line::EngineSession engine({64, 4096});
//   if (engine.error() != libqeld::kErrNone) ...  // engine.failed_part() names the part
//   ... the job ...
//
// One session at a time in a process; the thread that makes it ends it.
#ifndef TOOLS_COMMAND_LINE_ENGINE_SESSION_H_
#define TOOLS_COMMAND_LINE_ENGINE_SESSION_H_

#include <cstdint>
#include <functional>

#include "libqeld/base/error_type.h"

namespace command_line {

struct EngineParts {
  uint32_t megabytes = 64;
  uint32_t page_size = 1024;
  // The debug trace and the data cache; without them the OS layer and the
  // memory manager alone (what the engine's lookup tables need).
  bool trace_and_cache = true;
};

class EngineSession {
 public:
  // Told of each part as it starts, with its result; the next part is
  // started only after one that starts.
  using StartReport = std::function<void(const char* part, libqeld::ErrorType error)>;
  // Told of each part as it is released.
  using StopReport = std::function<void(const char* part)>;

  explicit EngineSession(const EngineParts& parts = EngineParts(), const StartReport& started = nullptr);
  ~EngineSession();
  EngineSession(const EngineSession&) = delete;
  EngineSession& operator=(const EngineSession&) = delete;

  // kErrNone when every part runs; else the first part's error.
  libqeld::ErrorType error() const { return error_; }
  // The part that did not start ("" when all did).
  const char* failed_part() const { return failed_part_; }

  // Releases the parts now (the destructor does nothing after it).
  void Stop(const StopReport& stopped = nullptr);

  // The names of the parts, as the reports give them.
  static constexpr const char* kOsLayer = "OS layer";
  static constexpr const char* kDebugTrace = "debug trace";
  static constexpr const char* kMemoryManager = "memory manager";
  static constexpr const char* kDataCache = "data cache";

 private:
  bool Step(const char* part, libqeld::ErrorType error, const StartReport& started);

  libqeld::ErrorType error_ = libqeld::kErrNone;
  const char* failed_part_ = "";
  bool osal_ = false;
  bool memory_ = false;
  bool cache_ = false;
};

// Runs `job` in a session; when a part does not start, `failed` is called
// with it instead and its answer is the result.
int RunWithEngine(const EngineParts& parts, const std::function<int()>& job,
                  const std::function<int(const char* part, libqeld::ErrorType error)>& failed);

}  // namespace command_line

#endif  // TOOLS_COMMAND_LINE_ENGINE_SESSION_H_
