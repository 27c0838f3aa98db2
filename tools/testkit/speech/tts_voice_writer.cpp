/*
 * Builds a voice block in memory and makes synthetic units to fill one. WriteTtsVoice groups units
 * by key, sets out the header and both tables at their full size, then appends each coded unit and
 * writes its offset back into the table. SyntheticTtsVoice prepares input for it, taking keys from
 * TtsSyllableKey and sound from SyntheticTtsUnit. Numbers are stored low byte first.
 */
#include "tools/testkit/speech/tts_voice_writer.h"

#include <speex/speex.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "speech/saytone/saytone_tables.h"
#include "speech/saytone/signal.h"

namespace testkit {
namespace {

// Overwrites bytes in place, so the buffer must already reach past at + 1; bits of v above 16 are
// dropped.
void Put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = static_cast<uint8_t>(v);
  (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Encodes in two passes because the packet size comes first: it collects the packets and their
// largest size, then pads the shorter ones with zeros so that a reader can step by a fixed amount.
// The size has to fit one byte. Without samples the result is the single byte 0.
std::vector<uint8_t> EncodeSpeex(const std::vector<int16_t>& samples, int rate) {
  const SpeexMode* mode = rate == 8000 ? &speex_nb_mode : &speex_wb_mode;
  void* state = speex_encoder_init(mode);
  int quality = 8;
  speex_encoder_ctl(state, SPEEX_SET_QUALITY, &quality);
  int frame = 0;
  speex_encoder_ctl(state, SPEEX_GET_FRAME_SIZE, &frame);
  SpeexBits bits;
  speex_bits_init(&bits);
  std::vector<std::vector<char>> packets;
  size_t biggest = 0;
  for (size_t at = 0; at < samples.size(); at += frame) {
    // The block starts as silence, so a short last frame is filled up with zeros.
    std::vector<spx_int16_t> block(frame, 0);
    std::copy(samples.begin() + at, samples.begin() + std::min(samples.size(), at + frame), block.begin());
    speex_bits_reset(&bits);
    speex_encode_int(state, block.data(), &bits);
    std::vector<char> packet(speex_bits_nbytes(&bits));
    packet.resize(speex_bits_write(&bits, packet.data(), static_cast<int>(packet.size())));
    biggest = std::max(biggest, packet.size());
    packets.push_back(packet);
  }
  speex_bits_destroy(&bits);
  speex_encoder_destroy(state);
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(biggest));
  for (std::vector<char>& p : packets) {
    p.resize(biggest, 0);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

// The encoder state carries over from sample to sample, so samples must be coded in order. An odd
// count leaves the last low nibble 0: five samples take three bytes.
std::vector<uint8_t> EncodeG721(const std::vector<int16_t>& samples) {
  saytone::g72x_state state;
  saytone::g72x_init_state(&state);
  std::vector<uint8_t> out((samples.size() + 1) / 2, 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    int code = saytone::g721_encoder(samples[i], &state);
    out[i / 2] |= static_cast<uint8_t>((i & 1) ? code : code << 4);
  }
  return out;
}

}  // namespace

// Splits a decimal code into two bytes, the hundreds low and the remainder high. A table value of
// 1133 gives code 1234, so the bytes are 12 and 34 and the key is 0x220C.
uint16_t TtsSyllableKey(int syllable) {
  int code = saytone::k_nCi2SylTable[syllable - 1] + 101;
  return static_cast<uint16_t>((code / 100) | (code % 100) << 8);
}

std::vector<uint8_t> WriteTtsVoice(const TtsVoice& voice, std::vector<uint32_t>* unit_offsets) {
  // The map sorts the keys, as the key table requires, and gathers the tones of one syllable into
  // one row. Units are therefore written in key order, and their indexes are kept so that
  // unit_offsets can follow the order of voice.units.
  std::map<uint16_t, std::vector<size_t>> by_key;
  for (size_t i = 0; i < voice.units.size(); ++i) by_key[voice.units[i].key].push_back(i);
  size_t count = by_key.size();
  std::vector<uint8_t> b(128, 0);
  Put16(&b, 0, 0x55AA);
  b[2] = static_cast<uint8_t>(voice.version);
  b[3] = static_cast<uint8_t>(voice.language);
  b[17] = 1;
  b[19] = static_cast<uint8_t>(voice.coding);
  Put16(&b, 20, voice.percentage);
  Put16(&b, 22, voice.min_buffer);
  Put32(&b, 24, voice.rate);
  Put16(&b, 28, static_cast<uint32_t>(count));
  uint32_t keys = 128;
  uint32_t table = keys + static_cast<uint32_t>(2 * count);
  // Rounds up to a multiple of 4: three keys end at 134, so the table starts at 136.
  table = (table + 3) & ~3u;
  Put32(&b, 120, keys);
  Put32(&b, 124, table);
  // The tables must have their full size before the first unit is appended, since a unit's offset
  // is the block's size at that moment.
  b.resize(table + 20 * count, 0);
  if (unit_offsets) unit_offsets->assign(voice.units.size(), 0);
  size_t row = 0;
  for (const auto& entry : by_key) {
    Put16(&b, keys + 2 * row, entry.first);
    for (int t = 0; t < 5; ++t) Put32(&b, table + 20 * row + 4 * t, 0xFFFFFFFFu);
    for (size_t index : entry.second) {
      const TtsUnit& u = voice.units[index];
      uint32_t at = static_cast<uint32_t>(b.size());
      // The tone picks one of the row's five slots, so it must be 0 to 4. If two units share key
      // and tone, both are stored and the table points to the later one.
      Put32(&b, table + 20 * row + 4 * u.tone, at);
      if (unit_offsets) (*unit_offsets)[index] = at;
      std::vector<uint8_t> unit(12, 0);
      Put16(&unit, 0, static_cast<uint32_t>(u.samples.size()));
      Put16(&unit, 2, u.unvoiced);
      // The mark count is one more than the periods and is kept in one byte, which limits a unit
      // to 254 periods.
      unit[6] = static_cast<uint8_t>(u.periods.size() + 1);
      unit.insert(unit.end(), u.periods.begin(), u.periods.end());
      std::vector<uint8_t> coded;
      if (voice.coding == 7) {
        coded = EncodeG721(u.samples);
      } else if (voice.coding == 6) {
        coded = EncodeSpeex(u.samples, voice.rate);
      } else {
        for (int16_t s : u.samples) {
          coded.push_back(static_cast<uint8_t>(s));
          coded.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
        }
      }
      unit.insert(unit.end(), coded.begin(), coded.end());
      b.insert(b.end(), unit.begin(), unit.end());
    }
    ++row;
  }
  return b;
}

// Durations are cut to whole pitch periods. At 16000 Hz, 130 Hz pitch and 150 ms voiced, the
// period is 123 samples and 2400 / 123 gives 19 pulses, so 2337 voiced samples and 18 period
// bytes. A period must be 1 to 255 samples to fit its byte, which at 16000 Hz means a pitch of at
// least 63 Hz.
TtsUnit SyntheticTtsUnit(uint16_t key, int tone, int rate, int pitch_hz, int unvoiced_ms, int voiced_ms,
                         uint32_t seed) {
  TtsUnit u;
  u.key = key;
  u.tone = tone;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-2000, 2000);
  int unvoiced = rate * unvoiced_ms / 1000;
  int voiced = rate * voiced_ms / 1000;
  int period = rate / pitch_hz;
  u.unvoiced = unvoiced;
  for (int i = 0; i < unvoiced; ++i) u.samples.push_back(static_cast<int16_t>(noise(rng)));
  // Pulses at every period through two resonators (about 700 and 1200 Hz).
  double y1[2] = {0, 0}, y2[2] = {0, 0};
  const double freqs[2] = {700, 1200};
  const double radius = 0.97;
  int pulses = voiced / period;
  for (int i = 0; i < pulses * period; ++i) {
    double x = (i % period == 0) ? 9000.0 : 0.0;
    double out = 0;
    for (int f = 0; f < 2; ++f) {
      double c = 2 * radius * std::cos(2 * M_PI * freqs[f] / rate);
      // Each resonator feeds back its last two outputs; a radius below 1 makes the ringing after a
      // pulse die away.
      double y = x + c * y1[f] - radius * radius * y2[f];
      y2[f] = y1[f];
      y1[f] = y;
      out += y * (1 - radius);
    }
    u.samples.push_back(static_cast<int16_t>(std::clamp(out * 2.0, -30000.0, 30000.0)));
  }
  for (int p = 1; p < pulses; ++p) u.periods.push_back(static_cast<uint8_t>(period));
  return u;
}

TtsVoice SyntheticTtsVoice(int coding, int rate, const std::vector<int>& syllables) {
  TtsVoice v;
  v.coding = coding;
  v.rate = rate;
  std::vector<int> list = syllables;
  if (list.empty()) {
    for (int j = 1; j <= saytone::kSyllableCount; ++j) list.push_back(j);
  }
  for (int j : list) {
    // Pitch and noise seed depend on the syllable number alone, so a syllable sounds the same in
    // whatever list it appears. Number 7 gets 120 + 2 * 10 = 140 Hz.
    v.units.push_back(SyntheticTtsUnit(TtsSyllableKey(j), 1, rate, 120 + (j % 5) * 10, 40, 150, j));
  }
  return v;
}

}  // namespace testkit
