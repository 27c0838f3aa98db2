// BaseMessage: the parser part of one request line. It splits the line's
// header (request number, dotted instance path, operation name) in place and
// reads the arguments that follow with small token readers.
//
// The text is either borrowed (a line inside a transport's receive buffer,
// valid until the next line is read) or owned (a heap block from the memory
// manager, freed with the message). ParseRequest writes NUL bytes into the
// text, so the header names point into it and nothing of the header is
// copied.
//
// Every reader starts at the read position, first skips spaces and tabs, and
// on success moves the position past what it consumed. On kParseNothing the
// position stays after the skipped blanks; readers never look past their own
// token, so text after the last argument is ignored. Readers never read past
// the text's length, whatever bytes the text holds.
//
// Threads: one thread at a time (the one handling the request).
#ifndef LIBCOMMON_PARSING_BASE_MESSAGE_H_
#define LIBCOMMON_PARSING_BASE_MESSAGE_H_

#include <cstdint>

#include "libcommon/parsing/parse_status.h"
#include "support/libutils/vorn_string.h"

namespace libcommon {
namespace parsing {

class BaseMessage {
 public:
  using String = libutils::VornString<>;

  BaseMessage() = default;
  ~BaseMessage();
  BaseMessage(const BaseMessage&) = delete;
  BaseMessage& operator=(const BaseMessage&) = delete;

  // Sets the message up on `text` and splits its header:
  //   number, one separator byte, path.operation, one blank, arguments.
  // The byte after the number's digits is overwritten by NUL whatever it is,
  // so the separator is not checked; the last '.' before the first blank
  // separates path and operation (no '.': the path is empty), and that blank
  // becomes NUL with the read position just after it. `text` holds `length`
  // bytes followed by a NUL (a transport's line whose newline was replaced);
  // it is borrowed. Always succeeds. A previously owned text is freed first.
  void ParseRequest(char* text, uint32_t length);

  // Takes `heap_text` (from the memory manager's allocate entry, `length`
  // bytes followed by a NUL, `capacity` bytes in all) as the owned text
  // without parsing it; the header fields are left empty.
  void TakeText(char* heap_text, uint32_t length, uint32_t capacity);

  // Frees an owned text and clears every field.
  void Clear();

  // Readers. Statuses are ParseStatus values.
  // Consumes `delimiter` ('[', ']', '{', '}', ':', ',').
  int ReadChar(char delimiter);
  // The longest run of ASCII letters, digits, '_' and '-'.
  int ReadIdentifier(String* out);
  // The same with '.' also allowed.
  int ReadInstancePath(String* out);
  // A double-quoted string: \n gives a newline, \" a quote, a backslash
  // before anything else gives one backslash (the next character is
  // dropped). kParseMalformed when the text ends, or a sequence is not UTF-8
  // of at most three bytes, before the closing quote.
  int ReadString(String* out);
  // "yes" or "no" (only those letters are compared).
  int ReadBoolean(bool* out);
  // Decimal digits modulo 2^32 / 2^64, no sign.
  int ReadUint32(uint32_t* out);
  int ReadUint64(uint64_t* out);
  // Optional '+' or '-', then digits; the sign alone reads as 0.
  int ReadInt32(int32_t* out);
  int ReadInt64(int64_t* out);
  // Optional '-', digits, at most one '.', digits; a lone '-' or '.' reads
  // as 0. Computed in single precision.
  int ReadFloat(float* out);

  // Moves the read position past spaces and tabs.
  void SkipBlanks();

  char* GetText() const { return text_; }
  uint32_t GetLength() const { return length_; }
  uint32_t GetCapacity() const { return capacity_; }
  bool OwnsText() const { return owns_text_; }
  uint32_t GetPosition() const { return position_; }
  // Clamped to the length.
  void SetPosition(uint32_t position) { position_ = position < length_ ? position : length_; }
  uint32_t GetRequestNumber() const { return request_number_; }
  void SetRequestNumber(uint32_t number) { request_number_ = number; }
  // Never null: empty names are "".
  const char* GetInstancePath() const { return path_; }
  const char* GetOperation() const { return operation_; }
  void SetNames(const char* path, const char* operation);
  // The unread rest of the text and its length.
  const char* GetArguments() const { return text_ == nullptr ? "" : text_ + position_; }
  uint32_t GetArgumentsLength() const { return length_ - position_; }

 private:
  // Reads a run of identifier bytes (and '.' when `dotted`) into `out`.
  int ReadName(String* out, bool dotted);
  // Bytes left from the read position.
  uint32_t Remaining() const { return length_ - position_; }
  const char* At() const { return text_ + position_; }

  char* text_ = nullptr;
  uint32_t length_ = 0;
  bool owns_text_ = true;  // a fresh message owns what it will be given
  uint32_t capacity_ = 0;
  uint32_t position_ = 0;
  uint32_t request_number_ = 0;
  const char* path_ = "";
  const char* operation_ = "";
};

}  // namespace parsing
}  // namespace libcommon

#endif  // LIBCOMMON_PARSING_BASE_MESSAGE_H_
