/*
 * Computes the prosody of a phrase in three passes over its syllables. The duration pass and the
 * pitch pass read features stored on each item and ask for derived ones by name, so the feature
 * functions must be registered before either runs. Both passes store their results back on the
 * syllable items. The packing pass comes last, because it reads those stored durations and pitch
 * points and scales and clamps them into the caller's flat arrays. Syllables whose "pid" is not
 * positive get no prediction and count as silence for their neighbours.
 */
#include "speech/saytone/prosody.h"

#include <algorithm>
#include <cstring>

#include "speech/saytone/saytone_tables.h"

namespace saytone {

// The three basis curves are sampled at the 20 points in units of 1/1024: a straight slope, a bowl
// and an S-shape. Each sums to about zero and has a mean square of about 1024 * 1024, so the
// constant coefficient alone sets the mean pitch and the other three only bend it.
const int32_t phi2[kPitchPoints] = {-1687, -1509, -1331, -1154, -976, -799, -621, -443, -266, -88,
                                    88,    266,   443,   621,   799,  976,  1154, 1331, 1509, 1687};
const int32_t phi3[kPitchPoints] = {1970,  1347,  794,   311,   -103, -449, -725, -933, -1071, -1140,
                                    -1140, -1071, -933,  -725,  -449, -103, 311,  794,  1347,  1970};
const int32_t phi4[kPitchPoints] = {-2004, -738,  175,   779,   1114, 1222, 1143, 920,  593,  204,
                                    -204,  -593,  -920,  -1143, -1222, -1114, -779, -175, 738, 2004};

namespace {

// Upper limit for counted and summed feature values; it also bounds the walks along the item
// lists.
constexpr int32_t kFeatureCap = 512;

// The values are shared statics, built once, and callers pick them by position, so the order of
// the list is part of the contract. The index is not checked.
Val* StringConstant(int which) {
  static Val kNames[] = {const_string("s"),      const_string("ip"),      const_string("fs"),
                         const_string("i"),      const_string("f"),       const_string("m"),
                         const_string("single"), const_string("initial"), const_string("final"),
                         const_string("mid")};
  return &kNames[which];
}

// Reads only what is stored on the item itself; paths such as "p.syl_break" and registered
// functions need ffeature_int.
int32_t OwnInt(const Item* item, const char* name) { return val_int(feat_val(item->features, name)); }

Val* SylBreak(Item*) { return val_int_n(1); }

Val* SylSubPhrases(Item* item) {
  Item* phrase = path_item(item, "R:SylStructure.parent.R:Phrase.parent");
  return val_int_n(phrase ? OwnInt(phrase, "sub_phrases") : 0);
}

// A lone syllable is "s", a pair is "ip" then "fs", and in longer words the first is "i", the last
// "f" and those between "m".
Val* SylPositionType(Item* item) {
  Item* word = item_parent(item);
  if (!word || word->daughters <= 1) return StringConstant(0);
  bool first = word->daughter == item;
  bool last = item_last_daughter(word) == item;
  if (word->daughters == 2) return StringConstant(first ? 1 : 2);
  return StringConstant(first ? 3 : last ? 4 : 5);
}

Val* PositionType(Item* item) {
  Item* parent = item_parent(item);
  if (!parent || parent->daughters <= 1) return StringConstant(6);
  if (parent->daughter == item) return StringConstant(7);
  if (item_last_daughter(parent) == item) return StringConstant(8);
  return StringConstant(9);
}

// Zero-based position, found by walking back to the parent's first daughter: the third daughter
// gives 2.
Val* PosInParent(Item* item) {
  Item* parent = item_parent(item);
  if (!parent) return val_int_n(0);
  int32_t n = 0;
  for (Item* i = item; i && i != parent->daughter && n < kFeatureCap; i = i->prev) ++n;
  return val_int_n(n);
}

// Sums "len" from this item backwards and stops before the first earlier item whose break exceeds
// the threshold. With lengths 2, 3, 1 and breaks 2, 1 after the first two, the last item gives 1
// for threshold 0 and 4 for threshold 1.
int32_t LenBack(Item* item, int32_t threshold) {
  int32_t sum = OwnInt(item, "len");
  for (Item* i = item->prev; i && sum < kFeatureCap; i = i->prev) {
    if (OwnInt(i, "break") > threshold) break;
    sum += OwnInt(i, "len");
  }
  return std::min(sum, kFeatureCap);
}
Val* LastBreak(Item* item) { return val_int_n(LenBack(item, 0)); }
Val* LastPBreak(Item* item) { return val_int_n(LenBack(item, 1)); }

// Counts what follows the item, not the item itself. The break is tested after adding, so the item
// that carries the closing break is still included, unlike in LenBack.
Val* SenSylOut(Item* item) {
  int32_t sum = 0;
  for (Item* i = item->next; i && sum < kFeatureCap; i = i->next) {
    sum += OwnInt(i, "len");
    if (OwnInt(i, "break") > 2) break;
  }
  return val_int_n(std::min(sum, kFeatureCap));
}

// The phone set's value of a feature in the row of the syllable's pid.
int32_t PhoneFeature(const Item* item, int32_t feature) {
  Val* pid = feat_val(item->features, "pid");
  if (!pid) return -1;
  int32_t p = val_int(pid);
  if (p < 0 || p >= kPhoneCount) return -1;
  return ch_fvtable[p][feature];
}
// A missing or out-of-range pid arrives here as -1 and becomes a null value instead of a string.
Val* PhoneFeatureVal(Item* item, int32_t feature) {
  int32_t v = PhoneFeature(item, feature);
  return v < 0 ? nullptr : val_string_n(v);
}
// Column numbers of ch_fvtable, so the order must match the table.
enum { kCplace, kCtype, kCvox, kVtype, kVtype2, kCtype2, kVtype3 };
Val* InitCplace(Item* i) { return PhoneFeatureVal(i, kCplace); }
Val* InitCtype(Item* i) { return PhoneFeatureVal(i, kCtype); }
Val* InitCvox(Item* i) { return PhoneFeatureVal(i, kCvox); }
Val* InitCtype2(Item* i) { return PhoneFeatureVal(i, kCtype2); }
Val* FinalVtype3(Item* i) { return PhoneFeatureVal(i, kVtype3); }

bool SonorantOnset(const Item* item) {
  int32_t cvox = item ? PhoneFeature(item, kCvox) : -1;
  return cvox == 1 || cvox == 3;
}
// Looks at the join before the syllable, FinalCoart at the join after it. Both test the onset that
// follows the join: here the syllable's own, there the next one's.
Val* InitCoart(Item* item) {
  return val_int_n(ffeature_int(item, "p.syl_break") <= 0 && item->prev && SonorantOnset(item) ? 1 : 0);
}
Val* FinalCoart(Item* item) {
  return val_int_n(ffeature_int(item, "syl_break") <= 0 && SonorantOnset(item->next) ? 1 : 0);
}

// An unknown or null name falls back to the first row, so each list needs at least one real row
// before its null-named end.
const DurationStat& Stat(const DurationStat* list, const char* name) {
  for (const DurationStat* s = list; s->name; ++s) {
    if (name && bsr_strcmp(s->name, name) == 0) return *s;
  }
  return list[0];
}

int32_t TreeValue(Item* item, const Cart& tree) { return val_int(cart_interpret_questions(item, &tree, 0)); }

// The row of a code in a -1-terminated list, or -1.
int32_t CodeRow(const int32_t* codes, int32_t code) {
  for (int32_t i = 0; codes[i] != -1; ++i) {
    if (codes[i] == code) return i;
  }
  return -1;
}

// Accepts null, so callers can pass a neighbour at either end of the relation unchecked.
bool IsSpoken(const Item* item) { return item && OwnInt(item, "pid") > 0; }

Array* Points(const Item* item) { return val_array(feat_val(item->features, "f0")); }

// A contour of zeros (no table row) takes no part in the joins: pulling a
// neighbour half-way to 0 Hz would ruin that neighbour's pitch.
bool HasContour(const Item* item) {
  Array* a = item ? Points(item) : nullptr;
  if (!a) return false;
  for (int32_t k = 0; k < kPitchPoints; ++k) {
    if (a->data[k] != 0) return true;
  }
  return false;
}

}  // namespace

// The names are the keys by which features are looked up. One function may serve several names:
// PosInParent answers for a syllable in its word and for a word in its phrase, and Contour relies
// on the latter.
void RegisterProsodyFunctions(Features* f) {
  ff_register(f, "syl_break", SylBreak);
  ff_register(f, "syl_sub_phrases", SylSubPhrases);
  ff_register(f, "syl_position_type", SylPositionType);
  ff_register(f, "syl_init_cplace", InitCplace);
  ff_register(f, "syl_init_ctype", InitCtype);
  ff_register(f, "syl_init_cvox", InitCvox);
  ff_register(f, "syl_init_ctype2", InitCtype2);
  ff_register(f, "syl_final_vtype3", FinalVtype3);
  ff_register(f, "pos_in_word", PosInParent);
  ff_register(f, "position_type", PositionType);
  ff_register(f, "pos_in_phrase", PosInParent);
  ff_register(f, "last_break", LastBreak);
  ff_register(f, "last_pbreak", LastPBreak);
  ff_register(f, "sen_syl_out", SenSylOut);
  ff_register(f, "syl_ctype", InitCtype);
  ff_register(f, "syl_init_coart", InitCoart);
  ff_register(f, "syl_final_coart", FinalCoart);
}

void PredictDurations(Relation* syllables, int32_t stretch) {
  for (Item* s = syllables ? syllables->head : nullptr; s; s = s->next) {
    if (!IsSpoken(s)) continue;
    const char* init_name = val_string(feat_val(s->features, "syl_init_name"));
    const char* final_name = val_string(feat_val(s->features, "syl_final_name"));
    const DurationStat& is = Stat(ch_init_dur_stats, init_name);
    int64_t m = is.mean;
    bool apical = final_name && (bsr_strcmp(final_name, "Y") == 0 || bsr_strcmp(final_name, "y") == 0);
    // Long initials are cut to about 80 percent unless the final is "Y" or "y": a mean of 5120
    // becomes 4080.
    if (!apical && m > 3931) m = m * 204 / 256;
    int64_t z = TreeValue(s, ch_init_dur_cart);
    // The tree answers in 1/256 of a standard deviation, so z = -128 shortens the mean by half a
    // deviation. At the neutral stretch of 256 the result is the statistic divided by 64.
    int64_t x = stretch * (m + z * is.deviation / 256);
    // 163840 is 10 * 16384, so the limit is a floor of 10; the final's limit below is likewise a
    // floor of 150.
    int32_t init_dur = x > 163839 ? static_cast<int32_t>(x / 16384) : 10;

    const DurationStat& fs = Stat(ch_final_dur_stats, final_name);
    int64_t zf = TreeValue(s, ch_final_dur_cart);
    int64_t l = zf * fs.deviation / 256;
    if (OwnInt(s, "syl_break") > 2 && zf < 0) l = 0;  // no shortening before a pause
    int64_t y = stretch * (fs.mean + l);
    int32_t final_dur = y > 2457599 ? static_cast<int32_t>(y / 16384) : 150;
    feat_set_int(s->features, "init_dur", init_dur);
    feat_set_int(s->features, "final_dur", final_dur);
    feat_set_int(s->features, "duration", init_dur + final_dur);
  }
}

namespace {

// The 20 points of one syllable, or all zero when a table lacks a row.
void Contour(Item* s, int32_t* points) {
  // Cleared first because every early return below must leave zeros, which the joins and the
  // packing read as no pitch.
  std::fill(points, points + kPitchPoints, 0);
  int32_t i = OwnInt(s, "syl_initial");
  int32_t f = OwnInt(s, "syl_final");
  int32_t t = OwnInt(s, "tone");
  Item* prev = s->prev;
  Item* next = s->next;
  // A missing or silent neighbour selects row 0 of the context tables.
  int32_t prev_tone = IsSpoken(prev) ? OwnInt(prev, "tone") : 0;
  int32_t prev_final = IsSpoken(prev) ? OwnInt(prev, "syl_final") : 0;
  int32_t next_tone = IsSpoken(next) ? OwnInt(next, "tone") : 0;
  int32_t next_initial = IsSpoken(next) ? OwnInt(next, "syl_initial") : 0;
  int32_t pspw = OwnInt(s, "pspw");
  // Two numbers packed in one value become a decimal code: 0x0203 gives 203.
  int32_t syl_code = (pspw >> 8) * 100 + (pspw & 0xFF);
  Item* word = item_parent(s);
  int32_t word_code = -1;
  if (word) {
    Item* phrase = item_parent(word);
    int32_t words = phrase ? phrase->daughters : 1;
    // Word count times 100 plus the one-based position: the second of three words gives 302.
    // Without a word the code stays -1, which CodeRow cannot match because -1 ends its lists.
    word_code = ffeature_int(word, "pos_in_phrase") + 100 * words + 1;
  }
  // These values index the tables directly, so they must be checked before the rows are taken.
  if (i < 1 || i > 63 || f < 1 || f > 63 || t < 1 || t > 5 || prev_tone < 0 || prev_tone > 5 || next_tone < 0 ||
      next_tone > 5 || prev_final < 0 || prev_final > 63 || next_initial < 0 || next_initial > 63) {
    return;
  }
  int32_t syl_row = CodeRow(SylInProsoWordPos_Idx, syl_code);
  int32_t word_row = CodeRow(ProsoWordInPhrsPos_Idx, word_code);
  if (syl_row < 0 || word_row < 0) return;
  const int32_t* rows[] = {Tone_Mean[t],          Ci_0_62_Mean[i],         Ci_0_62_Mean[f],
                           Prev_Ci_0_62_Mean[prev_final], Next_Ci_0_62_Mean[next_initial], LTone_Mean[prev_tone],
                           RTone_Mean[next_tone], SylInProsoWordPos_Mean[syl_row], ProsoWordInPhrsPos_Mean[word_row]};
  // Weights in 1/1024: the tone shape whole, the context corrections whole.
  static const int32_t kWeights[] = {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024};
  int64_t c[4] = {0, 0, 0, 0};
  for (size_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
    // Column 0 tells whether the row holds data and columns 1 to 4 are the coefficients. One empty
    // row leaves the whole syllable without pitch.
    if (rows[r][0] == 0) return;
    for (int32_t k = 0; k < 4; ++k) c[k] += static_cast<int64_t>(rows[r][k + 1]) * kWeights[r] / 1024;
  }
  for (int32_t k = 0; k < kPitchPoints; ++k) {
    // Coefficients and curves are both in 1/1024, hence the shift by 20. With c = {204800, 10240,
    // 0, 0} the contour rises from 183 to 216 Hz around a mean of 200.
    int64_t v = (c[0] * 1024 + c[1] * phi2[k] + c[2] * phi3[k] + c[3] * phi4[k]) >> 20;
    points[k] = v < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(v, 0x7FFFFFFF));
  }
}

}  // namespace

void PredictPitch(Relation* syllables) {
  for (Item* s = syllables ? syllables->head : nullptr; s; s = s->next) {
    if (!IsSpoken(s)) continue;
    int32_t points[kPitchPoints];
    Contour(s, points);
    Array* a = new_array(kPitchPoints - 1);
    if (!a) continue;
    for (int32_t k = 0; k < kPitchPoints; ++k) set_array(a, k, points[k]);
    feat_set(s->features, "f0", array_val(a));
  }
  // Joins between neighbouring spoken syllables.
  for (Item* s = syllables ? syllables->head : nullptr; s; s = s->next) {
    if (!IsSpoken(s) || !IsSpoken(s->prev) || !HasContour(s) || !HasContour(s->prev)) continue;
    Array* cur = Points(s);
    Array* prev = Points(s->prev);
    int32_t p = prev->data[kPitchPoints - 1];
    int32_t q = cur->data[0];
    // Both sides move towards the midpoint, most at the join. For p = 200 and q = 160, m is 180:
    // the last four points of the previous syllable change by -5, -10, -15, -20, and the first
    // five here by +20, +16, +12, +8, +4.
    int32_t m = (p + q) / 2;
    int32_t step = (m - p) / 4;
    for (int32_t k = 0; k < 4; ++k) prev->data[16 + k] += step * (k + 1);
    int32_t f = (m - q) / 5;
    // A start that would have to drop by more than 4 Hz per step is left as it is unless the cvox
    // code is 3. For p = 150 and q = 200, f is -5, so as a rule only the previous syllable's end
    // moves, to 174.
    if (f >= -4 || PhoneFeature(s, kCvox) == 3) {
      for (int32_t k = 0; k < 5; ++k) cur->data[4 - k] += f * (k + 1);
    }
  }
}

// Silent syllables take a slot too, so slot n is the nth item of the relation. Packing stops at
// the capacity, and the return value tells how many slots were filled.
int32_t PackSyllables(Relation* syllables, int32_t sample_rate, SyllableArrays* out) {
  int32_t n = 0;
  for (Item* s = syllables ? syllables->head : nullptr; s && n < out->capacity; s = s->next, ++n) {
    int32_t initial = OwnInt(s, "syl_initial") & 0xFF;
    int32_t final = OwnInt(s, "syl_final") & 0xFF;
    out->keys[n] = static_cast<uint16_t>(initial | final << 8);
    int32_t tone = OwnInt(s, "tone");
    // Tone 5, which Contour accepts as a row of its own, is packed as 0.
    out->tones[n] = static_cast<uint8_t>(tone > 4 || tone < 0 ? 0 : tone);
    out->durations[2 * n] = static_cast<uint8_t>(std::clamp(OwnInt(s, "init_dur"), 0, 250));
    // The offset of 100 lets a byte hold finals from 100 to 350: the floor of 150 is stored as 50,
    // and longer ones are cut to 250.
    out->durations[2 * n + 1] = static_cast<uint8_t>(std::clamp(OwnInt(s, "final_dur") - 100, 0, 250));
    out->breaks[n] = static_cast<uint8_t>(std::clamp(OwnInt(s, "syl_break"), 0, 255));
    Array* points = Points(s);
    for (int32_t k = 0; k < kPitchPoints; ++k) {
      int32_t point = get_array(points, k);
      // Pitch in Hz becomes a period in samples: 200 Hz at a rate of 16000 gives 80. Testing for a
      // positive point also avoids a division by zero.
      out->periods[n * kPitchPoints + k] =
          static_cast<uint16_t>(point > 0 ? std::min(sample_rate / point, 0xFFFF) : 0);
    }
  }
  return n;
}

}  // namespace saytone
