// The seed program: every fuzz/<name>_fuzz_seeds.cpp linked together.
// Usage: fuzz_seeds <target> <corpus directory>. Exit status 0 when every
// seed of the target was written, 1 when one was not, 2 on a wrong command
// line or a target without a seed writer.
#include <cstdio>

#include "fuzz/seed_corpus.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <target> <corpus directory>\n", argv[0]);
    return 2;
  }
  const auto writer = fuzz::SeedWriters().find(argv[1]);
  if (writer == fuzz::SeedWriters().end()) {
    std::fprintf(stderr, "%s: no seed writer for %s\n", argv[0], argv[1]);
    return 2;
  }
  return writer->second(argv[2]) ? 0 : 1;
}
