// NumvoiceLibrary: a libnumvoice deliverable loaded the way its host loads it
// (dlopen, every Vsr_Digit entry point resolved by name), for the tests of
// the built libraries. The functions' types come from the interface header;
// the library is closed when the object goes.
//
// Test code: one thread.
#ifndef TESTS_SPEECH_NUMVOICE_LIBRARY_NUMVOICE_LIBRARY_H_
#define TESTS_SPEECH_NUMVOICE_LIBRARY_NUMVOICE_LIBRARY_H_

#include <dlfcn.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "speech/numvoice/digit_api.h"

namespace numvoice_library {

#define NUMVOICE_LIBRARY_FUNCTIONS(X)                                                                             \
  X(Vsr_DigitGetSupportLang) X(Vsr_DigitGetVersion) X(Vsr_DigitCreateRecognizer) X(Vsr_DigitDestroyRecognizer)  \
  X(Vsr_DigitStartRecognition) X(Vsr_DigitAddSample) X(Vsr_DigitSampleToFeature) X(Vsr_DigitDecodeFrame)         \
  X(Vsr_DigitStopRecognition) X(Vsr_DigitSetNBestOption) X(Vsr_DigitSetGarbagePenalty)                           \
  X(Vsr_DigitGetModelCheckSum) X(Vsr_DigitGetAdaptModelSize) X(Vsr_DigitCheckVoiceStart)                         \
  X(Vsr_DigitOpenAdaptation) X(Vsr_DigitCloseAdaptation) X(Vsr_DigitGetScript) X(Vsr_DigitStartSetAdaptData)     \
  X(Vsr_DigitStartSetAdaptDataAuto) X(Vsr_DigitSetAdaptData) X(Vsr_DigitStopSetAdaptData)                        \
  X(Vsr_DigitSetAdaptFeature) X(Vsr_DigitGetAdaptFeature) X(Vsr_DigitDelAdaptFeature) X(Vsr_DigitSetMaxAdapt)    \
  X(Vsr_DigitAdaptTrain) X(Vsr_DigitSaveSAModel)

struct NumvoiceLibrary {
#define NUMVOICE_LIBRARY_POINTER(name) decltype(&::name) name = nullptr;
  NUMVOICE_LIBRARY_FUNCTIONS(NUMVOICE_LIBRARY_POINTER)
#undef NUMVOICE_LIBRARY_POINTER

  void* handle = nullptr;
  std::vector<std::string> missing;  // names dlsym did not find
  std::string error;                 // dlopen's message

  explicit NumvoiceLibrary(const std::string& path) {
    // Local binding: the two builds export the same names side by side.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* e = dlerror();
      error = e != nullptr ? e : "dlopen failed";
      return;
    }
#define NUMVOICE_LIBRARY_RESOLVE(name)                                      \
  name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));         \
  if (name == nullptr) missing.push_back(#name);
    NUMVOICE_LIBRARY_FUNCTIONS(NUMVOICE_LIBRARY_RESOLVE)
#undef NUMVOICE_LIBRARY_RESOLVE
  }
  ~NumvoiceLibrary() {
    if (handle != nullptr) dlclose(handle);
  }
  NumvoiceLibrary(const NumvoiceLibrary&) = delete;
  NumvoiceLibrary& operator=(const NumvoiceLibrary&) = delete;

  bool Usable() const { return handle != nullptr && missing.empty(); }
};

// The deliverables of this build tree and their sample rates.
struct Build {
  const char* path;
  int rate;
};
inline void PrintTo(const Build& build, std::ostream* out) { *out << build.rate << " Hz build"; }
inline const std::vector<Build>& Builds() {
  static const std::vector<Build> builds = {{NUMVOICE16K_PATH, 16000}, {NUMVOICE8K_PATH, 8000}};
  return builds;
}

}  // namespace numvoice_library

#endif  // TESTS_SPEECH_NUMVOICE_LIBRARY_NUMVOICE_LIBRARY_H_
