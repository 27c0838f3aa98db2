#include "libqeld/api/item_identifier.h"

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/managed_attribute.h"
#include "libqeld/api/output_message.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace api {

namespace {

using libcommon::parsing::kParseDone;

// The token scanner over a request's arguments: blanks and tabs may stand
// before every letter and number.
// The unread text is GetArguments() (GetArgumentsLength() bytes); consuming
// n bytes moves the read position by n.
void Advance(InputMessage* request, uint32_t count) { request->SetPosition(request->GetPosition() + count); }

void SkipBlanks(InputMessage* request) {
  const char* text = request->GetArguments();
  const uint32_t length = request->GetArgumentsLength();
  uint32_t at = 0;
  while (at < length && (text[at] == ' ' || text[at] == '\t')) ++at;
  Advance(request, at);
}

ErrorType TakeLetter(InputMessage* request, char* letter) {
  SkipBlanks(request);
  if (request->GetArgumentsLength() == 0) return kErrEmpty;
  *letter = request->GetArguments()[0];
  Advance(request, 1);
  return kErrNone;
}

// Digits, wrapping at 64 bits (callers keep the bits they need).
ErrorType TakeUnsigned(InputMessage* request, uint64_t* value) {
  SkipBlanks(request);
  const char* text = request->GetArguments();
  const uint32_t length = request->GetArgumentsLength();
  uint32_t at = 0;
  if (length == 0 || text[0] < '0' || text[0] > '9') return kErrEmpty;
  uint64_t result = 0;
  while (at < length && text[at] >= '0' && text[at] <= '9') {
    result = result * 10u + static_cast<uint64_t>(text[at] - '0');
    ++at;
  }
  Advance(request, at);
  *value = result;
  return kErrNone;
}

ErrorType TakeSigned(InputMessage* request, int64_t* value) {
  SkipBlanks(request);
  const char* text = request->GetArguments();
  bool negative = false;
  if (request->GetArgumentsLength() > 0 && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    Advance(request, 1);
  }
  uint64_t magnitude = 0;
  ErrorType error_ck = TakeUnsigned(request, &magnitude);
  if (error_ck != kErrNone) return error_ck;
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return kErrNone;
}

// Expects `wanted` as the next letter: kErrArgument (with a line) for another.
ErrorType ExpectLetter(InputMessage* request, char wanted) {
  char letter = 0;
  ErrorType error_ck = TakeLetter(request, &letter);
  if (error_ck != kErrNone) return error_ck;
  return letter == wanted ? kErrNone : kErrArgument;
}

int32_t Order(uint64_t a, uint64_t b) { return a > b ? 1 : (a < b ? -1 : 0); }
int32_t OrderSigned(int64_t a, int64_t b) { return a > b ? 1 : (a < b ? -1 : 0); }

// Degrees times 10^6 (or a position times 10^4), cut towards zero.
uint32_t Scaled(float value, float factor) {
  const double scaled = static_cast<double>(value) * factor;
  if (!(scaled > 0)) return 0;
  if (scaled >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(scaled);
}
int64_t ScaledSigned(float value) {
  const double scaled = static_cast<double>(value) * 1000000.0;
  if (!(scaled == scaled)) return 0;
  if (scaled > 9.0e18) return INT64_MAX;
  if (scaled < -9.0e18) return INT64_MIN;
  return static_cast<int64_t>(scaled);
}

ErrorType Put(int status) { return PutResult(status); }

ErrorType PutLetter(OutputMessage* message, char letter) { return Put(message->PutChar(letter)); }

}  // namespace

ErrorType ItemIdentifier::GetObjectInstance(char letter, ItemIdentifier** out) {
  ItemIdentifier* object = nullptr;
  switch (letter) {
    case 'R': object = new GenericMapItemIdentifier(kTypeRoad); break;
    case 'L': object = new GenericMapItemIdentifier(kTypeSettlement); break;
    case 'A': object = new GenericMapItemIdentifier(kTypeArea); break;
    case 'S': object = new GenericMapItemIdentifier(kTypeState); break;
    case 'Z': object = new GenericMapItemIdentifier(kTypePostalCode); break;
    case 'P': object = new GenericMapItemIdentifier(kTypePoi); break;
    case 'G': object = new AptGenericItemIdentifier(); break;
    case 'F': object = new MapItemIdentifier(kTypeMap); break;
    case 'C': object = new CountryItemIdentifier(); break;
    case 'H': object = new HouseNumberItemIdentifier(); break;
    case 'T': object = new PoiCategoryIdentifier(); break;
    case 'X': object = new CrossingItemIdentifier(); break;
    case 'E': object = new EdgeItemIdentifier(); break;
    case 'I': object = new RouteInstructionItemIdentifier(); break;
    case 'W': object = new CoordinateItemIdentifier(); break;
    case '0':
    case 'U':
      break;
    default:
      return kErrNotSupported;
  }
  if (object == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  *out = object;
  return kErrNone;
}

ErrorType ItemIdentifier::GetObject(InputMessage* request, ItemIdentifier** out) {
  *out = nullptr;
  char letter = 0;
  ErrorType error_ck = TakeLetter(request, &letter);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = GetObjectInstance(letter, out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = (*out)->Read(request);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType ItemIdentifier::Write(OutputMessage* message) const {
  ErrorType error_ck = PutLetter(message, GetTypeLetter());
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t ItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  return static_cast<int32_t>(a->type_ - b->type_);
}

// Map id and "I".

ErrorType MapItemIdentifier::ReadMapPart(InputMessage* request) {
  uint64_t map_id = 0;
  ErrorType error_ck = TakeUnsigned(request, &map_id);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  map_id_ = static_cast<uint16_t>(map_id);
  error_ck = ExpectLetter(request, 'I');
  if (error_ck == kErrArgument) {
    QELD_ERROR_LINE(kErrArgument);
  } else if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
  }
  return error_ck;
}

ErrorType MapItemIdentifier::WriteMapPart(OutputMessage* message) const {
  int status = message->PutChar(GetTypeLetter());
  if (status == kParseDone) status = message->PutUint32(map_id_);
  if (status == kParseDone) status = message->PutChar('I');
  return Put(status);
}

ErrorType MapItemIdentifier::Read(InputMessage* request) {
  ErrorType error_ck = ReadMapPart(request);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType MapItemIdentifier::Write(OutputMessage* message) const {
  ErrorType error_ck = WriteMapPart(message);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t MapItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  int32_t order = ItemIdentifier::Compare(a, b);
  if (order != 0) return order;
  return static_cast<int32_t>(static_cast<const MapItemIdentifier*>(a)->map_id_) -
         static_cast<int32_t>(static_cast<const MapItemIdentifier*>(b)->map_id_);
}

// Generic: map part and element id.

ErrorType GenericMapItemIdentifier::ReadGenericPart(InputMessage* request) {
  ErrorType error_ck = ReadMapPart(request);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = TakeUnsigned(request, &element_id_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GenericMapItemIdentifier::WriteGenericPart(OutputMessage* message) const {
  ErrorType error_ck = WriteMapPart(message);
  if (error_ck == kErrNone) error_ck = Put(message->PutUint64(element_id_));
  return error_ck;
}

int32_t GenericMapItemIdentifier::CompareGeneric(const ItemIdentifier* a, const ItemIdentifier* b) const {
  int32_t order = MapItemIdentifier::Compare(a, b);
  if (order != 0) return order;
  return Order(static_cast<const GenericMapItemIdentifier*>(a)->element_id_,
               static_cast<const GenericMapItemIdentifier*>(b)->element_id_);
}

ErrorType GenericMapItemIdentifier::Read(InputMessage* request) {
  ErrorType error_ck = ReadGenericPart(request);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GenericMapItemIdentifier::Write(OutputMessage* message) const {
  ErrorType error_ck = WriteGenericPart(message);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t GenericMapItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  return CompareGeneric(a, b);
}

// Coordinates: hemisphere letters and millionths of degrees.

ErrorType CoordinateItemIdentifier::Read(InputMessage* request) {
  char letter = 0;
  int64_t value = 0;
  ErrorType error_ck = TakeLetter(request, &letter);
  if (error_ck == kErrNone) error_ck = TakeSigned(request, &value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (letter != 'E' && letter != 'W') return kErrArgument;
  longitude_ = static_cast<float>(static_cast<double>(letter == 'W' ? -value : value) / 1000000.0);
  error_ck = TakeLetter(request, &letter);
  if (error_ck == kErrNone) error_ck = TakeSigned(request, &value);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (letter != 'N' && letter != 'S') return kErrArgument;
  latitude_ = static_cast<float>(static_cast<double>(letter == 'S' ? -value : value) / 1000000.0);
  return kErrNone;
}

ErrorType CoordinateItemIdentifier::Write(OutputMessage* message) const {
  int status = message->PutChar('W');
  if (status == kParseDone) status = message->PutChar(longitude_ < 0 ? 'W' : 'E');
  if (status == kParseDone) status = message->PutUint32(Scaled(longitude_ < 0 ? -longitude_ : longitude_, 1e6f));
  if (status == kParseDone) status = message->PutChar(latitude_ < 0 ? 'S' : 'N');
  if (status == kParseDone) status = message->PutUint32(Scaled(latitude_ < 0 ? -latitude_ : latitude_, 1e6f));
  ErrorType error_ck = Put(status);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t CoordinateItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  int32_t order = CompareGeneric(a, b);
  if (order != 0) return order;
  const auto* x = static_cast<const CoordinateItemIdentifier*>(a);
  const auto* y = static_cast<const CoordinateItemIdentifier*>(b);
  order = OrderSigned(ScaledSigned(x->longitude_), ScaledSigned(y->longitude_));
  return order != 0 ? order : OrderSigned(ScaledSigned(x->latitude_), ScaledSigned(y->latitude_));
}

// Edges: generic part, "P" position, side.

ErrorType EdgeItemIdentifier::Read(InputMessage* request) {
  ErrorType error_ck = ReadGenericPart(request);
  if (error_ck == kErrNone) {
    error_ck = ExpectLetter(request, 'P');
    if (error_ck == kErrArgument) QELD_ERROR_LINE(kErrArgument);
  }
  uint64_t position = 0;
  if (error_ck == kErrNone) error_ck = TakeUnsigned(request, &position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  position_ = static_cast<float>(static_cast<double>(position) / 10000.0);
  char side = 0;
  error_ck = TakeLetter(request, &side);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (side == 'L') {
    side_ = 1;
  } else if (side == 'R') {
    side_ = 2;
  } else if (side == 'B') {
    side_ = 3;
  } else {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  return kErrNone;
}

ErrorType EdgeItemIdentifier::Write(OutputMessage* message) const {
  ErrorType error_ck = WriteGenericPart(message);
  if (error_ck == kErrNone) error_ck = PutLetter(message, 'P');
  if (error_ck == kErrNone) error_ck = Put(message->PutUint32(Scaled(position_, 1e4f)));
  if (error_ck == kErrNone) error_ck = PutLetter(message, side_ == 1 ? 'L' : (side_ == 2 ? 'R' : 'B'));
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t EdgeItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  int32_t order = CompareGeneric(a, b);
  if (order != 0) return order;
  return static_cast<const EdgeItemIdentifier*>(a)->position_ == static_cast<const EdgeItemIdentifier*>(b)->position_
             ? 0
             : 1;
}

// One number after the letter.

namespace {
ErrorType ReadNumber(InputMessage* request, uint32_t* out) {
  uint64_t value = 0;
  ErrorType error_ck = TakeUnsigned(request, &value);
  if (error_ck == kErrNone) *out = static_cast<uint32_t>(value);
  return error_ck;
}
ErrorType WriteNumber(OutputMessage* message, char letter, uint32_t value) {
  int status = message->PutChar(letter);
  if (status == kParseDone) status = message->PutUint32(value);
  return Put(status);
}
}  // namespace

ErrorType CountryItemIdentifier::Read(InputMessage* request) {
  ErrorType error_ck = ReadNumber(request, &country_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType CountryItemIdentifier::Write(OutputMessage* message) const {
  ErrorType error_ck = WriteNumber(message, 'C', country_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t CountryItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  // Only countries carry a country number; anything else sorts by kind.
  if (a->GetType() != kTypeCountry || b->GetType() != kTypeCountry) return ItemIdentifier::Compare(a, b);
  return Order(static_cast<const CountryItemIdentifier*>(a)->country_,
               static_cast<const CountryItemIdentifier*>(b)->country_);
}

ErrorType RouteInstructionItemIdentifier::Read(InputMessage* request) {
  ErrorType error_ck = ReadNumber(request, &position_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType RouteInstructionItemIdentifier::Write(OutputMessage* message) const {
  ErrorType error_ck = WriteNumber(message, 'I', position_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t RouteInstructionItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  int32_t order = MapItemIdentifier::Compare(a, b);
  if (order != 0) return order;
  return Order(static_cast<const RouteInstructionItemIdentifier*>(a)->position_,
               static_cast<const RouteInstructionItemIdentifier*>(b)->position_);
}

ErrorType PoiCategoryIdentifier::Read(InputMessage* request) {
  ErrorType error_ck = ReadNumber(request, &category_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PoiCategoryIdentifier::Write(OutputMessage* message) const {
  ErrorType error_ck = WriteNumber(message, 'T', category_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t PoiCategoryIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  int32_t order = ItemIdentifier::Compare(a, b);
  if (order != 0) return order;
  return Order(static_cast<const PoiCategoryIdentifier*>(a)->category_,
               static_cast<const PoiCategoryIdentifier*>(b)->category_);
}

// House numbers.

namespace {
constexpr char kHouseKindLetters[] = {'G', 'S', 'A'};
}  // namespace

ErrorType BaseHouseNumberItemIdentifier::Read(InputMessage* request) {
  ErrorType error_ck = ReadGenericPart(request);
  char letter = 0;
  if (error_ck == kErrNone) error_ck = TakeLetter(request, &letter);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (letter == 'G') {
    kind_ = 1;
  } else if (letter == 'S') {
    kind_ = 2;
  } else if (letter == 'A') {
    kind_ = 3;
  } else {
    return kErrArgument;
  }
  error_ck = ReadNumber(request, &house_number_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t BaseHouseNumberItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  int32_t order = CompareGeneric(a, b);
  if (order != 0) return order;
  const auto* x = static_cast<const BaseHouseNumberItemIdentifier*>(a);
  const auto* y = static_cast<const BaseHouseNumberItemIdentifier*>(b);
  if (x->kind_ != y->kind_) return static_cast<int32_t>(x->kind_ - y->kind_);
  if (x->house_number_ != y->house_number_) return static_cast<int32_t>(x->house_number_ - y->house_number_);
  return static_cast<int32_t>(x->flags_) - static_cast<int32_t>(y->flags_);
}

ErrorType HouseNumberItemIdentifier::Read(InputMessage* request) {
  ErrorType error_ck = BaseHouseNumberItemIdentifier::Read(request);
  if (error_ck != kErrNone) {
    if (error_ck != kErrArgument) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (GetHouseNumberKind() != 1) {
    SetFlags(0);
    position_ = -1;
    // The road and "L" the writer adds may follow: read them when present,
    // so that written tokens read back.
    const uint32_t mark = request->GetPosition();
    char letter = 0;
    if (TakeLetter(request, &letter) != kErrNone || letter != 'R') {
      request->SetPosition(mark);
      return kErrNone;
    }
    error_ck = road_.Read(request);
    if (error_ck == kErrNone) error_ck = ExpectLetter(request, 'L');
    if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = ExpectLetter(request, 'R');
  if (error_ck == kErrNone) error_ck = road_.Read(request);
  if (error_ck == kErrNone) error_ck = ExpectLetter(request, 'P');
  uint64_t position = 0;
  if (error_ck == kErrNone) error_ck = TakeUnsigned(request, &position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  position_ = static_cast<float>(static_cast<double>(position) / 10000.0);
  uint8_t flags = 0;
  char letter = 0;
  struct Group {
    char letters[3];
    uint8_t bits[3];
  } const kGroups[] = {
      {{'E', 'M', 'O'}, {kFlagE, kFlagM, kFlagO}},
      {{'R', 'B', 0}, {kFlagR, kFlagB, 0}},
      {{'L', 0, 0}, {kFlagL, 0, 0}},
  };
  const char kNone[] = {'_', 'L', 'A'};
  SetFlags(0);
  for (int group = 0; group < 3; ++group) {
    error_ck = TakeLetter(request, &letter);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (letter == kNone[group]) continue;
    bool known = false;
    for (int i = 0; i < 3; ++i) {
      if (kGroups[group].letters[i] != 0 && kGroups[group].letters[i] == letter) {
        flags = static_cast<uint8_t>(flags | kGroups[group].bits[i]);
        known = true;
      }
    }
    if (!known) {
      QELD_ERROR_LINE(kErrInvalidMapId);
      return kErrInvalidMapId;
    }
    SetFlags(flags);
  }
  return kErrNone;
}

ErrorType HouseNumberItemIdentifier::Write(OutputMessage* message) const {
  const uint32_t kind = GetHouseNumberKind();
  if (kind < 1 || kind > 3) return kErrArgument;
  ErrorType error_ck = WriteGenericPart(message);
  if (error_ck == kErrNone) error_ck = PutLetter(message, kHouseKindLetters[kind - 1]);
  if (error_ck == kErrNone) error_ck = Put(message->PutUint32(GetHouseNumber()));
  if (error_ck == kErrNone) error_ck = road_.Write(message);
  if (error_ck == kErrNone && kind == 1) {
    const uint8_t flags = GetFlags();
    error_ck = PutLetter(message, 'P');
    if (error_ck == kErrNone) error_ck = Put(message->PutUint32(Scaled(position_, 1e4f)));
    const char first = (flags & kFlagM) ? 'M' : (flags & kFlagE) ? 'E' : (flags & kFlagO) ? 'O' : '_';
    const char second = (flags & kFlagB) ? 'B' : (flags & kFlagR) ? 'R' : 'L';
    const char third = (flags & kFlagL) ? 'L' : 'A';
    if (error_ck == kErrNone) error_ck = PutLetter(message, first);
    if (error_ck == kErrNone) error_ck = PutLetter(message, second);
    if (error_ck == kErrNone) error_ck = PutLetter(message, third);
  } else if (error_ck == kErrNone) {
    error_ck = PutLetter(message, 'L');
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t HouseNumberItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  int32_t order = BaseHouseNumberItemIdentifier::Compare(a, b);
  if (order != 0) return order;
  const auto* x = static_cast<const HouseNumberItemIdentifier*>(a);
  const auto* y = static_cast<const HouseNumberItemIdentifier*>(b);
  order = x->road_.Compare(&x->road_, &y->road_);
  if (order != 0) return order;
  return x->position_ == y->position_ ? 0 : 1;
}

// Crossings: the crossing, then its two roads.

ErrorType CrossingItemIdentifier::Read(InputMessage* request) {
  ErrorType error_ck = ReadGenericPart(request);
  for (GenericMapItemIdentifier* road : {&first_, &second_}) {
    if (error_ck != kErrNone) break;
    error_ck = ExpectLetter(request, 'R');
    if (error_ck == kErrNone) error_ck = road->Read(request);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType CrossingItemIdentifier::Write(OutputMessage* message) const {
  ErrorType error_ck = WriteGenericPart(message);
  if (error_ck == kErrNone) error_ck = first_.Write(message);
  if (error_ck == kErrNone) error_ck = second_.Write(message);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

int32_t CrossingItemIdentifier::Compare(const ItemIdentifier* a, const ItemIdentifier* b) const {
  int32_t order = CompareGeneric(a, b);
  if (order != 0) return order;
  const auto* x = static_cast<const CrossingItemIdentifier*>(a);
  const auto* y = static_cast<const CrossingItemIdentifier*>(b);
  order = x->first_.Compare(&x->first_, &y->first_);
  return order != 0 ? order : x->second_.Compare(&x->second_, &y->second_);
}

}  // namespace api
}  // namespace libqeld
