/*
 * Loads the two digit engine libraries on demand and forwards calls to whichever build is current.
 * InitDigit opens the builds, resolves four functions of each into a table and has
 * Vsr_SetDigitUse16kModel pick the current one by the stored flag; the remaining calls look up
 * their symbol by name in the current library. Creating a recogniser or adaptation runs InitDigit
 * itself and counts a reference, and the end that brings the count to zero releases both
 * libraries. Forwarded calls that find no function answer -2.
 */
#include "speech/vocalbridge/digit_bridge.h"

#include <dlfcn.h>

#include <initializer_list>

#include "platform/visibility.h"
#include "speech/vocalbridge/loader.h"

namespace speech {
namespace vocalbridge {
namespace {

typedef int32_t (*SamplesFunction)(void*, const int16_t*, int32_t);
typedef int32_t (*FrameFunction)(void*);

// Holds the functions of the sample and frame calls, so that these need no dlsym each time. A null
// add_sample marks a table as not yet resolved, which InitDigit relies on.
struct DigitFast {
  SamplesFunction add_sample = nullptr;
  SamplesFunction sample_to_feature = nullptr;
  FrameFunction decode_frame = nullptr;
  SamplesFunction set_adapt_data = nullptr;
  bool Complete() const {
    return add_sample != nullptr && sample_to_feature != nullptr && decode_frame != nullptr &&
           set_adapt_data != nullptr;
  }
};

DigitFast g_fast8k;
DigitFast g_fast16k;
DigitFast g_current;
void* g_current_library = nullptr;
// Outlives ReleaseDigit, so a choice made while no library is open takes effect at the next
// InitDigit.
int g_current_flag = 0;
int g_reference_count = 0;
int g_volume_step16k = 0;

DigitFast Resolve(void* library) {
  DigitFast f;
  f.add_sample = reinterpret_cast<SamplesFunction>(dlsym(library, "Vsr_DigitAddSample"));
  f.sample_to_feature =
      reinterpret_cast<SamplesFunction>(dlsym(library, "Vsr_DigitSampleToFeature"));
  f.decode_frame = reinterpret_cast<FrameFunction>(dlsym(library, "Vsr_DigitDecodeFrame"));
  f.set_adapt_data = reinterpret_cast<SamplesFunction>(dlsym(library, "Vsr_DigitSetAdaptData"));
  return f;
}

template <typename T>
T Current(const char* name) {
  return g_current_library == nullptr ? nullptr
                                      : reinterpret_cast<T>(dlsym(g_current_library, name));
}

// The function pointer type is built from the deduced argument types, so each argument must have
// exactly the type of the engine's parameter. The int32_t{0} in DigitAdaptModelSize, for example,
// makes the second parameter an int32_t.
template <typename... A>
int32_t CallCurrent(const char* name, A... args) {
  auto function = Current<int32_t (*)(A...)>(name);
  return function == nullptr ? -2 : function(args...);
}

}  // namespace

int DigitReferenceCount() { return g_reference_count; }
int DigitVolumeStep16k() { return g_volume_step16k; }
void SetDigitVolumeStep16k(int flag) { g_volume_step16k = flag; }
int32_t DigitAdaptModelSize(void* h) { return CallCurrent("Vsr_DigitGetAdaptModelSize", h, int32_t{0}); }

}  // namespace vocalbridge
}  // namespace speech

using namespace speech::vocalbridge;  // NOLINT

extern "C" {

// Answers 1 when at least one build is open and the open ones are fully resolved, even if the
// build that the flag asks for is absent. Builds already open are kept.
PLATFORM_EXPORT int InitDigit(int /*ignored*/) {
  EngineLibraries& l = Libraries();
  if (l.numvoice8k == nullptr) l.numvoice8k = OpenLibraryLangFile("libnumvoice8k.so");
  if (l.numvoice16k == nullptr) l.numvoice16k = OpenLibraryLangFile("libnumvoice16k.so");
  if (l.numvoice8k != nullptr && g_fast8k.add_sample == nullptr) {
    g_fast8k = Resolve(l.numvoice8k);
    if (!g_fast8k.Complete()) {
      // One incomplete build closes both, and the whole call fails.
      ReleaseDigit();
      return 0;
    }
  }
  if (l.numvoice8k == nullptr && l.numvoice16k == nullptr) return 0;
  if (l.numvoice16k != nullptr && g_fast16k.add_sample == nullptr) {
    g_fast16k = Resolve(l.numvoice16k);
    if (!g_fast16k.Complete()) {
      ReleaseDigit();
      return 0;
    }
  }
  // The current set is derived again: a build may have opened since.
  g_current_library = nullptr;
  g_current = DigitFast();
  // With g_current_library reset to null, an open build counts as a change in this call, so its
  // table is copied afresh. Without the reset a current table left empty or outdated would stay.
  Vsr_SetDigitUse16kModel(g_current_flag);
  return 1;
}

PLATFORM_EXPORT int ReleaseDigit() {
  EngineLibraries& l = Libraries();
  for (void** handle : {&l.numvoice8k, &l.numvoice16k}) {
    if (*handle != nullptr) dlclose(*handle);
    *handle = nullptr;
  }
  // The cached pointers lead into the closed libraries and must not outlive them. The emptied
  // tables also make the next InitDigit resolve again.
  g_current_library = nullptr;
  g_fast8k = g_fast16k = g_current = DigitFast();
  return 1;
}

PLATFORM_EXPORT int Vsr_SetDigitUse16kModel(int flag) {
  const EngineLibraries& l = Libraries();
  void* wanted = flag != 0 ? l.numvoice16k : l.numvoice8k;
  if (wanted != g_current_library) {
    g_current_library = wanted;
    g_current = wanted == nullptr ? DigitFast() : (flag != 0 ? g_fast16k : g_fast8k);
  }
  // Stored even when the wanted build is not open; the answer is then 0 and the next InitDigit
  // tries the same choice.
  g_current_flag = flag;
  return g_current_library != nullptr ? 1 : 0;
}

PLATFORM_EXPORT int32_t Vsr_DigitAddSample(void* h, const int16_t* samples, int32_t count) {
  return g_current.add_sample == nullptr ? -2 : g_current.add_sample(h, samples, count);
}
PLATFORM_EXPORT int32_t Vsr_DigitSampleToFeature(void* h, const int16_t* samples, int32_t count) {
  return g_current.sample_to_feature == nullptr ? -2
                                                : g_current.sample_to_feature(h, samples, count);
}
PLATFORM_EXPORT int32_t Vsr_DigitDecodeFrame(void* h) {
  return g_current.decode_frame == nullptr ? -2 : g_current.decode_frame(h);
}
PLATFORM_EXPORT int32_t Vsr_DigitSetAdaptData(void* h, const int16_t* samples, int32_t count) {
  return g_current.set_adapt_data == nullptr ? -2 : g_current.set_adapt_data(h, samples, count);
}

static void* CreateWith(const char* name, uint16_t language, const char* path,
                        const uint8_t* data) {
  // Has to run before Current, which needs g_current_library. It can succeed while the chosen
  // build is absent; the lookup then gives null and no reference is counted.
  if (InitDigit(0) == 0) return nullptr;
  auto create = Current<void* (*)(uint16_t, const char*, const uint8_t*)>(name);
  if (create == nullptr) return nullptr;
  void* handle = create(language, path, data);
  if (handle != nullptr) ++g_reference_count;
  return handle;
}

static int32_t EndWith(const char* name, void* h) {
  auto end = Current<int32_t (*)(void*)>(name);
  // A reference is given up only when the engine answers 0, while the caller gets 0 in either
  // case.
  if (end != nullptr && end(h) == 0) {
    --g_reference_count;
    if (g_reference_count == 0) ReleaseDigit();
  }
  return 0;
}

PLATFORM_EXPORT void* Vsr_DigitCreateRecognizer(uint16_t language, const char* path,
                                                const uint8_t* data) {
  return CreateWith("Vsr_DigitCreateRecognizer", language, path, data);
}
PLATFORM_EXPORT void* Vsr_DigitOpenAdaptation(uint16_t language, const char* path,
                                              const uint8_t* data) {
  return CreateWith("Vsr_DigitOpenAdaptation", language, path, data);
}
PLATFORM_EXPORT int32_t Vsr_DigitDestroyRecognizer(void* h) {
  return EndWith("Vsr_DigitDestroyRecognizer", h);
}
PLATFORM_EXPORT int32_t Vsr_DigitCloseAdaptation(void* h) {
  return EndWith("Vsr_DigitCloseAdaptation", h);
}
PLATFORM_EXPORT int32_t Vsr_DigitGetSupportLang(uint16_t* out) {
  // Opens the builds if needed but counts no reference, since no handle is made.
  if (InitDigit(0) == 0) return -2;
  return CallCurrent("Vsr_DigitGetSupportLang", out);
}

// Turns each table entry into one exported function that looks up the symbol of its own name. The
// second macro strips the parentheses, so (h, x, y) reaches CallCurrent as three separate
// arguments.
#define VOCALBRIDGE_DIGIT_DEFINE(name, params, args) \
  PLATFORM_EXPORT int32_t name params { return CallCurrent(#name, VOCALBRIDGE_DIGIT_UNPAREN args); }
#define VOCALBRIDGE_DIGIT_UNPAREN(...) __VA_ARGS__
VOCALBRIDGE_DIGIT_LOOKED_UP(VOCALBRIDGE_DIGIT_DEFINE)

}  // extern "C"
