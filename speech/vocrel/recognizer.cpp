// The recogniser object: creation, the frame pump, abort and the language and
// model queries. Frame counts, ring capacity and time-out are computed in 64
// bits and clamped, so no requested length or time-out can wrap.
#include "speech/vocrel/recognizer.h"

#include "speech/vocrel/adapter.h"

#include <cstdlib>
#include <cstring>

#include "speech/vocrel/trainer.h"

namespace vocrel {
namespace {

// Turns blocks of samples into decoder statuses. VsrAddSample splits a block into parts the ring
// can hold, lets VsrSampleToFeature cut and store the frames, then drains the ring through
// VsrDecodeFrame until it is empty or the decoder reports something other than kVsrContinue. The
// write and read indexes link the two halves, and `held` counts the samples carried over to the
// next block. VsrStart has to succeed before any audio is given, because `running` gates the
// intake and VsrAbort clears it. The model queries at the end translate a language into a model
// set position first.
constexpr int32_t kOrder = 12;
constexpr int32_t kHistory = 1;
constexpr int32_t kSilReward = -3;
constexpr int32_t kDefaultAccuracy = 5;

// The value is -1 rather than 0 because 0 means a list that was built and came out empty, which
// would not be built again.
void ResetCategoryCaches(VsrRecognizer* r) {
  for (VsrCategoryCache& c : r->nbest) c.count = -1;
}

// One slot stays unused so that equal indexes can mean an empty ring. With capacity 500, write 490
// and read 10 leave 499 + 10 - 490 = 19 slots; write 5 and read 10 leave 4.
int32_t FreeSlots(const VsrRecognizer* r) {
  if (r->write_index < r->read_index) return r->read_index - r->write_index - 1;
  return r->ring_capacity - 1 + r->read_index - r->write_index;
}

// A null table counts as success and adds nothing. The first command that is refused ends the
// loop, and VsrCreate then gives up the whole object.
bool AddTable(VsrRecognizer* r, const VsrCommandEntry* table, int32_t count, int32_t category) {
  for (int32_t i = 0; table != nullptr && i < count; ++i) {
    if (CmdMgrAddCommand(r->commands, table[i].name, 0, table[i].identifier, category) != 0) return false;
  }
  return true;
}

bool HasParts(const VsrRecognizer* r) { return r->mfcc != nullptr && r->vdcms != nullptr && r->decoder != nullptr; }

// The upper bound lets the callers narrow the result to the 16-bit time-out field. A negative
// count becomes 0, which means no time-out.
int32_t ClampFrames(int64_t frames) {
  if (frames < 0) return 0;
  return frames > kVsrMaxTimeout ? kVsrMaxTimeout : static_cast<int32_t>(frames);
}

}  // namespace

// Besides the category lists this sets the path count to -1, the one value that makes BuildPaths
// read the decoder again.
void VsrMarkCachesStale(VsrRecognizer* r) {
  ResetCategoryCaches(r);
  r->path_count = -1;
}

VsrRecognizer* VsrCreate(LexMgrHandle* lexicon, const VsrCommandEntry* table1, int32_t count1,
                         const VsrCommandEntry* table2, int32_t count2, const VsrCommandEntry* table4,
                         int32_t count4, int32_t max_length_ms, const ModelBlock& acoustic,
                         const ModelBlock* confidence, int32_t rate, const ModelBlock* vad_model) {
  // Zeroed memory leaves the pointers of parts not yet built null, so VsrDestroy can be called
  // from any failed step below.
  VsrRecognizer* r = static_cast<VsrRecognizer*>(std::calloc(1, sizeof(VsrRecognizer)));
  if (r == nullptr) return nullptr;
  r->lexicon = lexicon;
  // Any rate other than 16000 is handled as 8000. Both settings step by 10 ms, and the overlap
  // becomes 352 or 176 samples.
  if (rate == 16000) {
    r->rate = 16000;
    r->frame_size = 512;
    r->frame_step = 160;
  } else {
    r->rate = 8000;
    r->frame_size = 256;
    r->frame_step = 80;
  }
  r->overlap = r->frame_size - r->frame_step;
  r->order = kOrder;
  r->history = kHistory;
  // Five seconds of frames, from the rate as requested.
  r->timeout = static_cast<uint16_t>(ClampFrames(5 * (static_cast<int64_t>(rate) / r->frame_step)));
  ResetCategoryCaches(r);
  bool ok = true;
  r->mfcc = MFCC_Init(nullptr, r->frame_size, r->frame_step, r->order);
  r->vdcms = VDCMS_Init(nullptr, r->order, r->history, 1);
  ok = r->mfcc != nullptr && r->vdcms != nullptr;
  if (ok) {
    // The decoder and the ring are both sized by this dimension, so the front end has to exist
    // before either of them.
    r->dimension = MFCC_GetDim(r->mfcc);
    // The voice model is optional, but once one is given, a failure to install it or to set the
    // silence reward fails the creation.
    if (vad_model != nullptr && vad_model->data != nullptr) {
      r->vad_model = *vad_model;
      ok = VDCMS_SetClassifyModel(r->vdcms, *vad_model) == 0 && VDCMS_SetSilReward(r->vdcms, kSilReward) == 0;
    }
  }
  if (ok) {
    r->decoder = DecoderInit(acoustic, confidence, r->dimension);
    ok = r->decoder != nullptr;
  }
  if (ok) {
    r->commands = CmdMgrCreate(r->decoder);
    // The two decoder calls report failure with a negative value, while the lexicon call has to
    // return exactly 0.
    ok = r->commands != nullptr && CmdMgrSetLexMgr(r->commands, lexicon) == 0 &&
         DecoderGetNumCommand(r->decoder) >= 0 && DecoderSetAccuracyLevel(r->decoder, kDefaultAccuracy) >= 0;
  }
  // Categories are bits, hence 1, 2 and 4. The tables go in last, when the command manager already
  // has its decoder and lexicon; category 8 gets nothing here.
  ok = ok && AddTable(r, table1, count1, 1) && AddTable(r, table2, count2, 2) && AddTable(r, table4, count4, 4);
  if (ok) {
    r->trainer = VsrTrainerCreate(r);
    r->frame = static_cast<int16_t*>(std::calloc(static_cast<size_t>(r->frame_size), sizeof(int16_t)));
    // Milliseconds become 10 ms frames: 3000 ms at 16000 gives 3000 * 16000 / 160000 = 300 slots.
    // A length below one frame, or a negative one, falls back to the default.
    int64_t capacity = static_cast<int64_t>(max_length_ms) * r->rate / (static_cast<int64_t>(r->frame_step) * 1000);
    if (capacity < 1) capacity = kVsrDefaultRing;
    if (capacity > kVsrMaxRing) capacity = kVsrMaxRing;
    r->ring_capacity = static_cast<int32_t>(capacity);
    r->ring = static_cast<int32_t*>(
        std::calloc(static_cast<size_t>(capacity) * static_cast<size_t>(r->dimension), sizeof(int32_t)));
    ok = r->trainer != nullptr && r->frame != nullptr && r->ring != nullptr;
  }
  if (!ok) {
    VsrDestroy(r);
    return nullptr;
  }
  return r;
}

// Accepts null and partly built objects. The command manager goes before the decoder it was
// created on; the lexicon came from the caller and is not released here.
void VsrDestroy(VsrRecognizer* r) {
  if (r == nullptr) return;
  CmdMgrDestroy(r->commands);
  DecoderRelease(r->decoder);
  if (r->mfcc != nullptr) MFCC_Release(r->mfcc);
  if (r->vdcms != nullptr) VDCMS_Release(r->vdcms);
  VsrTrainerDestroy(r->trainer);
  std::free(r->frame);
  std::free(r->ring);
  DTMAdapterDestroy(r->adaptation);
  std::free(r);
}

int32_t VsrStart(VsrRecognizer* r) {
  if (r->decoder == nullptr || r->commands == nullptr) return kVsrMissingPart;
  // An utterance needs at least one command in category 1 or category 8; commands in 2 or 4 alone
  // do not let it start.
  if (CmdMgrGetNumCommand(r->commands, 1 | 8) == 0) return kVsrNoStartCommand;
  ResetCategoryCaches(r);
  r->held = 0;
  r->first_frame_done = 0;
  r->write_index = r->read_index = 0;
  r->decoding_started = 0;
  // Zero, not -1, makes the path table count as built and empty, so a path query before the first
  // block finds no rank instead of reading the decoder.
  r->path_count = 0;
  DecoderResetVoiceStart(r->decoder);
  DecoderResetNBestPath(r->decoder);
  r->running = 1;
  return 0;
}

int32_t VsrSampleToFeature(VsrRecognizer* r, const int16_t* samples, int32_t count) {
  if (!HasParts(r) || !r->running) return kVsrMissingPart;
  if (DecoderGetModelMgr(r->decoder) == nullptr) return kVsrNullHandle;
  VsrMarkCachesStale(r);
  if (count < 0 || samples == nullptr) count = 0;
  // This is one less than the number of frames the block completes, which is why the test below
  // uses <=. With 352 samples held and 320 new ones at 16000, (672 - 512) / 160 = 1, yet two
  // frames are cut. The test comes before any copying, so a refused block leaves the held samples
  // and the ring as they were.
  const int64_t needed = (static_cast<int64_t>(r->held) + count - r->frame_size) / r->frame_step;
  if (FreeSlots(r) <= needed) return kVsrRingFull;
  int32_t at = 0;
  // The first frame of an utterance takes a full frame of new samples; later ones need just one
  // step, because the overlap is already in the buffer.
  while (r->held + (count - at) >= r->frame_size) {
    const int32_t take = r->frame_size - r->held;
    std::memcpy(r->frame + r->held, samples + at, sizeof(int16_t) * static_cast<size_t>(take));
    at += take;
    int32_t* slot = r->ring + static_cast<size_t>(r->write_index) * static_cast<size_t>(r->dimension);
    // The first frame after VsrStart tells the front end to drop its history and restarts the
    // frame count.
    const int32_t reset = r->first_frame_done ? 0 : 1;
    if (reset) r->frames = 0;
    r->first_frame_done = 1;
    const int32_t produced = MFCC_ProcessFrame(r->mfcc, r->frame, slot, nullptr, reset);
    // Source and destination overlap, since the overlap is longer than the step, so memcpy would
    // not do here.
    std::memmove(r->frame, r->frame + r->frame_step, sizeof(int16_t) * static_cast<size_t>(r->overlap));
    r->held = r->overlap;
    // When the front end yields no full vector, the write index stays put and the next frame
    // reuses the slot.
    if (produced == r->dimension) {
      VDCMS_FrameSyncCMS(r->vdcms, slot, r->dimension, MFCC_IsStartFeature(r->mfcc));
      r->write_index = static_cast<uint16_t>(r->write_index + 1 == r->ring_capacity ? 0 : r->write_index + 1);
      // Stopping at 65535 keeps the 16-bit count from wrapping to 0, which would make a long
      // utterance look short to the time-out test.
      if (r->frames < 65535) ++r->frames;
    }
  }
  // Fewer samples than complete a frame are left, so they fit in the buffer and `held` stays below
  // the frame size.
  const int32_t rest = count - at;
  if (rest > 0) std::memcpy(r->frame + r->held, samples + at, sizeof(int16_t) * static_cast<size_t>(rest));
  r->held += rest;
  // The time-out is reported after the block has been stored, so its frames can still be decoded.
  if (r->timeout != 0 && r->frames > r->timeout) return kVsrTimeout;
  return 0;
}

int32_t VsrDecodeFrame(VsrRecognizer* r) {
  if (!HasParts(r)) return kVsrMissingPart;
  if (r->read_index == r->write_index) return kVsrNoFrame;
  const int32_t* frame = r->ring + static_cast<size_t>(r->read_index) * static_cast<size_t>(r->dimension);
  // The index moves on before decoding, so a frame the decoder rejects is not offered again. The
  // vector stays intact meanwhile, as nothing writes to the ring until the next intake.
  r->read_index = static_cast<uint16_t>(r->read_index + 1 == r->ring_capacity ? 0 : r->read_index + 1);
  // The first frame goes to DecoderStart, whose success is reported as kVsrContinue. From then on
  // the decoder's negative statuses pass through and anything else becomes 0.
  if (!r->decoding_started) {
    r->decoding_started = 1;
    const int32_t status = DecoderStart(r->decoder, frame);
    return status != 0 ? status : kVsrContinue;
  }
  const int32_t status = DecoderProcessFrame(r->decoder, frame);
  return status < 0 ? status : 0;
}

int32_t VsrAddSample(VsrRecognizer* r, const int16_t* samples, int32_t count) {
  if (!HasParts(r) || !r->running) return kVsrMissingPart;
  if (count < 0 || samples == nullptr) count = 0;
  int32_t decode = kVsrNoFrame;
  int32_t intake = 0;
  int32_t at = 0;
  // The body runs once even for an empty block, so frames queued earlier by VsrSampleToFeature
  // still get decoded.
  do {
    const int32_t remaining = count - at;
    const int32_t free = FreeSlots(r);
    const int64_t needed = (static_cast<int64_t>(r->held) + remaining - r->frame_size) / r->frame_step;
    int32_t take = remaining;
    // Counting the held samples against the free slots keeps the part within the ring. With 299
    // free slots and 352 held at 16000, 47488 samples are taken and complete 296 frames.
    if (free <= needed) take = r->frame_step * free - r->held;
    if (take <= 0 && remaining > 0) return kVsrRingFull;  // cannot happen: the ring is drained below
    intake = VsrSampleToFeature(r, samples + at, take);
    if (intake != 0 && intake != kVsrTimeout) return intake;
    at += take;
    for (;;) {
      const int32_t status = VsrDecodeFrame(r);
      if (status == kVsrNoFrame) break;
      decode = status;
      // An utterance too long for the decoder is restarted from scratch and the caller sees
      // kVsrContinue; the rest of this block is dropped.
      if (status == kDecoderTooLong) {
        VsrStart(r);
        return kVsrContinue;
      }
      if (status != kVsrContinue) return status;
    }
  } while (at < count);
  // A time-out is passed on when the decoder took frames and still wants more; a final decoder
  // status has already returned above and so wins over it.
  if (decode == kVsrContinue && intake == kVsrTimeout) return kVsrTimeout;
  return decode;
}

// Clearing `running` makes later audio return kVsrMissingPart until VsrStart is called, which also
// resets the decoding flag left alone here.
int32_t VsrAbort(VsrRecognizer* r) {
  if (!HasParts(r) || r->commands == nullptr) return kVsrMissingPart;
  DecoderAbort(r->decoder);
  ResetCategoryCaches(r);
  r->held = 0;
  r->first_frame_done = 0;
  r->write_index = r->read_index = 0;
  r->running = 0;
  return 0;
}

int32_t VsrSetTimeout(VsrRecognizer* r, int32_t milliseconds) {
  // 3000 ms gives 300 frames at either rate. Anything under 10 ms, or negative, gives 0 and turns
  // the limit off.
  const int64_t frames = static_cast<int64_t>(milliseconds) * r->rate / (static_cast<int64_t>(r->frame_step) * 1000);
  r->timeout = static_cast<uint16_t>(ClampFrames(frames));
  return 0;
}

int32_t VsrLanguageSet(const VsrRecognizer* r, int32_t language) {
  uint32_t languages[kVsrMaxLanguages] = {};
  const int32_t n = DecoderGetAvailableLanguage(r->decoder, languages, kVsrMaxLanguages);
  // The position found doubles as the model set index for the callers below. The second bound
  // keeps the scan inside the array should the decoder report more languages than fit.
  for (int32_t i = 0; i < n && i < kVsrMaxLanguages; ++i) {
    if (static_cast<int32_t>(languages[i]) == language) return i;
  }
  return -1;
}

int32_t VsrGetAvailableLanguage(VsrRecognizer* r, uint32_t* out, int32_t capacity) {
  if (r->commands == nullptr) return kVsrMissingPart;
  return CmdMgrGetAvailableLanguage(r->commands, out, capacity);
}

int32_t VsrGetModelID(VsrRecognizer* r, int32_t language, uint32_t* out) {
  // Cleared before the lookup, so the caller reads 0 when the language is unknown.
  if (out != nullptr) *out = 0;
  const int32_t set = VsrLanguageSet(r, language);
  if (set < 0) return kVsrNoLanguage;
  return DecoderGetPhoneModelParam(r->decoder, set, out);
}

int32_t VsrGetAdaptModelSize(VsrRecognizer* r, int32_t language) {
  const int32_t set = VsrLanguageSet(r, language);
  if (set < 0) return kVsrNoLanguage;
  return DecoderGetPhoneModelValue(r->decoder, set);
}

namespace {
// An unknown language and a missing model both come back as null, so the two callers report
// kVsrNoModel where the queries above report kVsrNoLanguage.
PhoneModel* LanguageModel(VsrRecognizer* r, int32_t language) {
  const int32_t set = VsrLanguageSet(r, language);
  if (set < 0) return nullptr;
  return ModelMgrGetPhoneModel(DecoderGetModelMgr(r->decoder), set);
}
}  // namespace

int32_t VsrGetModelType(VsrRecognizer* r, int32_t language) {
  const PhoneModel* model = LanguageModel(r, language);
  if (model == nullptr) return kVsrNoModel;
  return PhoneModelGetKind(model) != 0 ? 1 : 0;
}

int32_t VsrSetModel(VsrRecognizer* r, int32_t language, const char* path) {
  PhoneModel* model = LanguageModel(r, language);
  if (model == nullptr) return kVsrNoModel;
  // The reset comes first, so a null path just restores the unadapted means. If loading then
  // fails, the reset is not undone.
  int32_t status = PhoneModelResetSpeakerMeans(model);
  if (status == 0 && path != nullptr) status = PhoneModelLoadSpeakerMeans(model, path);
  return status;
}

int32_t VsrStateListTag(const VsrRecognizer* r) {
  uint32_t identifier = 0;
  DecoderGetPhoneModelParam(r->decoder, kGarbageSet, &identifier);
  // The halving is an integer division, so identifiers 2000 and 2001 both add 1000.
  return (kGarbageSet + 1) * 1000000 + static_cast<int32_t>(identifier / 2);
}

}  // namespace vocrel
