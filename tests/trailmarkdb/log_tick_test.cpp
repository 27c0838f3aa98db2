/*
 * Checks the scope logger CLogTick, which writes one line on construction and one with the elapsed
 * time on destruction, and puts its scope name before each message in between. LogCapture collects
 * the records while the log mask and a replaceable uptime source control what is written and which
 * times appear. The inner braces in the tests matter, because the closing line is written only
 * when the tick object is destroyed.
 */
#include "trailmarkdb/log_tick.h"

#include <gtest/gtest.h>

#include "platform/android/log_capture.h"
#include "platform/android_utils/system_clock.h"
#include "platform/qjzlog/qjzlog.h"

namespace Vasquil {
namespace {

using platform::android::LogCapture;
using platform::android::LogRecord;

class LogTickTest : public testing::Test {
 protected:
  // The mask and the uptime source outlive a test, so both are put back here, even after a failed
  // ASSERT, to keep them from affecting the next one.
  void TearDown() override {
    qjzlog_set_mask(kLogTag, QJZLOG_MASK_ALL);
    android::SetUptimeSourceForTesting(nullptr);
  }
};

TEST_F(LogTickTest, ScopeLogsEnterAndLeaveAtDebugUnderTheLibraryTag) {
  LogCapture capture;
  {
    CLogTick tick("CThing::Run");
    tick.LogE("failed (%d, %s)\n", 7, "why");
    tick.LogW("careful\n");
    tick.LogV("never\n");
  }
  // The tag is spelled out instead of using kLogTag, so changing the constant would fail here.
  // Four records are expected from three messages: enter, error, warning and leave. The LogV line
  // is missing although all mask bits are set.
  std::vector<LogRecord> records = capture.RecordsWithTag("VasquilBrowserUtilJni");
  ASSERT_EQ(4u, records.size());
  EXPECT_EQ(ANDROID_LOG_DEBUG, records[0].priority);
  EXPECT_EQ("CThing::Run +\n", records[0].text);
  EXPECT_EQ(ANDROID_LOG_ERROR, records[1].priority);
  EXPECT_EQ("CThing::Run failed (7, why)\n", records[1].text);
  EXPECT_EQ(ANDROID_LOG_WARN, records[2].priority);
  EXPECT_EQ("CThing::Run careful\n", records[2].text);
  EXPECT_EQ(ANDROID_LOG_DEBUG, records[3].priority);
  EXPECT_EQ(0u, records[3].text.find("CThing::Run - "));
  EXPECT_NE(std::string::npos, records[3].text.find(" ms\n"));
}

TEST_F(LogTickTest, DebugBitClearSilencesScopesButNotErrors) {
  qjzlog_set_mask(kLogTag, QJZLOG_MASK_ALL & ~QJZLOG_MASK_DEBUG);
  LogCapture capture;
  {
    CLogTick tick("CThing::Quiet");
    tick.LogD("debug\n");
    tick.LogI("info goes with debug\n");
    tick.LogE("error\n");
  }
  std::vector<LogRecord> records = capture.RecordsWithTag(kLogTag);
  // The enter and leave lines are written at debug priority and vanish with that bit, so the error
  // is the only record.
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("CThing::Quiet error\n", records[0].text);
}

TEST_F(LogTickTest, InformationIsWrittenAtDebugPriority) {
  LogCapture capture;
  {
    CLogTick tick("X");
    // Drops the enter line, so that record 0 is the LogI message.
    capture.Clear();
    tick.LogI("hello\n");
  }
  std::vector<LogRecord> records = capture.RecordsWithTag(kLogTag);
  ASSERT_GE(records.size(), 1u);
  EXPECT_EQ(ANDROID_LOG_DEBUG, records[0].priority);
  EXPECT_EQ("X hello\n", records[0].text);
}

TEST_F(LogTickTest, ErrorBitClearSilencesErrorSitesAndChangesReachCachedSites) {
  LogCapture capture;
  CLogTick tick("S");
  tick.LogE("one\n");  // the site has read its mask now
  // Only the debug bit stays set, so the error is dropped.
  qjzlog_set_mask(kLogTag, QJZLOG_MASK_DEBUG);
  tick.LogE("two\n");
  qjzlog_set_mask(kLogTag, QJZLOG_MASK_ALL);
  tick.LogE("three\n");
  std::string texts = capture.Texts();
  EXPECT_NE(std::string::npos, texts.find("S one"));
  EXPECT_EQ(std::string::npos, texts.find("S two"));
  EXPECT_NE(std::string::npos, texts.find("S three"));
}

int64_t g_fake_uptime = 0;
int64_t FakeUptime() { return g_fake_uptime; }

TEST_F(LogTickTest, ElapsedTimeAcrossTwoToTheThirtyTwoMilliseconds) {
  android::SetUptimeSourceForTesting(FakeUptime);
  // The scope starts 5 ms before the 32-bit limit and ends 15 ms after it, which must be logged as
  // 20 ms. The fake clock is set before the tick is built, as the start time belongs to the
  // scope's beginning.
  g_fake_uptime = (int64_t{1} << 32) - 5;
  LogCapture capture;
  {
    CLogTick tick("Long");
    g_fake_uptime += 20;
  }
  std::vector<LogRecord> records = capture.RecordsWithTag(kLogTag);
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("Long - 20 ms\n", records[1].text);
  EXPECT_EQ(15u, GetTickCount());  // the 32-bit view wraps
  EXPECT_EQ((int64_t{1} << 32) + 15, GetTickCount64());
}

TEST_F(LogTickTest, ToBStringFormats) {
  // Arguments are filled in as printf does, and an empty result is allowed.
  EXPECT_EQ(CBString("CJpegExif::Open /a/b.jpg"), ToBString("CJpegExif::Open %s", "/a/b.jpg"));
  EXPECT_EQ(CBString(""), ToBString("%s", ""));
}

}  // namespace
}  // namespace Vasquil
