// The text-to-speech bridge over the real Chinese voice (libsaytone copied
// under language-specific names, with voice data written by the test kit),
// a stand-in English voice, and the real or a stand-in lexicon manager:
// which voices are found and loaded, what stays mapped, and how a text is
// split into runs with pauses between them. The scheduler's own rules are
// also driven with in-process voices that answer whatever a case needs.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "speech/vocalbridge/lexicon_bridge.h"
#include "speech/vocalbridge/loader.h"
#include "speech/vocalbridge/tts_bridge.h"
#include "tests/speech/vocalbridge/bridge_fixture.h"
#include "tools/testkit/speech/tts_voice_writer.h"

namespace {

namespace vb = speech::vocalbridge;
using vocalbridge_test::Mapped;
using vocalbridge_test::OpenFile;

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// What a voice or the bridge handed to the callback: each call's size and
// whether it was all zeros.
struct Chunk {
  int bytes;
  bool zeros;
};
int32_t Record(void* user, const int16_t* samples, int32_t bytes) {
  bool zeros = true;
  for (int32_t i = 0; i < bytes / 2; ++i) zeros = zeros && samples[i] == 0;
  static_cast<std::vector<Chunk>*>(user)->push_back({bytes, zeros});
  return 0;
}

// Pauses the bridge inserts: all-zero chunks of 150 ms or 200 ms at 16 kHz.
std::vector<int> Pauses(const std::vector<Chunk>& chunks) {
  std::vector<int> out;
  for (const Chunk& c : chunks) {
    if (c.zeros && (c.bytes == 4800 || c.bytes == 6400)) out.push_back(c.bytes);
  }
  return out;
}

int Spoken(const std::vector<Chunk>& chunks) {
  int bytes = 0;
  for (const Chunk& c : chunks) bytes += c.zeros ? 0 : c.bytes;
  return bytes;
}

class TtsBridgeTest : public vocalbridge_test::BridgeDirectories {
 protected:
  void TearDown() override {
    if (manager_ != nullptr) BSR_TTSRelease(manager_);
    if (lexicon_ != nullptr) LexMgr_Destroy(lexicon_, 0);
    unsetenv("FAKE_LEX_LANGUAGES");
    BridgeDirectories::TearDown();
  }
  // The lexicon manager: the real one, or the stand-in with `languages`.
  void OpenLexicon(const char* languages = nullptr) {
    if (languages != nullptr) setenv("FAKE_LEX_LANGUAGES", languages, 1);
    std::filesystem::copy_file(languages != nullptr ? FAKE_LEXBANK_LIBRARY : LEXBANK_LIBRARY,
                               libraries_ + "/liblexbank.0409.so");
    lexicon_ = LexMgr_Create();
    ASSERT_NE(lexicon_, nullptr);
  }
  // The Chinese voice as language `id`, its data in the data directory.
  void InstallChinese(const char* id, int language = 1) {
    std::filesystem::copy_file(SAYTONE_LIBRARY, libraries_ + "/libsaytone." + id + ".so");
    testkit::TtsVoice voice = testkit::SyntheticTtsVoice(1, 16000);
    voice.language = language;
    WriteFile(data_ + "/TTS." + id + ".bin", testkit::WriteTtsVoice(voice));
  }
  void InstallEnglish() {
    std::filesystem::copy_file(FAKE_VOICE_LIBRARY, libraries_ + "/libsaytone.0409.so");
    WriteFile(libraries_ + "/TTS.0409.bin", {'E', 'N', 0, 0});
  }
  int32_t Init() { return BSR_TTSInit(nullptr, &manager_, libraries_.c_str(), vb::kTtsWave16k, lexicon_); }

  // Speaks `text` to the end (bounded), recording every chunk.
  std::vector<Chunk> Speak(const std::u16string& text, int32_t language) {
    std::vector<Chunk> chunks;
    EXPECT_EQ(BSR_TTSWaveOutStart(manager_, reinterpret_cast<const uint16_t*>(text.c_str()), language, 0, Record,
                                  &chunks),
              0);
    int32_t state = 0;
    for (int steps = 0; steps < 100000 && (state = BSR_TTSWaveOutNext(manager_)) != vb::kTtsStopped; ++steps) {
    }
    EXPECT_EQ(state, vb::kTtsStopped);
    return chunks;
  }

  void* lexicon_ = nullptr;
  vb::TtsManager* manager_ = nullptr;
};

TEST_F(TtsBridgeTest, ALanguageWithoutAVoiceIsSkipped) {
  OpenLexicon("1,4,7");  // Chinese, English and a language without a voice
  InstallChinese("0404");
  InstallEnglish();
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(manager_->voice_count, 2);
  EXPECT_EQ(manager_->voices[0].language, 1);
  EXPECT_EQ(manager_->voices[1].language, 4);
  EXPECT_TRUE(Mapped(data_ + "/TTS.0404.bin"));
  EXPECT_TRUE(Mapped(libraries_ + "/TTS.0409.bin"));  // the library directory comes first
  EXPECT_TRUE(Mapped(libraries_ + "/libsaytone.0404.so"));
  EXPECT_EQ(BSR_TTSRelease(manager_), 0);
  manager_ = nullptr;
  for (const char* path : {"/TTS.0404.bin", "/libsaytone.0404.so"}) {
    EXPECT_FALSE(Mapped(data_ + path)) << path;
    EXPECT_FALSE(Mapped(libraries_ + path)) << path;
  }
  EXPECT_FALSE(OpenFile(data_ + "/TTS.0404.bin"));
  EXPECT_FALSE(OpenFile(libraries_ + "/TTS.0409.bin"));
}

TEST_F(TtsBridgeTest, AnotherSubLanguageOfTheSameLanguageIsFound) {
  OpenLexicon("2");  // Chinese (PRC), 0x0804
  InstallChinese("0C04", 2);
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(manager_->voice_count, 1);
  EXPECT_EQ(manager_->voices[0].language, 2);
  EXPECT_TRUE(Mapped(libraries_ + "/libsaytone.0C04.so"));
  EXPECT_TRUE(Mapped(data_ + "/TTS.0C04.bin"));
}

TEST_F(TtsBridgeTest, WhatInitRefuses) {
  OpenLexicon("1,4");
  vb::TtsManager* m = reinterpret_cast<vb::TtsManager*>(1);
  EXPECT_EQ(BSR_TTSInit(nullptr, nullptr, libraries_.c_str(), vb::kTtsWave16k, lexicon_), vb::kTtsBadArgument);
  EXPECT_EQ(BSR_TTSInit(nullptr, &m, nullptr, vb::kTtsWave16k, lexicon_), vb::kTtsBadArgument);
  EXPECT_EQ(BSR_TTSInit(nullptr, &m, "", vb::kTtsWave16k, lexicon_), vb::kTtsBadArgument);
  EXPECT_EQ(BSR_TTSInit(nullptr, &m, libraries_.c_str(), vb::kTtsWave16k, nullptr), vb::kTtsBadArgument);
  EXPECT_EQ(BSR_TTSInit(nullptr, &m, libraries_.c_str(), vb::kTtsWave16k, lexicon_), vb::kTtsNoVoice);
  EXPECT_EQ(m, nullptr);
  // A voice library with empty voice data, or none: still no voice.
  std::filesystem::copy_file(SAYTONE_LIBRARY, libraries_ + "/libsaytone.0404.so");
  WriteFile(data_ + "/TTS.0404.bin", {});
  InstallEnglish();
  std::filesystem::remove(libraries_ + "/TTS.0409.bin");
  EXPECT_EQ(Init(), vb::kTtsNoVoice);
  EXPECT_FALSE(OpenFile(data_ + "/TTS.0404.bin"));
  EXPECT_EQ(BSR_TTSRelease(nullptr), vb::kTtsBadArgument);
  EXPECT_EQ(BSR_TTSStop(nullptr), vb::kTtsNoVoice);
  EXPECT_EQ(BSR_TTSWaveOutNext(nullptr), vb::kTtsBadArgument);
  EXPECT_EQ(BSR_TTSFileCtrl(nullptr, 2, nullptr), vb::kTtsBadArgument);
  EXPECT_EQ(BSR_TTSFileSetWavFmt(nullptr, vb::kTtsWave8k), vb::kTtsBadArgument);
}

TEST_F(TtsBridgeTest, VoiceDataTheEngineRefusesKeepsItsSlotUnused) {
  OpenLexicon("1,4");
  std::filesystem::copy_file(SAYTONE_LIBRARY, libraries_ + "/libsaytone.0404.so");
  WriteFile(data_ + "/TTS.0404.bin", std::vector<uint8_t>(300, 0x11));  // no voice header
  InstallEnglish();
  ASSERT_EQ(Init(), 0);
  EXPECT_EQ(manager_->voice_count, 2);
  EXPECT_EQ(manager_->voices[0].instance, nullptr);
  EXPECT_TRUE(Mapped(data_ + "/TTS.0404.bin"));  // held until the release
  std::vector<Chunk> chunks = Speak(u"\u4f60\u597dhello", 1);
  EXPECT_EQ(Pauses(chunks), (std::vector<int>{6400}));  // Chinese has no voice: skipped
  EXPECT_EQ(Spoken(chunks), 5 * 320);
}

TEST_F(TtsBridgeTest, MixedTextPausesAtEachVoiceChangeAndEachUnspeakableStretch) {
  OpenLexicon();
  InstallChinese("0404");
  InstallEnglish();
  ASSERT_EQ(Init(), 0);
  ASSERT_EQ(manager_->voice_count, 2);
  // Chinese, English, Chinese, two snowmen no voice speaks, Chinese.
  std::vector<Chunk> chunks = Speak(u"\u4f60\u597dhello\u4f60\u597d\u2603\u2603\u518d\u898b", 1);
  EXPECT_EQ(Pauses(chunks), (std::vector<int>{4800, 4800, 6400}));
  EXPECT_GT(Spoken(chunks), 5 * 320);  // the Chinese voice spoke too
  // With English current, the Chinese text goes to the Chinese voice, and
  // back at the English word.
  chunks = Speak(u"hello\u4f60\u597dworld", 4);
  EXPECT_EQ(Pauses(chunks), (std::vector<int>{4800, 4800}));
  // A negative language takes the language id in force (0x0409: English).
  chunks = Speak(u"hello", -1);
  EXPECT_EQ(manager_->current_language, 4);
  EXPECT_EQ(Pauses(chunks), (std::vector<int>{}));
  EXPECT_EQ(Spoken(chunks), 5 * 320);
}

TEST_F(TtsBridgeTest, StopDuringTextEndsIt) {
  OpenLexicon();
  InstallChinese("0404");
  ASSERT_EQ(Init(), 0);
  std::vector<Chunk> chunks;
  std::u16string text = u"\u4eca\u5929\u5929\u6c23\u5f88\u597d";
  ASSERT_EQ(BSR_TTSWaveOutStart(manager_, reinterpret_cast<const uint16_t*>(text.c_str()), 1, 0, Record, &chunks), 0);
  EXPECT_EQ(BSR_TTSWaveOutNext(manager_), 0);
  EXPECT_EQ(BSR_TTSStop(manager_), vb::kTtsStopped);
  EXPECT_EQ(BSR_TTSWaveOutNext(manager_), vb::kTtsStopped);
  // Format control reaches every voice; an unknown format is the engine's error.
  int32_t format = vb::kTtsWave8k;
  EXPECT_EQ(BSR_TTSFileCtrl(manager_, 2, &format), 0);
  EXPECT_EQ(manager_->wave_format, vb::kTtsWave8k);
  EXPECT_EQ(BSR_TTSFileSetWavFmt(manager_, 1234), -7);
  EXPECT_EQ(manager_->wave_format, vb::kTtsWave8k);
  EXPECT_EQ(BSR_TTSFileSetWavFmt(manager_, vb::kTtsWave16k), 0);
  EXPECT_EQ(manager_->wave_format, vb::kTtsWave16k);
}

// In-process voices whose legal lengths come from a script, one answer per
// call; their speech is one non-zero chunk per run.
struct ScriptedVoice {
  std::vector<int32_t> answers;
  size_t next = 0;
  std::vector<std::u16string> runs;
  int32_t wave_result = vb::kTtsRunDone;
};
int32_t ScriptedLegal(void* instance, const uint16_t*) {
  auto* v = static_cast<ScriptedVoice*>(instance);
  return v->next < v->answers.size() ? v->answers[v->next++] : 1;
}
int32_t ScriptedWave(void* instance, const uint16_t* text, int32_t, BsrTtsWaveCallback callback, void* user) {
  auto* v = static_cast<ScriptedVoice*>(instance);
  if (text == nullptr) return vb::kTtsRunDone;
  v->runs.push_back(reinterpret_cast<const char16_t*>(text));
  int16_t sample = 1;
  callback(user, &sample, 2);
  return v->wave_result;
}

TEST(TtsScheduler, RunsNeverPassTheTextsEndAndEveryStepMovesOn) {
  struct Case {
    const char* what;
    std::vector<int32_t> answers;
    int32_t wave_result;
    std::vector<std::u16string> runs;
    int pauses;
  };
  const Case kCases[] = {
      {"a run longer than the text is cut at its end", {50}, vb::kTtsRunDone, {u"abcd"}, 0},
      {"no voice speaks the rest: it is skipped whole", {-50, -50}, vb::kTtsRunDone, {}, 1},
      {"an answer of 0 skips one unit", {0, 0, 2}, vb::kTtsRunDone, {u"bc", u"d"}, 1},
      {"engine errors move on to the next run", {1, 1, 1, 1}, -7, {u"a", u"b", u"c", u"d"}, 0},
  };
  for (const Case& c : kCases) {
    vb::TtsManager* m = vb::NewTtsManager(vb::kTtsWave16k);
    ScriptedVoice voice;
    voice.answers = c.answers;
    voice.wave_result = c.wave_result;
    vb::TtsVoiceEntries entries;
    entries.get_legal_len = ScriptedLegal;
    entries.get_wave = ScriptedWave;
    ASSERT_TRUE(vb::AttachTtsVoice(m, entries, &voice, 7));
    std::vector<Chunk> chunks;
    ASSERT_EQ(BSR_TTSWaveOutStart(m, reinterpret_cast<const uint16_t*>(u"abcd"), 7, 0, Record, &chunks), 0);
    int steps = 0;
    while (BSR_TTSWaveOutNext(m) != vb::kTtsStopped && ++steps < 100) {
    }
    EXPECT_LT(steps, 100) << c.what;
    EXPECT_EQ(voice.runs, c.runs) << c.what;
    EXPECT_EQ(Pauses(chunks).size(), static_cast<size_t>(c.pauses)) << c.what;
    BSR_TTSRelease(m);
  }
}

TEST(TtsScheduler, AVoiceOfAnotherLanguageHandsBackWhereTheCurrentOneCanSpeak) {
  vb::TtsManager* m = vb::NewTtsManager(vb::kTtsWave8k);
  ScriptedVoice current;
  ScriptedVoice other;
  // The current voice cannot speak two units (asked first and again over
  // all voices), then speaks three; the English voice says no when asked as
  // English, then five units when asked over all voices.
  current.answers = {-2, -2, 3};
  other.answers = {-1, 5};
  vb::TtsVoiceEntries entries;
  entries.get_legal_len = ScriptedLegal;
  entries.get_wave = ScriptedWave;
  ASSERT_TRUE(vb::AttachTtsVoice(m, entries, &current, 1));
  ASSERT_TRUE(vb::AttachTtsVoice(m, entries, &other, vb::kTtsEnglishLanguage));
  std::vector<Chunk> chunks;
  ASSERT_EQ(BSR_TTSWaveOutStart(m, reinterpret_cast<const uint16_t*>(u"xxabc"), 1, 0, Record, &chunks), 0);
  while (BSR_TTSWaveOutNext(m) != vb::kTtsStopped) {
  }
  // The English voice's five units are cut to the two the current voice
  // could not speak; at 8 kHz a change of voice is 150 ms of 16 bytes.
  EXPECT_EQ(other.runs, (std::vector<std::u16string>{u"xx"}));
  EXPECT_EQ(current.runs, (std::vector<std::u16string>{u"abc"}));
  int switches = 0;
  for (const Chunk& c : chunks) switches += c.zeros && c.bytes == 2400 ? 1 : 0;
  EXPECT_EQ(switches, 2);
  BSR_TTSRelease(m);
}

}  // namespace
