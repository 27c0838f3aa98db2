// Fuzz target: item identifiers and locations read from arbitrary request
// arguments (ItemIdentifier::GetObject, Location::Read). An identifier that
// reads is written back, read again and, for the kinds without floats,
// must compare equal; every object made is freed whatever Read answered.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "fuzz/engine_memory.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/item_identifier.h"
#include "libqeld/api/location.h"
#include "libqeld/api/output_message.h"
#include "libqeld/memory/memory_manager.h"
#include "platform/android/log_capture.h"

namespace {

using libqeld::kErrNone;
using libqeld::api::InputMessage;
using libqeld::api::ItemIdentifier;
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

// Kinds whose tokens carry floats: a round trip may move them by a unit.
bool HasFloats(uint32_t type) {
  return type == ItemIdentifier::kCoordinate || type == ItemIdentifier::kEdge || type == ItemIdentifier::kHouseNumber;
}

void ReadBack(const ItemIdentifier& id) {
  OutputMessage* message = new OutputMessage(Pool());
  if (message == nullptr || message->Construct() != kErrNone) {
    delete message;
    return;
  }
  message->PutRaw("1,Op ");
  if (id.Write(message) == kErrNone) {
    std::vector<char> line(message->GetLength() + 1);
    const uint32_t length = message->CopyText(line.data(), message->GetLength());
    line[length] = '\0';
    InputMessage reread;
    reread.Parse(line.data(), length);
    ItemIdentifier* again = nullptr;
    const libqeld::ErrorType error_ck = ItemIdentifier::GetObject(&reread, &again);
    // A written token always reads back.
    if (error_ck != kErrNone || again == nullptr) __builtin_trap();
    if (!HasFloats(id.GetType()) && id.Compare(id, *again) != 0) __builtin_trap();
    delete again;
  }
  delete message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Pool();
  platform::android::LogCapture quiet(false);
  std::vector<char> line(size + 6);
  const char head[] = "1,Op ";
  for (size_t i = 0; i < 5; ++i) line[i] = head[i];
  for (size_t i = 0; i < size; ++i) line[5 + i] = data[i] == '\0' ? ' ' : static_cast<char>(data[i]);
  line[size + 5] = '\0';
  {
    InputMessage message;
    message.Parse(line.data(), static_cast<uint32_t>(size + 5));
    ItemIdentifier* id = nullptr;
    if (ItemIdentifier::GetObject(&message, &id) == kErrNone) ReadBack(*id);
    delete id;
  }
  std::vector<char> second(line);
  InputMessage message;
  message.Parse(second.data(), static_cast<uint32_t>(size + 5));
  libqeld::api::Location location;
  libqeld::api::Location::Read(&location, &message);
  return 0;
}
