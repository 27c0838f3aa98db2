/*
 * Reads, writes and orders a map item together with its element id. The virtual Read, Write and
 * Compare forward to non-virtual twins, which other identifier classes call directly, both for
 * their own leading part and for a road they embed.
 */
#include "libqeld/api/generic_map_item_identifier.h"

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType GenericMapItemIdentifier::ReadGeneric(InputMessage* in) {
  ErrorType error_ck = MapItemIdentifier::Read(in);
  if (error_ck == kErrNone) error_ck = in->ReadUint64(&elementId_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GenericMapItemIdentifier::WriteGeneric(OutputText* out) const {
  ErrorType error_ck = MapItemIdentifier::Write(out);
  if (error_ck == kErrNone) error_ck = Put(out->PutUint64(elementId_));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t GenericMapItemIdentifier::CompareGeneric(const GenericMapItemIdentifier& a,
                                                 const GenericMapItemIdentifier& b) {
  // The base comparison decides first, so element ids only break ties between items it reports as
  // equal.
  const int32_t maps = a.MapItemIdentifier::Compare(a, b);
  if (maps != 0) return maps;
  // Compared instead of subtracted: a 64-bit difference cut to int32_t would make ids 0 and
  // 4294967296 look equal.
  return a.elementId_ > b.elementId_ ? 1 : a.elementId_ < b.elementId_ ? -1 : 0;
}

ErrorType GenericMapItemIdentifier::Read(InputMessage* in) { return ReadGeneric(in); }

ErrorType GenericMapItemIdentifier::Write(OutputText* out) const { return WriteGeneric(out); }

int32_t GenericMapItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const auto* ga = dynamic_cast<const GenericMapItemIdentifier*>(&a);
  const auto* gb = dynamic_cast<const GenericMapItemIdentifier*>(&b);
  // Without an element id on both sides, only the base comparison remains.
  if (ga == nullptr || gb == nullptr) return MapItemIdentifier::Compare(a, b);
  return CompareGeneric(*ga, *gb);
}

}  // namespace api
}  // namespace libqeld
