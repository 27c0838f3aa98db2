// Writers of the recogniser's acoustic model ("DTM" container with its
// model-set and phone-model blocks) and of the speaker mean file, from their
// layout descriptions:
//   DTM: SXHD header (tag "DTM", version 2, dimension at 32), i32 set count
//     at 36, six u32 language numbers at 40, six u32 set offsets at 64.
//   Model set: "Vocrel", u32 model identifier at 24, u32 adaptation offset
//     at 28 (from the set block), the phone-model block at 32.
//   Phone-model block: P, D and the filler flag at 8..10, section offsets at
//     12 (questions), 16 (trees) and 20 (Gaussians), then the sections and
//     the adaptation section.
//   Speaker mean file: u32 identifier, u8 D, u32 K, D shift bytes, D i8
//     offsets, per tied state u8 count and count x D mean bytes.
//
//   testkit::PhoneModelSpec phone = testkit::PhoneModelSpec::Simple(4, 3, true);
//   phone.states[0].gaussians.push_back(...);
//   testkit::DtmSpec dtm;
//   dtm.sets.push_back({26, 0xABCD, phone});
//   std::vector<uint8_t> block = testkit::WriteDtm(dtm);
//
// Test-kit code: heap only, one thread.
#ifndef TOOLS_TESTKIT_SPEECH_SPEECH_PHONE_MODEL_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_SPEECH_PHONE_MODEL_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct PhoneGaussianBytes {
  uint8_t constant = 0;
  std::vector<uint8_t> means;       // D bytes
  std::vector<uint8_t> precisions;  // D bytes
};

struct PhoneTiedState {
  std::vector<PhoneGaussianBytes> gaussians;
};

struct PhoneQuestion {
  char side = 'L';
  std::vector<uint8_t> phones;
};

struct PhoneTreeNode {
  static constexpr uint8_t kLeaf = 253;
  static constexpr uint8_t kFirstChild = 254;
  uint8_t code = kLeaf;   // or a question number
  uint32_t leaf = 0;      // tied state of a leaf
  uint16_t yes = 0;       // child when the neighbour is in the question's list (254: the child)
  uint16_t no = 0;
};

struct PhoneModelSpec {
  uint8_t phonemes = 0;           // P
  uint8_t dimension = 36;
  bool filler = false;
  std::vector<PhoneQuestion> questions;
  uint16_t states_per_phone = 1;  // S
  std::vector<uint16_t> roots;    // (P + filler) x S
  std::vector<PhoneTreeNode> nodes;
  std::vector<int32_t> feature_offsets;
  std::vector<uint32_t> precision_bases;   // D + 1 (the last for constants)
  std::vector<uint8_t> feature_shifts;
  std::vector<uint8_t> precision_scales;   // D + 1
  std::vector<PhoneTiedState> states;      // K
  uint32_t adapt_model_size = 0;
  uint32_t adapt_value = 0;
  std::vector<uint16_t> adapt_table;
  std::vector<uint8_t> adapt_data;

  // Phone p's state j is tied state p x S + j through one leaf node each
  // (rows end early nowhere); scaling tables filled with one value each;
  // tied states without Gaussians.
  static PhoneModelSpec Simple(uint8_t phonemes, uint16_t states_per_phone, bool filler);
  // Appends a leaf node and returns its number.
  uint16_t AddLeaf(uint32_t tied_state);
};

// The mean byte that reads back as `mean` (feature units) with the shift and
// offset of its dimension: round(mean x 2^shift - offset), clamped to 0..255.
uint8_t QuantisePhoneMean(double mean, uint8_t shift, int32_t offset);

struct ModelSetSpec {
  uint32_t language = 0;
  uint32_t model_identifier = 0;
  PhoneModelSpec phone;
  std::string tag = "Vocrel";
};

struct DtmSpec {
  std::string tag = "DTM";
  int16_t version = 2;
  uint32_t dimension = 36;
  int32_t set_count = -1;  // -1: the number of sets
  std::vector<ModelSetSpec> sets;
};

// Offsets (from the block start) of each set block, for hostile edits.
std::vector<uint8_t> WriteDtm(const DtmSpec& spec, std::vector<size_t>* set_offsets = nullptr);
std::vector<uint8_t> WritePhoneModelBlock(const PhoneModelSpec& spec, uint32_t* adapt_offset_in_block);

struct SpeakerMeanSpec {
  uint32_t model_identifier = 0;
  uint8_t dimension = 36;
  uint32_t states = 0;
  std::vector<int8_t> feature_shifts;
  std::vector<int8_t> feature_offsets;
  // Per tied state, per Gaussian, D signed mean bytes.
  std::vector<std::vector<std::vector<int8_t>>> means;
};

std::vector<uint8_t> WriteSpeakerMeans(const SpeakerMeanSpec& spec);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_SPEECH_PHONE_MODEL_WRITER_H_
