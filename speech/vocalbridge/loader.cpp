// Directories, language id, language-specific names and library opening.
#include "speech/vocalbridge/loader.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/android/log.h"
#include "platform/visibility.h"

#ifndef VOCALBRIDGE_SYSTEM_LIB_DIR
// A build may define another directory. It is both the initial value of the two directories and
// the last place OpenLibraryFile looks.
#define VOCALBRIDGE_SYSTEM_LIB_DIR "/system/lib"
#endif

namespace speech {
namespace vocalbridge {

const char kTagVcUtil[] = "VCUtil-Jni";
const char kTagVsr[] = "VSR-Native";
const char kTagLex[] = "Lex-Native";
const char kTagPlayStream[] = "PlayStream-Jni";

namespace {

const char kSystemDirectory[] = VOCALBRIDGE_SYSTEM_LIB_DIR;
// The longest extension kept whole when the language part is inserted.
constexpr size_t kMaxExtension = 9;

EngineLibraries g_libraries;
// Goes into library and model file names, so it must not change while a library opened under it is
// in use; SetLanguageId guards that.
uint16_t g_language = kNoLanguage;
char* g_library_directory = nullptr;
char* g_data_directory = nullptr;
JavaVM* g_vm = nullptr;

// Frees the old string only once the copy exists, so a failed copy keeps the old directory and
// `path` may even be the current value.
bool ReplaceDirectory(char** slot, const char* path) {
  // An empty directory is unset: joined as "/<name>" it would search the filesystem root.
  if (path == nullptr || path[0] == '\0') {
    free(*slot);
    *slot = nullptr;
    return true;
  }
  char* copy = strdup(path);
  if (copy == nullptr) return false;
  free(*slot);
  *slot = copy;
  return true;
}

// dlopen of "<directory>/<name>"; a path that does not fit is not tried.
void* OpenInDirectory(const char* directory, const char* name) {
  char path[kLibraryPathSize];
  int length = snprintf(path, sizeof(path), "%s/%s", directory, name);
  // snprintf answers the length the full path would need, so 256 or more means it was cut; 255
  // characters still fit with the terminator.
  if (length < 0 || length >= kLibraryPathSize) return nullptr;
  return dlopen(path, RTLD_LAZY | RTLD_LOCAL);
}

bool AnyLanguageLibraryOpen(bool include_vocrel) {
  const EngineLibraries& l = g_libraries;
  return l.lexbank != nullptr || l.vsr8k != nullptr || l.vsr16k != nullptr ||
         l.numvoice8k != nullptr || l.numvoice16k != nullptr ||
         (include_vocrel && l.vocrel != nullptr);
}

}  // namespace

EngineLibraries& Libraries() { return g_libraries; }

uint16_t LanguageId() { return g_language; }

uint16_t SetLanguageId(uint16_t id, bool include_vocrel) {
  // A refused change is no error: the caller compares the answer with the id it asked for.
  if (!AnyLanguageLibraryOpen(include_vocrel)) g_language = id;
  return g_language;
}

const char* LibraryDirectory() { return g_library_directory; }
const char* DataDirectory() { return g_data_directory; }
bool SetLibraryDirectory(const char* path) { return ReplaceDirectory(&g_library_directory, path); }
bool SetDataDirectory(const char* path) { return ReplaceDirectory(&g_data_directory, path); }

void InitDirectories() {
  SetLibraryDirectory(kSystemDirectory);
  SetDataDirectory(kSystemDirectory);
}

// Passing null takes the unset branch of ReplaceDirectory, which frees the copies.
void FreeDirectories() {
  SetLibraryDirectory(nullptr);
  SetDataDirectory(nullptr);
}

JavaVM* CachedVm() { return g_vm; }
void SetCachedVm(JavaVM* vm) { g_vm = vm; }

}  // namespace vocalbridge
}  // namespace speech

using speech::vocalbridge::kNoLanguage;

extern "C" {

// Inserts the language id before the extension: "liblexbank.so" under 0x0409 becomes
// "liblexbank.0409.so". Answers 0 when the name is refused, and then `out` is left unwritten.
PLATFORM_EXPORT int GetLangFileName(const char* name, char* out, int size) {
  if (name == nullptr || out == nullptr || size < 0) return 0;
  size_t length = strlen(name);
  // The six are a dot, four hex digits and the terminator. "liblexbank.so" has 13 characters and
  // so needs 19 bytes. The same room is asked for when no language is set.
  if (length + 6 > static_cast<size_t>(size)) return 0;
  uint16_t language = speech::vocalbridge::LanguageId();
  if (language == kNoLanguage) {
    // Zeroing the whole buffer also terminates the name, as the copy below leaves the terminator
    // out.
    memset(out, 0, static_cast<size_t>(size));
    memcpy(out, name, length);
    return 1;
  }
  const char* dot = strrchr(name, '.');
  // The extension starts at the last dot and its length counts that dot. Without a dot the stem is
  // the whole name and the id goes at the end: "abc" becomes "abc.0409".
  size_t stem = dot != nullptr ? static_cast<size_t>(dot - name) : length;
  // A longer extension would not survive whole; such a name is refused.
  if (length - stem > speech::vocalbridge::kMaxExtension) return 0;
  snprintf(out, static_cast<size_t>(size), "%.*s.%04X%s", static_cast<int>(stem), name,
           static_cast<unsigned>(language), name + stem);
  return 1;
}

PLATFORM_EXPORT void* OpenLibraryFile(const char* name) {
  if (name == nullptr || name[0] == '\0') return nullptr;
  void* handle = nullptr;
  const char* directory = speech::vocalbridge::LibraryDirectory();
  if (directory != nullptr) handle = speech::vocalbridge::OpenInDirectory(directory, name);
  if (handle == nullptr) {
    // Reached when no directory is set, the joined path is too long or dlopen failed there.
    handle = speech::vocalbridge::OpenInDirectory(speech::vocalbridge::kSystemDirectory, name);
  }
  return handle;
}

PLATFORM_EXPORT void* OpenLibraryLangFile(const char* name) {
  char lang_name[speech::vocalbridge::kLangNameSize] = {};
  if (GetLangFileName(name, lang_name, sizeof(lang_name)) == 0) return nullptr;
  return OpenLibraryFile(lang_name);
}

// Works on the id in force, not on an argument, and answers 0 for an id it has no number for. The
// low 10 bits are the primary language, the upper 6 the sublanguage: 0x0804 splits into 4 and 2
// and gives 2.
PLATFORM_EXPORT int ConvertLangOS2VSR() {
  uint16_t id = speech::vocalbridge::LanguageId();
  // The top bit also catches kNoLanguage (0xFFFF).
  if (id == 0 || (id & 0x8000) != 0) return 0;
  int primary = id & 0x3FF;
  int sub = id >> 10;
  switch (primary) {
    case 1: return 15;
    case 4: return sub == 1 ? 1 : sub == 3 ? 3 : 2;
    case 5: return 20;
    case 6: return 22;
    case 7: return 6;
    case 8: return 26;
    // 0x0809 has sublanguage 2 and gives 5; each other sublanguage of 9 gives 4.
    case 9: return sub == 2 ? 5 : 4;
    case 10: return 7;
    case 11: return 25;
    case 12: return 8;
    case 14: return 29;
    case 16: return 9;
    case 17: return 17;
    case 18: return 10;
    case 19: return 16;
    case 20: return 24;
    case 21: return 19;
    case 22: return sub == 1 ? 12 : 27;
    case 25: return 11;
    case 27: return 28;
    case 29: return 23;
    case 30: return 14;
    case 31: return 21;
    case 34: return 30;
    case 42: return 35;
    case 57: return 18;
    default: return 0;
  }
}

// Not a strict inverse of ConvertLangOS2VSR: 4, 13, 31 and 32 all give 0x0409, which converts back
// to 4 alone. Number 34 has no id and gives 0, as do numbers outside 1 to 35.
PLATFORM_EXPORT unsigned short ConvertLangVSR2OS(int number) {
  static const uint16_t kIds[35] = {
      0x0404, 0x0804, 0x0C04, 0x0409, 0x0809, 0x0407, 0x080A, 0x040C, 0x0410, 0x0412,
      0x0419, 0x0416, 0x0409, 0x041E, 0x0401, 0x0413, 0x0411, 0x0439, 0x0415, 0x0405,
      0x041F, 0x0406, 0x041D, 0x0414, 0x040B, 0x0408, 0x0816, 0x041B, 0x040E, 0x0422,
      0x0409, 0x0409, 0x080A, 0,      0x042A};
  if (number < 1 || number > 35) return 0;
  return kIds[number - 1];
}

PLATFORM_EXPORT int IsFileExist(const char* path) {
  // F_OK asks only for existence, so a directory or an unreadable file also answers 1.
  return path != nullptr && access(path, F_OK) == 0 ? 1 : 0;
}

}  // extern "C"
