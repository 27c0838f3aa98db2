// Fuzz target of item identifier tokens: the input is read as the arguments
// of a request; an identifier that reads is written, read back and must
// compare equal to itself and write the same token again; the same bytes are
// also read as a location.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "fuzz/engine_memory.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/item_identifier.h"
#include "libqeld/api/location.h"
#include "libqeld/api/output_message.h"

namespace {

using libqeld::kErrNone;
using libqeld::api::InputMessage;
using libqeld::api::ItemIdentifier;
using libqeld::api::Location;
using libqeld::api::MessagePagePool;
using libqeld::api::OutputMessage;

MessagePagePool* Pool() {
  static MessagePagePool* pool = [] {
    fuzz::StartEngineMemory();
    MessagePagePool* made = new MessagePagePool();
    made->Construct(OutputMessage::kPageSize);
    return made;
  }();
  return pool;
}

// The request "1,X.Op <arguments>" parsed in place in `line`.
void Parse(const std::string& arguments, std::vector<char>* line, InputMessage* request) {
  const std::string text = "1,X.Op " + arguments;
  line->assign(text.begin(), text.end());
  line->push_back('\0');
  request->Parse(line->data(), static_cast<uint32_t>(text.size()));
}

// The token of `id`, or empty when it cannot be written.
std::string Token(const ItemIdentifier& id) {
  OutputMessage message(Pool());
  if (message.Construct() != kErrNone || id.Write(&message) != kErrNone) return std::string();
  std::string text(message.GetLength(), '\0');
  text.resize(message.CopyText(&text[0], static_cast<uint32_t>(text.size())));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Pool();
  std::string arguments(reinterpret_cast<const char*>(data), size);
  const size_t newline = arguments.find('\n');
  if (newline != std::string::npos) arguments.resize(newline);

  std::vector<char> line;
  InputMessage request;
  Parse(arguments, &line, &request);
  ItemIdentifier* id = nullptr;
  if (ItemIdentifier::GetObject(&request, &id) == kErrNone && id != nullptr) {
    const std::string token = Token(*id);
    if (!token.empty()) {
      std::vector<char> line2;
      InputMessage reread;
      Parse(token, &line2, &reread);
      ItemIdentifier* again = nullptr;
      if (ItemIdentifier::GetObject(&reread, &again) != kErrNone || again == nullptr) __builtin_trap();
      if (id->Compare(id, again) != 0 || Token(*again) != token) __builtin_trap();
      delete again;
    }
  }
  delete id;

  std::vector<char> line3;
  InputMessage location_request;
  Parse(arguments, &line3, &location_request);
  Location location;
  Location::Read(&location, &location_request);
  return 0;
}
