// Item identifier tokens and location texts: read, write back, compare.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "libqeld/api/input_message.h"
#include "libqeld/api/item_identifier.h"
#include "libqeld/api/location.h"
#include "libqeld/api/output_message.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace api {
namespace {

class ItemIdentifierTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    pool_ = new MessagePagePool();
    ASSERT_EQ(kErrNone, pool_->Construct(OutputMessage::kPageSize));
  }
  void TearDown() override {
    ids_.clear();
    requests_.clear();
    delete pool_;
    MemoryManagerFixture::TearDown();
  }

  // A request whose arguments are `arguments`.
  InputMessage* Request(const std::string& arguments) {
    line_ = "1,X.Op " + arguments;
    std::vector<char>* buffer = new std::vector<char>(line_.begin(), line_.end());
    buffer->push_back('\0');
    buffers_.emplace_back(buffer);
    InputMessage* request = new InputMessage();
    request->Parse(buffer->data(), static_cast<uint32_t>(line_.size()));
    requests_.emplace_back(request);
    return request;
  }
  std::string Written(const ItemIdentifier& id, ErrorType* error = nullptr) {
    OutputMessage message(pool_);
    EXPECT_EQ(kErrNone, message.Construct());
    ErrorType result = id.Write(&message);
    if (error != nullptr) *error = result;
    std::string text(message.GetLength(), '\0');
    text.resize(message.CopyText(&text[0], static_cast<uint32_t>(text.size())));
    return text;
  }
  // Reads one identifier (owned by the test).
  ItemIdentifier* Read(const std::string& token, ErrorType* error) {
    ItemIdentifier* id = nullptr;
    *error = ItemIdentifier::GetObject(Request(token), &id);
    if (id != nullptr) ids_.emplace_back(id);
    return id;
  }

  MessagePagePool* pool_ = nullptr;
  std::string line_;
  std::vector<std::unique_ptr<std::vector<char>>> buffers_;
  std::vector<std::unique_ptr<InputMessage>> requests_;
  std::vector<std::unique_ptr<ItemIdentifier>> ids_;
};

TEST_F(ItemIdentifierTest, TokensReadAndWriteBack) {
  struct Case {
    const char* token;
    ErrorType error;
    const char* written;  // null: no object
  } const kCases[] = {
      {"R3I99", kErrNone, "R3I99"},
      {"  R 3 I 99", kErrNone, "R3I99"},
      {"P1023I4294967295", kErrNone, "P1023I4294967295"},
      {"F1023I", kErrNone, "F1023I"},
      {"G5I0", kErrNone, "G5I0"},
      {"C276", kErrNone, "C276"},
      {"T42", kErrNone, "T42"},
      {"I12345", kErrNone, "I12345"},
      {"WE9500000S38250000", kErrNone, "WE9500000S38250000"},
      {"E12I4711P2500R", kErrNone, "E12I4711P2500R"},
      {"E12I4711P2500B", kErrNone, "E12I4711P2500B"},
      {"X12I90R12I4711R12I4712", kErrNone, "X12I90R12I4711R12I4712"},
      {"H3I7G12R3I99P5000MBL", kErrNone, "H3I7G12R3I99P5000MBL"},
      {"H3I7G12R3I99P5000_LA", kErrNone, "H3I7G12R3I99P5000_LA"},
      {"H3I7S12R3I99L", kErrNone, "H3I7S12R3I99L"},
      {"H3I7S12", kErrNone, "H3I7S12R1023I4294967295L"},
      {"0", kErrNoMemory, nullptr},
      {"U", kErrNoMemory, nullptr},
      {"?", kErrNotSupported, nullptr},
      {"Q1I1", kErrNotSupported, nullptr},
      {"", kErrEmpty, nullptr},
      {"R3X99", kErrArgument, "R3I4294967295"},
      {"R3I", kErrEmpty, "R3I4294967295"},
      {"E1I2Q5L", kErrArgument, "E1I2P0B"},
      {"E1I2P5Q", kErrArgument, "E1I2P5B"},
      {"H3I7G12R3I99P5000QBL", kErrInvalidMapId, "H3I7G12R3I99P5000_LA"},
      {"X1I2Q1I1R1I1", kErrArgument, "X1I2R1023I4294967295R1023I4294967295"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.token);
    ErrorType error = kErrGeneral;
    ItemIdentifier* id = Read(c.token, &error);
    EXPECT_EQ(c.error, error);
    if (c.written == nullptr) {
      EXPECT_EQ(nullptr, id);
      continue;
    }
    ASSERT_NE(nullptr, id);
    EXPECT_EQ(c.written, Written(*id));
    if (error != kErrNone) continue;
    // What is written reads back equal.
    ErrorType again = kErrGeneral;
    ItemIdentifier* reread = Read(Written(*id), &again);
    ASSERT_EQ(kErrNone, again);
    EXPECT_EQ(0, id->Compare(id, reread));
  }
}

TEST_F(ItemIdentifierTest, HemisphereLettersFailWithoutALine) {
  platform::android::LogCapture capture;
  ItemIdentifier* id = nullptr;
  ASSERT_EQ(kErrNone, ItemIdentifier::GetObjectInstance('W', &id));
  ids_.emplace_back(id);
  EXPECT_EQ(kErrArgument, id->Read(Request("Q1N1")));
  EXPECT_EQ("", capture.Texts());
  EXPECT_EQ(kErrNone, id->Read(Request("W9140000N38720000")));
  float longitude = 0, latitude = 0;
  static_cast<CoordinateItemIdentifier*>(id)->GetCoordinate(&longitude, &latitude);
  EXPECT_FLOAT_EQ(-9.14f, longitude);
  EXPECT_FLOAT_EQ(38.72f, latitude);
  capture.Clear();
  ItemIdentifier* none = nullptr;
  EXPECT_EQ(kErrNoMemory, ItemIdentifier::GetObjectInstance('0', &none));
  EXPECT_NE(std::string::npos, capture.Texts().find("Error [libqeld::kErrNoMemory] at "));
}

TEST_F(ItemIdentifierTest, ComparisonRules) {
  struct Case {
    const char* a;
    const char* b;
    int32_t a_b;
    int32_t b_a;
  } const kCases[] = {
      {"R3I99", "R3I99", 0, 0},
      {"R3I99", "R3I100", -1, 1},
      {"R3I99", "R4I99", -1, 1},
      {"E1I2P5L", "E1I2P5R", 0, 0},   // side is not compared
      {"E1I2P5L", "E1I2P6L", 1, 1},   // positions: 1 both ways
      {"C7", "C7", 0, 0},
      {"C7", "C8", -1, 1},
      {"T1", "T2", -1, 1},
      {"I100", "I50", 1, -1},
      {"WE1N1", "WE1N2", -1, 1},
      {"X1I1R1I2R1I3", "X1I1R1I2R1I4", -1, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    ErrorType error = kErrGeneral;
    ItemIdentifier* a = Read(c.a, &error);
    ASSERT_EQ(kErrNone, error);
    ItemIdentifier* b = Read(c.b, &error);
    ASSERT_EQ(kErrNone, error);
    EXPECT_EQ(c.a_b, a->Compare(a, b));
    EXPECT_EQ(c.b_a, a->Compare(b, a));
  }
  // Generic identifiers made before any read carry no map and no element.
  ItemIdentifier* fresh = nullptr;
  ASSERT_EQ(kErrNone, ItemIdentifier::GetObjectInstance('P', &fresh));
  ids_.emplace_back(fresh);
  EXPECT_EQ("P1023I4294967295", Written(*fresh));
  HouseNumberItemIdentifier odd;
  odd.SetHouseNumberKind(4);
  ErrorType error = kErrNone;
  Written(odd, &error);
  EXPECT_EQ(kErrArgument, error);
}

TEST_F(ItemIdentifierTest, LocationsReadAndPut) {
  struct Case {
    const char* text;
    ErrorType error;
    const char* put;
  } const kCases[] = {
      {"[C,9.5,38.25]", kErrNone, "[C,9.5000000,38.250000]"},
      {"[L,R3I99]", kErrNone, "[L,R3I99]"},
      {"[X,1]", kErrSyntax, nullptr},
      {"[CC,1,2]", kErrSyntax, nullptr},
      {"[C,1]", kErrEmpty, nullptr},
      {"C,1,2]", kErrEmpty, nullptr},
      {"[L,]", kErrEmpty, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Location location;
    EXPECT_EQ(c.error, Location::Read(&location, Request(c.text)));
    if (c.put == nullptr) continue;
    OutputMessage message(pool_);
    ASSERT_EQ(kErrNone, message.Construct());
    ASSERT_EQ(kErrNone, Location::Put(location, &message));
    std::string text(message.GetLength(), '\0');
    text.resize(message.CopyText(&text[0], static_cast<uint32_t>(text.size())));
    EXPECT_EQ(c.put, text);
  }
}

}  // namespace
}  // namespace api
}  // namespace libqeld
