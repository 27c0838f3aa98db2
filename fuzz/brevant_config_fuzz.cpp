// Fuzz target of the autorun program's outside text: arbitrary bytes as the
// whole of config.ini, read through the same stdio path as the program; every
// stored value must fit its slot and carry no line end. The bytes are also
// split at the first newline into two version texts for the comparison, which
// must be a strict order (never a < b and b < a, never a < a).
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "brevant/portable/config.h"
#include "brevant/portable/version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  brevant::Config config;
  if (size > 0 && file != nullptr) {
    brevant::ReadConfigLines(file, &config);
    fclose(file);
  }
  for (const std::string& value : config.values) {
    if (value.size() > brevant::kConfigValueMax) abort();
    if (!value.empty() && value.back() == '\n') abort();
  }
  brevant::ConfigIsUsable(config);

  std::string text(reinterpret_cast<const char*>(data), size);
  size_t split = text.find('\n');
  std::string a = text.substr(0, split);
  std::string b = split == std::string::npos ? std::string() : text.substr(split + 1);
  if (brevant::IsVersionLower(a, b) && brevant::IsVersionLower(b, a)) abort();
  if (brevant::IsVersionLower(a, a)) abort();
  brevant::ReadMajorMinor(a);
  return 0;
}
