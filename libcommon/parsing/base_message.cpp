/*
 * Splits a request line into number, path and operation, then reads typed arguments from the rest,
 * one token per call. ParseRequest sets the shared read position, and the readers move it forward
 * only when they succeed, so a caller can try another reader after kParseNothing. Names stay
 * pointers into the line, while strings and identifiers are copied out to the caller. Numbers go
 * through one template that wraps the counted parsers of libqeld.
 */
#include "libcommon/parsing/base_message.h"

#include <cstring>

#include "libqeld/base/number_parser.h"
#include "libqeld/memory/memory_manager.h"

namespace libcommon {
namespace parsing {
namespace {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

inline bool IsIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Continuation bytes have the bit form 10xxxxxx, that is 0x80 to 0xBF.
inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Bytes of the well-formed UTF-8 sequence (one to three bytes) at `p`, with
// `available` bytes readable; 0 when it is cut short or is not such a
// sequence (a stray continuation byte, a four-byte lead, a bad continuation).
uint32_t SequenceLength(const unsigned char* p, uint32_t available) {
  // Only the lead byte's range and the continuation bits are checked, so C0 80 counts as a
  // two-byte sequence and a surrogate in three bytes passes too.
  uint32_t bytes = 0;
  if (p[0] < 0x80) {
    bytes = 1;
  } else if (p[0] >= 0xC0 && p[0] <= 0xDF) {
    bytes = 2;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    bytes = 3;
  } else {
    return 0;
  }
  // Must come before the loop, which would otherwise read past the available bytes.
  if (bytes > available) return 0;
  for (uint32_t i = 1; i < bytes; ++i) {
    if (!IsContinuation(p[i])) return 0;
  }
  return bytes;
}

}  // namespace

BaseMessage::~BaseMessage() { Clear(); }

// The names may point into the text, so they are reset together with it and never outlive the
// block freed here.
void BaseMessage::Clear() {
  if (owns_text_ && text_ != nullptr) libqeld::memory::MemoryManager::GetInstance()->Free(text_);
  text_ = nullptr;
  length_ = 0;
  owns_text_ = true;
  capacity_ = 0;
  position_ = 0;
  request_number_ = 0;
  path_ = "";
  operation_ = "";
}

// The old text is freed first, so `heap_text` must not be the block this message already owns.
void BaseMessage::TakeText(char* heap_text, uint32_t length, uint32_t capacity) {
  Clear();
  text_ = heap_text;
  length_ = heap_text == nullptr ? 0 : length;
  capacity_ = capacity;
  owns_text_ = true;
}

// Keeps the pointers without copying: both strings must stay alive until the names are next reset
// or replaced.
void BaseMessage::SetNames(const char* path, const char* operation) {
  path_ = path == nullptr ? "" : path;
  operation_ = operation == nullptr ? "" : operation;
}

// For "12 a.b.go 5" the number is 12, the space at index 2 becomes NUL, the last dot is at 6 and
// the space at 9 ends the header. That leaves the path "a.b", the operation "go" and the read
// position at 10, on the "5".
void BaseMessage::ParseRequest(char* text, uint32_t length) {
  if (text != text_) Clear();
  text_ = text;
  length_ = text == nullptr ? 0 : length;
  owns_text_ = false;
  capacity_ = length_;
  position_ = 0;
  request_number_ = 0;
  path_ = "";
  operation_ = "";
  if (text == nullptr) return;

  SkipBlanks();
  uint32_t number = 0;
  position_ += static_cast<uint32_t>(libqeld::base::ParseUint32(At(), Remaining(), &number));
  request_number_ = number;
  const uint32_t separator = position_;
  if (separator >= length_) return;  // only a number: no names, no arguments
  text[separator] = '\0';

  const uint32_t header = separator + 1;
  uint32_t last_dot = 0;
  bool dotted = false;
  uint32_t end = header;
  // Only a space ends the header; a tab would become part of the names. Each dot replaces the one
  // before, so the path keeps its inner dots.
  while (end < length_ && text[end] != ' ') {
    if (text[end] == '.') {
      last_dot = end;
      dotted = true;
    }
    ++end;
  }
  if (end < length_) {
    text[end] = '\0';
    position_ = end + 1;
  } else {
    // No arguments follow. The operation name then ends at the NUL that the caller guarantees
    // after the text.
    position_ = length_;
  }
  if (dotted) {
    text[last_dot] = '\0';
    path_ = text + header;
    operation_ = text + last_dot + 1;
  } else {
    path_ = text + separator;  // the NUL just written: the root's empty path
    operation_ = text + header;
  }
}

void BaseMessage::SkipBlanks() {
  while (position_ < length_ && IsBlank(text_[position_])) ++position_;
}

int BaseMessage::ReadChar(char delimiter) {
  SkipBlanks();
  if (position_ >= length_ || text_[position_] != delimiter) return kParseNothing;
  ++position_;
  return kParseDone;
}

// An empty run leaves `out` untouched. When the copy fails the position stays at the name's start,
// so nothing is consumed.
int BaseMessage::ReadName(String* out, bool dotted) {
  SkipBlanks();
  uint32_t end = position_;
  while (end < length_ && (IsIdentifierByte(text_[end]) || (dotted && text_[end] == '.'))) ++end;
  if (end == position_) return kParseNothing;
  if (!out->Assign(At(), end - position_)) return kParseNoMemory;
  position_ = end;
  return kParseDone;
}

int BaseMessage::ReadIdentifier(String* out) { return ReadName(out, false); }

int BaseMessage::ReadInstancePath(String* out) { return ReadName(out, true); }

// Works in two passes and moves the position only at the end, so a malformed string or a failed
// allocation leaves it on the opening quote.
int BaseMessage::ReadString(String* out) {
  SkipBlanks();
  if (position_ >= length_ || text_[position_] != '"') return kParseNothing;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text_);
  // First pass: find the closing quote, check the encoding and count the
  // decoded bytes, so the result is allocated at its exact size.
  uint32_t decoded = 0;
  uint32_t at = position_ + 1;
  bool closed = false;
  while (at < length_) {
    uint32_t size = SequenceLength(bytes + at, length_ - at);
    // A NUL byte is refused because the result is NUL-terminated and would appear cut short.
    if (size == 0 || bytes[at] == 0) return kParseMalformed;
    if (bytes[at] == '"') {
      closed = true;
      break;
    }
    if (bytes[at] == '\\') {
      // The whole character after the backslash is skipped, even one of several bytes, and counts
      // as one decoded byte. An escaped quote therefore never closes the string.
      uint32_t escaped_at = at + 1;
      if (escaped_at >= length_) return kParseMalformed;
      uint32_t escaped = SequenceLength(bytes + escaped_at, length_ - escaped_at);
      if (escaped == 0 || bytes[escaped_at] == 0) return kParseMalformed;
      at = escaped_at + escaped;
      decoded += 1;  // a newline, a quote or one backslash
      continue;
    }
    at += size;
    decoded += size;
  }
  if (!closed) return kParseMalformed;
  const uint32_t closing = at;

  // An empty string needs no block, only a cleared `out`.
  if (decoded == 0) {
    out->Clear();
    position_ = closing + 1;
    return kParseDone;
  }
  char* result = static_cast<char*>(libqeld::memory::MemoryManager::GetInstance()->Alloc(decoded + 1));
  if (result == nullptr) return kParseNoMemory;
  uint32_t written = 0;
  at = position_ + 1;
  while (at < closing) {
    if (bytes[at] == '\\') {
      const char next = text_[at + 1];
      result[written++] = next == 'n' ? '\n' : (next == '"' ? '"' : '\\');
      // Steps over the same bytes as the first pass did, which keeps `written` equal to `decoded`
      // at the end.
      at += 1 + SequenceLength(bytes + at + 1, length_ - at - 1);
    } else {
      result[written++] = text_[at++];
    }
  }
  result[written] = '\0';
  out->Attach(result);
  position_ = closing + 1;
  return kParseDone;
}

// Matches a prefix, not a word: "note" reads as no and leaves "te". The length checks keep memcmp
// inside the text.
int BaseMessage::ReadBoolean(bool* out) {
  SkipBlanks();
  if (Remaining() >= 2 && std::memcmp(At(), "no", 2) == 0) {
    *out = false;
    position_ += 2;
    return kParseDone;
  }
  if (Remaining() >= 3 && std::memcmp(At(), "yes", 3) == 0) {
    *out = true;
    position_ += 3;
    return kParseDone;
  }
  return kParseNothing;
}

namespace {

// Runs one of the counted number parsers at the read position.
template <class T>
int ReadNumber(size_t (*parse)(const char*, size_t, T*), T* out, uint32_t* position, const char* text,
               uint32_t length) {
  // Also covers a message without text, whose length is 0, before any pointer arithmetic.
  if (*position >= length) return kParseNothing;
  // Parsed into a local so that `out` keeps its value when no number is found.
  T value{};
  size_t consumed = parse(text + *position, length - *position, &value);
  if (consumed == 0) return kParseNothing;
  *out = value;
  *position += static_cast<uint32_t>(consumed);
  return kParseDone;
}

}  // namespace

int BaseMessage::ReadUint32(uint32_t* out) {
  SkipBlanks();
  return ReadNumber<uint32_t>(libqeld::base::ParseUint32, out, &position_, text_, length_);
}

int BaseMessage::ReadUint64(uint64_t* out) {
  SkipBlanks();
  return ReadNumber<uint64_t>(libqeld::base::ParseUint64, out, &position_, text_, length_);
}

// Reading stops at the first byte that is not part of the number: "-7,8" gives -7 and leaves the
// comma for ReadChar.
int BaseMessage::ReadInt32(int32_t* out) {
  SkipBlanks();
  return ReadNumber<int32_t>(libqeld::base::ParseInt32, out, &position_, text_, length_);
}

int BaseMessage::ReadInt64(int64_t* out) {
  SkipBlanks();
  return ReadNumber<int64_t>(libqeld::base::ParseInt64, out, &position_, text_, length_);
}

int BaseMessage::ReadFloat(float* out) {
  SkipBlanks();
  return ReadNumber<float>(libqeld::base::ParseFloat, out, &position_, text_, length_);
}

}  // namespace parsing
}  // namespace libcommon
