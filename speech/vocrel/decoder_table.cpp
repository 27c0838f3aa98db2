// The decoder outside the frame loop: the category-ordered command table,
// the result triple, N-best paths, per-category N-best lists, homonyms, word
// distance, verification with the confidence model and the forwarders to the
// acoustic model manager.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "speech/vocrel/decoder.h"
#include "speech/vocrel/decoder_internal.h"

namespace vocrel {
namespace {

// The table grows by this many entries at a time, and a shrink does not go below it.
constexpr int32_t kTableStep = 128;
// Unused entries tolerated after a delete before the table is reallocated smaller. Being larger
// than kTableStep, it keeps alternating adds and deletes from reallocating each time.
constexpr int32_t kShrinkSlack = 256;
// Word indexes are stored as uint16_t in the N-best and homonym lists, so with this limit the
// largest index is 65534 and always fits.
constexpr int32_t kMaxWords = 65535;
// Start value for the minimum in DecoderWordDistance. Real sums stay far below it: two words of
// 65534 units at the cap of 512 give at most 131067 * 512, about 67 million.
constexpr int32_t kWordDistanceInfinity = 999999999;
// Upper limit on the distance between two single units, so that one very different pair cannot
// dominate the average of a whole word.
constexpr int32_t kLocalDistanceCap = 512;

// Maps the category bit to the slot used for Decoder::category and for the bounds in Range.
// Callers detect a bad category by testing for a negative result.
int32_t CategoryIndex(int32_t category) {
  switch (category) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return kDecoderBadCategory;
  }
}

// The table is kept sorted by category, so a category is just the half-open range between two
// neighbouring boundaries. With b2 = 3, b4 = 5, b8 = 5 and 9 words, category 2 is [3, 5), category
// 4 is empty and category 8 is [5, 9).
void Range(const Decoder* d, int32_t index, int32_t* start, int32_t* end) {
  const int32_t bounds[5] = {0, d->b2, d->b4, d->b8, d->num_words};
  *start = bounds[index];
  *end = bounds[index + 1];
}

// Converts manager units (set x 1000000 + index) into table units; false when
// a unit cannot be held in 16 bits without aliasing another state.
bool TableUnits(const int32_t* units, int32_t count, uint16_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    if (units[i] < 0) return false;
    // Unit 2000123 splits into set 2 and index 123 and is stored as 20123. An index of 10000 or
    // more would run into the next set's values, and 65535 leaves room for set 6 only up to index
    // 5535.
    const int32_t set = units[i] / 1000000;
    const int32_t index = units[i] % 1000000;
    if (index >= 10000) return false;
    const int32_t value = set * 10000 + index;
    if (value > 65535) return false;
    out[i] = static_cast<uint16_t>(value);
  }
  return true;
}

// Inserts a word model at the end of its category; takes ownership of the arrays.
int32_t Insert(Decoder* d, int32_t category, uint16_t* units, int32_t count, uint16_t* phones,
               int32_t phone_count) {
  // Words are added one at a time, so a single step of growth is always enough for the shift
  // below. If realloc fails, the old table is still valid and unchanged, but the passed arrays
  // must be freed here because the caller has already given them up.
  if (d->num_words >= d->capacity) {
    DecoderWordModel* grown = static_cast<DecoderWordModel*>(
        std::realloc(d->words, sizeof(DecoderWordModel) * static_cast<size_t>(d->capacity + kTableStep)));
    if (grown == nullptr) {
      std::free(units);
      std::free(phones);
      return kDecoderNoMemory;
    }
    d->words = grown;
    d->capacity += kTableStep;
  }
  // The new entry goes at the end of its category, and the words of later categories move up by
  // one. Indexes at or above the returned one therefore name different words after this call.
  int32_t start, end;
  Range(d, CategoryIndex(category), &start, &end);
  std::memmove(&d->words[end + 1], &d->words[end], sizeof(DecoderWordModel) * (d->num_words - end));
  DecoderWordModel& w = d->words[end];
  w.count = static_cast<uint16_t>(count);
  w.trailing = 0;
  w.units = units;
  // One element more than there are units, matching the count + 1 that each word adds to
  // total_positions.
  w.path_length = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(uint16_t)));
  w.phone_count = static_cast<uint16_t>(phone_count);
  w.phones = phones;
  if (w.path_length == nullptr) {
    std::free(units);
    std::free(phones);
    // Closes the gap again. num_words and the boundaries have not been changed yet, so the table
    // is exactly as it was before the call, apart from its capacity.
    std::memmove(&d->words[end], &d->words[end + 1], sizeof(DecoderWordModel) * (d->num_words - end));
    return kDecoderNoMemory;
  }
  ++d->num_words;
  d->total_positions += count + 1;
  // Each boundary that lies after the new word moves up. A category 2 word raises b4 and b8 but
  // not b2; a category 8 word raises none of them, only num_words.
  if (category == 1) ++d->b2;
  if (category <= 2) ++d->b4;
  if (category != 8) ++d->b8;
  return end;
}

// When growing fails, the old array stays in h with its count intact, and FreeHomonyms releases it
// later.
bool AppendHomonym(DecoderHomonyms* h, int32_t word) {
  if (h->count >= h->capacity) {
    uint16_t* grown = static_cast<uint16_t*>(std::realloc(h->words, sizeof(uint16_t) * (h->capacity + 16u)));
    if (grown == nullptr) return false;
    h->words = grown;
    h->capacity += 16;
  }
  h->words[h->count++] = static_cast<uint16_t>(word);
  return true;
}

// Word models of [start, end) with the same units as `word`.
bool CollectHomonyms(const Decoder* d, DecoderHomonyms* h, int32_t word, int32_t start, int32_t end) {
  const DecoderWordModel& w = d->words[word];
  for (int32_t c = start; c < end; ++c) {
    const DecoderWordModel& o = d->words[c];
    if (o.count == w.count && std::memcmp(o.units, w.units, sizeof(uint16_t) * w.count) == 0) {
      if (!AppendHomonym(h, c)) return false;
    }
  }
  return true;
}

// The end record that explains a category 4 result; BestMain gives the one for a category 8
// result.
const DecoderPath* BestSuffix(const Decoder* d) { return &d->end_suffix; }
const DecoderPath* BestMain(const Decoder* d) { return &d->end_main; }

}  // namespace

// Zeroing the entry leaves null pointers behind, so freeing the same entry twice does no harm.
void FreeWordModel(DecoderWordModel* w) {
  std::free(w->units);
  std::free(w->path_length);
  std::free(w->phones);
  std::memset(w, 0, sizeof(*w));
}

// Invalidates the arrays handed out by DecoderGetResultHomonym and clears the flag, so that the
// next request collects the lists afresh.
void FreeHomonyms(Decoder* d) {
  for (auto& h : d->homonyms) {
    std::free(h.words);
    h.words = nullptr;
    h.count = h.capacity = 0;
  }
  d->homonyms_built = false;
}

// The category of the result word decides which part it fills and which end record supplies the
// others. A category 2 result, an index beyond the table or no result leaves all three at
// kDecoderNone. The three pointers must not be null.
void ResultTriple(const Decoder* d, int32_t* main, int32_t* prefix, int32_t* suffix) {
  *main = *prefix = *suffix = kDecoderNone;
  const int32_t r = d->result;
  if (r == kDecoderNone || r >= d->num_words) return;
  switch (DecoderCategory(d, r)) {
    case 1:
      *main = r;
      break;
    case 4: {
      // Here the result is the suffix word, so main and prefix come from the path that ended in
      // it. A part rejected by verification is reported as kDecoderNone, while the main word is
      // passed on regardless of reject_main.
      const DecoderPath* p = BestSuffix(d);
      *main = p->main;
      *prefix = p->reject_prefix ? kDecoderNone : p->prefix;
      *suffix = p->reject_suffix ? kDecoderNone : r;
      break;
    }
    case 8: {
      const DecoderPath* p = BestMain(d);
      *main = r;
      *prefix = p->reject_prefix ? kDecoderNone : p->prefix;
      break;
    }
    default:
      break;
  }
}

// Returns the slot 0 to 3 on success, or a negative error. The category is checked before the
// decoder, so a bad category wins when both are wrong.
int32_t DecoderGetCategoryRange(const Decoder* d, int32_t category, int32_t* start, int32_t* end) {
  const int32_t index = CategoryIndex(category);
  if (index < 0) return index;
  if (d == nullptr) return kDecoderNoDecoder;
  int32_t s, e;
  Range(d, index, &s, &e);
  if (start != nullptr) *start = s;
  if (end != nullptr) *end = e;
  return index;
}

// Returns the index of the new word. A non-zero speaker restricts the length to 6 to 36 units.
// Words added this way carry no phones, which makes DecoderVerifyCommand accept them without
// scoring, provided they pass its length check.
int32_t DecoderAddCommand(Decoder* d, const int32_t* units, int32_t count, int32_t category, int32_t speaker) {
  if (d == nullptr || d->manager == nullptr) return kDecoderNoModel;
  if (d->num_words >= kMaxWords) return kDecoderTableFull;
  if (CategoryIndex(category) < 0) return kDecoderBadCategory;
  if (speaker != 0 && (count < 6 || count > 36)) return kDecoderBadLength;
  // The limit of 65534 keeps both the count and count + 1 within 16 bits.
  if (units == nullptr || count <= 0 || count > 65534) return kDecoderBadUnit;
  uint16_t* stored = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(count)));
  if (stored == nullptr) return kDecoderNoMemory;
  if (!TableUnits(units, count, stored)) {
    std::free(stored);
    return kDecoderBadUnit;
  }
  // Insert owns the stored array from here on, whether it succeeds or fails.
  return Insert(d, category, stored, count, nullptr, 0);
}

int32_t DecoderAddCommandByPhonemes(Decoder* d, const int32_t* phonemes, int32_t count, int32_t category) {
  if (d == nullptr || d->manager == nullptr) return kDecoderNoModel;
  if (phonemes == nullptr || count <= 0) return kDecoderBadUnit;
  if (d->num_words >= kMaxWords) return kDecoderTableFull;
  if (CategoryIndex(category) < 0) return kDecoderBadCategory;
  // The first call passes a null buffer just to learn the number of states; the second, below,
  // fills a buffer of that size. The phones are kept beside the units because DecoderVerifyCommand
  // needs them.
  const int32_t states = ModelMgrGetStateList(d->manager, phonemes, count, nullptr);
  if (states == kModelMgrNoMemory) return kDecoderNoMemory;
  if (states <= 0 || states > 65534) return kDecoderBadUnit;
  int32_t* units = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(states)));
  int32_t* phones = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(count)));
  uint16_t* stored = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(states)));
  uint16_t* stored_phones = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * static_cast<size_t>(count)));
  int32_t result = kDecoderNoMemory;
  if (units != nullptr && phones != nullptr && stored != nullptr && stored_phones != nullptr) {
    const int32_t got = ModelMgrGetStateList(d->manager, phonemes, count, units);
    const int32_t phone_count = ModelMgrGetNewPhomemeList(d->manager, phonemes, count, phones);
    // The second call must agree with the first, or part of the buffer would not be filled. The
    // phone list may be shorter than the input but not longer, since its buffers hold count
    // entries.
    bool ok = got == states && phone_count > 0 && phone_count <= count && TableUnits(units, states, stored);
    for (int32_t i = 0; ok && i < phone_count; ++i) {
      ok = phones[i] >= 0 && phones[i] <= 65535;
      stored_phones[i] = static_cast<uint16_t>(phones[i]);
    }
    if (ok) {
      result = Insert(d, category, stored, states, stored_phones, phone_count);
      // Insert has taken both arrays, even when it returned an error, so the pointers are cleared
      // to keep the shared cleanup below from freeing them again.
      stored = nullptr;
      stored_phones = nullptr;
    } else {
      result = kDecoderBadUnit;
    }
  }
  std::free(units);
  std::free(phones);
  std::free(stored);
  std::free(stored_phones);
  return result;
}

// Deletes words of one category only, the one that holds first, and returns how many went. If
// category 2 is [3, 5), asking for 5 words from index 4 removes just one. Words behind the gap
// move down, so their indexes change.
int32_t DecoderDeleteCommands(Decoder* d, int32_t first, int32_t count) {
  if (d == nullptr) return kDecoderNoDecoder;
  if (first < 0 || first >= d->num_words || count <= 0) return 0;
  // Must be read before the boundaries move, as it later decides which of them to lower.
  const int32_t category = DecoderCategory(d, first);
  int32_t start, end;
  Range(d, CategoryIndex(category), &start, &end);
  // Clipping comes before any use of first + count, so a huge count can neither overflow the sum
  // nor reach into the next category.
  if (count > end - first) count = end - first;
  for (int32_t i = first; i < first + count; ++i) {
    d->total_positions -= d->words[i].count + 1;
    FreeWordModel(&d->words[i]);
  }
  std::memmove(&d->words[first], &d->words[first + count],
               sizeof(DecoderWordModel) * (d->num_words - first - count));
  d->num_words -= count;
  if (category == 1) d->b2 -= count;
  if (category <= 2) d->b4 -= count;
  if (category != 8) d->b8 -= count;
  // With capacity 512 and 200 words left, 312 entries are unused, so the table shrinks to 200. The
  // words are already gone at this point: kDecoderNoMemory here means only that the larger block
  // stays in use.
  if (d->capacity - d->num_words > kShrinkSlack) {
    const int32_t capacity = d->num_words < kTableStep ? kTableStep : d->num_words;
    DecoderWordModel* shrunk =
        static_cast<DecoderWordModel*>(std::realloc(d->words, sizeof(DecoderWordModel) * capacity));
    if (shrunk == nullptr) return kDecoderNoMemory;
    d->words = shrunk;
    d->capacity = capacity;
  }
  return count;
}

// Reverses TableUnits, turning 20123 back into 2000123. Pass null for units to get the count first
// and size the buffer from it.
int32_t DecoderGetCommandUnits(const Decoder* d, int32_t index, int32_t* units) {
  if (d == nullptr || index < 0 || index >= d->num_words) return 0;
  const DecoderWordModel& w = d->words[index];
  if (units != nullptr) {
    for (int32_t i = 0; i < w.count; ++i) units[i] = (w.units[i] / 10000) * 1000000 + w.units[i] % 10000;
  }
  return w.count;
}

int32_t DecoderGetNumCommand(const Decoder* d) { return d ? d->num_words : 0; }
ModelMgr* DecoderGetModelMgr(const Decoder* d) { return d ? d->manager : nullptr; }

// Homonym arrays obtained from the decoder earlier are freed here and must not be used afterwards.
// The decoder pointer is not checked; DecoderResetNBestPath is the variant that checks it.
void DecoderResetResult(Decoder* d) {
  d->result = kDecoderNone;
  d->result_cp = kDecoderNone;
  DecoderInitPath(&d->end_alone);
  DecoderInitPath(&d->end_prefix);
  DecoderInitPath(&d->end_main);
  DecoderInitPath(&d->end_suffix);
  d->nbest_count = 0;
  FreeHomonyms(d);
}

// Not a pure getter: it may fill the category N-best lists from the current tokens, and it clears
// a result that is only a prefix word. Each output pointer may be null.
int32_t DecoderGetResult(Decoder* d, int32_t* main, int32_t* prefix, int32_t* suffix) {
  int32_t m = kDecoderNone, p = kDecoderNone, s = kDecoderNone;
  if (d == nullptr) {
    if (main) *main = m;
    if (prefix) *prefix = p;
    if (suffix) *suffix = s;
    return kDecoderNone;
  }
  DecoderBuildCategoryNBest(d);
  if (d->result != kDecoderNone && d->result < d->num_words && DecoderCategory(d, d->result) == 2) {
    d->result = kDecoderNone;
  }
  ResultTriple(d, &m, &p, &s);
  if (main) *main = m;
  if (prefix) *prefix = p;
  if (suffix) *suffix = s;
  return d->result;
}

int32_t DecoderGetResultCPScore(const Decoder* d) {
  if (d == nullptr || d->result == kDecoderNone) return kDecoderNone;
  return d->result_cp;
}

int64_t DecoderGetCostBase(const Decoder* d, int32_t* frames) {
  if (frames != nullptr) *frames = d == nullptr ? -1 : d->frame;
  return d == nullptr ? 0 : d->cost_base;
}

// Zero means that rejection is available, so the return value must not be tested as a boolean.
int32_t DecoderIsRejectionAvailable(const Decoder* d) {
  if (d == nullptr) return kDecoderNoDecoder;
  return d->rejection != nullptr ? 0 : kDecoderNoRejection;
}

// The index is where the search starts, not the rank among usable paths. If nbest[1] is rejected,
// indexes 1 and 2 both give nbest[2]. A negative index starts at 0.
int32_t DecoderGetNBestPath(const Decoder* d, int32_t index, int32_t* prefix, int32_t* main, int32_t* suffix,
                            int32_t* score) {
  if (prefix) *prefix = kDecoderNone;
  if (main) *main = kDecoderNone;
  if (suffix) *suffix = kDecoderNone;
  if (score) *score = kDecoderNone;
  if (d == nullptr) return kDecoderNoDecoder;
  for (int32_t i = index < 0 ? 0 : index; i < d->nbest_count; ++i) {
    const DecoderPath& p = d->nbest[i];
    if (p.main == kDecoderNone && p.suffix == kDecoderNone) continue;  // a bare prefix
    // DecoderVerifyPath sets the reject flags, so DecoderVerifyNBestPath has to run first for its
    // verdicts to count here.
    if (p.reject_main) continue;
    if (score) *score = p.score;
    if (main) *main = p.main;
    if (prefix) *prefix = p.reject_prefix ? kDecoderNone : p.prefix;
    if (suffix) *suffix = p.reject_suffix ? kDecoderNone : p.suffix;
    return 0;
  }
  return kDecoderNoPath;
}

int32_t DecoderVerifyNBestPath(Decoder* d) {
  if (d == nullptr) return kDecoderNoDecoder;
  for (int32_t i = 0; i < d->nbest_count; ++i) DecoderVerifyPath(d, &d->nbest[i]);
  return 0;
}

int32_t DecoderResetNBestPath(Decoder* d) {
  if (d == nullptr) return kDecoderNoDecoder;
  DecoderResetResult(d);
  return 0;
}

// Returns 0 to accept and 1 when the check cannot be made; otherwise the model's verdict. The
// score stays 255 unless the model writes another. DecoderVerifyPath makes sure of the decoder,
// rejection model and word index beforehand.
int32_t DecoderVerifyCommand(Decoder* d, int32_t word, int32_t start, int32_t count, int32_t* score) {
  *score = 255;
  if (Rejection_SetStartFeatureOffset(d->rejection, start, count) != 0) return 1;
  const DecoderWordModel& w = d->words[word];
  // There must be more frames than phones. This also rejects an empty or negative span, even for a
  // word that has no phones.
  if (count <= w.phone_count) return 1;
  if (w.phones == nullptr) return 0;
  const int32_t silence = Rejection_GetSilenceModelID(d->rejection);
  // Two extra entries leave room for a silence at each end.
  int32_t* phones = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * (w.phone_count + 2u)));
  if (phones == nullptr) return 1;
  int32_t n = 0;
  // A phone whose index within its set is 0 is treated as silence. Silence is added only at an end
  // that lacks it: phones 0, 12, 34 become silence, 12, 34, silence, so n is 4.
  const bool first_silent = w.phones[0] % 10000 == 0;
  const bool last_silent = w.phones[w.phone_count - 1] % 10000 == 0;
  if (!first_silent) phones[n++] = silence;
  for (int32_t i = 0; i < w.phone_count; ++i) phones[n++] = w.phones[i] % 10000 == 0 ? silence : w.phones[i];
  if (!last_silent) phones[n++] = silence;
  const int32_t verdict = Rejection_IsReject(d->rejection, count, n, phones, 2, score);
  std::free(phones);
  return verdict;
}

namespace {

// One part's check through the cache of (start, end, word model).
void VerifyPart(Decoder* d, int32_t slot, int32_t word, int32_t from, int32_t to, int32_t* reject,
                uint16_t* score) {
  // Each slot remembers only its last check: slot 0 for main, 1 for suffix, 2 for prefix. N-best
  // paths that follow one another and share a part reuse its verdict instead of running the model
  // again.
  DecoderVerifyCache& cache = d->verify[slot];
  if (cache.start != from || cache.end != to || cache.word != word) {
    int32_t value = 255;
    cache.reject = DecoderVerifyCommand(d, word, from, to - from, &value);
    cache.score = value;
    cache.start = from;
    cache.end = to;
    cache.word = word;
  }
  *reject = cache.reject;
  *score = static_cast<uint16_t>(cache.score);
}

// Starts a part five frames early without going below frame 0: 12 gives 7, and 3 gives 0.
int32_t Before(int32_t frame) { return frame - 5 > 0 ? frame - 5 : 0; }

}  // namespace

// Checks each part over its own span of frames and returns the verdict on the main word only. A
// rejected prefix or suffix is merely hidden later by ResultTriple and DecoderGetNBestPath.
// Without a rejection model, without a main word or with a negative cp_level, nothing is checked
// and the flags keep their values.
int32_t DecoderVerifyPath(Decoder* d, DecoderPath* p) {
  if (d == nullptr || p == nullptr) return 0;
  if (d->rejection == nullptr || p->main == kDecoderNone || d->cp_level < 0) return 0;
  const bool has_suffix = p->suffix != kDecoderNone && p->suffix < d->num_words;
  // The suffix is checked only when the grammar does not require one, and the prefix below only
  // when the grammar sets kDecoderGrammarFreeMain.
  if (has_suffix && (d->grammar & kDecoderGrammarNeedSuffix) == 0) {
    VerifyPart(d, 1, p->suffix, Before(p->start_suffix), p->end_suffix + 1 - d->words[p->suffix].trailing,
               &p->reject_suffix, &p->cp_suffix);
  }
  if (p->main < d->num_words) {
    // The end is exclusive. With start_main 20, end_main 60, trailing 3 and no suffix, the span is
    // 15 up to 58, or 43 frames. A following suffix that starts at 61 makes it end at 60 instead.
    const int32_t to = has_suffix ? p->start_suffix - 1 : p->end_main + 1 - d->words[p->main].trailing;
    VerifyPart(d, 0, p->main, Before(p->start_main), to, &p->reject_main, &p->cp_main);
  }
  if (p->prefix != kDecoderNone && p->prefix < d->num_words && (d->grammar & kDecoderGrammarFreeMain) != 0) {
    VerifyPart(d, 2, p->prefix, Before(p->start_prefix), p->start_main - 1, &p->reject_prefix, &p->cp_prefix);
  }
  return p->reject_main;
}

// Ranks complete words by token cost, for tables that hold only categories 1 and 8. A count of -1
// marks a list as not built, so once either list exists further calls change nothing.
int32_t DecoderBuildCategoryNBest(Decoder* d) {
  if (d == nullptr) return kDecoderNoDecoder;
  if (d->category[0].count >= 0 || d->category[3].count >= 0 || d->b4 != d->b2 || d->b8 != d->b4) return 0;
  d->category[0].count = 0;
  d->category[3].count = 0;
  for (int32_t t = 0; t < d->num_tokens; ++t) {
    const DecoderToken& tok = d->tokens[t];
    // Only tokens that have reached the last unit of their word are ranked.
    if (tok.position + 1 < d->words[tok.word].count) continue;
    DecoderCategoryList& list = d->category[DecoderCategory(d, tok.word) == 1 ? 0 : 3];
    const int32_t cost = d->costs[t];
    // Scores are kept ascending, and an equal cost goes behind the entries already there.
    int32_t place = 0;
    while (place < list.count && list.scores[place] <= cost) ++place;
    int32_t existing = -1;
    for (int32_t i = 0; i < list.count; ++i) {
      if (list.words[i] == tok.word) existing = i;
    }
    // The word is already listed at the same or a lower cost, so this token adds nothing.
    if (existing >= 0 && existing < place) continue;
    // The word gets cheaper and moves forward; the entries between shift down over its old place.
    // With A 10, B 20, C 30 and a token for C at 15, place is 1 and existing is 2, giving A 10, C
    // 15, B 20.
    if (existing >= 0) {
      std::memmove(&list.words[place + 1], &list.words[place], sizeof(uint16_t) * (existing - place));
      std::memmove(&list.scores[place + 1], &list.scores[place], sizeof(int32_t) * (existing - place));
    } else {
      if (place >= kDecoderNBest) continue;
      // In a full list the last entry is overwritten by the shift and drops out.
      const int32_t moved = (list.count >= kDecoderNBest ? kDecoderNBest - 1 : list.count) - place;
      if (moved > 0) {
        std::memmove(&list.words[place + 1], &list.words[place], sizeof(uint16_t) * moved);
        std::memmove(&list.scores[place + 1], &list.scores[place], sizeof(int32_t) * moved);
      }
      if (list.count < kDecoderNBest) ++list.count;
    }
    list.words[place] = tok.word;
    list.scores[place] = cost;
  }
  for (int32_t l : {0, 3}) {
    DecoderCategoryList& list = d->category[l];
    // Runs from the back so that scores[0] is subtracted from the others before it becomes 0
    // itself: 10, 15, 20 turn into 0, 5, 10.
    for (int32_t i = list.count - 1; i >= 0; --i) list.scores[i] -= list.scores[0];
  }
  return 0;
}

// Uses the list from DecoderBuildCategoryNBest if there is one. Otherwise it ranks the category by
// acoustic distance to the matching part of the current result and keeps that list for later
// calls. Returns a word index, or a negative value when there is none.
int32_t DecoderGetCategoryNBest(Decoder* d, int32_t position, int32_t category) {
  const int32_t index = CategoryIndex(category);
  if (index < 0) return kDecoderBadCategory;
  if (d == nullptr) return kDecoderNoDecoder;
  DecoderCategoryList& list = d->category[index];
  if (list.count < 0) {
    int32_t main, prefix, suffix;
    ResultTriple(d, &main, &prefix, &suffix);
    if (d->result == kDecoderNone) return -1;
    const int32_t rc = DecoderCategory(d, d->result);
    // The reference must belong to the requested category. A category 8 request after a suffix
    // result uses the main word of that path, and a rejected prefix or suffix leaves no reference.
    int32_t reference = -1;
    switch (category) {
      case 1: reference = rc == 1 ? d->result : -1; break;
      case 2: reference = (rc == 4 || rc == 8) ? prefix : -1; break;
      case 8: reference = (rc == 4 || rc == 8) ? main : -1; break;
      default: reference = rc == 4 ? suffix : -1; break;
    }
    if (reference < 0 || reference == kDecoderNone || reference >= d->num_words) return -1;
    int32_t start, end;
    Range(d, index, &start, &end);
    list.count = 0;
    for (int32_t c = start; c < end; ++c) {
      const int32_t distance = DecoderWordDistance(d, reference, c);
      if (distance == kDecoderNoMemory) {
        // Marks the half-filled list as not built, so that the next call starts over.
        list.count = -1;
        return kDecoderNoMemory;
      }
      // Ties keep table order. Distances 40, 0, 25 for words 7, 8, 9 give the order 8, 9, 7.
      int32_t place = 0;
      while (place < list.count && list.scores[place] <= distance) ++place;
      if (place >= kDecoderNBest) continue;
      const int32_t moved = (list.count >= kDecoderNBest ? kDecoderNBest - 1 : list.count) - place;
      if (moved > 0) {
        std::memmove(&list.words[place + 1], &list.words[place], sizeof(uint16_t) * moved);
        std::memmove(&list.scores[place + 1], &list.scores[place], sizeof(int32_t) * moved);
      }
      list.words[place] = static_cast<uint16_t>(c);
      list.scores[place] = distance;
      if (list.count < kDecoderNBest) ++list.count;
    }
  }
  if (position < 0 || position >= list.count) return -1;
  return list.words[position];
}

// Reads the list without building it, so DecoderGetCategoryNBest should be called first; an
// unbuilt list has a negative count and yields kDecoderNoScore. The value is a cost relative to
// the best word or a word distance, depending on how the list was filled.
int32_t DecoderGetCategoryNBestScore(const Decoder* d, int32_t position, int32_t category) {
  const int32_t index = CategoryIndex(category);
  if (d == nullptr || index < 0 || d->result == kDecoderNone) return kDecoderNoScore;
  const DecoderCategoryList& list = d->category[index];
  if (position < 0 || position >= list.count) return kDecoderNoScore;
  return list.scores[position];
}

// Collects the words whose units equal those of each result part, once per result. The arrays
// remain the decoder's and live until FreeHomonyms runs; a part without entries gives null and
// count 0. The result word is itself among its homonyms unless it is a rejected suffix.
int32_t DecoderGetResultHomonym(Decoder* d, const uint16_t** prefixes, int32_t* prefix_count,
                                const uint16_t** mains, int32_t* main_count, const uint16_t** suffixes,
                                int32_t* suffix_count) {
  if (d == nullptr) return kDecoderNoDecoder;
  const int32_t r = d->result;
  if (r == kDecoderNone || r >= d->num_words || DecoderCategory(d, r) == 2) return kDecoderNoTokens;
  if (!d->homonyms_built) {
    FreeHomonyms(d);
    // When there are no prefix words, or the grammar leaves main words free, categories 1 and 8
    // are both searched. Matches from the result's own category come first.
    const bool mixed = d->b4 == d->b2 || (d->grammar & kDecoderGrammarFreeMain) != 0;
    bool ok = true;
    switch (DecoderCategory(d, r)) {
      case 1:
        ok = CollectHomonyms(d, &d->homonyms[1], r, 0, d->b2) &&
             (!mixed || CollectHomonyms(d, &d->homonyms[1], r, d->b8, d->num_words));
        break;
      case 8: {
        const DecoderPath& p = d->end_main;
        if (p.prefix != kDecoderNone && p.prefix < d->num_words && !p.reject_prefix) {
          ok = CollectHomonyms(d, &d->homonyms[0], p.prefix, d->b2, d->b4);
        }
        ok = ok && CollectHomonyms(d, &d->homonyms[1], r, d->b8, d->num_words) &&
             (!mixed || CollectHomonyms(d, &d->homonyms[1], r, 0, d->b2));
        break;
      }
      default: {
        const DecoderPath& p = d->end_suffix;
        if (p.prefix != kDecoderNone && p.prefix < d->num_words && !p.reject_prefix) {
          ok = CollectHomonyms(d, &d->homonyms[0], p.prefix, d->b2, d->b4);
        }
        if (ok && p.main != kDecoderNone && p.main < d->num_words) {
          ok = CollectHomonyms(d, &d->homonyms[1], p.main, d->b8, d->num_words);
        }
        if (ok && !p.reject_suffix) ok = CollectHomonyms(d, &d->homonyms[2], r, d->b4, d->b8);
        break;
      }
    }
    if (!ok) {
      // Drops the partial lists, so a later call never returns an incomplete set.
      FreeHomonyms(d);
      return kDecoderNoMemory;
    }
    d->homonyms_built = true;
  }
  if (prefixes) *prefixes = d->homonyms[0].words;
  if (prefix_count) *prefix_count = d->homonyms[0].count;
  if (mains) *mains = d->homonyms[1].words;
  if (main_count) *main_count = d->homonyms[1].count;
  if (suffixes) *suffixes = d->homonyms[2].words;
  if (suffix_count) *suffix_count = d->homonyms[2].count;
  return 0;
}

int32_t DecoderGetHomonymList(Decoder* d, const uint16_t** mains) {
  int32_t count = 0;
  const int32_t rc = DecoderGetResultHomonym(d, nullptr, nullptr, mains, &count, nullptr, nullptr);
  return rc < 0 ? rc : count;
}

// Aligns the two unit sequences by dynamic time warping over their Gaussian means and returns the
// average distance per step, from 0 for equal words up to kLocalDistanceCap. Both words must have
// at least one unit, which the add functions guarantee.
int32_t DecoderWordDistance(const Decoder* d, int32_t a, int32_t b) {
  if (d == nullptr || a < 0 || b < 0 || a >= d->num_words || b >= d->num_words) return kDecoderNoModel;
  const DecoderWordModel& wa = d->words[a];
  const DecoderWordModel& wb = d->words[b];
  const int32_t dim = ModelMgrGetDim(d->manager);
  const int32_t na = wa.count, nb = wb.count;
  // Holds the means of a first, then those of b, so unit j of b starts at (na + j) * dim. The
  // extra byte avoids a request for zero bytes.
  int8_t* means = static_cast<int8_t*>(std::calloc(static_cast<size_t>(na + nb) * dim + 1, 1));
  int32_t* previous = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * na));
  int32_t* current = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * na));
  if (means == nullptr || previous == nullptr || current == nullptr) {
    std::free(means);
    std::free(previous);
    std::free(current);
    return kDecoderNoMemory;
  }
  auto unit = [](uint16_t u) { return (u / 10000) * 1000000 + u % 10000; };
  for (int32_t i = 0; i < na; ++i) ModelMgrGetGaussianMean(d->manager, unit(wa.units[i]), 0, means + i * dim);
  for (int32_t j = 0; j < nb; ++j) ModelMgrGetGaussianMean(d->manager, unit(wb.units[j]), 0, means + (na + j) * dim);
  auto local = [&](int32_t i, int32_t j) {
    int32_t sum = 0;
    for (int32_t k = 0; k < dim; ++k) {
      const int32_t diff = means[i * dim + k] - means[(na + j) * dim + k];
      sum += diff < 0 ? -diff : diff;
    }
    return sum > kLocalDistanceCap ? kLocalDistanceCap : sum;
  };
  for (int32_t j = 0; j < nb; ++j) {
    for (int32_t i = 0; i < na; ++i) {
      const int32_t dist = local(i, j);
      if (i == 0 && j == 0) {
        current[0] = dist;
        continue;
      }
      int64_t best = kWordDistanceInfinity;
      // A horizontal or vertical step counts the local distance once, a diagonal step twice,
      // because it advances in both words. The total weight is then na + nb - 1 on every route,
      // and long and short words can be compared.
      if (j > 0 && previous[i] + static_cast<int64_t>(dist) < best) best = previous[i] + static_cast<int64_t>(dist);
      if (i > 0 && current[i - 1] + static_cast<int64_t>(dist) < best) best = current[i - 1] + static_cast<int64_t>(dist);
      if (i > 0 && j > 0 && previous[i - 1] + 2 * static_cast<int64_t>(dist) < best) {
        best = previous[i - 1] + 2 * static_cast<int64_t>(dist);
      }
      current[i] = static_cast<int32_t>(best);
    }
    // After the swap, previous holds the row just finished, which is why the total is read from it
    // after the loop. Its uninitialised content is not read in the first row, as those branches
    // need j > 0.
    int32_t* swap = previous;
    previous = current;
    current = swap;
  }
  const uint32_t total = static_cast<uint32_t>(previous[na - 1]);
  std::free(means);
  std::free(previous);
  std::free(current);
  // With two units each and every local distance 10, the start costs 10 and the diagonal adds 20;
  // 30 / 3 gives 10 again.
  return static_cast<int32_t>(total / static_cast<uint32_t>(na + nb - 1));
}

// This and the two functions below pass the manager's own return value through, so only
// kDecoderNoModel originates here.
int32_t DecoderGetAvailableLanguage(const Decoder* d, uint32_t* out, int32_t size) {
  if (d == nullptr || d->manager == nullptr) return kDecoderNoModel;
  return ModelMgrGetAvailableLanguage(d->manager, out, size);
}

int32_t DecoderGetPhoneModelValue(const Decoder* d, int32_t set) {
  if (d == nullptr || d->manager == nullptr) return kDecoderNoModel;
  return ModelMgrGetAdaptModelSize(d->manager, set);
}

int32_t DecoderGetPhoneModelParam(const Decoder* d, int32_t set, uint32_t* out) {
  if (d == nullptr || d->manager == nullptr) return kDecoderNoModel;
  return ModelMgrGetModelIdentifier(d->manager, set, out);
}

}  // namespace vocrel
