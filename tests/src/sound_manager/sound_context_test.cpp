/*
 * Runs the path from a navigation state to PCM bytes, with the navigation side and the audio side
 * on separate threads in two of the tests. NavigationObserver builds a prompt and hands over its
 * words; FillPcmBuffer decodes them from the voice package chunk by chunk, waits while no prompt
 * has been handed over, and returns -1 at the end of one. The fixture opens the context first and
 * the voice package second, and both threads then share that one context.
 */
#include "src/sound_manager/sound_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/epa_writer.h"
#include "tools/testkit/app/prompt_table_writer.h"
#include "tools/harness/scratch_dir.h"
#include "tools/testkit/speech/wav_writer.h"

namespace kj8 {
namespace sound_manager {
namespace {

// 80 m at 20 m/s is four seconds, close enough for the prompt without a distance, so the words are
// just those of the table. Since the text names its instruction, it can be handed over repeatedly
// and is spoken again.
constexpr char kNow[] = "{route_instruction:\"Three\",speed:20,distance_to_instruction:80}";

std::vector<uint8_t> Tone(uint8_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  // The bytes wrap at 256. The words start at 97, 98 and 99 for a, b and c, so two of them differ
  // at every index and a swapped word shows up in the comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 3);
  return bytes;
}

class SoundContextTest : public libqeld::memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    context_.reset(new SoundContext());
    formats::EpaWriter archive;
    archive.AddProperty("audio_format", "wav");
    // Key 3 serves the queued prompts and key 2 the hands-free test.
    archive.AddEntry("Three", testkit::PromptTableWriter().Add(3, "a b c").Add(2, "a b c").Build());
    archive.AddEntry("Two", testkit::PromptTableWriter().Add(3, "c a").Build());
    for (const char* word : {"a", "b", "c"}) {
      testkit::WavWriter wav;
      wav.data = Tone(static_cast<uint8_t>(word[0]), 700);
      // Only the samples are kept for comparison; the package entry also has the WAV header, which
      // must not be played.
      words_[word] = wav.data;
      archive.AddEntry(word, wav.Build());
    }
    path_ = dir_.File("voice.epa");
    ASSERT_TRUE(archive.WriteFile(path_));
    ASSERT_TRUE(context_->Open(256));
    ASSERT_TRUE(context_->OpenVoice(path_.c_str()));
  }
  void TearDown() override {
    context_.reset();
    MemoryManagerFixture::TearDown();
  }

  // Every chunk until -1.
  std::vector<uint8_t> Drain() {
    std::vector<uint8_t> out;
    for (;;) {
      // The chunk is copied inside the callback. With no prompt handed over this call waits, so
      // Drain needs one beforehand or from another thread.
      const int32_t n = context_->FillPcmBuffer(
          [&](const uint8_t* bytes, int32_t count) { out.insert(out.end(), bytes, bytes + count); });
      if (n == -1) return out;
      EXPECT_GT(n, 0);
    }
  }

  std::vector<uint8_t> Words(std::initializer_list<const char*> names) {
    std::vector<uint8_t> out;
    for (const char* name : names) out.insert(out.end(), words_[name].begin(), words_[name].end());
    return out;
  }

  harness::ScratchDir dir_{"kj8_sound_"};
  std::string path_;
  std::map<std::string, std::vector<uint8_t>> words_;
  std::unique_ptr<SoundContext> context_;
};

TEST_F(SoundContextTest, PlaysWordsThenEndsThePrompt) {
  context_->NavigationObserver(false, true, kNow);
  EXPECT_EQ(Words({"a", "b", "c"}), Drain());
}

TEST_F(SoundContextTest, AudioThreadWaitsForTheHandOver) {
  // The hand-over races the audio thread's first look at the empty queue;
  // every round must play the whole prompt, never end it unplayed.
  for (int round = 0; round < 2000; ++round) {
    std::vector<uint8_t> played;
    // The thread writes to played by reference, so it is joined before the round ends and the
    // comparison reads it.
    std::thread audio([&] { played = Drain(); });
    context_->NavigationObserver(false, true, kNow);
    audio.join();
    ASSERT_EQ(Words({"a", "b", "c"}), played) << "round " << round;
  }
}

TEST_F(SoundContextTest, HandOverMidPromptReplacesTheRemainingWords) {
  context_->NavigationObserver(false, true, kNow);
  std::vector<uint8_t> out;
  ASSERT_GT(context_->FillPcmBuffer([&](const uint8_t* b, int32_t n) { out.insert(out.end(), b, b + n); }), 0);
  context_->NavigationObserver(false, true, "{route_instruction:\"Two\",distance_to_instruction:80}");
  const std::vector<uint8_t> rest = Drain();
  out.insert(out.end(), rest.begin(), rest.end());
  // The word already begun is played to its end, then b and c give way to the new prompt: a, then
  // c a.
  EXPECT_EQ(Words({"a", "c", "a"}), out);
}

TEST_F(SoundContextTest, HandsFreeSpeaksInsteadOfQueueing) {
  std::vector<std::string> spoken;
  context_->SetSpeakFunction([&](const std::string& text) { spoken.push_back(text); });
  context_->SetHandsFree(true);
  context_->NavigationObserver(false, true, kNow);
  // The whole text arrives as one string, and before NavigationObserver returns, so the vector
  // needs no lock.
  EXPECT_EQ(std::vector<std::string>{"a b c"}, spoken);
  context_->SetHandsFree(false);
  context_->NavigationObserver(false, true, kNow);
  EXPECT_EQ(Words({"a", "b", "c"}), Drain());
}

TEST_F(SoundContextTest, OpenVoiceWhilePlayingSwapsTheDecoderSafely) {
  // stop tells the audio thread to leave its loop, and done reports that it has. Two flags are
  // needed because stop is read only between calls, and a call may be waiting for a prompt;
  // joining right after setting stop could hang.
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::thread audio([&] {
    while (!stop) context_->FillPcmBuffer([](const uint8_t*, int32_t) {});
    done = true;
  });
  for (int i = 0; i < 20; ++i) {
    context_->NavigationObserver(false, true, kNow);
    ASSERT_TRUE(context_->OpenVoice(path_.c_str()));
  }
  stop = true;
  // The audio thread may be waiting for a prompt: keep handing over until it
  // has seen the stop.
  while (!done) {
    context_->NavigationObserver(false, true, kNow);
    std::this_thread::yield();
  }
  audio.join();
}

}  // namespace
}  // namespace sound_manager
}  // namespace kj8
