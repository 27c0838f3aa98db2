// Writes text-to-speech voice data ("TTS.%04X.bin") from its layout: a
// 128-byte header (u16 magic 0x55AA, version 5, language byte at 3, coding at
// 19, u16 duration percentage at 20, u16 minimum buffer at 22, u32 unit rate
// at 24, u16 syllable count at 28, u32 key-table offset at 120, u32 unit-table
// offset at 124), the ascending u16 syllable keys (initial | final << 8), the
// unit table (five u32 offsets per syllable by tone 0..4, 0xFFFFFFFF none)
// and the units (u16 samples, u16 unvoiced length, u16 0, byte marks n, five
// bytes 0, n - 1 period bytes, coded samples). Codings: 1 raw PCM, 6 Speex
// (one packet-size byte, then one packet per frame; narrowband at 8000 Hz,
// wideband otherwise; libspeex's encoder), 7 G.721 (two codes per byte, high
// nibble first).
//
// Synthetic units have a noise onset and then a pulse train at a known pitch
// through two formant resonators, so their pitch marks are exact.
// Test-kit code; one thread at a time.
#ifndef TOOLS_TESTKIT_SPEECH_TTS_VOICE_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_TTS_VOICE_WRITER_H_

#include <cstdint>
#include <vector>

namespace testkit {

struct TtsUnit {
  uint16_t key = 0;
  int tone = 1;
  std::vector<int16_t> samples;
  int unvoiced = 0;
  std::vector<uint8_t> periods;  // n - 1 pitch periods
};

struct TtsVoice {
  int coding = 1;
  int rate = 16000;
  int language = 1;
  int percentage = 100;
  int min_buffer = 4400;
  int version = 5;
  std::vector<TtsUnit> units;
};

// The voice block; unit_offsets (when given) receives each unit's offset in
// the order of voice.units.
std::vector<uint8_t> WriteTtsVoice(const TtsVoice& voice, std::vector<uint32_t>* unit_offsets = nullptr);

// A synthetic unit: unvoiced_ms of noise, then voiced_ms of pulses at pitch_hz.
TtsUnit SyntheticTtsUnit(uint16_t key, int tone, int rate, int pitch_hz, int unvoiced_ms, int voiced_ms,
                         uint32_t seed);

// A voice with one synthetic unit (tone 1) for each of the given syllable
// numbers (1..417; empty: all of them).
TtsVoice SyntheticTtsVoice(int coding, int rate, const std::vector<int>& syllables = {});

// The key of syllable number j (1..417).
uint16_t TtsSyllableKey(int syllable);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_TTS_VOICE_WRITER_H_
