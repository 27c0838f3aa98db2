/*
 * Creates identifier objects from their one-letter text form and supplies helpers that the derived
 * identifiers share. GetObject reads the letter, GetObjectInstance picks the class for it, and the
 * new object's own Read takes the rest. A Read method therefore starts after the type letter and
 * must not expect it.
 */
#include "libqeld/api/item_identifier.h"

#include <new>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/coordinate_item_identifier.h"
#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/crossing_item_identifier.h"
#include "libqeld/api/edge_item_identifier.h"
#include "libqeld/api/generic_map_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/poi_category_identifier.h"
#include "libqeld/api/route_instruction_item_identifier.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

// GetObject has already consumed the letter, so a bare item has nothing left to read.
ErrorType ItemIdentifier::Read(InputMessage*) { return kErrNone; }

ErrorType ItemIdentifier::Write(OutputText* out) const {
  ErrorType error_ck = Put(out->PutChar(GetTypeLetter()));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t ItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  // The unsigned difference wraps and turns negative in the cast when a has the lower type: 2
  // against 6 gives -4.
  return static_cast<int32_t>(a.type_ - b.type_);
}

// A type outside the table yields a question mark, which GetObjectInstance refuses.
char ItemIdentifier::GetTypeLetter() const { return type_ < kTypeCount ? kLetters[type_] : '?'; }

ErrorType ItemIdentifier::Put(int status) { return libcommon::parsing::ParseStatusToError(status); }

uint32_t ItemIdentifier::ScaledPosition(float position) {
  // Scaled in float, as the position was read, so 1234 reads and writes back
  // as 1234 (in double the product of the float would truncate to 1233).
  const float scaled = position * 10000.0f;
  // The test is negated because comparisons with NaN are false; scaled <= 0 would let NaN through
  // to the cast, where the result is undefined.
  if (!(scaled > 0.0f)) return 0;  // negative and NaN
  // The limit is 2 to the power 32, which a float holds exactly; casting that or more to uint32_t
  // would be undefined.
  if (scaled >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(scaled);
}

ErrorType ItemIdentifier::ReadLetter(InputMessage* in, char* letter) {
  libcommon::parsing::BaseMessage* message = in->GetBaseMessage();
  message->SkipBlanks();
  // Checked after the blanks are skipped, so a rest of blanks alone also counts as empty. The
  // letter is then left unset.
  if (message->GetPosition() >= message->GetLength()) return kErrEmpty;
  *letter = message->GetText()[message->GetPosition()];
  message->SetPosition(message->GetPosition() + 1);
  return kErrNone;
}

ErrorType ItemIdentifier::GetObjectInstance(char letter, ItemIdentifier** out) {
  *out = nullptr;
  ItemIdentifier* made = nullptr;
  switch (letter) {
    // The letters from here to P share one class and differ only in the type given to it.
    case 'R': made = new GenericMapItemIdentifier(kStreet); break;
    case 'L': made = new GenericMapItemIdentifier(kSettlement); break;
    case 'A': made = new GenericMapItemIdentifier(kArea); break;
    case 'S': made = new GenericMapItemIdentifier(kState); break;
    case 'Z': made = new GenericMapItemIdentifier(kPostalcode); break;
    case 'P': made = new GenericMapItemIdentifier(kPoi); break;
    case 'G': made = new AptGenericItemIdentifier(); break;
    case 'F': made = new MapItemIdentifier(kMap); break;
    case 'C': made = new CountryItemIdentifier(); break;
    case 'H': made = new HouseNumberItemIdentifier(); break;
    case 'T': made = new PoiCategoryIdentifier(); break;
    case 'X': made = new CrossingItemIdentifier(); break;
    case 'E': made = new EdgeItemIdentifier(); break;
    case 'I': made = new RouteInstructionItemIdentifier(); break;
    case 'W': made = new CoordinateItemIdentifier(); break;
    case '0':
    case 'U':
      // Kinds without a class: as when no object can be had.
      QELD_ERROR_LINE(libqeld::kErrNoMemory);
      return kErrNoMemory;
    default:
      QELD_ERROR_LINE(kErrNotSupported);
      return kErrNotSupported;
  }
  if (made == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  *out = made;
  return kErrNone;
}

ErrorType ItemIdentifier::GetObject(InputMessage* in, ItemIdentifier** out) {
  *out = nullptr;
  char letter = 0;
  ErrorType error_ck = ReadLetter(in, &letter);
  if (error_ck == kErrNone) error_ck = GetObjectInstance(letter, out);
  // When this Read fails, the object stays in *out although an error is returned, so the caller
  // has to release it then too. After a failure in the steps before, *out is null.
  if (error_ck == kErrNone) error_ck = (*out)->Read(in);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace api
}  // namespace libqeld
