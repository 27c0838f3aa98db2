// Test files for the stream and data-cache tests: a private directory under
// the system's temporary directory, removed with everything in it when the
// object goes, and files of a known byte pattern written into it with stdio.
#ifndef TESTS_LIBQELD_IO_IO_TEST_FILES_H_
#define TESTS_LIBQELD_IO_IO_TEST_FILES_H_

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace libqeld {
namespace io {
namespace testing {

// The byte at file position `i` of a pattern file: varies within and across
// pages and does not repeat every 256 bytes.
inline uint8_t PatternByte(uint32_t i) { return static_cast<uint8_t>((i * 7) ^ (i >> 8) ^ 0x5A); }

inline std::vector<uint8_t> PatternBytes(uint32_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint32_t i = 0; i < size; ++i) bytes[i] = PatternByte(i);
  return bytes;
}

class TempDir {
 public:
  TempDir() {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qeld_io_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ~TempDir() {
    if (path_.empty()) return;
    if (DIR* dir = opendir(path_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
      }
      closedir(dir);
    }
    rmdir(path_.c_str());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }

  // Writes `bytes` to the file `name` in the directory; its full path, or ""
  // when the file cannot be written.
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = path_ + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return "";
    const bool written = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = fclose(file) == 0;
    return written && closed ? path : "";
  }

  std::string WritePattern(const std::string& name, uint32_t size) const {
    return Write(name, PatternBytes(size));
  }

 private:
  std::string path_;
};

}  // namespace testing
}  // namespace io
}  // namespace libqeld

#endif  // TESTS_LIBQELD_IO_IO_TEST_FILES_H_
