// The entry points as the deliverable links them: the engine starts every
// step, listens on 127.0.0.1:42000 and answers through the real root object,
// and can be released and started again.
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/qeld.h"
#include "tests/libqeld/api/transport_test_support.h"
#include "tests/libqeld/qeld/entry_test_support.h"
#include "tools/testkit/map/port_holders.h"

namespace libqeld {
namespace testing {
namespace {

class EngineStartTest : public EntryPointFixture {};

TEST_F(EngineStartTest, StartsListensAnswersAndStartsAgain) {
  // The second round can only pass if the release freed the port and the global parts that the
  // next start makes again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(1, QeldInternalInitialize(nullptr, nullptr, DataDir(), 16)) << testkit::PortTakenNote(42000);
    {
      api::testing::TestClient client;
      ASSERT_TRUE(client.Connect(42000)) << testkit::PortTakenNote(42000);
      // The three requests go out in one write, and the replies are read back in the same order.
      // The number before the comma returns at the front of its reply. An unknown object and a
      // name without an object give different errors, as requests 1 and 3 show.
      ASSERT_TRUE(client.Send("5,Environment.GetFilesVersions x\n1,Nothing.Op\n3,Op\n"));
      EXPECT_EQ("5,S,kErrNone {all_files: [\"3.4\",\"3.4\"]}\n", client.ReadLine());
      EXPECT_EQ("1,S,kErrUnknownOID\n", client.ReadLine());
      EXPECT_EQ("3,S,kErrUnknownOperation\n", client.ReadLine());
    }
    QeldInternalRelease();
    EXPECT_EQ(nullptr, io::DataCache::GetInstance());
    EXPECT_FALSE(graphics::text::FontServer::HasInstance());
    api::testing::TestClient closed;
    EXPECT_FALSE(closed.Connect(42000)) << testkit::PortTakenNote(42000);
  }
}

TEST_F(EngineStartTest, RequestsThroughTheCEntryPointAreLogged) {
  ASSERT_EQ(1, QeldInternalInitialize(nullptr, nullptr, DataDir(), 16)) << testkit::PortTakenNote(42000);
  EXPECT_EQ(1, QeldProcessMessage("7,Search.Get [x]\n"));
  QeldInternalRelease();
  std::FILE* log = std::fopen((std::string(DataDir()) + "/qeld_messages.log").c_str(), "rb");
  ASSERT_NE(nullptr, log);
  char text[64] = {};
  // The request is 17 bytes long and up to 63 are read, so anything else in the log, such as lines
  // of an earlier run, would make the comparison fail.
  size_t n = std::fread(text, 1, sizeof(text) - 1, log);
  std::fclose(log);
  EXPECT_EQ("7,Search.Get [x]\n", std::string(text, n));
}

}  // namespace
}  // namespace testing
}  // namespace libqeld
