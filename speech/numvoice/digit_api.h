// The Vsr_Digit interface of libnumvoice: 27 plain functions over two opaque
// handles, the recogniser and the adaptation object. Both builds (16 kHz and
// 8 kHz) export the same names; each carries its own model, which the build
// provides through DigitBuiltInModel().
//
// No global state; one thread at a time per handle.
#ifndef SPEECH_NUMVOICE_DIGIT_API_H_
#define SPEECH_NUMVOICE_DIGIT_API_H_

#include <cstdint>

#include "speech/numvoice/digit_model.h"

namespace numvoice {
// The build's model (its data library defines it).
const DigitBuiltIn& DigitBuiltInModel();
}  // namespace numvoice

#define NUMVOICE_EXPORT __attribute__((visibility("default")))

extern "C" {

NUMVOICE_EXPORT int32_t Vsr_DigitGetSupportLang(uint16_t* languages);
NUMVOICE_EXPORT int32_t Vsr_DigitGetVersion(char* destination);
NUMVOICE_EXPORT void* Vsr_DigitCreateRecognizer(uint16_t language, const char* path, const uint8_t* block);
NUMVOICE_EXPORT int32_t Vsr_DigitDestroyRecognizer(void* recognizer);
NUMVOICE_EXPORT int32_t Vsr_DigitStartRecognition(void* recognizer);
NUMVOICE_EXPORT int32_t Vsr_DigitAddSample(void* recognizer, const int16_t* samples, int32_t count);
NUMVOICE_EXPORT int32_t Vsr_DigitSampleToFeature(void* recognizer, const int16_t* samples, int32_t count);
NUMVOICE_EXPORT int32_t Vsr_DigitDecodeFrame(void* recognizer);
NUMVOICE_EXPORT int32_t Vsr_DigitStopRecognition(void* recognizer, uint16_t* results);
NUMVOICE_EXPORT int32_t Vsr_DigitSetNBestOption(void* recognizer, int32_t n, const uint8_t* lengths);
NUMVOICE_EXPORT int32_t Vsr_DigitSetGarbagePenalty(void* handle, int32_t recognizer_side, int32_t penalty);
NUMVOICE_EXPORT int32_t Vsr_DigitGetModelCheckSum(void* recognizer, int32_t unused, uint16_t language,
                                                  const char* path, uint32_t* checksum);
NUMVOICE_EXPORT int32_t Vsr_DigitGetAdaptModelSize(void* handle, int32_t recognizer_side);
NUMVOICE_EXPORT int32_t Vsr_DigitCheckVoiceStart(void* handle, int32_t recognizer_side);
NUMVOICE_EXPORT void* Vsr_DigitOpenAdaptation(uint16_t language, const char* path, const uint8_t* block);
NUMVOICE_EXPORT int32_t Vsr_DigitCloseAdaptation(void* adapter);
NUMVOICE_EXPORT int32_t Vsr_DigitGetScript(void* adapter, int32_t row, char* text);
NUMVOICE_EXPORT int32_t Vsr_DigitStartSetAdaptData(void* adapter, int32_t row);
NUMVOICE_EXPORT int32_t Vsr_DigitStartSetAdaptDataAuto(void* adapter, const char* text);
NUMVOICE_EXPORT int32_t Vsr_DigitSetAdaptData(void* adapter, const int16_t* samples, int32_t count);
NUMVOICE_EXPORT int32_t Vsr_DigitStopSetAdaptData(void* adapter, int32_t keep);
NUMVOICE_EXPORT int32_t Vsr_DigitSetAdaptFeature(void* adapter, int32_t slot, int32_t length, const uint8_t* block);
NUMVOICE_EXPORT int32_t Vsr_DigitGetAdaptFeature(void* adapter, int32_t slot, uint8_t* destination);
NUMVOICE_EXPORT int32_t Vsr_DigitDelAdaptFeature(void* adapter, int32_t slot);
NUMVOICE_EXPORT int32_t Vsr_DigitSetMaxAdapt(void* adapter, int32_t count);
NUMVOICE_EXPORT int32_t Vsr_DigitAdaptTrain(void* adapter);
NUMVOICE_EXPORT int32_t Vsr_DigitSaveSAModel(void* adapter, const char* path, uint8_t* destination);

}  // extern "C"

#endif  // SPEECH_NUMVOICE_DIGIT_API_H_
