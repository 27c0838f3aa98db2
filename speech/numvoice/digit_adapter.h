// DigitAdapter: speaker adaptation of the digit model's means. Each recorded
// sentence (a script row or a caller's digit string) is aligned to its state
// sequence by a forced Viterbi pass as its frames arrive; training walks the
// backpointers, collects every frame under its state's best Gaussian and
// moves the means towards the collected averages (MAP). Sentences are kept
// in slots, which can be copied out and loaded back as feature blocks:
//
//   u32 language, u32 slot, u32 frames used F, u32 positions S,
//   u32 frames allocated A, u16 x S states (padded to 4), i32 x S scores,
//   S x A backpointer bytes (padded to 4), i32 x dimension x A features,
//   u32 trailer 0xFFEEFFEE.
//
// A loaded block is checked whole (length in 64 bits, F <= A, S >= 1, states
// below the model's count, backpointers 0-2, trailer, language, slot) before
// the slot is touched. Running out of memory is answered with -16
// (kDigitErrNoMemory). One thread at a time per adapter.
#ifndef SPEECH_NUMVOICE_DIGIT_ADAPTER_H_
#define SPEECH_NUMVOICE_DIGIT_ADAPTER_H_

#include <cstdint>
#include <cstdio>
#include "speech/numvoice/digit_array.h"
#include "speech/numvoice/digit_front_end.h"
#include "speech/numvoice/digit_model.h"
#include "speech/numvoice/digit_upsampler.h"

namespace numvoice {

constexpr uint32_t kDigitBlockTrailer = 0xFFEEFFEE;
constexpr int32_t kDigitScriptRows = 10;
constexpr int32_t kDigitAdaptFrameLimit = 600;
constexpr int32_t kDigitErrScriptRow = -8;
constexpr int32_t kDigitErrSave = -9;
constexpr int32_t kDigitErrBlock = -17;

// The Mandarin script rows: model indices ended by 255 (10 plus, 11 end).
extern const uint8_t kDigitAdaptScripts[kDigitScriptRows][16];

struct DigitSlot {
  DigitArray<uint16_t> sequence;
  DigitArray<int32_t> scores;
  DigitArray<uint8_t> back;       // frame-major, S per frame
  DigitArray<int32_t> features;   // dimension per frame, shifted left
  int32_t frames_allocated = 0;
  int32_t frames_used = 0;
  bool kept = false;
  bool Empty() const { return sequence.empty(); }
};

struct DigitAdapter {
  DigitModel model;
  DigitFrontEnd* front_end = nullptr;
  DigitMapper mapper;
  int16_t buffer[512] = {};
  int32_t fill = 0;
  DigitUpsampler upsampler;  // the 8 kHz build's filter state, reset per recording
  int16_t language = 0;
  int16_t row = -1;
  int32_t kept = 0;
  bool open = false;
  bool recording = false;
  bool front_end_started = false;
  int32_t end_counter = 0;
  int32_t frame_counter = 0;
  bool voice_started = false;
  uint8_t speech_ring[15] = {};
  DigitArray<DigitArray<int32_t>> counts;  // per state, per Gaussian
  DigitArray<DigitArray<int64_t>> sums;    // per state, Gaussian x dimension
  int64_t total = 0;
  DigitArray<DigitSlot> slots;
  int32_t slot = 0;
};

DigitAdapter* DigitAdapterOpen(const DigitBuiltIn& builtin, int32_t language, const char* path,
                               const uint8_t* block);
int32_t DigitAdapterClose(DigitAdapter* adapter);
// The script text ("1-1-0-0-6-6"); 10 for row 0, 0 for others, -8 bad row.
int32_t DigitAdapterGetScript(const DigitAdapter* adapter, int32_t row, char* text);
int32_t DigitAdapterStartScript(DigitAdapter* adapter, int32_t row);
int32_t DigitAdapterStartFree(DigitAdapter* adapter, const char* text);
int32_t DigitAdapterAddSamples(DigitAdapter* adapter, const int16_t* samples, int32_t count);
// One feature frame into the running recording, as the front end would give
// it (hosts and tests with their own features); the recording's result.
int32_t DigitAdapterPushFeatures(DigitAdapter* adapter, const int8_t* features);
int32_t DigitAdapterStop(DigitAdapter* adapter, int32_t keep);
int32_t DigitAdapterTrain(DigitAdapter* adapter);
int32_t DigitAdapterSave(DigitAdapter* adapter, const char* path, uint8_t* destination);
int32_t DigitAdapterGetFeature(const DigitAdapter* adapter, int32_t slot, uint8_t* destination);
int32_t DigitAdapterSetFeature(DigitAdapter* adapter, int32_t slot, int64_t length, const uint8_t* block);
int32_t DigitAdapterDelFeature(DigitAdapter* adapter, int32_t slot);
int32_t DigitAdapterSetMaxAdapt(DigitAdapter* adapter, int32_t count);
// The checksum of the adapter's model (0 .. 2^32 - 1); -10 without an
// adapter or before it is opened, -12 without a model.
int64_t DigitAdapterGetModelCheckSum(const DigitAdapter* adapter);

// One line of 16-bit units (little-endian) from `file` into `buffer`, which
// holds `count` units: up to a line feed, which is kept and followed by a
// terminator, or until `count` units are read. The units before the line
// feed are counted, `count` when it was reached first; 0 at the end of the
// file, for a null buffer or file, or a count below 1. Offered with the
// adaptation; nothing in the library reads lines itself.
int32_t fgetuns(uint16_t* buffer, int32_t count, FILE* file);

}  // namespace numvoice

#endif  // SPEECH_NUMVOICE_DIGIT_ADAPTER_H_
