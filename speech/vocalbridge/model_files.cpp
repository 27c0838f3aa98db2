/*
 * Opens the recogniser libraries for 8 and 16 kHz and gets the model files libvocrel needs.
 * LoadVsrSO runs LoadRate once per rate: if a general library opens, that rate needs no models;
 * otherwise they come from the data directory, then the library directory, then the Java side.
 * Files from a directory are opened first and mapped afterwards, and Model hands out the resulting
 * addresses. ReleaseVsrSO undoes all of it, but only while VsrReferenceCount is 0. The state is
 * process-wide and has no lock.
 */
#include "speech/vocalbridge/model_files.h"

#include <dlfcn.h>
#include <sys/mman.h>

#include <initializer_list>

#include "platform/android/log.h"
#include "platform/visibility.h"
#include "speech/vocalbridge/loader.h"

namespace speech {
namespace vocalbridge {
namespace {

// For each model, `file` set means mapped here and to be unmapped on release; an address without a
// file belongs to the Java side.
struct RateModels {
  int rate;
  const char* general_library;
  const char* names[kModelKinds];  // "%04X" for the language, except the last
  const char* asset_missing;
  ModelFile models[kModelKinds];
  bool from_directory = false;
};

RateModels g_rates[2] = {
    {8000, "libVSR8k.so", {"Vocrel_8k.%04X.bin", "Vocrel_8k_CP.%04X.bin", "Vocrel_8k_GB.bin"},
     "Fail to find 8k model file in asset %s.", {}, false},
    {16000, "libVSR16k.so",
     {"Vocrel_16k.%04X.bin", "Vocrel_16k_CP.%04X.bin", "Vocrel_16k_GB.bin"},
     "Fail to find 16k model file in asset %s.", {}, false},
};

int g_reference_count = 0;

struct MapMessages {
  const char* seek_end;
  const char* seek_start;
  const char* map;
};
const MapMessages kMessages[kModelKinds] = {
    {"Fail to seek to end of file !\n", "Fail to seek to begining of file !\n", "mmap(%s) fail. !\n"},
    {"Fail to seek to end of CP file !\n", "Fail to seek to begining of CP file !\n",
     "CP mmap(%s) fail. !\n"},
    {"Fail to seek to end of GB file !\n", "Fail to seek to begining of GB file !\n",
     "GB mmap(%s) fail. !\n"},
};

// Answers a reference to the handle slot itself, so LoadRate can store the opened library through
// it.
void*& GeneralLibrary(int rate) {
  EngineLibraries& l = Libraries();
  return rate == 8000 ? l.vsr8k : l.vsr16k;
}

// The file name of `kind` (no directory); false when it does not fit.
bool ModelName(const RateModels& r, int kind, char* out, size_t size) {
  // The GB names have no format field, so the extra language argument is ignored for them. Under
  // 0x0409 the first 8 kHz name is "Vocrel_8k.0409.bin".
  int length = snprintf(out, size, r.names[kind], static_cast<unsigned>(LanguageId()));
  return length >= 0 && static_cast<size_t>(length) < size;
}

bool ModelPath(const char* directory, const RateModels& r, int kind, char* out) {
  char name[kModelPathSize];
  if (!ModelName(r, kind, name, sizeof(name))) return false;
  int length = snprintf(out, kModelPathSize, "%s/%s", directory, name);
  return length >= 0 && length < kModelPathSize;
}

// Opens the three files from `directory` when the acoustic model is there.
bool OpenFromDirectory(const char* directory, RateModels* r, char paths[][kModelPathSize]) {
  if (directory == nullptr) return false;
  // The acoustic model decides whether the directory is used at all.
  if (!ModelPath(directory, *r, kAcousticModel, paths[0])) return false;
  r->models[kAcousticModel].file = fopen(paths[0], "r");
  if (r->models[kAcousticModel].file == nullptr) return false;
  for (int kind = kConfidenceModel; kind < kModelKinds; ++kind) {
    // These two are optional: one that is missing stays null and does not fail the directory. They
    // are not searched for in another directory, so the three files come from the same place.
    if (ModelPath(directory, *r, kind, paths[kind])) r->models[kind].file = fopen(paths[kind], "r");
  }
  return true;
}

// Leaves each model either with both an open file and a mapping or with no file. Entries filled by
// AskJavaSide have no file and are passed over.
void MapOpenFiles(RateModels* r, char paths[][kModelPathSize]) {
  for (int kind = 0; kind < kModelKinds; ++kind) {
    ModelFile& m = r->models[kind];
    if (m.file == nullptr) continue;
    if (fseek(m.file, 0, SEEK_END) != 0) {
      __android_log_print(ANDROID_LOG_ERROR, kTagVcUtil, "%s", kMessages[kind].seek_end);
    } else {
      long size = ftell(m.file);
      if (size < 0 || fseek(m.file, 0, SEEK_SET) != 0) {
        __android_log_print(ANDROID_LOG_ERROR, kTagVcUtil, "%s", kMessages[kind].seek_start);
      } else {
        m.size = static_cast<size_t>(size);
        // mmap refuses a length of 0, so an empty file is treated as a failed mapping without the
        // call.
        void* address = m.size == 0 ? MAP_FAILED
                                    : mmap(nullptr, m.size, PROT_READ, MAP_SHARED, fileno(m.file), 0);
        if (address == MAP_FAILED) {
          __android_log_print(ANDROID_LOG_ERROR, kTagVcUtil, kMessages[kind].map, paths[kind]);
        } else {
          m.address = address;
        }
      }
    }
    // One clean-up for each failure above. The size goes back to 0 as well, since it may have been
    // set before the mapping failed.
    if (m.address == nullptr) {
      fclose(m.file);
      m.file = nullptr;
      m.size = 0;
    }
  }
}

void AskJavaSide(jclass type, RateModels* r) {
  for (int kind = 0; kind < kModelKinds; ++kind) {
    char name[kModelPathSize];
    if (!ModelName(*r, kind, name, sizeof(name))) continue;
    int64_t address = myStaticDataCallback(type, name);
    // Zero or a negative answer counts as not found. The size stays 0 for a block that is found,
    // as only its address is known here.
    if (address > 0) {
      // The Java side owns the block; the whole address is used.
      r->models[kind].address = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
    } else if (kind == kAcousticModel) {
      // Only a missing acoustic model is logged; the other two may be absent.
      __android_log_print(ANDROID_LOG_ERROR, kTagVcUtil, r->asset_missing, name);
    }
  }
}

void LoadRate(jclass type, RateModels* r) {
  void*& general = GeneralLibrary(r->rate);
  if (general == nullptr) general = OpenLibraryLangFile(r->general_library);
  // With a general library the model entries stay empty, and Model then gives null addresses for
  // this rate.
  if (general != nullptr) return;
  EngineLibraries& l = Libraries();
  if (l.vocrel == nullptr) l.vocrel = OpenLibraryFile("libvocrel.so");
  // An acoustic model already loaded is kept, so calling LoadVsrSO again does not replace mappings
  // that recognisers may be using.
  if (l.vocrel == nullptr || r->models[kAcousticModel].address != nullptr) return;
  char paths[kModelKinds][kModelPathSize] = {};
  for (ModelFile& m : r->models) m = ModelFile();
  // The library directory is tried only if the acoustic model could not be opened in the data
  // directory.
  r->from_directory = OpenFromDirectory(DataDirectory(), r, paths) ||
                      OpenFromDirectory(LibraryDirectory(), r, paths);
  if (!r->from_directory) AskJavaSide(type, r);
  MapOpenFiles(r, paths);
  // An acoustic file that opened but could not be mapped does not count as coming from a
  // directory.
  if (r->models[kAcousticModel].address == nullptr) r->from_directory = false;
}

}  // namespace

// The entry exists even when nothing is loaded, so callers must test its address, not only the
// pointer. ReleaseVsrSO clears the entry in place.
const ModelFile* Model(int rate, ModelKind kind) {
  for (const RateModels& r : g_rates) {
    if (r.rate == rate) return &r.models[kind];
  }
  return nullptr;
}

bool ModelFromDirectory(int rate) {
  for (const RateModels& r : g_rates) {
    if (r.rate == rate) return r.from_directory;
  }
  return false;
}

// Handed out by reference because nothing here changes it: whoever creates and destroys
// recognisers must keep it.
int& VsrReferenceCount() { return g_reference_count; }

}  // namespace vocalbridge
}  // namespace speech

extern "C" {

// Answers 1 as soon as one library is open, which does not mean that a model was found.
PLATFORM_EXPORT int LoadVsrSO(jclass type) {
  using namespace speech::vocalbridge;  // NOLINT
  for (RateModels& r : g_rates) LoadRate(type, &r);
  const EngineLibraries& l = Libraries();
  return l.vsr8k != nullptr || l.vsr16k != nullptr || l.vocrel != nullptr ? 1 : 0;
}

PLATFORM_EXPORT int ReleaseVsrSO() {
  using namespace speech::vocalbridge;  // NOLINT
  EngineLibraries& l = Libraries();
  if (g_reference_count == 0) {
    for (void** handle : {&l.vsr8k, &l.vsr16k, &l.vocrel}) {
      if (*handle != nullptr) dlclose(*handle);
      *handle = nullptr;
    }
    for (RateModels& r : g_rates) {
      for (ModelFile& m : r.models) {
        if (m.file != nullptr) {
          // Needs the address and size still in the entry, so it comes before the reset below.
          if (m.address != nullptr) munmap(const_cast<void*>(m.address), m.size);
          fclose(m.file);
        }
        m = ModelFile();
      }
      r.from_directory = false;
    }
  }
  // Answers 0 while live recognisers hold an open library.
  return l.vsr8k == nullptr && l.vsr16k == nullptr && l.vocrel == nullptr ? 1 : 0;
}

}  // extern "C"
