/*
 * Exposes the recogniser and the adapter as plain C functions over opaque handles. Almost every
 * call answers a null handle with -6, then casts the handle and passes its arguments on, so most
 * state lives in the object behind the handle. Samples take one extra step: AddSamples, ToFeatures
 * and AdaptSamples either forward them unchanged or, in the 8 kHz build, double their rate through
 * the filter state kept in that object. A few calls read or set the model directly and check for
 * themselves that it is loaded.
 */
#include "speech/numvoice/digit_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "speech/numvoice/digit_adapter.h"
#include "speech/numvoice/digit_recognizer.h"

using namespace numvoice;

namespace {

constexpr char kVersion[] = "SXHD(Digit,Digit-16K-36D-CHT,2.5.2.0,2010030301)";
constexpr int32_t kErrNullHandle = -6;
constexpr int32_t kErrState = -10;
constexpr int32_t kErrNoModel = -12;

// The casts check nothing at run time: a handle must come from the matching create or open call,
// since a void pointer carries no type.
DigitRecognizer* Rec(void* h) { return static_cast<DigitRecognizer*>(h); }
DigitAdapter* Adp(void* h) { return static_cast<DigitAdapter*>(h); }

// The 8 kHz build: samples reach the 16 kHz core through the x2 filter, a
// fixed number of input samples at a time (no allocation).
#ifdef NUMVOICE_UPSAMPLE_X2
constexpr int32_t kChunk = 256;

// Splits the input so that the widened samples fit a fixed stack buffer: 600 samples go through as
// 256, 256 and 88, reaching the core as 512, 512 and 176. The filter state in r->upsampler carries
// over from chunk to chunk and call to call, so chunks must be filtered in order and once each.
int32_t AddSamples(DigitRecognizer* r, const int16_t* samples, int32_t count) {
  // Bad arguments go to the core untouched, so both builds give its own answer for them.
  if (count < 1 || samples == nullptr) return DigitRecognizerAddSample(r, samples, count);
  int16_t wide[2 * kChunk];
  int32_t result = kDigitNoFrame;
  bool decoded = false;
  for (int32_t at = 0; at < count; at += kChunk) {
    const int32_t n = std::min(kChunk, count - at);
    DigitUpsample2(&r->upsampler, samples + at, n, wide);
    result = DigitRecognizerAddSample(r, wide, 2 * n);
    decoded = decoded || result == kDigitMoreSamples;
    // Any other result ends the call at once; samples after this chunk are neither filtered nor
    // delivered.
    if (result != kDigitMoreSamples && result != kDigitNoFrame) return result;
  }
  // As the core answers for the whole call: -14 only when no frame came.
  return result == kDigitNoFrame && decoded ? kDigitMoreSamples : result;
}

int32_t ToFeatures(DigitRecognizer* r, const int16_t* samples, int32_t count) {
  if (count < 1 || samples == nullptr) return DigitRecognizerSampleToFeature(r, samples, count);
  // Checked for the whole call first, so the samples are taken entirely or not at all.
  int32_t check = DigitRecognizerSampleToFeature(r, samples, 0);
  // The probe with a count of 0 brings out a refusal by the core before the filter state has
  // moved.
  if (check != 0) return check;
  // Room is asked for the doubled count, in 64 bits because doubling a count above 1073741823
  // would overflow an int32.
  if (DigitRecognizerRoomFor(r, 2 * static_cast<int64_t>(count)) != 0) return kDigitRingFull;
  int16_t wide[2 * kChunk];
  for (int32_t at = 0; at < count; at += kChunk) {
    const int32_t n = std::min(kChunk, count - at);
    DigitUpsample2(&r->upsampler, samples + at, n, wide);
    if ((check = DigitRecognizerSampleToFeature(r, wide, 2 * n)) != 0) return check;
  }
  return 0;
}

// Goes on only while the adapter answers -3. The first other result stops the loop and is
// returned, leaving the remaining samples unread.
int32_t AdaptSamples(DigitAdapter* a, const int16_t* samples, int32_t count) {
  if (count < 1 || samples == nullptr) return DigitAdapterAddSamples(a, samples, count);
  int16_t wide[2 * kChunk];
  int32_t result = -3;
  for (int32_t at = 0; at < count && result == -3; at += kChunk) {
    const int32_t n = std::min(kChunk, count - at);
    DigitUpsample2(&a->upsampler, samples + at, n, wide);
    result = DigitAdapterAddSamples(a, wide, 2 * n);
  }
  return result;
}
#else
int32_t AddSamples(DigitRecognizer* r, const int16_t* samples, int32_t count) {
  return DigitRecognizerAddSample(r, samples, count);
}
int32_t ToFeatures(DigitRecognizer* r, const int16_t* samples, int32_t count) {
  return DigitRecognizerSampleToFeature(r, samples, count);
}
int32_t AdaptSamples(DigitAdapter* a, const int16_t* samples, int32_t count) {
  return DigitAdapterAddSamples(a, samples, count);
}
#endif

// The flag must agree with the handle's real type: nonzero reads it as a recogniser, zero as an
// adapter.
DigitModel* ModelOf(void* handle, int32_t recognizer_side) {
  return recognizer_side != 0 ? &Rec(handle)->model : &Adp(handle)->model;
}

}  // namespace

extern "C" {

// Language 0 is the single one supported, hence the count of 1; a null pointer just asks for the
// count.
int32_t Vsr_DigitGetSupportLang(uint16_t* languages) {
  if (languages != nullptr) *languages = 0;
  return 1;
}

// The size returned and copied includes the terminator, 49 bytes for this string. Calling with
// null first tells the caller how large a buffer to bring.
int32_t Vsr_DigitGetVersion(char* destination) {
  if (destination != nullptr) std::memcpy(destination, kVersion, sizeof(kVersion));
  return static_cast<int32_t>(sizeof(kVersion));
}

void* Vsr_DigitCreateRecognizer(uint16_t language, const char* path, const uint8_t* block) {
  if (language != 0) return nullptr;
  return DigitRecognizerCreate(DigitBuiltInModel(), language, path, block);
}

// The flag is read before the object is destroyed. The handle is gone even when -10 is returned,
// so it must not be used or destroyed again.
int32_t Vsr_DigitDestroyRecognizer(void* h) {
  if (h == nullptr) return kErrNullHandle;
  int32_t result = Rec(h)->initialised ? 0 : kErrState;
  DigitRecognizerDestroy(Rec(h));
  return result;
}

int32_t Vsr_DigitStartRecognition(void* h) {
  return h == nullptr ? kErrNullHandle : DigitRecognizerStart(Rec(h));
}

int32_t Vsr_DigitAddSample(void* h, const int16_t* samples, int32_t count) {
  return h == nullptr ? kErrNullHandle : AddSamples(Rec(h), samples, count);
}

int32_t Vsr_DigitSampleToFeature(void* h, const int16_t* samples, int32_t count) {
  return h == nullptr ? kErrNullHandle : ToFeatures(Rec(h), samples, count);
}

int32_t Vsr_DigitDecodeFrame(void* h) { return h == nullptr ? kErrNullHandle : DigitRecognizerDecodeFrame(Rec(h)); }

int32_t Vsr_DigitStopRecognition(void* h, uint16_t* results) {
  return h == nullptr ? kErrNullHandle : DigitRecognizerStop(Rec(h), results);
}

int32_t Vsr_DigitSetNBestOption(void* h, int32_t n, const uint8_t* lengths) {
  return h == nullptr ? kErrNullHandle : DigitRecognizerSetNBest(Rec(h), n, lengths);
}

// Stored scaled by 100000, so a penalty of 5 becomes 500000. The change applies to this handle's
// model alone.
int32_t Vsr_DigitSetGarbagePenalty(void* h, int32_t side, int32_t penalty) {
  if (h == nullptr) return kErrNullHandle;
  DigitModel* m = ModelOf(h, side);
  if (!m->loaded) return kErrState;
  // Kept in 64 bits: the product leaves 32 bits for penalties past 21474.
  m->garbage_penalty = static_cast<int64_t>(penalty) * 100000;
  return 0;
}

// Without a path, gives the checksum recorded with the built-in model; with one, the first four
// bytes of that file. Either way the recogniser must be initialised and its model loaded. The
// language is tested before the handle, so a wrong language answers -1 even for a null handle.
int32_t Vsr_DigitGetModelCheckSum(void* h, int32_t, uint16_t language, const char* path, uint32_t* checksum) {
  if (language != 0) return -1;
  if (h == nullptr) return kErrNullHandle;
  DigitRecognizer* r = Rec(h);
  if (!r->initialised) return kErrState;
  if (!r->model.loaded) return kErrNoModel;
  if (path == nullptr) {
    if (checksum != nullptr) *checksum = r->model.builtin.checksum;
    return 0;
  }
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -7;
  uint8_t head[4];
  bool ok = std::fread(head, 1, 4, file) == 4;
  std::fclose(file);
  if (!ok) return -7;
  // The bytes are little-endian: 78 56 34 12 in hex gives 0x12345678. Each is widened to unsigned
  // before shifting, as a top byte of 0x80 or more would otherwise reach the sign bit of an int.
  if (checksum != nullptr) {
    *checksum = static_cast<uint32_t>(head[0]) | (static_cast<uint32_t>(head[1]) << 8) |
                (static_cast<uint32_t>(head[2]) << 16) | (static_cast<uint32_t>(head[3]) << 24);
  }
  return 0;
}

// Size and error codes share the return value, so callers must test for a negative result first.
int32_t Vsr_DigitGetAdaptModelSize(void* h, int32_t side) {
  if (h == nullptr) return kErrNullHandle;
  DigitModel* m = ModelOf(h, side);
  return m->loaded ? static_cast<int32_t>(m->body_size) : kErrState;
}

int32_t Vsr_DigitCheckVoiceStart(void* h, int32_t side) {
  if (h == nullptr) return kErrNullHandle;
  return (side != 0 ? Rec(h)->voice_started : Adp(h)->voice_started) ? 1 : 0;
}

void* Vsr_DigitOpenAdaptation(uint16_t language, const char* path, const uint8_t* block) {
  if (language != 0) return nullptr;
  return DigitAdapterOpen(DigitBuiltInModel(), language, path, block);
}

int32_t Vsr_DigitCloseAdaptation(void* h) { return h == nullptr ? kErrNullHandle : DigitAdapterClose(Adp(h)); }

int32_t Vsr_DigitGetScript(void* h, int32_t row, char* text) {
  return h == nullptr ? kErrNullHandle : DigitAdapterGetScript(Adp(h), row, text);
}

int32_t Vsr_DigitStartSetAdaptData(void* h, int32_t row) {
  return h == nullptr ? kErrNullHandle : DigitAdapterStartScript(Adp(h), row);
}

int32_t Vsr_DigitStartSetAdaptDataAuto(void* h, const char* text) {
  return h == nullptr ? kErrNullHandle : DigitAdapterStartFree(Adp(h), text);
}

int32_t Vsr_DigitSetAdaptData(void* h, const int16_t* samples, int32_t count) {
  return h == nullptr ? kErrNullHandle : AdaptSamples(Adp(h), samples, count);
}

int32_t Vsr_DigitStopSetAdaptData(void* h, int32_t keep) {
  return h == nullptr ? kErrNullHandle : DigitAdapterStop(Adp(h), keep);
}

// The 32-bit length widens to the adapter's 64-bit parameter, so a negative one arrives still
// negative.
int32_t Vsr_DigitSetAdaptFeature(void* h, int32_t slot, int32_t length, const uint8_t* block) {
  return h == nullptr ? kErrNullHandle : DigitAdapterSetFeature(Adp(h), slot, length, block);
}

int32_t Vsr_DigitGetAdaptFeature(void* h, int32_t slot, uint8_t* destination) {
  return h == nullptr ? kErrNullHandle : DigitAdapterGetFeature(Adp(h), slot, destination);
}

int32_t Vsr_DigitDelAdaptFeature(void* h, int32_t slot) {
  return h == nullptr ? kErrNullHandle : DigitAdapterDelFeature(Adp(h), slot);
}

int32_t Vsr_DigitSetMaxAdapt(void* h, int32_t count) {
  return h == nullptr ? kErrNullHandle : DigitAdapterSetMaxAdapt(Adp(h), count);
}

int32_t Vsr_DigitAdaptTrain(void* h) { return h == nullptr ? kErrNullHandle : DigitAdapterTrain(Adp(h)); }

int32_t Vsr_DigitSaveSAModel(void* h, const char* path, uint8_t* destination) {
  return h == nullptr ? kErrNullHandle : DigitAdapterSave(Adp(h), path, destination);
}

}  // extern "C"
