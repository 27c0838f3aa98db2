/*
 * Connects guidance to audio: state texts become prompts, and an audio thread pulls the prompts'
 * words as PCM. NavigationObserver builds a prompt and HandOver puts it in the queue;
 * FillPcmBuffer takes it word by word, opening each as an entry of the voice package.
 * builder_mutex_ guards the builders, queue_mutex_ the queue and decoder, ready_mutex_ the flag
 * that a prompt awaits its end. Where they nest, they are taken in that order, and new code must
 * keep to it to avoid deadlock.
 */
#include "src/sound_manager/sound_context.h"

#include "libqeld/epa/epa_reader.h"
#include "support/libutils/vorn_string.h"

namespace kj8 {
namespace sound_manager {

SoundContext::~SoundContext() { ReleaseEngineAllocations(); }

// Allocated once and never deleted, so threads still running at process exit do not meet a
// destroyed context.
SoundContext* SoundContext::ProcessContext() {
  static SoundContext* context = new SoundContext();
  return context;
}

void SoundContext::SetSpeakFunction(SpeakFunction speak) {
  std::lock_guard<std::mutex> queue(queue_mutex_);
  speak_ = std::move(speak);
}

// Decoders hold the address of pcm_, not of the storage, so an already open decoder sees the new
// buffer.
bool SoundContext::Open(uint32_t size) {
  std::lock_guard<std::mutex> queue(queue_mutex_);
  pcm_storage_.assign(size, 0);
  pcm_.data = pcm_storage_.data();
  pcm_.size = size;
  ready_ = true;
  return true;
}

bool SoundContext::Close() {
  std::lock_guard<std::mutex> queue(queue_mutex_);
  if (!ready_) return false;
  ready_ = false;
  pcm_storage_.clear();
  pcm_.data = nullptr;
  pcm_.size = 0;
  return true;
}

// Called with builder_mutex_ held. Builders missing at first use or after ReleaseEngineAllocations
// are made anew, with default state and levels.
void SoundContext::EnsureBuilders() {
  if (!guidance_) guidance_.reset(new NavigationPromptBuilder());
  if (!roadbook_) roadbook_.reset(new NavigationPromptBuilder());
}

void SoundContext::HandOver(const std::string& text) {
  std::unique_lock<std::mutex> queue(queue_mutex_);
  {
    std::lock_guard<std::mutex> ready(ready_mutex_);
    if (data_ready_) {
      data_ready_ = false;
      ready_condition_.notify_all();
    }
  }
  // Replaces the queue, so unread words of the previous prompt are dropped. An entry already
  // playing still runs to its end, as playing_ is not touched.
  queue_text_ = text;
  read_position_ = 0;
  if (hands_free_) {
    // Runs under queue_mutex_, so the function must not call back into methods that lock it, such
    // as SetSpeakFunction.
    if (speak_) speak_(queue_text_);
    // Spoken, not played: the audio thread must not pick the words up.
    read_position_ = queue_text_.size();
    return;
  }
  // The flag is raised before the queue is released: an audio thread that
  // finds the words read and the flag set must be seeing this prompt's end,
  // never an earlier snapshot of the queue next to this prompt's flag.
  if (!text.empty()) {
    std::lock_guard<std::mutex> ready(ready_mutex_);
    data_ready_ = true;
    ready_condition_.notify_all();
  }
}

void SoundContext::NavigationObserver(bool imperial, bool speak, const char* state) {
  if (!ready_) return;
  std::string prompt;
  bool selected = false;
  {
    std::lock_guard<std::mutex> builders(builder_mutex_);
    EnsureBuilders();
    guidance_->SetImperial(imperial);
    guidance_->ParseState(state);
    selected = guidance_->BuildPrompt(playing_);
    // Copied under the lock, since a later rendering overwrites the builder's buffer. The levels
    // move even when `speak` is false.
    prompt = guidance_->prompt();
  }
  if (selected && speak) HandOver(prompt);
}

// A builder of its own keeps roadbook entries from overwriting the state of the running guidance.
std::string SoundContext::TranslateRoadBookEntry(const char* entry) {
  std::lock_guard<std::mutex> builders(builder_mutex_);
  EnsureBuilders();
  return roadbook_->RenderRoadbookEntry(entry);
}

std::string SoundContext::TranslateCurrentNotification() {
  std::lock_guard<std::mutex> builders(builder_mutex_);
  EnsureBuilders();
  return guidance_->RenderCurrentNotification();
}

// Needs builder_mutex_ held and existing builders. It locks queue_mutex_ itself, so the caller
// must not hold that one.
void SoundContext::CloseVoiceLocked() {
  guidance_->CloseVoice();
  roadbook_->CloseVoice();
  std::lock_guard<std::mutex> queue(queue_mutex_);
  decoder_.reset();
  playing_ = false;
}

// The two builders and the decoder each open the package by its path. A missing or unknown
// "audio_format" leaves no decoder and fails. ready_ is false on failure, which keeps
// NavigationObserver from building prompts.
bool SoundContext::OpenVoice(const char* path) {
  std::lock_guard<std::mutex> builders(builder_mutex_);
  EnsureBuilders();
  if (ready_) {
    CloseVoiceLocked();
    ready_ = false;
  }
  if (!guidance_->OpenVoice(path) || !roadbook_->OpenVoice(path)) return false;
  libutils::VornString<> format;
  const bool has_format = guidance_->package()->GetProperty("audio_format", &format) == libqeld::kErrNone;
  std::unique_ptr<AbstractFormatDecoder> decoder;
  std::lock_guard<std::mutex> queue(queue_mutex_);
  decoder_.reset();
  playing_ = false;
  if (has_format && format.GetText() == std::string("ogg")) decoder.reset(new OggFormatDecoder(&pcm_));
  if (has_format && format.GetText() == std::string("wav")) decoder.reset(new WavFormatDecoder(&pcm_));
  if (!decoder || !decoder->Open(path)) return false;
  decoder_ = std::move(decoder);
  ready_ = true;
  return true;
}

void SoundContext::SetHandsFree(bool hands_free) {
  hands_free_ = hands_free;
  std::lock_guard<std::mutex> builders(builder_mutex_);
  EnsureBuilders();
  guidance_->SetHandsFree(hands_free);
}

// Blocks until there is something to report: the size of a delivered chunk, or -1 once per prompt
// when its words are used up. `deliver` runs under queue_mutex_ and must not re-enter methods that
// take it.
int32_t SoundContext::FillPcmBuffer(const DeliverFunction& deliver) {
  for (;;) {
    {
      std::lock_guard<std::mutex> queue(queue_mutex_);
      if (playing_ && decoder_ && pcm_.size > 0) {
        bool end = false;
        const int32_t count = decoder_->Fill(&end);
        // The end can come with the last bytes, so they are still delivered below and the next
        // call goes on to the next word. A chunk without data, or a read failure, moves on at
        // once.
        if (end) playing_ = false;
        if (count > 0) {
          deliver(pcm_.data, count);
          return count;
        }
      }
      if (read_position_ < queue_text_.size()) {
        size_t blank = queue_text_.find(' ', read_position_);
        if (blank == std::string::npos) blank = queue_text_.size();
        const std::string word = queue_text_.substr(read_position_, blank - read_position_);
        read_position_ = blank < queue_text_.size() ? blank + 1 : blank;
        // A word that is empty, from doubled blanks, or has no playable entry is skipped, and the
        // loop takes the next one.
        playing_ = decoder_ && !word.empty() && decoder_->OpenEntry(word.c_str()) > 0;
        continue;
      }
      // Every word is read. The end and the flag are judged together, under
      // both mutexes: a hand-over between the two would otherwise be taken
      // for the end of a prompt that was never played.
      std::lock_guard<std::mutex> ready(ready_mutex_);
      if (data_ready_) {
        playing_ = false;
        data_ready_ = false;
        ready_condition_.notify_all();
        return -1;
      }
    }
    // The queue lock is released by now, so HandOver can get in while this thread waits. After
    // waking, the loop examines the queue afresh.
    std::unique_lock<std::mutex> ready(ready_mutex_);
    ready_condition_.wait(ready, [this] { return data_ready_; });
  }
}

// Holds both mutexes so that neither a builder nor the decoder is in use while it is destroyed.
void SoundContext::ReleaseEngineAllocations() {
  std::lock_guard<std::mutex> builders(builder_mutex_);
  std::lock_guard<std::mutex> queue(queue_mutex_);
  decoder_.reset();
  playing_ = false;
  ready_ = false;
  guidance_.reset();
  roadbook_.reset();
}

}  // namespace sound_manager
}  // namespace kj8
