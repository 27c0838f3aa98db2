// Where kj8host's lines go. The engine writes its log records (error lines
// such as "D/qeld: Error [...]") to standard error, in this process and in
// the engine library it loads; a person running a command reads the tool's
// own messages there. EngineLog points standard error at a log file while
// it lives and keeps the terminal for Messages().
#ifndef TOOLS_KJ8HOST_MESSAGES_H_
#define TOOLS_KJ8HOST_MESSAGES_H_

#include <cstddef>
#include <cstdio>
#include <string>

#include "libqeld/base/error_type.h"

namespace kj8host {

// The stream of the tool's own messages: the terminal's standard error,
// also while an EngineLog holds file descriptor 2.
FILE* Messages();

// Prints "kj8host: STEP: ERROR" to Messages() and answers 1: a step of a
// command that failed.
int Failed(const std::string& step, libqeld::ErrorType error);

// The engine's last records come at process exit (threads stopping), so a
// log stays in place until then unless Close moves it back.
class EngineLog {
 public:
  EngineLog() = default;
  EngineLog(const EngineLog&) = delete;
  EngineLog& operator=(const EngineLog&) = delete;

  // Sends standard error to `path` (made or truncated). False, with
  // nothing moved, when the file cannot be made.
  bool Open(const std::string& path);
  // Sends standard error to a new file kj8host-XXXXXX.log in the temporary
  // folder ($TMPDIR, else /tmp), made with a name of its own.
  bool OpenScratch();
  // Standard error back to the terminal; with `remove` the file is deleted.
  void Close(bool remove);
  // Deletes the file; what the engine still writes goes nowhere a person
  // reads.
  void Remove();

  bool open() const { return saved_ >= 0; }
  const std::string& path() const { return path_; }
  // The lines the log holds now.
  size_t Lines() const;

 private:
  bool Redirect(int fd);

  std::string path_;
  int saved_ = -1;
};

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_MESSAGES_H_
