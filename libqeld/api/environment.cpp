/*
 * Exports two operations, one loading fonts into three slots and one reporting versions. Both
 * build their reply step by step behind a success status. If a step fails, the unfinished reply is
 * deleted and a plain status with the error code is sent instead, so the client never gets half a
 * reply.
 */
#include "libqeld/api/environment.h"

#include "libcommon/parsing/parse_status.h"

namespace libqeld {
namespace api {

using libcommon::parsing::kParseDone;

// The base must be constructed first, since the operations are exported on this object. The first
// failure skips the remaining steps.
ErrorType Environment::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck == kErrNone) error_ck = ExportOperation("LoadFonts", &Environment::LoadFonts);
  if (error_ck == kErrNone) error_ck = ExportOperation("GetFilesVersions", &Environment::GetFilesVersions);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Reads a bracketed list of exactly three strings and writes one result name per slot while
// reading. A shorter list fails at the missing comma, but fonts already loaded from it stay
// loaded.
ErrorType Environment::LoadFonts(InputMessage* request) {
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return SendStatusMessage(kErrNoMemory, request);
  }
  ErrorType error_ck = request->ReadChar('[');
  if (error_ck == kErrNone) error_ck = PutResult(message->PutChar('['));
  for (int slot = 0; slot < 3 && error_ck == kErrNone; ++slot) {
    if (slot > 0) {
      error_ck = request->ReadChar(',');
      if (error_ck == kErrNone) error_ck = PutResult(message->PutChar(','));
      if (error_ck != kErrNone) break;
    }
    InputMessage::String path;
    error_ck = request->ReadString(&path);
    if (error_ck != kErrNone) break;
    proxy::EnvironmentProxy* fonts = GetProxy();
    // A font that fails to load does not end the loop: its error name goes into the reply and the
    // next slot is still tried.
    const ErrorType loaded = slot == 0   ? fonts->LoadFontSlot0(path.GetText())
                             : slot == 1 ? fonts->LoadFontSlot1(path.GetText())
                                         : fonts->LoadFontSlot2(path.GetText());
    error_ck = PutResult(message->PutRaw(ErrorTypeName(loaded)));
  }
  if (error_ck == kErrNone) error_ck = request->ReadChar(']');
  if (error_ck == kErrNone) error_ck = PutResult(message->PutRaw("]\n"));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    delete message;
    return SendStatusMessage(error_ck, request);
  }
  return SendMessage(message);
}

// Reads nothing further from the request and opens no file: both list entries come from the same
// constants, so with major 3 and minor 7 each is "3.7".
ErrorType Environment::GetFilesVersions(InputMessage* request) {
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return SendStatusMessage(kErrNoMemory, request);
  }
  int status = message->PutChar('{');
  if (status == kParseDone) status = message->PutDictionaryKey("all_files");
  if (status == kParseDone) status = message->PutRaw(" [");
  for (int i = 0; i < 2 && status == kParseDone; ++i) {
    if (i > 0) status = message->PutChar(',');
    if (status == kParseDone) status = message->PutChar('"');
    if (status == kParseDone) status = message->PutUint32(kVersionMajor);
    if (status == kParseDone) status = message->PutChar('.');
    if (status == kParseDone) status = message->PutUint32(kVersionMinor);
    if (status == kParseDone) status = message->PutChar('"');
  }
  if (status == kParseDone) status = message->PutRaw("]}\n");
  // The writer's status is turned into an error code once, here, because every step above runs
  // only while the status is still kParseDone.
  ErrorType error_ck = PutResult(status);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    delete message;
    return SendStatusMessage(error_ck, request);
  }
  return SendMessage(message);
}

}  // namespace api
}  // namespace libqeld
