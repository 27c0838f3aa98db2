// PromptTableWriter: writes a prompt table of a voice package from its
// layout description (little-endian):
//    0       N, the number of prompts
//    4 + 8i  key of prompt i (variant in bits 0-3, placeholder bits above)
//    8 + 8i  offset of prompt i's NUL-terminated text from the table start
//   then the texts, in the order added.
//
//   testkit::PromptTableWriter table;
//   table.Add(3 | 0x20, "turn_right into $2");
//   archive.AddEntry("TurnRight", table.Build());
//
// Test-kit class: one thread at a time.
#ifndef TOOLS_TESTKIT_APP_PROMPT_TABLE_WRITER_H_
#define TOOLS_TESTKIT_APP_PROMPT_TABLE_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

class PromptTableWriter {
 public:
  PromptTableWriter& Add(uint32_t key, const std::string& text) {
    prompts_.emplace_back(key, text);
    return *this;
  }
  std::vector<uint8_t> Build() const;

 private:
  std::vector<std::pair<uint32_t, std::string>> prompts_;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_APP_PROMPT_TABLE_WRITER_H_
