#include "tools/kj8host/messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  path_ = path;
  return Redirect(fd);
}

bool EngineLog::OpenScratch() {
  const char* folder = std::getenv("TMPDIR");
  std::string pattern = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") + "/kj8host-XXXXXX.log";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) return false;
  path_ = name.data();
  return Redirect(fd);
}

bool EngineLog::Redirect(int fd) {
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  FILE* messages = saved_ >= 0 ? fdopen(saved_, "w") : nullptr;
  if (messages == nullptr || dup2(fd, STDERR_FILENO) < 0) {
    if (messages != nullptr) {
      std::fclose(messages);
    } else if (saved_ >= 0) {
      close(saved_);
    }
    saved_ = -1;
    close(fd);
    unlink(path_.c_str());
    path_.clear();
    return false;
  }
  close(fd);
  setvbuf(messages, nullptr, _IONBF, 0);
  g_messages = messages;
  return true;
}

void EngineLog::Close(bool remove) {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  std::fclose(g_messages);  // closes saved_
  g_messages = nullptr;
  saved_ = -1;
  if (remove) unlink(path_.c_str());
}

void EngineLog::Remove() {
  if (!path_.empty()) unlink(path_.c_str());
}

size_t EngineLog::Lines() const {
  std::fflush(stderr);
  std::ifstream in(path_);
  size_t lines = 0;
  for (std::string line; std::getline(in, line);) ++lines;
  return lines;
}

}  // namespace kj8host
