// The command recogniser bridge: a bridge handle per recogniser, the choice
// per sample rate between a general recogniser library and libvocrel, and
// the plain functions of the recogniser's own names, each taking the bridge
// handle where the engine takes its own and passing everything else through.
#ifndef SPEECH_VOCALBRIDGE_RECOGNIZER_BRIDGE_H_
#define SPEECH_VOCALBRIDGE_RECOGNIZER_BRIDGE_H_

#include <jni.h>
#include <stdint.h>

extern "C" {

// Joins an engine's recogniser pointer to its sample rate and declares the C functions that take
// the pair. Some functions are written out one by one; the rest sit in two macro lists, which a
// user expands with a macro of its own. Here the lists are expanded once, into prototypes. The
// bare argument names that end a row of the longer list go unused in that expansion, but let
// another one write a forwarding call from the same row, so prototype and call cannot drift apart.
struct VsrBridgeHandle {
  void* engine;  // the engine's recogniser handle
  int32_t rate;  // 8000 or 16000
};

// A grammar entry handed to the engine at creation.
struct VsrGrammarEntry {
  const uint16_t* name;  // zero-terminated UTF-16
  int32_t identifier;
};

// If `type` is a JNI local reference it dies when the native call returns, so code that keeps it
// longer needs a global reference.
int InitVsr(jclass type);
int ReleaseVsr();
void* GetVsrLib(VsrBridgeHandle* handle, void** engine);
// C linkage rules out overloads: a definition that sees this header but has other parameters fails
// to compile, so both must change together.
int32_t Vsr_Is16k(VsrBridgeHandle* handle);
// Each grammar list is a pointer with its own count, since an entry array has no end marker. The
// three pairs have the same types, so the compiler does not notice when two lists change places.
VsrBridgeHandle* Vsr_CreateRecognizer(jclass type, int32_t rate, void* lexicon,
                                      const VsrGrammarEntry* g1, int32_t count1,
                                      const VsrGrammarEntry* g2, int32_t count2,
                                      const VsrGrammarEntry* g3, int32_t count3,
                                      int32_t max_length);
// The pointer comes by value, so the caller's own copy is left unchanged and must not be used
// again after this call.
int32_t Vsr_DestroyRecognizer(VsrBridgeHandle* handle);
// Here `option` stands between the name and the identifier, while in VsrGrammarEntry the
// identifier follows the name directly. The last three parameters are all int32_t, so a wrong
// order still compiles.
int32_t Vsr_AddCommandEx(VsrBridgeHandle* handle, const uint16_t* name, int32_t option,
                         int32_t identifier, int32_t category);
// No rate comes with the samples. The only one within reach of this call is `rate` in the handle,
// so the caller has to keep the audio matched to the handle it passes.
int32_t Vsr_AddSample(VsrBridgeHandle* handle, const int16_t* samples, int32_t count);
// 0, 50 or 100: silence, sound, or more than four clipped samples in a row.
int CalculatesVol(JNIEnv* env, const int16_t* samples, int32_t count, int step16k);

}  // extern "C"

// Functions that take nothing but the handle. They need a list of their own because the other
// declaring macro puts a comma after `handle`, and an empty parameter list would leave that comma
// dangling. Both lists are for functions returning int32_t; another return type does not fit the
// declaring macros. Every line of a list but its last must end in a backslash, and a // comment
// inside would swallow the rows after it.
#define VOCALBRIDGE_VSR_FORWARDED_0(X)                                                  \
  X(Vsr_GetResultCPScore) X(Vsr_GetNumCompleteUttr) X(Vsr_CloseAdapt) \
  X(Vsr_EndAdaptUttr) X(Vsr_AbortAdaptUttr) X(Vsr_CheckVoiceStart) X(Vsr_StopBargeIn)       \
  X(Vsr_StartBargeIn) X(Vsr_AbortSyncTrainer) X(Vsr_AbortRecognition) X(Vsr_StartRecognition)

// name, parameters after the handle, their names.
#define VOCALBRIDGE_VSR_FORWARDED(X)                                                          \
  X(Vsr_SetVerifyNBestPath, (int32_t a), (a))                                                \
  X(Vsr_SetCPRejectionLevel, (int32_t a), (a))                                               \
  X(Vsr_SetUttrAdaptFea, (const uint16_t* d, int32_t a, int32_t b), (d, a, b))               \
  X(Vsr_GetUttrAdaptFea, (uint16_t* d, int32_t a), (d, a))                                   \
  X(Vsr_GetNBestPath,                                                                        \
    (int32_t r, uint16_t* s, uint16_t* n1, int32_t* a1, int32_t* b1, uint16_t* n2,           \
     int32_t* a2, int32_t* b2, uint16_t* n3, int32_t* a3, int32_t* b3),                      \
    (r, s, n1, a1, b1, n2, a2, b2, n3, a3, b3))                                              \
  X(Vsr_SaveCommandEx2, (const char* p, int32_t m), (p, m))                                  \
  X(Vsr_LoadCommandEx2, (const char* p, int32_t m), (p, m))                                  \
  X(Vsr_SetAdaptRejectLevel, (int32_t a), (a))                                               \
  X(Vsr_GetModelType, (int32_t a), (a))                                                      \
  X(Vsr_GetModelID, (int32_t a, uint32_t* ids), (a, ids))                                    \
  X(Vsr_GetAdaptModelSize, (int32_t a), (a))                                                 \
  X(Vsr_TrainAdapt, (void (*progress)(int32_t, int32_t), int32_t a, const char* p),          \
    (progress, a, p))                                                                        \
  X(Vsr_AddAdaptSample, (const int16_t* s, int32_t c), (s, c))                               \
  X(Vsr_StartAdaptUttr, (int32_t id, const uint16_t* n), (id, n))                            \
  X(Vsr_InitAdapt, (int32_t a, int32_t b, int32_t c, int32_t* d), (a, b, c, d))              \
  X(Vsr_SetModel, (int32_t a, const char* p), (a, p))                                        \
  X(Vsr_SetGrammar, (int32_t a), (a))                                                        \
  X(Vsr_SetActiveLanguage, (int32_t a, int32_t b), (a, b))                                   \
  X(Vsr_GetAvailableLanguage, (uint32_t* ids, int32_t a), (ids, a))                          \
  X(Vsr_SetCMSData, (int32_t a, int32_t b, int32_t c, int32_t d), (a, b, c, d))              \
  X(Vsr_GetCMSData, (int32_t a, int32_t b, int32_t c), (a, b, c))                            \
  X(Vsr_SetLexMgr, (void* lexicon), (lexicon))                                               \
  X(Vsr_AddSDCommand,                                                                        \
    (const uint16_t* n, const int32_t* s, int32_t a, int32_t b, int32_t c), (n, s, a, b, c)) \
  X(Vsr_GetSDCommandByIDCurr, (uint16_t* n, int32_t* a, int32_t* b, int32_t* c), (n, a, b, c)) \
  X(Vsr_GetSDCommandByIDNext, (uint16_t* n, int32_t* a, int32_t* b, int32_t* c), (n, a, b, c)) \
  X(Vsr_GetSDCommandByID,                                                                    \
    (int32_t id, uint16_t* n, int32_t* a, int32_t* b, int32_t* c, int32_t x),                \
    (id, n, a, b, c, x))                                                                     \
  X(Vsr_GetSDCommandByNameCurr, (int32_t* a, int32_t* b, int32_t* c), (a, b, c))             \
  X(Vsr_GetSDCommandByNameNext, (int32_t* a, int32_t* b, int32_t* c), (a, b, c))             \
  X(Vsr_GetSDCommandByName,                                                                  \
    (const uint16_t* n, int32_t* a, int32_t* b, int32_t* c, int32_t x), (n, a, b, c, x))     \
  X(Vsr_CloseSyncTrainer, (int32_t* a, int32_t* b, int32_t* c, int32_t* d), (a, b, c, d))    \
  X(Vsr_AddSyncTrainSample, (const int16_t* s, int32_t c, int32_t f), (s, c, f))             \
  X(Vsr_InitSyncTrainerEx, (const uint16_t* n, int32_t a, int32_t b), (n, a, b))             \
  X(Vsr_AsyncTrainCommandEx,                                                                 \
    (const uint16_t* n, int32_t id, const int16_t* s0, int32_t c0, const int16_t* s1,        \
     int32_t c1, int32_t* a0, int32_t* l0, int32_t* a1, int32_t* l1, int32_t cat),           \
    (n, id, s0, c0, s1, c1, a0, l0, a1, l1, cat))                                            \
  X(Vsr_GetNBest, (int32_t r, uint16_t* n, int32_t* a, int32_t* b, int32_t c), (r, n, a, b, c)) \
  X(Vsr_GetResultHomonym,                                                                    \
    (uint16_t* n1, int32_t* a1, int32_t* b1, int32_t* c1, uint16_t* n2, int32_t* a2,         \
     int32_t* b2, int32_t* c2, uint16_t* n3, int32_t* a3, int32_t* b3, int32_t* c3),         \
    (n1, a1, b1, c1, n2, a2, b2, c2, n3, a3, b3, c3))                                        \
  X(Vsr_GetResultEx,                                                                         \
    (uint16_t* n1, int32_t* a1, int32_t* b1, uint16_t* n2, int32_t* a2, int32_t* b2,         \
     uint16_t* n3, int32_t* a3, int32_t* b3),                                                \
    (n1, a1, b1, n2, a2, b2, n3, a3, b3))                                                    \
  X(Vsr_SetTimeout, (int32_t a), (a))                                                        \
  X(Vsr_ResetAdaptUttr, (int32_t a), (a))                                                      \
  X(Vsr_SetAccuracyLevel, (int32_t a), (a))                                                  \
  X(Vsr_SetRejectionLevel, (int32_t a), (a))                                                 \
  X(Vsr_GetCommandByIndex, (int32_t i, uint16_t* n, int32_t* a, int32_t* b, int32_t c),      \
    (i, n, a, b, c))                                                                         \
  X(Vsr_GetCommandNameByIDCurr, (uint16_t* n, int32_t* p), (n, p))                           \
  X(Vsr_GetCommandNameByIDNext, (uint16_t* n, int32_t* p), (n, p))                           \
  X(Vsr_GetCommandNameByID, (int32_t id, uint16_t* n, int32_t* p, int32_t c), (id, n, p, c)) \
  X(Vsr_GetCommandIDByNameNext, (int32_t* p), (p))                                           \
  X(Vsr_GetCommandIDByName, (const uint16_t* n, int32_t* p, int32_t c), (n, p, c))           \
  X(Vsr_GetNumCommandEx, (int32_t a), (a))                                                   \
  X(Vsr_RemoveAllCommandEx, (int32_t a), (a))                                                \
  X(Vsr_DelCommandByIDEx, (int32_t id, int32_t a), (id, a))                                  \
  X(Vsr_DelCommandByNameEx, (const uint16_t* n, int32_t a), (n, a))                          \
  X(Vsr_DelCommandEx, (const uint16_t* n, int32_t a, int32_t b), (n, a, b))

extern "C" {
// The semicolon belongs in here, because the lists put nothing between their rows.
#define VOCALBRIDGE_DECLARE_0(name) int32_t name(VsrBridgeHandle* handle);
// The parentheses in a row hold its commas together, so `params` arrives as one macro argument.
// Written after VOCALBRIDGE_UNPAREN they become that macro's call and vanish: the row
// (Vsr_GetModelID, (int32_t a, uint32_t* ids), (a, ids)) gives int32_t
// Vsr_GetModelID(VsrBridgeHandle* handle, int32_t a, uint32_t* ids). `args` is ignored but must be
// accepted, as each row passes three arguments. No row may name a parameter `handle`, which would
// clash with the first one.
#define VOCALBRIDGE_DECLARE(name, params, args) \
  int32_t name(VsrBridgeHandle* handle, VOCALBRIDGE_UNPAREN params);
// Variadic because rows have from one to twelve parameters. It may follow the macro that uses it,
// since macro names are looked up on expansion, which first happens below.
#define VOCALBRIDGE_UNPAREN(...) __VA_ARGS__
// Expanded inside extern "C", so the generated functions get the same unmangled names as the
// handwritten ones.
VOCALBRIDGE_VSR_FORWARDED_0(VOCALBRIDGE_DECLARE_0)
VOCALBRIDGE_VSR_FORWARDED(VOCALBRIDGE_DECLARE)
int32_t Vsr_SaveCommandEx(VsrBridgeHandle* handle, const char* path, int32_t categories);
// This function and its Save partner have the same parameter types as the Ex2 pair in the list but
// are not rows of it. Expanding the list yields nothing for them, so a change to the declaring
// macros has to be repeated here by hand.
int32_t Vsr_LoadCommandEx(VsrBridgeHandle* handle, const char* path, int32_t categories);
}  // extern "C"

#endif  // SPEECH_VOCALBRIDGE_RECOGNIZER_BRIDGE_H_
