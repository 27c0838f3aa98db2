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
#include <vector>

#include "libqeld/base/error_type.h"

namespace kj8host {

// The stream of the tool's own messages: the terminal's standard error,
// also while an EngineLog holds file descriptor 2.
FILE* Messages();

// Prints "kj8host: STEP: ERROR" to Messages() and answers 1: a step of a
// command that failed.
int Failed(const std::string& step, libqeld::ErrorType error);

// The engine's last records come at process exit (threads stopping), so a
// log stays in place until then unless Close moves it back. Logs nest: one
// opened while another is open takes standard error over until it closes,
// and Messages() stays the terminal.
class EngineLog {
 public:
  EngineLog() = default;
  EngineLog(const EngineLog&) = delete;
  EngineLog& operator=(const EngineLog&) = delete;

  // Sends standard error to `path` (made or truncated; /dev/null drops
  // it). False, with nothing moved, when the file cannot be made.
  bool Open(const std::string& path);
  // Standard error back to where it went before Open.
  void Close();

  bool open() const { return saved_ >= 0; }
  const std::string& path() const { return path_; }
  // The records the log file holds now, one per line.
  std::vector<std::string> Records() const;
  size_t Lines() const { return Records().size(); }

 private:
  std::string path_;
  int saved_ = -1;
  bool owns_messages_ = false;
};

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_MESSAGES_H_
