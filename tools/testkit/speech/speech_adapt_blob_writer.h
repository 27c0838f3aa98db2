// Writer of the recogniser's utterance feature blob for speaker adaptation,
// from its layout (little-endian): u32 total size, u32 slot, u32 dimension,
// u16 unit count L, L x u32 units, u32 frame count F, u32 noise condition
// count C, then F x (C + 1) x D feature bytes. Every field can be set apart
// from the content for hostile blobs.
//
// Test-kit code: header only, heap only.
#ifndef TOOLS_TESTKIT_SPEECH_SPEECH_ADAPT_BLOB_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_SPEECH_ADAPT_BLOB_WRITER_H_

#include <cstdint>
#include <utility>
#include <vector>

namespace testkit {

struct AdaptBlobSpec {
  uint32_t slot = 0;
  uint32_t dimension = 36;
  std::vector<uint32_t> units;
  uint32_t conditions = 2;
  // Per frame, per channel (C + 1), D values (their low bytes are written).
  std::vector<std::vector<std::vector<int32_t>>> frames;
  // Overrides of the written fields (-1 keeps the true value).
  int64_t size_field = -1;
  int64_t unit_count_field = -1;
  int64_t frame_count_field = -1;
};

inline std::vector<uint8_t> WriteAdaptBlob(const AdaptBlobSpec& spec) {
  std::vector<uint8_t> out;
  auto put = [&out](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(0, 4);
  put(spec.slot, 4);
  put(spec.dimension, 4);
  put(spec.unit_count_field >= 0 ? static_cast<uint64_t>(spec.unit_count_field) : spec.units.size(), 2);
  for (uint32_t u : spec.units) put(u, 4);
  put(spec.frame_count_field >= 0 ? static_cast<uint64_t>(spec.frame_count_field) : spec.frames.size(), 4);
  put(spec.conditions, 4);
  for (const auto& frame : spec.frames) {
    for (const auto& channel : frame) {
      for (int32_t v : channel) out.push_back(static_cast<uint8_t>(v));
    }
  }
  const uint64_t size = spec.size_field >= 0 ? static_cast<uint64_t>(spec.size_field) : out.size();
  for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(size >> (8 * i));
  return out;
}

// An utterance of `units` whose frames sit in turn on the given feature
// dimension with `value` (the same on all three channels).
inline AdaptBlobSpec AdaptBlobOnDims(uint32_t slot, const std::vector<uint32_t>& units,
                                     const std::vector<std::pair<int, int>>& runs, int32_t value) {
  AdaptBlobSpec spec;
  spec.slot = slot;
  spec.units = units;
  for (const auto& run : runs) {
    for (int f = 0; f < run.second; ++f) {
      std::vector<int32_t> v(spec.dimension, 0);
      v[static_cast<size_t>(run.first)] = value;
      spec.frames.push_back({v, v, v});
    }
  }
  return spec;
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_SPEECH_ADAPT_BLOB_WRITER_H_
