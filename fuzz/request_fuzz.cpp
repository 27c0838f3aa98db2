// Fuzz target of the message text: arbitrary bytes as received request lines.
// The first line is cut at its newline byte and parsed in place, then the
// argument readers are driven over the rest in an order the input picks; no
// reader may read outside the line or leave a partial result. Every string
// read is written back with the reply writer and must read back the same, and
// every float read must be written without trouble.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "libqeld/api/input_message.h"
#include "libqeld/api/output_message.h"
#include "libqeld/memory/memory_manager.h"

namespace {

using libqeld::kErrNone;
using libqeld::api::InputMessage;
using libqeld::api::MessagePagePool;
using libqeld::api::OutputMessage;

MessagePagePool* Pool() {
  static MessagePagePool* pool = [] {
    libqeld::memory::MemoryManager::GetInstance()->Construct(32, 1024);
    MessagePagePool* made = new MessagePagePool();
    made->Construct(OutputMessage::kPageSize);
    return made;
  }();
  return pool;
}

// Writes `text` as a quoted string and reads it back.
void RoundTrip(const InputMessage::String& text) {
  OutputMessage* message = new OutputMessage(Pool());
  if (message == nullptr || message->Construct() != kErrNone) {
    delete message;
    return;
  }
  message->PutRaw("1,Op ");
  if (message->PutString(text) == 0) {
    std::vector<char> line(message->GetLength() + 1);
    uint32_t length = message->CopyText(line.data(), message->GetLength());
    line[length] = '\0';
    InputMessage reread;
    reread.Parse(line.data(), length);
    InputMessage::String back;
    if (reread.ReadString(&back) != kErrNone || back.GetByteLength() != text.GetByteLength() ||
        memcmp(back.GetText(), text.GetText(), text.GetByteLength()) != 0) {
      __builtin_trap();
    }
  }
  delete message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  MessagePagePool* pool = Pool();
  (void)pool;
  // The transport hands over the bytes before the first newline, which it
  // replaces by a NUL; a line without one is never handed over.
  const void* newline = memchr(data, '\n', size);
  size_t length = newline == nullptr ? size : static_cast<size_t>(static_cast<const uint8_t*>(newline) - data);
  std::vector<char> line(data, data + length);
  line.push_back('\0');
  InputMessage request(0);
  request.Parse(line.data(), static_cast<uint32_t>(length));

  InputMessage* clone = request.Clone();
  // The readers in an order taken from the request number's digits, until
  // none of them moves the read position.
  uint32_t selector = request.GetRequestNumber();
  for (int stalled = 0; stalled < 12;) {
    const uint32_t before = request.GetPosition();
    InputMessage::String text;
    switch (selector % 12) {
      case 0: request.ReadChar('['); break;
      case 1: request.ReadChar(']'); break;
      case 2: request.ReadChar('{'); break;
      case 3: request.ReadChar(':'); break;
      case 4: request.ReadSeparator(); break;
      case 5: {
        if (request.ReadString(&text) == kErrNone) RoundTrip(text);
        break;
      }
      case 6: request.ReadIdentifier(&text); break;
      case 7: request.ReadInstancePath(&text); break;
      case 8: {
        bool value;
        request.ReadBoolean(&value);
        break;
      }
      case 9: {
        int32_t value;
        request.ReadInt32(&value);
        break;
      }
      case 10: {
        float value = 0;
        if (request.ReadFloat(&value) == kErrNone) {
          OutputMessage* message = new OutputMessage(Pool());
          if (message != nullptr && message->Construct() == kErrNone) message->PutFloat(value);
          delete message;
        }
        break;
      }
      default: {
        uint32_t value;
        request.ReadUint32(&value);
        break;
      }
    }
    stalled = request.GetPosition() == before ? stalled + 1 : 0;
    selector = selector / 3 + 7 * (selector % 3) + 1;
  }
  if (clone != nullptr && clone->GetPosition() > request.GetPosition()) __builtin_trap();
  delete clone;
  return 0;
}
