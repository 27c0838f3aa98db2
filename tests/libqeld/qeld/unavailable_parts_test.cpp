// The entry points as the deliverable links them today, with the stand-ins
// for the parts not built yet: the rendering engine and the font server are
// made, the start stops honestly at the root object's step, and the engine
// can be released and started again.
#include "libqeld/graphics/renderer/rendering_engine_interface.h"
#include "libqeld/graphics/text/font_server.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/qeld.h"
#include "tests/libqeld/api/transport_test_support.h"
#include "tests/libqeld/qeld/entry_test_support.h"

namespace libqeld {
namespace testing {
namespace {

using platform::android::LogCapture;

class UnavailablePartsTest : public EntryPointFixture {};

TEST_F(UnavailablePartsTest, StartStopsAtRootObjectStepEveryTime) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    {
      LogCapture capture;
      EXPECT_EQ(0, QeldInternalInitialize(nullptr, nullptr, DataDir(), 16));
      // The root object answers kErrNotSupported without a line of its own.
      EXPECT_EQ(EntryErrorLine("error_ck", 141, "QeldInternalInitialize"), capture.Texts());
    }
    // The steps before it stay in place until the release.
    EXPECT_NE(nullptr, io::DataCache::GetInstance());
    ASSERT_NE(nullptr, graphics::renderer::RenderingEngineInterface::GetInstance());
    EXPECT_FALSE(graphics::renderer::RenderingEngineInterface::GetInstance()->IsInitialised());
    ASSERT_TRUE(graphics::text::FontServer::HasInstance());
    EXPECT_NE(nullptr, graphics::text::FontServer::GetInstance()->GetLibrary()) << "the font server is constructed";
    api::testing::TestClient client;
    EXPECT_FALSE(client.Connect(42000));
    QeldInternalRelease();
    EXPECT_EQ(nullptr, io::DataCache::GetInstance());
    EXPECT_EQ(nullptr, graphics::renderer::RenderingEngineInterface::GetInstance());
    EXPECT_FALSE(graphics::text::FontServer::HasInstance());
  }
}

TEST_F(UnavailablePartsTest, CallsAfterFailedStartAreRefused) {
  ASSERT_EQ(0, QeldInternalInitialize(nullptr, nullptr, DataDir(), 16));
  LogCapture capture;
  // Graphics were never started (no GL context here).
  EXPECT_EQ(0, QeldReleaseGraphics());
  EXPECT_EQ(0, QeldInvalidateGraphics());
  QeldRender();
  EXPECT_EQ(0, QeldProcessMessage("1,Search.Echo x\n"));
  std::string texts = capture.Texts();
  EXPECT_NE(std::string::npos, texts.find(EntryErrorLine("\"Duplicated call to QeldReleaseGraphics\\n\"", 73,
                                                         "QeldReleaseGraphics")));
  EXPECT_NE(std::string::npos,
            texts.find(EntryErrorLine("\"QeldRender called without a prior call to QeldInitGraphics\\n\"", 109,
                                      "QeldRender")));
}

}  // namespace
}  // namespace testing
}  // namespace libqeld
