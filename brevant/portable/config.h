// The autorun program's configuration: six text values read from "config.ini"
// on the phone's CD-ROM. Portable (plain stdio), so the parser also builds and
// is tested and fuzzed on the development machine.
//
// A Config is a plain value owned by its caller; no locking (the program has
// one thread).
#ifndef BREVANT_PORTABLE_CONFIG_H_
#define BREVANT_PORTABLE_CONFIG_H_

#include <cstddef>
#include <cstdio>
#include <string>

namespace brevant {

// Slot indices of the configuration values.
enum ConfigKey : int {
  kDownloadUrl = 0,
  kFileUrl = 1,
  kFileName = 2,
  kRegistryKey = 3,
  kDriverVersion = 4,
  kQsmAutoRunVersion = 5,
  kConfigKeyCount = 6,
};

// Every value starts as this text and keeps it when its key is absent.
constexpr const char kConfigDefault[] = "NULL";
// A slot holds this many characters plus the terminator.
constexpr size_t kConfigValueMax = 499;

// The key names, in slot order.
const char* ConfigKeyName(int key);

struct Config {
  Config();
  std::string values[kConfigKeyCount];
  const std::string& Get(ConfigKey key) const { return values[key]; }
};

// What one line of the file does to the configuration.
enum class LineOutcome { kComment, kNoEquals, kUnknownKey, kStored };

// Applies one line (its line end, "\n" or "\r\n", still attached or already
// gone) to `config`: "#" lines and lines without "=" are skipped; a key that
// names a slot, in any case, stores the text after the first "=" with the line
// end removed.
LineOutcome ApplyConfigLine(const char* line, size_t length, Config* config);

// Reads every line of `file` into `config` (which is first reset). Lines are
// read in pieces of at most kConfigValueMax characters; the rest of a longer
// line is skipped. `file` may be null (no file): the defaults stay.
void ReadConfigLines(std::FILE* file, Config* config);

// True when `config` may drive the program: no value is empty, and a
// sync-manager file name that came from the file is a relative ".exe" name
// inside the install folder (no drive, root, "..", ":" or wildcard).
bool ConfigIsUsable(const Config& config);

// True when the `a_length` characters at `a` equal the text `b`, ignoring
// the case of ASCII letters.
bool EqualsIgnoringCase(const char* a, size_t a_length, const char* b);

// True when `name` is a relative path ending in ".exe" (any case) that cannot
// leave the folder it is joined to.
bool IsInstallRelativeExeName(const std::string& name);

}  // namespace brevant

#endif  // BREVANT_PORTABLE_CONFIG_H_
