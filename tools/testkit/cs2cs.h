// RunCs2cs: runs PROJ's cs2cs with `arguments` (such as "EPSG:3857
// EPSG:4326") on the lines of `input` and gives each output line's first two
// numbers, printed with nine decimals. Failures to run it are reported to the
// calling test (proj-bin must be installed).
//
// Test-kit helper, header only: one thread at a time.
#ifndef TOOLS_TESTKIT_CS2CS_H_
#define TOOLS_TESTKIT_CS2CS_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

inline std::vector<std::pair<double, double>> RunCs2cs(const std::string& arguments, const std::string& input) {
  char path[] = "/tmp/qeld_cs2cs_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::vector<std::pair<double, double>> result;
  if (fd < 0) return result;
  FILE* file = fdopen(fd, "w");
  std::fputs(input.c_str(), file);
  std::fclose(file);
  std::string command = "cs2cs " + arguments + " -f %.9f < " + path;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(nullptr, pipe) << command;
  if (pipe != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof(line), pipe) != nullptr) {
      double a = 0.0;
      double b = 0.0;
      if (std::sscanf(line, "%lf %lf", &a, &b) == 2) result.push_back({a, b});
    }
    EXPECT_EQ(0, pclose(pipe)) << command << " failed: is proj-bin installed?";
  }
  std::remove(path);
  return result;
}

}  // namespace testkit

#endif  // TOOLS_TESTKIT_CS2CS_H_
