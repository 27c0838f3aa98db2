/*
 * Reads, writes and orders identifiers that carry a map id closed by the letter "I". Read takes
 * the number and then the letter, Write puts the base class's part before both, and Compare lets
 * the base class's ordering decide before it looks at map ids.
 */
#include "libqeld/api/map_item_identifier.h"

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType MapItemIdentifier::Read(InputMessage* in) {
  uint32_t map_id = 0;
  char letter = 0;
  ErrorType error_ck = in->ReadUint32(&map_id);
  if (error_ck == kErrNone) {
    mapId_ = static_cast<uint16_t>(map_id);
    error_ck = ReadLetter(in, &letter);
  }
  if (error_ck == kErrNone && letter != 'I') {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType MapItemIdentifier::Write(OutputText* out) const {
  ErrorType error_ck = ItemIdentifier::Write(out);
  if (error_ck == kErrNone) error_ck = Put(out->PutUint32(mapId_));
  if (error_ck == kErrNone) error_ck = Put(out->PutChar('I'));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t MapItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const int32_t kinds = ItemIdentifier::Compare(a, b);
  const auto* ma = dynamic_cast<const MapItemIdentifier*>(&a);
  const auto* mb = dynamic_cast<const MapItemIdentifier*>(&b);
  if (kinds != 0 || ma == nullptr || mb == nullptr) return kinds;
  // Both ids are widened to 32 bits before subtracting, so the difference cannot wrap: 3 against
  // 1023 gives -1020.
  return static_cast<int32_t>(ma->mapId_) - static_cast<int32_t>(mb->mapId_);
}

}  // namespace api
}  // namespace libqeld
