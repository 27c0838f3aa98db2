// roadmapgen's progress line: a percentage that stands still is redrawn
// with the seconds it has stood, once a second from the second second on,
// on a clock the test drives; a cleared line shows nothing more.
#include "tools/roadmapgen/progress_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace roadmapgen {
namespace {

using Clock = ProgressLine::Clock;

std::string Written(FILE* file) {
  std::fflush(file);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

TEST(ProgressLineTest, AStandingPercentageShowsItsSeconds) {
  FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  const Clock::time_point t0 = Clock::now();
  auto at = [t0](int tenths) { return t0 + std::chrono::milliseconds(100 * tenths); };
  const std::string line = "\r\033[Kroadmapgen: ";
  {
    ProgressLine progress(out, false);
    progress.Show("hierarchy", 66, at(0));
    progress.Tick(at(10));  // 1 s: not yet
    progress.Tick(at(25));
    progress.Tick(at(29));  // still 2 s: drawn once
    progress.Tick(at(50));
    progress.Show("hierarchy", 66, at(60));  // the same percentage: its seconds go on
    progress.Tick(at(70));
    progress.Show("hierarchy", 100, at(80));  // moved: counted again
    progress.Tick(at(90));
    progress.Tick(at(100));
    progress.Clear();
    progress.Tick(at(200));  // cleared: nothing
  }
  EXPECT_EQ(line + "hierarchy 66%" + line + "hierarchy 66% (2 s)" + line + "hierarchy 66% (5 s)" + line +
                "hierarchy 66%" + line + "hierarchy 66% (7 s)" + line + "hierarchy 100%" + line +
                "hierarchy 100% (2 s)\r\033[K",
            Written(out));
  std::fclose(out);
}

}  // namespace
}  // namespace roadmapgen
