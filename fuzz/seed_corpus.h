// What every seed writer (fuzz/<name>_fuzz_seeds.cpp) shares: writing one
// seed file with a message on stderr when it cannot be written, and the entry
// that adds the writer to the seed program. A seed writer defines
//
//   bool WriteSeeds(const std::string& dir);   // false when a seed failed
//   FUZZ_SEED_WRITER(<name>_fuzz, WriteSeeds)
//
// and all of them are one program, fuzz_seeds (seed_main.cpp), which the
// build runs once for each target: fuzz_seeds <name>_fuzz <corpus directory>.
#ifndef FUZZ_SEED_CORPUS_H_
#define FUZZ_SEED_CORPUS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

// Returns `written`, saying on stderr which seed could not be written.
inline bool SeedWritten(bool written, const std::string& path) {
  if (!written) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return written;
}

// Writes `prefix` (when not empty) then `size` bytes at `data` to `path`.
inline bool WriteSeed(const std::string& path, const void* data, size_t size, const std::string& prefix = "") {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return SeedWritten(false, path);
  bool ok = prefix.empty() || std::fwrite(prefix.data(), 1, prefix.size(), file) == prefix.size();
  if (size != 0) ok = std::fwrite(data, 1, size, file) == size && ok;
  ok = std::fclose(file) == 0 && ok;
  return SeedWritten(ok, path);
}

inline bool WriteSeed(const std::string& path, const std::string& text) {
  return WriteSeed(path, text.data(), text.size());
}

inline bool WriteSeed(const std::string& path, const std::vector<uint8_t>& bytes) {
  return WriteSeed(path, bytes.data(), bytes.size());
}

// A seed for a target that picks its mode from the first input byte.
inline bool WriteSeed(const std::string& path, uint8_t mode, const std::vector<uint8_t>& bytes) {
  return WriteSeed(path, bytes.data(), bytes.size(), std::string(1, static_cast<char>(mode)));
}

// Writes the seeds of one fuzz target into `dir`; false when a seed failed.
using SeedWriter = bool (*)(const std::string& dir);

// The seed writers of the program by the name of their fuzz target.
inline std::map<std::string, SeedWriter>& SeedWriters() {
  static std::map<std::string, SeedWriter> writers;
  return writers;
}

inline bool AddSeedWriter(const char* target, SeedWriter writer) {
  SeedWriters()[target] = writer;
  return true;
}

}  // namespace fuzz

// Adds `writer` as the seed writer of the fuzz target `target` when the
// program starts.
#define FUZZ_SEED_WRITER(target, writer) \
  namespace {                             \
  [[maybe_unused]] const bool kSeedWriterAdded = ::fuzz::AddSeedWriter(#target, writer); \
  }

#endif  // FUZZ_SEED_CORPUS_H_
