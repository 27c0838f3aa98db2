// GPS probe logger on real files in scratch directories with the test clock:
// refusals, the columns of a line, the interval, rollover into the upload
// directory, the clean-up of old probe files, and every closed file inflated
// by python3's zlib stream after stream, its positions checked with PROJ.
#include "libqeld/nav/monitor/navigation_logger.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/testkit/map/cs2cs.h"
#include "tools/testkit/nav/test_clock.h"
#include "tools/harness/scratch_dir.h"

namespace libqeld {
namespace nav {
namespace monitor {
namespace {

namespace fs = std::filesystem;

// Microseconds since 1970, at a whole second. Tests that advance by whole seconds can therefore
// build a file name from a line's seconds plus "000000".
constexpr uint64_t kStartTime = 1700000000000000ull;

class NavigationLoggerTest : public memory::testing::MemoryManagerFixture {
 protected:
  // The test clock is set before any logger exists, so each time in names and lines is known in
  // advance.
  NavigationLoggerTest() : dir_("probe_"), clock_(kStartTime) {}

  void SetUp() override {
    MemoryManagerFixture::SetUp();
    work_ = dir_.path() + "/work";
    upload_ = dir_.path() + "/upload";
    // Both directories must exist beforehand: Start refuses a working directory that is missing
    // and does not create it.
    fs::create_directories(work_);
    fs::create_directories(upload_);
  }

  // A constructed logger with every text set, inside the scratch root.
  void Prepare(NavigationLogger* logger) {
    // Construct comes first and the texts after it; Start is what checks them, so a test can still
    // change one in between.
    ASSERT_EQ(kErrNone, logger->Construct());
    logger->rootDirectory.Assign(dir_.path().c_str());
    logger->workingDirectory.Assign(work_.c_str());
    logger->uploadDirectory.Assign(upload_.c_str());
    logger->extraText.Assign("extra");
    logger->headerComment.Assign("drive 1");
  }

  static std::vector<std::string> Files(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
    // A directory is listed in no fixed order. Probe names with equally many digits sort by time,
    // which lets tests read the files in the order they were written.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Every zlib stream of the file, inflated by python3, in order.
  static std::vector<std::string> Streams(const std::string& path) {
    // The script prints each stream as its length, a newline and then the text. What follows a
    // finished stream is in unused_data and feeds the next round. The assert on eof makes a
    // truncated stream end the script with an error instead of passing as a short text.
    const std::string command =
        "python3 -c \"import sys,zlib\n"
        "data=open(sys.argv[1],'rb').read()\n"
        "while data:\n"
        "  d=zlib.decompressobj()\n"
        "  text=d.decompress(data)+d.flush()\n"
        "  assert d.eof\n"
        "  sys.stdout.write(str(len(text))+chr(10))\n"
        "  sys.stdout.write(text.decode())\n"
        "  data=d.unused_data\n\" " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> streams;
    // Without a pipe the result is empty, and the callers' checks on the number of streams fail.
    if (pipe == nullptr) return streams;
    std::string all;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) all.append(chunk, n);
    EXPECT_EQ(0, pclose(pipe)) << "python3 could not inflate " << path;
    size_t at = 0;
    while (at < all.size()) {
      const size_t newline = all.find('\n', at);
      // The length in front is needed because the texts contain newlines themselves: a stream
      // "ab\n" arrives as "3\nab\n", and the next length starts right after it.
      const size_t length = std::stoul(all.substr(at, newline - at));
      streams.push_back(all.substr(newline + 1, length));
      at = newline + 1 + length;
    }
    return streams;
  }

  static std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    // getline gives no last part when the text ends in a separator, so it is added here: "a;b;"
    // gives "a", "b" and "". Empty columns thus keep their places; an empty text gives no parts at
    // all.
    if (!text.empty() && text.back() == separator) parts.push_back("");
    return parts;
  }

  static LocationData Fix(int32_t x, int32_t y) {
    LocationData fix;
    fix.x = x;
    fix.y = y;
    fix.horizontalAccuracy = 5.0f;
    fix.speed = 10.0f;
    fix.courseOverGround = 45.0f;
    fix.altitude = 1023.7f;
    return fix;
  }

  harness::ScratchDir dir_;
  testkit::TestClock clock_;
  std::string work_;
  std::string upload_;
};

TEST_F(NavigationLoggerTest, RefusalsLogNothing) {
  NavigationLogger logger;
  EXPECT_EQ(kErrNavigationLoggerNotStarted, logger.Stop());
  Prepare(&logger);
  EXPECT_EQ(kErrAlreadyConstructed, logger.Construct());
  // Construct and the texts alone are not enough: a fix is refused until Start has succeeded.
  EXPECT_EQ(kErrNavigationLoggerNotStarted, logger.ReceiveLocation(Fix(0, 0)));

  struct Case {
    const char* what;
    std::string working;
    std::string extra;
    ErrorType expected;
  };
  fs::create_directories(dir_.path() + "/locked");
  // Readable and searchable but not writable, for a user bound by permission bits. The directory
  // exists, so this case differs from the missing one.
  chmod((dir_.path() + "/locked").c_str(), 0555);
  harness::ScratchDir outside("outside_");
  // The link's own path starts with the root's path, so comparing texts would accept it. The
  // refusal needs the resolved target; the same goes for work/../.., which ends up above the root.
  fs::create_symlink(outside.path(), dir_.path() + "/escape");
  const Case cases[] = {
      {"empty extra text", work_, "", kErrNotInitialized},
      {"missing working directory", dir_.path() + "/none", "x", kErrArgument},
      {"unwritable working directory", dir_.path() + "/locked", "x", kErrArgument},
      {"outside the root", outside.path(), "x", kErrArgument},
      {"a link out of the root", dir_.path() + "/escape", "x", kErrArgument},
      {"dot-dot out of the root", work_ + "/../..", "x", kErrArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One logger serves all cases, so a refused Start must leave it stopped and able to start
    // later, as it does at the end of this test. Outside the first case the extra text is "x",
    // which leaves the directory as the sole reason for refusal.
    logger.workingDirectory.Assign(c.working.c_str());
    logger.extraText.Assign(c.extra.c_str());
    EXPECT_EQ(c.expected, logger.Start());
    EXPECT_FALSE(logger.IsStarted());
  }
  // The refusals come before any file is made, even where the directory itself would have taken
  // one.
  EXPECT_TRUE(Files(outside.path()).empty());
  EXPECT_TRUE(Files(work_).empty());

  // A comment that cannot fit the buffer with the header line.
  logger.workingDirectory.Assign(work_.c_str());
  logger.extraText.Assign("x");
  // The comment alone is as long as the buffer, so the header line finds no room behind it. Start
  // has to refuse this up front.
  logger.headerComment.Assign(std::string(NavigationLogger::kProbeBufferSize, 'c').c_str());
  EXPECT_EQ(kErrArgument, logger.Start());
  logger.rootDirectory.Clear();  // no root: nothing is inside it
  logger.headerComment.Assign("c");
  EXPECT_EQ(kErrArgument, logger.Start());
  EXPECT_TRUE(Files(work_).empty());

  // With the root back, the same logger starts, so the earlier refusals came from the settings and
  // left no lasting state.
  logger.rootDirectory.Assign(dir_.path().c_str());
  ASSERT_EQ(kErrNone, logger.Start());
  EXPECT_EQ(kErrNavigationLoggerAlreadyStarted, logger.Start());
  EXPECT_EQ(kErrNone, logger.Stop());
  EXPECT_EQ(kErrNavigationLoggerNotStarted, logger.Stop());
  chmod((dir_.path() + "/locked").c_str(), 0755);
}

TEST_F(NavigationLoggerTest, ColumnsOfALine) {
  struct Case {
    float accuracy;
    float vertical;
    float speed;
    float course;
    // The first column comes from both accuracies: (5, -1) gives 2, (0, -1) gives 1, (0, 3) gives
    // 0 and (5, 3) gives 3.
    const char* fix;
    // Metres per second become kilometres per hour: 10 * 3.6 = 36. A speed of -1 is multiplied
    // like any other and is written as -3.6.
    const char* speed_text;
    const char* course_text;
  };
  const Case cases[] = {
      {5.0f, -1.0f, 10.0f, 90.0f, "2", "36.000000", "90.000000"},
      {0.0f, -1.0f, -1.0f, -1.0f, "1", "-3.600000", "-1.000000"},
      {0.0f, 3.0f, 0.0f, 0.0f, "0", "0.000000", "0.000000"},
      {5.0f, 3.0f, 1.0f, 359.5f, "3", "3.600000", "359.500000"},
  };
  for (const Case& c : cases) {
    LocationData fix;
    fix.horizontalAccuracy = c.accuracy;
    fix.verticalAccuracy = c.vertical;
    fix.speed = c.speed;
    fix.courseOverGround = c.course;
    // The altitude loses its fraction towards zero: -12.9 is written as -12, where rounding down
    // would give -13.
    fix.altitude = -12.9f;
    char line[NavigationLogger::kMaxLineLength];
    // The time is cut to whole seconds as well: 1700000001.999999 becomes 1700000001 and is not
    // rounded up.
    const uint32_t length = FormatProbeLine(fix, 1700000001999999ull, line, sizeof(line));
    ASSERT_EQ(std::strlen(line), length);
    // The last character is the line's newline; left in, it would become part of the time column.
    const std::vector<std::string> columns = Split(std::string(line, length - 1), ';');
    ASSERT_EQ(14u, columns.size()) << line;
    EXPECT_EQ(c.fix, columns[0]);
    EXPECT_EQ("M", columns[1]);
    // Columns 4, 5 and 10 stay empty but keep their separators, so readers can go by position.
    EXPECT_EQ("", columns[4]);
    EXPECT_EQ("", columns[5]);
    EXPECT_EQ("-12", columns[6]);
    EXPECT_EQ(c.course_text, columns[7]);
    EXPECT_EQ(c.speed_text, columns[8]);
    EXPECT_EQ("", columns[10]);
    EXPECT_EQ("1700000001", columns[13]);
  }
  // Extreme values stay within the line and saturate.
  LocationData wild;
  // Far beyond a 32-bit integer. Converting such a float directly is undefined in C++, so the
  // value has to be limited first, here to 2147483647.
  wild.altitude = 1e30f;
  // Times 3.6 this exceeds the range of float, about 3.4e38, and as a decimal number it is very
  // long: a test of the line buffer's size.
  wild.speed = -3e38f;
  wild.courseOverGround = std::nanf("");
  char line[NavigationLogger::kMaxLineLength];
  const uint32_t length = FormatProbeLine(wild, UINT64_MAX, line, sizeof(line));
  // Strictly less, because the returned length leaves out the terminating zero, which needs a byte
  // too.
  EXPECT_LT(length, sizeof(line));
  EXPECT_EQ("2147483647", Split(line, ';')[6]);
}

TEST_F(NavigationLoggerTest, TheIntervalDropsFixesAndTheClientsSecondsDoNotWrap) {
  NavigationLogger logger;
  Prepare(&logger);
  EXPECT_EQ(1000000u, logger.GetMinInterval());
  // 5000 s are 5000000000 microseconds, more than 32 bits hold; a 32-bit product would wrap to
  // 705032704.
  EXPECT_EQ(kErrNone, logger.SetMinIntervalSeconds(5000));
  EXPECT_EQ(5000000000ull, logger.GetMinInterval());
  // -1 is accepted and leaves the value as it is, here and in SetMaxFileSize below; other negative
  // seconds such as -2 are an error.
  EXPECT_EQ(kErrNone, logger.SetMinIntervalSeconds(-1));
  EXPECT_EQ(5000000000ull, logger.GetMinInterval());
  EXPECT_EQ(kErrArgument, logger.SetMinIntervalSeconds(-2));
  EXPECT_EQ(kErrNone, logger.SetMinIntervalSeconds(1));
  EXPECT_EQ(kErrNone, logger.SetMaxFileSize(-1));
  EXPECT_EQ(4096u, logger.GetMaxFileSize());

  ASSERT_EQ(kErrNone, logger.Start());
  ASSERT_EQ(kErrNone, logger.ReceiveLocation(Fix(100, 200)));
  clock_.Advance(500000);
  // Half a second after the first fix. Dropping it is normal operation and is reported as success,
  // so callers cannot tell from the result.
  ASSERT_EQ(kErrNone, logger.ReceiveLocation(Fix(300, 400)));  // dropped
  clock_.Advance(500000);
  // One second after the last logged fix and half a second after the dropped one. It is logged, so
  // the interval runs from the last logged fix, and a gap of exactly the interval is enough.
  ASSERT_EQ(kErrNone, logger.ReceiveLocation(Fix(500, 600)));
  // Taken while the file is open, since Stop moves it out of the working directory.
  const std::string name = logger.GetFileName();
  EXPECT_EQ("probe_" + std::to_string(kStartTime) + ".zgl", name);
  ASSERT_EQ(kErrNone, logger.Stop());
  EXPECT_TRUE(Files(work_).empty());
  ASSERT_EQ(std::vector<std::string>{name}, Files(upload_));
  const std::vector<std::string> streams = Streams(upload_ + "/" + name);
  // Two short lines do not fill a block, so everything waits in the buffer until Stop writes it as
  // a single stream.
  ASSERT_EQ(1u, streams.size());
  const std::vector<std::string> lines = Split(streams[0], '\n');
  ASSERT_EQ(5u, lines.size());  // comment, header, two fixes, the final ""
  EXPECT_EQ(";drive 1", lines[0]);
  EXPECT_EQ(NavigationLogger::kHeaderLine, lines[1]);
  EXPECT_EQ(std::to_string(kStartTime / 1000000), Split(lines[2], ';')[13]);
  EXPECT_EQ(std::to_string(kStartTime / 1000000 + 1), Split(lines[3], ';')[13]);
}

TEST_F(NavigationLoggerTest, RolloverStreamsAndPositionsAgainstPython) {
  NavigationLogger logger;
  Prepare(&logger);
  ASSERT_EQ(kErrNone, logger.Start());
  std::vector<std::pair<int32_t, int32_t>> points;
  const int kFixes = 400;
  bool committed_once = false;
  for (int i = 0; i < kFixes; ++i) {
    // Positions scattered over Andorra and beyond, so the text hardly shrinks.
    const int32_t x = 17000 + (i * 7919) % 90000 - 45000;
    // The large step scatters the values and the remainder keeps them in range: for i = 3, 314187
    // % 300000 = 14187, so y is 4982187.
    const int32_t y = 4968000 + (i * 104729) % 300000;
    points.push_back({x, y});
    ASSERT_EQ(kErrNone, logger.ReceiveLocation(Fix(x, y)));
    // The byte count stays 0 while lines gather in the buffer, so the first non-zero value marks
    // the fix that caused the first block to be written.
    if (logger.GetBytesInFile() > 0 && !committed_once) {
      committed_once = true;
      // About 50 lines of about 80 bytes fill the first block.
      EXPECT_GT(i, 30);
      EXPECT_LT(i, 60);
    }
    clock_.Advance(1000000);
  }
  ASSERT_EQ(kErrNone, logger.Stop());
  EXPECT_TRUE(Files(work_).empty());
  const std::vector<std::string> files = Files(upload_);
  // More than two files show that the logger rolled over in mid-drive at least twice, not just at
  // Stop.
  ASSERT_GT(files.size(), 2u);

  std::vector<std::string> fix_lines;
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    const std::string path = upload_ + "/" + name;
    // The default limit applies to the compressed size on disk, and a block that would cross it
    // has to go to the next file.
    EXPECT_LE(fs::file_size(path), 4096u);
    const std::vector<std::string> streams = Streams(path);
    ASSERT_FALSE(streams.empty());
    std::string text;
    for (const std::string& stream : streams) {
      // This limit is on the text before compression: one buffer's content makes one stream.
      EXPECT_LE(stream.size(), 4095u);
      text += stream;
    }
    const std::vector<std::string> lines = Split(text, '\n');
    // Each file can be read by itself, so the comment and the header are repeated after each
    // rollover.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(";drive 1", lines[0]);
    EXPECT_EQ(NavigationLogger::kHeaderLine, lines[1]);
    EXPECT_EQ("", lines.back());
    // Skips the comment, the header and the empty part after the last newline. Files come in order
    // of time, so the collected lines match points index by index.
    for (size_t i = 2; i + 1 < lines.size(); ++i) fix_lines.push_back(lines[i]);
    // Files are named after the first fix they hold (the first at Start).
    if (name != files.front()) {
      // The line has seconds and the name microseconds. The clock moves in whole seconds, so six
      // zeros make up the difference.
      EXPECT_EQ("probe_" + Split(lines[2], ';')[13] + "000000.zgl", name);
    }
  }
  // Together the files hold each fix once: a rollover neither loses the line that caused it nor
  // writes it to both files.
  ASSERT_EQ(static_cast<size_t>(kFixes), fix_lines.size());

  std::string input;
  for (const auto& p : points) {
    char row[96];
    // Map units become Web Mercator metres, about 1.1943 m each, which is what the conversion
    // below takes as input.
    std::snprintf(row, sizeof(row), "%.6f %.6f\n", p.first * 40075016.0 / 33554432.0,
                  p.second * 40075016.0 / 33554432.0);
    input += row;
  }
  // EPSG:4326 puts latitude first, so first is compared with column 2 and second with column 3.
  const std::vector<std::pair<double, double>> wgs = testkit::RunCs2cs("EPSG:3857 EPSG:4326", input);
  ASSERT_EQ(points.size(), wgs.size());
  for (size_t i = 0; i < fix_lines.size(); ++i) {
    const std::vector<std::string> columns = Split(fix_lines[i], ';');
    ASSERT_EQ(14u, columns.size()) << fix_lines[i];
    // The tolerance of 2e-5 degrees is about 2.2 m of latitude.
    EXPECT_NEAR(wgs[i].first, std::stod(columns[2]), 2e-5) << i;   // latitude
    EXPECT_NEAR(wgs[i].second, std::stod(columns[3]), 2e-5) << i;  // longitude
    EXPECT_EQ(std::to_string(kStartTime / 1000000 + i), columns[13]);
  }
}

TEST_F(NavigationLoggerTest, StartDeletesOnlyOldProbeFiles) {
  // Each name misses the pattern in one way: no prefix, a letter among the digits, no digits at
  // all, another ending. "link" is a link to a directory.
  const std::vector<std::string> kept = {"notes.zgl", "probe_12a.zgl", "probe_.zgl", "probe_7.txt", "link"};
  // Both match, whatever the number of digits, and are expected to be gone after Start.
  for (const std::string& name : {std::string("probe_123.zgl"), std::string("probe_9.zgl")}) {
    std::ofstream(work_ + "/" + name) << "old";
  }
  for (const std::string& name : kept) {
    // "link" is left out here because it is created below as a symbolic link; a file of that name
    // would be in its way.
    if (name != "link") std::ofstream(work_ + "/" + name) << "keep";
  }
  harness::ScratchDir outside("target_");
  std::ofstream(outside.path() + "/probe_1.zgl") << "target";
  // The name fits the pattern, so it is the kind of entry and not its name that must save it.
  fs::create_symlink(outside.path() + "/probe_1.zgl", work_ + "/probe_55.zgl");
  fs::create_symlink(outside.path(), work_ + "/link");
  NavigationLogger logger;
  Prepare(&logger);
  ASSERT_EQ(kErrNone, logger.Start());
  std::vector<std::string> expected = kept;
  expected.push_back("probe_55.zgl");  // a link, not followed, not deleted
  // Start has already created the new file, and its own clean-up must not take it.
  expected.push_back(logger.GetFileName());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Files(work_));
  // Checks the target as well: deleting through the link would leave the working directory's
  // listing unchanged.
  EXPECT_TRUE(fs::exists(outside.path() + "/probe_1.zgl"));
  ASSERT_EQ(kErrNone, logger.Stop());
}

// Files made within one microsecond keep distinct names: none overwrites
// another in the upload directory.
TEST_F(NavigationLoggerTest, FilesOfOneMicrosecondKeepTheirOwnNames) {
  NavigationLogger logger;
  Prepare(&logger);
  ASSERT_EQ(kErrNone, logger.SetMaxFileSize(0));  // every line starts a file
  // The clock stands still in this test, so with any interval above zero the second and third fix
  // would be dropped.
  ASSERT_EQ(kErrNone, logger.SetMinIntervalSeconds(0));
  ASSERT_EQ(kErrNone, logger.Start());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(kErrNone, logger.ReceiveLocation(Fix(100 * i, 200)));
  ASSERT_EQ(kErrNone, logger.Stop());
  const std::vector<std::string> files = Files(upload_);
  // Three fixes make four files: the one opened by Start gets no fix, and each fix then opens its
  // own. With one time for all, names made from the clock alone would be equal.
  ASSERT_EQ(4u, files.size());
  int lines = 0;
  for (const std::string& name : files) {
    std::string text;
    for (const std::string& stream : Streams(upload_ + "/" + name)) text += stream;
    // The first file splits into 3 parts and adds 0; the others split into 4 and add 1 each.
    lines += static_cast<int>(Split(text, '\n').size()) - 3;  // comment, header, final ""
  }
  EXPECT_EQ(3, lines);
}

// A write cut short by the file size limit (SIGXFSZ ignored) is cut back to
// the last whole stream: once the limit is lifted the retry continues the
// file, and every stream of it inflates. Run in a child process, which has
// the limit to itself and reports through its exit status.
TEST_F(NavigationLoggerTest, AShortWriteLeavesOnlyWholeStreams) {
  NavigationLogger logger;
  Prepare(&logger);
  // Large enough that no rollover comes in between; the refusal and the retry have to meet in the
  // same file.
  ASSERT_EQ(kErrNone, logger.SetMaxFileSize(100000));
  ASSERT_EQ(kErrNone, logger.SetMinIntervalSeconds(0));
  ASSERT_EQ(kErrNone, logger.Start());
  const std::string name = logger.GetFileName();
  // Empties the stdio buffers so that the child does not inherit output that is still pending.
  fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child ends through _exit, which skips the fixture's destructors, so the directories stay
  // for the parent. A failed gtest check here would not reach the parent, hence a separate exit
  // code for each step.
  if (child == 0) {
    // By default this signal ends the process. Ignored, it lets the write return short or fail,
    // and that is what the logger must handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t open_limit = limit.rlim_cur;
    // Just the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards.
    limit.rlim_cur = 1200;  // the second block crosses it
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    int refused = 0;
    int logged = 0;
    for (int i = 0; i < 200 && refused == 0; ++i) {
      // Fixes are accepted into the buffer and report success until a block has to be written, so
      // the error shows some fixes later.
      const ErrorType error = logger.ReceiveLocation(Fix(10000 + i * 7919 % 50000, 4900000 + i * 104729 % 90000));
      if (error == kErrNone) {
        ++logged;
      } else {
        // 0 stands for "not refused". The first fix merely goes into the buffer, so a real refusal
        // has a higher index.
        refused = i;
      }
    }
    if (refused == 0) _exit(11);
    limit.rlim_cur = open_limit;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(12);
    for (int i = 0; i < 10; ++i) {
      // The same logger goes on without a restart: a failed write must not stop it or lose its
      // file.
      if (logger.ReceiveLocation(Fix(20000 + i, 4950000 + i)) != kErrNone) _exit(13);
      ++logged;
    }
    if (logger.Stop() != kErrNone) _exit(14);
    _exit(logged == 0 ? 15 : 0);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  // The name was read before the fork, and the child's Stop moved the file, so the parent finds it
  // in the upload directory.
  const std::vector<std::string> streams = Streams(upload_ + "/" + name);
  // At least the block written under the limit and one after it. Streams also fails if any remains
  // of the short write lie between them.
  ASSERT_GE(streams.size(), 2u);
  std::string text;
  for (const std::string& stream : streams) text += stream;
  // Cutting the file back must not go past the first block, which starts with the comment.
  EXPECT_EQ(0u, text.find(";drive 1\n"));
  // The lines before the refusal, the ten after it: all whole.
  for (const std::string& line : Split(text, '\n')) {
    // Fix lines begin with a digit, so skipping by first character drops the comment, the header
    // and the empty end but no fix.
    if (line.empty() || line[0] == ';' || line[0] == 'f') continue;
    EXPECT_EQ(14u, Split(line, ';').size()) << line;
  }
}

}  // namespace
}  // namespace monitor
}  // namespace nav
}  // namespace libqeld
