// Writer of the recogniser's command files, from their layout: a 16-byte
// header of four absolute offsets (categories 1, 2, 4, 8), then per category
// a u16 count and its records, all little-endian. A record is the name (u16
// length with the terminator, the UTF-16 units and terminator), the 32-bit
// identifier as two u16 (low first) and then:
//   first form:  u16 type (0, 1 lexicon option; 0xFFFF speaker-dependent,
//                followed by u16 S and S state codes);
//   second form: u16 kind x 256 + word model count, then per word model
//                u16 S and S state codes.
// Every count and offset can be overridden to write hostile files. Test-kit
// code: heap only, one thread.
#ifndef TOOLS_TESTKIT_SPEECH_COMMAND_FILE_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_COMMAND_FILE_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

struct CommandFileRecord {
  CommandFileRecord(std::u16string n = {}, int32_t id = 0, uint16_t t = 0) : name(std::move(n)), identifier(id), type(t) {}
  std::u16string name;
  int32_t identifier = 0;
  // First form.
  uint16_t type = 0;
  std::vector<uint16_t> codes;  // of a speaker-dependent command
  // Second form.
  uint8_t kind = 0;
  std::vector<std::vector<uint16_t>> word_models;
  // Overrides: the stored name length L, the stored S of the first form's
  // states, the stored word model count; -1 writes the true value.
  int32_t name_length = -1;
  int32_t state_count = -1;
  int32_t word_model_count = -1;
};

struct CommandFileSpec {
  int form = 1;
  std::vector<CommandFileRecord> categories[4];  // 1, 2, 4, 8
  int32_t counts[4] = {-1, -1, -1, -1};          // stored counts; -1 the true ones
  int64_t offsets[4] = {-1, -1, -1, -1};         // stored offsets; -1 the true ones
};

// State code of a state identifier (set x 1000000 + index).
uint16_t CommandStateCode(int32_t state);

std::vector<uint8_t> WriteCommandFile(const CommandFileSpec& spec);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_COMMAND_FILE_WRITER_H_
