// The recogniser's decoder: a frame-synchronous Viterbi search over the
// command table (one word model per pronunciation), one token per word-model
// state, integer costs with beam and histogram pruning, over the phrase
// grammar of four categories, deciding by itself when an utterance is
// complete; and the command table, the result and N-best queries around it.
//
// Categories: 1 stand-alone command (indices 0 .. B2 - 1), 2 prefix
// (B2 .. B4 - 1), 4 suffix (B4 .. B8 - 1), 8 main word (B8 .. count - 1).
// A phrase is a stand-alone command, or [prefix] main [suffix]; results are
// the triple (main or stand-alone, prefix, suffix), 65535 for an absent part.
// Units are stored as set x 10000 + state index (16 bits) and handed to the
// acoustic model manager as set x 1000000 + state index; index 0 of a set is
// its silence state, set 6 the garbage set.
//
// Costs are negated log scores kept between -30000 and 30000 (30000 = dead);
// every sum saturates through one helper, so a very poor score can never wrap
// into a cheap one. Every refusal is a status code; nothing is logged. One
// recogniser thread at a time; objects come from the heap.
#ifndef SPEECH_VOCREL_DECODER_H_
#define SPEECH_VOCREL_DECODER_H_

#include <cstdint>

#include "speech/vocrel/phone_model.h"
#include "speech/vocrel/rejection.h"
#include "speech/vocrel/sxhd.h"

namespace vocrel {

constexpr int32_t kDecoderDead = 30000;
constexpr uint16_t kDecoderNone = 65535;
constexpr int32_t kDecoderNoModel = -1;
constexpr int32_t kDecoderContinue = -3;
constexpr int32_t kDecoderNoTokens = -4;
constexpr int32_t kDecoderNoWords = -5;
constexpr int32_t kDecoderNoDecoder = -7;
constexpr int32_t kDecoderNoPath = -14;
constexpr int32_t kDecoderNoRejection = -41;
constexpr int32_t kDecoderTooLong = -50;
constexpr int32_t kDecoderBadLength = -113;
constexpr int32_t kDecoderBadCategory = -119;
constexpr int32_t kDecoderTableFull = -120;
constexpr int32_t kDecoderBadUnit = -121;
constexpr int32_t kDecoderNoMemory = -122;
constexpr int32_t kDecoderNoScore = 300000000;
constexpr int32_t kDecoderNBest = 16;
constexpr int32_t kDecoderGrammarNeedSuffix = 1;
constexpr int32_t kDecoderGrammarFreeMain = 16;

struct DecoderWordModel {
  uint16_t count;        // L
  uint16_t trailing;     // frames held in the end state since the last unit ended
  uint16_t* units;       // L
  uint16_t* path_length; // L + 1
  uint16_t phone_count;
  uint16_t* phones;      // for the confidence check, or none
};

struct DecoderToken {
  uint16_t word;
  uint16_t position;
  uint16_t main, prefix, suffix;
  uint16_t main_alt, prefix_alt;
  uint16_t start_main, start_prefix, start_suffix;
  uint16_t end_main, end_prefix, end_suffix;
};

struct DecoderPath {
  int32_t score;  // 30000 empty
  uint16_t main, prefix, suffix;
  uint16_t main_alt, prefix_alt;
  uint16_t start_main, start_prefix, start_suffix;
  uint16_t end_main, end_prefix, end_suffix;
  uint16_t cp_prefix, cp_main, cp_suffix;
  int32_t reject_prefix, reject_main, reject_suffix;
};

struct DecoderCategoryList {
  int32_t count;  // -1: not built in this frame
  uint16_t words[kDecoderNBest];
  int32_t scores[kDecoderNBest];
};

struct DecoderHomonyms {
  uint16_t* words;
  int32_t count;
  int32_t capacity;
};

struct DecoderMainAltRecord {
  uint8_t deltas[4];
  uint8_t count;
  uint16_t list;
};
struct DecoderMainAltList {
  uint16_t words[5], ends[5], starts[5];
};
struct DecoderPrefixAltRecord {
  uint8_t delta;
  uint8_t count;
  uint16_t list;
};
struct DecoderPrefixAltList {
  uint16_t words[2], ends[2], starts[2];
};

struct DecoderVerifyCache {
  int32_t start, end, word;
  int32_t reject;
  int32_t score;
};

struct Decoder {
  ModelMgr* manager;
  Rejection* rejection;
  int32_t num_sets;
  int32_t dimension;
  int32_t num_words;
  DecoderWordModel* words;
  int32_t capacity;
  int32_t set_states[kMaxModelSets + 1];  // the garbage set last
  uint8_t* caches[kMaxModelSets + 1];
  int32_t frame;
  int32_t s_path, b_path;
  // Costs are kept relative to each frame's best token (so the best listed
  // path reads 0); the sum of what was taken off since the start gives a
  // path's whole cost back: its listed score plus this.
  int64_t cost_base;
  int32_t background_frames;
  int32_t margin, rejection_level;
  DecoderCategoryList category[4];
  int32_t result;  // 65535 none
  int32_t result_cp;
  int32_t* histogram;
  int32_t token_limit;
  DecoderToken* tokens;
  int32_t* costs;
  int32_t* offsets;
  int32_t num_tokens;
  int32_t token_capacity;
  int32_t total_positions;
  int32_t beam;
  int32_t factor;
  int32_t b2, b4, b8;
  DecoderPath end_alone, end_prefix, end_main, end_suffix;
  DecoderPath nbest[kDecoderNBest + 1];
  int32_t nbest_count;
  DecoderHomonyms homonyms[3];  // prefix, main, suffix
  bool homonyms_built;
  int32_t best_inside;
  int32_t grammar;
  uint8_t bias[kMaxModelSets];
  uint8_t garbage_bias;
  bool kind1;
  int32_t accuracy;
  bool mains_active, suffixes_active;
  int32_t voice_started;
  uint8_t voice_window[15];
  int32_t voice_position, voice_count;
  DecoderMainAltRecord main_ring[1024];
  DecoderMainAltList main_lists[512];
  int32_t main_ring_index, main_list_count;
  DecoderPrefixAltRecord prefix_ring[1024];
  DecoderPrefixAltList prefix_lists[128];
  int32_t prefix_ring_index, prefix_list_count;
  DecoderVerifyCache verify[3];  // main, suffix, prefix
  int32_t cp_level;
};

// Search.
Decoder* DecoderInit(const ModelBlock& acoustic, const ModelBlock* confidence, int32_t dimension);
Decoder* DecoderInit(const void* acoustic, const void* confidence, int32_t dimension);
void DecoderRelease(Decoder* d);
int32_t DecoderSetAccuracyLevel(Decoder* d, int32_t level);
int32_t DecoderSetRejectionLevel(Decoder* d, int32_t level);
int32_t DecoderSetCPRejectionLevel(Decoder* d, int32_t level);
int32_t DecoderSetGrammar(Decoder* d, int32_t flags);
int32_t DecoderStart(Decoder* d, const int32_t* feature);
int32_t DecoderProcessFrame(Decoder* d, const int32_t* feature);
int32_t DecoderIsVoiceStarted(const Decoder* d);
void DecoderResetVoiceStart(Decoder* d);
void DecoderAbort(Decoder* d);
int32_t DecoderGetUnitCost(Decoder* d, int32_t unit);
int32_t DecoderAddNBestPath(Decoder* d, const DecoderPath& path);
void DecoderInitPath(DecoderPath* path);

// Command table.
int32_t DecoderGetCategoryRange(const Decoder* d, int32_t category, int32_t* start, int32_t* end);
int32_t DecoderAddCommand(Decoder* d, const int32_t* units, int32_t count, int32_t category, int32_t speaker);
int32_t DecoderAddCommandByPhonemes(Decoder* d, const int32_t* phonemes, int32_t count, int32_t category);
int32_t DecoderDeleteCommands(Decoder* d, int32_t first, int32_t count);
int32_t DecoderGetCommandUnits(const Decoder* d, int32_t index, int32_t* units);
int32_t DecoderGetNumCommand(const Decoder* d);
ModelMgr* DecoderGetModelMgr(const Decoder* d);

// Results.
int32_t DecoderGetResult(Decoder* d, int32_t* main, int32_t* prefix, int32_t* suffix);
int32_t DecoderGetResultCPScore(const Decoder* d);
// The whole cost taken off the listed path scores so far (see cost_base) and
// the frames decoded; -1 frames without a decoder.
int64_t DecoderGetCostBase(const Decoder* d, int32_t* frames);
int32_t DecoderIsRejectionAvailable(const Decoder* d);
int32_t DecoderGetNBestPath(const Decoder* d, int32_t index, int32_t* prefix, int32_t* main, int32_t* suffix,
                            int32_t* score);
int32_t DecoderVerifyNBestPath(Decoder* d);
int32_t DecoderVerifyPath(Decoder* d, DecoderPath* path);
int32_t DecoderVerifyCommand(Decoder* d, int32_t word, int32_t start, int32_t count, int32_t* score);
int32_t DecoderResetNBestPath(Decoder* d);
void DecoderResetResult(Decoder* d);
int32_t DecoderBuildCategoryNBest(Decoder* d);
int32_t DecoderGetCategoryNBest(Decoder* d, int32_t position, int32_t category);
int32_t DecoderGetCategoryNBestScore(const Decoder* d, int32_t position, int32_t category);
int32_t DecoderGetResultHomonym(Decoder* d, const uint16_t** prefixes, int32_t* prefix_count,
                                const uint16_t** mains, int32_t* main_count, const uint16_t** suffixes,
                                int32_t* suffix_count);
int32_t DecoderGetHomonymList(Decoder* d, const uint16_t** mains);
int32_t DecoderWordDistance(const Decoder* d, int32_t a, int32_t b);
int32_t DecoderGetAvailableLanguage(const Decoder* d, uint32_t* out, int32_t size);
int32_t DecoderGetPhoneModelValue(const Decoder* d, int32_t set);
int32_t DecoderGetPhoneModelParam(const Decoder* d, int32_t set, uint32_t* out);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_DECODER_H_
