/*
 * Handles a junction as three generic parts in a fixed order: the crossing itself, the first road
 * and the second road. Reading, writing and comparing all follow that order, so a change to one
 * must be made in the others.
 */
#include "libqeld/api/crossing_item_identifier.h"

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType CrossingItemIdentifier::Read(InputMessage* in) {
  ErrorType error_ck = ReadGeneric(in);
  GenericMapItemIdentifier* roads[2] = {&firstRoad, &secondRoad};
  // Each road needs its own type letter before its generic form. After a failure the remaining
  // reads are skipped, and the error is logged once after the loop.
  for (GenericMapItemIdentifier* road : roads) {
    char letter = 0;
    if (error_ck == kErrNone) error_ck = ReadLetter(in, &letter);
    if (error_ck == kErrNone && letter != road->GetTypeLetter()) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    if (error_ck == kErrNone) error_ck = road->ReadGeneric(in);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType CrossingItemIdentifier::Write(OutputText* out) const {
  ErrorType error_ck = WriteGeneric(out);
  if (error_ck == kErrNone) error_ck = firstRoad.WriteGeneric(out);
  if (error_ck == kErrNone) error_ck = secondRoad.WriteGeneric(out);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The roads are compared by place, so the same two different roads in swapped order make an
// unequal crossing.
int32_t CrossingItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const int32_t generic = GenericMapItemIdentifier::Compare(a, b);
  const auto* xa = dynamic_cast<const CrossingItemIdentifier*>(&a);
  const auto* xb = dynamic_cast<const CrossingItemIdentifier*>(&b);
  if (generic != 0 || xa == nullptr || xb == nullptr) return generic;
  const int32_t first = CompareGeneric(xa->firstRoad, xb->firstRoad);
  return first != 0 ? first : CompareGeneric(xa->secondRoad, xb->secondRoad);
}

}  // namespace api
}  // namespace libqeld
