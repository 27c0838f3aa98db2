/*
 * Turns one text into PCM as a state machine: TTSFileGetWave_I looks at the instance's state, does
 * that step and sets the next state. The text is normalised and marked with breaks, then each
 * phrase passes through token, word and syllable relations, gets durations and pitch, and is
 * packed into arrays for the synthesiser. The normalised text and the packed arrays share one work
 * stack with the text at the bottom, so a phrase can be dropped without losing the text. Open an
 * instance, pass a text once, then call with a null text until a negative code comes back.
 */
#include "speech/saytone/tts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "speech/saytone/char_class.h"
#include "speech/saytone/lexicon_access.h"
#include "speech/saytone/normalize.h"
#include "speech/saytone/prosody.h"
#include "speech/saytone/saytone_tables.h"
#include "speech/saytone/utterance.h"
#include "speech/saytone/voice.h"
#include "speech/saytone/words.h"

namespace saytone {
namespace {

constexpr int32_t kWorkStack = 51200;
constexpr int32_t kMaxWordChars = 32;

// A text goes through Breaks, then Phrase, Words, Prosody, Start, Chunk and PhraseEnd. Words and
// Chunk repeat, and PhraseEnd leads back to Phrase until the tokens run out. Idle means that no
// text is loaded.
enum Step {
  kStepBreaks = 1,
  kStepPhrase = 2,
  kStepWords = 3,
  kStepProsody = 4,
  kStepStart = 6,
  kStepChunk = 7,
  kStepPhraseEnd = 8,
  kStepIdle = 9,
};

struct TTSFileInstance {
  int32_t state;
  TtsLexiconAccess lexicon;
  // Holds a pointer to the lexicon field above, so an instance must not be moved or copied once it
  // is open.
  WordLexicon words;
  ChiTTSDataMgr* manager;
  ChiSynth* synth;
  SynthControl control;
  int32_t text_type;
  // Lies on the work stack: it goes away when the stack is reset and must not be freed.
  NormText* text;
  int32_t token_position;
  int32_t phrase_count;
  // 1 closes the phrase with pause1, 2 with pause2, and 3 with no pause.
  int32_t phrase_delay;
  Relation* tokens;
  Relation* phrases;
  Relation* word_items;
  Relation* syllables;
  Item* next_word;
  Features* voice;
  Features* functions;
  SyllableArrays arrays;
  int32_t syllable_count;
  int32_t phrase_mark;  // stack marks in use before the phrase's arrays
  int16_t* output;
  int32_t output_size;
  int32_t chunks;
  int32_t pause1;
  // Also sets the size of the output buffer, see kStepStart.
  int32_t pause2;
  int32_t wave_format;
  int64_t planned;  // samples the current text's packed durations and pauses call for
  Stack* stack;
};

TTSFileInstance* g_instance = nullptr;

ChiTTSDataMgr* Manager(TTSFileInstance* t) { return t ? t->manager : nullptr; }

// Deleting a word takes it out of its phrase item's run of daughters, so the phrases have no words
// left when their turn comes. next_word points into the word relation and has to be cleared along
// with it.
void ReleasePhrase(TTSFileInstance* t) {
  delete_relation(t->syllables);
  delete_relation(t->word_items);
  delete_relation(t->phrases);
  delete_relation(t->tokens);
  t->syllables = t->word_items = t->phrases = t->tokens = nullptr;
  t->next_word = nullptr;
  t->syllable_count = 0;
}

// Abandons the current text but keeps the rate, speed and pause settings. The synthesiser was
// started on arrays in the work stack, so it is finished before the stack is reset. planned is
// left alone, which lets TtsPlannedSamples be read after the text has ended.
void Reset(TTSFileInstance* t) {
  ChiSynthFin(t->synth);
  t->synth = nullptr;
  std::free(t->output);
  t->output = nullptr;
  t->output_size = 0;
  ReleasePhrase(t);
  reset_stack(t->stack);
  t->text = nullptr;
  t->token_position = 0;
  t->phrase_count = 0;
  t->chunks = 0;
  t->state = kStepIdle;
}

// Returns 0 for an unknown code, which control 2 reports as kTtsBadFormat. kWaveVoice stands for
// whatever rate the voice header gives.
int32_t RateOfFormat(const TTSFileInstance* t, int32_t code) {
  switch (code) {
    case kWave8k: return 8000;
    case kWave11k: return 11000;
    case kWave16k: return 16000;
    case kWaveVoice: return t->manager ? t->manager->header.rate : 0;
    default: return 0;
  }
}

void* Open(void* lexicon, const void* voice, int32_t data_type, size_t size, int32_t wave_format) {
  const TtsLexiconAccess* record = static_cast<const TtsLexiconAccess*>(lexicon);
  if (!record || !record->handle || !record->get_lex_id || !record->get_pron) return nullptr;
  int32_t chinese = record->get_lex_id(record->handle, 1, 0);
  if (chinese < 0) return nullptr;
  if (wave_format != kWave8k && wave_format != kWave11k && wave_format != kWave16k && wave_format != kWaveVoice) {
    return nullptr;
  }
  // Zeroed memory matters: TTSFileClose_I also cleans up a half-built instance and must find null
  // in the fields not yet set.
  TTSFileInstance* t = static_cast<TTSFileInstance*>(std::calloc(1, sizeof(TTSFileInstance)));
  if (!t) return nullptr;
  // The record is copied, so the caller's struct may go away, but its handle and functions must
  // stay valid while the instance is open.
  t->lexicon = *record;
  t->words = WordLexicon{&t->lexicon, chinese};
  t->manager = ChiTTSDataMgr_Create(voice, data_type, size);
  t->stack = new_stack(kWorkStack);
  t->voice = new_features();
  t->functions = new_features();
  if (!t->manager || !t->stack || !t->voice || !t->functions) {
    TTSFileClose_I(t);
    return nullptr;
  }
  t->control = SynthControl{kSynthNormal, 0, 1, 0};
  TTSFileCtrl_I(t, 3, nullptr);
  int32_t value = wave_format;
  TTSFileCtrl_I(t, 2, &value);
  value = 400;
  TTSFileCtrl_I(t, 4, &value);
  value = 400;
  TTSFileCtrl_I(t, 5, &value);
  // Both tables are static because the phoneset value stores only a pointer, and deleting that
  // value does not free the phoneset.
  static const char* const kFeatureNames[] = {"cplace", "ctype", "cvox", "vtype", "vtype2", "ctype2", "vtype3",
                                              nullptr};
  static const Phoneset kPhoneset = {"ch", kFeatureNames, nullptr, ch_sylnames, "sil", kPhoneCount, nullptr};
  feat_set(t->voice, "phoneset", phoneset_val(&kPhoneset));
  feat_set_string(t->voice, "silence", "sil");
  feat_set_int(t->voice, "sample_rate", t->manager->header.rate);
  feat_set_int(t->voice, "duration_stretch", t->manager->stretch);
  feat_set_int(t->voice, "speed", 256);
  RegisterProsodyFunctions(t->functions);
  g_instance = t;
  return t;
}

// Characters that may begin a piece of text: Chinese characters, digits and currency signs.
bool Speakable(BsrWchar c) {
  return IsCjk(c) || (c >= '0' && c <= '9') || c == '$' || c == 0xA3 || c == 0xA5 || c == 0x20AC;
}

// Characters that may continue a piece but, unless Speakable accepts them too, not begin one.
bool CountedSymbol(BsrWchar c) {
  return c == 33 || c == 34 || (c >= 36 && c <= 41) || (c >= 44 && c <= 59) || c == 63 || c == 64 ||
         IsFullWidthSymbol(c) || c == ' ' || c == '|';
}

// Narrower than CountedSymbol: digits and the dollar sign are left out, so a long text is not cut
// right after one of them.
bool BreakCharacter(BsrWchar c) {
  return c == 33 || c == 34 || (c >= 37 && c <= 41) || (c >= 44 && c <= 47) || c == 58 || c == 59 || c == 63 ||
         c == 64 || IsFullWidthSymbol(c) || c == ' ' || c == '|';
}

// A clock time starting at text[i] (digits ":" digits, optionally a space
// and AM/PM): its length, or 0.
int32_t ClockLength(const BsrWchar* text, int32_t n, int32_t i) {
  int32_t j = i;
  while (j < n && text[j] >= '0' && text[j] <= '9') ++j;
  if (j == i || j >= n || text[j] != ':') return 0;
  int32_t k = j + 1;
  while (k < n && text[k] >= '0' && text[k] <= '9') ++k;
  if (k == j + 1) return 0;
  // For "12:30 PM" the digits end at index 5, the space is there and the M is at index 7, so the
  // length becomes 8. Without the suffix it is 5.
  if (k + 2 < n && text[k] == ' ' && (text[k + 2] == 'M' || text[k + 2] == 'm') &&
      (text[k + 1] == 'A' || text[k + 1] == 'a' || text[k + 1] == 'P' || text[k + 1] == 'p')) {
    k += 3;
  }
  return k - i;
}

// Builds the next phrase's relations from the normalised tokens.
bool BuildPhrase(TTSFileInstance* t) {
  NormText* text = t->text;
  int32_t first = t->token_position;
  // The caller has checked that first is a valid token. A phrase runs up to and including the
  // first token with a break above 2, or to the last token of the text.
  int32_t last = first;
  while (last < text->count - 1 && text->brk[last] <= 2) ++last;
  t->token_position = last + 1;
  t->tokens = new_relation("Token", t->voice, t->functions);
  t->phrases = new_relation("Phrase", t->voice, t->functions);
  t->word_items = new_relation("Word", t->voice, t->functions);
  t->syllables = new_relation("Syllable", t->voice, t->functions);
  if (!t->tokens || !t->phrases || !t->word_items || !t->syllables) return false;
  Item* phrase = relation_append(t->phrases);
  if (!phrase) return false;
  int32_t end_break = text->brk[last];
  // The value 3 arises only when the text ends on a weaker break, as the loop above stops early
  // only at a break above 2.
  t->phrase_delay = end_break == 3 ? 1 : end_break >= 4 ? 2 : 3;
  int32_t sub = 0;
  for (int32_t i = first; i <= last; ++i) sub += text->brk[i] == 2;
  feat_set_int(phrase->features, "type", t->text_type);
  feat_set_int(phrase->features, "delay", t->phrase_delay);
  feat_set_int(phrase->features, "sub_phrases", sub);
  feat_set_int(phrase->features, "num_phrases", t->phrase_count);
  BsrWchar joined[kMaxWordChars + 1];
  int32_t joined_len = 0;
  // Ends the word being joined and hangs it under the phrase. An empty buffer counts as success,
  // so callers need not check. wcstring_val copies the characters, which frees the buffer for the
  // next word.
  auto flush = [&](int32_t brk) {
    if (joined_len == 0) return true;
    joined[joined_len] = 0;
    Item* w = relation_append(t->word_items);
    if (!w) return false;
    feat_set(w->features, "name", wcstring_val(joined));
    if (brk > 1) feat_set_int(w->features, "break", brk);
    item_add_daughter(phrase, w);
    joined_len = 0;
    return true;
  };
  for (int32_t i = first; i <= last; ++i) {
    Item* tok = relation_append(t->tokens);
    if (!tok) return false;
    feat_set_int(tok->features, "POS", text->kind[i]);
    feat_set_int(tok->features, "len", text->length[i]);
    // An overlong token is cut to 32 characters for the word, while its "len" feature keeps the
    // full length.
    int32_t len = std::min(text->length[i], kMaxWordChars);
    // Tokens with break 0 are glued to the next one until the word would reach 32 characters. With
    // 20 joined and 12 more to come, the 20 are flushed first. A 32-character token still fits an
    // empty buffer, which has one extra slot for the terminator.
    if (joined_len + len >= kMaxWordChars && !flush(0)) return false;
    std::memcpy(joined + joined_len, text->text[i], len * sizeof(BsrWchar));
    joined_len += len;
    if (text->brk[i] > 0 && !flush(text->brk[i])) return false;
  }
  // Picks up a word that is still open because the last token has break 0.
  if (!flush(text->brk[last])) return false;
  t->next_word = t->word_items->head;
  return true;
}

// A syllable without a "pid" feature also counts as silence, because val_int gives 0 for a missing
// value.
bool IsSilence(const Item* s) { return s && val_int(feat_val(s->features, "pid")) == 0; }

// Pack the phrase's syllables into arrays taken from the work stack.
bool PackPhrase(TTSFileInstance* t) {
  int32_t n = 0;
  for (Item* s = t->syllables->head; s; s = s->next) ++n;
  // Taken before the first push, so that kStepPhraseEnd can pop these arrays and leave the text
  // beneath them in place.
  t->phrase_mark = get_stack_occupied(t->stack);
  SyllableArrays& a = t->arrays;
  a.keys = static_cast<uint16_t*>(push_stack(t->stack, sizeof(uint16_t), n));
  a.tones = static_cast<uint8_t*>(push_stack(t->stack, 1, n));
  a.durations = static_cast<uint8_t*>(push_stack(t->stack, 1, 2 * n));
  a.breaks = static_cast<uint8_t*>(push_stack(t->stack, 1, n));
  a.periods = static_cast<uint16_t*>(push_stack(t->stack, sizeof(uint16_t), kPitchPoints * n));
  if (!a.keys || !a.tones || !a.durations || !a.breaks || !a.periods) return false;
  a.capacity = n;
  t->syllable_count = PackSyllables(t->syllables, t->manager->header.rate, &a);
  for (int32_t i = 0; i < t->syllable_count; ++i) {
    if (a.keys[i] == 0) continue;  // silence: no unit, no samples
    // The two duration bytes plus 100 count in 1/1024 second. Bytes 60 and 90 give 250, which at
    // 16000 Hz is 3906 samples; speed 256 leaves that as it is and speed 153 makes it 2334.
    int64_t d = a.durations[2 * i] + a.durations[2 * i + 1] + 100;
    t->planned += static_cast<int64_t>(t->manager->speed) * (t->manager->out_rate * d / 1024) / 256;
  }
  return true;
}

// Every failure while a text is running goes through here, so the instance is idle afterwards and
// ready for a new text.
int32_t Fail(TTSFileInstance* t, int32_t code) {
  Reset(t);
  return code;
}

}  // namespace

void* TtsOpenWithSize(void* lexicon, const void* voice, size_t size, int32_t wave_format) {
  // A size of 0 is passed on as 1, so Open never gets 0 from here.
  return Open(lexicon, voice, 0, size == 0 ? 1 : size, wave_format);
}

void* TtsGlobalInstance() { return g_instance; }

int64_t TtsPlannedSamples(void* instance) {
  TTSFileInstance* t = static_cast<TTSFileInstance*>(instance);
  return t ? t->planned : 0;
}

int32_t TtsSpeed(void* instance) {
  ChiTTSDataMgr* m = Manager(static_cast<TTSFileInstance*>(instance));
  return m ? m->speed : 0;
}

}  // namespace saytone

using namespace saytone;

extern "C" {

void* TTSFileOpen_I(void* lexicon, void* voice, int32_t data_type, int32_t wave_format) {
  return Open(lexicon, voice, data_type, kUnknownSize, wave_format);
}

int32_t TTSFileCtrl_I(void* instance, int32_t code, int32_t* value) {
  TTSFileInstance* t = static_cast<TTSFileInstance*>(instance);
  if (!Manager(t)) return kTtsBadArgument;
  switch (code) {
    case 0:
      return 0;
    case 1: {
      if (!value) return kTtsBadArgument;
      // The value is a percentage of duration, so larger means slower: 100 gives 256. The limits
      // match the formula at its ends, since 60 gives 153 and 140 gives 358.
      int32_t speed = *value < 60 ? 153 : *value > 140 ? 358 : *value * 256 / 100;
      t->manager->speed = speed;
      feat_set_int(t->voice, "speed", speed);
      return 0;
    }
    case 2: {
      if (!value) return kTtsBadArgument;
      int32_t rate = RateOfFormat(t, *value);
      if (rate <= 0) return kTtsBadFormat;
      t->manager->out_rate = rate;
      t->wave_format = *value;
      return 0;
    }
    case 3:
      Reset(t);
      return 0;
    case 4:
      if (!value) return kTtsBadArgument;
      t->pause1 = *value;
      return 0;
    case 5:
      if (!value) return kTtsBadArgument;
      t->pause2 = *value;
      return 0;
    case 6:
      if (!value) return kTtsBadArgument;
      *value = t->manager->header.language;
      return 0;
    case 7:
      if (!value) return kTtsBadArgument;
      // Derived from the rate and not from the code that was set: an instance opened with
      // kWaveVoice reports kWave16k if its voice runs at 16000.
      switch (t->manager->out_rate) {
        case 8000: *value = kWave8k; return 0;
        case 11000: *value = kWave11k; return 0;
        case 16000: *value = kWave16k; return 0;
        default: return kTtsBadFormat;
      }
    default:
      return kTtsBadArgument;
  }
}

// A positive result is the number of characters to speak now; a negative one is the number to skip
// first. "abc12" gives -3, and an empty text gives 0.
int32_t TTSFileGetLegalLen_I(void* instance, const BsrWchar* text) {
  if (!instance || !text) return kTtsBadArgument;
  int32_t n = bsr_wcslen(text);
  int32_t first = 0;
  while (first < n && !Speakable(text[first])) ++first;
  if (first == n) return -n;
  if (first > 0) return -first;
  int32_t count = 0;
  while (count < n) {
    BsrWchar c = text[count];
    if (c >= '0' && c <= '9') {
      int32_t clock = ClockLength(text, n, count);
      // Taking the clock as a whole is what lets the letters of AM or PM into the piece; on their
      // own they would end it. A longer match is counted character by character.
      if (clock > 0 && clock <= 11) {
        count += clock;
        continue;
      }
    }
    if (Speakable(c) || CountedSymbol(c)) {
      ++count;
      continue;
    }
    break;
  }
  if (count < 256) return count;
  // Cuts after the last break character in positions 128 to 255, so such a piece has 129 to 256
  // characters. If there is none, the piece is 127 characters long.
  for (int32_t i = 255; i >= 128; --i) {
    if (BreakCharacter(text[i])) return i + 1;
  }
  return 127;
}

int32_t TTSFileGetWave_I(void* instance, const BsrWchar* input, int32_t type, TtsWaveCallback callback, void* user) {
  TTSFileInstance* t = static_cast<TTSFileInstance*>(instance);
  if (!Manager(t) || !callback) return kTtsBadArgument;
  if (input) {
    // A new text may arrive at any state; whatever was still running is dropped without a closing
    // callback.
    Reset(t);
    t->planned = 0;
    t->text_type = type;
    // Pushed first, so it lies below everything else that this text puts on the stack.
    t->text = static_cast<NormText*>(push_stack(t->stack, sizeof(NormText), 1));
    if (!t->text) return Fail(t, kTtsStartFailed);
    // The segmenter asks this instance's lexicon.
    int32_t n = NormalizeText(t->words, t->stack, input, type, t->text);
    if (n == kNormStackFull) return Fail(t, kTtsStartFailed);
    if (n <= 0) return Fail(t, kTtsBadArgument);
    t->state = kStepBreaks;
    return 0;
  }
  switch (t->state) {
    case kStepBreaks:
      t->phrase_count = PhraseBreaks(t->text);
      t->token_position = 0;
      t->state = kStepPhrase;
      return 0;
    case kStepPhrase:
      // The end of the text is signalled by a null buffer with -1, and the return code says the
      // same.
      if (!t->text || t->token_position >= t->text->count) {
        callback(user, nullptr, -1);
        Reset(t);
        return kTtsEnd;
      }
      if (!BuildPhrase(t)) return Fail(t, kTtsStartFailed);
      t->state = kStepWords;
      return 0;
    case kStepWords:
      if (t->next_word) {
        PronounceWord(t->words, t->next_word, t->syllables, t->text_type);
        t->next_word = t->next_word->next;
        return 0;
      }
      // Nothing in the phrase could be pronounced. No arrays have been pushed yet, so dropping the
      // relations is enough.
      if (!t->syllables->head) {
        ReleasePhrase(t);
        t->state = kStepPhrase;
        return 0;
      }
      // The phrase is given silence at both ends, unless it already has it there.
      if (!IsSilence(t->syllables->head)) AddSilence(t->syllables, true);
      if (!IsSilence(t->syllables->tail)) AddSilence(t->syllables, false);
      t->state = kStepProsody;
      return 0;
    case kStepProsody:
      PredictDurations(t->syllables, t->manager->stretch);
      PredictPitch(t->syllables);
      // Comes last because it packs the syllables that the two predictions have just worked on.
      if (!PackPhrase(t)) return Fail(t, kTtsStartFailed);
      t->state = kStepStart;
      return 0;
    case kStepStart: {
      // With pause2 at 400 and a rate of 16000 the buffer holds 6250 samples. A speed above 256
      // enlarges it in proportion, to 8740 at 358.
      int64_t chunk = static_cast<int64_t>(t->pause2) * t->manager->out_rate / 1024;
      if (t->manager->speed > 256) chunk = chunk * t->manager->speed / 256;
      int32_t size = static_cast<int32_t>(std::min<int64_t>(chunk, 1 << 20));
      t->synth = ChiSynthStart(t->manager, t->arrays.keys, t->arrays.tones, t->arrays.durations, t->arrays.breaks,
                               t->arrays.periods, t->syllable_count, &size);
      if (!t->synth) return Fail(t, kTtsStartFailed);
      // Allocated only after ChiSynthStart, which receives the address of size and may change it.
      t->output = static_cast<int16_t*>(std::calloc(size, sizeof(int16_t)));
      if (!t->output) return Fail(t, kTtsStartFailed);
      t->output_size = size;
      t->state = kStepChunk;
      return 0;
    }
    case kStepChunk: {
      int32_t n = ChiSynthNext(t->synth, t->output, t->control);
      // A negative count means the phrase is finished. Otherwise n counts 16-bit samples, hence
      // the doubling to bytes.
      if (n < 0) {
        t->state = kStepPhraseEnd;
        return 0;
      }
      ++t->chunks;
      if (callback(user, t->output, n * 2) < 0) return Fail(t, kTtsCallbackFailed);
      return 0;
    }
    case kStepPhraseEnd: {
      int32_t pause = t->phrase_delay == 1 ? t->pause1 : t->phrase_delay == 2 ? t->pause2 : 0;
      if ((t->phrase_delay == 1 || t->phrase_delay == 2) && pause > 0) {
        // A copy, so that t->control keeps its normal mode for the next phrase. The synthesiser is
        // still open here because it renders the pause as well.
        SynthControl silence = t->control;
        silence.mode = kSynthPause;
        silence.pause = pause;
        int32_t n = ChiSynthNext(t->synth, t->output, silence);
        t->planned += std::max(n, 0);
        if (n > 0 && callback(user, t->output, n * 2) < 0) return Fail(t, kTtsCallbackFailed);
        // -2 closes a phrase that ended in a pause and -1 one that did not. The buffer is not null
        // here, unlike at the end of the text.
        callback(user, t->output, -2);
      } else {
        callback(user, t->output, -1);
      }
      ChiSynthFin(t->synth);
      t->synth = nullptr;
      std::free(t->output);
      t->output = nullptr;
      ReleasePhrase(t);
      pop_stack_to(t->stack, t->phrase_mark);
      t->state = kStepPhrase;
      return 0;
    }
    default:
      callback(user, nullptr, -1);
      return kTtsEnd;
  }
}

int32_t TTSFileClose_I(void* instance) {
  TTSFileInstance* t = static_cast<TTSFileInstance*>(instance);
  if (!t) return kTtsBadArgument;
  // Must come first, as it still uses the stack that is deleted below.
  Reset(t);
  ChiTTSDataMgr_Destroy(t->manager);
  delete_features(t->voice);
  delete_features(t->functions);
  delete_stack(t->stack);
  if (g_instance == t) g_instance = nullptr;
  std::free(t);
  return 0;
}

}  // extern "C"
