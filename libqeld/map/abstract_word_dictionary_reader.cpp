/*
 * Turns word ids into text and typed words into id ranges by binary search over the sorted words.
 * Spell decodes one word from the bit stream; both GetWord forms use it, and GetText and
 * FoldedWord reach it through them. GetTokenRange probes ids with FoldedWord and the two compare
 * methods, and GetRangesForText and GetWordStatistic build on its answer. The stream, coder and
 * counts start out null or zero and must be set before a word can be spelled, and GetText also
 * needs the buffer that Construct sizes. The static methods work on texts alone, without a
 * dictionary.
 */
#include "libqeld/map/abstract_word_dictionary_reader.h"

#include "libqeld/base/unicode.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {

namespace {

using String = AbstractWordDictionaryReader::String;

// Names both the trace that GetWord writes and the channel that FoldedWord checks, so the two have
// to use the same string.
constexpr char kGetWordChannel[] = "GetWord";

constexpr uint32_t kZeroWidthSpace = 0x200B;
// One byte more than the longest word, for its 0: a word of 511 bytes fits the 512, one of 512
// bytes ends in kErrOverflow.
constexpr uint32_t kWordBufferSize = AbstractWordDictionaryReader::kMaxWordBytes + 1;

// Covers the CJK Unified Ideographs block only; kana and the extension blocks count as other text.
bool IsIdeograph(uint32_t code_point) { return code_point >= 0x4E00 && code_point <= 0x9FFF; }

// True when the bytes of `prefix` begin `word`.
bool BytePrefix(const String& prefix, const String& word) {
  // The length test comes first so that memcmp stays inside `word`. Bytes are compared without
  // folding, so "ne" does not begin "New".
  return prefix.GetByteLength() <= word.GetByteLength() &&
         std::memcmp(prefix.GetText(), word.GetText(), prefix.GetByteLength()) == 0;
}

// Each word of `name` takes at most one remaining word of `text_words`
// that begins it; valid when every text word was taken.
ErrorType TakeWords(const String& name, search::WordRangeList* text_words, bool* valid) {
  *valid = false;
  // For the name "New York City" and the text words "Yo" and "Ne", "New" takes "Ne", "York" takes
  // "Yo" and "City" takes nothing; the emptied list makes the name valid. The caller's list is
  // used up on the way.
  search::WordRangeList name_words;
  ErrorType error_ck = name_words.Construct();
  if (error_ck == kErrNone) error_ck = AbstractWordDictionaryReader::SplitWords(name, &name_words);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Fewer name words than text words can never take them all. A text without words passes this
  // test and makes the name valid.
  if (name_words.Count() < text_words->Count()) return kErrNone;
  for (const search::WordRange& name_word : name_words) {
    for (auto* node = text_words->First(); node != text_words->Zero(); node = node->next) {
      if (BytePrefix(node->element.text, name_word.text)) {
        text_words->Unlink(node);
        // The node has left the list, so the loop must not step on from it; stopping here also
        // keeps each name word to one text word.
        break;
      }
    }
  }
  *valid = text_words->IsEmpty();
  return kErrNone;
}

}  // namespace

AbstractWordDictionaryReader::AbstractWordDictionaryReader(uint32_t first_word_id)
    : stream_(nullptr),
      bits_(nullptr),
      wordCount_(0),
      leadA_(0),
      leadB_(0),
      charCoder_(nullptr),
      firstWordId_(first_word_id),
      maxWordLength_(0) {}

// The reader owns bits_ and stream_, whoever set them, and either may still be null. The adapter
// goes first so that it does not outlive the stream. charCoder_ is not deleted and belongs
// elsewhere.
AbstractWordDictionaryReader::~AbstractWordDictionaryReader() {
  delete bits_;
  delete stream_;
  wordCount_ = 0;
  textBuffer_.Release();
}

ErrorType AbstractWordDictionaryReader::Construct(uint32_t text_size) {
  // The words may be other words now.
  for (FoldedEntry& entry : foldedWords_) entry.id = -1;
  // FoldedWord empties its cache only when the stream pointer differs from this one. It cannot
  // notice new data behind the same pointer, which is why the entries are emptied here too.
  foldedStream_ = stream_;
  // 64-bit: a stored size of 0xFFFFFFFF must not wrap to an empty buffer.
  uint64_t needed = text_size != 0 ? uint64_t{text_size} + 1 : uint64_t{maxWordLength_} * 6;
  // A longest word of 20 bytes gives 120, raised to 512; one of 100 bytes gives 600.
  if (text_size == 0 && needed < 512) needed = 512;
  if (needed > UINT32_MAX) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The buffer only grows: one that is already large enough is kept when the reader is constructed
  // again.
  if (textBuffer_.Capacity() < needed && textBuffer_.Reserve(static_cast<uint32_t>(needed)) != 0) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType AbstractWordDictionaryReader::Spell(uint32_t id, char* out, uint32_t capacity, uint32_t* length) {
  *length = 0;
  if (id > wordCount_) return kErrNotFound;
  if (bits_ == nullptr || charCoder_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  int32_t offset = -1;
  ErrorType error_ck = SeekOffset(id, &offset);
  // A negative offset is treated as no such word even when SeekOffset succeeded. This must be
  // tested before the cast below, which would turn -1 into bit position 4294967295.
  if (error_ck == kErrNone && offset < 0) error_ck = kErrNotFound;
  if (error_ck == kErrNone) error_ck = bits_->SeekBits(static_cast<uint32_t>(offset));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (uint32_t i = 0;; ++i) {
    // Tested before each symbol, so the final 0 needs room as well: with a capacity of 4, "abc"
    // fits, while "abcd" is cut to "abc" and refused.
    if (i >= capacity) {
      // The word with its 0 does not fit: nothing past the buffer.
      if (capacity != 0) out[capacity - 1] = 0;
      QELD_ERROR_LINE(kErrOverflow);
      return kErrOverflow;
    }
    char symbol = 0;
    error_ck = charCoder_->Decode(&symbol, bits_);
    if (error_ck != kErrNone) {
      // Ends the part spelled so far, so that the buffer holds a terminated string after a
      // failure; `length` stays 0.
      out[i] = 0;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    out[i] = symbol;
    if (symbol == 0) {
      *length = i;
      return kErrNone;
    }
  }
}

ErrorType AbstractWordDictionaryReader::GetWord(uint32_t id, String* word) {
  char buffer[kWordBufferSize];
  uint32_t length = 0;
  ErrorType error_ck = Spell(id, buffer, kWordBufferSize, &length);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  QELD_TRACE(kGetWordChannel, "'%s'\n", buffer);
  word->Assign(buffer, length);
  return kErrNone;
}

ErrorType AbstractWordDictionaryReader::GetWord(uint32_t id, char** cursor, char* end) {
  const int64_t room = end - *cursor;
  uint32_t length = 0;
  // With no room left the capacity becomes 0, which Spell refuses without writing a byte. On
  // failure *cursor does not move.
  ErrorType error_ck = Spell(id, *cursor, room <= 0 ? 0 : static_cast<uint32_t>(room), &length);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *cursor += length;
  return kErrNone;
}

ErrorType AbstractWordDictionaryReader::GetText(const IdList& word_ids, String* text) {
  char* start = reinterpret_cast<char*>(textBuffer_.Data());
  char* end = start + textBuffer_.Capacity();
  if (start == nullptr || end == start) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  char* cursor = start;
  *cursor = 0;
  // While glue is true the next word is written without a space before it, so the text never
  // starts with an added one. The ids of "a", "-" and "b" give "a", then "a -", which is rewritten
  // to "a-", then "a-b".
  bool glue = true;
  for (uint32_t id : word_ids) {
    char* space = nullptr;
    if (!glue) {
      // Needs room for the space and for the 0 behind it.
      if (end - cursor < 2) {
        QELD_ERROR_LINE(kErrOverflow);
        return kErrOverflow;
      }
      space = cursor;
      *cursor++ = ' ';
      *cursor = 0;
    }
    char* word = cursor;
    ErrorType error_ck = GetWord(id, &cursor, end);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    const uint32_t first = base::Utf8Decode(word, static_cast<uint32_t>(cursor - word));
    if (space != nullptr && IsWordSeparator(first)) {
      // A separator word sticks to the word before it and to the next.
      cursor = space;
      // Decodes the separator a second time, one byte earlier, so that it overwrites the space.
      error_ck = GetWord(id, &cursor, end);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      glue = true;
    } else {
      glue = false;
    }
  }
  text->Assign(start, static_cast<uint32_t>(cursor - start));
  QELD_TRACE("GetText", "'%s'\n", text->GetText());
  return kErrNone;
}

// "ab" against "abc" gives 0, since the prefix ends first; "abc" against "ab" gives 99, the code
// of "c" minus 0. The sign has to follow the dictionary's sort order, because GetTokenRange uses
// it to choose a half.
int32_t AbstractWordDictionaryReader::ComparePrefix(const String& a, const String& b) const {
  String::Iterator ia = a.Begin();
  String::Iterator ib = b.Begin();
  for (;;) {
    const uint32_t p = ia.GetCharacter();
    if (p == 0) return 0;
    const uint32_t q = ib.GetCharacter();
    if (p != q || q == 0) return static_cast<int32_t>(p) - static_cast<int32_t>(q);
    ia.Next();
    ib.Next();
  }
}

// Unlike ComparePrefix, the end of `a` counts as code point 0: "ab" against "abc" gives -99 and
// "abc" against "ab" gives 99. Only words of equal length and content give 0.
int32_t AbstractWordDictionaryReader::CompareWords(const String& a, const String& b) const {
  String::Iterator ia = a.Begin();
  String::Iterator ib = b.Begin();
  for (;;) {
    const uint32_t p = ia.GetCharacter();
    const uint32_t q = ib.GetCharacter();
    if (p != q || q == 0) return static_cast<int32_t>(p) - static_cast<int32_t>(q);
    ia.Next();
    ib.Next();
  }
}

// The returned pointer refers to a cache slot, so its text lasts only until another id that shares
// the slot is asked for.
ErrorType AbstractWordDictionaryReader::FoldedWord(int64_t id, const String** folded) {
  if (foldedStream_ != stream_) {
    for (FoldedEntry& entry : foldedWords_) entry.id = -1;
    foldedStream_ = stream_;
  }
  // Ids that differ by a multiple of 256 share a slot: 5 and 261 both use slot 5, and the later
  // one replaces the earlier. The full id kept in the entry tells them apart.
  FoldedEntry& entry = foldedWords_[static_cast<uint64_t>(id) % kFoldedWords];
  *folded = &entry.text;
  // With the word trace on, every probe decodes its word, so that the trace
  // shows each word a search looked at.
  static debug::TraceChannelCache trace_cache;
  if (entry.id == id && !debug::DebugTrace::GetInstance()->IsEnabled(kGetWordChannel, &trace_cache)) {
    return kErrNone;
  }
  // Marked empty before decoding, so that a failure cannot leave the old id beside a cleared or
  // half-made text.
  entry.id = -1;
  String word;
  ErrorType error_ck = GetWord(static_cast<uint32_t>(id), &word);
  if (error_ck != kErrNone) {
    entry.text.Clear();
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  entry.text.ToCaseFolded(word);
  // A fold that found no memory left the text empty: not kept.
  if (word.IsEmpty() || !entry.text.IsEmpty()) entry.id = id;
  return kErrNone;
}

// Finds one matching id by binary search, then widens to the first and last match on either side.
// This needs the matches to be adjacent, which the sort by folded form ensures. For the prefix
// "ab" in "ab", "abc", "abd", "b" (ids 0 to 3), the first probe hits id 1, the left search finds 0
// and the right search 2. A word without a match is no error: kErrNone with *found false and both
// ids -1.
ErrorType AbstractWordDictionaryReader::GetTokenRange(const String& word, bool whole_word, int32_t* first_word_id,
                                                      int32_t* last_word_id, bool* found) {
  *first_word_id = -1;
  *last_word_id = -1;
  *found = false;
  String key;
  // The dictionary is sorted by folded form, so the typed word has to be folded the same way
  // before comparing.
  key.ToCaseFolded(word);
  if (wordCount_ == 0) return kErrNone;
  // An empty key is a prefix of every word and would match the whole dictionary. A whole-word
  // search may go on, since it matches only an empty word.
  if (!whole_word && key.IsEmpty()) return kErrNone;
  const String* folded = nullptr;
  // The result is negative when the key sorts before word `id`. `folded` is left on the probed
  // word so that the traces below can print it.
  auto compare = [this, whole_word, &key, &folded](int64_t id, int32_t* c) {
    ErrorType error_ck = FoldedWord(id, &folded);
    if (error_ck == kErrNone) *c = whole_word ? CompareWords(key, *folded) : ComparePrefix(key, *folded);
    return error_ck;
  };
  // 64-bit bounds and midpoints: no sum wraps, whatever the word count.
  int64_t lo = firstWordId_;
  // Inclusive upper bound: a first id of 1 with 4 words searches ids 1 to 4.
  int64_t hi = int64_t{firstWordId_} + wordCount_ - 1;
  int64_t m = 0;
  bool match = false;
  while (lo <= hi) {
    m = (lo + hi) / 2;
    int32_t c = 0;
    ErrorType error_ck = compare(m, &c);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (c == 0) {
      match = true;
      break;
    }
    if (c < 0) {
      hi = m - 1;
    } else {
      lo = m + 1;
    }
  }
  if (!match) return kErrNone;
  // The probe left lo <= m <= hi, and m matches: each side is searched only
  // when it has ids besides m.
  *first_word_id = static_cast<int32_t>(m);
  // Ids below lo are already known to sort before the key, so only lo to m can hold the first
  // match. A hit moves the right end down to look for an earlier one; a miss moves lo up.
  if (lo < m) {
    for (int64_t r = m; lo <= r;) {
      const int64_t mid = (lo + r) / 2;
      int32_t c = 0;
      ErrorType error_ck = compare(mid, &c);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      QELD_TRACE("rangeSearch", " L l=%05d m=%d ml=%05d '%s' %d\n", static_cast<int>(lo), static_cast<int>(mid),
                 static_cast<int>(r), folded->GetText(), c);
      if (c == 0) {
        *first_word_id = static_cast<int32_t>(mid);
        r = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
  }
  *last_word_id = static_cast<int32_t>(m);
  // The mirror image: ids above hi sort after the key, so the last match lies within m to hi, and
  // a hit moves the left end up.
  if (m < hi) {
    for (int64_t l = m; l <= hi;) {
      const int64_t mid = (l + hi) / 2;
      int32_t c = 0;
      ErrorType error_ck = compare(mid, &c);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      QELD_TRACE("rangeSearch", " R mr=%05d m=%d r=%05d '%s'\n", static_cast<int>(l), static_cast<int>(mid),
                 static_cast<int>(hi), folded->GetText());
      if (c == 0) {
        *last_word_id = static_cast<int32_t>(mid);
        l = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
  }
  *found = true;
  return kErrNone;
}

ErrorType AbstractWordDictionaryReader::GetRangesForText(const String& text, bool whole_word,
                                                         search::WordRangeList* ranges, bool* all_found) {
  *all_found = true;
  ErrorType error_ck = SplitWords(text, ranges);
  // A word without a match does not stop the loop; it keeps the range -1, -1 and clears
  // *all_found, while the later words are still looked up. A text without words leaves *all_found
  // true.
  for (auto* node = ranges->First(); error_ck == kErrNone && node != ranges->Zero(); node = node->next) {
    bool found = false;
    error_ck = GetTokenRange(node->element.text, whole_word, &node->element.firstWordId, &node->element.lastWordId,
                             &found);
    *all_found = *all_found && found;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AbstractWordDictionaryReader::GetWordStatistic(const String& word, bool whole_word, uint32_t* count) {
  *count = 0;
  int32_t first = -1;
  int32_t last = -1;
  bool found = false;
  ErrorType error_ck = GetTokenRange(word, whole_word, &first, &last, &found);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The range is inclusive: ids 0 to 2 make 3 words.
  if (found) *count = static_cast<uint32_t>(last - first + 1);
  return kErrNone;
}

bool AbstractWordDictionaryReader::IsWordSeparator(uint32_t code_point) {
  static const uint32_t kSeparators[] = {0x20, 0x2D, 0x28, 0x29, 0x27, 0x5B, 0x5D, 0x2C, 0x09, 0x2F, 0x22,
                                         kZeroWidthSpace};
  for (uint32_t separator : kSeparators) {
    if (separator == code_point) return true;
  }
  return false;
}

// Replaces the contents of `words`. "New York-City" gives "New", "York" and "City"; the separators
// themselves are dropped.
ErrorType AbstractWordDictionaryReader::SplitWords(const String& text, search::WordRangeList* words) {
  words->Clear();
  String::Iterator start = text.Begin();
  bool in_word = false;
  for (String::Iterator it = text.Begin(); it != text.End(); it.Next()) {
    const uint32_t code_point = it.GetCharacter();
    if (code_point == 0) break;
    if (!IsWordSeparator(code_point)) {
      in_word = true;
      continue;
    }
    // Of several separators in a row only the first ends a word, so no empty words are added.
    if (in_word) {
      search::WordRange range;
      range.text.Substring(text, start, it, false);
      ErrorType error_ck = words->PushBack(range);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    in_word = false;
    // The next word can begin only behind this separator; with more separators following, start
    // moves along with them.
    start = it;
    start.Next();
  }
  // The last word has no separator behind it to trigger the push inside the loop.
  if (in_word) {
    search::WordRange range;
    range.text.Substring(text, start, text.End(), false);
    ErrorType error_ck = words->PushBack(range);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Puts a zero-width space around each ideograph, which makes SplitWords treat every ideograph as a
// word of its own. Text without ideographs is copied unchanged.
ErrorType AbstractWordDictionaryReader::AddZeroWidthSpaceOnChineseText(const String& text, String* result,
                                                                       bool* has_chinese) {
  *has_chinese = false;
  bool any = false;
  for (String::Iterator it = text.Begin(); it != text.End(); it.Next()) any = any || IsIdeograph(it.GetCharacter());
  if (!any) {
    *result = text;
    return kErrNone;
  }
  *has_chinese = true;
  io::ByteBuffer buffer;
  // The worst case is a one-byte character that gets a three-byte space before it, hence four
  // times the length. The product is checked in 64 bits before the 32-bit one is used.
  if (uint64_t{text.GetByteLength()} * 4 > UINT32_MAX || buffer.Reserve(text.GetByteLength() * 4) != 0) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The UTF-8 form of kZeroWidthSpace.
  static const uint8_t kSpace[] = {0xE2, 0x80, 0x8B};
  bool last_ideograph = false;
  for (String::Iterator it = text.Begin(); it != text.End(); it.Next()) {
    uint32_t length = 0;
    const uint32_t code_point = it.GetCharacter(&length);
    const bool ideograph = IsIdeograph(code_point);
    int failed = 0;
    // A space goes before each ideograph except at the very start, and before the first other
    // character after one. "A" between two ideographs thus gets a space on both sides, while "AB"
    // is never split.
    if ((ideograph && buffer.Size() != 0) || (!ideograph && last_ideograph)) failed |= buffer.Append(kSpace, 3);
    failed |= buffer.Append(reinterpret_cast<const uint8_t*>(text.GetText()) + it.GetBytePosition(), length);
    if (failed != 0) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    last_ideograph = ideograph;
  }
  result->Assign(reinterpret_cast<const char*>(buffer.Data()), buffer.Size());
  return kErrNone;
}

ErrorType AbstractWordDictionaryReader::ValidateName(const String& name, const String& text, bool* valid) {
  *valid = false;
  search::WordRangeList text_words;
  ErrorType error_ck = text_words.Construct();
  if (error_ck == kErrNone) error_ck = SplitWords(text, &text_words);
  if (error_ck == kErrNone) error_ck = TakeWords(name, &text_words, valid);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Takes words that are already split; their id ranges play no part, only their text.
ErrorType AbstractWordDictionaryReader::ValidateName(const String& name, const search::WordRangeList& words,
                                                     bool* valid) {
  *valid = false;
  search::WordRangeList text_words;
  ErrorType error_ck = text_words.Construct();
  // TakeWords removes the words it matches, so it works on a copy and the caller's list stays
  // whole.
  if (error_ck == kErrNone) error_ck = text_words.Append(words);
  if (error_ck == kErrNone) error_ck = TakeWords(name, &text_words, valid);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Stricter than ValidateName: the same number of words, in the same order, each equal as a whole.
// Case is folded here, so "new york" matches "New York", but "York New" does not.
ErrorType AbstractWordDictionaryReader::ValidateNameFullMatch(const String& name, const String& text, bool* valid) {
  *valid = false;
  search::WordRangeList name_words;
  search::WordRangeList text_words;
  ErrorType error_ck = name_words.Construct();
  if (error_ck == kErrNone) error_ck = text_words.Construct();
  if (error_ck == kErrNone) error_ck = SplitWords(name, &name_words);
  if (error_ck == kErrNone) error_ck = SplitWords(text, &text_words);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Equal counts also keep `t` from running past the end of its list in the loop below. Two texts
  // without words count as a match.
  if (name_words.Count() != text_words.Count()) return kErrNone;
  auto* t = text_words.First();
  for (const search::WordRange& n : name_words) {
    String a;
    String b;
    a.ToCaseFolded(n.text);
    b.ToCaseFolded(t->element.text);
    if (a.Compare(b) != 0) return kErrNone;
    t = t->next;
  }
  *valid = true;
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
