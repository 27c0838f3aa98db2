// ManagedAttribute<T>: an attribute of one plain value type with its text
// form. The instances the engine uses are the aliases below: booleans
// ("yes"/"no"), signed and unsigned 32-bit numbers, floats, quoted strings and
// bare identifiers. RectangleAttribute holds four floats written
// "[a,b,c,d]".
//
// Owner and threads: as AbstractManagedAttribute.
#ifndef LIBQELD_API_MANAGED_ATTRIBUTE_H_
#define LIBQELD_API_MANAGED_ATTRIBUTE_H_

#include <cstdint>

#include "libqeld/api/abstract_managed_attribute.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/output_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// The answer of an OutputMessage writer as an ErrorType.
ErrorType PutResult(int parse_status);

// How each value type is read and written.
struct BooleanText {
  static ErrorType Read(InputMessage* in, bool* value) { return in->ReadBoolean(value); }
  static int Put(OutputMessage* out, bool value) { return out->PutBoolean(value); }
  static bool Same(bool a, bool b) { return a == b; }
};
struct Int32Text {
  static ErrorType Read(InputMessage* in, int32_t* value) { return in->ReadInt32(value); }
  static int Put(OutputMessage* out, int32_t value) { return out->PutInt32(value); }
  static bool Same(int32_t a, int32_t b) { return a == b; }
};
struct Uint32Text {
  static ErrorType Read(InputMessage* in, uint32_t* value) { return in->ReadUint32(value); }
  static int Put(OutputMessage* out, uint32_t value) { return out->PutUint32(value); }
  static bool Same(uint32_t a, uint32_t b) { return a == b; }
};
struct FloatText {
  static ErrorType Read(InputMessage* in, float* value) { return in->ReadFloat(value); }
  static int Put(OutputMessage* out, float value) { return out->PutFloat(value); }
  // Bitwise: a NaN read twice is no change.
  static bool Same(float a, float b) { return a == b || (a != a && b != b); }
};
struct StringText {
  static ErrorType Read(InputMessage* in, libutils::VornString<>* value) { return in->ReadString(value); }
  static int Put(OutputMessage* out, const libutils::VornString<>& value) { return out->PutString(value); }
  static bool Same(const libutils::VornString<>& a, const libutils::VornString<>& b) { return a.Compare(b) == 0; }
};
struct IdentifierText {
  static ErrorType Read(InputMessage* in, libutils::VornString<>* value) { return in->ReadIdentifier(value); }
  static int Put(OutputMessage* out, const libutils::VornString<>& value) { return out->PutIdentifier(value); }
  static bool Same(const libutils::VornString<>& a, const libutils::VornString<>& b) { return a.Compare(b) == 0; }
};

template <class T, class Text>
class ManagedAttribute : public AbstractManagedAttribute {
 public:
  ManagedAttribute() = default;

  // Registers with the owner, then both values become `initial`.
  ErrorType Construct(AbstractManagedObject* owner, const char* name, const T& initial) {
    ErrorType error_ck = AbstractManagedAttribute::Construct(owner, name);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (!Assign(&current_, initial) || !Assign(&pending_, initial)) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    return kErrNone;
  }

  ErrorType StartAttributeChange(InputMessage* request) override {
    ErrorType error_ck = Text::Read(request, &pending_);
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  void CancelChange() override { Assign(&pending_, current_); }
  void CommitChange() override { Assign(&current_, pending_); }
  ErrorType GetValue(OutputMessage* message) override {
    ErrorType error_ck = PutResult(Text::Put(message, current_));
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bool IsChangePending() const override { return !Text::Same(current_, pending_); }

  const T& GetCurrent() const { return current_; }
  // Current and pending value become `value`; no change is reported.
  void SetValue(const T& value) {
    Assign(&current_, value);
    Assign(&pending_, value);
  }

 private:
  static bool Assign(T* to, const T& from) {
    if constexpr (std::is_same<T, libutils::VornString<>>::value) {
      return to->Assign(from.GetText(), from.GetByteLength());
    } else {
      *to = from;
      return true;
    }
  }

  T current_{};
  T pending_{};
};

using BooleanAttribute = ManagedAttribute<bool, BooleanText>;
using Int32Attribute = ManagedAttribute<int32_t, Int32Text>;
using Uint32Attribute = ManagedAttribute<uint32_t, Uint32Text>;
using FloatAttribute = ManagedAttribute<float, FloatText>;
using StringAttribute = ManagedAttribute<libutils::VornString<>, StringText>;
using IdentifierAttribute = ManagedAttribute<libutils::VornString<>, IdentifierText>;

// Four floats, "[a,b,c,d]" (a map view's bounds).
class RectangleAttribute : public AbstractManagedAttribute {
 public:
  static constexpr int kComponents = 4;

  ErrorType Construct(AbstractManagedObject* owner, const char* name, const float (&initial)[kComponents]);
  ErrorType StartAttributeChange(InputMessage* request) override;
  void CancelChange() override;
  void CommitChange() override;
  ErrorType GetValue(OutputMessage* message) override;
  bool IsChangePending() const override;

  // Reads "[a,b,c,d]" at the request's read position (the CreateMap reader).
  static ErrorType ReadRectangle(InputMessage* request, float (&out)[kComponents]);

  float GetCurrent(int index) const { return current_[index]; }
  // Current and pending value become `value`; no change is reported.
  void SetValue(const float (&value)[kComponents]);

 private:
  float current_[kComponents] = {};
  float pending_[kComponents] = {};
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MANAGED_ATTRIBUTE_H_
