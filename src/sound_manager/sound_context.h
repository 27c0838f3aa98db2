// SoundContext: the navigation voice of the process. The application feeds
// it the navigation state; it builds the prompt (guidance builder), queues
// its words and, on the audio thread's requests, decodes the sound entry of
// each word into the PCM buffer. In hands-free mode the prompt text goes to
// the application's text-to-speech instead (the speak function).
//
// Locks: the queue mutex guards the queue text, its read position, the
// decoder and the PCM buffer (an open voice is swapped only under it, so a
// decoder in use is never freed); the ready mutex guards the data-ready flag
// with its condition variable. The queue mutex is always taken before the
// ready mutex. FillPcmBuffer blocks on the condition while nothing is
// queued; every other call returns at once (the speak function runs with
// the queue mutex held).
//
// The builders and the decoder allocate through the engine's memory
// manager; ReleaseEngineAllocations drops them (they are made again by the
// next OpenVoice).
#ifndef SRC_SOUND_MANAGER_SOUND_CONTEXT_H_
#define SRC_SOUND_MANAGER_SOUND_CONTEXT_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/sound_manager/format_decoder.h"
#include "src/sound_manager/navigation_prompt_builder.h"

namespace kj8 {
namespace sound_manager {

class SoundContext {
 public:
  // Hands a prompt text to text-to-speech.
  using SpeakFunction = std::function<void(const std::string&)>;
  // Receives the PCM bytes of one FillPcmBuffer call, under the queue mutex.
  using DeliverFunction = std::function<void(const uint8_t* bytes, int32_t count)>;

  SoundContext() = default;
  ~SoundContext();
  SoundContext(const SoundContext&) = delete;
  SoundContext& operator=(const SoundContext&) = delete;

  // The context of the process (never destroyed).
  static SoundContext* ProcessContext();

  void SetSpeakFunction(SpeakFunction speak);

  // A PCM buffer of `size` bytes; ready.
  bool Open(uint32_t size);
  // Not ready, no buffer; false when it was not ready.
  bool Close();
  bool IsReady() const { return ready_.load(); }

  // Parses the state, builds the prompt and, with `speak`, hands it over.
  void NavigationObserver(bool imperial, bool speak, const char* state);
  std::string TranslateRoadBookEntry(const char* entry);
  std::string TranslateCurrentNotification();
  bool OpenVoice(const char* path);
  void SetHandsFree(bool hands_free);

  // A positive count of PCM bytes (given to `deliver`), or -1 once at the end
  // of each prompt; blocks while nothing is queued.
  int32_t FillPcmBuffer(const DeliverFunction& deliver);

  // Drops the builders and the decoder (engine memory); not ready.
  void ReleaseEngineAllocations();

 private:
  void HandOver(const std::string& text);
  void CloseVoiceLocked();
  void EnsureBuilders();

  std::atomic<bool> ready_{false};
  std::atomic<bool> playing_{false};
  std::atomic<bool> hands_free_{false};
  bool data_ready_ = false;  // under ready_mutex_

  // Under queue_mutex_.
  std::vector<uint8_t> pcm_storage_;
  PcmBuffer pcm_;
  std::unique_ptr<AbstractFormatDecoder> decoder_;
  std::string queue_text_;
  size_t read_position_ = 0;
  SpeakFunction speak_;

  // The builders are used by the application's threads that feed the state
  // and open voices, one at a time (builder_mutex_).
  std::unique_ptr<NavigationPromptBuilder> guidance_;
  std::unique_ptr<NavigationPromptBuilder> roadbook_;

  std::mutex builder_mutex_;
  std::mutex queue_mutex_;
  std::mutex ready_mutex_;
  std::condition_variable ready_condition_;
};

}  // namespace sound_manager
}  // namespace kj8

#endif  // SRC_SOUND_MANAGER_SOUND_CONTEXT_H_
