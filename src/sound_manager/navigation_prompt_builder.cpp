/*
 * Turns guidance state texts into prompts, which are lines of words naming sound entries of the
 * voice package. Parse fills the state fields and derives the times left; AlertDue and DistanceDue
 * compare these with their limits and lower the announcement levels; BuildPrompt chooses between
 * the two. A key made of a variant and the filled fields then selects a template, whose "$n" marks
 * Expand replaces. Expand depends on last_selected and on the text left in the distance reader, so
 * both must be set before it runs. The Render methods reuse the template path without the due
 * checks.
 */
#include "src/sound_manager/navigation_prompt_builder.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "osal/osal_file.h"
#include "src/sound_manager/format_decoder.h"

namespace kj8 {
namespace sound_manager {
namespace {

using libqeld::kErrNone;

enum class ValueType { kInteger, kFloat, kText };

// The code ties three things together: the field Parse stores to, the result bit (code + 3) and,
// up to 14, the "$n" number in templates. Renumbering a key therefore changes the meaning of the
// package's texts.
struct StateKey {
  const char* name;
  int code;
  ValueType type;
};

// Two names share code 5, so both write direction and the later one in the text wins.
constexpr StateKey kStateKeys[] = {
    {"turn_number", 1, ValueType::kInteger},
    {"destination_street_name", 2, ValueType::kText},
    {"exit_number", 3, ValueType::kText},
    {"next_direction", 5, ValueType::kText},
    {"direction", 5, ValueType::kText},
    {"next_distance", 6, ValueType::kFloat},
    {"current_street_name", 7, ValueType::kText},
    {"towards", 8, ValueType::kText},
    {"speed_camera_restriction", 9, ValueType::kFloat},
    {"speed", 10, ValueType::kFloat},
    {"legal_speed_limit", 11, ValueType::kFloat},
    {"distance_to_instruction", 12, ValueType::kFloat},
    {"time_to_instruction", 13, ValueType::kFloat},
    {"route_instruction", 14, ValueType::kText},
    {"rerouting_recommended", 15, ValueType::kText},
    {"instruction_1", 16, ValueType::kText},
    {"instruction_distance_1", 17, ValueType::kFloat},
    {"instruction_visibility_count", 18, ValueType::kInteger},
    {"speed_camera_distance", 19, ValueType::kFloat},
    {"alert_instruction", 20, ValueType::kText},
};

constexpr uint32_t kRouteInstructionBit = 1u << (14 + 3);
constexpr uint32_t kAlertInstructionBit = 1u << (20 + 3);

bool EndOfLine(char c) { return c == '\0' || c == '\n'; }

// A number token: optional "-", digits with at most one "." (floats only).
bool ValidNumber(const std::string& token, bool allow_point) {
  size_t i = token.empty() || token[0] != '-' ? 0 : 1;
  bool digits = false;
  bool point = false;
  for (; i < token.size(); ++i) {
    if (token[i] >= '0' && token[i] <= '9') {
      digits = true;
    } else if (token[i] == '.' && allow_point && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // Rejects an empty token, a lone "-" and a lone ".", which pass the loop without a digit.
  return digits;
}

}  // namespace

// Walks the line once, with p at the start of the next entry. Keys are compared whole, so an
// unknown one, or one with a blank before it, is skipped up to the next comma. A malformed value
// returns at once, before the derived times are recomputed.
int32_t NavigationDataModel::Parse(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p != '{') {
    if (EndOfLine(*p)) return 0;
    ++p;
  }
  ++p;
  uint32_t bits = 0;
  for (;;) {
    const char* colon = p;
    while (*colon != ':' && !EndOfLine(*colon)) ++colon;
    // A newline or the end of the text ends the entries; the parse still
    // succeeded, so the times below are brought up to date.
    if (*colon != ':') break;
    const std::string key(p, static_cast<size_t>(colon - p));
    p = colon + 1;
    const StateKey* found = nullptr;
    for (const StateKey& k : kStateKeys) {
      if (key == k.name) found = &k;
    }
    if (found != nullptr) {
      if (found->type == ValueType::kText) {
        // Anything before the opening quote is skipped. The value ends at the next quote, with no
        // escapes, and p moves past it, so commas inside the text do not split the entry.
        const char* open = p;
        while (*open != '"') {
          if (EndOfLine(*open)) return -1;
          ++open;
        }
        const char* close = open + 1;
        while (*close != '"') {
          if (EndOfLine(*close)) return -1;
          ++close;
        }
        const std::string value(open + 1, static_cast<size_t>(close - open - 1));
        switch (found->code) {
          case 2: destination_street_name = value; break;
          case 3: exit_number = value; break;
          case 5: direction = value; break;
          case 7: current_street_name = value; break;
          case 8: towards = value; break;
          case 14: route_instruction = value; break;
          case 15: rerouting_recommended = value; break;
          case 16: following_instruction = value; break;
          case 20: alert_instruction = value; break;
          default: break;
        }
        p = close + 1;
      } else {
        const char* end = p;
        while (*end != ',' && *end != '}' && !EndOfLine(*end)) ++end;
        // The token is not trimmed: "speed:5" is read, but "speed: 5" has a blank in its token and
        // fails the parse.
        const std::string token(p, static_cast<size_t>(end - p));
        if (!ValidNumber(token, found->type == ValueType::kFloat)) return -1;
        if (found->type == ValueType::kInteger) {
          errno = 0;
          const long long value = std::strtoll(token.c_str(), nullptr, 10);
          // The value is read in a wider type so that the range can be checked before narrowing:
          // 3000000000 fits long long but exceeds INT32_MAX and gives -1.
          if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return -1;
          if (found->code == 1) turn_number = static_cast<int32_t>(value);
          if (found->code == 18) instruction_visibility_count = static_cast<int32_t>(value);
        } else {
          const float value = std::strtof(token.c_str(), nullptr);
          switch (found->code) {
            case 6: next_distance = value; break;
            case 9: speed_camera_restriction = value; break;
            case 10: speed = value; break;
            case 11: legal_speed_limit = value; break;
            case 12: distance_to_instruction = value; break;
            case 13: time_to_instruction = value; break;
            case 17: following_instruction_distance = value; break;
            case 19: speed_camera_distance = value; break;
            default: break;
          }
        }
        p = end;
      }
      // Code 1 sets bit 4 (0x10) and the highest code, 20, sets bit 23, so a set of bits can never
      // be mistaken for the -1 of a failure.
      bits |= 1u << (found->code + 3);
    }
    // On to the next entry.
    while (*p != ',') {
      if (EndOfLine(*p)) {
        p = nullptr;
        break;
      }
      ++p;
    }
    if (p == nullptr) break;
    ++p;
  }
  // With speed 20 and 300 to go this gives 15 seconds. 3600 stands for "not soon" when the speed
  // or the distance is not positive, which also avoids a division by zero.
  if (speed > 0) {
    seconds_to_instruction = distance_to_instruction > 0 ? distance_to_instruction / speed : 3600;
    seconds_to_camera = speed_camera_distance > 0 ? speed_camera_distance / speed : 3600;
  } else {
    seconds_to_instruction = 3600;
    seconds_to_camera = 3600;
  }
  return static_cast<int32_t>(bits);
}

// --- PromptReader ------------------------------------------------------------------

void PromptReader::Drop() {
  loaded_ = false;
  table_name_.clear();
  table_.clear();
}

// Keeps the last table, so repeated lookups in it do not read the package again. loaded_ is set
// after all checks have passed; a table that fails one is read afresh next time.
bool PromptReader::Load(const std::string& table) {
  if (loaded_ && table_name_ == table) return true;
  Drop();
  libqeld::epa::EpaReader* package = owner_->package();
  if (package == nullptr || package->OpenResource(table.c_str()) != kErrNone) return false;
  uint32_t size = 0;
  if (package->GetResourceSize(&size) != kErrNone || package->Seek(0) != kErrNone) return false;
  table_.resize(size);
  uint32_t read = 0;
  if (package->ReadBytes(table_.data(), size, &read) != kErrNone || read != size) {
    table_.clear();
    return false;
  }
  // The table must hold its count, its N pairs and texts that end inside it.
  if (size < 4) return false;
  const uint8_t* p = table_.data();
  const uint64_t count = LittleEndianReader::Read32(&p);
  // The sum is taken in 64 bits: a count of 0x20000000 would make 8 * count wrap to 0 in 32 bits
  // and pass.
  if (4 + 8 * count > size) return false;
  for (uint64_t i = 0; i < count; ++i) {
    // Skips the count and the pair's key to reach its text offset. Finding a NUL between there and
    // the table's end is what lets Find copy the text as a C string.
    const uint8_t* at = table_.data() + 8 + 8 * i;
    const uint32_t offset = LittleEndianReader::Read32(&at);
    if (offset >= size || std::memchr(table_.data() + offset, 0, size - offset) == nullptr) return false;
  }
  table_name_ = table;
  loaded_ = true;
  return true;
}

// Relies on a successful Load for its bounds and checks nothing itself. The scan is linear, so the
// first of several equal keys wins.
bool PromptReader::Find(uint32_t key) {
  const uint8_t* p = table_.data();
  const uint32_t count = LittleEndianReader::Read32(&p);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* at = table_.data() + 4 + 8 * static_cast<size_t>(i);
    const uint32_t entry_key = LittleEndianReader::Read32(&at);
    const uint32_t offset = LittleEndianReader::Read32(&at);
    if (entry_key == key) {
      text_ = reinterpret_cast<const char*>(table_.data() + offset);
      return true;
    }
  }
  return false;
}

// The returned reference is to text_, which the next Lookup on the same reader overwrites; callers
// that need the text longer must copy it.
const std::string& PromptReader::Lookup(const std::string& table, uint32_t key) {
  text_.clear();
  if (!Load(table)) return text_;
  if (Find(key)) return text_;
  static const uint32_t kCleared[] = {0x1000, 0x800, 0x400, 0x200, 0x100, 0x80, 0x40, 0x20, 0x10};
  // Bits stay cleared from one step to the next, dropping the more specific templates first. Key
  // 0x413 is tried as it is, then as 0x13 once 0x400 is gone, and finally as 3. The variant in the
  // low bits is kept throughout.
  for (uint32_t bit : kCleared) {
    key &= ~bit;
    if (Find(key)) return text_;
  }
  return text_;
}

// --- NavigationPromptBuilder ----------------------------------------------------------

NavigationPromptBuilder::NavigationPromptBuilder() : reader_(&stream_) {}

NavigationPromptBuilder::~NavigationPromptBuilder() { CloseVoice(); }

bool NavigationPromptBuilder::OpenVoice(const char* path) {
  CloseVoice();
  uint32_t mode = kOsalFileModeRead | kOsalFileModeBinary;
  uint32_t base = 0;
  if (path == nullptr || stream_.Open(path, mode, base) != kErrNone) return false;
  reader_.Construct();
  // Must come before LoadChainingWord, since package() returns null until loaded_ is set and the
  // lookup would find nothing.
  loaded_ = true;
  LoadChainingWord();
  return true;
}

// The readers recognise a table by its name alone, so without the drops a table of the old package
// would be served for the same name in the next one.
void NavigationPromptBuilder::CloseVoice() {
  for (PromptReader* reader :
       {&speed_reader_, &distance_reader_, &instruction_reader_, &chaining_reader_, &spare_reader_}) {
    reader->Drop();
  }
  loaded_ = false;
  stream_.Close();
}

// Depends on both the package and the hands-free mode, so it runs again when either changes.
// Without a package the word becomes empty.
void NavigationPromptBuilder::LoadChainingWord() {
  chaining_word_ =
      chaining_reader_.Lookup("Chaining", hands_free_ ? kVariantHandsFreeInstruction : kVariantInstruction);
  if (chaining_word_.size() > kChainingCapacity) chaining_word_.resize(kChainingCapacity);
}

void NavigationPromptBuilder::SetHandsFree(bool hands_free) {
  hands_free_ = hands_free;
  LoadChainingWord();
}

bool NavigationPromptBuilder::HasEntry(const std::string& name) {
  libqeld::epa::EpaFileEntry entry;
  return loaded_ && reader_.GetFileEntry(name.c_str(), &entry) == kErrNone;
}

int32_t NavigationPromptBuilder::ParseState(const char* text) {
  const int32_t bits = Parse(text);
  if (bits == -1) return bits;
  const uint32_t read = static_cast<uint32_t>(bits);
  // The key's presence in the text triggers the reset, not a change of its value, and the package
  // must hold an entry of that name. A malformed text leaves both levels alone.
  if ((read & kRouteInstructionBit) != 0 && HasEntry(route_instruction)) distance_level_ = 5;
  if ((read & kAlertInstructionBit) != 0 && HasEntry(alert_instruction)) alert_level_ = 2;
  return bits;
}

// Reports an alert once: success lowers the level to 1, and further calls return false until
// ParseState or an empty alert instruction raises it to 2 again.
bool NavigationPromptBuilder::AlertDue() {
  if (alert_instruction.empty()) return false;
  bool due = seconds_to_camera < 15 || speed_camera_distance < 490;
  // Metric units also announce between 490 and 520 m.
  if (!imperial_ && speed_camera_distance > 490 && speed_camera_distance < 520) due = true;
  if (!due || alert_level_ < 2) return false;
  alert_level_ = 1;
  return true;
}

// Decides whether a distance announcement is due and, if so, records its level. As a side effect
// it leaves the distance text in distance_reader_, where Expand picks it up.
bool NavigationPromptBuilder::DistanceDue() {
  if (route_instruction.empty()) return false;
  static const float kBases[4] = {65, 200, 400, 2000};
  const float k = hands_free_ ? 3.0f : 1.5f;
  const float term = speed > 0 ? k * speed : 0;
  const float width = speed > 0 ? speed : 20;
  const float scale = imperial_ ? 0.9144f : 1.0f;
  // Each window is centred on its base plus the way covered in k seconds, and reaches one second
  // of travel to either side. At speed 20 without hands-free, the 200 base gives 210, 230 and 250.
  // When not moving, the base itself is the centre, with 20 either side.
  for (int i = 0; i < 4; ++i) {
    windows_[i][1] = kBases[i] + term;
    windows_[i][0] = windows_[i][1] - width;
    windows_[i][2] = windows_[i][1] + width;
  }
  const float d = distance_to_instruction;
  auto inside = [&](int i) { return d > windows_[i][0] * scale && d < windows_[i][2] * scale; };
  // The "now" case is tested first and needs no distance text. It leaves level 1, below which
  // nothing is announced until a reset.
  if (seconds_to_instruction < (hands_free_ ? 8 : 5) || inside(0)) {
    distance_name_.clear();
    const bool due = distance_level_ > 1;
    distance_level_ = 1;
    return due;
  }
  int32_t level;
  // D400 and D200 share level 2, so one of them is announced per instruction. From level 5, D2000
  // moves to 3 and D400 to 2; D200 is then no longer lower and is not due.
  if (inside(2)) {
    distance_name_ = "D400";
    level = 2;
  } else if (inside(1)) {
    distance_name_ = "D200";
    level = 2;
  } else if (inside(3)) {
    distance_name_ = imperial_ ? "D1000" : "D2000";
    level = 3;
  } else {
    return false;
  }
  // Gives 4 or 5 for metric and 6 or 7 for imperial, the even value being hands-free.
  distance_variant_ = (imperial_ ? kVariantImperial : kVariantMetric) + (hands_free_ ? 0 : 1);
  // A distance without a text in the package is not due and leaves the level as it was, so a
  // nearer window can still announce.
  if (distance_reader_.Lookup(distance_name_, distance_variant_).empty() || level >= distance_level_) return false;
  distance_level_ = level;
  return true;
}

// Besides answering, this leaves the limit's text in speed_reader_ for "$9", so Expand calls it
// again before replacing marks.
bool NavigationPromptBuilder::SpeedPromptFound() {
  speed_variant_ = (imperial_ ? kVariantImperial : kVariantMetric) + (hands_free_ ? 0 : 1);
  char name[5];
  // Scales metres per second to mph or km/h and rounds: 13.9 becomes 50.04 and names table "S50".
  // The buffer holds three digits after the "S"; snprintf cuts off longer numbers.
  std::snprintf(name, sizeof(name), "S%.0f", static_cast<double>(speed_camera_restriction * (imperial_ ? 2.23694f : 3.6f)));
  speed_name_ = name;
  return !speed_reader_.Lookup(speed_name_, speed_variant_).empty();
}

// Describes which values are available, so that the lookup prefers a template using them. A
// speeding alert replaces all these bits with its own; a limit of -1 means that none is known.
uint32_t NavigationPromptBuilder::PlaceholderBits(bool speed_found) const {
  if (last_selected == Selected::kAlertInstruction && speed_camera_restriction != -1 &&
      speed_camera_restriction < speed && speed_found) {
    return kSpeedingAlert;
  }
  uint32_t bits = 0;
  if (turn_number != 0) bits |= kUsesTurnNumber;
  if (!destination_street_name.empty()) bits |= kUsesDestinationStreet;
  if (!exit_number.empty()) bits |= kUsesExitNumber;
  if (!spare_text.empty()) bits |= kUsesSpareText;
  if (!direction.empty()) bits |= kUsesDirection;
  if (!current_street_name.empty()) bits |= kUsesCurrentStreet;
  if (!towards.empty()) bits |= kUsesTowards;
  return bits;
}

// `text` may refer to instruction_reader_'s buffer. The lookups made here go through the speed and
// chaining readers, so it stays valid; a lookup on instruction_reader_ would overwrite it midway.
void NavigationPromptBuilder::Expand(const std::string& text) {
  prompt_.clear();
  // Appends a value when it fits with two spare bytes; false (expansion ends)
  // when it does not.
  auto append = [this](const std::string& value) {
    if (prompt_.size() + value.size() + 2 > kPromptCapacity) return false;
    prompt_ += value;
    return true;
  };
  auto number = [](double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%f", value);
    return std::string(buffer);
  };
  // Puts the distance in front of the instruction, as in "D400" text followed by the manoeuvre. At
  // level 1, the "now" announcement, there is no distance to say.
  if (last_selected == Selected::kRouteInstruction && distance_level_ != 1) {
    if (!append(distance_reader_.text() + " ")) return;
  }
  const bool speed_found = SpeedPromptFound();
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '$') {
      if (!append(std::string(1, text[i]))) return;
      ++i;
      continue;
    }
    ++i;
    if (i >= text.size()) break;  // a final "$" ends the text
    if (text[i] < '0' || text[i] > '9') {
      ++i;  // "$" without a number drops itself and the next character
      continue;
    }
    long n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Stops growing once n reaches 1000, so a long run of digits cannot overflow. The digits are
      // still consumed, and such a number matches no case and inserts nothing.
      if (n < 1000) n = n * 10 + (text[i] - '0');
      ++i;
    }
    std::string value;
    switch (n) {
      case 1: value = std::to_string(turn_number); break;
      case 2: value = destination_street_name; break;
      case 3: value = exit_number; break;
      case 4: value = spare_text; break;
      case 5: value = direction; break;
      case 6: value = number(next_distance); break;
      case 7: value = current_street_name; break;
      case 8: value = towards; break;
      case 9: value = speed_found ? speed_reader_.text() + " " : std::string(); break;
      case 10: value = number(speed); break;
      case 11: value = number(legal_speed_limit); break;
      case 12: value = number(distance_to_instruction); break;
      case 13: value = number(time_to_instruction); break;
      case 14: value = route_instruction; break;
      default: break;
    }
    if (!append(value)) return;
  }
  // Chains the next instruction when it follows within 250 and more than one instruction is
  // visible. The two roundabout exits are not chained.
  if (last_selected == Selected::kRouteInstruction && !following_instruction.empty() &&
      instruction_visibility_count > 1 && following_instruction != "ExitLRoundabout" &&
      following_instruction != "ExitRRoundabout" && following_instruction_distance >= 0 &&
      following_instruction_distance < 250) {
    // This replaces the "Chaining" table and text in the same reader, which is why chaining_word_
    // is kept as a copy.
    const std::string following = chaining_reader_.Lookup(
        following_instruction, hands_free_ ? kVariantHandsFreeInstruction : kVariantInstruction);
    // The result is ignored on purpose of the limit: if the addition does not fit, the prompt
    // stands without it.
    if (!following.empty()) append(" " + chaining_word_ + " " + following);
  }
}

bool NavigationPromptBuilder::BuildPrompt(bool playing) {
  if (route_instruction.empty()) {
    prompt_.clear();
    distance_level_ = 5;
  }
  if (alert_instruction.empty()) {
    prompt_.clear();
    alert_level_ = 2;
  }
  // Both checks run before the choice, and each lowers its own level when due. The one not chosen
  // has thus used up its announcement until its level is reset.
  const bool alert = AlertDue();
  const bool distance = DistanceDue();
  Selected chosen = Selected::kNone;
  // An alert goes out when no distance is due. When both are due it wins if the speed has reached
  // the camera's limit, say 30 against 25; otherwise the route instruction does. While an alert is
  // playing, a route instruction does not cut in.
  if (!distance) {
    chosen = alert ? Selected::kAlertInstruction : Selected::kNone;
  } else if (last_selected == Selected::kAlertInstruction && playing) {
    chosen = alert ? Selected::kAlertInstruction : Selected::kNone;
  } else if (alert && speed_camera_restriction != -1 && speed_camera_restriction <= speed) {
    chosen = Selected::kAlertInstruction;
  } else {
    chosen = Selected::kRouteInstruction;
  }
  // Must be set before the key is built and the text expanded, since PlaceholderBits and Expand
  // both read it.
  last_selected = chosen;
  if (chosen == Selected::kNone) return false;
  const std::string& name = chosen == Selected::kAlertInstruction ? alert_instruction : route_instruction;
  // For a plain instruction with a turn number and a direction the key is 3 | 0x10 | 0x100 =
  // 0x113.
  const uint32_t key = (hands_free_ ? kVariantHandsFreeInstruction : kVariantInstruction) |
                       PlaceholderBits(SpeedPromptFound());
  Expand(instruction_reader_.Lookup(name, key));
  return true;
}

// Overwrites this builder's state with the entry's. The numbers are reset first so that values of
// an earlier entry do not show through; the text fields keep theirs when the entry lacks them.
std::string NavigationPromptBuilder::RenderRoadbookEntry(const char* text) {
  turn_number = 0;
  next_distance = speed = legal_speed_limit = distance_to_instruction = time_to_instruction = -1;
  prompt_.clear();
  if (Parse(text) == -1) return route_instruction;
  const Selected saved = last_selected;
  // Without a selection, Expand adds neither a distance in front nor a chained instruction, and
  // PlaceholderBits cannot take the speeding branch.
  last_selected = Selected::kNone;
  Expand(instruction_reader_.Lookup(route_instruction, kVariantRoadbook | PlaceholderBits(false)));
  last_selected = saved;
  return prompt_.empty() ? route_instruction : prompt_;
}

// Blanks the numeric state for the rendering and restores it afterwards, because guidance goes on
// from the same fields. A turn number of 0 keeps kUsesTurnNumber out of the key. prompt_ is not
// restored and holds the rendered text afterwards.
std::string NavigationPromptBuilder::RenderCurrentNotification() {
  const int32_t saved_turn = turn_number;
  const float saved[5] = {next_distance, speed, legal_speed_limit, distance_to_instruction, time_to_instruction};
  turn_number = 0;
  next_distance = speed = legal_speed_limit = distance_to_instruction = time_to_instruction = -1;
  prompt_.clear();
  // The last selection stays: after a distance announcement the text starts
  // with that distance and chains the following instruction, as spoken.
  Expand(instruction_reader_.Lookup(route_instruction, kVariantRoadbook | PlaceholderBits(false)));
  const std::string result = prompt_.empty() ? route_instruction : prompt_;
  turn_number = saved_turn;
  next_distance = saved[0];
  speed = saved[1];
  legal_speed_limit = saved[2];
  distance_to_instruction = saved[3];
  time_to_instruction = saved[4];
  return result;
}

}  // namespace sound_manager
}  // namespace kj8
