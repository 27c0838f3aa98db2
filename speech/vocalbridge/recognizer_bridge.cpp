/*
 * Passes recogniser calls on to engine libraries found at run time, and keeps 8000 Hz and 16000 Hz
 * engines apart behind one kind of handle. Vsr_CreateRecognizer loads the libraries, makes the
 * engine and stores it with its rate, by which later calls pick the library again. Adding commands
 * and samples goes through pointers that InitVsr resolves, while forwarded calls look their symbol
 * up each time. A shared count of engines decides when Vsr_DestroyRecognizer asks for the
 * libraries to be released. CalculatesVol uses no engine and grades a block of samples by itself.
 */
#include "speech/vocalbridge/recognizer_bridge.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "platform/android/log.h"
#include "platform/visibility.h"
#include "speech/vocalbridge/loader.h"
#include "speech/vocalbridge/model_files.h"

namespace speech {
namespace vocalbridge {
namespace {

// dlsym checks no types, so these signatures must match the engine's functions exactly; a
// difference would show only as corrupted arguments at run time.
typedef int32_t (*AddCommandFunction)(void*, const uint16_t*, int32_t, int32_t, int32_t);
typedef int32_t (*AddSampleFunction)(void*, const int16_t*, int32_t);
typedef void* (*CreateFunction)(void*, const VsrGrammarEntry*, int32_t, const VsrGrammarEntry*,
                                int32_t, const VsrGrammarEntry*, int32_t, int32_t);
typedef void* (*CreateProFunction)(void*, const VsrGrammarEntry*, int32_t, const VsrGrammarEntry*,
                                   int32_t, const VsrGrammarEntry*, int32_t, int32_t, const void*,
                                   const void*, int32_t, const void*);
typedef int32_t (*DestroyFunction)(void*);

// The two per-block entry points of each rate, resolved once.
struct FastEntries {
  AddCommandFunction add_command = nullptr;
  AddSampleFunction add_sample = nullptr;
};
FastEntries g_fast8k;
FastEntries g_fast16k;

constexpr int kMaxBound = 5;
constexpr int kVolBound[2] = {32000, -32000};

template <typename T>
T Lookup(void* library, const char* name) {
  // Where RTLD_DEFAULT is null, dlsym on a null library would search everything loaded and could
  // find this file's own exports of the same names, so null is answered here.
  return library == nullptr ? nullptr : reinterpret_cast<T>(dlsym(library, name));
}

// Tries the rate's own library first and libvocrel second. Both pointers are taken from the same
// library, and add_command alone decides whether to go on: a library that has it but lacks
// add_sample ends the search and makes the result false. Pointers already resolved are kept.
bool ResolveFast(void* general, FastEntries* fast) {
  void* vocrel = Libraries().vocrel;
  for (void* library : {general, vocrel}) {
    if (library != nullptr && fast->add_command == nullptr) {
      fast->add_command = Lookup<AddCommandFunction>(library, "Vsr_AddCommandEx");
      fast->add_sample = Lookup<AddSampleFunction>(library, "Vsr_AddSample");
    }
  }
  return fast->add_command != nullptr && fast->add_sample != nullptr;
}

const char* MissingWarning(const char* name) {
  if (strcmp(name, "Vsr_SetVerifyNBestPath") == 0) return "Fail to get Vsr_SetVerifyNBestPath()\n";
  if (strcmp(name, "Vsr_GetResultCPScore") == 0) return "Fail to get lpfnVsr_GetResultCPScore()\n";
  if (strcmp(name, "Vsr_SetCPRejectionLevel") == 0) {
    return "Fail to get lpfnVsr_SetCPRejectionLevel()\n";
  }
  // For other names Forward returns -1 without logging.
  return nullptr;
}

// Looks `name` up in the library serving `handle` at every call and calls it
// with the engine handle; -1 when there is none.
template <typename... A>
int32_t Forward(VsrBridgeHandle* handle, const char* name, A... args) {
  // The argument types deduced at the call make up the engine function's signature: a const char*
  // and an int32_t give int32_t (*)(void*, const char*, int32_t). Callers must therefore pass
  // exactly the types the engine expects. A null handle yields no library and so ends in -1, not
  // in the -7 of the functions that test it themselves.
  void* engine = nullptr;
  void* library = GetVsrLib(handle, &engine);
  auto function = Lookup<int32_t (*)(void*, A...)>(library, name);
  if (function == nullptr) {
    const char* warning = MissingWarning(name);
    if (warning != nullptr) __android_log_print(ANDROID_LOG_WARN, kTagVsr, "%s", warning);
    return -1;
  }
  return function(engine, args...);
}

// Whether libvocrel serves `handle` with models mapped from a directory.
bool DirectoryForms(VsrBridgeHandle* handle) {
  return handle != nullptr && Libraries().vocrel != nullptr &&
         GetVsrLib(handle, nullptr) == Libraries().vocrel && ModelFromDirectory(handle->rate);
}

// Any rate but 8000 counts as 16000 Hz, the same split that GetVsrLib makes.
FastEntries& FastFor(const VsrBridgeHandle* handle) {
  return handle->rate == 8000 ? g_fast8k : g_fast16k;
}

}  // namespace
}  // namespace vocalbridge
}  // namespace speech

using namespace speech::vocalbridge;  // NOLINT

extern "C" {

// Returns 1 only if the entry points of both rates were resolved, even when the caller needs just
// one of them.
PLATFORM_EXPORT int InitVsr(jclass type) {
  if (LoadVsrSO(type) == 0) return 0;
  bool ok8k = ResolveFast(Libraries().vsr8k, &g_fast8k);
  if (!ok8k) {
    __android_log_print(ANDROID_LOG_ERROR, kTagVsr, "Fail to get 8k VSR functions !!\n");
    ReleaseVsr();
  }
  if (!ResolveFast(Libraries().vsr16k, &g_fast16k)) {
    __android_log_print(ANDROID_LOG_ERROR, kTagVsr, "Fail to get 16k VSR functions !!\n");
    ReleaseVsr();
    return 0;
  }
  return ok8k ? 1 : 0;
}

PLATFORM_EXPORT int ReleaseVsr() {
  // The pointers are cleared only when the loader reports a release. They lead into the libraries,
  // so keeping them past an unload would leave calls jumping to unmapped code.
  if (ReleaseVsrSO() == 0) return 0;
  g_fast8k = FastEntries();
  g_fast16k = FastEntries();
  return 1;
}

// Picks the library anew from the handle's rate, with libvocrel standing in when the rate has none
// of its own. The engine pointer is written for any non-null handle, even if the library returned
// is null.
PLATFORM_EXPORT void* GetVsrLib(VsrBridgeHandle* handle, void** engine) {
  if (handle == nullptr) return nullptr;
  if (engine != nullptr) *engine = handle->engine;
  void* general = handle->rate == 8000 ? Libraries().vsr8k : Libraries().vsr16k;
  return general != nullptr ? general : Libraries().vocrel;
}

PLATFORM_EXPORT int32_t Vsr_Is16k(VsrBridgeHandle* handle) {
  if (handle == nullptr) return -7;
  return handle->rate == 16000 ? 1 : 0;
}

// Uses the rate's own library if it is loaded, and the Pro form of libvocrel otherwise; a library
// that is loaded but lacks the create function does not lead to libvocrel. The Pro form also needs
// an acoustic model in memory. Rates other than 8000 and 16000 make no engine and return null
// after the warnings. The handle returned must go back through Vsr_DestroyRecognizer, which frees
// it and lowers the engine count.
PLATFORM_EXPORT VsrBridgeHandle* Vsr_CreateRecognizer(jclass type, int32_t rate, void* lexicon,
                                                      const VsrGrammarEntry* g1, int32_t count1,
                                                      const VsrGrammarEntry* g2, int32_t count2,
                                                      const VsrGrammarEntry* g3, int32_t count3,
                                                      int32_t max_length) {
  if (InitVsr(type) == 0) return nullptr;
  void* engine = nullptr;
  void* library = nullptr;
  CreateProFunction create_pro = nullptr;
  const void* acoustic = nullptr;
  bool created = false;
  if (rate == 8000 || rate == 16000) {
    void* general = rate == 8000 ? Libraries().vsr8k : Libraries().vsr16k;
    acoustic = Model(rate, kAcousticModel)->address;
    if (general != nullptr) {
      library = general;
      auto create = Lookup<CreateFunction>(general, "Vsr_CreateRecognizer");
      if (create != nullptr) {
        engine = create(lexicon, g1, count1, g2, count2, g3, count3, max_length);
        created = true;
      }
    } else if (Libraries().vocrel != nullptr) {
      library = Libraries().vocrel;
      create_pro = Lookup<CreateProFunction>(library, "Vsr_CreateRecognizerPro");
      if (create_pro != nullptr && acoustic != nullptr) {
        engine = create_pro(lexicon, g1, count1, g2, count2, g3, count3, max_length, acoustic,
                            Model(rate, kConfidenceModel)->address, rate,
                            Model(rate, kVoiceDetectionModel)->address);
        created = true;
      }
    }
  }
  if (!created) {
    __android_log_print(ANDROID_LOG_WARN, kTagVsr, "lpfnVsr_CreateRecognizer = 0x%X\n", 0u);
    __android_log_print(ANDROID_LOG_WARN, kTagVsr, "lpfnVsr_CreateRecognizerPro = 0x%X\n",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(create_pro)));
    __android_log_print(ANDROID_LOG_WARN, kTagVsr, "lpbyVocrelBin = 0x%X\n",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(acoustic)));
    return nullptr;
  }
  if (engine == nullptr) return nullptr;
  // Counted as soon as the engine exists, so the path below that fails to get a handle must
  // destroy the engine and take the count back.
  ++VsrReferenceCount();
  auto* handle = static_cast<VsrBridgeHandle*>(malloc(sizeof(VsrBridgeHandle)));
  if (handle == nullptr) {
    auto destroy = Lookup<DestroyFunction>(library, "Vsr_DestroyRecognizer");
    if (destroy != nullptr) destroy(engine);
    --VsrReferenceCount();
    return nullptr;
  }
  handle->engine = engine;
  handle->rate = rate;
  return handle;
}

PLATFORM_EXPORT int32_t Vsr_DestroyRecognizer(VsrBridgeHandle* handle) {
  if (handle == nullptr) return -7;
  void* engine = nullptr;
  // The engine must be destroyed by the library that made it, and before ReleaseVsr can unload
  // that library, so the lookup and the call come first.
  auto destroy = Lookup<DestroyFunction>(GetVsrLib(handle, &engine), "Vsr_DestroyRecognizer");
  if (destroy != nullptr) destroy(engine);
  if (engine != nullptr) --VsrReferenceCount();
  if (VsrReferenceCount() == 0) ReleaseVsr();
  free(handle);
  return 0;
}

PLATFORM_EXPORT int32_t Vsr_AddCommandEx(VsrBridgeHandle* handle, const uint16_t* name,
                                         int32_t option, int32_t identifier, int32_t category) {
  if (handle == nullptr) return -7;
  // Uses the pointer resolved by InitVsr instead of a dlsym on each call; it is null once the
  // libraries are released, which gives -1.
  AddCommandFunction function = FastFor(handle).add_command;
  if (function == nullptr) return -1;
  return function(handle->engine, name, option, identifier, category);
}

PLATFORM_EXPORT int32_t Vsr_AddSample(VsrBridgeHandle* handle, const int16_t* samples,
                                      int32_t count) {
  if (handle == nullptr) return -7;
  AddSampleFunction function = FastFor(handle).add_sample;
  if (function == nullptr) return -1;
  return function(handle->engine, samples, count);
}

// Grades a block as 0 for silence, 50 for some sound and 100 for clipping, going from the last
// sample to the first. Clipping means five examined samples in a row at 32000 or beyond, in either
// direction; four followed by a quieter one start again from 0. With step16k set, every second
// sample is examined, so five of them span nine. The samples 0, 5, 0 give 50 with a step of 1.
PLATFORM_EXPORT int CalculatesVol(JNIEnv* env, const int16_t* samples, int32_t count,
                                  int step16k) {
  if (env == nullptr || samples == nullptr || count < 1) return 0;
  int step = step16k != 0 ? 2 : 1;
  int level = 0;
  int run = 0;
  for (int32_t i = count - 1; i >= 0 && level != 100; i -= step) {
    int s = samples[i];
    if (s >= kVolBound[0] || s <= kVolBound[1]) {
      if (++run >= kMaxBound) level = 100;
    } else {
      run = 0;
    }
    // Once at 50 the level stays there through later zeros, and only a clipped run can raise it.
    if (level != 100 && (level == 50 || s != 0)) level = 50;
  }
  return level;
}

// The name serves twice, as the exported function and, through #name, as the symbol sought in the
// engine library, so a list entry must be spelled exactly as the engine exports it.
#define VOCALBRIDGE_DEFINE_0(name) \
  PLATFORM_EXPORT int32_t name(VsrBridgeHandle* handle) { return Forward(handle, #name); }
#define VOCALBRIDGE_DEFINE(name, params, args)                                 \
  PLATFORM_EXPORT int32_t name(VsrBridgeHandle* handle, VOCALBRIDGE_UNPAREN params) { \
    return Forward(handle, #name, VOCALBRIDGE_UNPAREN args);                   \
  }
VOCALBRIDGE_VSR_FORWARDED_0(VOCALBRIDGE_DEFINE_0)
VOCALBRIDGE_VSR_FORWARDED(VOCALBRIDGE_DEFINE)

// Recognisers whose models come from a directory keep their command files
// through the engine's directory forms.
PLATFORM_EXPORT int32_t Vsr_SaveCommandEx(VsrBridgeHandle* handle, const char* path,
                                          int32_t categories) {
  // The form is chosen at each call from the handle's present library and model source.
  return Forward(handle, DirectoryForms(handle) ? "Vsr_wSaveCommandEx" : "Vsr_SaveCommandEx", path,
                 categories);
}

PLATFORM_EXPORT int32_t Vsr_LoadCommandEx(VsrBridgeHandle* handle, const char* path,
                                          int32_t categories) {
  // Tests the same condition as Vsr_SaveCommandEx, so saving and loading use matching forms while
  // the library and the model source stay the same. The two choices must be changed together.
  return Forward(handle, DirectoryForms(handle) ? "Vsr_wLoadCommandEx" : "Vsr_LoadCommandEx", path,
                 categories);
}

}  // extern "C"
