// InputMessage: one request being handled. It carries the slot of the
// connection the line came from (its origin) and the parser part, whose
// readers it offers in their mapped form (ErrorType: kErrNone, kErrNoMemory,
// kErrEmpty for nothing of the expected kind, kErrSyntax for a string that
// never closes).
//
// A transport keeps one InputMessage per connection and parses every received
// line into it in place: the text then points into the transport's receive
// buffer and stays valid only until the next line is read. Work that runs
// later on another thread takes a Clone, which owns copies of the text and
// of the header names.
//
// Threads: one thread at a time (the one handling the request; a clone
// belongs to the task that received it).
#ifndef LIBQELD_API_INPUT_MESSAGE_H_
#define LIBQELD_API_INPUT_MESSAGE_H_

#include <cstdint>

#include "libcommon/parsing/base_message.h"
#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace api {

class InputMessage : public libcommon::base::Base<> {
 public:
  using String = libcommon::parsing::BaseMessage::String;

  // Origin of a message that came from no connection.
  static constexpr int32_t kNoOrigin = -1;

  InputMessage() = default;
  explicit InputMessage(int32_t origin) : origin_(origin) {}
  ~InputMessage();
  InputMessage(const InputMessage&) = delete;
  InputMessage& operator=(const InputMessage&) = delete;

  // Sets the message up on the line `text` (`length` bytes followed by a NUL,
  // borrowed and split in place) and splits its header. Always answers
  // libcommon::parsing::kParseDone.
  int Parse(char* text, uint32_t length);

  // A new message with copies of the text, the path and the operation, the
  // same origin, read position and request number; null (with nothing left
  // allocated) when any allocation fails.
  InputMessage* Clone() const;

  ErrorType ReadChar(char delimiter);
  // ReadChar(',').
  ErrorType ReadSeparator();
  ErrorType ReadIdentifier(String* out);
  ErrorType ReadInstancePath(String* out);
  ErrorType ReadString(String* out);
  ErrorType ReadBoolean(bool* out);
  ErrorType ReadUint32(uint32_t* out);
  ErrorType ReadInt32(int32_t* out);
  ErrorType ReadUint64(uint64_t* out);
  ErrorType ReadInt64(int64_t* out);
  ErrorType ReadFloat(float* out);

  int32_t GetOrigin() const { return origin_; }
  void SetOrigin(int32_t origin) { origin_ = origin; }
  uint32_t GetRequestNumber() const { return message_.GetRequestNumber(); }
  const char* GetInstancePath() const { return message_.GetInstancePath(); }
  const char* GetOperation() const { return message_.GetOperation(); }
  const char* GetArguments() const { return message_.GetArguments(); }
  uint32_t GetArgumentsLength() const { return message_.GetArgumentsLength(); }
  uint32_t GetPosition() const { return message_.GetPosition(); }
  void SetPosition(uint32_t position) { message_.SetPosition(position); }
  bool OwnsNames() const { return owns_names_; }
  libcommon::parsing::BaseMessage* GetBaseMessage() { return &message_; }
  const libcommon::parsing::BaseMessage* GetBaseMessage() const { return &message_; }

 private:
  void FreeNames();

  int32_t origin_ = kNoOrigin;
  libcommon::parsing::BaseMessage message_;
  // Set when path and operation are heap copies freed with the message.
  bool owns_names_ = false;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_INPUT_MESSAGE_H_
