#include "tools/testkit/app/prompt_table_writer.h"

namespace testkit {
namespace {

// This file's own names: its target may compile it together with other
// sources of the target in one unit (unity build).
namespace prompt_table_writer {
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace prompt_table_writer

}  // namespace

std::vector<uint8_t> PromptTableWriter::Build() const {
  std::vector<uint8_t> out(4 + 8 * prompts_.size());
  prompt_table_writer::Put32(&out, 0, static_cast<uint32_t>(prompts_.size()));
  for (size_t i = 0; i < prompts_.size(); ++i) {
    prompt_table_writer::Put32(&out, 4 + 8 * i, prompts_[i].first);
    prompt_table_writer::Put32(&out, 8 + 8 * i, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), prompts_[i].second.begin(), prompts_[i].second.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace testkit
