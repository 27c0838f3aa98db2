/*
 * Builds a command file in one growing buffer. The header is reserved as zeros, and each category
 * writes its own start offset back into it before appending its count and records. Overrides
 * change only the number stored; the names, codes and word models are still written in full.
 */
#include "tools/testkit/speech/command_file_writer.h"

namespace testkit {
namespace {

void U16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

void Codes(std::vector<uint8_t>* out, const std::vector<uint16_t>& codes) {
  for (uint16_t c : codes) U16(out, c);
}

}  // namespace

// Packs the set and index into 16 bits: 2000015 gives 2 x 10000 + 15 = 20015. An index of 10000 or
// more would run into the next set's codes.
uint16_t CommandStateCode(int32_t state) {
  return static_cast<uint16_t>((state / 1000000) * 10000 + state % 1000000);
}

std::vector<uint8_t> WriteCommandFile(const CommandFileSpec& spec) {
  std::vector<uint8_t> out(16, 0);
  for (int c = 0; c < 4; ++c) {
    const uint32_t offset = spec.offsets[c] >= 0 ? static_cast<uint32_t>(spec.offsets[c])
                                                 : static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[4 * c + i] = static_cast<uint8_t>(offset >> (8 * i));
    const auto& records = spec.categories[c];
    U16(&out, spec.counts[c] >= 0 ? static_cast<uint32_t>(spec.counts[c]) : records.size());
    for (const CommandFileRecord& r : records) {
      U16(&out, r.name_length >= 0 ? static_cast<uint32_t>(r.name_length) : r.name.size() + 1);
      for (char16_t u : r.name) U16(&out, u);
      U16(&out, 0);
      U16(&out, static_cast<uint32_t>(r.identifier) & 0xFFFF);
      U16(&out, static_cast<uint32_t>(r.identifier) >> 16);
      if (spec.form == 1) {
        U16(&out, r.type);
        if (r.type == 0xFFFF) {
          U16(&out, r.state_count >= 0 ? static_cast<uint32_t>(r.state_count) : r.codes.size());
          Codes(&out, r.codes);
        }
        continue;
      }
      const uint32_t count = r.word_model_count >= 0 ? static_cast<uint32_t>(r.word_model_count) : r.word_models.size();
      // The mask keeps a large count from spilling into the kind; kind 2 with 3 models is stored
      // as 515.
      U16(&out, r.kind * 256u + (count & 255));
      for (const auto& w : r.word_models) {
        U16(&out, w.size());
        Codes(&out, w);
      }
    }
  }
  return out;
}

}  // namespace testkit
