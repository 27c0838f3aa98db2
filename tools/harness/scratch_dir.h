// ScratchDir: a fresh directory under the temporary directory ($TMPDIR, else
// /tmp) for one test, removed with everything in it when the object goes.
//
//   harness::ScratchDir dir("places_");
//   std::string db = dir.File("places.db");   // <dir>/places.db
//
// A directory that cannot be made ends the process with a message: every
// path a test would build from it would point somewhere else.
//
// Class, header only (no library to link): one thread at a time.
#ifndef TOOLS_HARNESS_SCRATCH_DIR_H_
#define TOOLS_HARNESS_SCRATCH_DIR_H_

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace harness {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "scratch_") {
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
      fprintf(stderr, "cannot make a scratch directory %s\n", pattern.c_str());
      abort();
    }
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_SCRATCH_DIR_H_
