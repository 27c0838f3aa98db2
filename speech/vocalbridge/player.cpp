// The natives of com.sarvex.engine.PlayStreamMgr and the player's plain
// functions.
#include "speech/vocalbridge/player.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/android/log.h"
#include "platform/visibility.h"
#include "speech/vocalbridge/gsm_codec.h"
#include "speech/vocalbridge/jni_support.h"
#include "speech/vocalbridge/lexicon_bridge.h"
#include "speech/vocalbridge/loader.h"
#include "speech/vocalbridge/prompt_bank.h"
#include "speech/vocalbridge/rate_convert.h"
#include "speech/vocalbridge/tts_bridge.h"
#include "vocalbridge_jni_natives.h"

namespace {

using namespace speech::vocalbridge;  // NOLINT

constexpr int kSpeexFramesPerBlock = 15;
constexpr int kPcmBlock = 2048;
// Half of kPcmBlock, because upsampling doubles it: both paths deliver at most 2048 samples, or
// 4096 bytes, at a time.
constexpr int kUpsampleBlock = 1024;

VCWaveBank* g_bank = nullptr;
void* g_lexicon = nullptr;
TtsManager* g_tts = nullptr;
void* g_gsm = nullptr;
uint8_t* g_cache = nullptr;
// Bytes waiting in g_cache. Below kWaveCacheBytes between calls, because myCallback sends a full
// cache at once.
int g_cache_fill = 0;
// Set for the length of a process call, and around the data lookup in init. A JNIEnv belongs to
// one thread and g_target is a reference valid for that call only, so neither may be kept longer.
JNIEnv* g_env = nullptr;
jobject g_target = nullptr;
jmethodID g_run_callback = nullptr;
std::atomic<int> g_processing{0};
// Atomic because process occupies its thread while it plays, so a stop usually comes from another
// one. The playing loops poll it between blocks.
std::atomic<int> g_stop{0};

bool Stopped() { return g_stop.load() != 0; }

// "<directory>/<name>" when the file exists there.
bool FindIn(const char* directory, const char* name, std::string* path) {
  if (directory == nullptr) return false;
  char buffer[kLibraryPathSize];
  int length = snprintf(buffer, sizeof(buffer), "%s/%s", directory, name);
  if (length < 0 || length >= kLibraryPathSize || IsFileExist(buffer) == 0) return false;
  *path = buffer;
  return true;
}

// Looks in the library directory first and in the data directory second, the reverse of the order
// used for the recogniser models. `path` is written only on success.
bool FindDataFile(const char* name, std::string* path) {
  char lang_name[kLangNameSize];
  if (GetLangFileName(name, lang_name, sizeof(lang_name)) == 0) return false;
  return FindIn(LibraryDirectory(), lang_name, path) || FindIn(DataDirectory(), lang_name, path);
}

void ReleaseAll() {
  SpeexDecoder_Release(g_bank);
  g_bank = nullptr;
  // LexMgr_Destroy passes its handle to the library without a null check, hence the test here.
  if (g_lexicon != nullptr) LexMgr_Destroy(g_lexicon, 0);
  g_lexicon = nullptr;
  BSR_TTSRelease(g_tts);
  g_tts = nullptr;
  GSMCodec_Native_Destroy(g_gsm);
  g_gsm = nullptr;
  ResetHalvingHistory();
  free(g_cache);
  g_cache = nullptr;
  g_cache_fill = 0;
}

int GsmToCallback(int user_data, const int16_t* samples, int bytes) {
  return myCallbackOldTTS(user_data, samples, bytes);
}

int32_t SpeechToCallback(void* user, const int16_t* samples, int32_t bytes) {
  // The user pointer is no address: PlayText packs the tag into it as an integer, and it is
  // unpacked here.
  return myCallbackOldTTS(static_cast<int>(reinterpret_cast<intptr_t>(user)), samples, bytes);
}

// Code unit 0 less 'A' chooses the language number (negative: the language
// in force), unit 1 less 'A' the mode; the text follows. A shorter item
// speaks nothing.
void PlayText(JNIEnv* env, jobject value) {
  if (g_tts == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Without valid TTS handle");
    return;
  }
  WideString text(env, static_cast<jstring>(value));
  const uint16_t* units = text.get();
  if (units == nullptr) return;
  static const uint16_t kEmpty[1] = {0};
  int32_t language = -1;
  int32_t mode = 0;
  // "BA" followed by text gives language 1 and mode 0, while '@', one below 'A', gives -1. For an
  // empty string the first test fails and unit 1, past the terminator, is not read.
  if (units[0] != 0 && units[1] != 0) {
    language = units[0] - 'A';
    mode = units[1] - 'A';
    units += 2;
  } else {
    units = kEmpty;
  }
  BSR_TTSWaveOutStart(g_tts, units, language, mode, SpeechToCallback,
                      reinterpret_cast<void*>(static_cast<intptr_t>(kTagSpeech)));
  // Each step makes the engine produce more speech, which arrives through SpeechToCallback, so the
  // loop body has nothing to do.
  while (!Stopped() && BSR_TTSWaveOutNext(g_tts) != kTtsStopped) {
  }
  // Runs after a normal end as well as after a stop request.
  BSR_TTSStop(g_tts);
}

void PlayPrompt(JNIEnv* env, jobject value) {
  if (g_bank == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Without valid Speex handle");
    return;
  }
  PinnedInts key(env, static_cast<jintArray>(value), false);
  if (!key.Holds(1)) return;
  int frame = SpeexDecoder_GetWaveInit(g_bank, key.get()[0]);
  if (frame > 0) {
    std::vector<int16_t> room(static_cast<size_t>(frame) * kSpeexFramesPerBlock);
    int decoded;
    // Gathers up to 15 frames and sends them as one block; frames of 160 samples make 2400
    // samples, or 4800 bytes. A block with fewer frames means the prompt has ended and is the last
    // one sent.
    do {
      decoded = 0;
      while (decoded < kSpeexFramesPerBlock && !Stopped() &&
             SpeexDecoder_GetWaveNextBuffer(g_bank, room.data() + decoded * frame, frame) == 1) {
        ++decoded;
      }
      // On a stop the frames already gathered are dropped, not played.
      if (Stopped() || decoded == 0) break;
      myCallback(kTagPrompt, 0, reinterpret_cast<const uint8_t*>(room.data()), decoded * frame * 2);
    } while (decoded == kSpeexFramesPerBlock);
  }
  // Also reached when no frame size was given, so each init is paired with a release.
  SpeexDecoder_GetWaveRelease(g_bank);
}

void PlayGsm(JNIEnv* env, jobject value) {
  // The decoder gets a pointer into this array and reads on in each step below, so the pin has to
  // last until the loop is done.
  PinnedBytes bytes(env, static_cast<jbyteArray>(value), false);
  if (g_gsm == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Without valid GSM handle");
    return;
  }
  if (bytes.get() == nullptr) return;
  GSMCodec_Native_DecodeEx_Init(g_gsm, reinterpret_cast<const uint8_t*>(bytes.get()), 0,
                                bytes.length(), GsmToCallback, kTagGsm);
  while (!Stopped() && GSMCodec_Native_DecodeEx_Next(g_gsm) == 1) {
  }
}

// The class each item type's value must have; items of another are skipped.
const char* ValueClass(int type) {
  switch (type) {
    case 0:
    case 5:
      return "[I";
    case 1:
    case 3:
      return "java/lang/String";
    case 2:
      return "[B";
    case 4:
      return "[S";
    default:
      return nullptr;
  }
}

void PlayItem(JNIEnv* env, int type, jobject value) {
  const char* value_class = ValueClass(type);
  // The casts below are unchecked, so a value of another class must be turned away here. Unknown
  // types and null values are skipped the same way.
  if (value_class == nullptr || !IsA(env, value, value_class)) return;
  switch (type) {
    case 0:
      PlayPrompt(env, value);
      break;
    case 1:
      PlayText(env, value);
      break;
    case 2:
      PlayGsm(env, value);
      break;
    case 3: {
      std::string path;
      if (PathFromJava(env, static_cast<jstring>(value), &path)) PlayWaveFile(path.c_str());
      break;
    }
    case 4: {
      PinnedShorts samples(env, static_cast<jshortArray>(value), false);
      if (samples.get() != nullptr) {
        // The whole array is played; its length is the sample count.
        PlayPcmBuffer(reinterpret_cast<const int16_t*>(samples.get()), samples.length());
      }
      break;
    }
    case 5: {
      PinnedInts ms(env, static_cast<jintArray>(value), false);
      if (ms.Holds(1)) PlaySilence(ms.get()[0]);
      break;
    }
    default:
      break;
  }
}

// Hands `count` samples to the cache, upsampled by two when `upsample`.
void DeliverBlocks(const int16_t* samples, int count, bool upsample) {
  int block = upsample ? kUpsampleBlock : kPcmBlock;
  std::vector<int16_t> doubled(upsample ? 2 * static_cast<size_t>(block) : 0);
  for (int at = 0; at < count && !Stopped(); at += block) {
    // The last block may be short: 2500 samples without upsampling go out as 2048 and 452.
    int n = count - at < block ? count - at : block;
    if (upsample) {
      UpsampleByTwo(samples + at, n, doubled.data());
      // Each input sample becomes two of two bytes each, hence 4 * n.
      myCallback(kTagPrompt, 0, reinterpret_cast<const uint8_t*>(doubled.data()), 4 * n);
    } else {
      myCallback(kTagPrompt, 0, reinterpret_cast<const uint8_t*>(samples + at), 2 * n);
    }
  }
}

}  // namespace

extern "C" {

// Copies the block into a new Java array and passes it to runCallbackMethod. Answers that method's
// result, 0 when there is nothing to send or no play is running, and -1 when the array cannot be
// made.
PLATFORM_EXPORT int Callback2Java(const uint8_t* data, int length, int tag) {
  JNIEnv* env = g_env;
  if (env == nullptr || data == nullptr || length < 1 || g_target == nullptr ||
      g_run_callback == nullptr) {
    return 0;
  }
  jbyteArray array = env->NewByteArray(length);
  if (array == nullptr) {
    // The failed allocation leaves an exception pending, and most JNI calls are not allowed until
    // it is cleared.
    env->ExceptionClear();
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "Create jbyteArray[%d] failed", length);
    return -1;
  }
  env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte*>(data));
  jint result = env->CallIntMethod(g_target, g_run_callback, tag, array, length);
  // An exception thrown by the Java method is dropped here, so it does not end the play.
  if (env->ExceptionCheck()) env->ExceptionClear();
  // One process call can send many blocks; without this their references would pile up until it
  // returns.
  env->DeleteLocalRef(array);
  return result;
}

// Collects sound so that Java gets blocks of exactly kWaveCacheBytes. With 100 bytes of room left,
// 250 incoming bytes send one full block and the other 150 start the next, if the cache holds more
// than that. Answers the result of the last block sent, or 0 if none was. What remains at the end
// is sent by process.
PLATFORM_EXPORT int myCallback(int tag, int skip, const uint8_t* data, int length) {
  if (skip > 0 || data == nullptr || length < 1) return 0;
  // Without a cache each piece goes to Java at once, in its own size.
  if (g_cache == nullptr) return Callback2Java(data, length, tag);
  int result = 0;
  while (length > 0) {
    int room = kWaveCacheBytes - g_cache_fill;
    int n = length < room ? length : room;
    memcpy(g_cache + g_cache_fill, data, static_cast<size_t>(n));
    g_cache_fill += n;
    data += n;
    length -= n;
    if (g_cache_fill == kWaveCacheBytes) {
      // A block may hold sound from several items; it carries the tag of the piece that filled it.
      result = Callback2Java(g_cache, kWaveCacheBytes, tag);
      g_cache_fill = 0;
    }
  }
  return result;
}

PLATFORM_EXPORT int myCallbackOldTTS(int tag, const int16_t* data, int length) {
  return myCallback(tag, 0, reinterpret_cast<const uint8_t*>(data), length);
}

PLATFORM_EXPORT void PlayWaveFile(const char* path) {
  if (path == nullptr) return;
  FILE* file = fopen(path, "rb");
  if (file == nullptr) return;
  uint8_t header[44];
  if (!Stopped() && fread(header, 1, sizeof(header), file) == sizeof(header)) {
    // The sample rate sits at offset 24, low byte first: 0x80 0x3E 0 0 is 16000. Files of a rate
    // other than 8000 or 16000 play nothing.
    uint32_t rate = static_cast<uint32_t>(header[24]) | (static_cast<uint32_t>(header[25]) << 8) |
                    (static_cast<uint32_t>(header[26]) << 16) | (static_cast<uint32_t>(header[27]) << 24);
    if (rate == 8000 || rate == 16000) {
      // Bytes per read. At 8000 Hz, 2048 bytes are 1024 samples, which double to the same 4096
      // bytes a 16000 Hz read delivers.
      size_t block = rate == 16000 ? 4096 : 2048;
      std::vector<int16_t> samples(block / 2);
      std::vector<int16_t> doubled(block);
      size_t got;
      do {
        if (Stopped()) break;
        got = fread(samples.data(), 1, block, file);
        // Less than one whole sample is left; an odd last byte after whole samples is dropped by
        // the division below.
        if (got < 2) break;
        int n = static_cast<int>(got / 2);
        if (rate == 8000) {
          UpsampleByTwo(samples.data(), n, doubled.data());
          myCallback(kTagPrompt, 0, reinterpret_cast<const uint8_t*>(doubled.data()), 4 * n);
        } else {
          myCallback(kTagPrompt, 0, reinterpret_cast<const uint8_t*>(samples.data()), 2 * n);
        }
      } while (got == block);
    }
  }
  fclose(file);
}

PLATFORM_EXPORT void PlayPcmBuffer(const int16_t* samples, int count) {
  if (samples == nullptr || count < 1) return;
  // The first sample selects the path: zero sends the buffer as it is, nonzero has it upsampled by
  // two. It is itself played with the rest.
  DeliverBlocks(samples, count, samples[0] != 0);
}

PLATFORM_EXPORT void PlaySilence(int milliseconds) {
  if (milliseconds < 1) return;
  // 16 samples per millisecond, as at 16 kHz: 200 ms are 3200 samples, sent as 2048 and 1152.
  // Widened first because a long pause times 16 would overflow an int.
  int64_t count = static_cast<int64_t>(milliseconds) * 16;
  std::vector<int16_t> zeros(kPcmBlock, 0);
  for (int64_t at = 0; at < count && !Stopped(); at += kPcmBlock) {
    int n = static_cast<int>(count - at < kPcmBlock ? count - at : kPcmBlock);
    myCallback(kTagPrompt, 0, reinterpret_cast<const uint8_t*>(zeros.data()), 2 * n);
  }
}

}  // extern "C"

namespace vocalbridge_jni {
namespace PlayStreamMgr {

// Starts from nothing by releasing what an earlier init left. A part that fails is logged and the
// others are still set up, so a false answer can leave some handles usable; release frees them.
jboolean init(JNIEnv* env, jclass self) {
  ReleaseAll();
  std::string path;
  if (FindDataFile("VCWave.bin", &path)) {
    g_bank = SpeexDecoder_Init(path.c_str(), nullptr, 0);
  } else {
    // The Java side is asked for the same language-specific name that was looked for in the
    // directories.
    char name[kLangNameSize] = {};
    GetLangFileName("VCWave.bin", name, sizeof(name));
    JNIEnv* previous = g_env;
    g_env = env;
    int64_t address = myDataCallback(static_cast<jobject>(self), name);
    g_env = previous;
    if (address > 0) {
      // The Java side owns the whole file and its extent; the address is
      // used whole.
      g_bank = SpeexDecoder_Init(nullptr, reinterpret_cast<const void*>(static_cast<uintptr_t>(address)),
                                 SIZE_MAX);
    } else {
      __android_log_print(ANDROID_LOG_WARN, kTagPlayStream, "Fail to get asset-bin address for %s.", name);
    }
  }
  if (g_bank == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "open VCWave-Speex codec handle fail!");
  }
  // Created before the speech engine, which takes the lexicon as an argument and is not tried
  // without one.
  g_lexicon = LexMgr_Create();
  if (g_lexicon != nullptr) {
    // The convert file is optional: its absence is not logged and the result of loading it does
    // not affect the answer.
    if (FindDataFile("LexMgr.ini", &path)) LexMgr_LoadConvertFile(g_lexicon, path.c_str());
  } else {
    __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "open LexMgr handle fail!");
  }
  if (g_lexicon != nullptr) {
    // The data directory is tried only when the library directory gave no engine.
    for (const char* directory : {LibraryDirectory(), DataDirectory()}) {
      if (g_tts == nullptr && directory != nullptr && directory[0] != '\0') {
        BSR_TTSInit(static_cast<jobject>(self), &g_tts, directory, kTtsWave16k, g_lexicon);
      }
    }
  }
  if (g_tts == nullptr) __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "can't get handle of TTS.");
  g_gsm = GSMCodec_Native_Create();
  if (g_gsm == nullptr) __android_log_print(ANDROID_LOG_ERROR, kTagPlayStream, "open GSMCodec handle fail!");
  // A failed allocation does not fail init, since myCallback can work without the cache.
  if (g_cache == nullptr) g_cache = static_cast<uint8_t*>(calloc(kWaveCacheBytes, 1));
  g_cache_fill = 0;
  g_processing = 0;
  return g_bank != nullptr && g_lexicon != nullptr && g_tts != nullptr && g_gsm != nullptr;
}

// Plays the items in order on the calling thread and returns when they are done or stopped. The
// array holds pairs: an int array whose first element is the type, then the value.
jboolean process(JNIEnv* env, jclass self, jobjectArray items) {
  int expected = 0;
  // Only one play runs at a time; a second call leaves before it touches any shared state.
  if (!g_processing.compare_exchange_strong(expected, 1)) return JNI_FALSE;
  // The callback is looked up as an instance method on the class of `self`, so `self` has to be an
  // object of that class, whatever its declared type.
  jclass type = env->GetObjectClass(static_cast<jobject>(self));
  g_run_callback = env->GetMethodID(type, "runCallbackMethod", "(I[BI)I");
  // A missing method leaves a null id and a pending error. With the error cleared the play goes
  // on, but Callback2Java sends nothing.
  env->ExceptionClear();
  env->DeleteLocalRef(type);
  g_target = static_cast<jobject>(self);
  g_env = env;
  // Forgets a stop that came before this play; it does not cancel one that has yet to start.
  g_stop = 0;
  // Drops what a stopped play may have left in the cache, so it is not heard at the start of this
  // one.
  g_cache_fill = 0;
  ResetHalvingHistory();
  // An odd last element has no partner and is ignored: 5 elements make 2 pairs.
  jsize pairs = items == nullptr ? 0 : env->GetArrayLength(items) / 2;
  for (jsize k = 0; k < pairs && !Stopped(); ++k) {
    jobject kind = env->GetObjectArrayElement(items, 2 * k);
    jobject value = env->GetObjectArrayElement(items, 2 * k + 1);
    int item_type = -1;
    if (IsA(env, kind, "[I")) {
      // The inner scope unpins the array before the item plays and before its reference is
      // deleted.
      PinnedInts t(env, static_cast<jintArray>(kind), false);
      if (t.Holds(1)) item_type = t.get()[0];
    }
    if (item_type >= 0) PlayItem(env, item_type, value);
    // Frees the two references per pair, so a long list does not fill the local reference table.
    if (kind != nullptr) env->DeleteLocalRef(kind);
    if (value != nullptr) env->DeleteLocalRef(value);
  }
  // The last block is usually not full, so it goes out with its real length. After a stop it is
  // dropped.
  if (!Stopped() && g_cache != nullptr && g_cache_fill > 0) {
    Callback2Java(g_cache, g_cache_fill, kTagSpeech);
    g_cache_fill = 0;
  }
  // Read before g_processing is cleared, since the next play resets g_stop.
  bool finished = !Stopped();
  // Target and environment are cleared before g_processing: the other way round, a play starting
  // on another thread could have its own values wiped.
  g_target = nullptr;
  g_env = nullptr;
  g_processing = 0;
  return finished ? JNI_TRUE : JNI_FALSE;
}

// Only raises the flag and does not wait; the play ends at its next check and process then answers
// false.
void stop(JNIEnv*, jclass) { g_stop = 1; }

// Frees the handles a running play uses, so it must not be called before process has returned.
void release(JNIEnv*, jclass) { ReleaseAll(); }

jboolean isProcessing(JNIEnv*, jclass) { return g_processing.load() != 0 ? JNI_TRUE : JNI_FALSE; }

jlong getLinuxAddress(JNIEnv* env, jclass, jobject buffer) { return DirectAddress(env, buffer); }

}  // namespace PlayStreamMgr
}  // namespace vocalbridge_jni
