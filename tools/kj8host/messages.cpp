/*
 * Moves descriptor 2 to a log file and back while a separate stream keeps reaching the terminal.
 * Open saves the old descriptor in saved_ and Close puts it back, so nested logs have to be closed
 * in reverse order. g_messages is shared between logs, and only the log that made it closes it.
 */
#include "tools/kj8host/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

namespace kj8host {

namespace {

// The terminal's standard error while an EngineLog holds descriptor 2.
FILE* g_messages = nullptr;

}  // namespace

FILE* Messages() { return g_messages != nullptr ? g_messages : stderr; }

int Failed(const std::string& step, libqeld::ErrorType error) {
  std::fprintf(Messages(), "kj8host: %s: %s\n", step.c_str(), libqeld::ErrorTypeName(error));
  return 1;
}

bool EngineLog::Open(const std::string& path) {
  if (open()) return false;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  FILE* messages = nullptr;
  // Only the outermost log makes this stream; for an inner one, saved_ is already the outer log's
  // file. The second dup gives the stream its own descriptor, so fclose leaves saved_ alone.
  if (saved_ >= 0 && g_messages == nullptr) {
    const int terminal = dup(saved_);
    messages = terminal >= 0 ? fdopen(terminal, "w") : nullptr;
    if (messages == nullptr && terminal >= 0) close(terminal);
  }
  if (saved_ < 0 || (g_messages == nullptr && messages == nullptr) || dup2(fd, STDERR_FILENO) < 0) {
    if (messages != nullptr) std::fclose(messages);
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
    close(fd);
    return false;
  }
  close(fd);
  path_ = path;
  if (messages != nullptr) {
    setvbuf(messages, nullptr, _IONBF, 0);
    g_messages = messages;
    owns_messages_ = true;
  }
  return true;
}

void EngineLog::Close() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  if (owns_messages_) {
    std::fclose(g_messages);
    g_messages = nullptr;
    owns_messages_ = false;
  }
}

std::vector<std::string> EngineLog::Records() const {
  std::fflush(stderr);
  std::vector<std::string> records;
  std::ifstream in(path_);
  for (std::string line; std::getline(in, line);) records.push_back(line);
  return records;
}

}  // namespace kj8host
