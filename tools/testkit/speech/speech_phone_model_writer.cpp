/*
 * Builds the acoustic model container and the speaker mean file as bytes. WriteDtm lays down an
 * 88-byte header, then for each set a 32-byte head followed by the block from
 * WritePhoneModelBlock, filling in the header's offset slots as the sets are placed. The phone
 * block works the same way on a smaller scale: its sections are appended in order and their starts
 * patched into a fixed head. PhoneModelSpec::Simple prepares a regular spec whose tied states
 * still need Gaussians, and QuantisePhoneMean produces mean bytes for them.
 */
#include "tools/testkit/speech/speech_phone_model_writer.h"

#include <cmath>
#include <cstring>

#include "tools/testkit/speech/speech_model_writer.h"

namespace testkit {

// Each leaf is added in tied-state order, so root, node and tied state share one number. With 4
// phonemes, 3 states and a filler there are 5 rows and 15 leaves; phone 2, state 1 is number 2 x 3
// + 1 = 7. The scaling tables are sized from the default dimension, so changing it afterwards
// means resizing them too.
PhoneModelSpec PhoneModelSpec::Simple(uint8_t phonemes, uint16_t states_per_phone, bool filler) {
  PhoneModelSpec spec;
  spec.phonemes = phonemes;
  spec.filler = filler;
  spec.states_per_phone = states_per_phone;
  const uint32_t rows = phonemes + (filler ? 1u : 0u);
  for (uint32_t p = 0; p < rows; ++p) {
    for (uint16_t j = 0; j < states_per_phone; ++j) spec.roots.push_back(spec.AddLeaf(p * states_per_phone + j));
  }
  spec.feature_offsets.assign(spec.dimension, -128);
  spec.precision_bases.assign(spec.dimension + 1u, 100);
  spec.feature_shifts.assign(spec.dimension, 1);
  spec.precision_scales.assign(spec.dimension + 1u, 8);
  // The extra last entry scales the constants, not a dimension.
  spec.precision_scales[spec.dimension] = 4;
  spec.states.resize(rows * states_per_phone);
  return spec;
}

// Node numbers are 16 bits wide in the roots and child links, which limits a spec to 65536 nodes.
uint16_t PhoneModelSpec::AddLeaf(uint32_t tied_state) {
  PhoneTreeNode node;
  node.code = PhoneTreeNode::kLeaf;
  node.leaf = tied_state;
  nodes.push_back(node);
  return static_cast<uint16_t>(nodes.size() - 1);
}

// With shift 1 and offset -128, a mean of 20 becomes 40 + 128 = 168. Clamping comes before the
// cast because converting an out-of-range double to uint8_t is undefined.
uint8_t QuantisePhoneMean(double mean, uint8_t shift, int32_t offset) {
  const double v = std::round(mean * std::ldexp(1.0, shift) - offset);
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

std::vector<uint8_t> WritePhoneModelBlock(const PhoneModelSpec& spec, uint32_t* adapt_offset_in_block) {
  // Bytes 12 to 23 stay zero until the start of each section is known.
  std::vector<uint8_t> out(24, 0);
  out[8] = spec.phonemes;
  out[9] = spec.dimension;
  out[10] = spec.filler ? 1 : 0;

  PutAt32(&out, 12, static_cast<uint32_t>(out.size()));
  PutU16(&out, static_cast<uint32_t>(spec.questions.size()));
  std::vector<uint8_t> records;
  for (const PhoneQuestion& q : spec.questions) {
    // Offsets count from the first question record, not from the block. A question with three
    // phones takes five bytes, so the next one starts at 5.
    PutU16(&out, static_cast<uint32_t>(records.size()));
    records.push_back(static_cast<uint8_t>(q.side));
    records.push_back(static_cast<uint8_t>(q.phones.size()));
    records.insert(records.end(), q.phones.begin(), q.phones.end());
  }
  out.insert(out.end(), records.begin(), records.end());

  PutAt32(&out, 16, static_cast<uint32_t>(out.size()));
  PutU16(&out, spec.states_per_phone);
  PutU16(&out, static_cast<uint32_t>(spec.nodes.size()));
  for (uint16_t r : spec.roots) PutU16(&out, r);
  PadTo(&out, 4);
  for (const PhoneTreeNode& n : spec.nodes) {
    // Both forms fill four bytes, so node n sits at 4 x n in the table; the codes that tell them
    // apart follow in an array of their own.
    if (n.code == PhoneTreeNode::kLeaf) {
      PutU32(&out, n.leaf);
    } else {
      PutU16(&out, n.yes);
      PutU16(&out, n.no);
    }
  }
  for (const PhoneTreeNode& n : spec.nodes) PutU8(&out, n.code);

  PutAt32(&out, 20, static_cast<uint32_t>(out.size()));
  PutU32(&out, static_cast<uint32_t>(spec.states.size()));
  std::vector<uint8_t> state_records;
  std::vector<uint32_t> offsets;
  for (const PhoneTiedState& s : spec.states) {
    // Relative to the first state record, which comes after the offsets and the scaling tables. A
    // state without Gaussians still takes its one count byte.
    offsets.push_back(static_cast<uint32_t>(state_records.size()));
    state_records.push_back(static_cast<uint8_t>(s.gaussians.size()));
    for (const PhoneGaussianBytes& g : s.gaussians) state_records.push_back(g.constant);
    for (const PhoneGaussianBytes& g : s.gaussians) {
      state_records.insert(state_records.end(), g.means.begin(), g.means.end());
      state_records.insert(state_records.end(), g.precisions.begin(), g.precisions.end());
    }
  }
  for (uint32_t o : offsets) PutU32(&out, o);
  for (int32_t v : spec.feature_offsets) PutU32(&out, static_cast<uint32_t>(v));
  for (uint32_t v : spec.precision_bases) PutU32(&out, v);
  out.insert(out.end(), spec.feature_shifts.begin(), spec.feature_shifts.end());
  out.insert(out.end(), spec.precision_scales.begin(), spec.precision_scales.end());
  out.insert(out.end(), state_records.begin(), state_records.end());

  PadTo(&out, 4);
  // The adaptation offset counts from the model-set block, 32 bytes earlier.
  *adapt_offset_in_block = static_cast<uint32_t>(out.size()) + 32;
  PutU32(&out, spec.adapt_model_size);
  PutU32(&out, spec.adapt_value);
  PutU32(&out, static_cast<uint32_t>(spec.adapt_table.size()));
  PutU32(&out, 0);
  for (uint16_t v : spec.adapt_table) PutU16(&out, v);
  out.insert(out.end(), spec.adapt_data.begin(), spec.adapt_data.end());
  PadTo(&out, 4);
  return out;
}

std::vector<uint8_t> WriteDtm(const DtmSpec& spec, std::vector<size_t>* set_offsets) {
  std::vector<uint8_t> out = SxhdHeader(spec.tag, spec.version, 0, spec.dimension, 88);
  // A set_count of zero or more is written as it stands, even when it disagrees with the sets; a
  // negative one selects the real number.
  const int32_t count = spec.set_count >= 0 ? spec.set_count : static_cast<int32_t>(spec.sets.size());
  PutAt32(&out, 36, static_cast<uint32_t>(count));
  if (set_offsets != nullptr) set_offsets->clear();
  // The header has six language slots at 40 to 63 and six offset slots at 64 to 87.
  for (size_t i = 0; i < spec.sets.size() && i < 6; ++i) {
    const ModelSetSpec& set = spec.sets[i];
    PutAt32(&out, 40 + 4 * i, set.language);
    // Padding must come before the offset is taken, so that the slot points at the set's head and
    // not at the filler bytes.
    PadTo(&out, 4);
    const size_t at = out.size();
    PutAt32(&out, 64 + 4 * i, static_cast<uint32_t>(at));
    if (set_offsets != nullptr) set_offsets->push_back(at);
    std::vector<uint8_t> head(32, 0);
    std::memcpy(head.data(), set.tag.data(), set.tag.size() < 6 ? set.tag.size() : 6);
    uint32_t adapt = 0;
    // Written before the head is finished, because the head stores the adaptation offset that this
    // call reports.
    const std::vector<uint8_t> phone = WritePhoneModelBlock(set.phone, &adapt);
    PutAt32(&head, 24, set.model_identifier);
    PutAt32(&head, 28, adapt);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), phone.begin(), phone.end());
  }
  return out;
}

// Fields are packed without padding, so the u32 state count sits at byte 5. That count comes from
// the spec and not from the number of mean lists.
std::vector<uint8_t> WriteSpeakerMeans(const SpeakerMeanSpec& spec) {
  std::vector<uint8_t> out;
  PutU32(&out, spec.model_identifier);
  PutU8(&out, spec.dimension);
  PutU32(&out, spec.states);
  for (int8_t v : spec.feature_shifts) PutU8(&out, static_cast<uint8_t>(v));
  for (int8_t v : spec.feature_offsets) PutU8(&out, static_cast<uint8_t>(v));
  for (const auto& state : spec.means) {
    PutU8(&out, static_cast<uint32_t>(state.size()));
    for (const auto& gaussian : state) {
      for (int8_t v : gaussian) PutU8(&out, static_cast<uint8_t>(v));
    }
  }
  return out;
}

}  // namespace testkit
