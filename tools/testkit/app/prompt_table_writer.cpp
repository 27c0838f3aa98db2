/*
 * Lays out the count and the key and offset pairs at a size known up front, then appends the
 * texts, so each offset is the buffer's length at that moment.
 */
#include "tools/testkit/app/prompt_table_writer.h"

namespace testkit {
namespace {

void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> PromptTableWriter::Build() const {
  // Prompts "ab" and "c" need 20 bytes here, so their texts start at 20 and 23.
  std::vector<uint8_t> out(4 + 8 * prompts_.size());
  Put32(&out, 0, static_cast<uint32_t>(prompts_.size()));
  for (size_t i = 0; i < prompts_.size(); ++i) {
    Put32(&out, 4 + 8 * i, prompts_[i].first);
    Put32(&out, 8 + 8 * i, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), prompts_[i].second.begin(), prompts_[i].second.end());
    out.push_back(0);
  }
  return out;
}

}  // namespace testkit
