// Item identifiers and locations: reading tokens from requests, writing
// them into messages, comparing them, and the factory's refusals.
#include "libqeld/api/item_identifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libqeld/api/coordinate_item_identifier.h"
#include "tools/harness/text_output.h"
#include "libqeld/api/country_item_identifier.h"
#include "libqeld/api/crossing_item_identifier.h"
#include "libqeld/api/edge_item_identifier.h"
#include "libqeld/api/house_number_item_identifier.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/location.h"
#include "libqeld/api/poi_category_identifier.h"
#include "libqeld/api/route_instruction_item_identifier.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace api {
namespace {

using harness::TextOutput;

struct Deleter {
  void operator()(ItemIdentifier* id) const { delete id; }
};
using Held = std::unique_ptr<ItemIdentifier, Deleter>;

// Holds a single request at a time: message_ is parsed over line_, and each call of Request
// replaces both, so a pointer it returned before is no longer valid.
class ItemIdentifierTest : public memory::testing::MemoryManagerFixture {
 protected:
  // A request whose arguments are `arguments`.
  InputMessage* Request(const std::string& arguments) {
    buffer_.assign("1,Search.Item ");
    buffer_ += arguments;
    line_.assign(buffer_.begin(), buffer_.end());
    // The NUL stands after the text, and the length given to Parse leaves it out. The message does
    // not own a text it was parsed from, so line_ has to stay unchanged for as long as message_ is
    // read.
    line_.push_back('\0');
    message_.reset();
    message_ = std::make_unique<InputMessage>();
    message_->Parse(line_.data(), static_cast<uint32_t>(buffer_.size()));
    return message_.get();
  }
  // GetObject over `token`.
  ErrorType Read(const std::string& token, Held* out) {
    ItemIdentifier* id = nullptr;
    ErrorType error_ck = ItemIdentifier::GetObject(Request(token), &id);
    // Taken over on failure too: GetObject can answer an error and still hand out the identifier
    // it had begun to read. Where it hands out none, id is still null and whatever the holder had
    // before is released.
    out->reset(id);
    return error_ck;
  }
  // Expects the write to succeed, so a test of a refused write calls Write itself.
  static std::string Written(const ItemIdentifier& id) {
    TextOutput out;
    EXPECT_EQ(kErrNone, id.Write(&out));
    return out.text;
  }

  void TearDown() override {
    // Members are destroyed only after TearDown has run, so the message is released by hand here,
    // while the memory manager fixture is still up.
    message_.reset();
    memory::testing::MemoryManagerFixture::TearDown();
  }

  std::string buffer_;
  std::vector<char> line_;
  std::unique_ptr<InputMessage> message_;
};

TEST_F(ItemIdentifierTest, TokensReadBackAsWritten) {
  // F1023I has no element number and still reads, whereas R3I is refused with kErrEmpty in
  // RefusedTokens.
  const char* tokens[] = {
      "R3I99",        "L1I2",       "A0I0",      "S12I18446744073709551615", "Z7I1",     "P4I77", "G9I5",
      "F1023I",       "C276",       "I12345",    "T9",                       "E12I4711P2500R",   "E1I2P0L",
      "E1I2P10000B",  "X12I90R12I4711R12I4712",  "H3I7G12R3I4P5000MBL",      "H3I7G12R3I4P0_LA", "H3I7S12R3I4L",
      "H3I7A1R3I4L",  "H3I7G3R3I4P1ERA",         "WE9500000S38250000",       "WW1000000N0",
  };
  for (const char* token : tokens) {
    SCOPED_TRACE(token);
    Held id;
    ASSERT_EQ(kErrNone, Read(token, &id));
    EXPECT_EQ(token[0], id->GetTypeLetter());
    EXPECT_EQ(token, Written(*id));
    // The written token reads into an equal identifier.
    Held again;
    ASSERT_EQ(kErrNone, Read(Written(*id), &again));
    EXPECT_EQ(0, id->Compare(*id, *again));
  }
}

TEST_F(ItemIdentifierTest, FieldsOfReadTokens) {
  Held id;
  // Blanks between the letters and numbers of a token are skipped.
  ASSERT_EQ(kErrNone, Read(" R 3 I 99", &id));
  auto* road = dynamic_cast<GenericMapItemIdentifier*>(id.get());
  ASSERT_NE(nullptr, road);
  EXPECT_EQ(3u, road->GetMapId());
  EXPECT_EQ(99u, road->GetElementId());
  EXPECT_EQ(ItemIdentifier::kStreet, road->GetType());

  // The first W is the type letter, the second the hemisphere. Numbers are millionths and west is
  // negative: W9140000 gives -9.14, N38720000 gives 38.72.
  ASSERT_EQ(kErrNone, Read("WW9140000N38720000", &id));
  float lon = 0, lat = 0;
  dynamic_cast<CoordinateItemIdentifier*>(id.get())->GetCoordinate(&lon, &lat);
  EXPECT_FLOAT_EQ(-9.14f, lon);
  EXPECT_FLOAT_EQ(38.72f, lat);

  // The token ends after the house number, so the flags read as 0 and the position as -1, which
  // sets a missing position apart from P0.
  ASSERT_EQ(kErrNone, Read("H3I7S12", &id));
  auto* house = dynamic_cast<HouseNumberItemIdentifier*>(id.get());
  ASSERT_NE(nullptr, house);
  EXPECT_EQ(2u, house->GetHouseNumberKind());
  EXPECT_EQ(12u, house->GetHouseNumber());
  EXPECT_EQ(0u, house->GetFlags());
  EXPECT_EQ(-1.0f, house->GetPosition());

  // Each of the letters E, B and L adds one bit to the flags. Positions count in ten-thousandths:
  // 2500 / 10000 = 0.25.
  ASSERT_EQ(kErrNone, Read("H3I7G12R3I4P2500EBL", &id));
  house = dynamic_cast<HouseNumberItemIdentifier*>(id.get());
  EXPECT_EQ(0x20 | 0x02 | 0x04, house->GetFlags());
  EXPECT_FLOAT_EQ(0.25f, house->GetPosition());
  EXPECT_EQ(4u, house->road.GetElementId());

  ASSERT_EQ(kErrNone, Read("E1I2P5000B", &id));
  EXPECT_EQ(3u, dynamic_cast<EdgeItemIdentifier*>(id.get())->GetSide());
}

TEST_F(ItemIdentifierTest, FreshIdentifiersAndWriting) {
  ItemIdentifier* made = nullptr;
  ASSERT_EQ(kErrNone, ItemIdentifier::GetObjectInstance('Z', &made));
  Held held(made);
  // A fresh identifier is not zeroed: it has map id 1023 and element id 4294967295, the largest
  // uint32.
  EXPECT_EQ("Z1023I4294967295", Written(*made));
  CoordinateItemIdentifier coordinate;
  coordinate.SetCoordinate(9.5f, -38.25f);
  EXPECT_EQ("WE9500000S38250000", Written(coordinate));
  EdgeItemIdentifier edge;
  // Side 7 is written as B, the letter that reads back as side 3, so this value does not survive a
  // round trip.
  edge.SetSide(7);
  EXPECT_EQ("E1023I4294967295P0B", Written(edge));
  HouseNumberItemIdentifier house;
  // No letter is written for kind 4; Write answers kErrArgument instead.
  house.SetHouseNumberKind(4);
  TextOutput out;
  EXPECT_EQ(kErrArgument, house.Write(&out));
}

// Positions write back as they were read, up to the largest number the
// token holds: the float's rounding must not push it past the type.
TEST_F(ItemIdentifierTest, PositionsWriteBackAsRead) {
  // Floats just below 2^32 lie 256 apart, so 4294967295 rounds to 4294967296, one more than a
  // uint32 holds. The expected text is the value held at the type's limit.
  const struct {
    const char* token;
    const char* written;
  } cases[] = {
      {"E0I2P0L", "E0I2P0L"},
      {"E0I2P1234R", "E0I2P1234R"},
      {"E0I2P10000B", "E0I2P10000B"},
      {"E0I2P4294967295L", "E0I2P4294967295L"},
      {"H3I7G12R3I4P4294967295EBL", "H3I7G12R3I4P4294967295EBL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    Held id;
    ASSERT_EQ(kErrNone, Read(c.token, &id));
    EXPECT_EQ(c.written, Written(*id));
  }
  // Positions set directly can lie outside what a token can say: -0.5 would be -5000 and is
  // written as 0, and 1e30 is written as the largest uint32.
  EdgeItemIdentifier edge;
  edge.SetSide(1);
  edge.SetPosition(-0.5f);
  EXPECT_EQ("E1023I4294967295P0L", Written(edge));
  edge.SetPosition(1e30f);
  EXPECT_EQ("E1023I4294967295P4294967295L", Written(edge));
}

// Decimals wrap into 64 bits, so a coordinate may read as INT64_MIN
// millionths: either hemisphere letter takes it, and the written token
// reads back to the same value.
TEST_F(ItemIdentifierTest, CoordinatesAtTheEndsOfTheDecimalRange) {
  // The written digits are those of the stored float. Floats near 9.2e12 lie 1048576 apart, so
  // 9223372036854.775 is held as 9223372013568, written with six more zeros. A negative number
  // flips its hemisphere: E with a minus sign is written as W, S with one as N.
  const struct {
    const char* token;
    const char* written;
  } cases[] = {
      {"WW9223372036854775808N0", "WE9223372013568000000N0"},
      {"WW-9223372036854775808N0", "WE9223372013568000000N0"},
      {"WE-9223372036854775808S9223372036854775808", "WW9223372013568000000N9223372013568000000"},
      {"WE9223372036854775807N-9223372036854775807", "WE9223372013568000000S9223372013568000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    Held id;
    ASSERT_EQ(kErrNone, Read(c.token, &id));
    EXPECT_EQ(c.written, Written(*id));
    Held again;
    ASSERT_EQ(kErrNone, Read(Written(*id), &again));
    EXPECT_EQ(0, id->Compare(*id, *again));
  }
}

// A token refused at its type letter leaves no object, while one refused further on leaves the
// identifier made for that letter. The road inside a house number or crossing has to be an R
// token, so Z is refused there with kErrArgument. A wrong letter after a house number's position
// gives kErrInvalidMapId.
TEST_F(ItemIdentifierTest, RefusedTokens) {
  const struct {
    const char* token;
    ErrorType error;
    bool object;
    const char* silent_function;  // names no line of this function
  } cases[] = {
      {"0", kErrNoMemory, false, nullptr},
      {"U", kErrNoMemory, false, nullptr},
      {"?", kErrNotSupported, false, nullptr},
      {"Q1I1", kErrNotSupported, false, nullptr},
      {"R3X99", kErrArgument, true, nullptr},
      {"WQ1N1", kErrArgument, true, "in Read"},
      {"WE1Q1", kErrArgument, true, "in Read"},
      {"R3I", kErrEmpty, true, nullptr},
      {"", kErrEmpty, false, nullptr},
      {"E1I2Q5L", kErrArgument, true, nullptr},
      {"E1I2P5Q", kErrArgument, true, nullptr},
      {"H3I7Q12", kErrArgument, true, nullptr},
      {"H3I7G12Z3I4P0_LA", kErrArgument, true, nullptr},
      {"H3I7G12R3I4P0QLA", kErrInvalidMapId, true, nullptr},
      {"H3I7G12R3I4P0_QA", kErrInvalidMapId, true, nullptr},
      {"H3I7G12R3I4P0_LQ", kErrInvalidMapId, true, nullptr},
      {"X1I1R1I2Z1I3", kErrArgument, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    // Made anew for each case, before the read, so that lines logged by an earlier token cannot
    // satisfy or spoil the checks.
    platform::android::LogCapture capture;
    Held id;
    EXPECT_EQ(c.error, Read(c.token, &id));
    EXPECT_EQ(c.object, id != nullptr);
    if (c.silent_function != nullptr) {
      EXPECT_EQ(std::string::npos, capture.Texts().find(c.silent_function)) << capture.Texts();
    }
    if (c.error == kErrNoMemory) {
      EXPECT_NE(std::string::npos, capture.Texts().find("Error [libqeld::kErrNoMemory] at ")) << capture.Texts();
      EXPECT_NE(std::string::npos, capture.Texts().find("GetObjectInstance"));
    }
  }
}

TEST_F(ItemIdentifierTest, Comparisons) {
  // Reading b replaces the request that a was read from, so the comparison also relies on x
  // keeping nothing that points into the old line.
  auto compare = [this](const char* a, const char* b) {
    Held x, y;
    EXPECT_EQ(kErrNone, Read(a, &x));
    EXPECT_EQ(kErrNone, Read(b, &y));
    return x->Compare(*x, *y);
  };
  // The side of an edge does not count. Different positions give 1 in both directions, so for
  // edges the result tells equal from unequal but gives no order to sort by.
  EXPECT_EQ(0, compare("E1I2P5000L", "E1I2P5000R"));
  EXPECT_EQ(1, compare("E1I2P5000L", "E1I2P6000L"));
  EXPECT_EQ(1, compare("E1I2P6000L", "E1I2P5000L"));
  EXPECT_EQ(0, compare("C7", "C7"));
  EXPECT_EQ(-1, compare("C6", "C7"));
  // The map id decides before the element id: R4I1 is greater than R3I9 although 1 is less than 9.
  // With both ids equal, the type still tells R from A.
  EXPECT_GT(compare("R4I1", "R3I9"), 0);
  EXPECT_EQ(-1, compare("R3I1", "R3I9"));
  EXPECT_LT(compare("R3I1", "A3I1"), 0);
  EXPECT_EQ(1, compare("WE2N1", "WE1N5"));
  EXPECT_EQ(0, compare("H3I7G12R3I4P1_LA", "H3I7G12R3I4P1_LA"));
  // Only the element of the road differs here, and in the next line only the last road of the
  // crossing: the nested identifiers take part in the comparison.
  EXPECT_NE(0, compare("H3I7G12R3I4P1_LA", "H3I7G12R3I5P1_LA"));
  EXPECT_NE(0, compare("X1I1R1I2R1I3", "X1I1R1I2R1I4"));
  EXPECT_EQ(1, compare("I9", "I8"));
  EXPECT_EQ(-1, compare("T1", "T2"));
  // Countries compare by number alone.
  CountryItemIdentifier a, b;
  a.SetCountryId(5);
  b.SetCountryId(5);
  *b.GetTypeField() = ItemIdentifier::kArea;
  EXPECT_EQ(0, a.Compare(a, b));
}

TEST_F(ItemIdentifierTest, Locations) {
  Location location;
  ASSERT_EQ(kErrNone, Location::Read(&location, Request("[C,9.5,38.25]")));
  EXPECT_EQ(Location::kCoordinate, location.kind);
  EXPECT_FLOAT_EQ(9.5f, location.longitude);
  EXPECT_FLOAT_EQ(38.25f, location.latitude);
  // Reads into the same object again, so the kind has to change from kCoordinate to kNamed.
  ASSERT_EQ(kErrNone, Location::Read(&location, Request("[L,R3I99]")));
  EXPECT_EQ(Location::kNamed, location.kind);
  EXPECT_STREQ("R3I99", location.name.GetText());
  TextOutput out;
  ASSERT_EQ(kErrNone, Location::Put(location, &out));
  EXPECT_EQ("[L,R3I99]", out.text);
  // Started only now, so the log holds just the refused read. The error name is expected without
  // the namespace that kErrNoMemory has in RefusedTokens.
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrSyntax, Location::Read(&location, Request("[X,1]")));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [kErrSyntax] at ")) << capture.Texts();
  EXPECT_NE(std::string::npos, capture.Texts().find("Read"));
  // Put writes nothing for a kind it does not know and still answers kErrNone, so a caller cannot
  // tell from the result that the location is absent from the output.
  location.kind = 7;
  TextOutput none;
  EXPECT_EQ(kErrNone, Location::Put(location, &none));
  EXPECT_EQ("", none.text);
}

}  // namespace
}  // namespace api
}  // namespace libqeld
