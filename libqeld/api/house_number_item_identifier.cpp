/*
 * Parses, prints and orders house-number identifiers in two layers: the base class handles the
 * generic part, the kind letter and the number, and the derived class adds the road and what the
 * kind calls for. Kind 1 requires road, position and flags when read, while the other kinds take a
 * road only if it follows at once. A kErrArgument from the base layer is passed up by the derived
 * Read and Write without a further log line.
 */
#include "libqeld/api/house_number_item_identifier.h"

#include "libqeld/api/input_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

// Indexed by kind minus 1 and matching the letters Read accepts, so kind 2 is written as S.
constexpr char kKindLetters[] = {'G', 'S', 'A'};

// The character at the read position, without skipping blanks; 0 at the end.
char Peek(InputMessage* in) {
  libcommon::parsing::BaseMessage* message = in->GetBaseMessage();
  return message->GetPosition() < message->GetLength() ? message->GetText()[message->GetPosition()] : '\0';
}

// Moves on without checking for the end, so call it only after Peek has returned the expected
// character.
void Skip(InputMessage* in) { in->SetPosition(in->GetPosition() + 1); }

}  // namespace

ErrorType BaseHouseNumberItemIdentifier::Read(InputMessage* in) {
  char letter = 0;
  ErrorType error_ck = ReadGeneric(in);
  if (error_ck == kErrNone) error_ck = ReadLetter(in, &letter);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A wrong kind letter is refused without a line.
  if (letter == 'G') {
    kind_ = 1;
  } else if (letter == 'S') {
    kind_ = 2;
  } else if (letter == 'A') {
    kind_ = 3;
  } else {
    return kErrArgument;
  }
  error_ck = in->ReadUint32(&houseNumber_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType BaseHouseNumberItemIdentifier::Write(OutputText* out) const {
  // SetHouseNumberKind takes any value, so the range is checked here, before the letter table is
  // indexed and before anything is written.
  if (kind_ < 1 || kind_ > 3) return kErrArgument;
  ErrorType error_ck = WriteGeneric(out);
  if (error_ck == kErrNone) error_ck = Put(out->PutChar(kKindLetters[kind_ - 1]));
  if (error_ck == kErrNone) error_ck = Put(out->PutUint32(houseNumber_));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t BaseHouseNumberItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const int32_t generic = GenericMapItemIdentifier::Compare(a, b);
  const auto* ha = dynamic_cast<const BaseHouseNumberItemIdentifier*>(&a);
  const auto* hb = dynamic_cast<const BaseHouseNumberItemIdentifier*>(&b);
  if (generic != 0 || ha == nullptr || hb == nullptr) return generic;
  // The unsigned difference wraps and turns negative in the cast: kind 1 against kind 3 gives -2,
  // so the lower kind sorts first.
  if (ha->kind_ != hb->kind_) return static_cast<int32_t>(ha->kind_ - hb->kind_);
  if (ha->houseNumber_ != hb->houseNumber_) return static_cast<int32_t>(ha->houseNumber_ - hb->houseNumber_);
  return static_cast<int32_t>(ha->flags_) - static_cast<int32_t>(hb->flags_);
}

ErrorType HouseNumberItemIdentifier::Read(InputMessage* in) {
  ErrorType error_ck = BaseHouseNumberItemIdentifier::Read(in);
  if (error_ck != kErrNone) {
    if (error_ck != kErrArgument) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The text of kinds 2 and 3 has no position or flags, so both are reset lest values from earlier
  // use remain. The road keeps its former value when none follows.
  if (kind_ != 1) {
    flags_ = 0;
    position_ = -1.0f;
    // The road and "L" that written tokens of these kinds carry, when they
    // follow at once.
    if (Peek(in) == road.GetTypeLetter()) {
      // The read position moves only once the letter is known to be the road's; otherwise the
      // character may belong to whatever follows the token.
      Skip(in);
      error_ck = road.ReadGeneric(in);
      if (error_ck == kErrNone && Peek(in) == 'L') Skip(in);
    }
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  char letter = 0;
  // ReadLetter skips blanks, so from here on the parts of a kind 1 number may be separated by
  // them.
  error_ck = ReadLetter(in, &letter);
  if (error_ck == kErrNone && letter != road.GetTypeLetter()) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (error_ck == kErrNone) error_ck = road.ReadGeneric(in);
  if (error_ck == kErrNone) error_ck = ReadLetter(in, &letter);
  if (error_ck == kErrNone && letter != 'P') {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  uint32_t position = 0;
  if (error_ck == kErrNone) error_ck = in->ReadUint32(&position);
  if (error_ck == kErrNone) {
    // The text counts ten-thousandths, so 5000 becomes 0.5. The flags are cleared along with it
    // because the loop below only adds bits.
    position_ = static_cast<float>(position) / 10000.0f;
    flags_ = 0;
  }
  // Three flag letters; each place allows its own.
  const struct {
    // A letter's index in this string selects its bit in the array beside it; a bit of 0 means the
    // letter is accepted but sets nothing. The underscore has index 3, past the array, hence the i
    // < 3 test below.
    const char* letters;
    uint8_t bits[3];
  } places[] = {{"EMO_", {0x20, 0x08, 0x40}}, {"LRB", {0, 0x10, 0x02}}, {"AL", {0, 0x04, 0}}};
  // For example, M, R and A add 0x08, 0x10 and nothing, so flags_ ends as 0x18.
  for (const auto& place : places) {
    if (error_ck != kErrNone) break;
    error_ck = ReadLetter(in, &letter);
    if (error_ck != kErrNone) break;
    bool known = false;
    for (uint32_t i = 0; place.letters[i] != '\0'; ++i) {
      if (place.letters[i] != letter) continue;
      known = true;
      if (i < 3) flags_ = static_cast<uint8_t>(flags_ | place.bits[i]);
    }
    if (!known) error_ck = kErrInvalidMapId;
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType HouseNumberItemIdentifier::Write(OutputText* out) const {
  ErrorType error_ck = BaseHouseNumberItemIdentifier::Write(out);
  if (error_ck == kErrArgument) return error_ck;
  if (error_ck == kErrNone) error_ck = road.WriteGeneric(out);
  if (error_ck == kErrNone && kind_ == 1) {
    // Each place shows a single letter, so the first bit tested wins: flags 0x28 are written as M,
    // which reads back as 0x08.
    const char first = (flags_ & 0x08) != 0 ? 'M' : (flags_ & 0x20) != 0 ? 'E' : (flags_ & 0x40) != 0 ? 'O' : '_';
    const char second = (flags_ & 0x02) != 0 ? 'B' : (flags_ & 0x10) != 0 ? 'R' : 'L';
    const char third = (flags_ & 0x04) != 0 ? 'L' : 'A';
    error_ck = Put(out->PutChar('P'));
    if (error_ck == kErrNone) error_ck = Put(out->PutUint32(ScaledPosition(position_)));
    if (error_ck == kErrNone) error_ck = Put(out->PutChar(first));
    if (error_ck == kErrNone) error_ck = Put(out->PutChar(second));
    if (error_ck == kErrNone) error_ck = Put(out->PutChar(third));
  } else if (error_ck == kErrNone) {
    error_ck = Put(out->PutChar('L'));
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t HouseNumberItemIdentifier::Compare(const ItemIdentifier& a, const ItemIdentifier& b) const {
  const int32_t base = BaseHouseNumberItemIdentifier::Compare(a, b);
  const auto* ha = dynamic_cast<const HouseNumberItemIdentifier*>(&a);
  const auto* hb = dynamic_cast<const HouseNumberItemIdentifier*>(&b);
  if (base != 0 || ha == nullptr || hb == nullptr) return base;
  // Reached only when kind, number and flags agree as well as the generic part.
  const int32_t roads = CompareGeneric(ha->road, hb->road);
  if (roads != 0) return roads;
  return ha->position_ == hb->position_ ? 0 : 1;
}

}  // namespace api
}  // namespace libqeld
