// The decoder's search: levels, utterance start, the per-frame token update,
// pruning, end records, N-best list, alternatives, rebuild of the active list
// and the end-of-utterance decision.
#include "speech/vocrel/decoder.h"

#include <cstdlib>
#include <cstring>

#include "speech/vocrel/decoder_internal.h"

namespace vocrel {
namespace {

// Bounds for token_limit, the number of live tokens the pruning tries to stay within. With factor
// 4, 20 word models give 80 and are raised to 256, while 5000 give 20000 and are cut to 12048.
constexpr int32_t kMinTokenLimit = 256;
constexpr int32_t kMaxTokenLimit = 12048;
// Extra cost beyond the beam that prefix tokens may carry while at least one prefix token is still
// inside it.
constexpr int32_t kPrefixGraceExtra = 134;
// An end record may cost at most this much more than the cheapest token still inside a word,
// otherwise an unfinished word is considered the better explanation.
constexpr int32_t kEndSlack = 112;
constexpr int32_t kMinResultFrame = 60;

int32_t ClampLimit(int32_t v) { return v < kMinTokenLimit ? kMinTokenLimit : (v > kMaxTokenLimit ? kMaxTokenLimit : v); }

// A unit is set x 10000 + index, and index 0 is the silence unit of its set, so 0, 10000 and 20000
// all qualify.
bool IsSilenceUnit(uint16_t u) { return u % 10000 == 0; }

void EmptyToken(DecoderToken* t, uint16_t word, uint16_t position) {
  // Zeroing is right for the frame numbers but not for the parts and alternative references,
  // because 0 is a valid word model and a valid ring slot. Those fields need kDecoderNone.
  std::memset(t, 0, sizeof(*t));
  t->word = word;
  t->position = position;
  t->main = t->prefix = t->suffix = kDecoderNone;
  t->main_alt = t->prefix_alt = kDecoderNone;
}

// Copies what a token inherits from its predecessor: parts, frames and references.
void TakePath(DecoderToken* to, const DecoderToken& from) {
  // Word and position say which slot of the search the token is, so they must outlive the
  // assignment of the whole structure. Losing them would break the list order that the frame
  // update relies on.
  const uint16_t word = to->word;
  const uint16_t position = to->position;
  *to = from;
  to->word = word;
  to->position = position;
}

// Grows the three parallel arrays together. Each new pointer is stored as soon as its realloc
// succeeds and token_capacity is raised last, so a failure midway leaves arrays at least as large
// as the recorded capacity, and FreeTokens can still release them. The spare half of num_words
// saves reallocating on each small growth.
bool GrowTokens(Decoder* d, int32_t needed) {
  if (needed <= d->token_capacity) return true;
  const int32_t capacity = needed + d->num_words / 2;
  DecoderToken* tokens = static_cast<DecoderToken*>(std::realloc(d->tokens, sizeof(DecoderToken) * capacity));
  if (tokens == nullptr) return false;
  d->tokens = tokens;
  int32_t* costs = static_cast<int32_t*>(std::realloc(d->costs, sizeof(int32_t) * capacity));
  if (costs == nullptr) return false;
  d->costs = costs;
  int32_t* offsets = static_cast<int32_t*>(std::realloc(d->offsets, sizeof(int32_t) * capacity));
  if (offsets == nullptr) return false;
  d->offsets = offsets;
  d->token_capacity = capacity;
  return true;
}

// Leaves num_tokens at 0, which makes DecoderProcessFrame answer kDecoderNoTokens until
// DecoderStart has run again.
void FreeTokens(Decoder* d) {
  std::free(d->tokens);
  std::free(d->costs);
  std::free(d->offsets);
  d->tokens = nullptr;
  d->costs = nullptr;
  d->offsets = nullptr;
  d->num_tokens = 0;
  d->token_capacity = 0;
}

void ClearCaches(Decoder* d) {
  // The bound is inclusive because slot kMaxModelSets holds the cache of the garbage set. A zero
  // byte means not computed yet, so clearing is what forces new scores for a new frame.
  for (int32_t s = 0; s <= kMaxModelSets; ++s) {
    if (d->caches[s] != nullptr) std::memset(d->caches[s], 0, static_cast<size_t>(d->set_states[s]));
  }
}

// Bias bytes of this frame: with a speaker-adapted set, the other sets pay 1
// on two frames out of three.
void SetBias(Decoder* d) {
  // DecoderGetUnitCost subtracts these bytes from the cost of units other than index 0, so a 1
  // makes a unit cheaper by one. Frames 1 and 2 get the bias, frame 3 gets none, and so on.
  std::memset(d->bias, 0, sizeof(d->bias));
  if (!d->kind1 || d->frame % 3 == 0) return;
  for (int32_t s = 0; s < d->num_sets; ++s) {
    if (PhoneModelGetKind(ModelMgrGetPhoneModel(d->manager, s)) != 1) d->bias[s] = 1;
  }
}

// S, F and M of this frame from the feature vector.
void ReferenceCosts(Decoder* d, const int32_t* feature, int32_t* s, int32_t* f) {
  // The score calls take no feature argument, so the manager must be given this frame's vector
  // first. The unit costs computed later in the frame depend on this call as well.
  ModelMgrScaleFeature(d->manager, feature);
  int64_t best_s = INT64_MAX;
  int64_t best_f = INT64_MAX;
  for (int32_t set = 0; set < d->num_sets; ++set) {
    // Scores become costs by negation, done in 64 bits so that the lowest 32-bit score cannot
    // overflow. The cheapest silence and the cheapest filler may come from different sets.
    const int64_t silence = -static_cast<int64_t>(ModelMgrGetStateScore(d->manager, ModelMgrGetSetIDBase(d->manager, set)));
    const int64_t filler = -static_cast<int64_t>(ModelMgrGetStateScore(d->manager, ModelMgrGetFillerStateID(d->manager, set)));
    if (silence < best_s) best_s = silence;
    if (filler < best_f) best_f = filler;
  }
  *s = SaturateCost(best_s);
  *f = SaturateCost(best_f);
}

void ClearRecords(Decoder* d) {
  DecoderInitPath(&d->end_alone);
  DecoderInitPath(&d->end_prefix);
  DecoderInitPath(&d->end_main);
  DecoderInitPath(&d->end_suffix);
}

bool MayStart(const Decoder* d, int32_t c) {
  // Decides whether a position-0 token is worth keeping for the next frame: its predecessor, which
  // is the background path, a prefix end or a main-word end, has to be inside the beam. Main words
  // that may start without a prefix pass as soon as they are active.
  switch (DecoderCategory(d, c)) {
    case 1:
    case 2:
      return d->b_path < d->beam;
    case 8:
      return d->mains_active &&
             (d->b4 == d->b2 || (d->grammar & kDecoderGrammarFreeMain) != 0 || d->end_prefix.score < d->beam);
    default:
      return d->suffixes_active && d->end_main.score < d->beam;
  }
}

// Writes the token at `index`: a fresh token, or (survivor) one read from the
// compacted area. `write` false only counts.
struct Rebuild {
  // Produces the token list in the order the frame update needs: word models ascending and, within
  // one word, positions descending, so the predecessors of a token directly follow it.
  Decoder* d;
  bool write;
  int32_t out;          // tokens written (or counted)
  int32_t next_entry;   // first word model whose position-0 token may still come
  int32_t last_word, last_position;

  // Adds a dead token, a place that a neighbouring path can move into during the next frame. The
  // counters advance even when nothing is written, so the counting pass and the writing pass
  // agree.
  void Fresh(int32_t word, int32_t position) {
    if (write) {
      EmptyToken(&d->tokens[out], static_cast<uint16_t>(word), static_cast<uint16_t>(position));
      d->costs[out] = kDecoderDead;
      d->offsets[out] = 0;
    }
    ++out;
    last_word = word;
    last_position = position;
  }
  // Emits the position-0 tokens of word models below `upto` that have not had one. next_entry only
  // moves forward, so no word gets two.
  void Entries(int32_t upto) {
    for (int32_t c = next_entry; c < upto; ++c) {
      if (MayStart(d, c)) Fresh(c, 0);
    }
    if (upto > next_entry) next_entry = upto;
  }
  // Keeps a surviving token and opens the position after it. Survivors at positions 3 and 2 of
  // word 4 give 4, 3, 2: position 4 is fresh, and for survivor 2 the place above it is already
  // there. Position count, the trailing silence, is the last one, so nothing is opened beyond it.
  void Survivor(const DecoderToken& t, int32_t cost, int32_t offset) {
    Entries(t.word);
    if (t.position < d->words[t.word].count && !(last_word == t.word && last_position == t.position + 1)) {
      Fresh(t.word, t.position + 1);
    }
    if (write) {
      d->tokens[out] = t;
      d->costs[out] = cost;
      d->offsets[out] = offset;
    }
    ++out;
    last_word = t.word;
    last_position = t.position;
    // A survivor at position 0 completes its word. After any other position the word's entry token
    // is still due, and the next call of Entries adds it if the word may start.
    next_entry = t.position == 0 ? t.word + 1 : t.word;
  }
};

// Runs once to count and once to write. Both passes must take the same decisions, so the end
// records, b_path and the active flags that MayStart reads must not change between them.
int32_t RunRebuild(Decoder* d, int32_t first, int32_t survivors, bool write) {
  Rebuild r{d, write, 0, 0, -1, -1};
  for (int32_t i = first; i < first + survivors; ++i) {
    // Read before the slot may be overwritten (writes never pass reads).
    const DecoderToken t = d->tokens[i];
    r.Survivor(t, d->costs[i], d->offsets[i]);
  }
  // Covers the word models after the last survivor, or all of them when nothing survived.
  r.Entries(d->num_words);
  return r.out;
}

void RecordEnd(DecoderPath* record, const DecoderPath& path) {
  // On equal scores the later call wins. The backward pass runs from the last token to the first,
  // so a tie goes to the token nearer the front of the list.
  if (path.score <= record->score) *record = path;
}

// Entries for the other alternatives a suffix or main-word end carries.
void AddAlternatives(Decoder* d, const DecoderToken& t, const DecoderPath& base, bool suffix) {
  // The token's prefix_alt names the ring slot filled in the frame its prefix ended. The slot
  // gives the list of prefixes that ended then and the extra cost of the second one.
  int32_t prefix_count = 0;
  const DecoderPrefixAltList* prefix_list = nullptr;
  int32_t prefix_delta = 0;
  if (t.prefix_alt != kDecoderNone && t.prefix_alt < 1024) {
    const DecoderPrefixAltRecord& r = d->prefix_ring[t.prefix_alt];
    // Records without a list hold kDecoderNone, and records made after the list table filled up
    // point at its last slot. Both fail this test and simply give no alternatives.
    if (r.list < d->prefix_list_count) {
      prefix_count = r.count;
      prefix_list = &d->prefix_lists[r.list];
      prefix_delta = r.delta;
    }
  }
  if (!suffix) {
    // Entry 0 is the best prefix of that frame, whose path the caller has already added, so the
    // loop starts at 1.
    for (int32_t j = 1; j < prefix_count; ++j) {
      if (prefix_list->words[j] == kDecoderNone) continue;
      DecoderPath p = base;
      p.prefix = prefix_list->words[j];
      p.start_prefix = prefix_list->starts[j];
      p.end_prefix = prefix_list->ends[j];
      p.score = AddCost(base.score, prefix_delta);
      DecoderAddNBestPath(d, p);
    }
    return;
  }
  int32_t main_count = 0;
  const DecoderMainAltRecord* main_record = nullptr;
  const DecoderMainAltList* main_list = nullptr;
  if (t.main_alt != kDecoderNone && t.main_alt < 1024) {
    main_record = &d->main_ring[t.main_alt];
    if (main_record->list < d->main_list_count) {
      main_count = main_record->count;
      main_list = &d->main_lists[main_record->list];
    }
  }
  // Deltas are stored without the zero of the best main word, hence the shift by one: main word 2
  // uses deltas[1].
  auto main_delta = [&](int32_t k) { return k == 0 ? 0 : static_cast<int32_t>(main_record->deltas[k - 1]); };
  // Combines every remembered prefix with every remembered main word except the pair (0, 0), which
  // the caller has added. Two prefixes and three main words give five more paths. With a base of
  // 40, a prefix delta of 6 and a main delta of 9, the pair scores 55.
  if (prefix_count > 1) {
    for (int32_t j = 0; j < prefix_count; ++j) {
      if (prefix_list->words[j] == kDecoderNone) continue;
      // With no main-word list the body still runs once, so that the other prefix is offered with
      // the main word of the base path.
      for (int32_t k = 0; k < (main_count > 0 ? main_count : 1); ++k) {
        if (j == 0 && k == 0) continue;
        DecoderPath p = base;
        p.prefix = prefix_list->words[j];
        p.start_prefix = prefix_list->starts[j];
        p.end_prefix = prefix_list->ends[j];
        int32_t score = AddCost(base.score, j == 0 ? 0 : prefix_delta);
        if (main_count > 0) {
          if (main_list->words[k] == kDecoderNone) continue;
          p.main = main_list->words[k];
          p.start_main = main_list->starts[k];
          p.end_main = main_list->ends[k];
          score = AddCost(score, main_delta(k));
        }
        p.score = score;
        DecoderAddNBestPath(d, p);
      }
    }
  } else {
    for (int32_t k = 1; k < main_count; ++k) {
      if (main_list->words[k] == kDecoderNone) continue;
      DecoderPath p = base;
      p.main = main_list->words[k];
      p.start_main = main_list->starts[k];
      p.end_main = main_list->ends[k];
      p.score = AddCost(base.score, main_delta(k));
      DecoderAddNBestPath(d, p);
    }
  }
}

int32_t PartSum(const DecoderPath& p) { return p.main + p.prefix + p.suffix; }

// The list arrives sorted by score. Only runs of equal scores are rearranged, the smallest sum of
// part indices first, so the order of ties does not depend on the order in which the paths were
// added.
void OrderNBest(Decoder* d) {
  int32_t run = 0;
  while (run < d->nbest_count) {
    int32_t end = run + 1;
    while (end < d->nbest_count && d->nbest[end].score == d->nbest[run].score) ++end;
    for (int32_t i = run; i + 1 < end; ++i) {
      int32_t best = i;
      for (int32_t j = i + 1; j < end; ++j) {
        if (PartSum(d->nbest[j]) < PartSum(d->nbest[best])) best = j;
      }
      if (best != i) {
        const DecoderPath moved = d->nbest[best];
        // Shifting the entries between the two places, rather than swapping them, keeps the others
        // in their relative order.
        std::memmove(&d->nbest[i + 1], &d->nbest[i], sizeof(DecoderPath) * (best - i));
        d->nbest[i] = moved;
      }
    }
    run = end;
  }
  // d->result still holds the choice of the previous frame here, since DecoderProcessFrame sets it
  // only at its end.
  if (d->nbest_count < 2 || d->nbest[0].score != d->nbest[1].score || d->result == kDecoderNone) return;
  int32_t main, prefix, suffix;
  ResultTriple(d, &main, &prefix, &suffix);
  for (int32_t i = 1; i < d->nbest_count; ++i) {
    const DecoderPath& p = d->nbest[i];
    if (p.main == main && p.prefix == prefix && p.suffix == suffix) {
      const DecoderPath first = d->nbest[0];
      d->nbest[0] = d->nbest[1];
      d->nbest[1] = first;
      break;
    }
  }
}

void RememberAlternatives(Decoder* d) {
  // The indices may stand at 1024 after the last increment and wrap only here. DecoderProcessFrame
  // applies the same wrap when it writes slot numbers into the paths of this frame, so both must
  // pick the same slot.
  if (d->main_ring_index > 1023) d->main_ring_index = 0;
  if (d->prefix_ring_index > 1023) d->prefix_ring_index = 0;
  // Main words that ended in this frame after one prefix.
  int32_t taken = 0;
  uint16_t words[5], ends[5], starts[5];
  int32_t scores[5];
  // Unused places must hold a fixed value because whole arrays are compared below when looking for
  // an equal list.
  for (int32_t i = 0; i < 5; ++i) words[i] = ends[i] = starts[i] = kDecoderNone;
  uint16_t shared_prefix = kDecoderNone;
  for (int32_t i = 0; i < d->nbest_count && taken < 5; ++i) {
    const DecoderPath& p = d->nbest[i];
    // Stand-alone commands also use the main field, but their indices lie below b8, so this test
    // keeps them out.
    if (p.suffix != kDecoderNone || p.main == kDecoderNone || p.main < d->b8) continue;
    // The best main word fixes the prefix. Others count only if they followed the same one, so the
    // deltas compare main words alone.
    if (taken == 0) {
      shared_prefix = p.prefix;
    } else if (p.prefix != shared_prefix) {
      continue;
    }
    words[taken] = p.main;
    ends[taken] = p.end_main;
    starts[taken] = p.start_main;
    scores[taken] = p.score;
    ++taken;
  }
  DecoderMainAltRecord& record = d->main_ring[d->main_ring_index];
  std::memset(&record, 0, sizeof(record));
  record.list = kDecoderNone;
  if (taken > 0) {
    int32_t list = -1;
    // An equal word list is reused, newest first, to save table space. The start and end frames
    // stay those stored when that list was made.
    for (int32_t l = d->main_list_count - 1; l >= 0; --l) {
      if (std::memcmp(d->main_lists[l].words, words, sizeof(words)) == 0) {
        list = l;
        break;
      }
    }
    if (list < 0) {
      list = d->main_list_count;
      std::memcpy(d->main_lists[list].words, words, sizeof(words));
      std::memcpy(d->main_lists[list].ends, ends, sizeof(ends));
      std::memcpy(d->main_lists[list].starts, starts, sizeof(starts));
      // The count stops at 511. From then on new lists overwrite slot 511, and AddAlternatives
      // ignores records pointing there because 511 is not below the count.
      if (d->main_list_count < 511) ++d->main_list_count;
    }
    record.count = static_cast<uint8_t>(taken);
    record.list = static_cast<uint16_t>(list);
    for (int32_t k = 1; k < taken; ++k) {
      // The N-best list is sorted, so the difference is not negative. It is capped to fit a byte:
      // scores 10, 14 and 300 give 4 and 255.
      const int32_t delta = scores[k] - scores[0];
      record.deltas[k - 1] = static_cast<uint8_t>(delta > 255 ? 255 : delta);
    }
  }
  ++d->main_ring_index;

  // Bare prefixes that ended in this frame.
  int32_t prefixes = 0;
  uint16_t pwords[2] = {kDecoderNone, kDecoderNone}, pends[2] = {kDecoderNone, kDecoderNone},
           pstarts[2] = {kDecoderNone, kDecoderNone};
  int32_t pscores[2] = {0, 0};
  // Takes the two best entries that consist of a prefix alone. They become the alternatives for
  // main words that follow a prefix ending in this frame.
  for (int32_t i = 0; i < d->nbest_count && prefixes < 2; ++i) {
    const DecoderPath& p = d->nbest[i];
    if (p.main != kDecoderNone || p.suffix != kDecoderNone || p.prefix == kDecoderNone) continue;
    pwords[prefixes] = p.prefix;
    pends[prefixes] = p.end_prefix;
    pstarts[prefixes] = p.start_prefix;
    pscores[prefixes] = p.score;
    ++prefixes;
  }
  DecoderPrefixAltRecord& precord = d->prefix_ring[d->prefix_ring_index];
  std::memset(&precord, 0, sizeof(precord));
  precord.list = kDecoderNone;
  if (prefixes > 0) {
    int32_t list = -1;
    for (int32_t l = d->prefix_list_count - 1; l >= 0; --l) {
      if (std::memcmp(d->prefix_lists[l].words, pwords, sizeof(pwords)) == 0) {
        list = l;
        break;
      }
    }
    if (list < 0) {
      list = d->prefix_list_count;
      std::memcpy(d->prefix_lists[list].words, pwords, sizeof(pwords));
      std::memcpy(d->prefix_lists[list].ends, pends, sizeof(pends));
      std::memcpy(d->prefix_lists[list].starts, pstarts, sizeof(pstarts));
      // Works like the main-word table: slot 127 is overwritten once the count has reached 127,
      // and records naming it are ignored.
      if (d->prefix_list_count < 127) ++d->prefix_list_count;
    }
    precord.count = static_cast<uint8_t>(prefixes);
    precord.list = static_cast<uint16_t>(list);
    if (prefixes > 1) {
      const int32_t delta = pscores[1] - pscores[0];
      precord.delta = static_cast<uint8_t>(delta > 255 ? 255 : delta);
    }
  }
  ++d->prefix_ring_index;
}

bool CheckReady(const Decoder* d, int32_t* status) {
  if (d->manager == nullptr) {
    *status = kDecoderNoModel;
    return false;
  }
  if (d->num_words <= 0) {
    *status = kDecoderNoWords;
    return false;
  }
  if (d->words == nullptr || d->histogram == nullptr) {
    *status = kDecoderNoMemory;
    return false;
  }
  for (int32_t s = 0; s <= kMaxModelSets; ++s) {
    // A set without states needs no cache, so only sets with states are checked.
    if (d->set_states[s] > 0 && d->caches[s] == nullptr) {
      *status = kDecoderNoMemory;
      return false;
    }
  }
  return true;
}

// Appends (or inserts before `before`) entry tokens for word models [from, to).
bool InsertEntries(Decoder* d, int32_t from, int32_t to, int32_t before) {
  const int32_t n = to - from;
  if (n <= 0) return true;
  // Room must exist before the tail is moved. Passing num_tokens as `before` makes the tail empty
  // and the call a plain append.
  if (!GrowTokens(d, d->num_tokens + n)) return false;
  const int32_t tail = d->num_tokens - before;
  std::memmove(&d->tokens[before + n], &d->tokens[before], sizeof(DecoderToken) * tail);
  std::memmove(&d->costs[before + n], &d->costs[before], sizeof(int32_t) * tail);
  std::memmove(&d->offsets[before + n], &d->offsets[before], sizeof(int32_t) * tail);
  for (int32_t i = 0; i < n; ++i) {
    EmptyToken(&d->tokens[before + i], static_cast<uint16_t>(from + i), 0);
    d->costs[before + i] = kDecoderDead;
    d->offsets[before + i] = 0;
  }
  d->num_tokens += n;
  return true;
}

}  // namespace

// Limits a cost to the range from -kDecoderDead to kDecoderDead. Sums are formed in 64 bits first,
// so adding to a dead path leaves it dead instead of wrapping to a very good score.
int32_t SaturateCost(int64_t v) {
  if (v > kDecoderDead) return kDecoderDead;
  if (v < -kDecoderDead) return -kDecoderDead;
  return static_cast<int32_t>(v);
}

int32_t AddCost(int32_t a, int32_t b) { return SaturateCost(static_cast<int64_t>(a) + b); }

void DecoderInitPath(DecoderPath* p) {
  std::memset(p, 0, sizeof(*p));
  // A new path starts at the worst cost, so any live path replaces it in RecordEnd, and
  // comparisons with it need no separate test for an empty record.
  p->score = kDecoderDead;
  p->main = p->prefix = p->suffix = kDecoderNone;
  p->main_alt = p->prefix_alt = kDecoderNone;
  p->cp_prefix = p->cp_main = p->cp_suffix = kDecoderNone;
}

Decoder* DecoderInit(const ModelBlock& acoustic, const ModelBlock* confidence, int32_t dimension) {
  // Zeroed memory leaves the pointers null, which lets the failure exits below hand a half-built
  // decoder to DecoderRelease.
  Decoder* d = static_cast<Decoder*>(std::calloc(1, sizeof(Decoder)));
  if (d == nullptr) return nullptr;
  d->manager = ModelMgrCreate(acoustic, dimension);
  d->num_sets = ModelMgrGetNumModelSet(d->manager);
  d->dimension = dimension;
  bool ok = d->num_sets > 0;
  if (ok) {
    d->capacity = 128;
    d->words = static_cast<DecoderWordModel*>(std::calloc(128, sizeof(DecoderWordModel)));
    ok = d->words != nullptr;
  }
  // One round more than there are sets: the last one handles the garbage set, whose cache goes
  // into the fixed slot kMaxModelSets however many sets are loaded.
  for (int32_t s = 0; ok && s <= d->num_sets; ++s) {
    const int32_t slot = s == d->num_sets ? kMaxModelSets : s;
    const int32_t set = s == d->num_sets ? kGarbageSet : s;
    const int32_t n = ModelMgrGetNumState(d->manager, set);
    d->set_states[slot] = n > 0 ? n : 0;
    if (n > 0) {
      d->caches[slot] = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(n), 1));
      ok = d->caches[slot] != nullptr;
    }
  }
  if (!ok) {
    DecoderRelease(d);
    return nullptr;
  }
  d->cp_level = 5;
  d->result = kDecoderNone;
  d->result_cp = kDecoderNone;
  ClearRecords(d);
  for (auto& list : d->category) list.count = -1;
  DecoderSetRejectionLevel(d, 5);
  // This call also allocates the histogram, without which CheckReady refuses to decode, so its
  // failure ends the construction.
  if (DecoderSetAccuracyLevel(d, 5) < 0) {
    DecoderRelease(d);
    return nullptr;
  }
  // Verification is optional. Without a confidence model d->rejection stays null and the frame
  // code skips feeding it.
  if (confidence != nullptr && confidence->data != nullptr) {
    d->rejection = Rejection_Init(nullptr, d->manager, *confidence, dimension, 10000, 1000000);
  }
  return d;
}

Decoder* DecoderInit(const void* acoustic, const void* confidence, int32_t dimension) {
  const ModelBlock conf(confidence, kUnknownBlockSize);
  return DecoderInit(ModelBlock(acoustic, kUnknownBlockSize), confidence ? &conf : nullptr, dimension);
}

void DecoderRelease(Decoder* d) {
  if (d == nullptr) return;
  // The rejection object was given the manager at its creation, so it is released before the
  // manager is destroyed.
  Rejection_Release(d->rejection);
  ModelMgrDestroy(d->manager);
  for (int32_t i = 0; i < d->num_words; ++i) FreeWordModel(&d->words[i]);
  std::free(d->words);
  for (uint8_t* cache : d->caches) std::free(cache);
  std::free(d->histogram);
  FreeTokens(d);
  for (auto& h : d->homonyms) std::free(h.words);
  std::free(d);
}

// Limits the level to 1..20 and derives beam and factor: level 5 gives a beam of 337 and a factor
// of 4, level 20 gives 1012 and 7. The histogram has one counter per cost below the beam, so the
// two change together. It is allocated before the old one is freed, and a failure keeps the
// previous level working.
int32_t DecoderSetAccuracyLevel(Decoder* d, int32_t level) {
  if (d == nullptr) return kDecoderNoDecoder;
  const int32_t a = level < 1 ? 1 : (level > 20 ? 20 : level);
  const int32_t beam = 45 * a + 112;
  int32_t* histogram = static_cast<int32_t*>(std::calloc(static_cast<size_t>(beam), sizeof(int32_t)));
  if (histogram == nullptr) return kDecoderNoMemory;
  std::free(d->histogram);
  d->histogram = histogram;
  d->accuracy = a;
  d->beam = beam;
  d->factor = a / 5 + 3;
  return a;
}

int32_t DecoderSetRejectionLevel(Decoder* d, int32_t level) {
  if (d == nullptr) return kDecoderNoDecoder;
  const int32_t r = level < 1 ? 1 : (level > 20 ? 20 : level);
  d->rejection_level = r;
  // The margin falls as the level rises: 68 at level 1, -20 at level 5, -350 at level 20. It is
  // subtracted from an end score before that is compared with a background path, so at level 5 a
  // command has to be 20 cheaper than the background.
  d->margin = 90 - 22 * r;
  return r;
}

int32_t DecoderSetCPRejectionLevel(Decoder* d, int32_t level) {
  if (d == nullptr) return kDecoderNoDecoder;
  d->cp_level = level;
  // A negative level is stored but not passed to the rejection object.
  if (d->rejection != nullptr && level >= 0) Rejection_SetRejectionLevel(d->rejection, level);
  return 0;
}

int32_t DecoderSetGrammar(Decoder* d, int32_t flags) {
  if (d == nullptr) return kDecoderNoDecoder;
  d->grammar = flags;
  return 0;
}

// Cost of a unit in the current frame, 0 to 255, computed on first use and then read from the
// cache. Unit 20035 is set 2, index 35, and is scored as state 2000035. Units outside the loaded
// sets get the worst cost, 255.
int32_t DecoderGetUnitCost(Decoder* d, int32_t unit) {
  if (d == nullptr || unit < 0) return 255;
  const int32_t set = unit / 10000;
  const int32_t index = unit % 10000;
  const int32_t slot = set == kGarbageSet ? kMaxModelSets : set;
  if ((set != kGarbageSet && set >= d->num_sets) || index >= d->set_states[slot] || d->caches[slot] == nullptr) {
    return 255;
  }
  if (d->caches[slot][index] != 0) return d->caches[slot][index];
  int64_t cost = -static_cast<int64_t>(ModelMgrGetStateScore(d->manager, set * 1000000 + index));
  // Index 0, the silence unit, is exempt from the bias.
  if (index != 0) cost -= set == kGarbageSet ? d->garbage_bias : d->bias[set];
  const int32_t clamped = cost < 0 ? 0 : (cost > 255 ? 255 : static_cast<int32_t>(cost));
  // A cost of 0 cannot be told from an empty cache byte, so it is merely computed again at the
  // next request.
  d->caches[slot][index] = static_cast<uint8_t>(clamped);
  return clamped;
}

int32_t DecoderIsVoiceStarted(const Decoder* d) { return d != nullptr && d->voice_started ? 1 : 0; }

void DecoderResetVoiceStart(Decoder* d) {
  if (d == nullptr) return;
  d->voice_started = 0;
  std::memset(d->voice_window, 0, sizeof(d->voice_window));
  d->voice_position = 0;
  d->voice_count = 0;
}

void DecoderAbort(Decoder* d) {
  if (d == nullptr) return;
  FreeTokens(d);
  DecoderResetResult(d);
}

// Keeps the list sorted by ascending score with each combination of main word, prefix and suffix
// present once, and returns its length. A duplicate that is no cheaper changes nothing, and a full
// list drops its worst entry when a better path arrives.
int32_t DecoderAddNBestPath(Decoder* d, const DecoderPath& path) {
  if (d == nullptr) return kDecoderNoDecoder;
  int32_t old = -1;
  for (int32_t i = 0; i < d->nbest_count; ++i) {
    const DecoderPath& p = d->nbest[i];
    if (p.main == path.main && p.prefix == path.prefix && p.suffix == path.suffix) {
      old = i;
      break;
    }
  }
  if (old >= 0 && d->nbest[old].score <= path.score) return d->nbest_count;
  int32_t slot;
  const int32_t n = d->nbest_count;
  if (n == 0) {
    slot = 0;
  } else if (path.score > d->nbest[n - 1].score) {
    if (n >= kDecoderNBest) return n;
    slot = n;
  } else {
    // Finds the first entry with a higher score, or any entry with an equal one, and inserts
    // there. For scores 10, 20, 30 and a new 25 the search passes 20 and settles on slot 2.
    int32_t lo = 0, hi = n - 1;
    slot = n;
    while (lo <= hi) {
      const int32_t mid = (lo + hi) / 2;
      if (d->nbest[mid].score == path.score) {
        slot = mid;
        break;
      }
      if (d->nbest[mid].score > path.score) {
        slot = mid;
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
  }
  if (old >= 0) {
    // The old entry lies at or after the slot (its score was higher).
    std::memmove(&d->nbest[slot + 1], &d->nbest[slot], sizeof(DecoderPath) * (old - slot));
    d->nbest[slot] = path;
    return d->nbest_count;
  }
  // When the list is full, one entry fewer is moved, so the last one is overwritten and nothing is
  // written past the array.
  const int32_t moved = (n >= kDecoderNBest ? kDecoderNBest - 1 : n) - slot;
  if (moved > 0) std::memmove(&d->nbest[slot + 1], &d->nbest[slot], sizeof(DecoderPath) * moved);
  d->nbest[slot] = path;
  if (n < kDecoderNBest) ++d->nbest_count;
  return d->nbest_count;
}

int32_t DecoderStart(Decoder* d, const int32_t* feature) {
  if (d == nullptr) return kDecoderNoDecoder;
  int32_t status = 0;
  if (!CheckReady(d, &status)) return status;
  if (feature == nullptr) return kDecoderNoMemory;
  FreeTokens(d);
  DecoderResetResult(d);
  const int32_t limit = ClampLimit(d->factor * d->num_words);
  // A starting size, not a limit: it is cut to total_positions and then raised to hold at least
  // the tokens created below. Ten word models with factor 4 ask for 30 + 256 = 286.
  int32_t capacity = 3 * d->num_words + limit;
  if (capacity > d->total_positions) capacity = d->total_positions;
  const bool free_main = d->b4 == d->b2 || (d->grammar & kDecoderGrammarFreeMain) != 0;
  const int32_t initial = d->b4 + (free_main ? d->num_words - d->b8 : 0);
  if (capacity < initial) capacity = initial;
  if (!GrowTokens(d, capacity)) return kDecoderNoMemory;

  d->frame = 0;
  d->cost_base = 0;
  d->kind1 = false;
  d->garbage_bias = 0;
  // One set of kind 1 is enough to switch on the bias handling in SetBias and the constant bias of
  // the garbage set.
  for (int32_t s = 0; s < d->num_sets; ++s) {
    if (PhoneModelGetKind(ModelMgrGetPhoneModel(d->manager, s)) == 1) d->kind1 = true;
  }
  if (d->kind1) d->garbage_bias = 1;
  std::memset(d->bias, 0, sizeof(d->bias));
  // The caches still describe the last frame of the previous utterance, so they must be emptied
  // before any unit is scored.
  ClearCaches(d);
  int32_t s, f;
  ReferenceCosts(d, feature, &s, &f);
  // The first frame only starts the two background paths: s_path stays in silence, b_path takes
  // the cheaper of silence and filler in each frame.
  d->s_path = s;
  d->b_path = s < f ? s : f;
  d->background_frames = 0;

  int32_t n = 0;
  // Entry tokens start dead and in ascending word order. They come alive in the next frame, when
  // DecoderProcessFrame lets them take over the background path.
  for (int32_t c = 0; c < d->b4; ++c) {
    EmptyToken(&d->tokens[n], static_cast<uint16_t>(c), 0);
    d->costs[n] = kDecoderDead;
    d->offsets[n++] = 0;
  }
  d->mains_active = free_main;
  d->suffixes_active = false;
  if (free_main) {
    for (int32_t c = d->b8; c < d->num_words; ++c) {
      EmptyToken(&d->tokens[n], static_cast<uint16_t>(c), 0);
      d->costs[n] = kDecoderDead;
      d->offsets[n++] = 0;
    }
  }
  d->num_tokens = n;
  d->token_limit = ClampLimit(d->factor * n);
  d->frame = 1;
  DecoderResetVoiceStart(d);
  std::memset(d->main_ring, 0, sizeof(d->main_ring));
  std::memset(d->prefix_ring, 0, sizeof(d->prefix_ring));
  std::memset(d->main_lists, 0xFF, sizeof(d->main_lists));
  std::memset(d->prefix_lists, 0xFF, sizeof(d->prefix_lists));
  d->main_ring_index = d->prefix_ring_index = 0;
  d->main_list_count = d->prefix_list_count = 0;
  if (d->rejection != nullptr) {
    Rejection_ResetFeature(d->rejection);
    Rejection_SetFeature(d->rejection, feature);
  }
  for (auto& v : d->verify) {
    v.start = v.end = v.word = -1;
    v.reject = 0;
    v.score = kDecoderNone;
  }
  for (int32_t c = 0; c < d->num_words; ++c) {
    d->words[c].trailing = 0;
    // A word has count + 1 positions, the extra one being the trailing silence after its last
    // unit.
    std::memset(d->words[c].path_length, 0, sizeof(uint16_t) * (d->words[c].count + 1u));
  }
  for (auto& list : d->category) list.count = -1;
  return 0;
}

int32_t DecoderProcessFrame(Decoder* d, const int32_t* feature) {
  if (d == nullptr) return kDecoderNoDecoder;
  int32_t status = 0;
  if (!CheckReady(d, &status)) return status;
  // DecoderStart has to come first. DecoderAbort frees the tokens and leads here too.
  if (d->num_tokens <= 0 || d->tokens == nullptr) return kDecoderNoTokens;
  if (feature == nullptr) return kDecoderNoMemory;
  if (d->rejection != nullptr) Rejection_SetFeature(d->rejection, feature);
  FreeHomonyms(d);
  for (auto& list : d->category) list.count = -1;
  // The bias and the empty caches must be in place before the first unit cost, since
  // DecoderGetUnitCost stores its result with the bias already applied.
  SetBias(d);
  ClearCaches(d);
  int32_t s, fl;
  ReferenceCosts(d, feature, &s, &fl);
  const int32_t m = s < fl ? s : fl;
  // The frame counter itself moves on only after the search, so this is the number the current
  // frame will have.
  const uint16_t f = static_cast<uint16_t>(d->frame + 1);

  // Token update: each token reads the previous frame's costs of the tokens after it.
  const int32_t n = d->num_tokens;
  // Runs forward because predecessors lie at higher indices and still hold last frame's costs.
  // Running backward would let a path pass several positions in one frame. The path lengths of a
  // word are read in the same way, since its positions come in descending order.
  for (int32_t t = 0; t < n; ++t) {
    DecoderToken& tok = d->tokens[t];
    DecoderWordModel& w = d->words[tok.word];
    const int32_t c = tok.word;
    const int32_t p = tok.position;
    const int32_t L = w.count;
    const int32_t cost = d->costs[t];
    const bool has1 = t + 1 < n;
    const bool has2 = t + 2 < n;
    const DecoderToken* n1 = has1 ? &d->tokens[t + 1] : nullptr;
    const DecoderToken* n2 = has2 ? &d->tokens[t + 2] : nullptr;
    if (p == L) {
      // The trailing silence position is entered from the last unit. On a tie the newly arriving
      // path wins, which also restarts the trailing count.
      if (n1 != nullptr && n1->word == c && n1->position == L - 1 && cost >= d->costs[t + 1]) {
        d->costs[t] = AddCost(d->costs[t + 1], s);
        TakePath(&tok, *n1);
        d->offsets[t] = d->offsets[t + 1];
        w.trailing = 0;
        w.path_length[L] = static_cast<uint16_t>(w.path_length[L - 1] + 1);
        // The path length counts the frames since the word was entered. With 40 at the last unit,
        // the length here becomes 41, and at frame 100 the start is 59.
        const uint16_t start = static_cast<uint16_t>(f - w.path_length[L]);
        switch (DecoderCategory(d, c)) {
          case 2:
            tok.prefix = static_cast<uint16_t>(c);
            tok.end_prefix = f;
            tok.start_prefix = start;
            break;
          case 4:
            tok.suffix = static_cast<uint16_t>(c);
            tok.end_suffix = f;
            tok.start_suffix = start;
            break;
          default:
            tok.main = static_cast<uint16_t>(c);
            tok.end_main = f;
            tok.start_main = start;
            break;
        }
      } else {
        d->costs[t] = AddCost(cost, s);
        // Counts the frames spent in silence after the word. The end-of-utterance decision waits
        // for this to reach its minimum.
        ++w.trailing;
        ++w.path_length[L];
      }
    } else if (p > 0) {
      const int32_t unit = DecoderGetUnitCost(d, w.units[p]);
      const bool silent_before = IsSilenceUnit(w.units[p - 1]);
      // A silence unit inside a word is optional, so the unit after it may be reached from the
      // unit before it. With 50 for staying, 40 from the silence and 35 from before it, the path
      // with 35 is taken.
      if (silent_before && n2 != nullptr && n2->word == c && n2->position == p - 2 && cost >= d->costs[t + 2] &&
          d->costs[t + 1] >= d->costs[t + 2]) {
        d->costs[t] = AddCost(d->costs[t + 2], unit);
        TakePath(&tok, *n2);
        d->offsets[t] = d->offsets[t + 2];
        w.path_length[p] = static_cast<uint16_t>(w.path_length[p - 2] + 1);
      } else if (n1 != nullptr && n1->word == c &&
                 (n1->position == p - 1 || (silent_before && n1->position == p - 2)) && cost >= d->costs[t + 1]) {
        d->costs[t] = AddCost(d->costs[t + 1], unit);
        TakePath(&tok, *n1);
        d->offsets[t] = d->offsets[t + 1];
        w.path_length[p] = static_cast<uint16_t>(w.path_length[n1->position] + 1);
      } else {
        d->costs[t] = AddCost(cost, unit);
        ++w.path_length[p];
      }
    } else {
      int32_t next = cost;
      bool taken = false;
      const int32_t category = DecoderCategory(d, c);
      if (category == 1 || category == 2) {
        // Stand-alone commands and prefixes can begin in any frame, by replacing their entry token
        // as soon as the background path is cheaper than staying in the first unit.
        if (cost > d->b_path) {
          next = d->b_path;
          EmptyToken(&tok, static_cast<uint16_t>(c), 0);
          d->offsets[t] = 0;
          taken = true;
        }
      } else if (category == 8) {
        if (d->b4 == d->b2) {
          if (cost > d->b_path) {
            next = d->b_path;
            EmptyToken(&tok, static_cast<uint16_t>(c), 0);
            d->offsets[t] = 0;
            taken = true;
          }
        } else {
          if (cost >= d->end_prefix.score) {
            next = d->end_prefix.score;
            EmptyToken(&tok, static_cast<uint16_t>(c), 0);
            tok.prefix = d->end_prefix.prefix;
            tok.start_prefix = d->end_prefix.start_prefix;
            tok.end_prefix = d->end_prefix.end_prefix;
            tok.prefix_alt = d->end_prefix.prefix_alt;
            // The offset turns the cost into what the word would have cost had it started from the
            // background path. With a prefix end at 30 and b_path at 50 it is 20, so an end cost
            // of 90 is later compared with the background as 110.
            d->offsets[t] = SaturateCost(static_cast<int64_t>(d->b_path) - d->end_prefix.score);
            taken = true;
          }
          // A main word may also start without a prefix if that is cheaper. The token is emptied
          // again so that no prefix data remains in it.
          if ((d->grammar & kDecoderGrammarFreeMain) != 0 && d->b_path < next) {
            next = d->b_path;
            EmptyToken(&tok, static_cast<uint16_t>(c), 0);
            tok.start_prefix = f;
            d->offsets[t] = 0;
            taken = true;
          }
        }
      } else if (cost >= d->end_main.score) {
        next = d->end_main.score;
        EmptyToken(&tok, static_cast<uint16_t>(c), 0);
        tok.main = d->end_main.main;
        tok.prefix = d->end_main.prefix;
        tok.start_main = d->end_main.start_main;
        tok.end_main = d->end_main.end_main;
        tok.start_prefix = d->end_main.start_prefix;
        tok.end_prefix = d->end_main.end_prefix;
        tok.main_alt = d->end_main.main_alt;
        tok.prefix_alt = d->end_main.prefix_alt;
        d->offsets[t] = SaturateCost(static_cast<int64_t>(d->b_path) - d->end_main.score);
        taken = true;
      }
      if (taken) {
        w.path_length[0] = 1;
      } else {
        ++w.path_length[0];
      }
      // An entry at or beyond the beam is marked dead without scoring its first unit.
      d->costs[t] = next < d->beam ? AddCost(next, DecoderGetUnitCost(d, w.units[0])) : kDecoderDead;
    }
  }

  // The background paths advance only now, because the entry tokens above had to start from their
  // values of the previous frame. The end records are cleared below for the same reason.
  d->s_path = AddCost(d->s_path, s);
  d->b_path = AddCost(d->b_path, m);

  // Voice counts as started once filler beat silence in at least 12 of the last 15 frames. The
  // window is a ring whose count is adjusted for the slot being overwritten, and the flag stays
  // set until DecoderResetVoiceStart.
  if (!d->voice_started) {
    uint8_t& slot = d->voice_window[d->voice_position];
    if (slot == 1) --d->voice_count;
    slot = fl < s ? 1 : 0;
    if (slot == 1) ++d->voice_count;
    if (d->voice_count > 11) d->voice_started = 1;
    d->voice_position = (d->voice_position + 1) % 15;
  }

  ClearRecords(d);
  d->nbest_count = 0;
  std::memset(d->histogram, 0, sizeof(int32_t) * static_cast<size_t>(d->beam));

  // Pruning.
  int32_t best = d->s_path < d->b_path ? d->s_path : d->b_path;
  for (int32_t t = 0; t < n; ++t) {
    if (d->costs[t] < best) best = d->costs[t];
  }
  bool grace = false;
  for (int32_t t = 0; t < n; ++t) {
    // One prefix inside the beam protects all prefix tokens a little beyond it. With a beam of 337
    // a prefix token survives up to 471, while tokens of other categories die at 337.
    if (DecoderCategory(d, d->tokens[t].word) == 2 && d->costs[t] - best < d->beam) grace = true;
  }
  for (int32_t t = 0; t < n; ++t) {
    const int32_t v = d->costs[t] - best;
    if (v < d->beam) {
      d->costs[t] = v;
      ++d->histogram[v];
    } else if (grace && DecoderCategory(d, d->tokens[t].word) == 2 && v <= d->beam + kPrefixGraceExtra) {
      d->costs[t] = v;
    } else {
      d->costs[t] = kDecoderDead;
    }
  }
  // Must be tested before the best cost is subtracted. It counts the frames in a row in which the
  // background path was the best of all.
  d->background_frames = d->b_path == best ? d->background_frames + 1 : 0;
  // Costs are made relative to the best in every frame so that they stay small, and the amount
  // removed is collected here.
  d->cost_base += best;
  d->s_path -= best;
  d->b_path -= best;
  int32_t limit = d->token_limit;
  // While the background leads, fewer tokens are kept: 4096 becomes 1792. The formula yields 1024
  // at 1024, so there is no jump at the boundary.
  if (d->b_path == 0 && limit > 1024) limit = limit / 4 + 768;
  int32_t threshold = d->beam - 1;
  for (int32_t i = 1; i < d->beam; ++i) {
    // The counters become running totals, and the threshold is the highest cost whose total still
    // fits the limit. With a limit of 256, 250 tokens up to cost 39 and 260 up to 40, it is 39.
    d->histogram[i] += d->histogram[i - 1];
    if (d->histogram[i] > limit) {
      threshold = i - 1;
      break;
    }
    if (d->histogram[i] == n) {
      threshold = i;
      grace = true;
      break;
    }
  }

  // Backward pass: drop, compact toward the end, record ends.
  d->best_inside = kDecoderDead;
  const int32_t main_ref = d->main_ring_index > 1023 ? 0 : d->main_ring_index;
  const int32_t prefix_ref = d->prefix_ring_index > 1023 ? 0 : d->prefix_ring_index;
  // Survivors go to the end of the arrays, so the rebuild can write from the
  // front without overtaking its reads.
  int32_t write = d->token_capacity;
  for (int32_t t = n - 1; t >= 0; --t) {
    const DecoderToken tok = d->tokens[t];
    const int32_t cost = d->costs[t];
    const int32_t category = DecoderCategory(d, tok.word);
    const bool grace_prefix = grace && category == 2;
    // Under grace a prefix token ignores the threshold and is dropped only when dead.
    if (grace_prefix ? cost == kDecoderDead : cost > threshold) continue;
    --write;
    d->tokens[write] = tok;
    d->costs[write] = cost;
    d->offsets[write] = d->offsets[t];
    const DecoderWordModel& w = d->words[tok.word];
    // A word can end at its last unit or in the trailing silence. Tokens at earlier positions only
    // contribute to best_inside.
    if (tok.position + 1 < w.count) {
      if (cost < d->best_inside) d->best_inside = cost;
      continue;
    }
    // Seen as if it had started from the background, the word must be cheaper than the background
    // path, otherwise its end is not recorded. Prefixes under grace are exempt.
    if (!grace_prefix && static_cast<int64_t>(cost) + d->offsets[t] >= d->b_path) continue;
    DecoderPath path;
    DecoderInitPath(&path);
    path.score = cost;
    const uint16_t start = static_cast<uint16_t>(f - w.path_length[tok.position]);
    switch (category) {
      case 1:
        path.main = tok.word;
        path.end_main = f;
        path.start_main = start;
        RecordEnd(&d->end_alone, path);
        DecoderAddNBestPath(d, path);
        break;
      case 2:
        path.prefix = tok.word;
        path.end_prefix = f;
        path.start_prefix = start;
        // Names the ring slot that RememberAlternatives fills after this pass, so tokens that
        // continue from this end can find the competitors of this frame.
        path.prefix_alt = static_cast<uint16_t>(prefix_ref);
        RecordEnd(&d->end_prefix, path);
        DecoderAddNBestPath(d, path);
        break;
      case 8:
        path.main = tok.word;
        path.end_main = f;
        path.start_main = start;
        path.prefix = tok.prefix;
        path.start_prefix = tok.start_prefix;
        path.end_prefix = tok.end_prefix;
        path.prefix_alt = tok.prefix_alt;
        path.main_alt = static_cast<uint16_t>(main_ref);
        RecordEnd(&d->end_main, path);
        DecoderAddNBestPath(d, path);
        AddAlternatives(d, tok, path, false);
        break;
      default:
        path.suffix = tok.word;
        path.end_suffix = f;
        path.start_suffix = start;
        path.main = tok.main;
        path.prefix = tok.prefix;
        path.start_main = tok.start_main;
        path.end_main = tok.end_main;
        path.start_prefix = tok.start_prefix;
        path.end_prefix = tok.end_prefix;
        path.main_alt = tok.main_alt;
        path.prefix_alt = tok.prefix_alt;
        RecordEnd(&d->end_suffix, path);
        DecoderAddNBestPath(d, path);
        AddAlternatives(d, tok, path, true);
        break;
    }
  }
  const int32_t survivors = d->token_capacity - write;

  OrderNBest(d);
  RememberAlternatives(d);

  // Rebuild: count, grow, then write.
  const int32_t total = RunRebuild(d, write, survivors, false);
  if (total > d->token_capacity) {
    const int32_t old_capacity = d->token_capacity;
    if (!GrowTokens(d, total)) return kDecoderNoMemory;
    // Keep the survivors at the end of the grown arrays.
    const int32_t shift = d->token_capacity - old_capacity;
    // The survivors must sit at the very end of the arrays for the in-place writing pass, so after
    // growing they move up by the added capacity.
    std::memmove(&d->tokens[write + shift], &d->tokens[write], sizeof(DecoderToken) * survivors);
    std::memmove(&d->costs[write + shift], &d->costs[write], sizeof(int32_t) * survivors);
    std::memmove(&d->offsets[write + shift], &d->offsets[write], sizeof(int32_t) * survivors);
    write += shift;
  }
  d->num_tokens = RunRebuild(d, write, survivors, true);

  // Activation of main words and suffixes.
  if (!d->mains_active && static_cast<int64_t>(d->end_prefix.score) - d->margin < d->s_path) {
    if (!InsertEntries(d, d->b8, d->num_words, d->num_tokens)) return kDecoderNoMemory;
    d->mains_active = true;
    d->token_limit = ClampLimit(d->factor * (d->num_words - (d->b8 - d->b4)));
  }
  if (!d->suffixes_active && static_cast<int64_t>(d->end_main.score) - d->margin < d->s_path) {
    // Suffix indices lie below those of the main words, so their tokens go in front of the first
    // main-word token to keep the list ascending.
    int32_t before = 0;
    while (before < d->num_tokens && d->tokens[before].word < d->b8) ++before;
    if (!InsertEntries(d, d->b4, d->b8, before)) return kDecoderNoMemory;
    d->suffixes_active = true;
    d->token_limit = ClampLimit(d->factor * d->num_words);
  }

  // End of utterance.
  ++d->frame;
  // Frame numbers are stored in 16 bits. From 63000 on a stretch of background ends the utterance,
  // and past 65000 it ends in any case.
  if (d->frame > 63000 && (d->background_frames > 9 || d->frame > 65000)) return kDecoderTooLong;
  const DecoderPath* candidate = nullptr;
  int32_t candidate_category = 0;
  int32_t candidate_score = kDecoderDead;
  const DecoderPath* records[4] = {&d->end_alone, &d->end_main, &d->end_suffix, &d->end_prefix};
  const int32_t categories[4] = {1, 8, 4, 2};
  for (int32_t i = 0; i < 4; ++i) {
    // The comparison is strict, so on equal scores the earlier record in the list is preferred,
    // with the prefix last.
    if (records[i]->score < candidate_score) {
      candidate = records[i];
      candidate_score = records[i]->score;
      candidate_category = categories[i];
    }
  }
  const bool suffixes_exist = d->b8 > d->b4;
  // No result in the early frames, when silence or an unfinished word explains the input better,
  // when only a prefix was spoken, when the margin over the background is missing, or when the
  // grammar demands a suffix and the best end is a bare main word.
  if (candidate == nullptr || d->frame < kMinResultFrame || d->s_path < candidate_score ||
      candidate_score > d->best_inside + kEndSlack || candidate_category == 2 ||
      static_cast<int64_t>(candidate_score) - d->margin > d->b_path ||
      ((d->grammar & kDecoderGrammarNeedSuffix) != 0 && suffixes_exist && candidate_category == 8)) {
    d->result = kDecoderNone;
    d->result_cp = kDecoderNone;
    return kDecoderContinue;
  }
  const int32_t word = candidate_category == 4 ? candidate->suffix : candidate->main;
  d->result = word;
  // After a main word a suffix may still follow, so if suffixes exist the silence must last 50
  // frames instead of 30. d->result is already set during this wait.
  const int32_t required = candidate_category == 8 && suffixes_exist ? 50 : 30;
  if (d->words[word].trailing < required) return kDecoderContinue;
  DecoderPath verified = *candidate;
  const int32_t rejected = DecoderVerifyPath(d, &verified);
  d->result_cp = verified.cp_main;
  if (rejected != 0) {
    // A rejected command also removes the end records, so nothing can continue from them in the
    // next frame, and empties the N-best list. Decoding then goes on.
    d->result = kDecoderNone;
    ClearRecords(d);
    d->nbest_count = 0;
    return kDecoderContinue;
  }
  return word;
}

}  // namespace vocrel
