// VsrRecognizer: the object behind every recogniser handle of libvocrel. It
// owns the front end, the voice-detection classifier, the decoder, the
// command manager, the command trainer and the frame ring, creates them in a
// fixed order and releases everything when a step fails.
//
// At run time it is the frame pump: 16-bit PCM in blocks of any size is cut
// into overlapping frames (frame size with a 10 ms step), each frame becomes
// a feature vector in the ring, normalised by the classifier, and goes frame
// by frame to the decoder. Results, N-best lists and paths are read back
// through caches built lazily after an utterance (recognizer_results.cpp).
//
// One thread at a time per recogniser; recognisers share nothing but the
// caller's read-only model blocks. Nothing is allocated per frame or block.
#ifndef SPEECH_VOCREL_RECOGNIZER_H_
#define SPEECH_VOCREL_RECOGNIZER_H_

#include <cstdint>

#include "speech/bsr/bsr_string.h"
#include "speech/lexbank/lex_handle.h"
#include "speech/vocrel/cmd_mgr.h"
#include "speech/vocrel/decoder.h"
#include "speech/vocrel/mfcc.h"
#include "speech/vocrel/sxhd.h"
#include "speech/vocrel/vdcms.h"

namespace vocrel {

struct VsrTrainer;
struct DTMAdapter;

constexpr int32_t kVsrMissingPart = -1;
constexpr int32_t kVsrTimeout = -2;
constexpr int32_t kVsrContinue = -3;
constexpr int32_t kVsrNoResult = -4;
constexpr int32_t kVsrNoStartCommand = -5;
constexpr int32_t kVsrNullHandle = -7;
constexpr int32_t kVsrNoHomonymResult = -8;
constexpr int32_t kVsrNoModel = -9;
constexpr int32_t kVsrNoRank = -14;
constexpr int32_t kVsrRingFull = -30;
constexpr int32_t kVsrNoFrame = -31;
constexpr int32_t kVsrNoRejection = -41;
constexpr int32_t kVsrNoLanguage = -121;
constexpr int32_t kVsrNoMemory = -122;
constexpr int32_t kVsrBadStateList = -300;

constexpr int32_t kVsrNBest = 16;
constexpr int32_t kVsrMaxLanguages = 64;
constexpr int32_t kVsrDefaultRing = 500;
constexpr int32_t kVsrMaxRing = 6000;
constexpr int32_t kVsrMaxTimeout = 65535;
constexpr uint16_t kVsrPathScoreEmpty = 30000;

// One command of a creation table (the bridge's grammar entry).
struct VsrCommandEntry {
  const BsrWchar* name;
  int32_t identifier;
};

struct VsrCategoryCache {
  int32_t count;  // -1 not built
  uint16_t entries[kVsrNBest];
  int32_t scores[kVsrNBest];
};

struct VsrPathEntry {
  uint16_t prefix, main, suffix;  // word models, 65535 none
  uint16_t score;                 // 30000 before it is filled
};

struct VsrRecognizer {
  Decoder* decoder;
  CmdMgr* commands;
  VsrTrainer* trainer;
  LexMgrHandle* lexicon;  // the one given at creation (adaptation uses it)
  Mfcc* mfcc;
  VDCMS* vdcms;
  int32_t rate;
  int32_t frame_size;
  int32_t frame_step;
  int32_t order;
  int32_t history;
  int32_t overlap;
  int32_t dimension;
  ModelBlock vad_model;
  int16_t* frame;
  int32_t held;
  int32_t first_frame_done;
  uint16_t frames;   // stored in this utterance, saturating
  uint16_t timeout;  // frames, 0 none
  VsrCategoryCache nbest[4];
  int32_t path_count;  // -1 not built
  VsrPathEntry paths[kVsrNBest];
  int32_t* ring;
  int32_t ring_capacity;
  uint16_t write_index;
  uint16_t read_index;
  int32_t decoding_started;
  int32_t running;
  int32_t verify_paths;
  DTMAdapter* adaptation;  // created by the first adaptation set-up
  int32_t adapt_set;
};

// Creation with known block sizes (tests and fuzz targets); the exported
// create passes blocks of unknown size, whose readers cross-check their own
// counts and offsets. Null on any failure.
VsrRecognizer* VsrCreate(LexMgrHandle* lexicon, const VsrCommandEntry* table1, int32_t count1,
                         const VsrCommandEntry* table2, int32_t count2, const VsrCommandEntry* table4,
                         int32_t count4, int32_t max_length_ms, const ModelBlock& acoustic,
                         const ModelBlock* confidence, int32_t rate, const ModelBlock* vad_model);
void VsrDestroy(VsrRecognizer* r);

int32_t VsrStart(VsrRecognizer* r);
int32_t VsrAddSample(VsrRecognizer* r, const int16_t* samples, int32_t count);
int32_t VsrSampleToFeature(VsrRecognizer* r, const int16_t* samples, int32_t count);
int32_t VsrDecodeFrame(VsrRecognizer* r);
int32_t VsrAbort(VsrRecognizer* r);
int32_t VsrSetTimeout(VsrRecognizer* r, int32_t milliseconds);
void VsrMarkCachesStale(VsrRecognizer* r);

// Languages and models.
int32_t VsrLanguageSet(const VsrRecognizer* r, int32_t language);  // position, or -1
int32_t VsrGetAvailableLanguage(VsrRecognizer* r, uint32_t* out, int32_t capacity);
int32_t VsrGetModelID(VsrRecognizer* r, int32_t language, uint32_t* out);
int32_t VsrGetAdaptModelSize(VsrRecognizer* r, int32_t language);
int32_t VsrGetModelType(VsrRecognizer* r, int32_t language);
int32_t VsrSetModel(VsrRecognizer* r, int32_t language, const char* path);
// Starts an adaptation utterance in `slot` for the prompt `text` (the
// adapter is open).
int32_t VsrStartAdaptUttr(VsrRecognizer* r, int32_t slot, const BsrWchar* text);

// Results (recognizer_results.cpp). A result slot is (name, length in/out, identifier).
struct VsrSlot {
  BsrWchar* name;
  int32_t* length;
  int32_t* identifier;
};
int32_t VsrGetResultEx(VsrRecognizer* r, VsrSlot prefix, VsrSlot main, VsrSlot suffix);
int32_t VsrGetResult(VsrRecognizer* r, VsrSlot prefix, VsrSlot main, VsrSlot suffix);
int32_t VsrGetNBest(VsrRecognizer* r, int32_t rank, BsrWchar* name, int32_t* length, int32_t* identifier,
                    int32_t category);
int32_t VsrGetNBestChoice(VsrRecognizer* r, int32_t rank, BsrWchar* name, int32_t* identifier);
int32_t VsrGetNBestPath(VsrRecognizer* r, int32_t rank, uint16_t* score, VsrSlot prefix, VsrSlot main,
                        VsrSlot suffix);
int32_t VsrGetNBestPathModelDist(VsrRecognizer* r, int32_t i, int32_t j);
int32_t VsrSetVerifyNBestPath(VsrRecognizer* r, int32_t flag);
// A homonym output: name list, its length, identifiers and their count.
struct VsrHomonymOut {
  BsrWchar* names;
  int32_t* length;
  int32_t* identifiers;
  int32_t* count;
};
int32_t VsrGetResultHomonym(VsrRecognizer* r, VsrHomonymOut prefix, VsrHomonymOut main, VsrHomonymOut suffix);
int32_t VsrGetResultCmdHomonym(VsrRecognizer* r, BsrWchar* names, int32_t* identifiers, int32_t* count);
int32_t VsrGetCMDDist(VsrRecognizer* r, const BsrWchar* first, int32_t first_option, const BsrWchar* second,
                      int32_t second_option);

// The value after the states of a speaker-dependent list handed out:
// (garbage set + 1) x 1000000 + the garbage set's model identifier / 2.
int32_t VsrStateListTag(const VsrRecognizer* r);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_RECOGNIZER_H_
