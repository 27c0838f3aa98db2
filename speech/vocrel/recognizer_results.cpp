// Results of the recogniser: the decoder's word models turned back into
// commands. The per-category N-best lists and the N-best path table are built
// on the first query after an utterance and cached in the recogniser; several
// pronunciations of one command appear once, at the rank of the best one.
#include <cstdlib>
#include <cstring>

#include "speech/vocrel/recognizer.h"

namespace vocrel {
namespace {

// Answers queries about an utterance by mapping the decoder's word models to command names and
// identifiers. The per-category lists and the path table are cached in the recogniser, filled by
// BuildCategory and BuildPaths and discarded when new audio arrives; the plain result and the
// homonym lists are read from the decoder on every call. Category N-best and homonym queries also
// clear `running`, so audio is refused until the next VsrStart. The distance query at the end
// stands apart: it uses command category 1 as its workspace.
constexpr int32_t kNoDistance = 9999999;

void FillSlot(const VsrRecognizer* r, int32_t word, VsrSlot slot) {
  CmdMgrGetWordModelName(r->commands, word, slot.name, slot.length, slot.identifier);
}

// Empties the name alone; the caller's length and identifier keep their values.
void ClearSlot(VsrSlot slot) {
  if (slot.name != nullptr) slot.name[0] = 0;
}

// Walks the decoder's ranks in order and keeps the first word model of each command. If words 7, 9
// and 12 belong to entries 3, 5 and 3, the list becomes 3, 5 with the scores of the first two. The
// category must be valid, which NBestEntry checks beforehand.
int32_t BuildCategory(VsrRecognizer* r, int32_t category) {
  VsrCategoryCache& cache = r->nbest[CmdCategoryIndex(category)];
  if (cache.count >= 0) return 0;
  cache.count = 0;
  for (int32_t k = 0; k < kVsrNBest; ++k) {
    const int32_t word = DecoderGetCategoryNBest(r->decoder, k, category);
    if (word == kDecoderNoMemory) return kVsrNoMemory;
    // A negative word marks the end of the decoder's list, so fewer than 16 ranks is normal.
    if (word < 0) break;
    const int32_t entry = CmdMgrCategoryEntryOfWordModel(r->commands, word, category);
    // A word without an entry in this category is passed over and takes up no rank.
    if (entry < 0) continue;
    bool listed = false;
    for (int32_t i = 0; i < cache.count; ++i) listed = listed || cache.entries[i] == entry;
    if (listed) continue;
    // The entry is stored relative to the start of its category; NBestEntry adds that start back.
    cache.entries[cache.count] = static_cast<uint16_t>(entry);
    cache.scores[cache.count] = DecoderGetCategoryNBestScore(r->decoder, k, category);
    ++cache.count;
  }
  return 0;
}

void BuildPaths(VsrRecognizer* r) {
  // A count of 0 is a finished, empty table and is left alone; just -1 leads to a rebuild.
  if (r->path_count != -1) return;
  // Verification has to run before the paths are read below, so that the table reflects its
  // outcome.
  if (r->verify_paths) DecoderVerifyNBestPath(r->decoder);
  for (VsrPathEntry& p : r->paths) p = {kDecoderNone, kDecoderNone, kDecoderNone, kVsrPathScoreEmpty};
  r->path_count = 0;
  // An absent part maps to -1 without asking the command manager, so two paths that both lack a
  // prefix compare as equal there.
  auto owner = [r](int32_t word) { return word == kDecoderNone ? -1 : CmdMgrEntryOfWordModel(r->commands, word); };
  for (int32_t k = 0; k < kVsrNBest; ++k) {
    int32_t prefix, main, suffix, score;
    if (DecoderGetNBestPath(r->decoder, k, &prefix, &main, &suffix, &score) != 0) break;
    bool merged = false;
    for (int32_t i = 0; i < r->path_count && !merged; ++i) {
      VsrPathEntry& p = r->paths[i];
      // Paths merge when prefix, main and suffix each belong to the same command, even if the
      // pronunciations differ. A different suffix alone keeps them apart.
      if (owner(p.prefix) == owner(prefix) && owner(p.main) == owner(main) && owner(p.suffix) == owner(suffix)) {
        // Lower is better. A path scored 120 that absorbs one scored 110 ends with 110, but keeps
        // its rank and its own word models.
        if (static_cast<uint16_t>(score) < p.score) p.score = static_cast<uint16_t>(score);
        merged = true;
      }
    }
    if (merged) continue;
    // At most one path is added per decoder rank, so the count cannot pass the 16 entries of the
    // table.
    r->paths[r->path_count++] = {static_cast<uint16_t>(prefix), static_cast<uint16_t>(main),
                                 static_cast<uint16_t>(suffix), static_cast<uint16_t>(score)};
  }
}

// Writes the names of a homonym list one after another and its identifiers;
// returns the units written, final terminator included, or -122.
int32_t WriteHomonyms(const VsrRecognizer* r, const uint16_t* words, int32_t count, BsrWchar* names,
                      int32_t* identifiers) {
  int32_t at = 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t identifier = 0;
    // The first call asks for the size and the identifier without writing a name. With null
    // `names` the whole function is such a dry run and returns the same total, which tells a
    // caller how much room the list needs.
    const int32_t n = CmdMgrGetWordModelName(r->commands, words[i], nullptr, nullptr, &identifier);
    if (names != nullptr) {
      if (n > 0) {
        CmdMgrGetWordModelName(r->commands, words[i], names + at, nullptr, nullptr);
      } else {
        names[at] = 0;
      }
    }
    // The size includes the name's terminator, so the next name starts right behind it; a word
    // without a name takes one unit holding 0. Names of 3 and 4 units end at 7, the closing 0 goes
    // there, and 8 is returned.
    at += n > 0 ? n : 1;
    if (identifiers != nullptr) identifiers[i] = identifier;
  }
  if (names != nullptr) names[at] = 0;
  return at + 1;
}

}  // namespace

int32_t VsrGetResultEx(VsrRecognizer* r, VsrSlot prefix, VsrSlot main, VsrSlot suffix) {
  if (r->decoder == nullptr || r->commands == nullptr) return kVsrMissingPart;
  int32_t m, p, s;
  // The decoder hands back main, prefix, suffix, in that order, while the slots come as prefix,
  // main, suffix. Swapping them would mix up the names without any error.
  if (DecoderGetResult(r->decoder, &m, &p, &s) == kDecoderNone) return kVsrNoResult;
  FillSlot(r, p, prefix);
  FillSlot(r, m, main);
  FillSlot(r, s, suffix);
  return 0;
}

int32_t VsrGetResult(VsrRecognizer* r, VsrSlot prefix, VsrSlot main, VsrSlot suffix) {
  int32_t lengths[3] = {-1, -1, -1};
  VsrSlot slots[3] = {prefix, main, suffix};
  for (int32_t i = 0; i < 3; ++i) {
    // A null length stays null, so a caller who did not ask for one is not given one.
    slots[i].length = slots[i].length != nullptr ? &lengths[i] : nullptr;
  }
  const int32_t status = VsrGetResultEx(r, slots[0], slots[1], slots[2]);
  if (status != 0) return status;
  VsrSlot given[3] = {prefix, main, suffix};
  for (int32_t i = 0; i < 3; ++i) {
    // VsrGetResultEx counts the terminator and this function does not: 6 becomes 5. Zero and
    // negative lengths pass unchanged, and the caller's lengths are written on success alone.
    if (given[i].length != nullptr) *given[i].length = lengths[i] > 0 ? lengths[i] - 1 : lengths[i];
  }
  return 0;
}

namespace {
// The entry at a rank of a category's N-best list, building the list first.
int32_t NBestEntry(VsrRecognizer* r, int32_t rank, int32_t category, const CmdEntry** entry, int32_t* score) {
  if (r->commands == nullptr || r->decoder == nullptr) return kVsrMissingPart;
  const int32_t index = CmdCategoryIndex(category);
  if (index < 0) return kCmdBadCategory;
  // Asking for an N-best list ends the utterance. This follows the category check, so a bad
  // category does not stop the recogniser.
  r->running = 0;
  const int32_t status = BuildCategory(r, category);
  if (status < 0) return status;
  const VsrCategoryCache& cache = r->nbest[index];
  // The rank counts distinct commands after merging, so it can run out before the decoder's own
  // ranks do.
  if (rank < 0 || rank >= cache.count) return kVsrNoRank;
  int32_t start, end;
  // Cached entries are offsets within the category: with a start of 20, a cached 3 refers to entry
  // 23 of the command list.
  CmdMgrCategoryRange(r->commands, index, &start, &end);
  *entry = &r->commands->entries[start + cache.entries[rank]];
  *score = cache.scores[rank];
  return 0;
}
}  // namespace

int32_t VsrGetNBest(VsrRecognizer* r, int32_t rank, BsrWchar* name, int32_t* length, int32_t* identifier,
                    int32_t category) {
  const CmdEntry* e = nullptr;
  int32_t score = 0;
  const int32_t status = NBestEntry(r, rank, category, &e, &score);
  if (status != 0) return status;
  CmdMgrWriteName(*e, name, length);
  if (identifier != nullptr) *identifier = e->identifier;
  // Success returns the score kept for the command, that of its best-ranked pronunciation, rather
  // than a zero status.
  return score;
}

int32_t VsrGetNBestChoice(VsrRecognizer* r, int32_t rank, BsrWchar* name, int32_t* identifier) {
  const CmdEntry* e = nullptr;
  int32_t score = 0;
  // Works on category 8 and returns the name's length where VsrGetNBest returns the score.
  const int32_t status = NBestEntry(r, rank, 8, &e, &score);
  if (status != 0) return status;
  int32_t length = -1;
  CmdMgrWriteName(*e, name, &length);
  if (identifier != nullptr) *identifier = e->identifier;
  return length;
}

int32_t VsrGetNBestPath(VsrRecognizer* r, int32_t rank, uint16_t* score, VsrSlot prefix, VsrSlot main,
                        VsrSlot suffix) {
  if (r->decoder == nullptr || r->commands == nullptr) return kVsrMissingPart;
  BuildPaths(r);
  // The names are emptied before the rank is checked, so a rank past the end leaves empty strings
  // rather than old text.
  ClearSlot(prefix);
  ClearSlot(main);
  ClearSlot(suffix);
  if (rank < 0 || rank >= r->path_count) return kVsrNoRank;
  const VsrPathEntry& p = r->paths[rank];
  FillSlot(r, p.prefix, prefix);
  FillSlot(r, p.main, main);
  FillSlot(r, p.suffix, suffix);
  if (score != nullptr) *score = p.score;
  return 0;
}

int32_t VsrGetNBestPathModelDist(VsrRecognizer* r, int32_t i, int32_t j) {
  if (r->decoder == nullptr || r->commands == nullptr) return kVsrMissingPart;
  // Ranks no table could hold are refused before BuildPaths, which may run a verification; the
  // test after it uses the real number of paths.
  if (i < 0 || j < 0 || i >= kVsrNBest || j >= kVsrNBest) return kVsrNoRank;
  BuildPaths(r);
  if (i >= r->path_count || j >= r->path_count) return kVsrNoRank;
  // A path may lack a main word, and then there is nothing to compare.
  if (r->paths[i].main == kDecoderNone || r->paths[j].main == kDecoderNone) return kVsrNoResult;
  return DecoderWordDistance(r->decoder, r->paths[i].main, r->paths[j].main);
}

int32_t VsrSetVerifyNBestPath(VsrRecognizer* r, int32_t flag) {
  if (r->decoder == nullptr) return kVsrMissingPart;
  // The flag is read when the path table is next built; a table already cached stays as it is.
  r->verify_paths = flag;
  return 0;
}

int32_t VsrGetResultHomonym(VsrRecognizer* r, VsrHomonymOut prefix, VsrHomonymOut main, VsrHomonymOut suffix) {
  if (r->decoder == nullptr || r->commands == nullptr) return kVsrMissingPart;
  r->running = 0;
  const uint16_t* words[3] = {};
  int32_t counts[3] = {};
  const int32_t status =
      DecoderGetResultHomonym(r->decoder, &words[0], &counts[0], &words[1], &counts[1], &words[2], &counts[2]);
  // Having no tokens gets a code of its own, so callers can tell an utterance without a result
  // from a decoder error.
  if (status == kDecoderNoTokens) return kVsrNoHomonymResult;
  if (status < 0) return status;
  const VsrHomonymOut outs[3] = {prefix, main, suffix};
  for (int32_t i = 0; i < 3; ++i) {
    const VsrHomonymOut& o = outs[i];
    if (o.count != nullptr) *o.count = counts[i];
    // The count has been delivered by now, so a caller who wants nothing else skips the name
    // lookups.
    if (o.names == nullptr && o.length == nullptr && o.identifiers == nullptr) continue;
    if (counts[i] == 0) {
      if (o.names != nullptr) o.names[0] = 0;
      // An empty list reports length 0, although its name buffer gets a terminator; a filled list
      // counts its final terminator.
      if (o.length != nullptr) *o.length = 0;
      continue;
    }
    const int32_t units = WriteHomonyms(r, words[i], counts[i], o.names, o.identifiers);
    if (o.length != nullptr) *o.length = units;
  }
  return 0;
}

int32_t VsrGetResultCmdHomonym(VsrRecognizer* r, BsrWchar* names, int32_t* identifiers, int32_t* count) {
  if (r->decoder == nullptr || r->commands == nullptr) return kVsrMissingPart;
  r->running = 0;
  const uint16_t* mains = nullptr;
  int32_t n = 0;
  // Only the main words are requested, and the return value is the number of units from
  // WriteHomonyms, which is 1 for an empty list.
  const int32_t status = DecoderGetResultHomonym(r->decoder, nullptr, nullptr, &mains, &n, nullptr, nullptr);
  if (status == kDecoderNoTokens) return kVsrNoHomonymResult;
  if (status < 0) return status;
  if (count != nullptr) *count = n;
  return WriteHomonyms(r, mains, n, names, identifiers);
}

int32_t VsrGetCMDDist(VsrRecognizer* r, const BsrWchar* first, int32_t first_option, const BsrWchar* second,
                      int32_t second_option) {
  if (r->decoder == nullptr || r->commands == nullptr) return kVsrMissingPart;
  CmdMgr* m = r->commands;
  // Category 1 is emptied to hold the two texts and is not refilled afterwards, so the caller has
  // to add its own commands again before relying on them.
  CmdMgrRemoveAll(m, 1);
  CmdMgrAddCommand(m, first, first_option, 0, 1);
  CmdMgrAddCommand(m, second, second_option, 1, 1);
  int32_t distance = 0;
  // If either text could not be added, the pair is incomplete and the result stays 0.
  if (CmdMgrGetNumCommand(m, 1) >= 2) {
    // Reading entries 0 and 1 relies on category 1 lying at the front of the command list.
    const CmdEntry& a = m->entries[0];
    const CmdEntry& b = m->entries[1];
    distance = kNoDistance;
    for (int32_t i = 0; i < a.word_count; ++i) {
      for (int32_t j = 0; j < b.word_count; ++j) {
        const int32_t d = DecoderWordDistance(r->decoder, a.first_word + i, b.first_word + j);
        // The result is the smallest distance over all pairs of pronunciations, with negative
        // values ignored: 40, 25, -1 and 30 give 25. If no pair has a distance, kNoDistance
        // remains.
        if (d >= 0 && d < distance) distance = d;
      }
    }
  }
  CmdMgrRemoveAll(m, 1);
  return distance;
}

}  // namespace vocrel
