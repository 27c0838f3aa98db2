// Outgoing messages: pages from the pool, and the reply lines.
#include "libqeld/api/output_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libqeld/api/reply_lines.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace api {
namespace {

// Each test gets its own page pool, and messages built on it take pages of
// OutputMessage::kPageSize bytes as text is appended. The cases check how text spreads over pages,
// when pages go back to the pool, what the reply helpers write, and what happens once the pool is
// empty. A message holds a pointer to the pool, so it has to be gone before TearDown deletes the
// pool.
class OutputMessageTest : public memory::testing::MemoryManagerFixture {
 protected:
  void SetUp() override {
    MemoryManagerFixture::SetUp();
    pool_ = new MessagePagePool();
    ASSERT_EQ(kErrNone, pool_->Construct(OutputMessage::kPageSize));
  }
  void TearDown() override {
    delete pool_;
    MemoryManagerFixture::TearDown();
  }

  // The caller owns the result and either deletes it or hands it to an OutputMessagePtr. A failed
  // Construct is reported but the message is still returned.
  OutputMessage* Create() {
    OutputMessage* message = new OutputMessage(pool_);
    EXPECT_EQ(kErrNone, message->Construct());
    return message;
  }
  // Shrinks the buffer to the count CopyText returns, so a short copy shows up as a shorter string
  // instead of trailing zero bytes.
  static std::string Text(const OutputMessage& message) {
    std::string text(message.GetLength(), '\0');
    text.resize(message.CopyText(&text[0], static_cast<uint32_t>(text.size())));
    return text;
  }

  MessagePagePool* pool_ = nullptr;
};

TEST_F(OutputMessageTest, TextSpansPagesOfTwoHundredFiftySixBytes) {
  struct Case {
    uint32_t length;
    uint32_t pages;
    uint32_t last;
  };
  // 600 bytes are two full pages plus 88. Construct already takes a page, so length 0 counts one,
  // and 256 fills it without starting a second.
  const Case kCases[] = {{0, 1, 0}, {1, 1, 1}, {256, 1, 256}, {257, 2, 1}, {600, 3, 88}, {1024, 4, 256}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    OutputMessage* message = Create();
    std::string expected;
    for (uint32_t i = 0; i < c.length; ++i) {
      // The first byte is 0, so the text has to be tracked by length and not by a terminator.
      char byte = static_cast<char>(i * 7);
      ASSERT_EQ(0, message->PutChar(byte));
      expected.push_back(byte);
    }
    EXPECT_EQ(c.length, message->GetLength());
    EXPECT_EQ(c.pages, message->GetPageCount());
    EXPECT_EQ(c.last, message->GetPageLength(c.pages - 1));
    EXPECT_EQ(expected, Text(*message));
    EXPECT_EQ(OutputMessage::kAllConnections, message->GetTarget());
    delete message;
    EXPECT_EQ(1u, pool_->PageCount());  // every block back; the newest page stays
  }
}

TEST_F(OutputMessageTest, SharedMessageIsDestroyedByItsLastHolder) {
  OutputMessagePtr first;
  ASSERT_EQ(kErrNone, first.Reset(Create()));
  first->PutRaw("hello");
  {
    OutputMessagePtr second = first;
    OutputMessagePtr third = second;
    EXPECT_EQ(3, first.UseCount());
  }
  // The page is still held: its block cannot be given back twice.
  const char* page = first->GetPage(0);
  EXPECT_EQ(kErrNotFound, pool_->Free(const_cast<char*>(page) + 1));
  // The inner copies are gone, so this is the last holder and the message returns its page. From
  // here on page is only an address to compare.
  first.Release();
  EXPECT_EQ(kErrNotFound, pool_->Free(const_cast<char*>(page)));  // already returned
}

TEST_F(OutputMessageTest, ReplyLines) {
  struct Case {
    const char* form;
    ErrorType status;
    uint32_t number;
    const char* text;
  };
  const Case kCases[] = {
      {"reply", kErrNone, 17, "17,S,kErrNone\n"},
      {"reply", kErrUnknownOperation, 2, "2,S,kErrUnknownOperation\n"},
      {"reply", kErrUnknownOID, 4294967295u, "4294967295,S,kErrUnknownOID\n"},  // all 32 bits
      {"reply", kErrObjectInUse, 268435457u, "268435457,S,kErrObjectInUse\n"},
      {"prefix", kErrNone, 17, "17,S,kErrNone "},
      {"header", kErrNone, 17, "17,S,kErrNone"},
      {"header", kErrEmpty, 0, "0,S,kErrEmpty"},
      {"data", kErrNone, 9, "9,D,"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    OutputMessage* message = Create();
    std::string form = c.form;
    // Any other form falls through to the data header, which takes no status.
    int status = form == "reply"    ? PutStatusReply(message, c.status, c.number)
                 : form == "prefix" ? PutStatusPrefix(message, c.status, c.number)
                 : form == "header" ? PutStatusHeader(message, c.status, c.number)
                                    : PutDataHeader(message, c.number);
    EXPECT_EQ(0, status);
    EXPECT_EQ(c.text, Text(*message));
    delete message;
  }
}


TEST_F(OutputMessageTest, ExhaustedPoolRefusesThePageButKeepsTheMessageUsable) {
  std::vector<void*> held;
  for (;;) {
    void* block = pool_->Alloc();
    if (block == nullptr) break;
    held.push_back(block);
  }
  // Guards held.back() below, which needs at least one block.
  ASSERT_FALSE(held.empty());
  OutputMessage* none = new OutputMessage(pool_);
  EXPECT_EQ(kErrNoMemory, none->Construct());
  delete none;

  pool_->Free(held.back());
  // Forget the returned block, or the final loop would free it a second time.
  held.pop_back();
  OutputMessage* message = Create();
  EXPECT_EQ(0, message->PutRaw(std::string(256, 'q').c_str()));
  EXPECT_EQ(1, message->PutChar('!'));  // no second page
  EXPECT_EQ(256u, message->GetLength());
  delete message;
  for (void* block : held) EXPECT_EQ(kErrNone, pool_->Free(block));
}

}  // namespace
}  // namespace api
}  // namespace libqeld
