// ItemIdentifier: the name of an item the engine hands to a client and the
// client may hand back (a search result, a picked map item, a route
// instruction, a country, a category, a coordinate). It carries only the
// keys under which the engine's readers find the item again, writes itself
// into an outgoing message as a compact token and is rebuilt from a request
// by a factory keyed on the token's first letter.
//
// Kind codes 0 to 17 are written as the letter at that index of
// "0RLACSHZPGTUXE?IWF". Every token begins with its letter; numbers are
// unsigned decimals without separators, and blanks may stand before every
// letter and number when reading. A token cut short reads as kErrEmpty; a
// wrong letter as kErrArgument (with an error line unless a class says
// otherwise). After a failed Read the fields read so far keep their values.
//
// Identifiers are plain values allocated through the memory manager; one
// thread at a time.
#ifndef LIBQELD_API_ITEM_IDENTIFIER_H_
#define LIBQELD_API_ITEM_IDENTIFIER_H_

#include <cstdint>

#include "libcommon/parsing/base_output_message.h"
#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace api {

class InputMessage;
using OutputText = libcommon::parsing::BaseOutputMessage;

class ItemIdentifier : public libcommon::base::Base<> {
 public:
  enum Type : uint32_t {
    kNone = 0,
    kStreet = 1,
    kSettlement = 2,
    kArea = 3,
    kCountry = 4,
    kState = 5,
    kHouseNumber = 6,
    kPostalcode = 7,
    kPoi = 8,
    kAptGeneric = 9,
    kPoiCategory = 10,
    kUnused11 = 11,
    kCrossing = 12,
    kEdge = 13,
    kUnsupported14 = 14,
    kRouteInstruction = 15,
    kCoordinate = 16,
    kMap = 17,
  };
  static constexpr uint32_t kTypeCount = 18;
  static constexpr const char* kLetters = "0RLACSHZPGTUXE?IWF";

  explicit ItemIdentifier(uint32_t type = kNone) : type_(type) {}
  virtual ~ItemIdentifier() = default;

  // The fields after the letter (which GetObject has taken).
  virtual ErrorType Read(InputMessage* in);
  // The whole token at the end of `out`.
  virtual ErrorType Write(OutputText* out) const;
  // Orders `a` against `b` (positive when a sorts after b, 0 for equal);
  // reads nothing of this object.
  virtual int32_t Compare(const ItemIdentifier& a, const ItemIdentifier& b) const;

  uint32_t GetType() const { return type_; }
  uint32_t* GetTypeField() { return &type_; }
  // The letter of the kind ('?' for a kind outside the table).
  char GetTypeLetter() const;

  // Reads one identifier at the request's position: the kind letter, the
  // object GetObjectInstance makes, its Read. The object belongs to the
  // caller, also when Read fails.
  static ErrorType GetObject(InputMessage* in, ItemIdentifier** out);
  // The object of a kind letter; "0" and "U" make none (kErrNoMemory),
  // other letters outside the table kErrNotSupported.
  static ErrorType GetObjectInstance(char letter, ItemIdentifier** out);

  // Token helpers shared by the classes: the next non-blank character
  // (kErrEmpty at the end), and the status of a message write.
  static ErrorType ReadLetter(InputMessage* in, char* letter);
  static ErrorType Put(int status);
  // A position along an element (0..1 and beyond, as read) as the text's
  // whole number of ten-thousandths. Values the number cannot hold are
  // clamped: a position read as the largest number must write back without
  // the float's rounding pushing it past the type.
  static uint32_t ScaledPosition(float position);

 protected:
  uint32_t type_;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_ITEM_IDENTIFIER_H_
