// The request object: parsing through it, its mapped readers and its clones.
#include "libqeld/api/input_message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace api {
namespace {

class InputMessageTest : public memory::testing::MemoryManagerFixture {
 protected:
  // Parses `text` from a buffer that ends in a NUL, as a transport's line.
  void Parse(InputMessage* message, const std::string& text) {
    buffer_.assign(text.begin(), text.end());
    buffer_.push_back('\0');
    message->Parse(buffer_.data(), static_cast<uint32_t>(text.size()));
  }

  std::vector<char> buffer_;
};

TEST_F(InputMessageTest, MappedReadersAnswerErrorTypes) {
  struct Case {
    const char* line;
    char reader;  // 's' string, 'u' uint32, 'i' int32, 'f' float, 'b' boolean, 'd' identifier, 'c' separator
    ErrorType error;
  };
  const Case kCases[] = {
      {"1,Op \"ok\"", 's', kErrNone},    {"1,Op \"open", 's', kErrSyntax},
      {"1,Op plain", 's', kErrEmpty},    {"1,Op -12", 'u', kErrEmpty},
      {"1,Op +12", 'i', kErrNone},       {"1,Op -", 'i', kErrNone},
      {"1,Op x", 'f', kErrEmpty},        {"1,Op maybe", 'b', kErrEmpty},
      {"1,Op ,", 'c', kErrNone},         {"1,Op ;", 'c', kErrEmpty},
      {"1,Op [", 'd', kErrEmpty},        {"1,Op id", 'd', kErrNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    InputMessage message;
    Parse(&message, c.line);
    InputMessage::String text;
    uint32_t u = 0;
    int32_t i = 0;
    float f = 0;
    bool b = false;
    ErrorType error = kErrGeneral;
    switch (c.reader) {
      case 's': error = message.ReadString(&text); break;
      case 'u': error = message.ReadUint32(&u); break;
      case 'i': error = message.ReadInt32(&i); break;
      case 'f': error = message.ReadFloat(&f); break;
      case 'b': error = message.ReadBoolean(&b); break;
      case 'd': error = message.ReadIdentifier(&text); break;
      case 'c': error = message.ReadSeparator(); break;
    }
    EXPECT_EQ(c.error, error);
  }
}

TEST_F(InputMessageTest, FreshMessageHasNoTextAndOwnsNoNames) {
  InputMessage message;
  EXPECT_EQ(InputMessage::kNoOrigin, message.GetOrigin());
  EXPECT_EQ(nullptr, message.GetBaseMessage()->GetText());
  EXPECT_TRUE(message.GetBaseMessage()->OwnsText());
  EXPECT_FALSE(message.OwnsNames());
  EXPECT_EQ(0u, message.GetPosition());
  EXPECT_STREQ("", message.GetInstancePath());
  EXPECT_EQ(kErrEmpty, message.ReadChar('['));
}

TEST_F(InputMessageTest, CloneOwnsCopiesThatOutliveTheLine) {
  InputMessage message(4);
  Parse(&message, "268435463,Routing.Itinerary.Add [1.5, \"A\"]");
  ASSERT_EQ(kErrNone, message.ReadChar('['));
  InputMessage* clone = message.Clone();
  ASSERT_NE(nullptr, clone);
  // The receive buffer is reused for the next line.
  std::memset(buffer_.data(), 'z', buffer_.size() - 1);
  EXPECT_EQ(4, clone->GetOrigin());
  EXPECT_EQ(268435463u, clone->GetRequestNumber());
  EXPECT_STREQ("Routing.Itinerary", clone->GetInstancePath());
  EXPECT_STREQ("Add", clone->GetOperation());
  EXPECT_TRUE(clone->OwnsNames());
  EXPECT_TRUE(clone->GetBaseMessage()->OwnsText());
  float value = 0;
  InputMessage::String name;
  EXPECT_EQ(kErrNone, clone->ReadFloat(&value));  // continues at the clone's position
  EXPECT_FLOAT_EQ(1.5f, value);
  EXPECT_EQ(kErrNone, clone->ReadSeparator());
  EXPECT_EQ(kErrNone, clone->ReadString(&name));
  EXPECT_STREQ("A", name.GetText());
  EXPECT_EQ(kErrNone, clone->ReadChar(']'));
  delete clone;
}

TEST_F(InputMessageTest, CloneThatCannotBeCompletedLeavesNothingAllocated) {
  InputMessage message;
  Parse(&message, "3,Search.Start \"some longer argument text to copy\"");
  const uint32_t in_use = manager()->GetHeapUse();
  // Fill the heap share completely, then give small blocks back one at a
  // time: the clone is refused at each of its allocations in turn until
  // there is room for all of them.
  std::vector<void*> hold;
  for (size_t size : {1024u, 8u}) {
    for (;;) {
      void* block = manager()->Alloc(size);
      if (block == nullptr) break;
      hold.push_back(block);
    }
  }
  size_t refused = 0;
  InputMessage* clone = nullptr;
  while (clone == nullptr && !hold.empty()) {
    clone = message.Clone();
    if (clone == nullptr) {
      ++refused;
      manager()->Free(hold.back());
      hold.pop_back();
    }
  }
  ASSERT_NE(nullptr, clone);
  EXPECT_GT(refused, 0u);
  EXPECT_STREQ("Start", clone->GetOperation());
  delete clone;
  for (void* block : hold) manager()->Free(block);
  EXPECT_EQ(in_use, manager()->GetHeapUse());
}

TEST_F(InputMessageTest, ReparsingReplacesTheHeader) {
  InputMessage message(0);
  Parse(&message, "1,A.B x");
  std::vector<char> second{'2', ',', 'C', 'r', 'e', 'a', 't', 'e', 'M', 'a', 'p', '\0'};
  message.Parse(second.data(), 11);
  EXPECT_EQ(2u, message.GetRequestNumber());
  EXPECT_STREQ("", message.GetInstancePath());
  EXPECT_STREQ("CreateMap", message.GetOperation());
  EXPECT_EQ(0u, message.GetArgumentsLength());
  EXPECT_FALSE(message.GetBaseMessage()->OwnsText());
}

}  // namespace
}  // namespace api
}  // namespace libqeld
