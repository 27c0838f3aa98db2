// TextOutput: an outgoing message whose text is a std::string, for tests,
// tools and seed writers that write identifiers or replies without a transport.
//
// Class: one thread at a time.
#ifndef TOOLS_HARNESS_TEXT_OUTPUT_H_
#define TOOLS_HARNESS_TEXT_OUTPUT_H_

#include <cstdint>
#include <string>

#include "libcommon/parsing/base_output_message.h"

namespace harness {

class TextOutput : public libcommon::parsing::BaseOutputMessage {
 public:
  int PutChar(char byte) override {
    text.push_back(byte);
    return 0;
  }
  uint32_t GetLength() const override { return static_cast<uint32_t>(text.size()); }

  std::string text;
};

}  // namespace harness

#endif  // TOOLS_HARNESS_TEXT_OUTPUT_H_
