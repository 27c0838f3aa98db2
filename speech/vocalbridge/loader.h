// The ground every bridge of libvocalbridge stands on: the cached Java VM,
// the library and data directories, the process-wide speech language id, the
// language-specific file names, opening engine libraries, the two language
// number tables, and the Java data lookup.
//
// The C functions below are exported under these names. The state is
// process-wide and unlocked: the Java side configures it while no engine is
// in use, and creation, use and destruction of engine objects do not overlap
// across threads.
#ifndef SPEECH_VOCALBRIDGE_LOADER_H_
#define SPEECH_VOCALBRIDGE_LOADER_H_

#include <jni.h>
#include <stdint.h>

namespace speech {
namespace vocalbridge {

constexpr uint16_t kNoLanguage = 0xFFFF;
// Room for a language-specific library name, and for the joined paths.
constexpr int kLangNameSize = 128;
constexpr int kLibraryPathSize = 256;

// Log tags of the bridges.
extern const char kTagVcUtil[];
extern const char kTagVsr[];
extern const char kTagLex[];
extern const char kTagPlayStream[];

// The engine libraries the bridges hold open (null while closed). Each
// bridge owns its own; the language may change only while the libraries
// that fix file names are closed.
struct EngineLibraries {
  void* vsr8k = nullptr;      // general 8 kHz recogniser
  void* vsr16k = nullptr;     // general 16 kHz recogniser
  void* vocrel = nullptr;
  void* numvoice8k = nullptr;
  void* numvoice16k = nullptr;
  void* lexbank = nullptr;
};
EngineLibraries& Libraries();

uint16_t LanguageId();
// Sets the id when none of the language-fixing libraries is open (with
// `include_vocrel`, libvocrel counts as one); answers the id in force.
uint16_t SetLanguageId(uint16_t id, bool include_vocrel);

// The directories: null when unset. The data directory names where model
// and voice files are looked for first.
const char* LibraryDirectory();
const char* DataDirectory();
// Replaces a directory with a copy of `path`; an empty path unsets it.
// False (directory unchanged) when no memory is left.
bool SetLibraryDirectory(const char* path);
bool SetDataDirectory(const char* path);
void InitDirectories();
void FreeDirectories();

JavaVM* CachedVm();
void SetCachedVm(JavaVM* vm);

}  // namespace vocalbridge
}  // namespace speech

extern "C" {

int GetLangFileName(const char* name, char* out, int size);
void* OpenLibraryFile(const char* name);
void* OpenLibraryLangFile(const char* name);
int ConvertLangOS2VSR();
unsigned short ConvertLangVSR2OS(int number);
int IsFileExist(const char* path);
int64_t myDataCallback(jobject object, const char* file_name);
int64_t myStaticDataCallback(jclass type, const char* file_name);

}  // extern "C"

#endif  // SPEECH_VOCALBRIDGE_LOADER_H_
