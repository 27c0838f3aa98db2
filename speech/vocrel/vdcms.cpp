/*
 * Removes a running mean from feature vectors, frame by frame, with a separate mean for each sound
 * class. A FixSimV1 file is first walked and checked as a whole, then copied and indexed into a
 * Gaussian model whose state 0 is silence and whose other states belong to words. A Viterbi
 * decoder over that model names the class of the current frame, and this class selects the mean
 * that is updated and subtracted. Class 0 is silence and class w + 1 is word w, in the decoder and
 * in the mean table alike. Without a model, frames go to class 0. The start flag restarts the
 * decoder and folds finished averages into the long-term means.
 */
#include "speech/vocrel/vdcms.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "speech/vocrel/fix_arith.h"

namespace vocrel {
namespace {

// Also the size of the weight array on StateMean's stack; kMaxDimension likewise sizes the stack
// vectors below. Walk enforces both limits, so code working on a loaded model does not check them
// again.
constexpr int32_t kMaxGaussPerState = 256;
constexpr int32_t kMaxStatesPerWord = 256;
constexpr int32_t kMaxWords = 0xFFFF;
constexpr int32_t kMaxDimension = 1024;
constexpr int64_t kTermLimit = int64_t{1} << 61;  // two of them still add within 64 bits

// What one walk over a "FixSimV1" file finds; valid only when `ok`.
struct SimLayout {
  bool ok = false;
  int32_t words = 0;
  int32_t dimension = 0;
  int32_t shifts[4] = {};
  // Includes the silence state in front of the words.
  int32_t states = 0;
  int32_t gaussians = 0;
  size_t end = 0;  // one past the last record, in bytes
};

// Keeps shifts of 32-bit values within their defined range.
bool ShiftOk(int32_t s) { return s >= 0 && s <= 31; }

// Checks one state record at `at`; adds its Gaussians.
bool WalkRecord(const ModelBlock& f, int32_t d, size_t* at, int32_t* gaussians) {
  int32_t n = 0;
  if (!f.I32(*at, &n) || n < 0 || n > kMaxGaussPerState) return false;
  const size_t words = 1 + 3 * static_cast<size_t>(n) + 2 * static_cast<size_t>(n) * d;
  if (!f.Has(*at, 4 * words)) return false;
  *at += 4 * words;
  *gaussians += n;
  return true;
}

// The layout is 32 bytes of header, one shift per dimension, the silence record, then for each
// word a state count and its records. Any failed check returns with ok still false. Later code
// indexes the data without further bounds checks, so a new field has to be checked here.
SimLayout Walk(const ModelBlock& f) {
  SimLayout l;
  if (!f.Has(0, 32) || std::memcmp(f.data, "FixSimV1", 8) != 0) return l;
  f.I32(8, &l.words);
  f.I32(12, &l.dimension);
  for (int i = 0; i < 4; ++i) f.I32(16 + 4 * i, &l.shifts[i]);
  if (l.words < 0 || l.words > kMaxWords || l.dimension < 1 || l.dimension > kMaxDimension) return l;
  if (!ShiftOk(l.shifts[0]) || !ShiftOk(l.shifts[1]) || !ShiftOk(l.shifts[3])) return l;
  const size_t d = static_cast<size_t>(l.dimension);
  if (!f.Has(32, 4 * d)) return l;
  for (size_t i = 0; i < d; ++i) {
    int32_t s = 0;
    f.I32(32 + 4 * i, &s);
    if (!ShiftOk(s)) return l;
  }
  size_t at = 32 + 4 * d;
  l.states = 1;
  if (!WalkRecord(f, l.dimension, &at, &l.gaussians)) return l;
  for (int32_t w = 0; w < l.words; ++w) {
    int32_t states = 0;
    if (!f.I32(at, &states) || states < 1 || states > kMaxStatesPerWord) return l;
    at += 4;
    for (int32_t s = 0; s < states; ++s) {
      if (!WalkRecord(f, l.dimension, &at, &l.gaussians)) return l;
    }
    l.states += states;
  }
  l.end = at;
  l.ok = true;
  return l;
}

// The rounding half of a shift (s3 is never used and may be anything).
int32_t Half(int32_t s) { return s <= 0 || s > 31 ? 0 : 1 << (s - 1); }

// floor(diff^2 x precision / 2^shift), saturated far beyond any real score.
int64_t DistanceTerm(int32_t x, int32_t mean, int32_t precision, int32_t shift) {
  const int64_t diff = static_cast<int64_t>(x) - mean;
  const uint64_t square = static_cast<uint64_t>(diff < 0 ? -diff : diff) * static_cast<uint64_t>(diff < 0 ? -diff : diff);
  const uint64_t magnitude = static_cast<uint64_t>(precision < 0 ? -static_cast<int64_t>(precision) : precision);
  // Dividing the limit instead of multiplying finds an overflow before it happens. The square
  // itself fits in 64 unsigned bits, since a difference of two 32-bit values stays below 2^32.
  if (magnitude != 0 && square > static_cast<uint64_t>(kTermLimit) / magnitude) {
    return (precision < 0 ? -kTermLimit : kTermLimit) >> shift;
  }
  // Rounds down for negative products too: a difference of 3 with precision 10 and shift 4 gives
  // 90 >> 4 = 5, with precision -10 it gives -6.
  return (static_cast<int64_t>(square) * precision) >> shift;
}

// Both inputs must lie within the limit. The result does as well, so sums can be chained over the
// dimensions.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  const int64_t sum = a + b;  // both within +-2^61: no overflow
  return sum > kTermLimit ? kTermLimit : (sum < -kTermLimit ? -kTermLimit : sum);
}

// Points at the Gaussian count that opens the record, or gives null for a state out of range.
const int32_t* Record(const FixSimModel* m, int32_t state) {
  if (m == nullptr || state < 0 || state >= m->num_states) return nullptr;
  return m->data + m->state_record[state];
}

// The Q8-weighted mean of one state, before the final scaling.
void StateMean(const FixSimModel* m, int32_t state, int64_t* mean) {
  const int32_t* r = Record(m, state);
  const int32_t n = r[0];
  const int32_t d = m->dimension;
  int64_t weights[kMaxGaussPerState];
  int64_t sum = 0;
  for (int32_t g = 0; g < n; ++g) {
    weights[g] = r[1 + g];
    sum += weights[g];
  }
  // Shifting the weights and their sum together keeps their ratio, apart from the low bits lost.
  if (sum > static_cast<int64_t>(n) * 65536) {
    for (int32_t g = 0; g < n; ++g) weights[g] >>= 8;
    sum >>= 8;
  }
  for (int32_t g = 0; g < n; ++g) weights[g] = sum > 0 ? (weights[g] * 256) / sum : 0;
  const int32_t* gauss = r + 1 + 3 * n;
  for (int32_t i = 0; i < d; ++i) {
    int64_t acc = 0;
    for (int32_t g = 0; g < n; ++g) acc += weights[g] * gauss[static_cast<size_t>(g) * 2 * d + i];
    mean[i] = (acc + 128) >> 8;
  }
}

// Takes a mean from the model's scale back to that of the incoming features, the reverse of
// FixSimModel_ScaleFea. With shift[0] = 4 and a dimension shift of 3, the value 100 becomes (100 +
// 8) >> 4 = 6, then 6 << 3 = 48.
void FinishMean(const FixSimModel* m, const int64_t* values, int32_t* mean) {
  for (int32_t i = 0; i < m->dimension; ++i) {
    const int32_t v = static_cast<int32_t>(values[i]);
    mean[i] = ShlWrap(AddWrap(v, m->half[0]) >> m->shift[0], m->dim_shift[i]);
  }
}

// Also used for a model whose arrays were only partly allocated. The struct goes last because it
// holds the other pointers.
void FreeModel(FixSimModel* m) {
  if (m == nullptr) return;
  MemMgr* mm = m->memory;
  MemRelease(mm, m->dim_shift);
  MemRelease(mm, m->data);
  MemRelease(mm, m->word_record);
  MemRelease(mm, m->word_first_state);
  MemRelease(mm, m->state_record);
  MemRelease(mm, m->state_first_gauss);
  MemRelease(mm, m->gauss_constant);
  MemRelease(mm, m);
}

// The state's score is that of its best Gaussian: half the squared distance plus a constant,
// negated. The variance flag chooses precisions and stored constants, or plain distances and one
// shared constant. If length is below the model dimension, only that many components are compared.
// x must already be scaled by FixSimModel_ScaleFea.
int32_t Score(const FixSimModel* m, int32_t state, const int32_t* x, int32_t length, int32_t* best_gaussian,
              bool variance) {
  if (best_gaussian != nullptr) *best_gaussian = -1;
  const int32_t* r = Record(m, state);
  if (r == nullptr || x == nullptr) return kSimScoreFloor;
  const int32_t s4 = m->shift[3];
  const int32_t n = r[0];
  // A state without Gaussians scores like one where no Gaussian beats the floor, with
  // best_gaussian left at -1.
  if (n == 0) return kSimScoreFloor >> s4;
  const int32_t d = length < m->dimension ? length : m->dimension;
  const int32_t* gauss = r + 1 + 3 * n;
  int64_t best = kSimScoreFloor;
  for (int32_t g = 0; g < n; ++g) {
    const int32_t* mean = gauss + static_cast<size_t>(g) * 2 * m->dimension;
    const int32_t* precision = mean + m->dimension;
    int64_t v;
    if (variance) {
      int64_t sum = 0;
      // Vector and mean both carry a factor of 2^shift[0], so their squared difference carries
      // 2^(2 * shift[0]), which is taken out here.
      for (int32_t i = 0; i < d; ++i) sum = SaturatingAdd(sum, DistanceTerm(x[i], mean[i], precision[i], 2 * m->shift[0]));
      // The s4 fractional bits are kept until the return, and the extra 1 halves the distance.
      // With shift[1] = 8 and s4 = 3 the shift is 6.
      const int32_t shift = m->shift[1] - s4 + 1;
      sum = shift >= 0 ? sum >> (shift > 63 ? 63 : shift) : sum;
      v = sum + m->gauss_constant[m->state_first_gauss[state] + g];
    } else {
      int64_t sum = 0;
      int32_t shift = 2 * m->shift[0] - s4;
      if (shift < 0) shift = 0;
      for (int32_t i = 0; i < d; ++i) sum = SaturatingAdd(sum, DistanceTerm(x[i], mean[i], 1, 0));
      v = ((sum >> shift) >> 1) + m->novar_constant;
    }
    // Scores do not rise above zero: a sum that is not positive counts as 0. The best value
    // therefore stays between the floor and zero and fits the 32-bit result.
    const int64_t score = v > 0 ? -v : 0;
    // A strict comparison, so the first of several equal Gaussians is reported.
    if (score > best) {
      best = score;
      if (best_gaussian != nullptr) *best_gaussian = g;
    }
  }
  return static_cast<int32_t>(best) >> s4;
}

}  // namespace

// Copies what it needs, so the model does not refer to the file afterwards. Returns null for a
// file that fails the walk or when an allocation fails, after releasing what was obtained.
FixSimModel* FixSimModel_Init(MemMgr* memory, const ModelBlock& file) {
  const SimLayout l = Walk(file);
  if (!l.ok) return nullptr;
  FixSimModel* m = static_cast<FixSimModel*>(MemAllocZeroed(memory, sizeof(FixSimModel)));
  if (m == nullptr) return nullptr;
  m->memory = memory;
  std::memcpy(m->magic, file.data, 8);
  for (int i = 0; i < 4; ++i) {
    m->shift[i] = l.shifts[i];
    m->half[i] = Half(l.shifts[i]);
  }
  m->num_words = l.words;
  m->dimension = l.dimension;
  m->num_states = l.states;
  m->num_gauss = l.gaussians;
  // The copy starts behind the 8-byte magic and ends with the last record; anything after it in
  // the file is ignored. Hence data[0] is the word count, data[1] the dimension, data[2] to
  // data[5] the shifts, and data[6] begins the dimension shifts.
  m->data_words = static_cast<int32_t>((l.end - 8) / 4);
  m->dim_shift = static_cast<int32_t*>(MemAllocZeroed(memory, 4 * static_cast<size_t>(l.dimension)));
  m->data = static_cast<int32_t*>(MemAllocZeroed(memory, 4 * static_cast<size_t>(m->data_words)));
  m->word_record = static_cast<int32_t*>(MemAllocZeroed(memory, 4 * (static_cast<size_t>(l.words) + 1)));
  // One entry more than there are words, for the closing entry written after indexing.
  m->word_first_state = static_cast<int32_t*>(MemAllocZeroed(memory, 4 * (static_cast<size_t>(l.words) + 1)));
  m->state_record = static_cast<int32_t*>(MemAllocZeroed(memory, 4 * static_cast<size_t>(l.states)));
  m->state_first_gauss = static_cast<int32_t*>(MemAllocZeroed(memory, 4 * static_cast<size_t>(l.states)));
  m->gauss_constant = static_cast<int32_t*>(MemAllocZeroed(memory, 4 * (static_cast<size_t>(l.gaussians) + 1)));
  if (!m->dim_shift || !m->data || !m->word_record || !m->word_first_state || !m->state_record ||
      !m->state_first_gauss || !m->gauss_constant) {
    FreeModel(m);
    return nullptr;
  }
  for (int32_t w = 0; w < m->data_words; ++w) m->data[w] = LoadI32(file.data + 8 + 4 * static_cast<size_t>(w));
  for (int32_t i = 0; i < l.dimension; ++i) m->dim_shift[i] = m->data[6 + i];
  // Index the records (word indices into data, which starts at byte 8).
  int32_t at = 6 + l.dimension;
  int32_t state = 0;
  int32_t gauss = 0;
  // The step over a record must agree with the size in WalkRecord. The constants are the third
  // block of n words: with n = 2 they sit at at + 5 and at + 6. They are copied out so that a
  // file-wide Gaussian number can index them.
  auto index_record = [&](int32_t s) {
    m->state_record[s] = at;
    m->state_first_gauss[s] = gauss;
    const int32_t n = m->data[at];
    for (int32_t g = 0; g < n; ++g) m->gauss_constant[gauss + g] = m->data[at + 1 + 2 * n + g];
    gauss += n;
    at += 1 + 3 * n + 2 * n * l.dimension;
  };
  // Silence takes state 0 and belongs to no word, so word states begin at 1.
  index_record(state++);
  for (int32_t w = 0; w < l.words; ++w) {
    m->word_record[w] = at;
    m->word_first_state[w] = state;
    const int32_t count = m->data[at++];
    for (int32_t s = 0; s < count; ++s) index_record(state++);
  }
  // Lets the state count of any word, the last included, be read as the next word's first state
  // minus its own.
  m->word_first_state[l.words] = state;
  // Half the dimension times ln(2 * pi), with 9 fractional bits: 36 dimensions give 16937. From 50
  // dimensions up the base stays at 23054.
  const int32_t base = l.dimension < 50 ? static_cast<int32_t>(std::floor(512.0 * l.dimension * std::log(2 * M_PI) / 2))
                                        : 23054;
  // Brings the base to the s4 fractional bits that Score works with. With shift[3] = 3, 16937 >> 6
  // = 264.
  const int32_t shift = 9 - l.shifts[3];
  m->novar_constant = shift >= 0 ? base >> shift : ShlWrap(base, -shift);
  return m;
}

void FixSimModel_Release(FixSimModel* m) { FreeModel(m); }

// Repeats the array sizes of FixSimModel_Init, so a change to the allocations there belongs here
// too. A file that fails the walk yields the size of the struct alone.
int32_t FixSimModel_GetMemoryUsage(const ModelBlock& file) {
  const SimLayout l = Walk(file);
  if (!l.ok) return static_cast<int32_t>(sizeof(FixSimModel));
  const int64_t words = static_cast<int64_t>(l.dimension) + static_cast<int64_t>(l.end - 8) / 4 +
                        2 * (static_cast<int64_t>(l.words) + 1) + 2 * l.states + l.gaussians + 1;
  return static_cast<int32_t>(sizeof(FixSimModel) + 4 * words);
}

int32_t FixSimModel_GetNumTotModel(const FixSimModel* m) { return m ? m->num_words : 0; }
int32_t FixSimModel_GetNumTotState(const FixSimModel* m) { return m ? m->num_states : 0; }
int32_t FixSimModel_GetNumTotGauss(const FixSimModel* m) { return m ? m->num_gauss : 0; }
int32_t FixSimModel_GetDim(const FixSimModel* m) { return m ? m->dimension : 0; }

const int32_t* FixSimModel_GetState(const FixSimModel* m, int32_t state) { return Record(m, state); }

// The two results differ in shape: a negative word gives the silence record, which opens with a
// Gaussian count, while a word index gives data that opens with a state count.
const int32_t* FixSimModel_GetWordModel(const FixSimModel* m, int32_t word) {
  if (m == nullptr || word >= m->num_words) return nullptr;
  if (word < 0) return Record(m, 0);
  return m->data + m->word_record[word];
}

// Pass null to learn the count before providing room. Word states are consecutive, so a first word
// of three states yields 1, 2, 3.
int32_t FixSimModel_GetModelStateList(const FixSimModel* m, int32_t word, int32_t* states) {
  if (m == nullptr || word < 0 || word >= m->num_words) return 0;
  const int32_t first = m->word_first_state[word];
  const int32_t count = m->word_first_state[word + 1] - first;
  if (states != nullptr) {
    for (int32_t s = 0; s < count; ++s) states[s] = first + s;
  }
  return count;
}

// Numbers Gaussians across the whole model, in the order used for gauss_constant.
int32_t FixSimModel_GetGaussID(const FixSimModel* m, int32_t state, int32_t gaussian) {
  const int32_t* r = Record(m, state);
  if (r == nullptr || gaussian < 0 || gaussian >= r[0]) return -1;
  return m->state_first_gauss[state] + gaussian;
}

// Works in place and must be applied once per vector. With a dimension shift of 3 and shift[0] =
// 4, 1000 becomes 125 and then 2000, while 1100 saturates at 127 and becomes 2032. The return
// value is the length passed in, even when fewer components were scaled.
int32_t FixSimModel_ScaleFea(const FixSimModel* m, int32_t* v, int32_t length) {
  if (m == nullptr || v == nullptr) return 0;
  const int32_t d = length < m->dimension ? length : m->dimension;
  for (int32_t i = 0; i < d; ++i) {
    int32_t x = v[i] >> m->dim_shift[i];
    x = x < -128 ? -128 : (x > 127 ? 127 : x);
    v[i] = ShlWrap(x, m->shift[0]);
  }
  return length;
}

int32_t FixSimModel_StateScore(const FixSimModel* m, int32_t state, const int32_t* x, int32_t length,
                               int32_t* best_gaussian) {
  return Score(m, state, x, length, best_gaussian, true);
}

int32_t FixSimModel_StateScoreNoVar(const FixSimModel* m, int32_t state, const int32_t* x, int32_t length,
                                    int32_t* best_gaussian) {
  return Score(m, state, x, length, best_gaussian, false);
}

int32_t FixSimModel_GetSilDefaultMean(const FixSimModel* m, int32_t* mean) {
  if (m == nullptr || mean == nullptr) return 0;
  int64_t values[kMaxDimension];
  StateMean(m, 0, values);
  FinishMean(m, values, mean);
  return m->dimension;
}

// A plain average of the word's state means, however many Gaussians each state has. Scaling back
// comes after the averaging, so it rounds once.
int32_t FixSimModel_GetWordModelDefaultMean(const FixSimModel* m, int32_t word, int32_t* mean) {
  if (m == nullptr || mean == nullptr || word < 0 || word >= m->num_words) return 0;
  const int32_t first = m->word_first_state[word];
  const int32_t count = m->word_first_state[word + 1] - first;
  int64_t sum[kMaxDimension] = {};
  int64_t values[kMaxDimension];
  for (int32_t s = 0; s < count; ++s) {
    StateMean(m, first + s, values);
    for (int32_t i = 0; i < m->dimension; ++i) sum[i] += values[i];
  }
  // Walk refuses words without states, so count is at least 1.
  for (int32_t i = 0; i < m->dimension; ++i) sum[i] /= count;
  FinishMean(m, sum, mean);
  return m->dimension;
}

// Refers to the model without owning it, so the model has to outlive the decoder. No trace is kept
// until FixSenVTB_SetVTBMaxDura provides room.
FixSenVTB* FixSenVTB_Init(MemMgr* memory, FixSimModel* model) {
  if (model == nullptr) return nullptr;
  FixSenVTB* v = static_cast<FixSenVTB*>(MemAllocZeroed(memory, sizeof(FixSenVTB)));
  if (v == nullptr) return nullptr;
  v->memory = memory;
  v->model = model;
  v->score = static_cast<int32_t*>(MemAllocZeroed(memory, 4 * static_cast<size_t>(model->num_states)));
  v->duration = static_cast<int32_t*>(MemAllocZeroed(memory, 4 * static_cast<size_t>(model->num_states)));
  if (v->score == nullptr || v->duration == nullptr) {
    FixSenVTB_Release(v);
    return nullptr;
  }
  return v;
}

int32_t FixSenVTB_Release(FixSenVTB* v) {
  if (v == nullptr) return -1;
  MemRelease(v->memory, v->score);
  MemRelease(v->memory, v->duration);
  MemRelease(v->memory, v->trace_class);
  MemRelease(v->memory, v->trace_duration);
  MemRelease(v->memory, v);
  return 0;
}

int32_t FixSenVTB_SetSilReward(FixSenVTB* v, int32_t reward) {
  if (v == nullptr) return -1;
  v->sil_reward = reward;
  return 0;
}

int32_t FixSenVTB_GetSilReward(const FixSenVTB* v) { return v ? v->sil_reward : 0; }

// Starts a decoding in silence. Words are set to the floor and can be entered from the second
// frame on. It sets the best end score that FixSenVTB_VTBNext continues from, so it comes first in
// every sequence.
int32_t FixSenVTB_VTBStart(FixSenVTB* v, const int32_t* x) {
  if (v == nullptr || x == nullptr) return -1;
  const FixSimModel* m = v->model;
  v->score[0] = AddWrap(v->sil_reward, FixSimModel_StateScore(m, 0, x, m->dimension, nullptr));
  v->duration[0] = 1;
  for (int32_t s = 1; s < m->num_states; ++s) {
    v->score[s] = kSimScoreFloor;
    v->duration[s] = 0;
  }
  v->trace_fill = 0;
  if (v->trace_capacity > 0) {
    v->trace_class[0] = 0;
    v->trace_duration[0] = 1;
    v->trace_fill = 1;
  }
  v->best_end_score = v->score[0];
  v->best_end_class = 0;
  return 0;
}

int32_t FixSenVTB_VTBNext(FixSenVTB* v, const int32_t* x) {
  if (v == nullptr || x == nullptr) return -1;
  const FixSimModel* m = v->model;
  const int32_t d = m->dimension;
  // The best end of the previous frame, read before it is replaced below; silence and every word
  // may follow it.
  const int32_t e = v->best_end_score;
  const bool after_word = v->best_end_class > 0;
  v->score[0] = AddWrap(AddWrap(e, v->sil_reward), FixSimModel_StateScore(m, 0, x, d, nullptr));
  // If the previous best end was silence, e is silence's own score and its run goes on; after a
  // word a new run begins.
  v->duration[0] = after_word ? 1 : v->duration[0] + 1;
  for (int32_t w = 0; w < m->num_words; ++w) {
    const int32_t first = m->word_first_state[w];
    const int32_t last = m->word_first_state[w + 1] - 1;
    // Goes backwards so that score[s - 1] still belongs to the previous frame. The duration moves
    // along with the score and thus counts the frames since the word was entered.
    for (int32_t s = last; s > first; --s) {
      const int32_t own = FixSimModel_StateScore(m, s, x, d, nullptr);
      if (v->score[s] >= v->score[s - 1]) {
        v->score[s] = AddWrap(v->score[s], own);
        v->duration[s] += 1;
      } else {
        v->score[s] = AddWrap(v->score[s - 1], own);
        v->duration[s] = v->duration[s - 1] + 1;
      }
    }
    const int32_t own = FixSimModel_StateScore(m, first, x, d, nullptr);
    // A word is entered anew only if that is strictly better than staying in its first state.
    if (v->score[first] < e) {
      v->score[first] = AddWrap(e, own);
      v->duration[first] = 1;
    } else {
      v->score[first] = AddWrap(v->score[first], own);
      v->duration[first] += 1;
    }
  }
  int32_t best = v->score[0];
  int32_t best_class = 0;
  int32_t best_duration = v->duration[0];
  for (int32_t w = 0; w < m->num_words; ++w) {
    const int32_t last = m->word_first_state[w + 1] - 1;
    // Only last states count as ends. Silence wins a tie, and so does the lower word.
    if (v->score[last] > best) {
      best = v->score[last];
      best_class = w + 1;
      best_duration = v->duration[last];
    }
  }
  v->best_end_score = best;
  v->best_end_class = best_class;
  // When the trace is full, decoding goes on but later frames are not recorded.
  if (v->trace_fill < v->trace_capacity) {
    v->trace_class[v->trace_fill] = best_class;
    v->trace_duration[v->trace_fill] = best_duration;
    ++v->trace_fill;
  }
  return best_class;
}

// Discards any recorded trace, so it belongs before a decoding starts. Zero switches the trace
// off.
int32_t FixSenVTB_SetVTBMaxDura(FixSenVTB* v, int32_t frames) {
  if (v == nullptr || frames < 0) return -1;
  MemRelease(v->memory, v->trace_class);
  MemRelease(v->memory, v->trace_duration);
  v->trace_class = v->trace_duration = nullptr;
  v->trace_capacity = v->trace_fill = 0;
  if (frames == 0) return 0;
  v->trace_class = static_cast<int32_t*>(MemAllocZeroed(v->memory, 4 * static_cast<size_t>(frames)));
  v->trace_duration = static_cast<int32_t*>(MemAllocZeroed(v->memory, 4 * static_cast<size_t>(frames)));
  if (v->trace_class == nullptr || v->trace_duration == nullptr) {
    // Releases whichever of the two arrays was obtained and leaves the trace switched off.
    FixSenVTB_SetVTBMaxDura(v, 0);
    return -1;
  }
  v->trace_capacity = frames;
  return 0;
}

// Walks the trace from its last frame, jumping over each segment by its duration. If frame 9 holds
// class 2 with duration 4, word 1 covers frames 6 to 9 and the walk goes on at frame 5. Silence is
// passed over. Call it with null first to learn how much room words needs.
int32_t FixSenVTB_VTBRes(const FixSenVTB* v, int32_t* words) {
  if (v == nullptr || v->trace_fill == 0) return 0;
  int32_t count = 0;
  for (int32_t t = v->trace_fill - 1; t >= 0;) {
    const int32_t c = v->trace_class[t];
    if (c > 0) {
      if (words != nullptr) words[count] = c - 1;
      ++count;
    }
    const int32_t step = v->trace_duration[t];
    // A step of at least one makes sure that the walk ends.
    t -= step > 0 ? step : 1;
  }
  if (words != nullptr) {
    // The words were found last to first, so they are put into spoken order.
    for (int32_t i = 0, j = count - 1; i < j; ++i, --j) {
      const int32_t tmp = words[i];
      words[i] = words[j];
      words[j] = tmp;
    }
  }
  return count;
}

int32_t FixSenVTB_GetMemoryUsage(int32_t states, int32_t frames) { return 8 * states + 8 * frames + 48; }

// A negative history turns mean subtraction off; larger values are capped at 7. One class with a
// zero default mean is ready at once, so frames can be processed without any further setup.
VDCMS* VDCMS_Init(MemMgr* memory, int32_t order, int32_t history, int32_t convert) {
  if (order < 4 || order > kVdcmsMaxOrder) return nullptr;
  VDCMS* v = static_cast<VDCMS*>(MemAllocZeroed(memory, sizeof(VDCMS)));
  if (v == nullptr) return nullptr;
  v->memory = memory;
  v->order = order;
  v->max_history = history > 7 ? 7 : history;
  v->convert = convert;
  // A history of -1 marks a class whose long-term mean has yet to be taken from its default.
  for (VdcmsClass& c : v->classes) c.history = -1;
  v->num_classes = 1;
  return v;
}

// Drops the model, the decoder and the classes but keeps order, history limit and conversion. The
// decoder goes before the model it refers to. The next default mean added becomes class 0.
int32_t VDCMS_Reset(VDCMS* v) {
  if (v == nullptr) return kVdcmsStatusMissing;
  FixSenVTB_Release(v->viterbi);
  FixSimModel_Release(v->model);
  v->viterbi = nullptr;
  v->model = nullptr;
  v->num_classes = 0;
  v->voice_type = 0;
  return 0;
}

int32_t VDCMS_Release(VDCMS* v) {
  if (v == nullptr) return kVdcmsStatusMissing;
  VDCMS_Reset(v);
  MemRelease(v->memory, v);
  return 0;
}

// Only the first `order` values are kept, so a longer vector such as a model mean can be passed.
int32_t VDCMS_AddDefaultMean(VDCMS* v, const int32_t* mean, int32_t length) {
  if (v == nullptr) return kVdcmsStatusMissing;
  if (mean == nullptr || length < v->order || v->num_classes >= kVdcmsMaxClasses) return kVdcmsStatusRange;
  VdcmsClass& c = v->classes[v->num_classes++];
  std::memset(&c, 0, sizeof(c));
  std::memcpy(c.default_mean, mean, 4 * static_cast<size_t>(v->order));
  c.history = -1;
  return 0;
}

// Replaces the existing default means with this one. While a model is loaded it is refused, as the
// classes then come from the model.
int32_t VDCMS_SetDefaultMean(VDCMS* v, const int32_t* mean, int32_t length) {
  if (v == nullptr) return kVdcmsStatusMissing;
  if (v->model != nullptr) return kVdcmsStatusHasModel;
  VDCMS_Reset(v);
  return VDCMS_AddDefaultMean(v, mean, length);
}

// The earlier setup is gone even when the new file is refused. The decoder is created within the
// condition, after the null test on the model, and a failure in a later term releases it through
// the reset.
int32_t VDCMS_SetClassifyModel(VDCMS* v, const ModelBlock& file) {
  if (v == nullptr) return kVdcmsStatusMissing;
  VDCMS_Reset(v);
  v->model = FixSimModel_Init(v->memory, file);
  const FixSimModel* m = v->model;
  if (m == nullptr || m->num_words <= 0 || m->dimension <= 0 || m->num_states <= 1 ||
      (v->viterbi = FixSenVTB_Init(v->memory, v->model)) == nullptr || m->num_words >= kVdcmsMaxClasses ||
      m->dimension != 3 * v->order) {
    VDCMS_Reset(v);
    return kVdcmsStatusRange;
  }
  int32_t mean[kMaxDimension];
  FixSimModel_GetSilDefaultMean(m, mean);
  // Silence first, then the words in order: this is what makes a class number from the decoder a
  // valid index into the mean table.
  VDCMS_AddDefaultMean(v, mean, m->dimension);
  for (int32_t w = 0; w < m->num_words; ++w) {
    FixSimModel_GetWordModelDefaultMean(m, w, mean);
    VDCMS_AddDefaultMean(v, mean, m->dimension);
  }
  return 0;
}

// Needs a loaded model, and loading another one creates a new decoder whose reward is zero, so set
// it again after that.
int32_t VDCMS_SetSilReward(VDCMS* v, int32_t reward) {
  if (v == nullptr) return kVdcmsStatusMissing;
  if (v->viterbi == nullptr) return kVdcmsStatusRange;
  return FixSenVTB_SetSilReward(v->viterbi, reward);
}

int32_t VDCMS_FrameSyncCMS(VDCMS* v, int32_t* x, int32_t length, int32_t start) {
  if (v == nullptr) return kVdcmsStatusMissing;
  if (x == nullptr || length < v->order) return kVdcmsStatusRange;
  const int32_t n = v->order;
  int32_t voice = 0;
  if (v->model != nullptr) {
    // The classifier scales and clips its input in place, so it gets a copy and x keeps its
    // precision for the mean. Components that x does not supply stay zero.
    int32_t copy[kMaxDimension] = {};
    const int32_t d = v->model->dimension;
    std::memcpy(copy, x, 4 * static_cast<size_t>(length < d ? length : d));
    FixSimModel_ScaleFea(v->model, copy, d);
    voice = start ? FixSenVTB_VTBStart(v->viterbi, copy) : FixSenVTB_VTBNext(v->viterbi, copy);
  }
  v->voice_type = voice;
  // With subtraction off, classification and conversion still take place.
  if (v->max_history >= 0) {
    // Looks at all classes, not just the current one. Unused ones take their default mean. One
    // with more than 60 frames folds its average into the long-term mean, while one with fewer
    // keeps collecting across the start.
    if (start || v->classes[voice].history < 0) {
      for (int32_t k = 0; k < v->num_classes; ++k) {
        VdcmsClass& c = v->classes[k];
        if (c.history < 0) {
          std::memcpy(c.long_term, c.default_mean, sizeof(c.long_term));
          std::memset(c.sums, 0, sizeof(c.sums));
          std::memset(c.averages, 0, sizeof(c.averages));
          c.frames = 0;
          c.history = 0;
        } else if (c.frames > 60) {
          for (int32_t i = 0; i < n; ++i) {
            // The old mean weighs as much as its history: with history 2, mean 300 and average 360
            // the result is (600 + 360) / 3 = 320. With history 0 the average replaces the
            // default. The cap on history keeps later averages from losing all weight.
            c.long_term[i] = AddWrap(MulWrap(c.history, c.long_term[i]), c.averages[i]) / (c.history + 1);
          }
          if (c.history < v->max_history) ++c.history;
          std::memset(c.sums, 0, sizeof(c.sums));
          std::memset(c.averages, 0, sizeof(c.averages));
          c.frames = 0;
        }
      }
    }
    VdcmsClass& c = v->classes[voice];
    for (int32_t i = 0; i < n; ++i) {
      c.sums[i] = AddWrap(c.sums[i], x[i]);
      // The sum already includes this frame but the counter does not, hence the + 1.
      c.averages[i] = c.sums[i] / (c.frames + 1);
    }
    if (c.frames > 254) {
      // From here on the average forgets slowly and the counter stays at 255. A sum of 25600 gives
      // an average of 100 and shrinks to 25500, so another value of 100 brings it back to 25600.
      for (int32_t i = 0; i < n; ++i) c.sums[i] = AddWrap(MulWrap(c.sums[i], 255), 128) >> 8;
    } else {
      ++c.frames;
    }
    const int32_t w = c.frames < 100 ? c.frames : 100;
    const int32_t h = c.history < 1 ? 1 : c.history;
    const int32_t dn = 30 * h + 100;
    for (int32_t i = 0; i < n; ++i) {
      // Blends the long-term mean with the current average, which gains weight over the first 100
      // frames. With history 2, dn is 160; at 40 frames, 300 and 340 give (300 * 120 + 340 * 40) /
      // 160 = 310. The long-term part keeps at least 30 parts of dn. Components from `order` up
      // are not changed here.
      const int32_t mean = AddWrap(MulWrap(c.long_term[i], dn - w), MulWrap(c.averages[i], w)) / dn;
      x[i] = SubWrap(x[i], mean);
    }
  }
  // Must come last, since the classifier and the means work on unreduced values. Each block of
  // `order` values has its own shift, with separate ones for the final two. For order 12, indices
  // 0 to 11 use 7, 12 to 23 use 5, 24 to 33 use 4, index 34 uses 7 and 35 uses 5. Results saturate
  // to the signed 8-bit range.
  if (v->convert) {
    for (int32_t i = 0; i < length && i < 3 * n; ++i) {
      int32_t shift;
      if (i < n) {
        shift = 7;
      } else if (i < 2 * n) {
        shift = 5;
      } else if (i < 3 * n - 2) {
        shift = 4;
      } else {
        shift = i == 3 * n - 2 ? 7 : 5;
      }
      const int32_t value = x[i] >> shift;
      x[i] = value < -128 ? -128 : (value > 127 ? 127 : value);
    }
  }
  return 0;
}

int32_t VDCMS_GetVoiceType(const VDCMS* v) { return v ? v->voice_type : kVdcmsStatusMissing; }

// Without a file, or with one that fails the walk, this is the size of the struct alone. The
// decoder is counted without a trace.
int32_t VDCMS_GetMemoryUsage(const ModelBlock& file) {
  int32_t usage = sizeof(VDCMS);
  if (file.data != nullptr) {
    const SimLayout l = Walk(file);
    if (l.ok) {
      usage += FixSimModel_GetMemoryUsage(file) + static_cast<int32_t>(sizeof(FixSenVTB)) +
               FixSenVTB_GetMemoryUsage(l.states, 0);
    }
  }
  return usage;
}

// Returns the length of the narrow text; out may be null when only that is wanted.
int32_t VDCMS_ReportParam(const VDCMS* v, BsrWchar* out) {
  if (v == nullptr) return kVdcmsStatusMissing;
  char text[512];
  int length = std::snprintf(text, sizeof(text),
                             "VDCMS Parameters:\nm_nCepsOrder = %d\nm_nMaxCmsSenHistory = %d\nm_bCvtFea8 = %d\n",
                             v->order, v->max_history, v->convert);
  if (v->max_history < 0) {
    length += std::snprintf(text + length, sizeof(text) - length, "m_nCMSType = <No CMS>\n");
  } else if (v->viterbi != nullptr) {
    length += std::snprintf(text + length, sizeof(text) - length, "m_nCMSType = <Classify CMS>\nm_nSilReward = %d\n",
                            v->viterbi->sil_reward);
  } else {
    length += std::snprintf(text + length, sizeof(text) - length, "m_nCMSType = <Utr CMS>\n");
  }
  length += std::snprintf(text + length, sizeof(text) - length, "\n");
  if (out != nullptr) bsr_Char2Unicode(text, out, 1024);
  return length;
}

}  // namespace vocrel
