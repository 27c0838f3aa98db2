// The logging routine's routing by level, the time stamp, the exit routines,
// the child watch and the privilege helpers.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include "platform/android/log.h"
#include "platform/android/log_capture.h"
#include "qvhd/daemon_helpers.h"
#include "qvhd/exit.h"
#include "qvhd/logging.h"
#include "tests/qvhd/qvhd_harness.h"

namespace qvhd {
namespace {

using platform::android::LogCapture;
using qvhd_test::ContainsMatch;

// One row of the routing table. The Android log and standard output are checked separately, so a
// row can expect either of them, both or neither.
struct LevelCase {
  int level;
  unsigned char threshold;
  int priority;  // -1: nothing reaches the Android log
  bool to_stdout;
  const char* name;
};

TEST(LoggingTest, LevelsRouteToTheAndroidLogAndStandardOutput) {
  // A message passes while its level is not above the threshold: level 6 is dropped at threshold 5
  // and logged at threshold 7. Level 1 passes yet goes to standard output alone, and level 4 is
  // the one row that reaches both places.
  const LevelCase cases[] = {
      {0, 5, ANDROID_LOG_VERBOSE, false, "FATAL"},  {1, 5, -1, true, "GUESTL"},
      {2, 5, ANDROID_LOG_ERROR, false, "ERROR"},    {3, 5, ANDROID_LOG_WARN, false, "WARNING"},
      {4, 5, ANDROID_LOG_INFO, true, "INFO"},       {5, 5, ANDROID_LOG_INFO, false, "INFO"},
      {6, 5, -1, false, "DEBUG"},                   {7, 5, -1, false, "VERBOSE"},
      {6, 7, ANDROID_LOG_VERBOSE, false, "DEBUG"},  {7, 7, ANDROID_LOG_DEBUG, false, "VERBOSE"},
      {9, 9, ANDROID_LOG_VERBOSE, false, "other"},  {2, 1, -1, false, "above threshold"},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.level) + " " + c.name);
    SetLogThreshold(c.threshold);
    LogCapture capture;
    testing::internal::CaptureStdout();
    Log(c.level, "value %d here\n", 42);
    std::string out = testing::internal::GetCapturedStdout();
    // The threshold outlives the call, so it goes back to 5 before the checks: the ASSERT below
    // leaves the test at once and would otherwise hand this row's threshold to later tests.
    SetLogThreshold(5);
    std::vector<platform::android::LogRecord> records = capture.Records();
    if (c.priority < 0) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(1u, records.size());
      EXPECT_EQ(c.priority, records[0].priority);
      EXPECT_EQ("qvhd", records[0].tag);
      // The Android log text carries the thread id padded to six columns but no level name, so id
      // 1234 gives "  1234: value 42 here". The time stamp and the level name appear in the
      // standard output line alone.
      char expected[64];
      snprintf(expected, sizeof expected, "%6d: value 42 here\n", ThreadId());
      EXPECT_EQ(expected, records[0].text);
    }
    if (c.to_stdout) {
      std::string pattern = "%d-%d-%d %d:%d:%d.%d qvhd(" + std::to_string(ThreadId()) + ") " +
                            c.name + ": value 42 here\n";
      EXPECT_TRUE(ContainsMatch(out, pattern)) << out;
    } else {
      EXPECT_EQ("", out);
    }
  }
}

TEST(LoggingTest, TimeStampHasMilliseconds) {
  char buffer[32];
  int length = FormatTime(buffer, sizeof buffer);
  // Date (10), space (1), time (8), dot (1) and milliseconds (3) add up to 23 characters, which
  // puts the dot at index 19.
  EXPECT_EQ(23, length);
  EXPECT_EQ(static_cast<size_t>(length), strlen(buffer));
  EXPECT_TRUE(ContainsMatch(buffer, "%d-%d-%d %d:%d:%d.%d")) << buffer;
  EXPECT_EQ('.', buffer[19]);
  // A buffer too small for the stamp is fatal rather than cut short. The exit happens in the child
  // process that EXPECT_EXIT starts, so the test itself goes on.
  EXPECT_EXIT(FormatTime(buffer, 4), testing::ExitedWithCode(6), "FatalError: logging_android:");
}

TEST(ExitTest, ExitCausesAreNamedInTheLog) {
  // Indexed by cause number, so the order matters and the table must have an entry for each value
  // below kExitCauseCount. Index 6 is the status that the fatal error tests expect.
  const char* names[] = {"Success",       "ReturnToHost",   "GuestExit",     "HostRequest",
                         "VMXFatalError", "VMMFatalError",  "QVHDFatalError", "VPNFatalError",
                         "VMXFindCause",  "VMMFatalKnown"};
  for (int cause = 0; cause < kExitCauseCount; ++cause) {
    EXPECT_STREQ(names[cause], ExitCauseName(cause));
    EXPECT_EXIT(Qvhd_Exit(cause), testing::ExitedWithCode(cause),
                "Qvhd_Exit: " + std::to_string(cause) + " " + names[cause]);
  }
}

TEST(ExitTest, FatalErrorLogsModuleLineCodeAndMessage) {
  // The arguments are module, line, code and bug number, with an optional format and its values
  // after them. The (.|\n)* in the pattern lets other log lines stand between the two that matter.
  EXPECT_EXIT(FatalError("serve_vmx", 42, 0, 0), testing::ExitedWithCode(6),
              "FatalError: serve_vmx:42, code 0, bugno 0\n(.|\n)*Qvhd_Exit: 6 QVHDFatalError");
  EXPECT_EXIT(FatalError("qvhsock", 7, 4, 1897, "extra %s %d\n", "detail", 5),
              testing::ExitedWithCode(6),
              "FatalError: qvhsock:7, code 4, bugno 1897\n(.|\n)*extra detail 5");
}

TEST(ExitTest, ChildEndingWithNonZeroStatusEndsTheParent) {
  // The statement runs in a child process of the test, and the fork inside it makes a grandchild.
  // The pause loop never ends by itself, so status 6 has to come from the child watch; 90 would
  // mean that the watch did not start.
  EXPECT_EXIT(
      {
        if (ChildWatch_Start() != 0) _exit(90);
        pid_t child = fork();
        if (child == 0) _exit(3);
        for (;;) pause();
      },
      testing::ExitedWithCode(6), "child [0-9]+ is dead, exit value 3\n(.|\n)*FatalError: qvhd:");
  // A clean end of a child is only logged. The watcher takes the ends one
  // at a time, so once the second child's line is in, the first child's end
  // has been dealt with without ending the process.
  EXPECT_EXIT(
      {
        LogCapture log(true);  // the lines still reach stderr for the match
        if (ChildWatch_Start() != 0) _exit(90);
        for (int round = 0; round < 2; ++round) {
          pid_t child = fork();
          if (child == 0) _exit(0);
          // The pid is part of the expected line, so the second round waits for its own child's
          // message and is not satisfied by the one from the first round. A wait that fails ends
          // with 91.
          const std::string line = "child " + std::to_string(child) + " is dead, exit value 0\n";
          if (!qvhd_test::WaitFor([&] { return log.Texts().find(line) != std::string::npos; })) _exit(91);
        }
        _exit(0);
      },
      testing::ExitedWithCode(0), "child [0-9]+ is dead, exit value 0\n");
}

// One privilege drop. The list of capability numbers goes to the helper as a bare pointer without
// a length, so it must end in 0; cap_eff is the expected mask as the process status prints it, in
// 16 hex digits.
struct DropCase {
  const char* name;
  std::vector<int> caps;
  const char* cap_eff;
  const char* warning;
};

TEST(DaemonHelpersTest, DropPrivilegesKeepsOnlyTheListedCapabilities) {
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  // Capability n is bit n of the mask: 12 gives 0x1000, 13 gives 0x2000 and 21 gives 0x200000,
  // together 0x203000. Number 40 adds no bit and produces the warning, while the rest of its list
  // still takes effect.
  const DropCase cases[] = {
      {"VPN server", {21, 12, 13, 0}, "0000000000203000", nullptr},
      {"namespace daemon", {12, 13, 0}, "0000000000003000", nullptr},
      {"out of range", {12, 40, 0}, "0000000000001000", "invalid cap 40 is dropped\n"},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture capture;
    // Each check returns a number of its own, so the status compared below tells which one failed
    // first.
    int status = qvhd_test::RunAs(0, [&] {
      // Gives the process a supplementary group to lose; without it the check for an empty Groups
      // field could pass although the helper cleared nothing.
      setgroups(1, std::vector<gid_t>{4}.data());
      if (DaemonHelper_DropPrivileges(1016, c.caps.data()) != 0) return 10;
      if (qvhd_test::StatusField(getpid(), "Uid") != "1016\t1016\t1016\t1016") return 11;
      if (qvhd_test::StatusField(getpid(), "Gid") != "1016\t1016\t1016\t1016") return 12;
      if (qvhd_test::StatusField(getpid(), "Groups") != "") return 13;
      if (qvhd_test::StatusField(getpid(), "CapEff") != c.cap_eff) return 14;
      if (qvhd_test::StatusField(getpid(), "CapPrm") != c.cap_eff) return 15;
      // Going back to root must fail. A drop that changed only the effective ids would let this
      // call succeed.
      if (setuid(0) == 0) return 16;
      if (c.warning != nullptr && capture.Texts().find(c.warning) == std::string::npos) return 17;
      return 0;
    });
    EXPECT_EQ(0, status);
  }
}

TEST(DaemonHelpersTest, SecondHolderOfTheLockExitsWithZero) {
  if (getuid() != 0) GTEST_SKIP() << "needs root";
  ASSERT_TRUE(qvhd_test::EnterOwnNetworkNamespace());
  // The test process takes the lock and keeps it while the two child processes below try theirs.
  // The one asking for the same name ends with 0, so being the second copy does not count as an
  // error; status 5 is reached only if the call for the other name returns.
  DaemonHelper_ThereCanBeOnlyOne("qvhdTestLock");
  EXPECT_EXIT(DaemonHelper_ThereCanBeOnlyOne("qvhdTestLock"), testing::ExitedWithCode(0),
              "Lock qvhdTestLock is in use. Another copy is running.\n");
  // Another name is free.
  EXPECT_EXIT(
      {
        DaemonHelper_ThereCanBeOnlyOne("qvhdOtherLock");
        _exit(5);
      },
      testing::ExitedWithCode(5), "");
}

TEST(DaemonHelpersTest, DetachedThreadRuns) {
  // Static because a detached thread cannot be joined and may still run after a wait that gave up,
  // when a local would be gone. It also lets the lambda use the flag without a capture, which the
  // conversion to a plain function pointer requires.
  static std::atomic<int> ran{0};
  ASSERT_EQ(0, QvhdThread_CreateDetachedThread(
                   [](void*) -> void* {
                     ran = 1;
                     return nullptr;
                   },
                   nullptr));
  EXPECT_TRUE(qvhd_test::WaitFor([] { return ran != 0; }));
  EXPECT_EQ(1, ran.load());
}

}  // namespace
}  // namespace qvhd
