/*
 * Assembles a confidence model front to back in one buffer, going back to fill in values known
 * only later. The language entries are written first with zero offsets, and each is patched once
 * its block's start is known. A spec can be filled by hand or its languages made by Uniform;
 * counts and table sizes are not cross-checked when writing.
 */
#include "tools/testkit/speech/speech_confidence_model_writer.h"

#include "tools/testkit/speech/speech_model_writer.h"

namespace testkit {

ConfidenceLanguage ConfidenceLanguage::Uniform(uint32_t id, const std::vector<uint32_t>& gaussians,
                                               const std::vector<int16_t>& row) {
  ConfidenceLanguage l;
  l.id = id;
  l.g = 1;
  l.p = static_cast<uint32_t>(gaussians.size());
  l.n = l.p;
  uint32_t offset = 0;
  for (uint32_t s = 0; s < l.n; ++s) {
    l.state_offsets.push_back(offset);
    for (uint32_t k = 0; k < gaussians[s]; ++k) {
      l.competing.insert(l.competing.end(), {static_cast<uint16_t>(s), static_cast<uint16_t>(k),
                                             static_cast<uint16_t>(s), static_cast<uint16_t>(k)});
      // Each Gaussian adds four 16-bit values, so counts {2, 1} give the offsets 0, 8, 12 and m =
      // 3.
      offset += 4;
      ++l.m;
    }
  }
  l.state_offsets.push_back(offset);
  l.twice_w = static_cast<uint16_t>(2 * row.size());
  l.rows.assign(l.p, row);
  return l;
}

std::vector<uint8_t> WriteConfidenceModel(const ConfidenceSpec& spec, ConfidenceLayout* layout) {
  std::vector<uint8_t> out = SxhdHeader(spec.tag, spec.version, 160, spec.dimension);
  out.resize(168, 0);
  // A container shorter than 160 bytes stores 0 here instead of wrapping round.
  const uint32_t embedded = spec.fam.size() >= 160 ? static_cast<uint32_t>(spec.fam.size() - 160) : 0;
  PutAt32(&out, 164, embedded);
  out.insert(out.end(), spec.fam.begin(), spec.fam.end());
  if (layout != nullptr) layout->language_count = out.size();
  PutU32(&out, spec.language_count >= 0 ? static_cast<uint32_t>(spec.language_count)
                                        : static_cast<uint32_t>(spec.languages.size()));
  const size_t entries = out.size();
  for (const ConfidenceLanguage& l : spec.languages) {
    PutU32(&out, l.id);
    PutU32(&out, l.second);
    PutU32(&out, 0);
  }
  size_t previous = out.size();  // the first block counts from the end of the entries
  for (size_t i = 0; i < spec.languages.size(); ++i) {
    const ConfidenceLanguage& l = spec.languages[i];
    out.resize(out.size() + l.padding_before, 0xEE);
    const size_t start = out.size();
    // The distance runs from the previous block's start, so it includes that block's size: a
    // 100-byte block followed by 1 byte of padding gives 101. An override changes the stored
    // number only; the block stays where it is.
    PutAt32(&out, entries + 12 * i + 8,
            l.block_offset >= 0 ? static_cast<uint32_t>(l.block_offset) : static_cast<uint32_t>(start - previous));
    previous = start;
    PutU32(&out, l.g);
    PutU32(&out, l.p);
    PutU32(&out, l.n);
    PutU32(&out, l.m);
    for (uint32_t v : l.state_offsets) PutU32(&out, v);
    for (uint16_t v : l.competing) PutU16(&out, v);
    if (layout != nullptr) {
      // Positions are appended, so a layout reused for a second call keeps the earlier ones.
      layout->blocks.push_back(start);
      layout->scale.push_back(out.size());
    }
    PutU16(&out, l.a);
    PutU16(&out, l.b);
    PutU16(&out, l.third);
    PutU16(&out, l.twice_w);
    for (const auto& row : l.rows) {
      for (int16_t v : row) PutU16(&out, static_cast<uint16_t>(v));
    }
  }
  return out;
}

}  // namespace testkit
