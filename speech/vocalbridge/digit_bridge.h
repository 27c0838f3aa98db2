// The digit recogniser bridge: the 8 kHz and 16 kHz builds of libnumvoice,
// one of them current; every call goes to the current build's function of
// the same name. The plain functions carry the engine's names.
#ifndef SPEECH_VOCALBRIDGE_DIGIT_BRIDGE_H_
#define SPEECH_VOCALBRIDGE_DIGIT_BRIDGE_H_

#include <stdint.h>

// Digit results the engine may write: up to 20 strings of 19 units.
constexpr int kDigitResultUnits = 20 * 19;

// name, parameters, their names: the functions looked up at every call.
#define VOCALBRIDGE_DIGIT_LOOKED_UP(X)                                                   \
  X(Vsr_DigitAdaptTrain, (void* h), (h))                                                 \
  X(Vsr_DigitGetModelCheckSum, (void* h, int32_t x, uint16_t y, const char* p, uint32_t* o), \
    (h, x, y, p, o))                                                                     \
  X(Vsr_DigitGetScript, (void* h, int32_t row, char* text), (h, row, text))             \
  X(Vsr_DigitSaveSAModel, (void* h, const char* p, uint8_t* d), (h, p, d))              \
  X(Vsr_DigitSetGarbagePenalty, (void* h, int32_t x, int32_t y), (h, x, y))             \
  X(Vsr_DigitSetNBestOption, (void* h, int32_t n, const uint8_t* o), (h, n, o))         \
  X(Vsr_DigitStartRecognition, (void* h), (h))                                           \
  X(Vsr_DigitStartSetAdaptData, (void* h, int32_t row), (h, row))                        \
  X(Vsr_DigitStartSetAdaptDataAuto, (void* h, const char* t), (h, t))                    \
  X(Vsr_DigitStopRecognition, (void* h, uint16_t* r), (h, r))                            \
  X(Vsr_DigitStopSetAdaptData, (void* h, int32_t keep), (h, keep))                       \
  X(Vsr_DigitGetAdaptFeature, (void* h, int32_t slot, uint8_t* d), (h, slot, d))         \
  X(Vsr_DigitSetAdaptFeature, (void* h, int32_t slot, int32_t n, const uint8_t* b),      \
    (h, slot, n, b))                                                                     \
  X(Vsr_DigitDelAdaptFeature, (void* h, int32_t slot), (h, slot))

extern "C" {

int InitDigit(int ignored);
int ReleaseDigit();
int Vsr_SetDigitUse16kModel(int flag);
int32_t Vsr_DigitAddSample(void* h, const int16_t* samples, int32_t count);
int32_t Vsr_DigitSampleToFeature(void* h, const int16_t* samples, int32_t count);
int32_t Vsr_DigitDecodeFrame(void* h);
int32_t Vsr_DigitSetAdaptData(void* h, const int16_t* samples, int32_t count);
void* Vsr_DigitCreateRecognizer(uint16_t language, const char* path, const uint8_t* data);
void* Vsr_DigitOpenAdaptation(uint16_t language, const char* path, const uint8_t* data);
int32_t Vsr_DigitDestroyRecognizer(void* h);
int32_t Vsr_DigitCloseAdaptation(void* h);
int32_t Vsr_DigitGetSupportLang(uint16_t* out);
#define VOCALBRIDGE_DIGIT_DECLARE(name, params, args) int32_t name params;
VOCALBRIDGE_DIGIT_LOOKED_UP(VOCALBRIDGE_DIGIT_DECLARE)
#undef VOCALBRIDGE_DIGIT_DECLARE

}  // extern "C"

namespace speech {
namespace vocalbridge {
int DigitReferenceCount();
// The flag SetDigitUse16kModel last stored for the volume step of the _Nio
// natives.
int DigitVolumeStep16k();
void SetDigitVolumeStep16k(int flag);
// Bytes of the adaptation model that Vsr_DigitSaveSAModel copies out of the
// adapter `h` (the current build's own answer; -2 when it has none).
int32_t DigitAdaptModelSize(void* h);
}  // namespace vocalbridge
}  // namespace speech

#endif  // SPEECH_VOCALBRIDGE_DIGIT_BRIDGE_H_
