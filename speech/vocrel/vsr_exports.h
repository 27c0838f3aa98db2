// The exported interface of libvocrel: plain C functions, each checking its
// recogniser handle (a null handle answers -7 and nothing else happens) and
// forwarding to the recogniser object and its parts. The voice-command bridge
// loads the library at run time and looks every function up by name.
//
// Not reentrant per handle; different handles are independent.
#ifndef SPEECH_VOCREL_VSR_EXPORTS_H_
#define SPEECH_VOCREL_VSR_EXPORTS_H_

#include <cstdint>

#include "speech/bsr/bsr_string.h"
#include "speech/lexbank/lex_handle.h"
#include "speech/vocrel/recognizer.h"

// Default visibility keeps a function in the library's dynamic symbol table even when the rest is
// built with hidden symbols; without it the run-time lookup by name could fail. The C linkage
// below also keeps parameter types out of the symbol names. A changed parameter list therefore
// still resolves, and neither compiler nor loader reports the mismatch, so the bridge's function
// pointer types must be changed together with these declarations.
#define VSR_EXPORT __attribute__((visibility("default")))

extern "C" {

// A bare pointer to the C++ object, with no count of its holders. A null check cannot tell a live
// handle from one already given to Vsr_DestroyRecognizer, so every copy must be dropped at that
// point.
typedef vocrel::VsrRecognizer* VsrHandle;
typedef vocrel::VsrCommandEntry VsrCommandEntry;

// The only function here that returns a handle instead of an int32_t, so its result is tested
// against null and not against an error number. Each command table travels with its own count
// because the pointer carries no length. The third table is named table4, so the digits are not
// positions. The acoustic, confidence and vad_model arguments are all untyped pointers, and the
// compiler will accept them in the wrong order.
VSR_EXPORT VsrHandle Vsr_CreateRecognizerPro(LexMgrHandle* lexicon, const VsrCommandEntry* table1, int32_t count1,
                                             const VsrCommandEntry* table2, int32_t count2,
                                             const VsrCommandEntry* table4, int32_t count4, int32_t max_length_ms,
                                             const void* acoustic, const void* confidence, int32_t rate,
                                             const void* vad_model);
// Neither version call takes a recogniser handle, so the null-handle answer does not apply to
// them. No capacity is passed, so output must already have room for the whole text.
VSR_EXPORT int32_t VSRGetVersion(char* output);
VSR_EXPORT int32_t ASRGetVersion(char* output);
VSR_EXPORT int32_t Vsr_DestroyRecognizer(VsrHandle h);
VSR_EXPORT int32_t Vsr_StartRecognition(VsrHandle h);
VSR_EXPORT int32_t Vsr_AddSample(VsrHandle h, const int16_t* samples, int32_t count);
VSR_EXPORT int32_t Vsr_SampleToFeature(VsrHandle h, const int16_t* samples, int32_t count);
// Takes nothing but the handle, so whatever it decodes must have reached the recogniser through
// earlier calls.
VSR_EXPORT int32_t Vsr_DecodeFrame(VsrHandle h);
VSR_EXPORT int32_t Vsr_AbortRecognition(VsrHandle h);
VSR_EXPORT int32_t Vsr_SetTimeout(VsrHandle h, int32_t milliseconds);
VSR_EXPORT int32_t Vsr_CheckVoiceStart(VsrHandle h);
VSR_EXPORT int32_t Vsr_SetAccuracyLevel(VsrHandle h, int32_t level);
VSR_EXPORT int32_t Vsr_SetRejectionLevel(VsrHandle h, int32_t level);
VSR_EXPORT int32_t Vsr_SetGrammar(VsrHandle h, int32_t grammar);
// The result comes back in three parts, each through its own text, length and identifier pointers.
// There is no separate capacity argument, so the caller settles the size of all three text buffers
// beforehand. Vsr_GetResult has the same parameter list, and one name can be put for the other
// without a compile error.
VSR_EXPORT int32_t Vsr_GetResultEx(VsrHandle h, BsrWchar* prefix, int32_t* prefix_length, int32_t* prefix_id, BsrWchar* main, int32_t* main_length, int32_t* main_id, BsrWchar* suffix, int32_t* suffix_length, int32_t* suffix_id);
VSR_EXPORT int32_t Vsr_GetResult(VsrHandle h, BsrWchar* prefix, int32_t* prefix_length, int32_t* prefix_id, BsrWchar* main, int32_t* main_length, int32_t* main_id, BsrWchar* suffix, int32_t* suffix_length, int32_t* suffix_id);
VSR_EXPORT int32_t Vsr_GetNBest(VsrHandle h, int32_t rank, BsrWchar* name, int32_t* length, int32_t* identifier, int32_t category);
// Unlike Vsr_GetNBest this has no length pointer and no category, so the caller must find the end
// of the name from the text itself.
VSR_EXPORT int32_t Vsr_GetNBestChoice(VsrHandle h, int32_t rank, BsrWchar* name, int32_t* identifier);
// The score is 16 bits wide, 0 to 65535. A caller that looks the function up by hand must pass the
// address of a uint16_t; a wider variable would have only two of its bytes written.
VSR_EXPORT int32_t Vsr_GetNBestPath(VsrHandle h, int32_t rank, uint16_t* score, BsrWchar* prefix, int32_t* prefix_length, int32_t* prefix_id, BsrWchar* main, int32_t* main_length, int32_t* main_id, BsrWchar* suffix, int32_t* suffix_length, int32_t* suffix_id);
VSR_EXPORT int32_t Vsr_GetNBestPathModelDist(VsrHandle h, int32_t i, int32_t j);
VSR_EXPORT int32_t Vsr_SetVerifyNBestPath(VsrHandle h, int32_t flag);
// Each part has one names pointer, not an array of pointers, so several names share a single block
// of characters. The three counts are separate because prefix, main and suffix can have different
// numbers of homonyms.
VSR_EXPORT int32_t Vsr_GetResultHomonym(VsrHandle h, BsrWchar* prefix_names, int32_t* prefix_length, int32_t* prefix_ids, int32_t* prefix_count, BsrWchar* main_names, int32_t* main_length, int32_t* main_ids, int32_t* main_count, BsrWchar* suffix_names, int32_t* suffix_length, int32_t* suffix_ids, int32_t* suffix_count);
VSR_EXPORT int32_t Vsr_GetResultCmdHomonym(VsrHandle h, BsrWchar* names, int32_t* identifiers, int32_t* count);
VSR_EXPORT int32_t Vsr_GetCMDDist(VsrHandle h, const BsrWchar* first, int32_t first_option, const BsrWchar* second, int32_t second_option);
VSR_EXPORT int32_t Vsr_GetResultCPScore(VsrHandle h);
VSR_EXPORT int32_t Vsr_SetCPRejectionLevel(VsrHandle h, int32_t level);
VSR_EXPORT int32_t Vsr_IsRejectionAvailable(VsrHandle h);
VSR_EXPORT int32_t Vsr_AddCommandEx(VsrHandle h, const BsrWchar* name, int32_t option, int32_t identifier, int32_t category);
VSR_EXPORT int32_t Vsr_AddCommand(VsrHandle h, const BsrWchar* name, int32_t option, int32_t identifier);
// Deleting, counting, saving and loading take a mask where adding and looking up take a category.
// Both are int32_t, so the compiler will not notice one passed for the other.
VSR_EXPORT int32_t Vsr_DelCommandEx(VsrHandle h, const BsrWchar* name, int32_t identifier, int32_t mask);
VSR_EXPORT int32_t Vsr_DelCommandByNameEx(VsrHandle h, const BsrWchar* name, int32_t mask);
VSR_EXPORT int32_t Vsr_DelCommand(VsrHandle h, const BsrWchar* name);
VSR_EXPORT int32_t Vsr_DelCommandByIDEx(VsrHandle h, int32_t identifier, int32_t mask);
VSR_EXPORT int32_t Vsr_DelCommandByID(VsrHandle h, int32_t identifier);
VSR_EXPORT int32_t Vsr_RemoveAllCommandEx(VsrHandle h, int32_t mask);
VSR_EXPORT int32_t Vsr_RemoveAllCommand(VsrHandle h);
VSR_EXPORT int32_t Vsr_GetNumCommandEx(VsrHandle h, int32_t mask);
VSR_EXPORT int32_t Vsr_GetNumCommand(VsrHandle h);
VSR_EXPORT int32_t Vsr_GetCommandByIndex(VsrHandle h, int32_t index, BsrWchar* name, int32_t* length, int32_t* identifier, int32_t category);
VSR_EXPORT int32_t Vsr_GetCommandName(VsrHandle h, int32_t index, BsrWchar* name);
VSR_EXPORT int32_t Vsr_GetCommandIDByName(VsrHandle h, const BsrWchar* name, int32_t* identifier, int32_t category);
// Has no name or category argument, so it can only continue a search that the recogniser
// remembers. Vsr_GetCommandIDByName, which does take the name, has to come first on the same
// handle. The other Curr and Next functions depend on an earlier lookup in the same way.
VSR_EXPORT int32_t Vsr_GetCommandIDByNameNext(VsrHandle h, int32_t* identifier);
VSR_EXPORT int32_t Vsr_GetCommandID(VsrHandle h, const BsrWchar* name);
VSR_EXPORT int32_t Vsr_GetCommandNameByID(VsrHandle h, int32_t identifier, BsrWchar* name, int32_t* length, int32_t category);
VSR_EXPORT int32_t Vsr_GetCommandNameByIDCurr(VsrHandle h, BsrWchar* name, int32_t* length);
VSR_EXPORT int32_t Vsr_GetCommandNameByIDNext(VsrHandle h, BsrWchar* name, int32_t* length);
VSR_EXPORT int32_t Vsr_AddSDCommand(VsrHandle h, const BsrWchar* name, const int32_t* states, int32_t count, int32_t identifier, int32_t category);
VSR_EXPORT int32_t Vsr_AddCommandWithStateList(VsrHandle h, const BsrWchar* name, const int32_t* states, int32_t count, int32_t identifier);
VSR_EXPORT int32_t Vsr_GetSDCommandByID(VsrHandle h, int32_t identifier, BsrWchar* name, int32_t* length, int32_t* states, int32_t* count, int32_t category);
VSR_EXPORT int32_t Vsr_GetSDCommandByIDCurr(VsrHandle h, BsrWchar* name, int32_t* length, int32_t* states, int32_t* count);
VSR_EXPORT int32_t Vsr_GetSDCommandByIDNext(VsrHandle h, BsrWchar* name, int32_t* length, int32_t* states, int32_t* count);
// There is no count pointer here, unlike Vsr_GetSDCommandByID, so the caller cannot learn from an
// output argument how many states were written.
VSR_EXPORT int32_t Vsr_GetSAStatesByID(VsrHandle h, int32_t identifier, int32_t* states);
VSR_EXPORT int32_t Vsr_GetSDCommandByName(VsrHandle h, const BsrWchar* name, int32_t* identifier, int32_t* states, int32_t* count, int32_t category);
VSR_EXPORT int32_t Vsr_GetSDCommandByNameCurr(VsrHandle h, int32_t* identifier, int32_t* states, int32_t* count);
VSR_EXPORT int32_t Vsr_GetSDCommandByNameNext(VsrHandle h, int32_t* identifier, int32_t* states, int32_t* count);
VSR_EXPORT int32_t Vsr_GetSAStatesByName(VsrHandle h, const BsrWchar* name, int32_t* states);
VSR_EXPORT int32_t Vsr_InitSyncTrainerEx(VsrHandle h, const BsrWchar* name, int32_t identifier, int32_t category);
VSR_EXPORT int32_t Vsr_InitSyncTrainer(VsrHandle h, const BsrWchar* name, int32_t identifier);
// Samples for a training session arrive piece by piece between Vsr_InitSyncTrainer and
// Vsr_CloseSyncTrainer, and utterance says which recording a piece belongs to. Closing reports a
// start and a length for two recordings, 0 and 1.
VSR_EXPORT int32_t Vsr_AddSyncTrainSample(VsrHandle h, const int16_t* samples, int32_t count, int32_t utterance);
VSR_EXPORT int32_t Vsr_CloseSyncTrainer(VsrHandle h, int32_t* start0, int32_t* length0, int32_t* start1, int32_t* length1);
VSR_EXPORT int32_t Vsr_AbortSyncTrainer(VsrHandle h);
VSR_EXPORT int32_t Vsr_AsyncTrainCommandEx(VsrHandle h, const BsrWchar* name, int32_t identifier, const int16_t* samples0, int32_t count0, const int16_t* samples1, int32_t count1, int32_t* start0, int32_t* length0, int32_t* start1, int32_t* length1, int32_t category);
// The identifier stands after the samples here but before them in Vsr_AsyncTrainCommandEx. Adding
// or removing only the category when switching between the two would shift the arguments.
VSR_EXPORT int32_t Vsr_AsyncTrainCommand(VsrHandle h, const BsrWchar* name, const int16_t* samples0, int32_t count0, const int16_t* samples1, int32_t count1, int32_t identifier, int32_t* start0, int32_t* length0, int32_t* start1, int32_t* length1);
VSR_EXPORT int32_t Vsr_SaveCommandEx(VsrHandle h, const char* path, int32_t mask);
VSR_EXPORT int32_t Vsr_SaveCommands(VsrHandle h, const char* path);
VSR_EXPORT int32_t Vsr_LoadCommandEx(VsrHandle h, const char* path, int32_t mask);
VSR_EXPORT int32_t Vsr_LoadCommands(VsrHandle h, const char* path);
// The path has the same const char* type as in Vsr_SaveCommandEx, so the types give no warning
// when the two families are mixed.
VSR_EXPORT int32_t Vsr_wSaveCommandEx(VsrHandle h, const char* path, int32_t mask);
VSR_EXPORT int32_t Vsr_wSaveCommands(VsrHandle h, const char* path);
VSR_EXPORT int32_t Vsr_wLoadCommandEx(VsrHandle h, const char* path, int32_t mask);
VSR_EXPORT int32_t Vsr_wLoadCommands(VsrHandle h, const char* path);
VSR_EXPORT int32_t Vsr_SaveCommandEx2(VsrHandle h, const char* path, int32_t mask);
VSR_EXPORT int32_t Vsr_LoadCommandEx2(VsrHandle h, const char* path, int32_t mask);
VSR_EXPORT int32_t Vsr_wSaveCommandEx2(VsrHandle h, const char* path, int32_t mask);
VSR_EXPORT int32_t Vsr_wLoadCommandEx2(VsrHandle h, const char* path, int32_t mask);
// Reads from memory and so needs an explicit size, which the path-based loaders do without.
VSR_EXPORT int32_t Vsr_LoadMemCommandEx2(VsrHandle h, const void* block, int32_t size, int32_t mask);
VSR_EXPORT int32_t Vsr_SetLexMgr(VsrHandle h, LexMgrHandle* lexicon);
VSR_EXPORT int32_t Vsr_SetActiveLanguage(VsrHandle h, int32_t first, int32_t second);
VSR_EXPORT int32_t Vsr_GetAvailableLanguage(VsrHandle h, uint32_t* languages, int32_t capacity);
VSR_EXPORT int32_t Vsr_GetModelID(VsrHandle h, int32_t language, uint32_t* identifier);
VSR_EXPORT int32_t Vsr_GetModelType(VsrHandle h, int32_t language);
VSR_EXPORT int32_t Vsr_SetModel(VsrHandle h, int32_t language, const char* path);
VSR_EXPORT int32_t Vsr_GetAdaptModelSize(VsrHandle h, int32_t language);

// Speaker adaptation of one language's model set.
typedef void (*VsrAdaptProgress)(int32_t user, int32_t percent);
// Opens the adaptation session that the calls below work in. They take no language, so it is fixed
// here. Each utterance is bracketed by Vsr_StartAdaptUttr, which names the slot and text, and
// Vsr_EndAdaptUttr or Vsr_AbortAdaptUttr; samples in between carry no slot of their own.
VSR_EXPORT int32_t Vsr_InitAdapt(VsrHandle h, int32_t language, int32_t capacity, int32_t time_limit_ms,
                                 int32_t* min_utterances);
VSR_EXPORT int32_t Vsr_CloseAdapt(VsrHandle h);
VSR_EXPORT int32_t Vsr_StartAdaptUttr(VsrHandle h, int32_t slot, const BsrWchar* text);
VSR_EXPORT int32_t Vsr_AddAdaptSample(VsrHandle h, const int16_t* samples, int32_t count);
VSR_EXPORT int32_t Vsr_EndAdaptUttr(VsrHandle h);
VSR_EXPORT int32_t Vsr_AbortAdaptUttr(VsrHandle h);
VSR_EXPORT int32_t Vsr_ResetAdaptUttr(VsrHandle h, int32_t slot);
VSR_EXPORT int32_t Vsr_GetNumCompleteUttr(VsrHandle h);
VSR_EXPORT int32_t Vsr_SetAdaptRejectLevel(VsrHandle h, int32_t level);
// The user value handed to progress is an int32_t, so a 64-bit pointer does not fit in it; pass an
// index or key instead.
VSR_EXPORT int32_t Vsr_TrainAdapt(VsrHandle h, VsrAdaptProgress progress, int32_t user, const char* path);
VSR_EXPORT int32_t Vsr_SetUttrAdaptFea(VsrHandle h, const uint8_t* buffer, int32_t size, int32_t slot);
// Takes no size, unlike Vsr_SetUttrAdaptFea, so the buffer must be large enough before the call.
VSR_EXPORT int32_t Vsr_GetUttrAdaptFea(VsrHandle h, uint8_t* buffer, int32_t slot);

}  // extern "C"

#endif  // SPEECH_VOCREL_VSR_EXPORTS_H_
