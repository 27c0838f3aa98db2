// Writers of the recogniser's model blocks, from their layout descriptions
// (never through the readers), so the readers are tested against bytes they
// did not produce:
//   - SxhdHeader: the common container header, any tag and version
//     ("SXHD", payload offset at 8, tag at 12, i16 version at 20, u32
//     dimension at 32), zero-filled to the header size asked for;
//   - WriteFam: a "FAM" container (version 4) with its "CSTT100" state-pool
//     body: languages, states (garbage -2, silence -1, regular 0...), models,
//     shift tables, Gaussian area, model state table and regression data.
//   - the "DTM" acoustic model, the speaker mean file and the "FixSimV1"
//     voice-detection model: see speech_phone_model_writer.h and
//     speech_sim_model_writer.h.
//
//   testkit::FamSpec spec = testkit::FamSpec::Uniform(36);
//   spec.models = {{state_a, state_b}, {state_c}};
//   std::vector<uint8_t> block = testkit::WriteFam(spec);
//
// Hostile variants come from the knobs of the specs (markers, counts,
// offsets, shifts) or from editing the bytes afterwards; FamLayout reports
// where the body's fields landed. Test-kit code: heap only, one thread.
#ifndef TOOLS_TESTKIT_SPEECH_SPEECH_MODEL_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_SPEECH_MODEL_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

// Little-endian appends shared by the speech writers.
void PutU8(std::vector<uint8_t>* out, uint32_t v);
void PutU16(std::vector<uint8_t>* out, uint32_t v);
void PutU32(std::vector<uint8_t>* out, uint32_t v);
void PutAt32(std::vector<uint8_t>* out, size_t offset, uint32_t v);
void PadTo(std::vector<uint8_t>* out, size_t multiple, size_t from = 0);

std::vector<uint8_t> SxhdHeader(const std::string& tag, int16_t version, uint32_t payload_offset,
                                uint32_t dimension, size_t header_size = 160);

struct FamGaussian {
  int16_t constant = 0;
  std::vector<int16_t> means;       // D values
  std::vector<int16_t> precisions;  // D values
};

struct FamState {
  std::vector<FamGaussian> gaussians;
};

struct FamLanguage {
  uint32_t id = 0;
  uint32_t phoneme_base = 0;
  uint32_t first_model = 0;
};

struct FamSpec {
  std::string tag = "FAM";              // written into the 8-byte field as given (up to 8 bytes)
  int16_t version = 4;
  uint32_t payload_offset = 160;
  std::string section = "CSTT100";
  uint32_t dimension = 36;
  std::vector<FamLanguage> languages;   // the sentinel (one past the last model) is added
  uint32_t marker = 0x31544D46;
  uint32_t second_marker_xor = 0;       // non-zero: the later markers differ
  uint32_t third_marker_xor = 0;
  uint32_t kept[2] = {0x11223344, 0x55667788};
  std::vector<int16_t> feature_shifts;
  std::vector<int16_t> distance_shifts;
  int16_t score_shift = 10;             // P
  int16_t output_shift = 2;             // Q
  FamState garbage;
  FamState silence;
  std::vector<std::vector<FamState>> models;
  std::vector<uint8_t> reg_tree = {1, 2, 3};

  // Shifts filled for `dimension` dimensions, no states.
  static FamSpec Uniform(uint32_t dimension, int16_t feature_shift = 2, int16_t distance_shift = 6);
  // Number of Gaussians of the silence and regular states (the garbage
  // state's ids start there).
  uint32_t GaussiansBeforeGarbage() const;
};

// Where the body's fields landed (offsets from the block start).
struct FamLayout {
  size_t body = 0;
  size_t languages = 0;
  size_t counts = 0;           // M, then K
  size_t second_marker = 0;
  size_t state_offsets = 0;
  size_t gaussian_words = 0;   // the u32 G
  size_t gaussian_area = 0;
  size_t third_marker = 0;
  size_t model_states = 0;
  size_t reg_tree_length = 0;
  size_t end = 0;
};

std::vector<uint8_t> WriteFam(const FamSpec& spec, FamLayout* layout = nullptr);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_SPEECH_MODEL_WRITER_H_
