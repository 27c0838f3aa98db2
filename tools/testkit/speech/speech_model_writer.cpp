/*
 * Turns model descriptions into little-endian byte blocks through small append helpers that the
 * other speech writers share. WriteFam starts from the container header made by SxhdHeader,
 * appends the section name and the body, and notes in a FamLayout where the parts of the body
 * begin. State records go to a separate buffer first, because the table of their offsets precedes
 * them in the block. Counts come from the containers, while shifts, means and precisions are
 * written at whatever length the spec holds, so their lengths must match the dimension for a
 * consistent block.
 */
#include "tools/testkit/speech/speech_model_writer.h"

#include <cstring>

namespace testkit {

void PutU8(std::vector<uint8_t>* out, uint32_t v) { out->push_back(static_cast<uint8_t>(v)); }
void PutU16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes in place, so a field can be filled in once its value is known; a field
// reaching past the end first grows the vector with zeros.
void PutAt32(std::vector<uint8_t>* out, size_t offset, uint32_t v) {
  if (out->size() < offset + 4) out->resize(offset + 4);
  for (int i = 0; i < 4; ++i) (*out)[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Alignment is measured from `from`, not from the start of the vector, and `from` must not exceed
// the current size. With from = 168 and size 174, six bytes are in use and two zeros follow.
void PadTo(std::vector<uint8_t>* out, size_t multiple, size_t from) {
  while ((out->size() - from) % multiple != 0) out->push_back(0);
}

std::vector<uint8_t> SxhdHeader(const std::string& tag, int16_t version, uint32_t payload_offset,
                                uint32_t dimension, size_t header_size) {
  // 36 bytes is the least that holds the last fixed field, the u32 at 32.
  std::vector<uint8_t> out(header_size < 36 ? 36 : header_size, 0);
  std::memcpy(out.data(), "SXHD", 4);
  PutAt32(&out, 8, payload_offset);
  std::memcpy(out.data() + 12, tag.data(), tag.size() < 8 ? tag.size() : 8);
  out[20] = static_cast<uint8_t>(version);
  // Going through uint16_t keeps the two's complement bytes of a negative version: -2 gives FE FF.
  out[21] = static_cast<uint8_t>(static_cast<uint16_t>(version) >> 8);
  PutAt32(&out, 32, dimension);
  return out;
}

FamSpec FamSpec::Uniform(uint32_t dimension, int16_t feature_shift, int16_t distance_shift) {
  FamSpec spec;
  spec.dimension = dimension;
  spec.feature_shifts.assign(dimension, feature_shift);
  spec.distance_shifts.assign(dimension, distance_shift);
  return spec;
}

uint32_t FamSpec::GaussiansBeforeGarbage() const {
  uint32_t total = static_cast<uint32_t>(silence.gaussians.size());
  for (const auto& model : models) {
    for (const FamState& state : model) total += static_cast<uint32_t>(state.gaussians.size());
  }
  return total;
}

namespace {

// Every field is 16 bits wide, which lets WriteFam count offsets in words. One Gaussian of 36
// dimensions takes 1 + 1 + 72 = 74 words.
void PutRecord(std::vector<uint8_t>* out, const FamState& state) {
  PutU16(out, static_cast<uint16_t>(state.gaussians.size()));
  for (const FamGaussian& g : state.gaussians) PutU16(out, static_cast<uint16_t>(g.constant));
  for (const FamGaussian& g : state.gaussians) {
    for (int16_t v : g.means) PutU16(out, static_cast<uint16_t>(v));
    for (int16_t v : g.precisions) PutU16(out, static_cast<uint16_t>(v));
  }
}

}  // namespace

std::vector<uint8_t> WriteFam(const FamSpec& spec, FamLayout* layout) {
  FamLayout at;
  std::vector<uint8_t> out = SxhdHeader(spec.tag, spec.version, spec.payload_offset, 0);
  if (out.size() < spec.payload_offset) out.resize(spec.payload_offset, 0);
  // Makes the section name start exactly at payload_offset: a value below the 160-byte header cuts
  // the header short, a larger one was zero-filled above.
  out.resize(spec.payload_offset);
  char section[8] = {};
  std::memcpy(section, spec.section.data(), spec.section.size() < 8 ? spec.section.size() : 8);
  out.insert(out.end(), section, section + 8);
  at.body = out.size();

  uint32_t regular_states = 0;
  for (const auto& model : spec.models) regular_states += static_cast<uint32_t>(model.size());
  // The two extra states are garbage and silence.
  const uint32_t m = regular_states + 2;
  const uint32_t k = static_cast<uint32_t>(spec.models.size());
  const uint32_t b = spec.GaussiansBeforeGarbage();

  PutU32(&out, spec.dimension);
  PutU32(&out, static_cast<uint32_t>(spec.languages.size()));
  at.languages = out.size();
  for (const FamLanguage& l : spec.languages) {
    PutU32(&out, l.id);
    PutU32(&out, l.phoneme_base);
    PutU32(&out, l.first_model);
  }
  // The sentinel language: its first model is k, so the last real language's models end there.
  PutU32(&out, 0);
  PutU32(&out, 0);
  PutU32(&out, k);
  at.counts = out.size();
  PutU32(&out, m);
  PutU32(&out, k);
  PutU32(&out, spec.marker);
  PutU32(&out, b);
  PutU32(&out, spec.kept[0]);
  PutU32(&out, spec.kept[1]);
  for (int16_t v : spec.feature_shifts) PutU16(&out, static_cast<uint16_t>(v));
  for (int16_t v : spec.distance_shifts) PutU16(&out, static_cast<uint16_t>(v));
  PutU16(&out, static_cast<uint16_t>(spec.score_shift));
  PutU16(&out, static_cast<uint16_t>(spec.output_shift));
  at.second_marker = out.size();
  PutU32(&out, spec.marker ^ spec.second_marker_xor);

  // Records in the order -1, 0, 1, ..., then -2; offsets listed from -2.
  std::vector<const FamState*> order = {&spec.silence};
  for (const auto& model : spec.models) {
    for (const FamState& state : model) order.push_back(&state);
  }
  order.push_back(&spec.garbage);
  std::vector<uint8_t> area;
  std::vector<uint32_t> offsets;
  for (const FamState* state : order) {
    // Counted in 16-bit words from the start of the Gaussian area, hence the halving.
    offsets.push_back(static_cast<uint32_t>(area.size() / 2));
    PutRecord(&area, *state);
  }
  at.state_offsets = out.size();
  // Garbage is stored last but listed first. With silence, two regular states and garbage at 74
  // words each, the stored offsets 0, 74, 148, 222 are listed as 222, 0, 74, 148.
  PutU32(&out, offsets.back());  // state -2
  for (size_t i = 0; i + 1 < offsets.size(); ++i) PutU32(&out, offsets[i]);
  at.gaussian_words = out.size();
  PutU32(&out, static_cast<uint32_t>(area.size() / 2));
  at.gaussian_area = out.size();
  out.insert(out.end(), area.begin(), area.end());
  // An odd number of words leaves the body two bytes short of a 4-byte boundary.
  PadTo(&out, 4, at.body);
  at.third_marker = out.size();
  PutU32(&out, spec.marker ^ spec.third_marker_xor);
  at.model_states = out.size();
  PutU32(&out, static_cast<uint32_t>(-2));
  PutU32(&out, static_cast<uint32_t>(-1));
  uint32_t first = 0;
  for (const auto& model : spec.models) {
    PutU32(&out, first);
    first += static_cast<uint32_t>(model.size());
  }
  // The closing total lets a model's state count be taken as the next entry minus its own. Models
  // of two and one states give -2, -1, 0, 2, 3.
  PutU32(&out, first);
  at.reg_tree_length = out.size();
  PutU16(&out, static_cast<uint16_t>(spec.reg_tree.size()));
  out.insert(out.end(), spec.reg_tree.begin(), spec.reg_tree.end());
  // One byte for each silence and regular Gaussian, cycling through 0 to 4; garbage Gaussians get
  // none.
  for (uint32_t g = 0; g < b; ++g) PutU8(&out, g % 5);
  PadTo(&out, 4, at.body);
  at.end = out.size();
  if (layout != nullptr) *layout = at;
  return out;
}

}  // namespace testkit
