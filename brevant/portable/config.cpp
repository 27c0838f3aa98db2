/*
 * Turns the configuration text into six string slots and judges whether the result can be used.
 * Reading resets all slots to the default text, then feeds the file piece by piece to the line
 * parser, which picks the slot by key name. The parser stores whatever text it finds; emptiness
 * and the form of the file name are checked afterwards, in a separate call the caller has to make.
 */
#include "brevant/portable/config.h"

#include <cstring>

namespace brevant {

namespace {

constexpr const char* kKeyNames[kConfigKeyCount] = {
    "TIP_DownloadUrl",   "TIP_FileUrl",       "TIP_FileName",
    "TIP_RegistryKey",   "TIP_DriverVersion", "TIP_QSMAutoRunVersion",
};

}  // namespace

bool EqualsIgnoringCase(const char* a, size_t a_length, const char* b) {
  size_t b_length = std::strlen(b);
  if (a_length != b_length) return false;
  for (size_t i = 0; i < a_length; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

const char* ConfigKeyName(int key) {
  return key >= 0 && key < kConfigKeyCount ? kKeyNames[key] : "";
}

Config::Config() {
  for (std::string& value : values) value = kConfigDefault;
}

// For "tip_filename=a=b.exe\r\n" the key is the 12 characters before the first "=", and the 9
// after it shrink to "a=b.exe" once the line end is removed. Spaces are not trimmed, so a blank
// before "=" makes the key unknown. A repeated key overwrites the earlier value.
LineOutcome ApplyConfigLine(const char* line, size_t length, Config* config) {
  if (length > 0 && line[0] == '#') return LineOutcome::kComment;
  const void* equals = std::memchr(line, '=', length);
  if (equals == nullptr) return LineOutcome::kNoEquals;
  size_t key_length = static_cast<size_t>(static_cast<const char*>(equals) - line);
  const char* value = line + key_length + 1;
  size_t value_length = length - key_length - 1;
  // Only a real line end goes: a last line without one keeps every character.
  if (value_length > 0 && value[value_length - 1] == '\n') {
    --value_length;
    if (value_length > 0 && value[value_length - 1] == '\r') --value_length;
  }
  for (int key = 0; key < kConfigKeyCount; ++key) {
    if (EqualsIgnoringCase(line, key_length, kKeyNames[key])) {
      if (value_length > kConfigValueMax) value_length = kConfigValueMax;
      config->values[key].assign(value, value_length);
      return LineOutcome::kStored;
    }
  }
  return LineOutcome::kUnknownKey;
}

void ReadConfigLines(std::FILE* file, Config* config) {
  *config = Config();
  if (file == nullptr) return;
  // fgets fills at most 499 characters here, key included. An overlong "TIP_DriverVersion=" line,
  // whose key and "=" take 18, therefore keeps 481 characters of its value.
  char piece[kConfigValueMax + 1];
  bool skipping_rest = false;
  while (std::fgets(piece, sizeof(piece), file) != nullptr) {
    size_t length = std::strlen(piece);
    bool complete = length > 0 && piece[length - 1] == '\n';
    if (!skipping_rest) ApplyConfigLine(piece, length, config);
    // A piece that filled the buffer without its line end leaves the rest of
    // that line for the next reads: drop it instead of reading it as a line.
    skipping_rest = !complete;
  }
}

bool IsInstallRelativeExeName(const std::string& name) {
  static const char kSuffix[] = ".exe";
  const size_t suffix_length = sizeof(kSuffix) - 1;
  // A bare ".exe" is refused; this also keeps the suffix arithmetic below from going under zero.
  if (name.size() <= suffix_length) return false;
  if (!EqualsIgnoringCase(name.c_str() + name.size() - suffix_length, suffix_length, kSuffix)) return false;
  if (name[0] == '\\' || name[0] == '/') return false;
  if (name.find_first_of(":*?\"<>|") != std::string::npos) return false;
  // No component may be "..": split at either separator.
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    // Only a whole component counts: "bin\..\a.exe" is refused at its second component, while
    // "a..b.exe" passes.
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

bool ConfigIsUsable(const Config& config) {
  for (const std::string& value : config.values) {
    // A line such as "TIP_FileUrl=" stores an empty value and fails here, whereas an absent key
    // keeps its default and passes.
    if (value.empty()) return false;
  }
  const std::string& file_name = config.Get(kFileName);
  return file_name == kConfigDefault || IsInstallRelativeExeName(file_name);
}

}  // namespace brevant
