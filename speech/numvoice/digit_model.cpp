/*
 * Loads a block of Gaussian-mixture states and scores feature vectors against them. The built-in
 * block is checked first and fixes the dimension, shifts, offsets and Gaussian counts; a file or
 * memory block may then replace the body, provided its counts agree. Scoring relies on that check
 * and reads the raw little-endian records without further bounds tests. State 0 is special: its
 * last Gaussians are kept out of the ordinary score and serve the silence test, and its first ones
 * are treated according to the recognition side.
 */
#include "speech/numvoice/digit_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace numvoice {

namespace {

constexpr size_t kHead = 16;

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// Returns the raw bits; callers cast to int16_t where the stored value is signed.
uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                                                std::min<int64_t>(std::numeric_limits<int32_t>::max(), v)));
}

// Walks the body's records as the head describes them; false when they do
// not fit or disagree with the index tables.
bool ReadShape(const DigitBuiltIn& b, DigitModel* m) {
  // The minimum size also keeps b.size - kHead below from wrapping round.
  if (b.block == nullptr || b.size < kHead + 16) return false;
  m->body_size = U32(b.block);
  m->models = U32(b.block + 4);
  m->states = U32(b.block + 8);
  m->gaussians = U32(b.block + 12);
  if (m->body_size < 16 || m->body_size > b.size - kHead || m->models == 0 || m->states < 2 ||
      m->states > 0xFFFF || m->models > 0xFFFF)
    return false;
  const uint8_t* body = b.block + kHead;
  m->dimension = static_cast<int32_t>(U32(body + 4));
  m->feature_shift = static_cast<int32_t>(U32(body + 8));
  m->score_shift = static_cast<int32_t>(U32(body + 12));
  if (m->dimension < 1 || m->dimension > 64 || m->feature_shift < 0 || m->feature_shift > 8 ||
      m->score_shift < 6 || m->score_shift > 30)
    return false;
  // Three 16-bit tables follow the body, from its size rounded down to a multiple of 4: state
  // offsets, model offsets and first states. Offsets count 2-byte units, hence the doubling.
  size_t tables = kHead + (m->body_size & ~3u);
  if (tables + 2ull * (m->states + 2ull * m->models) > b.size) return false;
  m->state_offset.assign(m->states, 0);
  m->model_offset.assign(m->models, 0);
  m->first_state.assign(m->models, 0);
  m->model_states.assign(m->models, 0);
  m->state_gaussians.assign(m->states, 0);
  for (uint32_t s = 0; s < m->states; ++s) m->state_offset[s] = 2 * U16(b.block + tables + 2 * s);
  for (uint32_t k = 0; k < m->models; ++k) {
    m->model_offset[k] = 2 * U16(b.block + tables + 2 * m->states + 2 * k);
    m->first_state[k] = U16(b.block + tables + 2 * (m->states + m->models) + 2 * k);
  }
  uint64_t total = 0;
  for (uint32_t s = 0; s < m->states; ++s) {
    uint32_t at = m->state_offset[s];
    if (at + 4ull > m->body_size) return false;
    uint32_t g = U32(body + at);
    // A state record is a 4-byte count, then means and precisions (2 bytes each per dimension)
    // Gaussian by Gaussian, then a 4-byte constant for each. Two Gaussians of dimension 36 take 4
    // + 2 * 148 = 300 bytes.
    uint64_t bytes = 4 + g * (4ull * m->dimension + 4);
    if (g == 0 || at + bytes > m->body_size) return false;
    m->state_gaussians[s] = g;
    total += g;
  }
  // State 0 must have Gaussians beyond the reserved ones, or the subtractions in the scoring code
  // would leave none or wrap.
  if (total != m->gaussians || m->state_gaussians[0] <= kDigitSpeechTestGaussians) return false;
  for (uint32_t k = 0; k < m->models; ++k) {
    if (m->model_offset[k] + 4ull > m->body_size) return false;
    uint32_t count = U32(body + m->model_offset[k]);
    // A model may not start at state 0, which is scored by its own rules.
    if (count == 0 || m->first_state[k] == 0 || m->first_state[k] + static_cast<uint64_t>(count) > m->states)
      return false;
    m->model_states[k] = count;
  }
  return true;
}

// Gaussian counts of a loaded body must be the built-in ones.
bool SameShape(const DigitModel& m, const uint8_t* body) {
  for (uint32_t s = 0; s < m.states; ++s) {
    // Record sizes follow from the counts, so equal counts keep the offsets and bounds found by
    // ReadShape valid for the new body.
    if (U32(body + m.state_offset[s]) != m.state_gaussians[s]) return false;
  }
  for (uint32_t k = 0; k < m.models; ++k) {
    const uint8_t* builtin_body = m.builtin.block + kHead;
    if (U32(body + m.model_offset[k]) != U32(builtin_body + m.model_offset[k])) return false;
  }
  return true;
}

int32_t GaussianValue(const DigitModel& m, const uint8_t* state, uint32_t g, uint32_t count, const int32_t* x,
                      bool shifted = false) {
  const uint8_t* means = state + 4 + g * 4ull * m.dimension;
  const uint8_t* precisions = means + 2ull * m.dimension;
  // The distance is summed in 64 bits and saturates: features from a stored
  // block may be far outside what the front end gives.
  int64_t d = 0;
  for (int32_t k = 0; k < m.dimension; ++k) {
    // Features are raised to the scale of the means, unless the caller has done so, and the
    // distance is brought back by twice the shift. With shift 4, feature 5 becomes 80; against
    // mean 72 and precision 10 that gives 640, and 640 >> 8 = 2.
    int64_t value = shifted ? x[k] : static_cast<int64_t>(x[k]) * (int64_t{1} << m.feature_shift);
    int64_t diff = value - static_cast<int16_t>(U16(means + 2 * k));
    int64_t precision = static_cast<int16_t>(U16(precisions + 2 * k));
    int64_t square = 0, term = 0;
    if (__builtin_mul_overflow(diff, diff, &square) || __builtin_mul_overflow(square, precision, &term)) {
      term = precision >= 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    if (__builtin_add_overflow(d, term, &d)) {
      d = term > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
  }
  d >>= 2 * m.feature_shift;
  // The constants lie behind the means and precisions of all the Gaussians, so finding one needs
  // the state's count.
  int32_t constant = static_cast<int32_t>(U32(state + 4 + count * 4ull * m.dimension + 4ull * g));
  int64_t v = 0;
  if (__builtin_sub_overflow(static_cast<int64_t>(constant), d, &v)) {
    // d is subtracted, so a large positive distance saturates towards the lowest score.
    v = d > 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return Saturate(v);
}

}  // namespace

int32_t DigitAddScore(int32_t a, int32_t b) {
  // The mark has to survive accumulation; adding to it could turn it into an ordinary score.
  if (a == kDigitImpossible) return kDigitImpossible;
  return Saturate(static_cast<int64_t>(a) + b);
}

bool DigitBuiltInValid(const DigitBuiltIn& builtin) {
  DigitModel probe;
  return ReadShape(builtin, &probe);
}

// Everything is built in a separate model and moved over at the end, so a failed load leaves the
// target as it was. A path takes precedence over a block, and a block must hold 4 + body_size
// bytes.
int32_t DigitModelLoad(DigitModel* m, const DigitBuiltIn& builtin, int32_t language, int32_t recognition_side,
                       const char* path, const uint8_t* block) {
  if (language < 0 || language > kDigitMaxLanguage) return kDigitErrLanguage;
  if (m->loaded) return kDigitErrState;
  DigitModel fresh;
  fresh.builtin = builtin;
  if (!ReadShape(builtin, &fresh)) return kDigitErrModelFile;
  const uint8_t* builtin_body = builtin.block + kHead;
  fresh.body.assign(builtin_body, builtin_body + fresh.body_size);
  if (path != nullptr) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return kDigitErrModelFile;
    uint8_t head[4];
    bool ok = std::fread(head, 1, 4, file) == 4;
    // A first word other than the checksum is no error: the built-in body stays in use. A file
    // that matches but is too short or has other counts does fail the load.
    if (ok && U32(head) == builtin.checksum) {
      std::vector<uint8_t> loaded(fresh.body_size);
      ok = std::fread(loaded.data(), 1, loaded.size(), file) == loaded.size();
      if (ok && !SameShape(fresh, loaded.data())) ok = false;
      if (ok) fresh.body = std::move(loaded);
    }
    std::fclose(file);
    if (!ok) return kDigitErrModelFile;
  } else if (block != nullptr && U32(block) == builtin.checksum) {
    if (!SameShape(fresh, block + 4)) return kDigitErrModelFile;
    fresh.body.assign(block + 4, block + 4 + fresh.body_size);
  }
  fresh.language = static_cast<int16_t>(language);
  fresh.recognition_side = recognition_side;
  fresh.loaded = true;
  *m = std::move(fresh);
  return 0;
}

namespace {

int32_t StateScore(const DigitModel& m, uint32_t state, const int32_t* x, int32_t* best, bool shifted) {
  if (best != nullptr) *best = -1;
  if (!m.loaded || state >= m.states) return kDigitImpossible;
  const uint8_t* record = m.body.data() + m.state_offset[state];
  uint32_t count = m.state_gaussians[state];
  uint32_t first = 0, end = count;
  if (state == 0) {
    end = count - kDigitSpeechTestGaussians;
    // With recognition side 0 the first garbage_count Gaussians are skipped; otherwise they
    // compete with the penalty added. If that leaves none, the state is impossible.
    if (m.recognition_side == 0) first = std::min<uint32_t>(m.builtin.garbage_count, end);
  }
  int32_t top = kDigitImpossible;
  bool found = false;
  for (uint32_t g = first; g < end; ++g) {
    int64_t v = GaussianValue(m, record, g, count, x, shifted);
    if (state == 0 && g < static_cast<uint32_t>(m.builtin.garbage_count) && m.recognition_side != 0) {
      v += m.garbage_penalty;
    }
    // Scores of zero or more are passed over, so a found score is negative. On a tie the lower
    // index stays in best.
    if (v >= 0) continue;
    int32_t value = Saturate(v);
    if (!found || value > top) {
      top = value;
      found = true;
      if (best != nullptr) *best = static_cast<int32_t>(g);
    }
  }
  return top;
}

}  // namespace

int32_t DigitModelStateScore(const DigitModel& m, uint32_t state, const int32_t* x, int32_t* best) {
  return StateScore(m, state, x, best, false);
}

int32_t DigitModelStateScoreShifted(const DigitModel& m, uint32_t state, const int32_t* shifted, int32_t* best) {
  return StateScore(m, state, shifted, best, true);
}

int32_t DigitModelEmission(const DigitModel& m, uint32_t state, const int32_t* x) {
  // ReadShape admits no score_shift below 6, so the shift count cannot be negative. With
  // score_shift 10, a score of -1600 becomes -100.
  return DigitModelStateScore(m, state, x, nullptr) >> (m.score_shift - 6);
}

// Compares the best ordinary Gaussian of state 0 with the best reserved one. It needs a loaded
// model, as the record is read without a check.
int32_t DigitModelDetectSILFea(const DigitModel& m, const int32_t* x) {
  const uint8_t* record = m.body.data() + m.state_offset[0];
  uint32_t count = m.state_gaussians[0];
  int32_t a = kDigitImpossible, s = kDigitImpossible;
  for (uint32_t g = 0; g < count; ++g) {
    int32_t v = GaussianValue(m, record, g, count, x);
    if (v >= 0) continue;
    int32_t& target = g < count - kDigitSpeechTestGaussians ? a : s;
    target = std::max(target, v);
  }
  // The ordinary side must lead by 3 after the shift: -20480 gives -10, which wins against -26624
  // (-13) but not against -24576 (-12). If neither side has a score, the result is 0.
  return (a >> 11) - 3 >= (s >> 11) ? 1 : 0;
}

DigitMapper DigitMapperFor(uint32_t models, uint32_t plus_index, uint32_t end_index) {
  DigitMapper mapper;
  // The model count tells which extra models exist. With plus_index 11 and end_index 12, 13 models
  // have both, 12 have the plus alone, and 11 leave the mapper as constructed.
  if (models == plus_index + 2 || models == end_index + 1) {
    mapper.has_end = true;
    mapper.has_plus = true;
  } else if (models == plus_index + 1) {
    mapper.has_plus = true;
  }
  return mapper;
}

}  // namespace numvoice
