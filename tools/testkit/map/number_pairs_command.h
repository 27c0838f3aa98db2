// RunNumberPairsCommand: runs a shell `command` (an external verifier such
// as PROJ's cs2cs or GeographicLib's GeoConvert) with the lines of `input`
// on its standard input and gives the first two numbers of each output
// line. Failures to run it are reported to the calling test, naming
// `package` as what must be installed.
//
// Test-kit helper, header only: one thread at a time.
#ifndef TOOLS_TESTKIT_MAP_NUMBER_PAIRS_COMMAND_H_
#define TOOLS_TESTKIT_MAP_NUMBER_PAIRS_COMMAND_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

inline std::vector<std::pair<double, double>> RunNumberPairsCommand(const std::string& command,
                                                                    const std::string& input,
                                                                    const std::string& package) {
  char path[] = "/tmp/qeld_pairs_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::vector<std::pair<double, double>> result;
  if (fd < 0) return result;
  FILE* file = fdopen(fd, "w");
  std::fputs(input.c_str(), file);
  std::fclose(file);
  const std::string line_command = command + " < " + path;
  FILE* pipe = popen(line_command.c_str(), "r");
  EXPECT_NE(nullptr, pipe) << line_command;
  if (pipe != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
      double a = 0.0;
      double b = 0.0;
      if (std::sscanf(line, "%lf %lf", &a, &b) == 2) result.push_back({a, b});
    }
    EXPECT_EQ(0, pclose(pipe)) << line_command << " failed: is " << package << " installed?";
  }
  std::remove(path);
  return result;
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_MAP_NUMBER_PAIRS_COMMAND_H_
