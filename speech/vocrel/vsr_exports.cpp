// The Vsr_ exports of libvocrel.
#include "speech/vocrel/vsr_exports.h"

#include <cstring>
#include <initializer_list>

#include "speech/vocrel/adapter.h"
#include "speech/vocrel/cmd_file.h"
#include "speech/vocrel/cmd_mgr.h"
#include "speech/vocrel/trainer.h"

using namespace vocrel;  // NOLINT: the C interface forwards to one namespace

namespace {

// The name inside the parentheses tells the two libraries apart. VSRGetVersion returns 50 for this
// text and ASRGetVersion returns 40 for the one below, terminators included.
constexpr char kVsrVersion[] = "SXHD(Vocrel,Vocrel-36D-Normal,4.0.0.0,2013030501)";
constexpr char kAsrVersion[] = "SXHD(ASR,ASR-Normal,4.0.0.0,2013030501)";
// Lowest value that AddSDCommand takes for a tag instead of a state. The 7000000 quoted there
// follows from kGarbageSet being 6, so raising that constant moves the floor with it.
constexpr int32_t kTagFloor = (kGarbageSet + 1) * 1000000;

// Measures the text with its terminating zero and copies it whole, with no capacity to check
// against. A caller can pass null first to learn the size, then pass a buffer of at least that
// many bytes.
int32_t Version(const char* text, char* output) {
  const size_t n = std::strlen(text) + 1;
  if (output != nullptr) std::memcpy(output, text, n);
  return static_cast<int32_t>(n);
}

// Categories 1, 2, 4, 8 in this order; else the status of the search in 8.
int32_t GetCommandID(VsrHandle h, const BsrWchar* name) {
  int32_t identifier = 0;
  int32_t status = 0;
  // The order is a priority: a name present in both 1 and 8 yields the identifier from 1, and 8 is
  // never searched.
  for (int32_t category : {1, 2, 4, 8}) {
    status = CmdMgrGetIDByName(h->commands, name, &identifier, category);
    // The identifier itself is returned, so the caller sees identifiers and failure statuses
    // through the same value.
    if (status == 0) return identifier;
  }
  // Reached only when all four searches failed. Each pass overwrote status, so the outcomes for 1,
  // 2 and 4 are gone by now.
  return status;
}

// A state list given back: a last value at or above 7000000 must be this
// recogniser's tag and is dropped.
int32_t AddSDCommand(VsrHandle h, const BsrWchar* name, const int32_t* states, int32_t count, int32_t identifier,
                     int32_t category) {
  // Must come before the tag test below, which reads through the pointer.
  if (states == nullptr) return kVsrBadStateList;
  // The count test keeps an empty list from being indexed at -1; such a list goes on to the
  // command manager as it is. Only the last value is examined, and one below the floor means an
  // untagged list, which is accepted unchanged.
  if (count > 0 && states[count - 1] >= kTagFloor) {
    // A tag that differs from this handle's marks a list taken from another recogniser, whose
    // state numbers need not mean the same here.
    if (states[count - 1] != VsrStateListTag(h)) return kVsrBadStateList;
    // Drops the tag so that it is not stored as a state: {12, 40, tag} with count 3 is added as
    // {12, 40} with count 2.
    --count;
  }
  return CmdMgrAddSDCommand(h->commands, name, states, count, identifier, category);
}

// The outputs of a speaker-dependent lookup: name, identifier and the state
// list followed by the tag when the caller's buffer has room for it.
int32_t SdOut(VsrHandle h, int32_t status, int32_t entry, BsrWchar* name, int32_t* length, int32_t* identifier,
              int32_t* states, int32_t* count) {
  // On failure no output is touched, and entry is not used as an index because the lookup may not
  // have set it.
  if (status != 0) return status;
  const CmdEntry& e = h->commands->entries[entry];
  // Either output alone is enough to ask for the name, so a caller may request just the length.
  if (name != nullptr || length != nullptr) CmdMgrWriteName(e, name, length);
  if (identifier != nullptr) *identifier = e.identifier;
  // The capacity is read before CmdMgrWriteStates receives the same pointer, since that call may
  // overwrite it. A null count becomes -1, which the test below treats as no limit.
  const int32_t limit = count != nullptr ? *count : -1;
  const int32_t n = CmdMgrWriteStates(h->commands, e.first_word, states, count);
  // The tag needs one place beyond the n states. With n = 5, a capacity of 6 or a negative one
  // gets the tag and a count of 6; a capacity of exactly 5 gets no tag. With no limit, the states
  // buffer must hold n + 1 values.
  if (limit < 0 || limit > n) {
    if (states != nullptr) states[n] = VsrStateListTag(h);
    // The count includes the tag even when states is null, so a query for the size alone already
    // reports the room needed for a tagged list.
    if (count != nullptr) *count = n + 1;
  }
  return 0;
}

}  // namespace

extern "C" {

// Builds a recogniser from raw model pointers and hands out only handles that have a decoder. Null
// is the sole sign of failure, as no status is returned. The caller releases the result with
// Vsr_DestroyRecognizer.
VsrHandle Vsr_CreateRecognizerPro(LexMgrHandle* lexicon, const VsrCommandEntry* table1, int32_t count1,
                                  const VsrCommandEntry* table2, int32_t count2, const VsrCommandEntry* table4,
                                  int32_t count4, int32_t max_length_ms, const void* acoustic, const void* confidence,
                                  int32_t rate, const void* vad_model) {
  // The C interface carries no sizes for the model images, so the blocks are marked as of unknown
  // size. Loaders then have no file size to compare extents with, and the caller must pass
  // complete images.
  const ModelBlock acoustic_block(acoustic, kUnknownBlockSize);
  const ModelBlock confidence_block(confidence, kUnknownBlockSize);
  const ModelBlock vad_block(vad_model, kUnknownBlockSize);
  // The confidence and voice-detection models are optional: a null pointer is passed on as a null
  // block, not as a block with null data. The acoustic block is passed in either case.
  VsrHandle h = VsrCreate(lexicon, table1, count1, table2, count2, table4, count4, max_length_ms, acoustic_block,
                          confidence != nullptr ? &confidence_block : nullptr, rate,
                          vad_model != nullptr ? &vad_block : nullptr);
  // A handle can come back without a decoder. It is destroyed here, because returning null without
  // doing so would leak whatever had been built.
  if (h != nullptr && h->decoder == nullptr) {
    VsrDestroy(h);
    return nullptr;
  }
  return h;
}

int32_t VSRGetVersion(char* output) { return Version(kVsrVersion, output); }
int32_t ASRGetVersion(char* output) { return Version(kAsrVersion, output); }

// Ends the life of the handle, which must not be passed to any function afterwards. As in the
// functions below, a null handle is answered with a status before any field is read.
int32_t Vsr_DestroyRecognizer(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  VsrDestroy(h);
  return 0;
}

int32_t Vsr_StartRecognition(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrStart(h);
}

int32_t Vsr_AddSample(VsrHandle h, const int16_t* samples, int32_t count) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrAddSample(h, samples, count);
}

int32_t Vsr_SampleToFeature(VsrHandle h, const int16_t* samples, int32_t count) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSampleToFeature(h, samples, count);
}

int32_t Vsr_DecodeFrame(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrDecodeFrame(h);
}

int32_t Vsr_AbortRecognition(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrAbort(h);
}

int32_t Vsr_SetTimeout(VsrHandle h, int32_t milliseconds) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSetTimeout(h, milliseconds);
}

// Here and below, kVsrMissingPart means that the handle is valid but lacks the component the call
// needs, here the decoder. It is tested after the null handle because the test reads a field.
int32_t Vsr_CheckVoiceStart(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->decoder == nullptr) return kVsrMissingPart;
  return DecoderIsVoiceStarted(h->decoder);
}

// The decoder's result is folded: a negative one is returned as an error, and zero or a positive
// one becomes 0. A decoder result of 2 is thus seen by the caller as 0.
int32_t Vsr_SetAccuracyLevel(VsrHandle h, int32_t level) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->decoder == nullptr) return kVsrMissingPart;
  const int32_t s = DecoderSetAccuracyLevel(h->decoder, level);
  return s < 0 ? s : 0;
}

// The 0 says only that a decoder was there to receive the level; nothing about how the level was
// taken is reported.
int32_t Vsr_SetRejectionLevel(VsrHandle h, int32_t level) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->decoder == nullptr) return kVsrMissingPart;
  DecoderSetRejectionLevel(h->decoder, level);
  return 0;
}

int32_t Vsr_SetGrammar(VsrHandle h, int32_t grammar) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->decoder == nullptr) return kVsrMissingPart;
  return DecoderSetGrammar(h->decoder, grammar);
}

// The nine outputs are bundled into three groups of name, length and identifier, for prefix, main
// and suffix. The groups are filled by position, so the order inside the braces must match the
// argument order.
int32_t Vsr_GetResultEx(VsrHandle h, BsrWchar* prefix, int32_t* prefix_length, int32_t* prefix_id, BsrWchar* main, int32_t* main_length, int32_t* main_id, BsrWchar* suffix, int32_t* suffix_length, int32_t* suffix_id) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetResultEx(h, {prefix, prefix_length, prefix_id}, {main, main_length, main_id}, {suffix, suffix_length, suffix_id});
}

// Takes the same arguments as Vsr_GetResultEx but forwards to a different function, so the two are
// easily confused when editing.
int32_t Vsr_GetResult(VsrHandle h, BsrWchar* prefix, int32_t* prefix_length, int32_t* prefix_id, BsrWchar* main, int32_t* main_length, int32_t* main_id, BsrWchar* suffix, int32_t* suffix_length, int32_t* suffix_id) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetResult(h, {prefix, prefix_length, prefix_id}, {main, main_length, main_id}, {suffix, suffix_length, suffix_id});
}

int32_t Vsr_GetNBest(VsrHandle h, int32_t rank, BsrWchar* name, int32_t* length, int32_t* identifier, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetNBest(h, rank, name, length, identifier, category);
}

int32_t Vsr_GetNBestChoice(VsrHandle h, int32_t rank, BsrWchar* name, int32_t* identifier) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetNBestChoice(h, rank, name, identifier);
}

// The score is one value for the whole path and stays outside the three groups, next to the rank
// that selects the path.
int32_t Vsr_GetNBestPath(VsrHandle h, int32_t rank, uint16_t* score, BsrWchar* prefix, int32_t* prefix_length, int32_t* prefix_id, BsrWchar* main, int32_t* main_length, int32_t* main_id, BsrWchar* suffix, int32_t* suffix_length, int32_t* suffix_id) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetNBestPath(h, rank, score, {prefix, prefix_length, prefix_id}, {main, main_length, main_id}, {suffix, suffix_length, suffix_id});
}

int32_t Vsr_GetNBestPathModelDist(VsrHandle h, int32_t i, int32_t j) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetNBestPathModelDist(h, i, j);
}

int32_t Vsr_SetVerifyNBestPath(VsrHandle h, int32_t flag) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSetVerifyNBestPath(h, flag);
}

// Each group has a fourth member here, a count, because a part may have several names and
// identifiers.
int32_t Vsr_GetResultHomonym(VsrHandle h, BsrWchar* prefix_names, int32_t* prefix_length, int32_t* prefix_ids, int32_t* prefix_count, BsrWchar* main_names, int32_t* main_length, int32_t* main_ids, int32_t* main_count, BsrWchar* suffix_names, int32_t* suffix_length, int32_t* suffix_ids, int32_t* suffix_count) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetResultHomonym(h, {prefix_names, prefix_length, prefix_ids, prefix_count}, {main_names, main_length, main_ids, main_count}, {suffix_names, suffix_length, suffix_ids, suffix_count});
}

int32_t Vsr_GetResultCmdHomonym(VsrHandle h, BsrWchar* names, int32_t* identifiers, int32_t* count) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetResultCmdHomonym(h, names, identifiers, count);
}

int32_t Vsr_GetCMDDist(VsrHandle h, const BsrWchar* first, int32_t first_option, const BsrWchar* second, int32_t second_option) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetCMDDist(h, first, first_option, second, second_option);
}

// The score and the error statuses come back through the same return value.
int32_t Vsr_GetResultCPScore(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->decoder == nullptr) return kVsrMissingPart;
  return DecoderGetResultCPScore(h->decoder);
}

int32_t Vsr_SetCPRejectionLevel(VsrHandle h, int32_t level) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->decoder == nullptr) return kVsrMissingPart;
  DecoderSetCPRejectionLevel(h->decoder, level);
  return 0;
}

// Unlike its neighbours, this answers a missing decoder with kVsrNoRejection, so the caller gets
// an answer to the question asked and not a report of a missing component.
int32_t Vsr_IsRejectionAvailable(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->decoder == nullptr) return kVsrNoRejection;
  return DecoderIsRejectionAvailable(h->decoder);
}

int32_t Vsr_AddCommandEx(VsrHandle h, const BsrWchar* name, int32_t option, int32_t identifier, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrAddCommand(h->commands, name, option, identifier, category);
}

// The form without a category works on category 8. The other short forms for adding, deleting,
// training, saving and loading fix the same value, so commands added here are the ones
// Vsr_DelCommand and Vsr_SaveCommands work on.
int32_t Vsr_AddCommand(VsrHandle h, const BsrWchar* name, int32_t option, int32_t identifier) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrAddCommand(h->commands, name, option, identifier, 8);
}

// Deletes by name and identifier together: the true flag tells the command manager to use the
// identifier as well as the name.
int32_t Vsr_DelCommandEx(VsrHandle h, const BsrWchar* name, int32_t identifier, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  // A null name is how Vsr_DelCommandByIDEx asks for deletion by identifier alone. Without this
  // test, a null name here would turn into that wider request.
  if (name == nullptr) return kCmdEmptyName;
  return CmdMgrDelCommand(h->commands, name, true, identifier, mask);
}

int32_t Vsr_DelCommandByNameEx(VsrHandle h, const BsrWchar* name, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  if (name == nullptr) return kCmdEmptyName;
  // With the flag false the identifier plays no part, and the 0 is only a filler.
  return CmdMgrDelCommand(h->commands, name, false, 0, mask);
}

int32_t Vsr_DelCommand(VsrHandle h, const BsrWchar* name) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  if (name == nullptr) return kCmdEmptyName;
  return CmdMgrDelCommand(h->commands, name, false, 0, 8);
}

// Null is passed for the name on purpose, leaving the identifier and the mask as the only
// criteria. This is why the functions that delete by name must reject null themselves.
int32_t Vsr_DelCommandByIDEx(VsrHandle h, int32_t identifier, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrDelCommand(h->commands, nullptr, true, identifier, mask);
}

int32_t Vsr_DelCommandByID(VsrHandle h, int32_t identifier) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrDelCommand(h->commands, nullptr, true, identifier, 8);
}

// The categories 1, 2, 4 and 8 are single bits, so a mask may join several: 5 stands for
// categories 1 and 4.
int32_t Vsr_RemoveAllCommandEx(VsrHandle h, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrRemoveAll(h->commands, mask);
}

// Clears category 8 only, so Vsr_GetNumCommand, which counts all four categories, can still be
// above zero afterwards.
int32_t Vsr_RemoveAllCommand(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrRemoveAll(h->commands, 8);
}

int32_t Vsr_GetNumCommandEx(VsrHandle h, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrGetNumCommand(h->commands, mask);
}

int32_t Vsr_GetNumCommand(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  // 15 is 1 + 2 + 4 + 8, the four categories together.
  return CmdMgrGetNumCommand(h->commands, 15);
}

int32_t Vsr_GetCommandByIndex(VsrHandle h, int32_t index, BsrWchar* name, int32_t* length, int32_t* identifier, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrGetCommandByIndex(h->commands, index, name, length, identifier, category);
}

// The caller can give neither a capacity nor a category: the length goes in as -1 and the category
// as 0. On success the length written by the lookup is the result, so the name buffer must be
// large enough beforehand.
int32_t Vsr_GetCommandName(VsrHandle h, int32_t index, BsrWchar* name) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  int32_t length = -1;
  const int32_t s = CmdMgrGetCommandByIndex(h->commands, index, name, &length, nullptr, 0);
  return s < 0 ? s : length;
}

int32_t Vsr_GetCommandIDByName(VsrHandle h, const BsrWchar* name, int32_t* identifier, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrGetIDByName(h->commands, name, identifier, category);
}

// Takes neither a name nor a category, so the search it continues is the one held in h->commands.
// Call Vsr_GetCommandIDByName first on the same handle.
int32_t Vsr_GetCommandIDByNameNext(VsrHandle h, int32_t* identifier) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrGetIDByNameNext(h->commands, identifier);
}

// Returns the identifier directly where Vsr_GetCommandIDByName writes it through a pointer. The
// caller does not learn which category matched.
int32_t Vsr_GetCommandID(VsrHandle h, const BsrWchar* name) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return GetCommandID(h, name);
}

int32_t Vsr_GetCommandNameByID(VsrHandle h, int32_t identifier, BsrWchar* name, int32_t* length, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrGetNameByID(h->commands, identifier, name, length, category);
}

// Works on the position kept by the command manager, as no identifier is passed.
// Vsr_GetCommandNameByID has to come first; this function and the Next form then refer to that
// lookup.
int32_t Vsr_GetCommandNameByIDCurr(VsrHandle h, BsrWchar* name, int32_t* length) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrGetNameByIDCurr(h->commands, name, length);
}

int32_t Vsr_GetCommandNameByIDNext(VsrHandle h, BsrWchar* name, int32_t* length) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrGetNameByIDNext(h->commands, name, length);
}

// Accepts a list exactly as the lookups below return it, with the tag still at its end, provided
// the tag is that of this handle. A plain list of states without a tag works too.
int32_t Vsr_AddSDCommand(VsrHandle h, const BsrWchar* name, const int32_t* states, int32_t count, int32_t identifier, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return AddSDCommand(h, name, states, count, identifier, category);
}

int32_t Vsr_AddCommandWithStateList(VsrHandle h, const BsrWchar* name, const int32_t* states, int32_t count, int32_t identifier) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return AddSDCommand(h, name, states, count, identifier, 8);
}

// The lookup yields an entry index, and SdOut turns it into the caller's outputs. The initial 0 in
// e is only a placeholder, since SdOut ignores the index when s is not 0. On input count holds the
// capacity of states, on output the number of values.
int32_t Vsr_GetSDCommandByID(VsrHandle h, int32_t identifier, BsrWchar* name, int32_t* length, int32_t* states, int32_t* count, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  int32_t e = 0;
  const int32_t s = CmdMgrGetSDByID(h->commands, identifier, category, &e);
  // Null stands in for the identifier output, because the caller supplied the identifier.
  return SdOut(h, s, e, name, length, nullptr, states, count);
}

int32_t Vsr_GetSDCommandByIDCurr(VsrHandle h, BsrWchar* name, int32_t* length, int32_t* states, int32_t* count) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  int32_t e = 0;
  const int32_t s = CmdMgrGetSDByIDCurr(h->commands, &e);
  return SdOut(h, s, e, name, length, nullptr, states, count);
}

// Like the Curr form, this depends on the lookup position in h->commands, so Vsr_GetSDCommandByID
// must have run on this handle before. The result passes through SdOut in the same way as the
// first match.
int32_t Vsr_GetSDCommandByIDNext(VsrHandle h, BsrWchar* name, int32_t* length, int32_t* states, int32_t* count) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  int32_t e = 0;
  const int32_t s = CmdMgrGetSDByIDNext(h->commands, &e);
  return SdOut(h, s, e, name, length, nullptr, states, count);
}

// Returns the number of values instead of writing it, and looks in category 8 only. Five states
// give 6, the tag being counted.
int32_t Vsr_GetSAStatesByID(VsrHandle h, int32_t identifier, int32_t* states) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  // A count of -1 makes SdOut work without a limit, so the tag is always appended. The caller's
  // buffer must have room for all the states and one value more; passing null for states asks for
  // the size alone.
  int32_t e = 0, count = -1;
  const int32_t s = CmdMgrGetSDByID(h->commands, identifier, 8, &e);
  const int32_t r = SdOut(h, s, e, nullptr, nullptr, nullptr, states, &count);
  return r < 0 ? r : count;
}

// The mirror image of the lookup by identifier: the name is known to the caller, so the identifier
// is returned and the name outputs are null.
int32_t Vsr_GetSDCommandByName(VsrHandle h, const BsrWchar* name, int32_t* identifier, int32_t* states, int32_t* count, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  int32_t e = 0;
  const int32_t s = CmdMgrGetSDByName(h->commands, name, category, &e);
  return SdOut(h, s, e, nullptr, nullptr, identifier, states, count);
}

int32_t Vsr_GetSDCommandByNameCurr(VsrHandle h, int32_t* identifier, int32_t* states, int32_t* count) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  int32_t e = 0;
  const int32_t s = CmdMgrGetSDByNameCurr(h->commands, &e);
  return SdOut(h, s, e, nullptr, nullptr, identifier, states, count);
}

// Continues the lookup by name, which has its own command manager calls, separate from those for
// the lookup by identifier. Vsr_GetSDCommandByName must come first.
int32_t Vsr_GetSDCommandByNameNext(VsrHandle h, int32_t* identifier, int32_t* states, int32_t* count) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  int32_t e = 0;
  const int32_t s = CmdMgrGetSDByNameNext(h->commands, &e);
  return SdOut(h, s, e, nullptr, nullptr, identifier, states, count);
}

// The counterpart of Vsr_GetSAStatesByID with the same unlimited write and the same count with the
// tag included, so the same rule for the buffer size holds.
int32_t Vsr_GetSAStatesByName(VsrHandle h, const BsrWchar* name, int32_t* states) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  int32_t e = 0, count = -1;
  const int32_t s = CmdMgrGetSDByName(h->commands, name, 8, &e);
  const int32_t r = SdOut(h, s, e, nullptr, nullptr, nullptr, states, &count);
  return r < 0 ? r : count;
}

// Begins a training session whose state lives behind the handle. Samples then arrive through
// Vsr_AddSyncTrainSample, and the session ends with either Vsr_CloseSyncTrainer or
// Vsr_AbortSyncTrainer.
int32_t Vsr_InitSyncTrainerEx(VsrHandle h, const BsrWchar* name, int32_t identifier, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrInitSyncTrainer(h, name, identifier, category);
}

int32_t Vsr_InitSyncTrainer(VsrHandle h, const BsrWchar* name, int32_t identifier) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrInitSyncTrainer(h, name, identifier, 8);
}

int32_t Vsr_AddSyncTrainSample(VsrHandle h, const int16_t* samples, int32_t count, int32_t utterance) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrAddSyncTrainSample(h, samples, count, utterance);
}

// Hands back two pairs of start and length, the same four outputs that the one-call form
// Vsr_AsyncTrainCommandEx gives for its two sample buffers.
int32_t Vsr_CloseSyncTrainer(VsrHandle h, int32_t* start0, int32_t* length0, int32_t* start1, int32_t* length1) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrCloseSyncTrainer(h, start0, length0, start1, length1);
}

int32_t Vsr_AbortSyncTrainer(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrAbortSyncTrainer(h);
}

int32_t Vsr_AsyncTrainCommandEx(VsrHandle h, const BsrWchar* name, int32_t identifier, const int16_t* samples0, int32_t count0, const int16_t* samples1, int32_t count1, int32_t* start0, int32_t* length0, int32_t* start1, int32_t* length1, int32_t category) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrAsyncTrainCommand(h, name, identifier, samples0, count0, samples1, count1, start0, length0, start1, length1, category);
}

// The identifier stands after the samples here but directly after the name in
// Vsr_AsyncTrainCommandEx. The call below puts it back in second place, so the argument list
// cannot simply be copied from one function to the other.
int32_t Vsr_AsyncTrainCommand(VsrHandle h, const BsrWchar* name, const int16_t* samples0, int32_t count0, const int16_t* samples1, int32_t count1, int32_t identifier, int32_t* start0, int32_t* length0, int32_t* start1, int32_t* length1) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrAsyncTrainCommand(h, name, identifier, samples0, count0, samples1, count1, start0, length0, start1, length1, 8);
}

// Saving and loading take a form as well as a mask. The plain functions use kNames and the Ex2
// functions use kStates, so a file should be loaded with the function of the same family that
// saved it.
int32_t Vsr_SaveCommandEx(VsrHandle h, const char* path, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSaveCommandFile(h, path, mask, CmdFileForm::kNames);
}

int32_t Vsr_SaveCommands(VsrHandle h, const char* path) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSaveCommandFile(h, path, 8, CmdFileForm::kNames);
}

int32_t Vsr_LoadCommandEx(VsrHandle h, const char* path, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrLoadCommandFile(h, path, mask, CmdFileForm::kNames);
}

int32_t Vsr_LoadCommands(VsrHandle h, const char* path) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrLoadCommandFile(h, path, 8, CmdFileForm::kNames);
}

// The forms with a w make exactly the same call as those without it, and the path is a char string
// in both. A change to one should be made to the other.
int32_t Vsr_wSaveCommandEx(VsrHandle h, const char* path, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSaveCommandFile(h, path, mask, CmdFileForm::kNames);
}

int32_t Vsr_wSaveCommands(VsrHandle h, const char* path) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSaveCommandFile(h, path, 8, CmdFileForm::kNames);
}

int32_t Vsr_wLoadCommandEx(VsrHandle h, const char* path, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrLoadCommandFile(h, path, mask, CmdFileForm::kNames);
}

int32_t Vsr_wLoadCommands(VsrHandle h, const char* path) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrLoadCommandFile(h, path, 8, CmdFileForm::kNames);
}

// Selects the kStates form; the mask and path are handled as in Vsr_SaveCommandEx.
int32_t Vsr_SaveCommandEx2(VsrHandle h, const char* path, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSaveCommandFile(h, path, mask, CmdFileForm::kStates);
}

int32_t Vsr_LoadCommandEx2(VsrHandle h, const char* path, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrLoadCommandFile(h, path, mask, CmdFileForm::kStates);
}

int32_t Vsr_wSaveCommandEx2(VsrHandle h, const char* path, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSaveCommandFile(h, path, mask, CmdFileForm::kStates);
}

int32_t Vsr_wLoadCommandEx2(VsrHandle h, const char* path, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrLoadCommandFile(h, path, mask, CmdFileForm::kStates);
}

// Reads commands from a block in memory. Unlike the model pointers given at creation, the block
// comes with its size, and there is no form argument to choose.
int32_t Vsr_LoadMemCommandEx2(VsrHandle h, const void* block, int32_t size, int32_t mask) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrLoadCommandBlock(h, block, size, mask);
}

// The pointer is handed on without a test, and 0 says only that a command manager was there to
// receive it.
int32_t Vsr_SetLexMgr(VsrHandle h, LexMgrHandle* lexicon) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  CmdMgrSetLexMgr(h->commands, lexicon);
  return 0;
}

int32_t Vsr_SetActiveLanguage(VsrHandle h, int32_t first, int32_t second) {
  if (h == nullptr) return kVsrNullHandle;
  if (h->commands == nullptr) return kVsrMissingPart;
  return CmdMgrSetActiveLanguage(h->commands, first, second);
}

int32_t Vsr_GetAvailableLanguage(VsrHandle h, uint32_t* languages, int32_t capacity) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetAvailableLanguage(h, languages, capacity);
}

int32_t Vsr_GetModelID(VsrHandle h, int32_t language, uint32_t* identifier) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetModelID(h, language, identifier);
}

int32_t Vsr_GetModelType(VsrHandle h, int32_t language) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetModelType(h, language);
}

int32_t Vsr_SetModel(VsrHandle h, int32_t language, const char* path) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrSetModel(h, language, path);
}

int32_t Vsr_GetAdaptModelSize(VsrHandle h, int32_t language) {
  if (h == nullptr) return kVsrNullHandle;
  return VsrGetAdaptModelSize(h, language);
}

// --- Speaker adaptation ----------------------------------------------------

namespace {

// The status for a call made while no adaptation session is open. It is distinct from a null
// handle, which is tested first.
constexpr int32_t kAdaptNotOpen = -1;

// Returns the adapter only when its set-up has completed. An adapter can exist without that, since
// Vsr_InitAdapt keeps the object when DTMAdapterInit fails. The handle must not be null, so
// callers test it beforehand.
DTMAdapter* OpenAdapter(VsrHandle h) {
  return h->adaptation != nullptr && h->adaptation->set_up ? h->adaptation : nullptr;
}

}  // namespace

// Opens the session that the other adaptation functions require. It relies on the decoder for the
// phone model, which a handle from Vsr_CreateRecognizerPro has.
int32_t Vsr_InitAdapt(VsrHandle h, int32_t language, int32_t capacity, int32_t time_limit_ms,
                      int32_t* min_utterances) {
  if (h == nullptr) return kVsrNullHandle;
  const int32_t set = VsrLanguageSet(h, language);
  // A negative set means that the language has no model, and nothing on the handle has changed yet
  // at this point.
  if (set < 0) return kVsrNoModel;
  // Stored before the adapter is created, so it keeps the new value even when a later step fails.
  h->adapt_set = set;
  // An adapter left from an earlier call is reused and initialised again below, which lets the
  // caller retry after a failure without leaking the old one.
  if (h->adaptation == nullptr) {
    h->adaptation = DTMAdapterCreate(h->rate, h->vad_model.data != nullptr ? &h->vad_model : nullptr);
    if (h->adaptation == nullptr) return kVsrNoMemory;
  }
  // The adapter is given the recogniser's own mfcc and vdcms objects, not separate ones. Work on
  // adaptation and recognition therefore meets in the same front-end state, and VDCMS has no
  // locks.
  return DTMAdapterInit(h->adaptation, ModelMgrGetPhoneModel(DecoderGetModelMgr(h->decoder), set), h->mfcc,
                        h->vdcms, capacity, time_limit_ms, min_utterances);
}

// Needs an open session; an adapter whose set-up failed gives kAdaptNotOpen and stays in place for
// a later Vsr_InitAdapt.
int32_t Vsr_CloseAdapt(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  if (OpenAdapter(h) == nullptr) return kAdaptNotOpen;
  // The status is kept because the adapter is destroyed next, whether or not closing succeeded.
  // The caller gets the status but cannot close a second time.
  const int32_t status = DTMAdapterClose(h->adaptation);
  DTMAdapterDestroy(h->adaptation);
  // Without this, OpenAdapter would read the freed object and Vsr_InitAdapt would reuse it instead
  // of creating a new one.
  h->adaptation = nullptr;
  return status;
}

// The adapter is only tested here; the call itself goes through the handle, unlike the sample, end
// and abort calls, which go straight to the adapter.
int32_t Vsr_StartAdaptUttr(VsrHandle h, int32_t slot, const BsrWchar* text) {
  if (h == nullptr) return kVsrNullHandle;
  if (OpenAdapter(h) == nullptr) return kAdaptNotOpen;
  return VsrStartAdaptUttr(h, slot, text);
}

int32_t Vsr_AddAdaptSample(VsrHandle h, const int16_t* samples, int32_t count) {
  if (h == nullptr) return kVsrNullHandle;
  DTMAdapter* a = OpenAdapter(h);
  return a == nullptr ? kAdaptNotOpen : DTMAdapterAddSample(a, samples, count);
}

int32_t Vsr_EndAdaptUttr(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  DTMAdapter* a = OpenAdapter(h);
  return a == nullptr ? kAdaptNotOpen : DTMAdapterEndUttr(a, 1);
}

int32_t Vsr_AbortAdaptUttr(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  DTMAdapter* a = OpenAdapter(h);
  return a == nullptr ? kAdaptNotOpen : DTMAdapterAbortUttr(a);
}

int32_t Vsr_ResetAdaptUttr(VsrHandle h, int32_t slot) {
  if (h == nullptr) return kVsrNullHandle;
  DTMAdapter* a = OpenAdapter(h);
  return a == nullptr ? kAdaptNotOpen : DTMAdapterResetUttr(a, slot);
}

// The count shares the return value with the statuses, so a negative result must be checked before
// it is used as a number.
int32_t Vsr_GetNumCompleteUttr(VsrHandle h) {
  if (h == nullptr) return kVsrNullHandle;
  DTMAdapter* a = OpenAdapter(h);
  return a == nullptr ? kAdaptNotOpen : DTMAdapterGetNumCompleteUttr(a);
}

int32_t Vsr_SetAdaptRejectLevel(VsrHandle h, int32_t level) {
  if (h == nullptr) return kVsrNullHandle;
  DTMAdapter* a = OpenAdapter(h);
  return a == nullptr ? kAdaptNotOpen : DTMAdapterSetRejectLevel(a, level);
}

// The progress callback and the user value are passed through unchanged.
int32_t Vsr_TrainAdapt(VsrHandle h, VsrAdaptProgress progress, int32_t user, const char* path) {
  if (h == nullptr) return kVsrNullHandle;
  DTMAdapter* a = OpenAdapter(h);
  return a == nullptr ? kAdaptNotOpen : DTMAdapterTrain(a, progress, user, path);
}

int32_t Vsr_SetUttrAdaptFea(VsrHandle h, const uint8_t* buffer, int32_t size, int32_t slot) {
  if (h == nullptr) return kVsrNullHandle;
  DTMAdapter* a = OpenAdapter(h);
  return a == nullptr ? kAdaptNotOpen : DTMAdapterSetUttrAdaptFea(a, buffer, size, slot);
}

// No size is passed, unlike in Vsr_SetUttrAdaptFea, so the buffer must already be large enough for
// the features of the slot.
int32_t Vsr_GetUttrAdaptFea(VsrHandle h, uint8_t* buffer, int32_t slot) {
  if (h == nullptr) return kVsrNullHandle;
  DTMAdapter* a = OpenAdapter(h);
  return a == nullptr ? kAdaptNotOpen : DTMAdapterGetUttrAdaptFea(a, buffer, slot);
}

}  // extern "C"
