// The command manager. Output conventions shared by every lookup:
//  - name (buffer, length in/out): with a buffer and a length 0 <= L <= name
//    length, the first L - 1 units and a terminator are written (nothing for
//    0); otherwise, with a buffer, the whole name and its terminator. A given
//    length is set to name length + 1.
//  - states (buffer, count in/out): with a buffer and a word model of at least
//    one state, min(count, states) are written for a non-negative count, else
//    all; a given count is set to the number of states.
#include "speech/vocrel/cmd_mgr.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace vocrel {
namespace {

constexpr int32_t kInitialCapacity = 128;
constexpr int32_t kGrowStep = 32;
constexpr int32_t kShrinkSlack = 64;
constexpr int32_t kMinCapacity = 32;
constexpr int32_t kMaxLanguages = 64;
// CmdMgrSetLexMgr accepts two different ids as a match when both are in this list.
constexpr int32_t kEqualLanguages[] = {4, 13, 31, 32, 36, 37};

bool Empty(const BsrWchar* s) { return s == nullptr || s[0] == 0; }

// Stops at kCmdNameMax units, so a longer name is never read to its end.
int32_t CutLength(const BsrWchar* s) {
  int32_t n = 0;
  while (n < kCmdNameMax && s[n] != 0) ++n;
  return n;
}

// The name cut to 127 units, terminated, into key (128 units).
void MakeKey(const BsrWchar* name, BsrWchar* key) {
  const int32_t n = CutLength(name);
  std::memcpy(key, name, sizeof(BsrWchar) * static_cast<size_t>(n));
  key[n] = 0;
}

// The entry that receives the copy owns it; DropSlot, CloseGap and CmdMgrDestroy free it.
BsrWchar* CopyName(const BsrWchar* name) {
  const int32_t n = CutLength(name);
  BsrWchar* copy = static_cast<BsrWchar*>(std::malloc(sizeof(BsrWchar) * (static_cast<size_t>(n) + 1)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, name, sizeof(BsrWchar) * static_cast<size_t>(n));
  copy[n] = 0;
  return copy;
}

// Expects a key already cut by MakeKey. CopyName cuts stored names in the same way, so two names
// that differ only after the cut are equal here. An entry without a name matches only an empty
// key.
bool SameName(const CmdEntry& e, const BsrWchar* key) {
  const BsrWchar* a = e.name;
  if (a == nullptr) return key[0] == 0;
  return bsr_wcscmp(a, key) == 0;
}

bool InEqualSet(int32_t id) {
  for (int32_t v : kEqualLanguages) {
    if (v == id) return true;
  }
  return false;
}

// The four categories lie one after another in the array, so each ends where the next one starts
// and the last ends at count.
int32_t EndOf(const CmdMgr* m, int32_t index) { return index == 3 ? m->count : m->starts[index + 1]; }

// Makes sure of one free element after the last entry, which OpenSlot needs to move the tail up.
// If the allocation fails, the old array stays in use.
bool Grow(CmdMgr* m) {
  if (m->count < m->capacity) return true;
  CmdEntry* grown = static_cast<CmdEntry*>(
      std::realloc(m->entries, sizeof(CmdEntry) * static_cast<size_t>(m->capacity + kGrowStep)));
  if (grown == nullptr) return false;
  m->entries = grown;
  m->capacity += kGrowStep;
  return true;
}

// Gives memory back only when more than 64 elements are spare, so that adds and deletes around one
// size do not reallocate each time. With a capacity of 128, 64 entries keep the array and 63
// shrink it to 63. The lower limit of 32 also keeps the requested size above zero when the list is
// empty.
void Shrink(CmdMgr* m) {
  if (m->capacity <= m->count + kShrinkSlack) return;
  const int32_t capacity = m->count < kMinCapacity ? kMinCapacity : m->count;
  CmdEntry* shrunk = static_cast<CmdEntry*>(std::realloc(m->entries, sizeof(CmdEntry) * static_cast<size_t>(capacity)));
  if (shrunk == nullptr) return;  // the larger array stays valid
  m->entries = shrunk;
  m->capacity = capacity;
}

// Opens a slot at the end of category `index`; the caller fills it and then
// commits or drops it.
int32_t OpenSlot(CmdMgr* m, int32_t index) {
  // count and starts stay as they are until CommitSlot, so while the slot is open the last entry
  // sits at index count, one past the counted range. Each open slot must be committed or dropped
  // before another call uses the list.
  const int32_t at = EndOf(m, index);
  std::memmove(&m->entries[at + 1], &m->entries[at], sizeof(CmdEntry) * static_cast<size_t>(m->count - at));
  std::memset(&m->entries[at], 0, sizeof(CmdEntry));
  m->entries[at].first_word = kDecoderNone;
  return at;
}

// Frees the name and moves the tail back over the slot. As count was never raised, count - at is
// the number of entries that OpenSlot had moved.
void DropSlot(CmdMgr* m, int32_t at) {
  std::free(m->entries[at].name);
  std::memmove(&m->entries[at], &m->entries[at + 1], sizeof(CmdEntry) * static_cast<size_t>(m->count - at));
}

// Makes the open slot part of category index. Word models are numbered in entry order across all
// categories, so each entry behind the slot moves up by the number of new ones: after 2 word
// models are added to category 0, an entry at first_word 3 in category 1 is at 5. The starts of
// the later categories move up by one entry.
void CommitSlot(CmdMgr* m, int32_t at, int32_t index, int32_t words) {
  ++m->count;
  for (int32_t i = at + 1; i < m->count; ++i) m->entries[i].first_word = static_cast<uint16_t>(m->entries[i].first_word + words);
  for (int32_t c = index + 1; c < 4; ++c) ++m->starts[c];
}

// Removes entries [at, at + n) of category `index` whose word models the
// decoder already dropped (`words` of them).
void CloseGap(CmdMgr* m, int32_t at, int32_t n, int32_t index, int32_t words) {
  // The names are freed first, because the move overwrites their pointers.
  for (int32_t i = at; i < at + n; ++i) std::free(m->entries[i].name);
  std::memmove(&m->entries[at], &m->entries[at + n], sizeof(CmdEntry) * static_cast<size_t>(m->count - at - n));
  m->count = static_cast<uint16_t>(m->count - n);
  // With first_word 0, 2, 3 and 2, 1, 4 word models, removing the middle entry takes the last one
  // from 3 to 2, which keeps the numbering without gaps.
  for (int32_t i = at; i < m->count; ++i) m->entries[i].first_word = static_cast<uint16_t>(m->entries[i].first_word - words);
  for (int32_t c = index + 1; c < 4; ++c) m->starts[c] -= n;
}

// Common checks and slot of every add; returns the slot or a status.
int32_t BeginAdd(CmdMgr* m, const BsrWchar* name, int32_t category, int32_t* index) {
  *index = CmdCategoryIndex(category);
  if (*index < 0) return kCmdBadCategory;
  if (!Grow(m)) return kCmdNoMemory;
  // Everything that can fail is done before the slot is opened, so a failure leaves the entries
  // and their order unchanged.
  BsrWchar* copy = CopyName(name);
  if (copy == nullptr) return kCmdNoMemory;
  const int32_t at = OpenSlot(m, *index);
  m->entries[at].name = copy;
  return at;
}

// Deletes the entries that match each given criterion; a null key matches every name. When both a
// name and an identifier are given, only the last match in the category goes; with one of them,
// all matches go.
int32_t DeleteInCategory(CmdMgr* m, int32_t index, const BsrWchar* key, bool has_identifier, int32_t identifier) {
  if (m->decoder == nullptr) return kCmdMissingPart;
  const bool both = key != nullptr && has_identifier;
  int32_t deleted = 0;
  // Runs backwards because CloseGap moves the entries behind i down by one; those have been
  // examined already, so none is skipped.
  for (int32_t i = EndOf(m, index) - 1; i >= m->starts[index]; --i) {
    const CmdEntry& e = m->entries[i];
    const bool name_ok = key == nullptr || SameName(e, key);
    const bool id_ok = !has_identifier || e.identifier == identifier;
    if (!name_ok || !id_ok) continue;
    // The decoder drops its word models first. If it lacks memory the entry stays, so the two
    // sides still agree. Another negative status counts as no word models removed, and the later
    // indices then do not move.
    const int32_t removed = DecoderDeleteCommands(m->decoder, e.first_word, e.word_count);
    if (removed == kDecoderNoMemory) return kCmdNoMemory;
    CloseGap(m, i, 1, index, removed < 0 ? 0 : removed);
    ++deleted;
    if (both) break;
  }
  if (deleted > 0) Shrink(m);
  return deleted > 0 ? kCmdOk : kCmdNotFound;
}

// Removes a whole category with one decoder call, which works because the word models of
// neighbouring entries are consecutive: the first index and the sum of the counts describe them
// all. Returns the number of entries removed or kCmdNoMemory, in which case nothing has changed in
// the list.
int32_t RemoveCategory(CmdMgr* m, int32_t index) {
  const int32_t start = m->starts[index];
  const int32_t end = EndOf(m, index);
  const int32_t n = end - start;
  if (n <= 0) return 0;
  int32_t words = 0;
  if (m->decoder != nullptr) {
    const int32_t first = m->entries[start].first_word;
    int32_t total = 0;
    for (int32_t i = start; i < end; ++i) total += m->entries[i].word_count;
    words = DecoderDeleteCommands(m->decoder, first, total);
    if (words == kDecoderNoMemory) return kCmdNoMemory;
    if (words < 0) words = 0;
  }
  CloseGap(m, start, n, index, words);
  Shrink(m);
  return n;
}

// Scans entries [from, end of category) for the cursor's key; kind 2 only
// when `speaker` is set.
int32_t Scan(const CmdMgr* m, const CmdCursor& c, int32_t from, bool by_name, bool speaker) {
  const int32_t index = CmdCategoryIndex(c.category);
  if (index < 0) return -1;
  const int32_t end = EndOf(m, index);
  // Lets a caller pass 0 to search from the start of the category; the result is still an index
  // into the whole array.
  if (from < m->starts[index]) from = m->starts[index];
  for (int32_t i = from; i < end; ++i) {
    const CmdEntry& e = m->entries[i];
    if (speaker && e.kind != kCmdKindSpeaker) continue;
    if (by_name ? SameName(e, c.key) : e.identifier == c.identifier) return i;
  }
  return -1;
}

// Cursor positions are indices into the whole array, so they are compared with the category's
// bounds directly.
bool InsideCategory(const CmdMgr* m, const CmdCursor& c) {
  const int32_t index = CmdCategoryIndex(c.category);
  return index >= 0 && c.position >= m->starts[index] && c.position < EndOf(m, index);
}

// First, current and next call of a cursor search that reports the match's index.
int32_t CursorFirst(CmdMgr* m, CmdCursor* c, int32_t category, bool by_name, bool speaker, int32_t* entry) {
  c->category = category;
  const int32_t index = CmdCategoryIndex(category);
  const int32_t found = Scan(m, *c, index < 0 ? 0 : m->starts[index], by_name, speaker);
  // The position is that of the match itself, so that CursorCurr can report it again and
  // CursorNext goes on one behind it.
  c->position = found < 0 ? kCmdCursorEnd : static_cast<uint16_t>(found);
  if (found < 0) return kCmdNotFound;
  *entry = found;
  return kCmdOk;
}

// Checks only that the position still lies in the category, not that the key still matches. Adds
// and deletes do not adjust cursors, so a search is to be finished before the list changes.
int32_t CursorCurr(CmdMgr* m, CmdCursor* c, int32_t* entry) {
  if (c->position == kCmdCursorEnd || !InsideCategory(m, *c)) {
    c->position = kCmdCursorEnd;
    return kCmdNotFound;
  }
  *entry = c->position;
  return kCmdOk;
}

int32_t CursorNext(CmdMgr* m, CmdCursor* c, bool by_name, bool speaker, int32_t* entry) {
  // An ended search stays ended until a new first call sets the position.
  if (c->position == kCmdCursorEnd) return kCmdNotFound;
  const int32_t found = Scan(m, *c, c->position + 1, by_name, speaker);
  c->position = found < 0 ? kCmdCursorEnd : static_cast<uint16_t>(found);
  if (found < 0) return kCmdNotFound;
  *entry = found;
  return kCmdOk;
}

}  // namespace

// Turns a single category flag into its place in starts. A combination such as 3 is refused,
// unlike in the functions that take a mask.
int32_t CmdCategoryIndex(int32_t category) {
  switch (category) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    default: return kCmdBadCategory;
  }
}

CmdMgr* CmdMgrCreate(Decoder* decoder) {
  CmdMgr* m = static_cast<CmdMgr*>(std::calloc(1, sizeof(CmdMgr)));
  if (m == nullptr) return nullptr;
  m->entries = static_cast<CmdEntry*>(std::calloc(kInitialCapacity, sizeof(CmdEntry)));
  if (m->entries == nullptr) {
    std::free(m);
    return nullptr;
  }
  m->capacity = kInitialCapacity;
  m->decoder = decoder;
  // All cursors begin as ended, so a current or next call before the first search finds nothing.
  for (CmdCursor* c : {&m->id_by_name, &m->name_by_id, &m->sd_by_name, &m->sd_by_id}) c->position = kCmdCursorEnd;
  return m;
}

// Frees the entries and their names; the decoder and the lexicon are borrowed and stay alive.
void CmdMgrDestroy(CmdMgr* m) {
  if (m == nullptr) return;
  for (int32_t i = 0; i < m->count; ++i) std::free(m->entries[i].name);
  std::free(m->entries);
  std::free(m);
}

// Attaches a lexicon only when its languages match the decoder's in number and order. The handle
// is read as a table of functions, so its memory must begin with LexMgrFunctions. It is stored
// after the last check, so a refused lexicon leaves the former one in place.
int32_t CmdMgrSetLexMgr(CmdMgr* m, LexMgrHandle* lexicon) {
  if (lexicon == nullptr) return kCmdNoLexicon;
  uint32_t decoder_ids[kMaxLanguages];
  const int32_t n = DecoderGetAvailableLanguage(m->decoder, decoder_ids, kMaxLanguages);
  if (n <= 0) return kCmdMissingPart;
  const LexMgrFunctions* f = reinterpret_cast<const LexMgrFunctions*>(lexicon);
  if (f->get_lexicon_codes == nullptr) return kCmdLanguageMismatch;
  int32_t lexicon_ids[kMaxLanguages] = {};
  if (f->get_lexicon_codes(lexicon, lexicon_ids, n) != n) return kCmdLanguageMismatch;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t a = static_cast<int32_t>(decoder_ids[i]);
    const int32_t b = lexicon_ids[i];
    // Decoder id 4 with lexicon id 13 passes, as both are in kEqualLanguages; 4 with 5 does not.
    if (a != b && !(InEqualSet(a) && InEqualSet(b))) return kCmdLanguageMismatch;
  }
  m->lexicon = lexicon;
  return kCmdOk;
}

int32_t CmdMgrSetActiveLanguage(CmdMgr* m, int32_t first, int32_t second) {
  if (m->lexicon == nullptr) return kCmdNoLexicon;
  // 13, 31 and 32 reach the lexicon as 4; other ids pass unchanged.
  auto english = [](int32_t id) { return (id == 13 || id == 31 || id == 32) ? 4 : id; };
  const LexMgrFunctions* f = reinterpret_cast<const LexMgrFunctions*>(m->lexicon);
  if (f->set_active_languages == nullptr) return kCmdMissingPart;
  return f->set_active_languages(m->lexicon, english(first), english(second));
}

// The answer comes from the decoder, but it is given only once a lexicon is set.
int32_t CmdMgrGetAvailableLanguage(CmdMgr* m, uint32_t* out, int32_t capacity) {
  if (m->lexicon == nullptr) return kCmdNoLexicon;
  return DecoderGetAvailableLanguage(m->decoder, out, capacity);
}

void CmdMgrCategoryRange(const CmdMgr* m, int32_t index, int32_t* start, int32_t* end) {
  *start = m->starts[index];
  *end = EndOf(m, index);
}

int32_t CmdMgrGetNumCommand(const CmdMgr* m, int32_t mask) {
  int32_t n = 0;
  for (int32_t c = 0; c < 4; ++c) {
    if ((mask & (1 << c)) != 0) n += EndOf(m, c) - m->starts[c];
  }
  return n;
}

// Makes room for extra more entries in one step, with no slack: 10 entries and 200 extra in an
// array of 128 give a capacity of 210. The list itself does not change, and on failure the old
// array stays.
int32_t CmdMgrReserve(CmdMgr* m, int32_t extra) {
  if (extra <= 0 || m->count + extra <= m->capacity) return kCmdOk;
  const int32_t capacity = m->count + extra;
  CmdEntry* grown = static_cast<CmdEntry*>(std::realloc(m->entries, sizeof(CmdEntry) * static_cast<size_t>(capacity)));
  if (grown == nullptr) return kCmdNoMemory;
  m->entries = grown;
  m->capacity = capacity;
  return kCmdOk;
}

// Adds one entry with a word model for each distinct pronunciation the lexicon gives. The slot is
// opened before the decoder is asked, and it is committed only if at least one word model was
// accepted; on the other paths it is dropped again.
int32_t CmdMgrAddCommand(CmdMgr* m, const BsrWchar* name, int32_t option, int32_t identifier, int32_t category) {
  if (Empty(name)) return kCmdEmptyName;
  if (m->lexicon == nullptr) return kCmdNoLexicon;
  if (m->count >= kCmdLexiconLimit) return kCmdTooMany;
  if (CmdCategoryIndex(category) < 0) return kCmdBadCategory;
  const LexMgrFunctions* f = reinterpret_cast<const LexMgrFunctions*>(m->lexicon);
  if (f->num_pron == nullptr || f->get_pron == nullptr) return kCmdNoPronunciation;
  BsrWchar key[kCmdNameMax + 1];
  MakeKey(name, key);
  const int32_t n = f->num_pron(m->lexicon, key, option);
  if (n <= 0) return kCmdNoPronunciation;
  int32_t index;
  const int32_t at = BeginAdd(m, key, category, &index);
  if (at < 0) return at;
  std::vector<std::vector<uint16_t>> accepted;
  int32_t words = 0;
  int32_t status = 0;
  for (int32_t i = 0; i < n; ++i) {
    // The first call, without a buffer, returns the length; the second must return the same length
    // or the pronunciation is passed over.
    const int32_t length = f->get_pron(m->lexicon, key, i, nullptr, option);
    if (length < 1) continue;
    std::vector<uint16_t> pron(static_cast<size_t>(length));
    if (f->get_pron(m->lexicon, key, i, pron.data(), option) != length) continue;
    bool repeat = false;
    // The whole pronunciation is compared, including a first unit that is left out below.
    for (const auto& a : accepted) repeat = repeat || a == pron;
    if (repeat) continue;
    // A first unit that is a multiple of kLexIndexScale is not passed to the decoder. If nothing
    // remains after it, the status becomes kDecoderBadUnit without a decoder call.
    const size_t skip = pron[0] % speech::lexbank::kLexIndexScale == 0 ? 1 : 0;
    std::vector<int32_t> phones(pron.begin() + static_cast<std::ptrdiff_t>(skip), pron.end());
    status = phones.empty() ? kDecoderBadUnit
                            : DecoderAddCommandByPhonemes(m->decoder, phones.data(),
                                                          static_cast<int32_t>(phones.size()), category);
    if (status == kDecoderNoMemory) {
      // Takes back the word models already added, so that the decoder holds none that no entry
      // refers to.
      if (words > 0) DecoderDeleteCommands(m->decoder, m->entries[at].first_word, words);
      DropSlot(m, at);
      return kCmdNoMemory;
    }
    // A refused pronunciation ends the loop, but those accepted before it are kept and the command
    // is still added.
    if (status < 0) break;
    if (words == 0) m->entries[at].first_word = static_cast<uint16_t>(status);
    ++words;
    accepted.push_back(std::move(pron));
    if (words == 255) break;  // the word model count is 8-bit
  }
  if (words == 0) {
    DropSlot(m, at);
    return status < 0 ? status : 0;
  }
  CmdEntry& e = m->entries[at];
  e.word_count = static_cast<uint8_t>(words);
  e.kind = option != 0 ? kCmdKindLexiconOption : kCmdKindLexicon;
  e.identifier = identifier;
  // The later entries are renumbered here in one go, by the number of word models actually
  // accepted.
  CommitSlot(m, at, index, words);
  return kCmdOk;
}

// Works like CmdMgrAddCommand but takes the states from the caller, so no lexicon is needed. A
// list the decoder refuses is skipped and the next one is tried; if none is accepted, the status
// of the last refusal is returned.
int32_t CmdMgrAddCommandWithStateLists(CmdMgr* m, const BsrWchar* name, const CmdStateList* lists,
                                       int32_t list_count, int32_t identifier, int32_t kind, int32_t category) {
  if (Empty(name)) return kCmdEmptyName;
  if (m->count >= kCmdMaxCommands) return kCmdTooMany;
  int32_t index;
  const int32_t at = BeginAdd(m, name, category, &index);
  if (at < 0) return at;
  int32_t words = 0;
  int32_t status = 0;
  for (int32_t i = 0; i < list_count && words < 255; ++i) {
    const int32_t result = DecoderAddCommand(m->decoder, lists[i].states, lists[i].count, category, 0);
    if (result == kDecoderNoMemory) {
      if (words > 0) DecoderDeleteCommands(m->decoder, m->entries[at].first_word, words);
      DropSlot(m, at);
      return kCmdNoMemory;
    }
    if (result < 0) {
      status = result;
      continue;
    }
    // Only the first index is stored, so the word models that follow must get the indices directly
    // behind it.
    if (words == 0) m->entries[at].first_word = static_cast<uint16_t>(result);
    ++words;
  }
  if (words == 0) {
    DropSlot(m, at);
    return status;
  }
  CmdEntry& e = m->entries[at];
  e.word_count = static_cast<uint8_t>(words);
  e.kind = static_cast<uint8_t>(kind);
  e.identifier = identifier;
  CommitSlot(m, at, index, words);
  return kCmdOk;
}

// Adds an entry with exactly one word model. The number of states must lie between kCmdMinSdStates
// and kCmdMaxSdStates, and a refusal by the decoder drops the slot and is returned as it is.
int32_t CmdMgrAddSDCommand(CmdMgr* m, const BsrWchar* name, const int32_t* states, int32_t count,
                           int32_t identifier, int32_t category) {
  if (Empty(name)) return kCmdEmptyName;
  if (count < kCmdMinSdStates || count > kCmdMaxSdStates || states == nullptr) return kCmdBadStateCount;
  if (m->count >= kCmdMaxCommands) return kCmdTooMany;
  int32_t index;
  const int32_t at = BeginAdd(m, name, category, &index);
  if (at < 0) return at;
  const int32_t result = DecoderAddCommand(m->decoder, states, count, category, 1);
  if (result < 0) {
    DropSlot(m, at);
    return result;
  }
  CmdEntry& e = m->entries[at];
  e.first_word = static_cast<uint16_t>(result);
  e.word_count = 1;
  e.kind = kCmdKindSpeaker;
  e.identifier = identifier;
  CommitSlot(m, at, index, 1);
  return kCmdOk;
}

// A null name means that names are not compared, while an empty one is an error. With a name and
// an identifier, up to one entry goes in each selected category, since DeleteInCategory stops at
// its first match.
int32_t CmdMgrDelCommand(CmdMgr* m, const BsrWchar* name, bool has_identifier, int32_t identifier, int32_t mask) {
  BsrWchar key[kCmdNameMax + 1];
  const BsrWchar* k = nullptr;
  if (name != nullptr) {
    if (name[0] == 0) return kCmdEmptyName;
    MakeKey(name, key);
    k = key;
  }
  int32_t last = kCmdNotFound;
  bool any = false;
  for (int32_t c = 3; c >= 0; --c) {
    if ((mask & (1 << c)) == 0) continue;
    last = DeleteInCategory(m, c, k, has_identifier, identifier);
    // Deletions already made in other categories are not undone.
    if (last == kCmdNoMemory) return last;
    any = any || last == kCmdOk;
  }
  // One successful category is enough for kCmdOk. Otherwise the result is that of the lowest
  // selected category, or kCmdNotFound for an empty mask.
  return any ? kCmdOk : last;
}

// Returns the number of entries removed. If the decoder runs out of memory, the categories handled
// before it stay empty.
int32_t CmdMgrRemoveAll(CmdMgr* m, int32_t mask) {
  int32_t total = 0;
  for (int32_t c = 3; c >= 0; --c) {
    if ((mask & (1 << c)) == 0) continue;
    const int32_t n = RemoveCategory(m, c);
    if (n < 0) return n;
    total += n;
  }
  return total;
}

void CmdMgrWriteName(const CmdEntry& e, BsrWchar* name, int32_t* length) {
  const int32_t n = e.name == nullptr ? 0 : bsr_wcslen(e.name);
  if (name != nullptr) {
    // For a name of 4 units, an incoming length of 3 writes 2 units and a terminator, and the
    // length becomes 5. From 5 on the whole name fits. Without a length, or with a negative one,
    // the buffer must hold the name and its terminator.
    if (length != nullptr && *length >= 0 && *length <= n) {
      if (*length > 0) {
        if (*length > 1) std::memcpy(name, e.name, sizeof(BsrWchar) * static_cast<size_t>(*length - 1));
        name[*length - 1] = 0;
      }
    } else {
      if (n > 0) std::memcpy(name, e.name, sizeof(BsrWchar) * static_cast<size_t>(n));
      name[n] = 0;
    }
  }
  if (length != nullptr) *length = n + 1;
}

// Returns the full number of states even when fewer are copied, so a caller can pass null first to
// learn the size it needs.
int32_t CmdMgrWriteStates(const CmdMgr* m, int32_t word, int32_t* states, int32_t* count) {
  const int32_t n = DecoderGetCommandUnits(m->decoder, word, nullptr);
  if (states != nullptr && n > 0) {
    // The decoder call takes no limit, so the states go to a full-size buffer first and only the
    // wanted part reaches the caller.
    std::vector<int32_t> all(static_cast<size_t>(n));
    DecoderGetCommandUnits(m->decoder, word, all.data());
    const int32_t copy = (count != nullptr && *count >= 0 && *count < n) ? *count : n;
    std::memcpy(states, all.data(), sizeof(int32_t) * static_cast<size_t>(copy));
  }
  if (count != nullptr) *count = n;
  return n;
}

// The index counts from the start of the given category, or from the start of the whole list when
// category is 0.
int32_t CmdMgrGetCommandByIndex(const CmdMgr* m, int32_t index, BsrWchar* name, int32_t* length,
                                int32_t* identifier, int32_t category) {
  int32_t start = 0, end = m->count;
  if (category != 0) {
    const int32_t c = CmdCategoryIndex(category);
    if (c < 0) return kCmdBadCategory;
    start = m->starts[c];
    end = EndOf(m, c);
  }
  if (index < 0 || index >= end - start) return kCmdNotFound;
  const CmdEntry& e = m->entries[start + index];
  CmdMgrWriteName(e, name, length);
  if (identifier != nullptr) *identifier = e.identifier;
  return kCmdOk;
}

// Binary search, valid because CommitSlot and CloseGap keep the word model ranges ascending and
// without overlap. With first_word 0, 2, 3 and 2, 1, 4 word models, word 5 is beyond entry 1
// (which ends at 3) and falls in entry 2 (3 to 6). A word behind the last range gives -1.
int32_t CmdMgrEntryOfWordModel(const CmdMgr* m, int32_t word) {
  int32_t lo = 0, hi = m->count - 1;
  while (lo <= hi) {
    const int32_t mid = (lo + hi) / 2;
    const CmdEntry& e = m->entries[mid];
    if (word < e.first_word) {
      hi = mid - 1;
    } else if (word >= e.first_word + e.word_count) {
      lo = mid + 1;
    } else {
      return mid;
    }
  }
  return -1;
}

// An unknown word model is not an error: the outputs are set to an empty name, length 0 and
// kCmdNoIdentifier, and 0 is returned. Otherwise the result is the full name length with its
// terminator, even if the buffer got a shortened name.
int32_t CmdMgrGetWordModelName(const CmdMgr* m, int32_t word, BsrWchar* name, int32_t* length,
                               int32_t* identifier) {
  const int32_t entry = word < 0 || word == kDecoderNone ? -1 : CmdMgrEntryOfWordModel(m, word);
  if (entry < 0) {
    if (name != nullptr) name[0] = 0;
    if (length != nullptr) *length = 0;
    if (identifier != nullptr) *identifier = kCmdNoIdentifier;
    return 0;
  }
  const CmdEntry& e = m->entries[entry];
  CmdMgrWriteName(e, name, length);
  if (identifier != nullptr) *identifier = e.identifier;
  return (e.name == nullptr ? 0 : bsr_wcslen(e.name)) + 1;
}

int32_t CmdMgrGetIDByName(CmdMgr* m, const BsrWchar* name, int32_t* identifier, int32_t category) {
  if (Empty(name)) return kCmdEmptyKey;
  if (CmdCategoryIndex(category) < 0) return kCmdBadCategory;
  CmdCursor& c = m->id_by_name;
  MakeKey(name, c.key);
  c.category = category;
  const int32_t found = Scan(m, c, 0, true, false);
  // This cursor holds the index behind the match, unlike the ones served by CursorFirst, so the
  // next call scans from the position itself.
  c.position = found < 0 ? kCmdCursorEnd : static_cast<uint16_t>(found + 1);
  if (found < 0) return kCmdNotFound;
  if (identifier != nullptr) *identifier = m->entries[found].identifier;
  return kCmdOk;
}

int32_t CmdMgrGetIDByNameNext(CmdMgr* m, int32_t* identifier) {
  CmdCursor& c = m->id_by_name;
  if (c.position == kCmdCursorEnd) return kCmdNotFound;
  const int32_t found = Scan(m, c, c.position, true, false);
  c.position = found < 0 ? kCmdCursorEnd : static_cast<uint16_t>(found + 1);
  if (found < 0) return kCmdNotFound;
  if (identifier != nullptr) *identifier = m->entries[found].identifier;
  return kCmdOk;
}

int32_t CmdMgrGetNameByID(CmdMgr* m, int32_t identifier, BsrWchar* name, int32_t* length, int32_t category) {
  if (CmdCategoryIndex(category) < 0) return kCmdBadCategory;
  // The key goes into the cursor before the search, because Scan reads it from there; the next
  // calls use it again.
  m->name_by_id.identifier = identifier;
  int32_t entry;
  const int32_t status = CursorFirst(m, &m->name_by_id, category, false, false, &entry);
  if (status == kCmdOk) CmdMgrWriteName(m->entries[entry], name, length);
  return status;
}

int32_t CmdMgrGetNameByIDCurr(CmdMgr* m, BsrWchar* name, int32_t* length) {
  int32_t entry;
  const int32_t status = CursorCurr(m, &m->name_by_id, &entry);
  if (status == kCmdOk) CmdMgrWriteName(m->entries[entry], name, length);
  return status;
}

int32_t CmdMgrGetNameByIDNext(CmdMgr* m, BsrWchar* name, int32_t* length) {
  int32_t entry;
  const int32_t status = CursorNext(m, &m->name_by_id, false, false, &entry);
  if (status == kCmdOk) CmdMgrWriteName(m->entries[entry], name, length);
  return status;
}

// Finds speaker entries only. The entry output is an index into the whole array and is written
// only on success.
int32_t CmdMgrGetSDByID(CmdMgr* m, int32_t identifier, int32_t category, int32_t* entry) {
  if (CmdCategoryIndex(category) < 0) return kCmdBadCategory;
  m->sd_by_id.identifier = identifier;
  return CursorFirst(m, &m->sd_by_id, category, false, true, entry);
}
int32_t CmdMgrGetSDByIDCurr(CmdMgr* m, int32_t* entry) { return CursorCurr(m, &m->sd_by_id, entry); }
int32_t CmdMgrGetSDByIDNext(CmdMgr* m, int32_t* entry) { return CursorNext(m, &m->sd_by_id, false, true, entry); }

int32_t CmdMgrGetSDByName(CmdMgr* m, const BsrWchar* name, int32_t category, int32_t* entry) {
  if (Empty(name)) return kCmdEmptyKey;
  if (CmdCategoryIndex(category) < 0) return kCmdBadCategory;
  // This search has its own key and position, so it does not disturb one running through
  // CmdMgrGetIDByName.
  MakeKey(name, m->sd_by_name.key);
  return CursorFirst(m, &m->sd_by_name, category, true, true, entry);
}
int32_t CmdMgrGetSDByNameCurr(CmdMgr* m, int32_t* entry) { return CursorCurr(m, &m->sd_by_name, entry); }
int32_t CmdMgrGetSDByNameNext(CmdMgr* m, int32_t* entry) { return CursorNext(m, &m->sd_by_name, true, true, entry); }

int32_t CmdMgrCategoryEntryOfWordModel(const CmdMgr* m, int32_t word, int32_t category) {
  const int32_t c = CmdCategoryIndex(category);
  if (c < 0) return kCmdNotFound;
  const int32_t entry = CmdMgrEntryOfWordModel(m, word);
  // An unknown word gives -1, which is below every start and so is also reported as not found.
  if (entry < m->starts[c] || entry >= EndOf(m, c)) return kCmdNotFound;
  return entry - m->starts[c];
}

// The index counts within the category. The result is the first of the entry's consecutive word
// models; CmdMgrCommandIdxNumProns gives their number.
int32_t CmdMgrCommandIdxToWordModelStartID(const CmdMgr* m, int32_t index, int32_t category) {
  const int32_t c = CmdCategoryIndex(category);
  if (c < 0 || index < 0 || index >= EndOf(m, c) - m->starts[c]) return kCmdNotFound;
  return m->entries[m->starts[c] + index].first_word;
}

int32_t CmdMgrCommandIdxNumProns(const CmdMgr* m, int32_t index, int32_t category) {
  const int32_t c = CmdCategoryIndex(category);
  if (c < 0 || index < 0 || index >= EndOf(m, c) - m->starts[c]) return kCmdNotFound;
  return m->entries[m->starts[c] + index].word_count;
}

}  // namespace vocrel
