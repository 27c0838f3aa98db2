// The recogniser libraries and their model files, per sample rate: a general
// recogniser library of the rate takes the place of libvocrel; otherwise the
// three model files of libvocrel are mapped read-only and shared (or taken
// from the Java side in place) and stay so while any recogniser lives.
#ifndef SPEECH_VOCALBRIDGE_MODEL_FILES_H_
#define SPEECH_VOCALBRIDGE_MODEL_FILES_H_

#include <jni.h>
#include <stdint.h>
#include <stdio.h>

namespace speech {
namespace vocalbridge {

enum ModelKind { kAcousticModel = 0, kConfidenceModel = 1, kVoiceDetectionModel = 2 };
constexpr int kModelKinds = 3;
constexpr int kModelPathSize = 260;

struct ModelFile {
  FILE* file = nullptr;        // open while the content is mapped from it
  const void* address = nullptr;
  size_t size = 0;
};

// The model of `kind` for the rate (8000 or 16000); null for other rates.
const ModelFile* Model(int rate, ModelKind kind);
// Whether the acoustic model of the rate came from a directory (the command
// files then go through the directory forms of the engine's calls).
bool ModelFromDirectory(int rate);

// Live recognisers; the libraries and models are released only at 0.
int& VsrReferenceCount();

}  // namespace vocalbridge
}  // namespace speech

extern "C" {

int LoadVsrSO(jclass type);
int ReleaseVsrSO();

}  // extern "C"

#endif  // SPEECH_VOCALBRIDGE_MODEL_FILES_H_
