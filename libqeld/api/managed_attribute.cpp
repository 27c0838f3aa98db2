/*
 * Keeps four floats in a current and a pending copy, so that a change can be read from a request,
 * compared, and then committed or cancelled. ReadRectangle is the shared parser:
 * StartAttributeChange points it at the pending copy, and Map::SetBounds uses it on a local array.
 * GetValue writes the current copy back in the same bracketed form.
 */
#include "libqeld/api/managed_attribute.h"

namespace libqeld {
namespace api {

ErrorType RectangleAttribute::Construct(AbstractManagedObject* owner, const char* name,
                                        const float (&initial)[kComponents]) {
  ErrorType error_ck = AbstractManagedAttribute::Construct(owner, name);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (int i = 0; i < kComponents; ++i) current_[i] = pending_[i] = initial[i];
  return kErrNone;
}

// Numbers land in out as they are parsed. Text such as "[1,2,x" fails at the third number with 1
// and 2 already stored, so a caller must not use out after an error.
ErrorType RectangleAttribute::ReadRectangle(InputMessage* request, float (&out)[kComponents]) {
  ErrorType error_ck = request->ReadChar('[');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "StartAttributeChange");
    return error_ck;
  }
  for (int i = 0; i < kComponents; ++i) {
    if (i > 0) {
      error_ck = request->ReadChar(',');
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "StartAttributeChange");
        return error_ck;
      }
    }
    error_ck = request->ReadFloat(&out[i]);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "StartAttributeChange");
      return error_ck;
    }
  }
  error_ck = request->ReadChar(']');
  if (error_ck != kErrNone) QELD_ERROR_LINE_AT_IN(error_ck, __LINE__, "StartAttributeChange");
  return error_ck;
}

// A failed read can leave pending_ half new; CancelChange copies current_ back over it.
ErrorType RectangleAttribute::StartAttributeChange(InputMessage* request) {
  return ReadRectangle(request, pending_);
}

void RectangleAttribute::CancelChange() {
  for (int i = 0; i < kComponents; ++i) pending_[i] = current_[i];
}

void RectangleAttribute::CommitChange() {
  for (int i = 0; i < kComponents; ++i) current_[i] = pending_[i];
}

void RectangleAttribute::SetValue(const float (&value)[kComponents]) {
  for (int i = 0; i < kComponents; ++i) current_[i] = pending_[i] = value[i];
}

ErrorType RectangleAttribute::GetValue(OutputMessage* message) {
  int status = message->PutChar('[');
  // The first write that does not end in kParseDone stops the loop and skips the closing bracket.
  for (int i = 0; i < kComponents && status == libcommon::parsing::kParseDone; ++i) {
    if (i > 0) status = message->PutChar(',');
    if (status == libcommon::parsing::kParseDone) status = message->PutFloat(current_[i]);
  }
  if (status == libcommon::parsing::kParseDone) status = message->PutChar(']');
  ErrorType error_ck = PutResult(status);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

bool RectangleAttribute::IsChangePending() const {
  for (int i = 0; i < kComponents; ++i) {
    if (!FloatText::Same(current_[i], pending_[i])) return true;
  }
  return false;
}

}  // namespace api
}  // namespace libqeld
