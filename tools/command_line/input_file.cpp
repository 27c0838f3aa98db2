/*
 * Decides from stat alone whether a path names a regular file within a size limit, and answers
 * with the end of a sentence saying why not, or with empty text when it does.
 */
#include "tools/command_line/input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace command_line {

std::string CheckInputFile(const std::string& path, uint64_t limit) {
  struct stat info;
  // stat, not open: opening a FIFO would wait for a writer.
  if (stat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? "does not exist" : std::string("cannot be read: ") + std::strerror(errno);
  }
  if (S_ISDIR(info.st_mode)) return "is a directory, not a file";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "is a device, not a file";
  if (S_ISFIFO(info.st_mode)) return "is a pipe (FIFO), not a file";
  if (!S_ISREG(info.st_mode)) return "is not a regular file";
  // The size is compared as unsigned, like limit; a file of exactly limit bytes passes.
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (size > limit) return "is " + Bytes(size) + ", larger than the " + Bytes(limit) + " this tool reads";
  return std::string();
}

std::string Bytes(uint64_t bytes) {
  // Up to 1048575 the count is exact; 1048576 gives "1.0 MB" and 1572864 gives "1.5 MB".
  if (bytes < 1024 * 1024) return std::to_string(bytes) + " bytes";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace command_line
