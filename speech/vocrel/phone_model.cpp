// Phone models: parsing of the phone-model block, context trees, state lists,
// feature scaling, the two state scorers, Gaussian export and speaker means.
//
// Phone-model block (offsets from its start): u8 P at 8, u8 D at 9, u8
// filler flag at 10, u32 question / tree / Gaussian section offsets at 12, 16
// and 20.
//   Questions: u16 Q; Q x u16 record offsets (from the byte after the array);
//     record: side byte ('L' = left neighbour), u8 count, the phone numbers.
//   Tree: u16 S; u16 T; (P + filler) x S u16 roots; zero padding to 4 from
//     the block start; T x 4-byte nodes; T node codes (253 leaf: u32 tied
//     state; 254: go to the first child; 255 invalid; else the question;
//     inner nodes hold the u16 child for "in the list", then the other).
//   Gaussians: u32 K; K x u32 record offsets (from the first record); D x i32
//     feature offsets; (D + 1) x u32 precision bases; D feature-shift bytes;
//     (D + 1) precision-scale bytes; records of u8 n, n constant bytes, n x
//     (D mean bytes, D precision bytes).
//   Adaptation (at the offset from the model-set block): u32 adapted model
//     size, u32 A, u32 H, u32 unused, H x u16 table, then data.
#include "speech/vocrel/phone_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "speech/vocrel/fix_arith.h"

namespace vocrel {
namespace {

// Turns phones in context into tied states and scores scaled features against the Gaussians of a
// state. Parsing checks the block's extents once and keeps pointers into it, so later readers
// index it directly after checking the state number. What varies with the speaker sits in a
// replaceable source: the model's own, or one read from a speaker mean file. Replacing it means
// recomputing the score shifts and switching the kind that selects scaler and scorer. Phone lists
// first pass through the language's operations, if it has them, and then through the general
// state-list rule.
constexpr uint8_t kLeaf = 253;
constexpr uint8_t kFirstChild = 254;
constexpr uint8_t kInvalid = 255;

// v shifted left by s (s >= 0) or arithmetically right by -s; shifts past
// the word give 0 (left) or the sign (right).
inline int32_t ShiftSigned(int32_t v, int32_t s) {
  // A shift by 32 or more is undefined in C++, so both directions handle it apart. Negative `s`
  // rounds down: -40 with s = -3 gives -5.
  if (s >= 0) return s >= 32 ? 0 : ShlWrap(v, s);
  return -s >= 32 ? (v < 0 ? -1 : 0) : v >> -s;
}

// The number of bits needed to write v: 36 gives 6, and 0 or a negative value gives 0.
int32_t Bits(int32_t v) {
  int32_t bits = 0;
  for (; v > 0; v >>= 1) ++bits;
  return bits;
}

// Unchecked: the caller must have tested the state against num_tied_states, and Parse has verified
// the records up to that count.
const uint8_t* RecordOf(const PhoneModel* m, int32_t state) {
  return m->records + LoadU32(m->record_offsets + 4 * static_cast<size_t>(state));
}

int32_t DecodeMean(const GaussianSource* s, uint8_t byte) {
  // The model's own means are unsigned and speaker means are signed: byte 200 is 200 for one and
  // -56 for the other.
  return s->speaker ? static_cast<int8_t>(byte) : byte;
}

const uint8_t* MeanBytes(const PhoneModel* m, int32_t state, int32_t gaussian) {
  const GaussianSource* s = m->source;
  // Speaker means are packed one after another, without precisions between them.
  if (s->speaker) return s->state_means[state] + static_cast<size_t>(gaussian) * m->dimension;
  const uint8_t* record = RecordOf(m, state);
  // Skips the count byte and the constants, then whole mean and precision pairs: in a record of 2
  // Gaussians with 36 dimensions, Gaussian 1 starts at 1 + 2 + 72 = 75.
  return record + 1 + record[0] + static_cast<size_t>(gaussian) * 2 * m->dimension;
}

// Precisions come from the block under either source, since a speaker file replaces means, shifts
// and offsets but not these.
const uint8_t* PrecisionBytes(const PhoneModel* m, int32_t state, int32_t gaussian) {
  const uint8_t* record = RecordOf(m, state);
  return record + 1 + record[0] + static_cast<size_t>(gaussian) * 2 * m->dimension + m->dimension;
}

// Accepts a partly built source. The entries of state_means point into `file`, so the array and
// the file are freed but not the entries.
void ReleaseSource(GaussianSource* s) {
  if (s == nullptr) return;
  std::free(s->shift);
  std::free(s->offset);
  std::free(s->state_means);
  std::free(s->file);
  std::free(s);
}

// Copies shifts and offsets to the heap so that ReleaseSource can free either kind of source
// alike. The zeroed members mark it as not a speaker source.
GaussianSource* CreateOwnSource(const PhoneModel* m) {
  GaussianSource* s = static_cast<GaussianSource*>(std::calloc(1, sizeof(GaussianSource)));
  if (s == nullptr) return nullptr;
  s->shift = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(m->dimension)));
  s->offset = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(m->dimension)));
  if (s->shift == nullptr || s->offset == nullptr) {
    ReleaseSource(s);
    return nullptr;
  }
  std::memcpy(s->shift, m->own_shift, static_cast<size_t>(m->dimension));
  std::memcpy(s->offset, m->own_offset, sizeof(int32_t) * static_cast<size_t>(m->dimension));
  return s;
}

// Score shifts from the current source's feature shifts.
void UpdateShifts(PhoneModel* m) {
  // Scores carry this many extra low bits until the end: 6 for 36 dimensions.
  const int32_t g = Bits(m->dimension);
  m->guard_bits = static_cast<uint16_t>(g);
  for (int32_t i = 0; i < m->dimension; ++i) {
    const int32_t f = m->source->speaker ? static_cast<int8_t>(m->source->shift[i]) : m->source->shift[i];
    // The difference is scaled by 2^f, so its square carries 2f bits, which are taken out here
    // with the precision scale. With g = 6, f = 2 and scale 4 the shift is -2.
    m->score_shift[i] = static_cast<int8_t>(g - 2 * f - m->precision_scale[i]);
    // Read back after the narrowing to int8, so the two forms below agree with the stored shift.
    const int32_t s = m->score_shift[i];
    // A multiplier and a right shift together act as ShiftSigned: one of them is neutral,
    // multiplier 0 stands for a left shift past the word, and a right shift of 31 leaves the sign.
    m->score_multiplier[i] = s >= 32 ? 0u : (s >= 0 ? 1u << s : 1u);
    m->score_right[i] = s >= 0 ? 0 : (-s > 31 ? 31 : -s);
  }
  // Entry D belongs to the Gaussian constant, which has no feature shift.
  m->constant_shift = static_cast<int8_t>(g - m->precision_scale[m->dimension]);
}

bool InList(int32_t phone, const int32_t* list, int32_t length) {
  for (int32_t i = 0; i < length; ++i) {
    if (list[i] == phone) return true;
  }
  return false;
}

// Appends the states of `phone` in context; false when the tree gives none.
bool AppendStates(const PhoneModel* m, int32_t left, int32_t phone, int32_t right, int32_t* states,
                  int32_t* written) {
  // The counting pass uses the same number, so a buffer sized by that pass has room for what is
  // appended here.
  const int32_t n = PhoneModelGetNumState(m, phone);
  if (n < 0) return false;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t state = PhoneModelFindState(m, left, phone, right, j);
    // States appended before the failure stay in the buffer, so callers must discard it.
    if (state < 0) return false;
    states[(*written)++] = state;
  }
  return true;
}

// The general rule, with phone 0 inserted before listed phones when a list is
// given.
int32_t StateList(const PhoneModel* m, const int32_t* phones, int32_t count, int32_t* states, int32_t list_length,
                  const int32_t* list) {
  if (m == nullptr || phones == nullptr || count < 0) return -1;
  auto inserts = [&](int32_t i) {
    // The first phone and a phone after 0 get no insertion: with 6 listed, {3, 6} gains a phone 0
    // between the two, while {0, 6} and {6} stay as they are.
    return list != nullptr && i > 0 && phones[i - 1] != 0 && InList(phones[i], list, list_length);
  };
  // Without a buffer just the length is computed. The tree is not walked, so the filling pass can
  // still fail on a bad context.
  if (states == nullptr) {
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t n = PhoneModelGetNumState(m, phones[i]);
      if (n < 0) return -1;
      total += n;
      if (inserts(i)) total += PhoneModelGetNumState(m, 0) > 0 ? PhoneModelGetNumState(m, 0) : 0;
    }
    return total;
  }
  int32_t written = 0;
  for (int32_t i = 0; i < count; ++i) {
    // The inserted phone 0 is looked up with 0 on both sides.
    if (inserts(i) && !AppendStates(m, 0, 0, 0, states, &written)) return -1;
    // Neighbours come from the given list, not from insertions: in {3, 6} phone 6 still has 3 at
    // its left. Outside the ends the neighbour is phone 0.
    const int32_t left = i == 0 ? 0 : phones[i - 1];
    const int32_t right = i + 1 < count ? phones[i + 1] : 0;
    if (!AppendStates(m, left, phones[i], right, states, &written)) return -1;
  }
  return written;
}

// --- Language operations -------------------------------------------------

const uint8_t kHindi[43] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16,
                            16, 17, 18, 18, 19, 19, 20, 21, 22, 23, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
// Starts at lexicon phone 1 and holds the model phone less one; MapThai handles phone 0 by itself.
const uint8_t kThai[68] = {0,  0,  1,  1,  2,  2,  3,  4,  5,  6,  7,  8,  8,  9,  10, 11, 12, 13, 14, 14, 15, 16, 15,
                           15, 16, 17, 17, 18, 19, 20, 18, 19, 20, 21, 22, 23, 23, 24, 24, 25, 26, 27, 28, 28, 29, 29,
                           30, 31, 32, 33, 34, 35, 36, 37, 37, 38, 39, 40, 41, 42, 43, 43, 44, 44, 45, 46, 47, 48};
// Indexed by the lexicon phone itself, 0 to 36; MapJapanese drops larger ones before reading it.
const uint16_t kJapanese[37] = {0,  6,  15, 4,  11, 20, 6,  15, 4, 11, 20, 21, 7,  24, 8,  17, 13, 12, 7,
                                23, 28, 3,  5,  14, 1,  26, 10, 25, 9, 18, 19, 2,  16, 27, 22, 0,  29};
// Entry 1 is not read, because MapTurkish drops phone 1 first.
const uint16_t kTurkish[34] = {0,  65535, 1,  2,  7,  11, 12, 13, 19, 20, 26, 27, 28, 3,  4,  5,  6,
                               8,  9,     10, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 29, 30, 31, 32};

// Maps one lexicon phone: appends 0, 1 or 2 model phones; false for a phone
// the language cannot map.
typedef bool (*MapOne)(int32_t v, int32_t index, int32_t count, int32_t* out, int32_t* n);

bool MapGerman(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  // Phone 47 has no model phone. It is dropped here, and the numbers above it close the gap: 48
  // becomes 47.
  if (v == 47) return true;
  out[(*n)++] = v >= 48 ? v - 1 : v;
  return true;
}
bool MapKorean(int32_t v, int32_t index, int32_t count, int32_t* out, int32_t* n) {
  // A 255 inside the list becomes 0, while one at either end passes unchanged: 255, 4, 255, 9
  // gives 255, 4, 0, 9.
  out[(*n)++] = (v == 255 && index > 0 && index < count - 1) ? 0 : v;
  return true;
}
bool MapThai(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  if (v == 0) {
    out[(*n)++] = 0;
    return true;
  }
  // Beyond the table the phone has no model.
  if (v < 1 || v - 1 >= 68) return false;
  out[(*n)++] = kThai[v - 1] + 1;
  return true;
}
bool MapJapanese(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  // Too large a phone is dropped and the list goes on, whereas a negative one fails the list.
  if (v > 36) return true;
  if (v < 0) return false;
  out[(*n)++] = kJapanese[v];
  return true;
}
bool MapHindi(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  // Any phone outside the table fails the list.
  if (v < 0 || v >= 43) return false;
  out[(*n)++] = kHindi[v];
  return true;
}
bool MapCzech(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  switch (v) {
    // Phones 43 to 45 each become two model phones, which is why MapPhones allocates twice the
    // count.
    case 43: out[(*n)++] = 22; out[(*n)++] = 32; break;
    case 44: out[(*n)++] = 1; out[(*n)++] = 32; break;
    case 45: out[(*n)++] = 8; out[(*n)++] = 32; break;
    case 46: out[(*n)++] = 43; break;
    default: out[(*n)++] = v;
  }
  return true;
}
bool MapTurkish(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  // Success with nothing appended: the phone vanishes and its neighbours become adjacent.
  if (v > 33 || v == 1) return true;
  if (v < 0) return false;
  out[(*n)++] = kTurkish[v];
  return true;
}
bool MapDanish(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  if (v == 48) return true;
  if (v == 49) {
    out[(*n)++] = 35;
  } else if ((v >= 35 && v <= 47) || v >= 50) {
    out[(*n)++] = v - 34;
  } else {
    out[(*n)++] = v;
  }
  return true;
}
bool MapNorwegian(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  // 0 to 10 stay, 11 to 19 share the models of 1 to 9, and 20 onwards move down to 11 onwards.
  out[(*n)++] = v <= 10 ? v : (v <= 19 ? v - 10 : v - 9);
  return true;
}
bool MapFinnish(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  // 9 to 33 fold onto 1 to 25 and 34 to 44 onto 14 to 24; from 45 on the numbers continue at 26.
  out[(*n)++] = v <= 8 ? v : (v <= 33 ? v - 8 : (v <= 44 ? v - 20 : v - 19));
  return true;
}
// The numbers stay as they are; the language's entry serves to bring in the list of phones that
// get a phone 0 before them.
bool MapGreek(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  out[(*n)++] = v;
  return true;
}
bool MapSlovak(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  // Up to 10, two neighbouring phones share a model: 1 and 2 give 1, 9 and 10 give 5. Then 11
  // gives 6, 48 gives 43 and 49 gives 42.
  out[(*n)++] = v <= 10 ? (v + 1) / 2 : (v <= 48 ? v - 5 : v - 7);
  return true;
}
bool MapHungarian(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  int32_t r;
  // These four must be tested before the pairing formulas, which would give 1 for 2 and 16, and 2
  // for 4 and 18.
  if (v == 2 || v == 16) {
    r = 8;
  } else if (v == 4 || v == 18) {
    r = 9;
  } else if (v < 15) {
    r = (v + 1) / 2;
  } else if (v <= 28) {
    // The second group repeats the models of the first: 15 gives 1 and 28 gives 7. Then 29 gives
    // 10, 74 gives 32, and 75 continues at 33.
    r = (v - 13) / 2;
  } else if (v <= 74) {
    r = (v - 9) / 2;
  } else {
    r = v - 42;
  }
  out[(*n)++] = r;
  return true;
}
bool MapUkrainian(int32_t v, int32_t, int32_t, int32_t* out, int32_t* n) {
  // 7 to 12 share the models of 1 to 6, and 13 moves down to 7.
  out[(*n)++] = v <= 6 ? v : v - 6;
  return true;
}

// One row per language with rules of its own; a number not in the table leaves the general rules
// in force.
struct Language {
  uint32_t number;
  MapOne map;
  int32_t filler_add;       // -1: no filler operation
  bool split_at_47;         // German state lists
  bool empty_gives_zero;    // Danish
  int32_t list_length;
  // Model phones, compared after mapping; the first list_length entries count.
  int32_t list[8];
};

const Language kLanguages[] = {
    {6, MapGerman, 1, true, false, 0, {}},
    {10, MapKorean, -1, false, false, 0, {}},
    {14, MapThai, 19, false, false, 0, {}},
    {17, MapJapanese, 7, false, false, 0, {}},
    {18, MapHindi, 9, false, false, 0, {}},
    {20, MapCzech, 3, false, false, 0, {}},
    {21, MapTurkish, 1, false, false, 0, {}},
    {22, MapDanish, 14, false, true, 0, {}},
    {24, MapNorwegian, 9, false, false, 8, {15, 16, 17, 18, 19, 20, 35, 37}},
    {25, MapFinnish, 19, false, false, 6, {9, 10, 12, 15, 19, 22}},
    {26, MapGreek, -1, false, false, 8, {6, 7, 8, 9, 10, 11, 12, 13}},
    {28, MapSlovak, 7, false, false, 8, {6, 7, 8, 9, 10, 12, 13, 33}},
    {29, MapHungarian, 42, false, false, 7, {10, 11, 12, 13, 15, 16, 17}},
    {30, MapUkrainian, 6, false, false, 6, {7, 8, 13, 14, 27, 28}},
};

const Language* LanguageOf(const PhoneModel* m) {
  for (const Language& l : kLanguages) {
    if (l.number == m->language) return &l;
  }
  return nullptr;
}

// The filler's row follows the ordinary phones, so its number is the phone count. 0 means there is
// none.
int32_t GeneralFiller(const PhoneModel* m) { return m->filler_flag ? m->num_phonemes : 0; }

int32_t LanguageFiller(PhoneModel* m) {
  const Language* l = LanguageOf(m);
  const int32_t general = GeneralFiller(m);
  // Gives the filler in the numbering before mapping, so that the map leads back to its row. With
  // 42 phones, language 28 adds 7, and MapSlovak turns 49 into 42 again.
  return general != 0 && l != nullptr ? general + l->filler_add : general;
}

// Maps `count` phones into a heap list (at most twice as long); the count,
// or -1 for an unmappable phone or without memory (*out null).
int32_t MapPhones(const Language* l, const int32_t* phones, int32_t count, int32_t** out) {
  *out = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (2 * static_cast<size_t>(count) + 1)));
  if (*out == nullptr) return -1;
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    // The list stays allocated when a phone fails, so callers free it whatever the result.
    if (!l->map(phones[i], i, count, *out, &n)) return -1;
  }
  return n;
}

// An unmappable phone gives 0 and leaves `out` untouched. With a null `out` the length alone is
// returned.
int32_t LanguagePhoneMap(PhoneModel* m, const int32_t* phones, int32_t count, int32_t* out) {
  // Not null here: InstallLanguage sets this operation just for a language it found.
  const Language* l = LanguageOf(m);
  int32_t* mapped = nullptr;
  const int32_t n = MapPhones(l, phones, count, &mapped);
  if (n > 0 && out != nullptr) std::memcpy(out, mapped, sizeof(int32_t) * static_cast<size_t>(n));
  std::free(mapped);
  return n < 0 ? 0 : n;
}

int32_t LanguageStateList(PhoneModel* m, const int32_t* phones, int32_t count, int32_t* states) {
  const Language* l = LanguageOf(m);
  if (l->split_at_47) {
    // Each stretch between two 47s is a list of its own: the phones around a
    // 47 see phone 0 as their neighbour.
    int32_t total = 0;
    int32_t start = 0;
    // Runs one step past the end, so the end of the list closes the last stretch as a 47 would.
    for (int32_t i = 0; i <= count; ++i) {
      if (i < count && phones[i] != 47) continue;
      // Adjacent 47s, or one at either end, leave an empty stretch that adds nothing.
      if (i > start) {
        int32_t* mapped = nullptr;
        const int32_t n = MapPhones(l, phones + start, i - start, &mapped);
        // Phones 5, 47, 9 are looked up as two lists, {5} and {9}, written one after the other.
        const int32_t got = n < 0 ? -1 : StateList(m, mapped, n, states ? states + total : nullptr, 0, nullptr);
        std::free(mapped);
        if (got < 0) return -1;
        total += got;
      }
      start = i + 1;
    }
    return total;
  }
  int32_t* mapped = nullptr;
  const int32_t n = MapPhones(l, phones, count, &mapped);
  int32_t result;
  if (n < 0) {
    result = -1;
  } else if (n == 0 && l->empty_gives_zero) {
    result = 0;
  } else {
    // The insertion list holds model phones, so the lookup uses the mapped phones.
    result = StateList(m, mapped, n, states, l->list_length, l->list_length > 0 ? l->list : nullptr);
  }
  std::free(mapped);
  return result;
}

void InstallLanguage(PhoneModel* m) {
  const Language* l = LanguageOf(m);
  // The operations stay null for an unknown language, and the public functions then apply the
  // general rule.
  if (l == nullptr) return;
  m->phone_map_op = LanguagePhoneMap;
  m->state_list_op = LanguageStateList;
  // A language with -1 keeps the general filler number.
  if (l->filler_add >= 0) m->filler_op = LanguageFiller;
}

// Parses the block into `m`; false on any extent or count that does not fit.
bool Parse(PhoneModel* m, uint32_t adapt_offset) {
  const ModelBlock& b = m->block;
  uint8_t p = 0, d = 0, filler = 0;
  uint32_t question_at = 0, tree_at = 0, gauss_at = 0;
  if (!b.U8(8, &p) || !b.U8(9, &d) || !b.U8(10, &filler) || !b.U32(12, &question_at) || !b.U32(16, &tree_at) ||
      !b.U32(20, &gauss_at)) {
    return false;
  }
  // The scorers are written for the recogniser's 36 dimensions.
  if (d != kPhoneModelDim) return false;
  m->num_phonemes = p;
  m->dimension = d;
  m->filler_flag = filler != 0;

  uint16_t q = 0;
  // size_t keeps these sums from wrapping in 32 bits, which would let a bad offset pass on a
  // 64-bit platform.
  if (!b.U16(question_at, &q) || !b.Has(question_at + size_t{2}, 2 * size_t{q})) return false;
  m->num_questions = q;
  m->question_offsets = b.data + question_at + 2;
  const size_t question_base = question_at + size_t{2} + 2 * size_t{q};
  m->question_records = b.data + question_base;
  // Each record is verified here, so PhoneModelFindState can read its side, count and phones
  // without further tests.
  for (uint16_t i = 0; i < q; ++i) {
    const size_t record = question_base + LoadU16(m->question_offsets + 2 * i);
    uint8_t count = 0;
    if (!b.U8(record + 1, &count) || !b.Has(record + 2, count)) return false;
  }

  uint16_t s = 0, t = 0;
  if (!b.U16(tree_at, &s) || !b.U16(tree_at + size_t{2}, &t)) return false;
  m->states_per_phone = s;
  m->num_nodes = t;
  // The filler adds one row of roots: 40 phones with a filler make 41 rows.
  const size_t rows = static_cast<size_t>(p) + (m->filler_flag ? 1 : 0);
  const size_t roots_at = tree_at + size_t{4};
  if (!b.Has(roots_at, 2 * rows * s)) return false;
  m->roots = b.data + roots_at;
  // Rounds up to a multiple of 4 from the block start: roots ending at 1230 put the nodes at 1232.
  const size_t nodes_at = (roots_at + 2 * rows * s + 3) & ~size_t{3};
  // Five bytes per node: four of content and one code. Node contents are not examined here; the
  // tree walk checks each node it meets.
  if (!b.Has(nodes_at, 5 * size_t{t})) return false;
  m->nodes = b.data + nodes_at;
  m->node_codes = m->nodes + 4 * size_t{t};

  uint32_t k = 0;
  // The cap keeps the count within int32 and the sizes derived from it small.
  if (!b.U32(gauss_at, &k) || k > (1u << 24)) return false;
  m->num_tied_states = static_cast<int32_t>(k);
  size_t at = gauss_at + size_t{4};
  if (!b.Has(at, 4 * size_t{k})) return false;
  m->record_offsets = b.data + at;
  at += 4 * size_t{k};
  // For 36 dimensions this is 144 + 148 + 36 + 37 = 365 bytes, tested at once before the four
  // tables are read.
  const size_t tables = 4 * size_t{d} + 4 * (size_t{d} + 1) + d + (size_t{d} + 1);
  if (!b.Has(at, tables)) return false;
  for (int32_t i = 0; i < d; ++i) m->own_offset[i] = LoadI32(b.data + at + 4 * i);
  at += 4 * size_t{d};
  for (int32_t i = 0; i <= d; ++i) m->precision_base[i] = LoadU32(b.data + at + 4 * i);
  at += 4 * (size_t{d} + 1);
  // Stays a pointer into the block; CreateOwnSource copies from it each time the own source is
  // rebuilt.
  m->own_shift = b.data + at;
  at += d;
  for (int32_t i = 0; i <= d; ++i) m->precision_scale[i] = static_cast<int8_t>(b.data[at + i]);
  at += size_t{d} + 1;
  m->records = b.data + at;
  // The entry after the D dimensions is the base for the Gaussian constants.
  m->constant_base = m->precision_base[d];
  for (uint32_t state = 0; state < k; ++state) {
    const size_t record = at + LoadU32(m->record_offsets + 4 * size_t{state});
    uint8_t n = 0;
    // A record before `at` means the sum wrapped. A record with 2 Gaussians needs 1 + 2 + 2 * 72 =
    // 147 bytes.
    if (record < at || !b.U8(record, &n) || !b.Has(record + 1, size_t{n} + size_t{n} * 2 * d)) return false;
  }

  // The adaptation section counts from the model-set block, 32 bytes before
  // the phone-model block.
  if (adapt_offset < 32) return false;
  // An offset of 4128 in the file becomes 4096 from the phone-model block.
  const size_t adapt_at = adapt_offset - size_t{32};
  uint32_t h = 0;
  if (!b.U32(adapt_at, &m->adapt_model_size) || !b.U32(adapt_at + 4, &m->adapt_value) || !b.U32(adapt_at + 8, &h) ||
      !b.U32(adapt_at + 12, &m->adapt_unused) || !b.Has(adapt_at + 16, 2 * size_t{h})) {
    return false;
  }
  m->adapt_table_count = h;
  m->adapt_table = b.data + adapt_at + 16;
  // The data begin right after the table, so for a table of 100 entries at 216 bytes into the
  // section.
  m->adapt_data = m->adapt_table + 2 * size_t{h};
  return true;
}

int32_t ScoreGeneral(const PhoneModel* m, int32_t state, const int32_t* x, int32_t limit, bool floors) {
  if (state < 0 || state >= m->num_tied_states || m->source == nullptr) return kPhoneScoreFloor;
  const uint8_t* record = RecordOf(m, state);
  int32_t n = record[0];
  // A state without Gaussians gets the floor in the final scale, as if the loop had found nothing.
  if (n == 0) return kPhoneScoreFloor >> m->guard_bits;
  // 0 or a negative limit means all Gaussians; otherwise the first `limit` in record order
  // compete.
  if (limit > 0 && limit < n) n = limit;
  const int32_t d = m->dimension;
  int32_t best = kPhoneScoreFloor;
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* means = MeanBytes(m, state, k);
    const uint8_t* precisions = PrecisionBytes(m, state, k);
    int32_t negated[kPhoneModelDim];
    int32_t total = 0;
    for (int32_t i = 0; i < d; ++i) {
      // The wrapping helpers define what happens on overflow, so the result is the same as that of
      // the unsigned arithmetic in PhoneModelGetStateScore_Pro.
      const int32_t diff = SubWrap(x[i], DecodeMean(m->source, means[i]));
      // The byte is an increment over the dimension's base, which lets one byte express large
      // precisions.
      const int32_t w = AddWrap(precisions[i], static_cast<int32_t>(m->precision_base[i]));
      const int32_t term = MulWrap(MulWrap(diff, diff), w);
      negated[i] = NegWrap(ShiftSigned(term, m->score_shift[i]));
      total = AddWrap(total, negated[i]);
    }
    if (floors) {
      // An eighth of the distance, taken once before any correction, so the three dimensions are
      // held to the same bound.
      const int32_t e = total >> 3;
      for (int32_t i : {0, 12, 24}) {
        // Limits the cost of dimensions 0, 12 and 24: with a total of -800 the bound is -100, so a
        // term of -300 is raised by 200 and the total becomes -600.
        if (negated[i] < e) total = AddWrap(total, SubWrap(e, negated[i]));
      }
    }
    const int32_t constant = AddWrap(record[1 + k], static_cast<int32_t>(m->constant_base));
    // The halving is the factor one half in the exponent of a Gaussian density.
    int32_t acc = AddWrap(total >> 1, ShiftSigned(constant, m->constant_shift));
    // From the seventh Gaussian on, a fixed penalty applies.
    if (floors && k >= 6) acc = SubWrap(acc, 90);
    // The best single Gaussian stands for the state; the densities are not summed.
    if (acc > best) best = acc;
  }
  // Removes the guard bits: -640 with 6 bits gives -10.
  return best >> m->guard_bits;
}

bool ReadFile(const char* path, uint8_t** bytes, size_t* size) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  size_t capacity = 4096;
  size_t length = 0;
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(capacity));
  bool ok = buffer != nullptr;
  while (ok) {
    if (length == capacity) {
      // A failed realloc keeps the old buffer, which the common exit below frees.
      uint8_t* grown = static_cast<uint8_t*>(std::realloc(buffer, capacity * 2));
      if (grown == nullptr) {
        ok = false;
        break;
      }
      buffer = grown;
      capacity *= 2;
    }
    const size_t got = std::fread(buffer + length, 1, capacity - length, file);
    length += got;
    // fread gives 0 both at the end and on an error; the ferror test after the loop tells them
    // apart.
    if (got == 0) break;
  }
  ok = ok && !std::ferror(file);
  std::fclose(file);
  if (!ok) {
    std::free(buffer);
    return false;
  }
  *bytes = buffer;
  *size = length;
  return true;
}

// The speaker source from a speaker mean file; null when it does not match.
GaussianSource* ReadSpeakerMeans(const PhoneModel* m, const char* path) {
  uint8_t* bytes = nullptr;
  size_t size = 0;
  if (!ReadFile(path, &bytes, &size)) return nullptr;
  GaussianSource* s = static_cast<GaussianSource*>(std::calloc(1, sizeof(GaussianSource)));
  if (s == nullptr) {
    std::free(bytes);
    return nullptr;
  }
  s->speaker = true;
  // The source owns the bytes from here on, so ReleaseSource frees them on each later failure.
  s->file = bytes;
  const ModelBlock file(bytes, size);
  const int32_t d = m->dimension;
  const int32_t k = m->num_tied_states;
  uint32_t identifier = 0, states = 0;
  uint8_t dimension = 0;
  // Header of the file: u32 identifier, u8 dimension, u32 state count, then D shifts and D offsets
  // from byte 9. Identifier, dimension and state count must all match this model.
  bool ok = file.U32(0, &identifier) && identifier == m->model_identifier && file.U8(4, &dimension) &&
            dimension == d && file.U32(5, &states) && states == static_cast<uint32_t>(k) &&
            file.Has(9, 2 * static_cast<size_t>(d));
  if (ok) {
    s->shift = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(d)));
    s->offset = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(d)));
    // One spare entry keeps the size above zero, since calloc may return null for an empty array.
    s->state_means = static_cast<const uint8_t**>(std::calloc(static_cast<size_t>(k) + 1, sizeof(uint8_t*)));
    ok = s->shift && s->offset && s->state_means;
  }
  if (ok) {
    std::memcpy(s->shift, bytes + 9, static_cast<size_t>(d));
    for (int32_t i = 0; i < d; ++i) s->offset[i] = static_cast<int8_t>(bytes[9 + d + i]);
    // For 36 dimensions the first state starts at byte 81.
    size_t at = 9 + 2 * static_cast<size_t>(d);
    for (int32_t state = 0; ok && state < k; ++state) {
      uint8_t count = 0;
      // The count must equal the model's own, because speaker means are paired by Gaussian number
      // with the constants and precisions in the block.
      ok = file.U8(at, &count) && count == RecordOf(m, state)[0] &&
           file.Has(at + 1, static_cast<size_t>(count) * d);
      if (ok) {
        // Points into the file buffer, which must therefore live as long as the source.
        s->state_means[state] = bytes + at + 1;
        at += 1 + static_cast<size_t>(count) * d;
      }
    }
  }
  if (!ok) {
    ReleaseSource(s);
    return nullptr;
  }
  return s;
}

}  // namespace

int32_t PhoneModelFindState(const PhoneModel* m, int32_t left, int32_t phone, int32_t right, int32_t j) {
  if (m == nullptr || phone < 0 || j < 0 || j >= m->states_per_phone) return -1;
  const int32_t rows = m->num_phonemes + (m->filler_flag ? 1 : 0);
  if (phone >= rows) return -1;
  // Roots are stored by phone, then by state position: with 3 states per phone, phone 4 at j = 2
  // uses root 14.
  uint32_t node = LoadU16(m->roots + 2 * (static_cast<size_t>(phone) * m->states_per_phone + j));
  // A cyclic tree must not loop: a walk visits at most T nodes.
  for (int32_t step = 0; step < m->num_nodes; ++step) {
    if (node >= static_cast<uint32_t>(m->num_nodes)) return -1;
    const uint8_t code = m->node_codes[node];
    const uint8_t* bytes = m->nodes + 4 * static_cast<size_t>(node);
    // The number is not compared with num_tied_states here; the scorers and Gaussian readers do
    // that themselves.
    if (code == kLeaf) return static_cast<int32_t>(LoadU32(bytes));
    if (code == kInvalid) return -1;
    if (code == kFirstChild) {
      // This node asks no question, so the walk goes on to the first child whatever the context.
      node = LoadU16(bytes);
      continue;
    }
    if (code >= m->num_questions) return -1;
    const uint8_t* record = m->question_records + LoadU16(m->question_offsets + 2 * static_cast<size_t>(code));
    // Any side byte other than 'L' means the right neighbour.
    const int32_t neighbour = record[0] == 'L' ? left : right;
    bool found = false;
    for (int32_t i = 0; i < record[1]; ++i) found = found || record[2 + i] == neighbour;
    // The child for "in the list" is at byte 0 and the other at byte 2.
    node = LoadU16(bytes + (found ? 0 : 2));
  }
  return -1;
}

PhoneModel* PhoneModelCreate_Pro(const ModelBlock& block, uint32_t language, uint32_t model_identifier,
                                 uint32_t adapt_offset) {
  if (block.data == nullptr) return nullptr;
  PhoneModel* m = static_cast<PhoneModel*>(std::calloc(1, sizeof(PhoneModel)));
  if (m == nullptr) return nullptr;
  m->block = block;
  m->language = language;
  // The own source is copied from what Parse has set, so the order is fixed. After a failure
  // PhoneModelDestroy copes with a null source.
  if (!Parse(m, adapt_offset) || (m->source = CreateOwnSource(m)) == nullptr) {
    PhoneModelDestroy(m);
    return nullptr;
  }
  // Needs both the source and the precision scales, so it follows the two steps above.
  UpdateShifts(m);
  m->source_installed = true;
  m->kind = 0;
  // A speaker mean file must carry this same number to be accepted.
  m->model_identifier = model_identifier;
  m->general_path = false;
  InstallLanguage(m);
  return m;
}

void PhoneModelDestroy(PhoneModel* m) {
  if (m == nullptr) return;
  // The block is not freed: the model just points into it.
  ReleaseSource(m->source);
  std::free(m);
}

int32_t PhoneModelGetNumPhoneme(const PhoneModel* m) { return m ? m->num_phonemes : 0; }
int32_t PhoneModelGetDim(const PhoneModel* m) { return m ? m->dimension : 0; }
int32_t PhoneModelGetTotNumState(const PhoneModel* m) { return m ? m->num_tied_states : 0; }
uint32_t PhoneModelGetModelIdentifier(const PhoneModel* m) { return m ? m->model_identifier : 0; }
uint32_t PhoneModelGetAdaptModelSize(const PhoneModel* m) { return m ? m->adapt_model_size : 0; }
const uint8_t* PhoneModelGetData(const PhoneModel* m) { return m ? m->block.data : nullptr; }
int32_t PhoneModelGetKind(const PhoneModel* m) { return m ? m->kind : 0; }

// Each output is optional. The pointers lead into the model's block, and nothing is written for a
// null model.
void PhoneModelGetAdaptInfo(const PhoneModel* m, uint32_t* value, const uint8_t** data, const uint8_t** table) {
  if (m == nullptr) return;
  if (value != nullptr) *value = m->adapt_value;
  if (data != nullptr) *data = m->adapt_data;
  if (table != nullptr) *table = m->adapt_table;
}

int32_t PhoneModelGetNumState(const PhoneModel* m, int32_t phone) {
  if (m == nullptr || phone < 0) return -1;
  // The number equal to the phone count is the filler and is valid just when the model has one.
  if (phone > m->num_phonemes || (phone == m->num_phonemes && !m->filler_flag)) return -1;
  const int32_t s = m->states_per_phone;
  if (s <= 1) return 1;
  const uint8_t* row = m->roots + 2 * static_cast<size_t>(phone) * s;
  if (LoadU16(row + 2) == LoadU16(row)) return 1;
  for (int32_t j = 1; j < s; ++j) {
    // Repeated roots mark the end of the distinct states: with five positions, roots 7, 8, 8, 8, 8
    // give 3, while 7, 7 at the front have already given 1.
    if (LoadU16(row + 2 * j) == LoadU16(row + 2 * (j - 1))) return j + 1;
  }
  return s;
}

int32_t PhoneModelGetNumGaussian(const PhoneModel* m, int32_t state) {
  if (m == nullptr || state < 0 || state >= m->num_tied_states) return -1;
  return RecordOf(m, state)[0];
}

int32_t PhoneModelGetGarbagePhonemeID(PhoneModel* m) {
  if (m == nullptr) return 0;
  // A language with its own numbering gives the filler in that numbering.
  if (m->filler_op != nullptr) return m->filler_op(m);
  return GeneralFiller(m);
}

int32_t PhoneModelGetNewPhomemeList(PhoneModel* m, const int32_t* phones, int32_t count, int32_t* out) {
  if (m == nullptr || m->block.data == nullptr || phones == nullptr || count < 0) return 0;
  // The result can be shorter or longer than the input, so use the returned count.
  if (m->phone_map_op != nullptr) return m->phone_map_op(m, phones, count, out);
  if (out != nullptr) std::memcpy(out, phones, sizeof(int32_t) * static_cast<size_t>(count));
  return count;
}

int32_t PhoneModelGetUnitPhoneCount(const PhoneModel*, const int32_t*, int32_t, int32_t*) { return -1; }

int32_t PhoneModelGetStateList(PhoneModel* m, const int32_t* phones, int32_t count, int32_t* states) {
  if (m == nullptr) return -1;
  if (m->state_list_op != nullptr) return m->state_list_op(m, phones, count, states);
  return StateList(m, phones, count, states, 0, nullptr);
}

// Bypasses the language operation, so the phones must already be model phones.
int32_t PhoneModelGetStateListEx(PhoneModel* m, const int32_t* phones, int32_t count, int32_t* states,
                                 int32_t list_length, const int32_t* list) {
  return StateList(m, phones, count, states, list_length, list);
}

void PhoneModelScaleMean_Pro(const PhoneModel* m, const int32_t* raw, int32_t* scaled) {
  const uint8_t* shift = m->source->shift;
  const int32_t* offset = m->source->offset;
  for (int32_t i = 0; i < kPhoneModelDim; ++i) {
    const int32_t f = shift[i];
    // The model's own shift is unsigned and moves left: raw 10 with shift 2 and offset 15 gives 40
    // - 15 = 25.
    scaled[i] = SubWrap(f >= 32 ? 0 : ShlWrap(raw[i], f), offset[i]);
  }
}

void PhoneModelScaleMean_Gen(const PhoneModel* m, const int32_t* raw, int32_t* scaled) {
  for (int32_t i = 0; i < m->dimension; ++i) {
    // Speaker shifts are signed, so a negative one moves right: raw 10 with shift -1 and offset 3
    // gives 2.
    const int32_t f = static_cast<int8_t>(m->source->shift[i]);
    scaled[i] = SubWrap(ShiftSigned(raw[i], f), m->source->offset[i]);
  }
}

void PhoneModelScaleMean(const PhoneModel* m, const int32_t* raw, int32_t* scaled) {
  if (m == nullptr || raw == nullptr || scaled == nullptr || m->source == nullptr) return;
  // Kind and source change together; kind 0 with a speaker source would read its signed shifts as
  // unsigned.
  if (m->kind == 0) {
    PhoneModelScaleMean_Pro(m, raw, scaled);
  } else {
    PhoneModelScaleMean_Gen(m, raw, scaled);
  }
}

int32_t PhoneModelGetStateScore_ProReference(const PhoneModel* m, int32_t state, const int32_t* scaled,
                                             int32_t limit) {
  return ScoreGeneral(m, state, scaled, limit, true);
}

// The default scorer: the model's own unsigned means and precisions straight
// from the block, each shift as a multiply and a right shift so the 36 terms
// vectorise. Results equal PhoneModelGetStateScore_ProReference's.
int32_t PhoneModelGetStateScore_Pro(const PhoneModel* m, int32_t state, const int32_t* x, int32_t limit) {
  if (state < 0 || state >= m->num_tied_states || m->source == nullptr) return kPhoneScoreFloor;
  // Speaker means are signed and stored apart from the precisions, so the direct walk over the
  // record below does not fit them.
  if (m->source->speaker) return ScoreGeneral(m, state, x, limit, true);
  const uint8_t* record = RecordOf(m, state);
  int32_t n = record[0];
  if (n == 0) return kPhoneScoreFloor >> m->guard_bits;
  if (limit > 0 && limit < n) n = limit;
  const uint8_t* gaussian = record + 1 + record[0];
  int32_t best = kPhoneScoreFloor;
  // Means and precisions of a Gaussian lie side by side, so the pointer advances by 72 bytes each
  // time.
  for (int32_t k = 0; k < n; ++k, gaussian += 2 * kPhoneModelDim) {
    int32_t negated[kPhoneModelDim];
    uint32_t total = 0;
    for (int32_t i = 0; i < kPhoneModelDim; ++i) {
      const uint32_t d = static_cast<uint32_t>(x[i]) - gaussian[i];
      const uint32_t w = gaussian[kPhoneModelDim + i] + m->precision_base[i];
      // Wraps in unsigned arithmetic before the conversion, so the shift right keeps the sign as
      // ShiftSigned does.
      const int32_t term = static_cast<int32_t>(d * d * w * m->score_multiplier[i]) >> m->score_right[i];
      // Negates in unsigned arithmetic, because negating the smallest int32 directly would
      // overflow.
      negated[i] = static_cast<int32_t>(0u - static_cast<uint32_t>(term));
      total += static_cast<uint32_t>(negated[i]);
    }
    int32_t sum = static_cast<int32_t>(total);
    // From here on the steps repeat ScoreGeneral with its floors. A change in either place needs
    // the same change in the other to keep the results equal.
    const int32_t e = sum >> 3;
    for (int32_t i : {0, 12, 24}) {
      if (negated[i] < e) sum = AddWrap(sum, SubWrap(e, negated[i]));
    }
    const int32_t constant = AddWrap(record[1 + k], static_cast<int32_t>(m->constant_base));
    int32_t acc = AddWrap(sum >> 1, ShiftSigned(constant, m->constant_shift));
    if (k >= 6) acc = SubWrap(acc, 90);
    if (acc > best) best = acc;
  }
  return best >> m->guard_bits;
}

int32_t PhoneModelGetStateScore_Gen(const PhoneModel* m, int32_t state, const int32_t* scaled, int32_t limit) {
  // Speaker models are scored without the limit on dimensions 0, 12 and 24 and without the penalty
  // for later Gaussians.
  return ScoreGeneral(m, state, scaled, limit, false);
}

int32_t PhoneModelGetStateScore(const PhoneModel* m, int32_t state, const int32_t* scaled, int32_t limit) {
  if (m == nullptr || scaled == nullptr) return kPhoneScoreFloor;
  return m->kind == 0 ? PhoneModelGetStateScore_Pro(m, state, scaled, limit)
                      : PhoneModelGetStateScore_Gen(m, state, scaled, limit);
}

int32_t PhoneModelGetSilenceScore(const PhoneModel* m, const int32_t* scaled) {
  // Silence is tied state 0, judged by its first Gaussians alone.
  return PhoneModelGetStateScore(m, 0, scaled, kPhoneNumSilenceGaussian);
}

int32_t PhoneModelGetGaussian(const PhoneModel* m, int32_t state, int32_t gaussian, int8_t* means,
                              uint16_t* variances) {
  if (m == nullptr || m->source == nullptr || state < 0 || state >= m->num_tied_states) return -1;
  if (gaussian < 0 || gaussian >= RecordOf(m, state)[0]) return -1;
  const uint8_t* mean_bytes = MeanBytes(m, state, gaussian);
  const uint8_t* precisions = PrecisionBytes(m, state, gaussian);
  for (int32_t i = 0; i < m->dimension; ++i) {
    const int32_t f = m->source->speaker ? static_cast<int8_t>(m->source->shift[i]) : m->source->shift[i];
    // Undoes the feature scaling: mean 25 with offset 15 and shift 2 gives 40 >> 2 = 10, in the
    // units of the raw feature.
    const int32_t v = ShiftSigned(AddWrap(DecodeMean(m->source, mean_bytes[i]), m->source->offset[i]), -f);
    if (means != nullptr) means[i] = static_cast<int8_t>(v < -128 ? -128 : (v > 127 ? 127 : v));
    if (variances != nullptr) {
      // Added in 64 bits, so byte and base cannot wrap as they can in the scorers.
      const uint64_t w = static_cast<uint64_t>(precisions[i]) + m->precision_base[i];
      const int32_t s = m->precision_scale[i];
      uint64_t v64;
      if (s >= 0) {
        const uint64_t numerator = s >= 48 ? (uint64_t{1} << 48) : (uint64_t{1} << s);
        // The variance is the scale over the precision: scale 12 and weight 64 give 4096 / 64 =
        // 64. A weight of 0 leaves the numerator, which avoids a division by zero.
        v64 = w == 0 ? numerator : numerator / w;
      } else {
        const uint64_t divisor = -s >= 32 ? UINT64_MAX : (w << -s);
        // With a negative scale the quotient is at most 1, so the clamp below gives 1 throughout.
        v64 = divisor == 0 ? 1 : 1 / divisor;
      }
      // Held to 1 to 65535, so a reader can divide by it and it fits 16 bits.
      variances[i] = static_cast<uint16_t>(v64 < 1 ? 1 : (v64 > 65535 ? 65535 : v64));
    }
  }
  return 1;
}

int32_t PhoneModelGetGaussianMean(const PhoneModel* m, int32_t state, int32_t gaussian, int8_t* means) {
  return PhoneModelGetGaussian(m, state, gaussian, means, nullptr);
}

// Reads the block even while speaker means are installed, unlike PhoneModelGetGaussian. The
// pointers stay valid as long as the block does.
bool PhoneModelGetOwnGaussian(const PhoneModel* m, int32_t state, int32_t gaussian, const uint8_t** means,
                              const uint8_t** precisions, uint8_t* constant) {
  if (m == nullptr || state < 0 || state >= m->num_tied_states) return false;
  const uint8_t* record = RecordOf(m, state);
  if (gaussian < 0 || gaussian >= record[0]) return false;
  const uint8_t* g = record + 1 + record[0] + static_cast<size_t>(gaussian) * 2 * m->dimension;
  if (means != nullptr) *means = g;
  if (precisions != nullptr) *precisions = g + m->dimension;
  if (constant != nullptr) *constant = record[1 + gaussian];
  return true;
}

int32_t PhoneModelLoadSpeakerMeans(PhoneModel* m, const char* path) {
  if (m == nullptr) return kModelMgrNoMemory;
  // A second file is refused; reset the means first to change speakers.
  if (m->kind == 1) return kSpeakerMeansLoaded;
  if (path == nullptr) return kSpeakerMeansNoPath;
  GaussianSource* speaker = ReadSpeakerMeans(m, path);
  // A file that cannot be read or does not match gives the same code as lack of memory. The old
  // source is still in place then.
  if (speaker == nullptr) return kModelMgrNoMemory;
  ReleaseSource(m->source);
  m->source = speaker;
  // The shifts depend on the new source's feature shifts. Features scaled before the change must
  // be scaled again, since the offsets changed too.
  UpdateShifts(m);
  // From now on the general scaler and scorer, which read signed shifts and means, are used.
  m->kind = 1;
  m->general_path = true;
  return 0;
}

int32_t PhoneModelResetSpeakerMeans(PhoneModel* m) {
  if (m == nullptr || m->kind == 0) return 0;
  // Built before the speaker source is released, so a failure leaves the speaker means working.
  GaussianSource* own = CreateOwnSource(m);
  if (own == nullptr) return kModelMgrNoMemory;
  ReleaseSource(m->source);
  m->source = own;
  // Restores the shifts that belong to the model's own feature shifts before kind 0 selects the
  // default scorer again.
  UpdateShifts(m);
  m->kind = 0;
  m->general_path = false;
  return 0;
}

}  // namespace vocrel
