/*
 * Checks a trace object from end to end: comma-separated channel names go in through
 * RegisterTokens and UnregisterTokens, IsEnabled answers for one name, and Print formats a line
 * that is read back through LogCapture. Print does not consult the set of names, as several tests
 * print on channels they never registered, so callers ask IsEnabled first or go through
 * QELD_TRACE. The macro test works on the shared instance; the others build their own DebugTrace.
 * A LogCapture has to exist before the printing it is to record.
 */
#include "libqeld/debug/debug_trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/log_capture.h"

namespace libqeld {
namespace debug {
namespace {

using platform::android::LogCapture;
using platform::android::LogRecord;

constexpr char kCropNotice[] = "  ...  ##output cropped##\n";

// The enabled list has to be complete and free of repeats, because its length is also compared
// with the token count. The not_enabled list holds near misses such as untrimmed or unsplit
// spellings.
struct RegisterCase {
  const char* text;
  std::vector<std::string> enabled;
  std::vector<std::string> not_enabled;
};

TEST(DebugTraceTest, RegisterTokensSplitsAtCommasAndTrimsThePieces) {
  const RegisterCase cases[] = {
      {" A , B ", {"A", "B"}, {" A ", " A", "A ", " B ", ""}},
      {"Search,PatchCalc", {"Search", "PatchCalc"}, {"Search,PatchCalc"}},
      // A tab inside a name stays; blanks, tabs and line ends at the ends go.
      {"A\tB , \n\r\tC\t\r\n", {"A\tB", "C"}, {"A", "B", "A\tB ", "\tC"}},
      // Empty and blank pieces enable nothing.
      {",, A,,  ,B,", {"A", "B"}, {"", " ", "  "}},
      // Without a comma the whole text is one name, blanks included.
      {" solo name ", {" solo name "}, {"solo name", "solo", "name"}},
      {"\tMessaging\n", {"\tMessaging\n"}, {"Messaging"}},
  };
  for (const RegisterCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    // A fresh object for each case keeps the names of earlier cases out of both the lookups and
    // the count.
    DebugTrace trace;
    trace.RegisterTokens(c.text);
    for (const std::string& name : c.enabled) {
      EXPECT_TRUE(trace.IsEnabled(name.c_str())) << "\"" << name << "\"";
    }
    for (const std::string& name : c.not_enabled) {
      EXPECT_FALSE(trace.IsEnabled(name.c_str())) << "\"" << name << "\"";
    }
    // The count catches extra names that not_enabled does not list: the text with six commas falls
    // into seven pieces and must still leave just 2 names.
    EXPECT_EQ(c.enabled.size(), trace.GetTokenCount());
  }
}

// Registration trims and removal does not. The set therefore holds "D" although the text said "
// D", while removing " B, D " looks for " B" and " D " and matches neither stored name.
TEST(DebugTraceTest, UnregisterTokensDisablesEachPieceAsWritten) {
  DebugTrace trace;
  trace.RegisterTokens("A,B,C, D");
  trace.RegisterTokens("A");  // present already: nothing changes
  EXPECT_EQ(4u, trace.GetTokenCount());

  trace.UnregisterTokens("A,C");
  EXPECT_FALSE(trace.IsEnabled("A"));
  EXPECT_TRUE(trace.IsEnabled("B"));
  EXPECT_FALSE(trace.IsEnabled("C"));
  // Pieces are not trimmed when disabling.
  trace.UnregisterTokens(" B, D ");
  EXPECT_TRUE(trace.IsEnabled("B"));
  EXPECT_TRUE(trace.IsEnabled("D"));
  trace.UnregisterTokens("B,,D,absent");
  EXPECT_FALSE(trace.IsEnabled("B"));
  EXPECT_FALSE(trace.IsEnabled("D"));
  EXPECT_EQ(0u, trace.GetTokenCount());
}

// One cache serves all lookups of the same name. Asking twice in a row covers a first answer and
// one the cache may supply, and a registration change must reach the next lookup although the
// cache was filled before it.
TEST(DebugTraceTest, CachedAnswerFollowsRegistrationChanges) {
  DebugTrace trace;
  TraceChannelCache cache;
  EXPECT_FALSE(trace.IsEnabled("MemoryManager", &cache));
  EXPECT_FALSE(trace.IsEnabled("MemoryManager", &cache));
  trace.RegisterTokens("MemoryManager");
  EXPECT_TRUE(trace.IsEnabled("MemoryManager", &cache));
  EXPECT_TRUE(trace.IsEnabled("MemoryManager", &cache));
  trace.RegisterTokens("Search");  // another channel: the answer stays
  EXPECT_TRUE(trace.IsEnabled("MemoryManager", &cache));
  trace.UnregisterTokens("MemoryManager");
  EXPECT_FALSE(trace.IsEnabled("MemoryManager", &cache));
}

// The table grows once the names exceed 80 % of the buckets. 80 % of 29 is 23.2, so 23 names stay
// and the 24th moves to 31 buckets; 80 % of 31 is 24.8, so the 25th moves to 37. The sizes are
// pinned exactly, so another limit or growth sequence needs new numbers here.
TEST(DebugTraceTest, TokenSetStartsAt29BucketsAndGrowsPastEightyPercent) {
  DebugTrace trace;
  EXPECT_EQ(29u, trace.GetBucketCount());
  std::vector<std::string> names;
  for (int i = 0; i < 23; ++i) {
    names.push_back("Channel" + std::to_string(i));
    trace.RegisterTokens(names.back().c_str());
  }
  EXPECT_EQ(29u, trace.GetBucketCount());
  trace.RegisterTokens("Channel23");  // the 24th name
  names.push_back("Channel23");
  EXPECT_EQ(31u, trace.GetBucketCount());
  trace.RegisterTokens("Channel24");  // 25 > 80 % of 31
  names.push_back("Channel24");
  EXPECT_EQ(37u, trace.GetBucketCount());
  // Many more: every name is still found after each rehash.
  for (int i = 25; i < 400; ++i) {
    names.push_back("Channel" + std::to_string(i));
    trace.RegisterTokens(names.back().c_str());
  }
  // At this limit 400 names need at least 500 buckets; 80 % of 769 is 615.2, so no further growth
  // is due.
  EXPECT_EQ(769u, trace.GetBucketCount());
  EXPECT_EQ(names.size(), trace.GetTokenCount());
  for (const std::string& name : names) EXPECT_TRUE(trace.IsEnabled(name.c_str())) << name;
  EXPECT_FALSE(trace.IsEnabled("Channel400"));
}

struct PrefixCase {
  const char* path;
  const char* function;
  int line;
  const char* expected;
};

TEST(DebugTraceTest, LongPrefixNamesTheSourceBaseNameFunctionLineAndChannel) {
  const PrefixCase cases[] = {
      {"libqeld/memory/memory_manager.cpp", "AllocatePage", 212,
       "[memory_manager:AllocatePage:212]-[MemoryManager: page 7]\n"},
      // Cut before the first '.', after the last '/'.
      {"a/b.dir/file.tar.gz", "F", 1, "[file:F:1]-[MemoryManager: page 7]\n"},
      {"noslash.cpp", "G", 0, "[noslash:G:0]-[MemoryManager: page 7]\n"},
      {"dir/noext", "H", -3, "[noext:H:-3]-[MemoryManager: page 7]\n"},
      {"dir/.hidden", "I", 9, "[:I:9]-[MemoryManager: page 7]\n"},
  };
  DebugTrace trace;
  EXPECT_EQ(DebugTrace::kModeLongPrefix, trace.GetMode());
  for (const PrefixCase& c : cases) {
    // Created inside the loop so that the single record belongs to this case alone.
    LogCapture capture;
    trace.Print("MemoryManager", c.path, c.function, c.line, "page %d", 7);
    const std::vector<LogRecord> records = capture.Records();
    ASSERT_EQ(1u, records.size()) << c.path;
    EXPECT_EQ(c.expected, records[0].text);
    EXPECT_EQ("qeld", records[0].tag);
  }
}

// The three modes tried here are kept as given, even the negative one, and print the short form,
// which drops path, function and line.
TEST(DebugTraceTest, OtherModesUseTheShortPrefix) {
  DebugTrace trace;
  for (int32_t mode : {0, 2, -1}) {
    trace.SetMode(mode);
    EXPECT_EQ(mode, trace.GetMode());
    LogCapture capture;
    trace.Print("Search", "libqeld/search/engine.cpp", "Run", 5, "%s has %d%%", "query", 50);
    ASSERT_EQ(1u, capture.Records().size());
    EXPECT_EQ("[Search: query has 50%]\n", capture.Records()[0].text);
  }
  trace.SetMode(DebugTrace::kModeLongPrefix);
  LogCapture capture;
  trace.Print("Search", "engine.cpp", "Run", 5, "x");
  EXPECT_EQ("[engine:Run:5]-[Search: x]\n", capture.Texts());
}

// The prefix "[C: " takes 4 bytes and the closing "]\n" takes 2. A message of room - 6 bytes fills
// the line exactly, one byte more makes room + 1 and is cropped, and with room - 4 bytes prefix
// and message alone use up the line.
TEST(DebugTraceTest, LongMessagesAreCutToTheLineAndFollowedByTheCropNotice) {
  DebugTrace trace;
  trace.SetMode(0);
  const std::string prefix = "[C: ";
  const size_t room = DebugTrace::kLineSize - 1;  // text bytes a line can hold
  struct CropCase {
    size_t message_length;
    bool cropped;
  };
  const CropCase cases[] = {
      {100, false},
      {3000, true},
      // The closing "]\n" just fits.
      {room - prefix.size() - 2, false},
      // The message fits but the closing bracket does not.
      {room - prefix.size() - 1, true},
      {room - prefix.size(), true},
  };
  for (const CropCase& c : cases) {
    SCOPED_TRACE(c.message_length);
    // Built of 'm' alone, so a ']' in the output can only be the closing bracket.
    const std::string message(c.message_length, 'm');
    LogCapture capture;
    trace.Print("C", "f.cpp", "F", 1, "%s", message.c_str());
    const std::vector<LogRecord> records = capture.Records();
    if (!c.cropped) {
      ASSERT_EQ(1u, records.size());
      EXPECT_EQ(prefix + message + "]\n", records[0].text);
      continue;
    }
    ASSERT_EQ(2u, records.size());
    const std::string& line = records[0].text;
    // Just the upper limit is checked; where exactly a cropped line is cut is left open.
    EXPECT_LE(line.size(), room);
    EXPECT_EQ(0u, line.compare(0, prefix.size(), prefix));
    EXPECT_EQ(std::string::npos, line.find(']'));
    EXPECT_EQ(kCropNotice, records[1].text);
  }
}

TEST(DebugTraceTest, TraceMacroPrintsOnlyWhileItsChannelIsRegistered) {
  DebugTrace* trace = DebugTrace::GetInstance();
  EXPECT_EQ(trace, DebugTrace::GetInstance());
  // One lambda means one expansion of the macro, so the same call site runs before, during and
  // after registration. It is also why the function part of the prefix reads operator().
  const auto trace_once = [](int value) {
    QELD_TRACE("DebugTraceTestChannel", "value %d", value);
  };
  LogCapture capture;
  trace_once(1);
  EXPECT_TRUE(capture.Records().empty());
  trace->RegisterTokens("DebugTraceTestChannel");
  trace_once(2);
  // This also leaves the shared instance without the channel for whatever runs next in the
  // process.
  trace->UnregisterTokens("DebugTraceTestChannel");
  trace_once(3);
  const std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(1u, records.size());
  const std::string& text = records[0].text;
  EXPECT_EQ(0u, text.find("[debug_trace_test:operator():")) << text;
  EXPECT_NE(std::string::npos, text.find("]-[DebugTraceTestChannel: value 2]\n")) << text;
}

TEST(DebugTraceTest, ThreadsTraceWhileChannelsAreRegisteredAndRemoved) {
  DebugTrace trace;
  LogCapture capture;
  std::atomic<bool> done{false};
  std::vector<std::thread> tracers;
  std::atomic<int> printed{0};
  for (int t = 0; t < 3; ++t) {
    tracers.emplace_back([&trace, &done, &printed] {
      // The trace object is shared between the threads, but each thread has a cache of its own.
      TraceChannelCache cache;
      while (!done.load()) {
        if (trace.IsEnabled("Busy", &cache)) {
          // The channel may be removed between the check and this call; the line is printed all
          // the same.
          trace.Print("Busy", "busy.cpp", "Loop", 1, "tick");
          printed.fetch_add(1);
        }
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    // "Other" is added in each pass and never removed, which is why two names remain at the end.
    trace.RegisterTokens("Busy, Other");
    trace.SetMode(i % 2);
    trace.UnregisterTokens("Busy");
  }
  trace.RegisterTokens("Busy");
  // Once registered for good, every tracer eventually prints.
  while (printed.load() < 30) std::this_thread::yield();
  done.store(true);
  // Joining comes before the records are read and before the captured locals go out of scope;
  // destroying a joinable std::thread would end the process.
  for (std::thread& thread : tracers) thread.join();
  EXPECT_TRUE(trace.IsEnabled("Busy"));
  EXPECT_TRUE(trace.IsEnabled("Other"));
  EXPECT_EQ(2u, trace.GetTokenCount());
  for (const LogRecord& record : capture.Records()) {
    // The mode may change while a thread prints, but a record has to be wholly in one form or the
    // other.
    EXPECT_TRUE(record.text == "[Busy: tick]\n" || record.text == "[busy:Loop:1]-[Busy: tick]\n")
        << record.text;
  }
}

}  // namespace
}  // namespace debug
}  // namespace libqeld
