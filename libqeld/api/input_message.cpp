/*
 * Holds one request line and hands out its arguments through typed readers that turn the parser's
 * status into an ErrorType. A parsed message borrows its text and names, while a clone has heap
 * copies of both; owns_names_ tells the two cases apart for the names and decides what FreeNames
 * does.
 */
#include "libqeld/api/input_message.h"

#include <cstring>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace api {
namespace {

using libcommon::parsing::ParseStatusToError;

// A heap copy of `length` bytes of `text` followed by a NUL, or null.
char* CopyBytes(const char* text, uint32_t length) {
  // Widened before the 1 is added, so that with a 64-bit size_t the largest length does not wrap
  // to 0.
  char* copy = static_cast<char*>(memory::MemoryManager::GetInstance()->Alloc(static_cast<size_t>(length) + 1));
  if (copy == nullptr) return nullptr;
  if (length != 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char* CopyName(const char* name) { return CopyBytes(name, static_cast<uint32_t>(std::strlen(name))); }

}  // namespace

InputMessage::~InputMessage() { FreeNames(); }

void InputMessage::FreeNames() {
  // Borrowed names were not allocated here and must not reach Free.
  if (!owns_names_) return;
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  manager->Free(const_cast<char*>(message_.GetInstancePath()));
  manager->Free(const_cast<char*>(message_.GetOperation()));
  // Pointers and flag are cleared together, so a later call from Parse or the destructor does not
  // free the names twice.
  message_.SetNames(nullptr, nullptr);
  owns_names_ = false;
}

int InputMessage::Parse(char* text, uint32_t length) {
  // Owned names must go before the message is given new ones, or their pointers would be lost.
  FreeNames();
  message_.ParseRequest(text, length);
  return libcommon::parsing::kParseDone;
}

InputMessage* InputMessage::Clone() const {
  InputMessage* clone = new InputMessage(origin_);
  if (clone == nullptr) return nullptr;
  char* text = nullptr;
  if (message_.GetText() != nullptr) {
    text = CopyBytes(message_.GetText(), message_.GetLength());
    if (text == nullptr) {
      delete clone;
      return nullptr;
    }
  }
  // The last argument counts the NUL that CopyBytes adds. From here on the text is the clone's,
  // which is why the failure path below frees only the path itself.
  clone->message_.TakeText(text, message_.GetLength(), message_.GetLength() + 1);
  char* path = CopyName(message_.GetInstancePath());
  // A failed path copy skips this one, so a null operation stands for either failure.
  char* operation = path == nullptr ? nullptr : CopyName(message_.GetOperation());
  if (operation == nullptr) {
    if (path != nullptr) memory::MemoryManager::GetInstance()->Free(path);
    delete clone;
    return nullptr;
  }
  clone->message_.SetNames(path, operation);
  // Set only after both copies are in place; deleting a half-built clone therefore leaves names
  // alone.
  clone->owns_names_ = true;
  // A clone taken partway through the arguments goes on reading where the original stood.
  clone->message_.SetPosition(message_.GetPosition());
  clone->message_.SetRequestNumber(message_.GetRequestNumber());
  return clone;
}

ErrorType InputMessage::ReadChar(char delimiter) { return ParseStatusToError(message_.ReadChar(delimiter)); }
ErrorType InputMessage::ReadSeparator() { return ReadChar(','); }
ErrorType InputMessage::ReadIdentifier(String* out) { return ParseStatusToError(message_.ReadIdentifier(out)); }
ErrorType InputMessage::ReadInstancePath(String* out) {
  return ParseStatusToError(message_.ReadInstancePath(out));
}
ErrorType InputMessage::ReadString(String* out) { return ParseStatusToError(message_.ReadString(out)); }
ErrorType InputMessage::ReadBoolean(bool* out) { return ParseStatusToError(message_.ReadBoolean(out)); }
ErrorType InputMessage::ReadUint32(uint32_t* out) { return ParseStatusToError(message_.ReadUint32(out)); }
ErrorType InputMessage::ReadInt32(int32_t* out) { return ParseStatusToError(message_.ReadInt32(out)); }
ErrorType InputMessage::ReadUint64(uint64_t* out) { return ParseStatusToError(message_.ReadUint64(out)); }
ErrorType InputMessage::ReadInt64(int64_t* out) { return ParseStatusToError(message_.ReadInt64(out)); }
ErrorType InputMessage::ReadFloat(float* out) { return ParseStatusToError(message_.ReadFloat(out)); }

}  // namespace api
}  // namespace libqeld
