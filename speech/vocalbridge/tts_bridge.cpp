// Voices of the text-to-speech engine and the run scheduler.
#include "speech/vocalbridge/tts_bridge.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <new>
#include <vector>

#include "platform/visibility.h"
#include "speech/vocalbridge/lexicon_bridge.h"
#include "speech/vocalbridge/loader.h"

namespace speech {
namespace vocalbridge {
namespace {

// Speaks a text by cutting it into runs and giving each to one of the loaded voices. BSR_TTSInit
// fills the voice slots, BSR_TTSWaveOutStart copies the text and picks the preferred voices, and
// each BSR_TTSWaveOutNext either lets the active voice go on or has NextRun choose another run.
// Samples pass from the voice directly to the caller's callback. Position, run length and state in
// the manager carry the progress between steps, so Start must precede Next. kTtsStopped marks the
// end of the text as well as a stop.
constexpr int kVoiceSwitchPauseMs = 150;
constexpr int kSkipPauseMs = 200;
constexpr int kLastSubLanguage = 20;
// The legal length assumed for a current voice that is missing.
constexpr int32_t kNoCurrentVoiceLength = -256;

// "<directory>/<format with id>" into `out`; false when it does not fit.
bool VoicePath(const char* directory, const char* format, unsigned id, char* out, size_t size) {
  char name[kLangNameSize];
  int n = snprintf(name, sizeof(name), format, id);
  // snprintf returns the length it wanted to write, so a result equal to the buffer size already
  // means a cut name.
  if (n < 0 || static_cast<size_t>(n) >= sizeof(name)) return false;
  n = snprintf(out, size, "%s/%s", directory, name);
  return n >= 0 && static_cast<size_t>(n) < size;
}

// The language id whose voice library exists in `directory`: `id` itself or
// the first of its primary language's sub-languages 0..20; 0 for none.
unsigned FindVoiceLibrary(const char* directory, unsigned id, char* path, size_t size) {
  if (VoicePath(directory, "libsaytone.%04X.so", id, path, size) && IsFileExist(path) != 0) return id;
  for (unsigned sub = 0; sub <= kLastSubLanguage; ++sub) {
    // The low ten bits hold the primary language and the bits above them the sub-language. For id
    // 0x0409 the primary part is 0x009, so the loop tries 0x0009, 0x0409, 0x0809 and so on. On
    // success `path` holds the file that was found.
    unsigned candidate = (sub << 10) | (id & 0x3FF);
    if (VoicePath(directory, "libsaytone.%04X.so", candidate, path, size) && IsFileExist(path) != 0) {
      return candidate;
    }
  }
  return 0;
}

// Also copes with a half-loaded slot, as each part is tested first. The instance is closed while
// its library code and voice data are still present; unloading or unmapping earlier would leave
// the engine's close running on memory that is gone.
void ReleaseSlot(TtsVoiceSlot* slot) {
  if (slot->library != nullptr) {
    auto close = reinterpret_cast<int32_t (*)(void*)>(dlsym(slot->library, "TTSFileClose_I"));
    if (close != nullptr && slot->instance != nullptr) close(slot->instance);
    dlclose(slot->library);
  } else if (slot->entries.close != nullptr && slot->instance != nullptr) {
    slot->entries.close(slot->instance);
  }
  // `file` tells a mapping from a block lent by the Java side: without a file, `data` is merely
  // dropped.
  if (slot->file != nullptr) {
    if (slot->data != nullptr) munmap(const_cast<void*>(slot->data), slot->size);
    fclose(slot->file);
  }
  *slot = TtsVoiceSlot();
}

// Maps the whole open file read-only and shared; false (file closed) when
// it cannot be.
bool MapVoiceFile(TtsVoiceSlot* slot) {
  bool mapped = false;
  if (fseek(slot->file, 0, SEEK_END) == 0) {
    long size = ftell(slot->file);
    // An empty file is refused here, since mmap rejects a zero length.
    if (size > 0 && fseek(slot->file, 0, SEEK_SET) == 0) {
      void* address = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_SHARED, fileno(slot->file), 0);
      if (address != MAP_FAILED) {
        slot->data = address;
        slot->size = static_cast<size_t>(size);
        mapped = true;
      }
    }
  }
  if (!mapped) {
    fclose(slot->file);
    // Cleared so that ReleaseSlot does not close the same file twice.
    slot->file = nullptr;
  }
  return mapped;
}

// Finds the voice data of language `id`: a file in the library directory,
// then in the data directory, else the Java side's block.
bool LoadVoiceData(jobject java_object, unsigned id, TtsVoiceSlot* slot) {
  char path[kLibraryPathSize];
  for (const char* directory : {LibraryDirectory(), DataDirectory()}) {
    if (directory == nullptr) continue;
    if (!VoicePath(directory, "TTS.%04X.bin", id, path, sizeof(path))) continue;
    slot->file = fopen(path, "r");
    // The first file that opens settles the search: if mapping it fails, neither the next
    // directory nor the Java side is asked.
    if (slot->file != nullptr) return MapVoiceFile(slot);
  }
  char name[kLangNameSize];
  snprintf(name, sizeof(name), "TTS.%04X.bin", id);
  int64_t address = myDataCallback(java_object, name);
  if (address <= 0) return false;
  // The Java side owns the block; its address is used whole.
  slot->data = reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
  return true;
}

template <typename T>
bool Resolve(void* library, const char* name, T* slot) {
  *slot = reinterpret_cast<T>(dlsym(library, name));
  return *slot != nullptr;
}

// Loads the voice of language number `number` into the next free slot.
void LoadVoice(TtsManager* m, jobject java_object, const char* directory, int32_t number) {
  char path[kLibraryPathSize];
  unsigned id = FindVoiceLibrary(directory, ConvertLangVSR2OS(number), path, sizeof(path));
  if (id == 0 || m->voice_count >= kTtsMaxVoices) return;
  TtsVoiceSlot* slot = &m->voices[m->voice_count];
  // RTLD_LOCAL keeps each library's symbols to itself; the voice libraries all export the same
  // names.
  slot->library = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  if (slot->library == nullptr) return;
  TtsVoiceEntries& e = slot->entries;
  // The data comes last in the chain, so nothing is mapped for a library that lacks an entry
  // point. On failure the slot is reset and voice_count stays, leaving the slot for the next
  // language.
  if (!Resolve(slot->library, "TTSFileOpen_I", &e.open) || !Resolve(slot->library, "TTSFileGetWave_I", &e.get_wave) ||
      !Resolve(slot->library, "TTSFileGetLegalLen_I", &e.get_legal_len) ||
      !Resolve(slot->library, "TTSFileCtrl_I", &e.ctrl) || !LoadVoiceData(java_object, id, slot)) {
    ReleaseSlot(slot);
    return;
  }
  // The engine gets the address of the lexicon table inside the manager, so the manager must stay
  // where it is while voices are open. The cast only drops const: a mapped file is PROT_READ, and
  // writing to it would fault.
  slot->instance = e.open(&m->lexicon, const_cast<void*>(slot->data), 0, m->wave_format);
  if (slot->instance != nullptr) {
    e.ctrl(slot->instance, 6, &slot->language);
  } else if (slot->file == nullptr) {
    ReleaseSlot(slot);
    return;
  }
  // A voice whose file did not open in the engine still holds its slot,
  // never chosen, until the release.
  ++m->voice_count;
}

void SendSilence(const TtsManager* m, int milliseconds) {
  // Bytes per millisecond of 16-bit mono: 8 samples or 16 bytes at 8000 Hz, twice that at 16000
  // Hz. A 150 ms pause at 8000 Hz is thus 2400 bytes, or 1200 zero samples. Other formats get no
  // pause.
  int bytes_per_ms = m->wave_format == kTtsWave8k ? 16 : m->wave_format == kTtsWave16k ? 32 : 0;
  if (bytes_per_ms == 0 || m->callback == nullptr) return;
  std::vector<int16_t> zeros(static_cast<size_t>(bytes_per_ms * milliseconds / 2), 0);
  m->callback(m->user, zeros.data(), bytes_per_ms * milliseconds);
}

// NextRun reads a positive answer as the number of UTF-16 units this voice can speak from the
// current position, and a negative one as a stretch it cannot.
int32_t LegalLength(const TtsManager* m, int voice) {
  const TtsVoiceSlot& v = m->voices[voice];
  return v.entries.get_legal_len(v.instance, m->text + m->position);
}

// Chooses and starts the next run (the state is -6 or an engine error).
int32_t NextRun(TtsManager* m) {
  // Steps over the previous run, even one that ended in an engine error. Start sets run_length to
  // 0, so the first run begins at the start of the text.
  m->position += m->run_length;
  if (m->position >= m->length) return BSR_TTSStop(m);
  const int32_t left = m->length - m->position;
  const int previous = m->active_voice;
  int active = -1;
  // Starting value for the search: if no voice offers better, the whole rest is skipped.
  int32_t run = -left;
  int32_t r = kNoCurrentVoiceLength;
  if (m->current_voice >= 0) {
    r = LegalLength(m, m->current_voice);
    if (r > 0) {
      active = m->current_voice;
      run = r;
    }
  }
  if (active < 0 && m->english_voice >= 0 && m->english_voice != m->current_voice) {
    int32_t r2 = LegalLength(m, m->english_voice);
    if (r2 > 0) {
      active = m->english_voice;
      run = r2;
    }
  }
  if (active < 0) {
    for (int i = 0; i < m->voice_count; ++i) {
      if (m->voices[i].instance == nullptr) continue;
      if (m->stop.load() == 1) return kTtsStopped;
      int32_t ri = LegalLength(m, i);
      // A positive answer always replaces the earlier choice, so the last voice able to speak
      // wins. Otherwise the shortest skip wins: with 10 units left and answers -7 and -3, `run`
      // ends at -3 and three units are passed over.
      if (ri > 0 || ri > run) {
        active = i;
        run = ri;
      }
    }
  }
  m->active_voice = active;
  // A voice's answer never takes a run past the text's end, and a run of
  // nothing is skipped like an unspeakable unit, so the position always
  // moves on.
  if (run > left) run = left;
  if (run <= 0) {
    m->run_length = run < 0 ? (-run > left ? left : -run) : 1;
    SendSilence(m, kSkipPauseMs);
    m->state = kTtsRunDone;
    return kTtsRunDone;
  }
  if (active != previous) SendSilence(m, kVoiceSwitchPauseMs);
  // Hands the text back as soon as the current voice can take over: if it answered -4 and another
  // voice offers 9 units, the run is cut to 4. Without a current voice, `r` is still -256 and caps
  // the run at 256 units.
  if (m->voices[active].language != m->current_language && r < 0 && run > -r) run = -r;
  m->run_length = run;
  uint16_t* end = m->text + m->position + run;
  // The engine gets no length, so a temporary zero ends the run. As `run` is at most `left`, the
  // write falls at worst on the terminator, inside the buffer.
  uint16_t saved = *end;
  *end = 0;
  const TtsVoiceSlot& v = m->voices[active];
  int32_t result = v.entries.get_wave(v.instance, m->text + m->position, m->mode, m->callback, m->user);
  *end = saved;
  m->state = result;
  return result;
}

}  // namespace

TtsManager* NewTtsManager(int32_t wave_format) {
  TtsManager* m = new (std::nothrow) TtsManager();
  if (m != nullptr) m->wave_format = wave_format;
  return m;
}

// On success ReleaseSlot later closes the instance through entries.close, if that is set; on
// failure the instance remains the caller's.
bool AttachTtsVoice(TtsManager* manager, const TtsVoiceEntries& entries, void* instance, int32_t language) {
  if (manager == nullptr || instance == nullptr || manager->voice_count >= kTtsMaxVoices) return false;
  TtsVoiceSlot& slot = manager->voices[manager->voice_count++];
  slot.entries = entries;
  slot.instance = instance;
  slot.language = language;
  return true;
}

}  // namespace vocalbridge
}  // namespace speech

using speech::vocalbridge::TtsManager;
namespace vb = speech::vocalbridge;

extern "C" {

PLATFORM_EXPORT int32_t BSR_TTSInit(jobject java_object, TtsManager** out, const char* directory,
                                    int32_t wave_format, void* lexicon) {
  // An empty directory is as unset as a null one: voices are never looked
  // for at the root.
  if (directory == nullptr || directory[0] == '\0' || out == nullptr || lexicon == nullptr) {
    return vb::kTtsBadArgument;
  }
  *out = nullptr;
  int32_t ids[vb::kTtsMaxVoices] = {};
  // The cap on `n` below keeps the loading loop inside `ids`.
  int32_t n = LexMgr_GetAvailableLanguage(lexicon, ids, vb::kTtsMaxVoices);
  // The lexicon may know more languages than it was asked for.
  if (n > vb::kTtsMaxVoices) n = vb::kTtsMaxVoices;
  TtsManager* m = vb::NewTtsManager(wave_format);
  if (m == nullptr) return vb::kTtsNoMemory;
  m->lexicon = TtsLexiconAccess{lexicon, LexMgr_GetPronString, LexMgr_GetPron, LexMgr_GetLexID,
                                LexMgr_GetCharLanguage, LexMgr_CheckLegalChar};
  for (int32_t i = 0; i < n; ++i) vb::LoadVoice(m, java_object, directory, ids[i]);
  if (m->voice_count == 0) {
    BSR_TTSRelease(m);
    return vb::kTtsNoVoice;
  }
  *out = m;
  return 0;
}

PLATFORM_EXPORT int32_t BSR_TTSRelease(TtsManager* manager) {
  if (manager == nullptr) return vb::kTtsBadArgument;
  // Goes through all slots, not just the counted ones; a default slot has nothing to release.
  for (vb::TtsVoiceSlot& slot : manager->voices) vb::ReleaseSlot(&slot);
  free(manager->text);
  delete manager;
  return 0;
}

PLATFORM_EXPORT int32_t BSR_TTSWaveOutStart(TtsManager* m, const uint16_t* text, int32_t language, int32_t mode,
                                            BsrTtsWaveCallback callback, void* user) {
  if (m == nullptr || text == nullptr || callback == nullptr) return vb::kTtsBadArgument;
  // The state stays kTtsStopped until the last lines, so if the copy cannot be allocated, Next
  // reports a stop and touches no text.
  BSR_TTSStop(m);
  m->position = 0;
  m->length = 0;
  m->run_length = 0;
  m->state = vb::kTtsStopped;
  size_t length = 0;
  while (text[length] != 0) ++length;
  m->stop = 0;
  free(m->text);
  m->text = static_cast<uint16_t*>(calloc(length + 1, sizeof(uint16_t)));
  if (m->text == nullptr) return vb::kTtsNoMemory;
  memcpy(m->text, text, length * sizeof(uint16_t));
  m->length = static_cast<int32_t>(length);
  const int32_t default_language = ConvertLangOS2VSR();
  if (language < 0) language = default_language;
  m->current_language = -1;
  m->current_voice = -1;
  m->english_voice = -1;
  for (int i = 0; i < m->voice_count; ++i) {
    int32_t number = m->voices[i].language;
    if (number == vb::kTtsEnglishLanguage) m->english_voice = i;
    // There is no break, so the last voice of the wanted language is taken, whereas the fallback
    // below takes the first. Number 0 means the engine gave no language and never matches.
    if (number != 0 && number == language) {
      m->current_voice = i;
      m->current_language = language;
    }
  }
  if (m->current_voice < 0) {
    for (int i = 0; i < m->voice_count; ++i) {
      if (m->voices[i].language != 0 && m->voices[i].language == default_language) {
        m->current_voice = i;
        m->current_language = default_language;
        break;
      }
    }
  }
  m->mode = mode;
  m->callback = callback;
  m->user = user;
  // Counting the current voice as already active avoids a switch pause before the first run when
  // it speaks that run.
  m->active_voice = m->current_voice;
  m->state = vb::kTtsRunDone;
  return 0;
}

PLATFORM_EXPORT int32_t BSR_TTSWaveOutNext(TtsManager* m) {
  if (m == nullptr) return vb::kTtsBadArgument;
  int32_t state = m->state.load();
  if (state == vb::kTtsStopped) return vb::kTtsStopped;
  if (state == vb::kTtsMore && m->active_voice >= 0) {
    const vb::TtsVoiceSlot& v = m->voices[m->active_voice];
    // A null text asks the voice to go on with the run it was given. Any state other than kTtsMore
    // or kTtsStopped leads to a new run instead.
    m->state = v.entries.get_wave(v.instance, nullptr, m->mode, m->callback, m->user);
    return m->state.load();
  }
  return vb::NextRun(m);
}

// Returns kTtsStopped on success, not 0, which lets NextRun end the text with it.
PLATFORM_EXPORT int32_t BSR_TTSStop(TtsManager* m) {
  if (m == nullptr) return vb::kTtsNoVoice;
  m->stop = 1;
  m->state = vb::kTtsStopped;
  return vb::kTtsStopped;
}

PLATFORM_EXPORT int32_t BSR_TTSFileCtrl(TtsManager* m, int32_t code, int32_t* value) {
  if (m == nullptr) return vb::kTtsBadArgument;
  int32_t result = 0;
  for (int i = 0; i < m->voice_count; ++i) {
    const vb::TtsVoiceSlot& v = m->voices[i];
    if (v.instance == nullptr) continue;
    // All voices share `value`, so for a code that writes to it the last voice's answer remains.
    // The result is the last nonzero one.
    int32_t r = v.entries.ctrl(v.instance, code, value);
    if (r != 0) result = r;
  }
  // Code 2 sets the wave format, which SendSilence needs to size its pauses.
  if (code == 2 && value != nullptr) m->wave_format = *value;
  return result;
}

PLATFORM_EXPORT int32_t BSR_TTSFileSetWavFmt(TtsManager* m, int32_t wave_format) {
  if (m == nullptr) return vb::kTtsBadArgument;
  if (m->voice_count == 0) return vb::kTtsNoVoice;
  for (const vb::TtsVoiceSlot& v : m->voices) {
    if (v.instance == nullptr) continue;
    // A fresh copy for each voice, so that whatever one engine writes back does not reach the
    // next.
    int32_t value = wave_format;
    int32_t r = v.entries.ctrl(v.instance, 2, &value);
    if (r != 0) return r;
  }
  m->wave_format = wave_format;
  return 0;
}

}  // extern "C"
