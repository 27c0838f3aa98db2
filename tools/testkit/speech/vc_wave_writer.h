// VcWaveWriter: the voice-command prompt file ("VCWave.bin") from its parts:
// a key table (key -> wave id), a wave table and RIFF WAVE files holding
// Speex packets of one block size. Each wave can be made hostile (another
// format tag or rate, a zero block alignment, its "data" tag pushed past the
// searched words, a size reaching past the file).
//
//   testkit::VcWaveWriter w;
//   w.AddKey(7, 12);
//   w.AddWave(12, packets);            // packets of equal size
//   std::vector<uint8_t> file = w.Bytes();
//
// Test-kit class, header only: one thread at a time.
#ifndef TOOLS_TESTKIT_SPEECH_VC_WAVE_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_VC_WAVE_WRITER_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace testkit {

class VcWaveWriter {
 public:
  struct Wave {
    uint32_t id = 0;
    std::vector<std::vector<uint8_t>> packets;
    uint16_t format_tag = 0xA109;
    uint32_t sample_rate = 16000;
    int block_align = -1;        // -1: the packets' size
    uint32_t padding_words = 0;  // words of a filler chunk between "fmt " and "data"
    int64_t size_extra = 0;      // added to the wave table's size
  };

  void AddKey(uint16_t key, uint16_t wave_id) { keys_.push_back({key, wave_id}); }
  Wave& AddWave(uint32_t id, std::vector<std::vector<uint8_t>> packets) {
    waves_.emplace_back();
    waves_.back().id = id;
    waves_.back().packets = std::move(packets);
    return waves_.back();
  }
  void set_magic(uint32_t magic) { magic_ = magic; }

  static std::vector<uint8_t> RiffWave(const Wave& w) {
    std::vector<uint8_t> out;
    uint16_t align = static_cast<uint16_t>(
        w.block_align >= 0 ? w.block_align : (w.packets.empty() ? 0 : w.packets[0].size()));
    std::vector<uint8_t> data;
    for (const auto& p : w.packets) data.insert(data.end(), p.begin(), p.end());
    Tag(&out, "RIFF");
    U32(&out, 0);  // patched below
    Tag(&out, "WAVE");
    Tag(&out, "fmt ");
    U32(&out, 16);
    U16(&out, w.format_tag);
    U16(&out, 1);
    U32(&out, w.sample_rate);
    U32(&out, w.sample_rate * 2);
    U16(&out, align);
    U16(&out, 0);
    if (w.padding_words > 0) {
      Tag(&out, "fill");
      U32(&out, 4 * w.padding_words);
      for (uint32_t i = 0; i < w.padding_words; ++i) U32(&out, 0);
    }
    Tag(&out, "data");
    U32(&out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4 != 0) out.push_back(0);
    uint32_t riff = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return out;
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    U32(&out, magic_);
    U16(&out, static_cast<uint16_t>(keys_.size()));
    U16(&out, static_cast<uint16_t>(waves_.size()));
    for (const auto& k : keys_) {
      U16(&out, k.first);
      U16(&out, k.second);
    }
    size_t table_at = out.size();
    out.resize(out.size() + 12 * waves_.size());
    for (size_t i = 0; i < waves_.size(); ++i) {
      std::vector<uint8_t> riff = RiffWave(waves_[i]);
      uint32_t entry[3] = {waves_[i].id, static_cast<uint32_t>(riff.size() + waves_[i].size_extra),
                           static_cast<uint32_t>(out.size())};
      for (int f = 0; f < 3; ++f) {
        for (int b = 0; b < 4; ++b) out[table_at + 12 * i + 4 * f + b] = static_cast<uint8_t>(entry[f] >> (8 * b));
      }
      out.insert(out.end(), riff.begin(), riff.end());
    }
    return out;
  }

 private:
  static void U16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
  }
  static void U32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  static void Tag(std::vector<uint8_t>* out, const char* tag) { out->insert(out->end(), tag, tag + 4); }

  uint32_t magic_ = 0x000155AA;
  std::vector<std::pair<uint16_t, uint16_t>> keys_;
  std::vector<Wave> waves_;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_VC_WAVE_WRITER_H_
