// The navigation state and the voice prompt builder.
//
// NavigationDataModel parses the state text the application sends while it
// guides ("{key:value,...}": bare keys, numbers, quoted texts) into the
// fields below; absent keys keep their values. NavigationPromptBuilder
// decides whether a prompt is due (a distance announcement before the
// manoeuvre, the "now" announcement, a speed-camera alert) and builds it: a
// line of words naming sound entries of the voice package, taken from the
// package's prompt tables and completed with the state's values.
//
// Announcement levels: a route instruction starts at distance level 5;
// announcements move it down (3 far, 2 near, 1 now) and only a lower level is
// announced again; a new instruction resets it. The alert level works the
// same between 2 and 1.
//
// Prompt table (an entry of the voice package named by the instruction,
// little-endian): N, then N (key, text offset) pairs, the texts
// NUL-terminated. Tables are checked against the entry's size before use.
//
// Threads: one at a time (the sound manager serialises its callers). The
// package stream and reader allocate through the engine's memory manager.
#ifndef SRC_SOUND_MANAGER_NAVIGATION_PROMPT_BUILDER_H_
#define SRC_SOUND_MANAGER_NAVIGATION_PROMPT_BUILDER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/file_istream.h"

namespace kj8 {
namespace sound_manager {

// Prompt key bits.
enum PromptKey : uint32_t {
  kVariantRoadbook = 1,
  kVariantHandsFreeInstruction = 2,
  kVariantInstruction = 3,
  kVariantMetric = 4,
  kVariantImperial = 6,
  kUsesTurnNumber = 0x10,
  kUsesDestinationStreet = 0x20,
  kUsesExitNumber = 0x40,
  kUsesSpareText = 0x80,
  kUsesDirection = 0x100,
  kUsesCurrentStreet = 0x400,
  kUsesTowards = 0x800,
  kSpeedingAlert = 0x1000,
};

class NavigationDataModel {
 public:
  enum class Selected { kNone, kRouteInstruction, kAlertInstruction };

  NavigationDataModel() = default;
  virtual ~NavigationDataModel() = default;

  // Parses a state text; the bits (1 << (key code + 3)) of the keys read,
  // 0 when there is no "{" on the first line, -1 for a malformed value
  // (fields parsed before it keep their new values).
  int32_t Parse(const char* text);

  int32_t turn_number = 0;
  std::string destination_street_name;
  std::string exit_number;
  std::string spare_text;
  std::string direction;
  float next_distance = -1;
  std::string current_street_name;
  std::string towards;
  float speed_camera_restriction = -1;
  float speed_camera_distance = -1;
  float speed = -1;
  float legal_speed_limit = -1;
  float distance_to_instruction = -1;
  float time_to_instruction = -1;
  float seconds_to_instruction = 3600;
  float seconds_to_camera = 3600;
  std::string rerouting_recommended;
  std::string route_instruction;
  std::string following_instruction;
  std::string alert_instruction;
  Selected last_selected = Selected::kNone;
  float following_instruction_distance = -1;
  int32_t instruction_visibility_count = 0;
};

class NavigationPromptBuilder;

// Loads one prompt table at a time from the builder's voice package and finds
// prompts in it.
class PromptReader {
 public:
  explicit PromptReader(NavigationPromptBuilder* owner) : owner_(owner) {}
  virtual ~PromptReader() = default;

  // The prompt of `table` for `key`: the first exact match, else the first
  // match after clearing 0x1000, 0x800, 0x400, 0x200, 0x100, 0x80, 0x40, 0x20
  // and 0x10 one after another; the empty text when none (or no table).
  const std::string& Lookup(const std::string& table, uint32_t key);
  const std::string& text() const { return text_; }
  // Forgets the loaded table (the package changed).
  void Drop();

 private:
  bool Load(const std::string& table);
  bool Find(uint32_t key);

  NavigationPromptBuilder* owner_;
  std::vector<uint8_t> table_;
  std::string table_name_;
  bool loaded_ = false;
  std::string text_;
};

class NavigationPromptBuilder : public NavigationDataModel {
 public:
  static constexpr size_t kPromptCapacity = 4096;
  static constexpr size_t kChainingCapacity = 1024;

  NavigationPromptBuilder();
  ~NavigationPromptBuilder() override;

  bool OpenVoice(const char* path);
  void CloseVoice();
  bool IsVoiceLoaded() const { return loaded_; }

  // Parse, then the level resets of a new route or alert instruction.
  int32_t ParseState(const char* text);
  // Whether a prompt was selected; the text is left in prompt().
  bool BuildPrompt(bool playing);
  std::string RenderRoadbookEntry(const char* text);
  // The roadbook text of the current route instruction; after an
  // announcement of it, with that announcement's distance and chained
  // following instruction.
  std::string RenderCurrentNotification();

  void SetHandsFree(bool hands_free);
  void SetImperial(bool imperial) { imperial_ = imperial; }

  const std::string& prompt() const { return prompt_; }
  const std::string& chaining_word() const { return chaining_word_; }
  int32_t distance_level() const { return distance_level_; }
  int32_t alert_level() const { return alert_level_; }

  // The voice package's reader (readers load tables through it).
  libqeld::epa::EpaReader* package() { return loaded_ ? &reader_ : nullptr; }

 private:
  bool HasEntry(const std::string& name);
  void LoadChainingWord();
  bool AlertDue();
  bool DistanceDue();
  bool SpeedPromptFound();
  uint32_t PlaceholderBits(bool speed_found) const;
  void Expand(const std::string& text);

  PromptReader speed_reader_{this};
  PromptReader distance_reader_{this};
  PromptReader instruction_reader_{this};
  PromptReader chaining_reader_{this};
  PromptReader spare_reader_{this};
  std::string chaining_word_;
  std::string prompt_;
  bool imperial_ = false;
  bool hands_free_ = false;
  bool loaded_ = false;
  int32_t distance_level_ = 5;
  int32_t alert_level_ = 2;
  std::string distance_name_;
  uint32_t distance_variant_ = 0;
  std::string speed_name_;
  uint32_t speed_variant_ = 0;
  float windows_[4][3] = {};
  libqeld::io::FileIStream stream_;
  libqeld::epa::EpaReader reader_;
};

}  // namespace sound_manager
}  // namespace kj8

#endif  // SRC_SOUND_MANAGER_NAVIGATION_PROMPT_BUILDER_H_
