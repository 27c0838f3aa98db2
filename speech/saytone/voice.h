// Voice data ("TTS.%04X.bin") and unit synthesis.
//
// The voice block is read in place (the host maps it and keeps it mapped
// while the voice lives). Layout, little-endian: u16 magic 0x55AA at 0, version
// byte (5) at 2, language byte at 3, unit coding at 19 (1 PCM, 6 Speex, 7
// G.721), u16 duration percentage at 20, u16 minimum buffer at 22, u32 unit
// rate at 24, u16 syllable count at 28, u32 offset of the ascending u16
// syllable keys at 120 and u32 offset of the unit table (five u32 unit
// offsets per syllable, by tone 0..4, 0xFFFFFFFF none) at 124. A unit: u16
// sample count, u16 unvoiced length, u16, byte n of pitch marks, 5 bytes,
// then n - 1 period lengths (bytes), then the coded samples.
//
// Every offset and count is checked against the block size when one is
// known (tests, fuzzing); through TTSFileOpen_I the size is unknown and the
// reader checks what the block itself allows. A unit that fails any check
// counts as missing.
//
// The manager and the synthesis state belong to one instance; one thread.
#ifndef SPEECH_SAYTONE_VOICE_H_
#define SPEECH_SAYTONE_VOICE_H_

#include <cstddef>
#include <cstdint>

#include "speech/saytone/signal.h"

namespace saytone {

constexpr uint16_t kVoiceMagic = 0x55AA;
constexpr int32_t kVoiceVersion = 5;
constexpr int32_t kVoiceHeaderSize = 128;
constexpr int32_t kCodingPcm = 1;
constexpr int32_t kCodingSpeex = 6;
constexpr int32_t kCodingG721 = 7;
constexpr uint32_t kNoUnit = 0xFFFFFFFFu;
constexpr size_t kUnknownSize = 0;

struct VoiceHeader {
  int32_t version;
  int32_t language;
  int32_t coding;
  int32_t percentage;
  int32_t min_buffer;
  int32_t rate;
  int32_t count;
  uint32_t keys;
  uint32_t units;
};

// Reads and checks the header (and the key order); 0 or a negative code.
int32_t ReadVoiceHeader(const uint8_t* data, size_t size, VoiceHeader* out);

// One unit as found in the block.
struct VoiceUnit {
  int32_t samples;          // the samples decoded: at most twice the unit rate
  int32_t unvoiced;
  int32_t marks;            // pitch marks n (n - 1 periods) inside those samples
  const uint8_t* periods;   // n - 1 bytes
  const uint8_t* coded;
  size_t coded_size;        // bytes available for the coded samples
};

// The unit of a syllable key and tone (0..4), else the first of tones 1..4;
// false when none is usable.
bool FindUnit(const uint8_t* data, size_t size, const VoiceHeader& header, uint16_t key, int32_t tone,
              VoiceUnit* out);
// Decodes a unit into out (room for at least unit.samples); returns the
// samples, -1 (a Speex packet does not decode) or -2 (it reads past its bits).
int32_t DecodeUnit(const VoiceHeader& header, const VoiceUnit& unit, int16_t* out);

// Voice data manager.
struct ChiTTSDataMgr {
  const uint8_t* data;
  size_t size;
  int32_t kind;  // 0 block, 2 path
  char* path;
  uint8_t default_header[kVoiceHeaderSize];
  VoiceHeader header;
  int32_t out_rate;
  int32_t stretch;
  int32_t speed;
};
ChiTTSDataMgr* ChiTTSDataMgr_Create(const void* data, int32_t kind, size_t size = kUnknownSize);
void ChiTTSDataMgr_Destroy(ChiTTSDataMgr* manager);

struct SynthControl {
  int32_t mode;     // 3 normal, 0 pause
  int32_t pause;    // 1/1024 s
  int32_t overlap;  // 1: join syllables with an overlap
  int32_t level;    // 1: normalise each syllable's level
};
constexpr int32_t kSynthNormal = 3;
constexpr int32_t kSynthPause = 0;

struct ChiSynth;
// Starts a phrase; *chunk (in: the caller's samples per chunk) becomes the
// output buffer size that ChiSynthNext needs.
ChiSynth* ChiSynthStart(ChiTTSDataMgr* manager, const uint16_t* keys, const uint8_t* tones,
                        const uint8_t* durations, const uint8_t* breaks, const uint16_t* periods, int32_t count,
                        int32_t* chunk);
// Samples written to out, or -1 when every syllable is done (normal mode).
int32_t ChiSynthNext(ChiSynth* synth, int16_t* out, const SynthControl& control);
void ChiSynthFin(ChiSynth* synth);

}  // namespace saytone

#endif  // SPEECH_SAYTONE_VOICE_H_
