// What every seed writer (fuzz/<name>_fuzz_seeds.cpp) shares: the main that
// takes the corpus directory from the command line, and writing one seed file
// with a message on stderr when it cannot be written. A seed writer defines
//
//   bool WriteSeeds(const std::string& dir);   // false when a seed failed
//   int main(int argc, char** argv) { return fuzz::SeedCorpusMain(argc, argv, WriteSeeds); }
//
// Header only; the seed writers are single-file programs.
#ifndef FUZZ_SEED_CORPUS_H_
#define FUZZ_SEED_CORPUS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// Usage: <program> <corpus directory>. Exit status 0 when every seed was
// written, 1 when one was not, 2 on a wrong command line.
inline int SeedCorpusMain(int argc, char** argv, bool (*write_seeds)(const std::string& dir)) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
    return 2;
  }
  return write_seeds(argv[1]) ? 0 : 1;
}

}  // namespace fuzz

#endif  // FUZZ_SEED_CORPUS_H_
