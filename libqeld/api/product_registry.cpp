/*
 * Handles the client's lists of products to add or remove. AddProducts works through its list at
 * once and replies with one result per product. RemoveProducts collects its removals in a group on
 * the proxy, opened under the request's number, and leaves the successful reply to that group.
 * Errors in either list are answered directly with a status message.
 */
#include "libqeld/api/product_registry.h"

#include <string>

namespace libqeld {
namespace api {

ErrorType ProductRegistry::Construct(AbstractManagedObject* parent, const libutils::VornString<>& name) {
  ErrorType error_ck = ProxyManagedObject::Construct(parent, name);
  if (error_ck == kErrNone) error_ck = ExportOperation("AddProducts", &ProductRegistry::AddProducts);
  if (error_ck == kErrNone) error_ck = ExportOperation("RemoveProducts", &ProductRegistry::RemoveProducts);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType ProductRegistry::AddProducts(InputMessage* request) {
  // The prefix reports success before any product is tried, because individual failures appear
  // only in the list that follows.
  OutputMessage* message = CreateStatusPrefix(kErrNone, request);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return SendStatusMessage(kErrNoMemory, request);
  }
  ErrorType error_ck = request->ReadChar('[');
  if (error_ck == kErrNone) error_ck = PutResult(message->PutChar('['));
  while (error_ck == kErrNone && request->ReadChar('[') == kErrNone) {
    InputMessage::String name;
    InputMessage::String path;
    error_ck = request->ReadString(&name);
    if (error_ck == kErrNone) error_ck = request->ReadChar(',');
    if (error_ck == kErrNone) error_ck = request->ReadString(&path);
    if (error_ck == kErrNone) error_ck = request->ReadChar(']');
    if (error_ck != kErrNone) break;
    // A refused product does not end the loop. Its error name takes its place in the list, so
    // results stand in the order of the request.
    const ErrorType added =
        GetProxy()->AddProduct(std::string(name.GetText(), name.GetByteLength()), path.GetText());
    error_ck = PutResult(message->PutRaw(ErrorTypeName(added)));
    if (error_ck != kErrNone || request->ReadChar(',') != kErrNone) break;
    error_ck = PutResult(message->PutChar(','));
  }
  if (error_ck == kErrNone) error_ck = request->ReadChar(']');
  if (error_ck == kErrNone) error_ck = PutResult(message->PutRaw("]\n"));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // The partial reply was never handed over, so it is deleted here. Products added before the
    // malformed entry stay added.
    delete message;
    return SendStatusMessage(error_ck, request);
  }
  return SendMessage(message);
}

ErrorType ProductRegistry::RemoveProducts(InputMessage* request) {
  proxy::ProductRegistryProxy* registry = GetProxy();
  // Opened before the list is read, since each RemoveProduct call below has to fall inside the
  // group.
  ErrorType error_ck = registry->BeginRemovalGroup(request->GetRequestNumber());
  // A group that is open already belongs to another request: leave it.
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  error_ck = request->ReadChar('[');
  while (error_ck == kErrNone) {
    InputMessage::String name;
    const ErrorType read = request->ReadString(&name);
    if (read == kErrEmpty) break;  // the list ends
    error_ck = read;
    if (error_ck != kErrNone) break;
    error_ck = registry->RemoveProduct(std::string(name.GetText(), name.GetByteLength()));
    if (error_ck != kErrNone || request->ReadChar(',') != kErrNone) break;
  }
  if (error_ck == kErrNone) error_ck = request->ReadChar(']');
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    // From here on the group is this request's own and must not stay open after a failure.
    registry->CancelRemovalGroup();
    return SendStatusMessage(error_ck, request);
  }
  error_ck = registry->EndRemovalGroup();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return SendStatusMessage(error_ck, request);
  }
  // No reply is sent here: the client gets it under the number given to BeginRemovalGroup, once
  // the removed files are destroyed.
  return kErrNone;
}

}  // namespace api
}  // namespace libqeld
