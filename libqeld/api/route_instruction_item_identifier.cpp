/*
 * Reads, writes and orders identifiers of route instructions; Write puts the base's text first and
 * the position after it, whereas Read takes the position alone.
 */
#include "libqeld/api/route_instruction_item_identifier.h"

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType RouteInstructionItemIdentifier::Read(InputMessage* in) {
  ErrorType error_ck = in->ReadUint32(&position_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType RouteInstructionItemIdentifier::Write(OutputText* out) const {
  ErrorType error_ck = ItemIdentifier::Write(out);
  if (error_ck == kErrNone) error_ck = Put(out->PutUint32(position_));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The base's order decides first, and the position only breaks a tie between two route
// instructions: 100 against 250 gives -1. Comparing instead of subtracting avoids unsigned
// wrap-around.
int32_t RouteInstructionItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const int32_t maps = MapItemIdentifier::Compare(a, b);
  const auto* ra = dynamic_cast<const RouteInstructionItemIdentifier*>(&a);
  const auto* rb = dynamic_cast<const RouteInstructionItemIdentifier*>(&b);
  if (maps != 0 || ra == nullptr || rb == nullptr) return maps;
  return ra->position_ > rb->position_ ? 1 : ra->position_ < rb->position_ ? -1 : 0;
}

}  // namespace api
}  // namespace libqeld
