// What the product fuzz targets share: the engine memory, the in-memory file
// each input is written to (the engine opens products by path), and a data
// cache that lives for one input only.
//
//   static const bool started = fuzz::ProductInput::Start("my_fuzz");
//   fuzz::ProductInput::Scope input(data, size);
//   if (!input.ok()) return 0;
//   ... open fuzz::ProductInput::Path() ...
//
// The cache keeps state on purpose (pages of the files read, the numbers of
// released streams); what one input left there would look to libFuzzer's
// leak check like memory that input lost, so every input would be re-run
// under the leak detector. A cache made and torn down per input keeps the
// check on for real leaks at full speed.
#ifndef FUZZ_PRODUCT_INPUT_H_
#define FUZZ_PRODUCT_INPUT_H_

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/engine_memory.h"
#include "libqeld/io/data_cache.h"

namespace fuzz {

class ProductInput {
 public:
  // Engine memory and the in-memory file, once per process.
  static bool Start(const char* name) {
    if (!StartEngineMemory()) return false;
    File() = memfd_create(name, 0);
    if (File() < 0) return false;
    std::snprintf(PathBuffer(), kPathSize, "/proc/self/fd/%d", File());
    return true;
  }
  static const char* Path() { return PathBuffer(); }

  // Writes the input to the file and makes the input's data cache (the
  // process instance while it lives).
  class Scope {
   public:
    Scope(const uint8_t* data, size_t size) {
      if (size > 0xFFFFFFFFu || !Write(data, size)) return;
      cache_ = new libqeld::io::DataCache();
      if (cache_ != nullptr && cache_->Construct() == libqeld::kErrNone) ok_ = true;
    }
    ~Scope() { delete cache_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    bool ok() const { return ok_; }

   private:
    libqeld::io::DataCache* cache_ = nullptr;
    bool ok_ = false;
  };

 private:
  static constexpr size_t kPathSize = 64;
  static int& File() {
    static int file = -1;
    return file;
  }
  static char* PathBuffer() {
    static char path[kPathSize];
    return path;
  }
  static bool Write(const uint8_t* data, size_t size) {
    if (File() < 0 || ftruncate(File(), 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
      const ssize_t written = pwrite(File(), data + done, size - done, static_cast<off_t>(done));
      if (written <= 0) return false;
      done += static_cast<size_t>(written);
    }
    return true;
  }
};

}  // namespace fuzz

#endif  // FUZZ_PRODUCT_INPUT_H_
