/*
 * Splits runs of Chinese characters into words and turns each Word item into Syllable items, both
 * by querying the host's lexicon through one guarded call. SegmentFirstWord lists chains of two or
 * three known words from the start of a run and narrows them until the first word is settled.
 * PronounceWord takes a word's reading from WordReading, adjusts tones by looking at the
 * neighbouring items, then appends numbered syllables. Words must therefore already be linked to
 * their neighbours and carry "name" and "break" before it runs. The code keeps no state between
 * calls.
 */
#include "speech/saytone/words.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "speech/saytone/char_class.h"
#include "speech/saytone/saytone_tables.h"

namespace saytone {
namespace {

// Room for the lexicon's answer about one word of at most 32 characters:
// two phone and two tone bytes per syllable, one segmentation byte per
// character, with a wide margin for boundary marks.
constexpr int32_t kPronBuffer = 512;

struct PronBuffers {
  uint8_t phones[kPronBuffer];
  uint8_t tones[kPronBuffer];
  uint8_t segmentation[kPronBuffer];
};

// Calls get-pronunciation on text[0..n); returns the phone bytes or -1.
int32_t AskLexicon(const WordLexicon& lex, const BsrWchar* text, int32_t n, int32_t option, PronBuffers* b) {
  // This test comes before the copy because it bounds it: at 32 characters the terminator lands in
  // the last of the 33 elements.
  if (!lex.access || !lex.access->get_pron || n <= 0 || n > kMaxPronouncedWord) return -1;
  BsrWchar word[kMaxPronouncedWord + 1];
  std::memcpy(word, text, n * sizeof(BsrWchar));
  word[n] = 0;
  // Clearing the buffers lets callers read entries the lexicon did not write as zero, which
  // IsLexiconWord depends on.
  std::memset(b, 0, sizeof *b);
  int32_t bytes = lex.access->get_pron(lex.access->handle, static_cast<uint16_t>(lex.lexicon), word, b->phones,
                                       b->tones, b->segmentation, static_cast<uint8_t>(option), 0);
  if (bytes < 0) return -1;
  return std::min(bytes, kPronBuffer);
}

const BsrWchar kChineseDigits[] = {0x96F6, 0x4E00, 0x4E8C, 0x4E09, 0x56DB, 0x4E94,
                                   0x516D, 0x4E03, 0x516B, 0x4E5D, 0x5341};  // 零一二三四五六七八九十
constexpr BsrWchar kCharOne = 0x4E00;  // 一
constexpr BsrWchar kCharNot = 0x4E0D;  // 不

bool IsChineseDigit(BsrWchar c) {
  for (BsrWchar d : kChineseDigits) {
    if (c == d) return true;
  }
  return false;
}

// Number of readings of a pool word, 0 when the pool does not hold it.
int32_t PoolReadings(const BsrWchar* word, int32_t n) {
  if (n < 1 || n > 4) return 0;
  int32_t first = k_lpnIdxWordPool[n - 1];
  // The index table counts characters, not words, so the span is divided by the word length: 12
  // characters of three-character words give 4 candidates.
  int32_t count = (k_lpnIdxWordPool[n] - first) / n;
  int32_t lo = 0;
  int32_t hi = count - 1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    const BsrWchar* candidate = k_lpsWordPool + first + mid * n;
    int32_t cmp = 0;
    // Compares by UTF-16 code unit, so the pool's words of each length must be sorted in that
    // order for the halving to work.
    for (int32_t i = 0; i < n && cmp == 0; ++i) cmp = static_cast<int32_t>(candidate[i]) - word[i];
    if (cmp == 0) return k_lpnPronCnt[k_lpnIdxPronCnt[n - 1] + mid];
    if (cmp < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}

// One candidate split of a run into two or three words (k = 0: two words).
struct Chunk {
  int32_t i, j, k;
  int32_t total() const { return i + j + k; }
  int32_t words() const { return k ? 3 : 2; }
};

bool SameFirstWord(const Chunk* chunks, int32_t n) {
  for (int32_t c = 1; c < n; ++c) {
    if (chunks[c].i != chunks[0].i) return false;
  }
  return true;
}

// Keeps the chunks for which keep(c) holds; returns the new count.
template <typename Keep>
int32_t KeepIf(Chunk* chunks, int32_t n, Keep keep) {
  int32_t out = 0;
  for (int32_t c = 0; c < n; ++c) {
    if (keep(chunks[c])) chunks[out++] = chunks[c];
  }
  return out;
}

// Keeps the chunks with the smallest score.
template <typename Score>
int32_t KeepBest(Chunk* chunks, int32_t n, Score score) {
  int32_t best = score(chunks[0]);
  for (int32_t c = 1; c < n; ++c) best = std::min(best, score(chunks[c]));
  return KeepIf(chunks, n, [&](const Chunk& c) { return score(c) == best; });
}

bool IsFunctionWord(const BsrWchar* run, int32_t start, int32_t length) {
  return length == 1 && IsFunctionCharacter(run[start]);
}

// The function-character filter: a function character standing as a word of
// its own is preferred, word place by word place.
int32_t FunctionFilter(const BsrWchar* run, Chunk* chunks, int32_t n) {
  for (int32_t c = 0; c < n; ++c) {
    if (IsFunctionWord(run, 0, chunks[c].i)) {
      // Copied because KeepIf moves chunks while the predicate still compares against this one.
      // With {1,2,k} as the model, {2,1,k} is dropped: it covers the same three characters but
      // splits them elsewhere. The model itself always survives, so the list cannot become empty.
      Chunk f = chunks[c];
      n = KeepIf(chunks, n, [&](const Chunk& x) { return !(x.i != f.i && x.i + x.j == f.i + f.j); });
      break;
    }
  }
  for (int32_t c = 0; c < n; ++c) {
    if (IsFunctionWord(run, chunks[c].i, chunks[c].j)) {
      Chunk s = chunks[c];
      n = KeepIf(chunks, n, [&](const Chunk& x) {
        // The middle word has two boundaries, so a rival is dropped if its first two words, or its
        // last two, have the same combined length as the model's but a different middle word.
        return !(x.j != s.j && (x.i + x.j == s.i + s.j || x.j + x.k == s.j + s.k));
      });
      break;
    }
  }
  for (int32_t c = 0; c < n; ++c) {
    if (chunks[c].k && IsFunctionWord(run, chunks[c].i + chunks[c].j, chunks[c].k)) {
      Chunk t = chunks[c];
      n = KeepIf(chunks, n, [&](const Chunk& x) { return !(x.k != t.k && x.j + x.k == t.j + t.k); });
      break;
    }
  }
  return n;
}

int32_t Evenness(const Chunk& c) {
  // 21845/65536 is about one third, so m is the mean word length scaled by 256. For a total of 6,
  // m is 511: {2,2,2} scores 3 and {1,2,3} scores 513, so the even split wins.
  int32_t m = (c.total() * 21845) >> 8;
  return std::abs(256 * c.i - m) + std::abs(256 * c.j - m) + std::abs(256 * c.k - m);
}

}  // namespace

bool IsLexiconWord(const WordLexicon& lex, const BsrWchar* text, int32_t n) {
  if (n > 0 && text[n - 1] == '|') --n;
  if (n < 1 || n > kMaxLexiconWord) return false;
  PronBuffers b;
  int32_t bytes = AskLexicon(lex, text, n, 0, &b);
  // The first segmentation byte must span the whole text and the others must be zero: for three
  // characters 3,0,0 passes, while 2,0,1 means the lexicon split it.
  if (bytes <= 1 || b.segmentation[0] != n) return false;
  for (int32_t i = 1; i < n; ++i) {
    if (b.segmentation[i] != 0) return false;
  }
  return true;
}

int32_t SegmentFirstWord(const WordLexicon& lex, const BsrWchar* run, int32_t n) {
  n = std::min(n, kMaxSegmentRun);
  if (n <= 0) return 0;
  if (n <= kMaxLexiconWord && IsLexiconWord(lex, run, n)) return n;

  // Words known at each start and length, asked once.
  int8_t known[kMaxSegmentRun][kMaxLexiconWord + 1] = {};
  auto is_word = [&](int32_t start, int32_t length) {
    // 0 means not asked yet, 1 a word, -1 not a word. The same stretch recurs in many chunks, and
    // this spares repeated lexicon calls.
    int8_t& k = known[start][length];
    if (k == 0) k = IsLexiconWord(lex, run + start, length) ? 1 : -1;
    return k > 0;
  };
  // Each of the 25 pairs of i and j yields at most five third words plus the two-word chunk, so
  // 150 entries suffice.
  Chunk chunks[kMaxLexiconWord * kMaxLexiconWord * (kMaxLexiconWord + 1)];
  int32_t count = 0;
  // Lengths run downwards, so chunks are stored with longer first words first. The early test on
  // chunks[0] and the final tie-break both rely on this order.
  for (int32_t i = kMaxLexiconWord; i >= 1; --i) {
    if (i > n || !is_word(0, i)) continue;
    for (int32_t j = kMaxLexiconWord; j >= 1; --j) {
      if (i + j > n || !is_word(i, j)) continue;
      for (int32_t k = kMaxLexiconWord; k >= 1; --k) {
        if (i + j + k <= n && is_word(i + j, k)) chunks[count++] = {i, j, k};
      }
      chunks[count++] = {i, j, 0};
    }
  }
  if (count == 0) {
    // No known word is followed by another, so the longest known first word is taken, or else a
    // single character. The full length n was already tried above if it was short enough.
    for (int32_t len = std::min(kMaxLexiconWord, n - 1); len >= 2; --len) {
      if (is_word(0, len)) return len;
    }
    return 1;
  }
  // Catches a longer word that has no known word after it and so never became a chunk's first
  // word.
  if (chunks[0].total() <= kMaxLexiconWord && IsLexiconWord(lex, run, chunks[0].total())) {
    return chunks[0].total();
  }
  // The filters run from strongest to weakest: most characters covered, fewest words, function
  // characters, even lengths. Only the first word is returned, so the cascade stops once all
  // survivors agree on it, even if they differ later.
  for (int32_t filter = 0; filter < 4; ++filter) {
    if (SameFirstWord(chunks, count)) return chunks[0].i;
    switch (filter) {
      case 0: count = KeepBest(chunks, count, [](const Chunk& c) { return -c.total(); }); break;
      case 1: count = KeepBest(chunks, count, [](const Chunk& c) { return c.words(); }); break;
      case 2: count = FunctionFilter(run, chunks, count); break;
      default: count = KeepBest(chunks, count, Evenness); break;
    }
    if (count == 1) return chunks[0].i;
  }
  // Chunks still tied after all four filters resolve to the longest first word, because filtering
  // keeps the order.
  return chunks[0].i;
}

int32_t SyllableNumber(int32_t initial, int32_t final) {
  // Equals (initial - 1) * 100 + (final - 1): initial 3 and final 12 give 211. The table position
  // plus one is returned, leaving 0 free to mean not found.
  int32_t code = initial * 100 + final - 101;
  for (int32_t j = 0; j < kSyllableCount; ++j) {
    if (k_nCi2SylTable[j] == code) return j + 1;
  }
  return 0;
}

namespace {

int32_t WholeReading(const WordLexicon& lex, const BsrWchar* word, int32_t n, int32_t option,
                     SyllablePron* out, int32_t room) {
  PronBuffers b;
  int32_t bytes = AskLexicon(lex, word, n, option, &b);
  if (bytes <= 1) return 0;
  // Two phone bytes make one syllable, so an odd last byte is ignored. The tone is taken from the
  // second byte of each pair.
  int32_t syllables = std::min(bytes / 2, room);
  for (int32_t s = 0; s < syllables; ++s) {
    out[s] = {b.phones[2 * s], b.phones[2 * s + 1], b.tones[2 * s + 1]};
  }
  return syllables;
}

}  // namespace

int32_t WordReading(const WordLexicon& lex, const BsrWchar* word, int32_t option, bool resegment,
                    SyllablePron* out) {
  int32_t n = bsr_wcslen(word);
  // Short words, pool words of up to four characters and words containing a Chinese digit are read
  // in one piece. Only this path honours option; the split below always asks with 0.
  bool whole = !resegment || n <= 2 || (n <= 4 && PoolReadings(word, n) > 0);
  for (int32_t i = 0; i < n && !whole; ++i) whole = IsChineseDigit(word[i]);
  if (n == 0) return 0;
  if (whole) return WholeReading(lex, word, std::min(n, kMaxPronouncedWord), option, out, kMaxWordSyllables);

  // The split into pool words, single characters and other lexicon words
  // with the fewest alternative readings.
  n = std::min(n, kMaxPronouncedWord);
  constexpr int32_t kNone = 0x7FFFFFFF;
  // cost[e] is the fewest summed readings over the first e characters, and back[e] the length of
  // the last piece in that split. A lexicon word outside the pool costs 1, so a three-character
  // one beats three single characters at 3 or more.
  int32_t cost[kMaxPronouncedWord + 1];
  int32_t back[kMaxPronouncedWord + 1];
  cost[0] = 0;
  for (int32_t end = 1; end <= n; ++end) {
    cost[end] = kNone;
    back[end] = 1;
    for (int32_t len = 1; len <= 4 && len <= end; ++len) {
      int32_t start = end - len;
      if (cost[start] == kNone) continue;
      int32_t c = PoolReadings(word + start, len);
      if (c == 0) {
        if (len == 1 || IsLexiconWord(lex, word + start, len)) {
          c = 1;
        } else {
          continue;
        }
      }
      // Lengths are tried in ascending order, so accepting equal cost makes the longer last piece
      // win a tie.
      if (cost[start] + c <= cost[end]) {
        cost[end] = cost[start] + c;
        back[end] = len;
      }
    }
  }
  int32_t pieces[kMaxPronouncedWord];
  int32_t piece_count = 0;
  // Walking back from the end yields the pieces last to first, so the loop below reads them in
  // reverse.
  for (int32_t end = n; end > 0; end -= back[end]) pieces[piece_count++] = back[end];
  int32_t syllables = 0;
  int32_t start = 0;
  for (int32_t p = piece_count - 1; p >= 0; --p) {
    int32_t added = WholeReading(lex, word + start, pieces[p], 0, out + syllables, kMaxWordSyllables - syllables);
    // Changes tones only where two pieces meet; inside a piece the lexicon's tones stand. Three
    // single characters of tone 3 become 2, 2, 3, since each step looks at the following syllable
    // before that one is changed.
    if (added > 0 && syllables > 0 && out[syllables - 1].tone == 3 && out[syllables].tone == 3) {
      out[syllables - 1].tone = 2;
    }
    syllables += added;
    start += pieces[p];
  }
  return syllables;
}

namespace {

const BsrWchar* WordName(const Item* word) {
  return word ? val_wcstring(feat_val(word->features, "name")) : nullptr;
}

bool IsSingle(const BsrWchar* name, BsrWchar c) { return name && name[0] == c && name[1] == 0; }

// Gives the neighbour's tone before any change PronounceWord would make to it, so the result does
// not depend on which word is handled first. -1 matches none of the callers' tests.
int32_t FirstTone(const WordLexicon& lex, const BsrWchar* name) {
  SyllablePron p[kMaxWordSyllables];
  return WordReading(lex, name, 0, true, p) > 0 ? p[0].tone : -1;
}

void SetSyllable(Item* item, int32_t number, int32_t initial, int32_t final, int32_t tone) {
  Features* f = item->features;
  const char* name = ch_sylnames[number];
  feat_set_string(f, "name", name);
  feat_set_int(f, "pid", number);
  feat_set_int(f, "tone", tone);
  feat_set_int(f, "syl_initial", initial);
  feat_set_int(f, "syl_final", final);
  // A name such as "b-a" is stored as initial "b" and final "a"; a name without a dash serves as
  // both. The initial is cut to seven characters to keep its terminator.
  const char* dash = std::strchr(name, '-');
  if (dash) {
    char initial_name[8] = {};
    std::memcpy(initial_name, name, std::min<size_t>(dash - name, sizeof initial_name - 1));
    feat_set_string(f, "syl_init_name", initial_name);
    feat_set_string(f, "syl_final_name", dash + 1);
  } else {
    feat_set_string(f, "syl_init_name", name);
    feat_set_string(f, "syl_final_name", name);
  }
}

}  // namespace

Item* AppendSilence(Relation* syllables) { return AddSilence(syllables, false); }

Item* AddSilence(Relation* syllables, bool at_start) {
  Item* item = at_start ? relation_prepend(syllables) : relation_append(syllables);
  if (!item) return nullptr;
  SetSyllable(item, 0, 0, 0, 5);
  feat_set_int(item->features, "syl_break", 1);
  return item;
}

int32_t PronounceWord(const WordLexicon& lex, Item* word, Relation* syllables, int32_t phrase_type) {
  const BsrWchar* name = WordName(word);
  if (!name || !syllables) return 0;
  SyllablePron pron[kMaxWordSyllables];
  int32_t count = 0;
  // The check for an empty name comes first because a search for the terminator could otherwise
  // succeed.
  bool silence = name[0] != 0 && name[1] == 0 && bsr_wcschr(reinterpret_cast<const BsrWchar*>(u" (),.?"), name[0]);
  if (silence) {
    pron[0] = {0, 0, 5};
    count = 1;
  } else if (phrase_type == 1 && !word->prev) {
    count = WordReading(lex, name, 1, false, pron);
  } else {
    count = WordReading(lex, name, 0, true, pron);
  }
  if (count == 0) return 0;

  const BsrWchar* next = WordName(word->next);
  const BsrWchar* prev = WordName(word->prev);
  // 不 changes only before a one-character word: to tone 2 before tone 4, to tone 4 before tones 1
  // to 3. Other tones leave it alone.
  if (!silence && IsSingle(name, kCharNot) && next && next[0] && next[1] == 0) {
    int32_t t = FirstTone(lex, next);
    if (t == 4) pron[0].tone = 2;
    if (t >= 1 && t <= 3) pron[0].tone = 4;
  }
  if (!silence && IsSingle(name, kCharOne) && next && next[0]) {
    // Next to another digit 一 is part of a number, as in 十一, and keeps its own tone. Both the next
    // word's first character and the previous word's last one count.
    bool near_digit = IsChineseDigit(next[0]);
    if (prev && prev[0]) near_digit = near_digit || IsChineseDigit(prev[bsr_wcslen(prev) - 1]);
    if (!near_digit) {
      int32_t t = FirstTone(lex, next);
      if (t == 0 || t == 4) pron[0].tone = 2;
      if (t >= 1 && t <= 3) pron[0].tone = 4;
    }
  }

  int32_t word_break = val_int(feat_val(word->features, "break"));
  // Only the last syllable carries the word's break; the others get 0. A two-syllable word with
  // break 2 yields 0 and 3.
  int32_t last_break = word_break > 2 ? 4 : word_break == 2 ? 3 : 1;
  for (int32_t s = 0; s < count; ++s) {
    Item* item = relation_append(syllables);
    if (!item) return s;
    int32_t tone = pron[s].tone == 0 ? 5 : pron[s].tone;
    int32_t number = silence ? 0 : SyllableNumber(pron[s].initial, pron[s].final);
    if (number) {
      SetSyllable(item, number, pron[s].initial, pron[s].final, tone);
    } else {
      // A reading missing from the inventory still takes a slot, under number 0 but with its tone,
      // so the positions in "pspw" stay consistent.
      SetSyllable(item, 0, 0, 0, tone);
    }
    // Packs the word's syllable count above the one-based position: the second of two syllables
    // gets 2 * 256 + 2 = 514.
    feat_set_int(item->features, "pspw", count * 256 + s + 1);
    feat_set_int(item->features, "syl_break", s == count - 1 ? last_break : 0);
    item_add_daughter(word, item);
  }
  return count;
}

}  // namespace saytone
