// Writer of the recogniser's confidence model ("CRJVSR"), from its layout:
// SXHD header (tag "CRJVSR", version 1, dimension at 32); u32 S at 164; the
// embedded "FAM" container (160 + S bytes) at 168; u32 language count; per
// language (u32 id, u32 second value, u32 block offset); the language blocks,
// each at the previous block's start (the first: the end of the entries) plus
// its offset. Block: u32 G, P, N, M; N + 1 u32 state offsets (16-bit units);
// the competing table (u16); u16 A, B, third value, 2W; P rows of W i16.
//
//   testkit::ConfidenceSpec spec;
//   spec.fam = testkit::WriteFam(fam_spec);
//   spec.languages.push_back(testkit::ConfidenceLanguage::Uniform(4, 1, {1, 1, 1}));
//   std::vector<uint8_t> block = testkit::WriteConfidenceModel(spec);
//
// Hostile variants come from the knobs (any count, offset or value may be set
// by hand; padding before a block puts A, B and 2W at odd offsets). Test-kit
// code: heap only, one thread.
#ifndef TOOLS_TESTKIT_SPEECH_SPEECH_CONFIDENCE_MODEL_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_SPEECH_CONFIDENCE_MODEL_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct ConfidenceLanguage {
  uint32_t id = 0;
  uint32_t second = 0;
  uint32_t padding_before = 0;     // bytes between the previous block (or the entries) and this one
  int64_t block_offset = -1;       // -1: computed from the padding
  uint32_t g = 1;                  // confusable Gaussians listed per Gaussian
  uint32_t p = 0, n = 0, m = 0;
  std::vector<uint32_t> state_offsets;   // N + 1, in 16-bit units
  std::vector<uint16_t> competing;       // 4G per Gaussian
  uint16_t a = 1, b = 1, third = 0;
  uint16_t twice_w = 6;
  std::vector<std::vector<int16_t>> rows;  // P rows of W values

  // `gaussians[s]` Gaussians per state; every Gaussian lists itself as its
  // confusable and anti pairs; rows (mean, weight, constant) = `row` for
  // every phone, one state per phone.
  static ConfidenceLanguage Uniform(uint32_t id, const std::vector<uint32_t>& gaussians,
                                    const std::vector<int16_t>& row);
};

struct ConfidenceSpec {
  std::string tag = "CRJVSR";
  int16_t version = 1;
  uint32_t dimension = 36;
  std::vector<uint8_t> fam;             // the embedded FAM container
  int64_t language_count = -1;          // -1: the number of languages
  std::vector<ConfidenceLanguage> languages;
};

struct ConfidenceLayout {
  std::vector<size_t> blocks;           // start of each language block
  std::vector<size_t> scale;            // offset of A in each block
  size_t language_count = 0;
};

std::vector<uint8_t> WriteConfidenceModel(const ConfidenceSpec& spec, ConfidenceLayout* layout = nullptr);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_SPEECH_CONFIDENCE_MODEL_WRITER_H_
