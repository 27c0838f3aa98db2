/*
 * Adds a position and a side to the generic form of a road element. In text the position is a
 * whole number of ten-thousandths and the side a single letter, while in memory they are a float
 * and a small number.
 */
#include "libqeld/api/edge_item_identifier.h"

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

ErrorType EdgeItemIdentifier::Read(InputMessage* in) {
  char letter = 0;
  uint32_t position = 0;
  ErrorType error_ck = ReadGeneric(in);
  if (error_ck == kErrNone) error_ck = ReadLetter(in, &letter);
  if (error_ck == kErrNone && letter != 'P') {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (error_ck == kErrNone) error_ck = in->ReadUint32(&position);
  if (error_ck == kErrNone) {
    // 2500 becomes 0.25. The position is stored before the side letter is checked, so a bad side
    // leaves the new position with the old side.
    position_ = static_cast<float>(position) / 10000.0f;
    error_ck = ReadLetter(in, &letter);
  }
  if (error_ck == kErrNone) {
    if (letter == 'L') {
      side_ = 1;
    } else if (letter == 'R') {
      side_ = 2;
    } else if (letter == 'B') {
      side_ = 3;
    } else {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType EdgeItemIdentifier::Write(OutputText* out) const {
  ErrorType error_ck = WriteGeneric(out);
  if (error_ck == kErrNone) error_ck = Put(out->PutChar('P'));
  if (error_ck == kErrNone) error_ck = Put(out->PutUint32(ScaledPosition(position_)));
  if (error_ck == kErrNone) error_ck = Put(out->PutChar(side_ == 1 ? 'L' : side_ == 2 ? 'R' : 'B'));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t EdgeItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const int32_t generic = GenericMapItemIdentifier::Compare(a, b);
  const auto* ea = dynamic_cast<const EdgeItemIdentifier*>(&a);
  const auto* eb = dynamic_cast<const EdgeItemIdentifier*>(&b);
  if (generic != 0 || ea == nullptr || eb == nullptr) return generic;
  // Positions are compared as exact floats. The result is 1 whichever is larger, so it tells equal
  // from different but gives no order for sorting.
  return ea->position_ == eb->position_ ? 0 : 1;
}

}  // namespace api
}  // namespace libqeld
