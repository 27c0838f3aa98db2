/*
 * Tells a synthetic network from an extract's path by the prefix alone, and reports what is wrong
 * with either as text, an empty string meaning that nothing is.
 */
#include "tools/roadmapgen/tool_input.h"

#include <algorithm>

#include "tools/command_line/input_file.h"

namespace roadmapgen {

namespace {

constexpr char kSynthetic[] = "synthetic:";
constexpr size_t kSyntheticLength = sizeof(kSynthetic) - 1;

}  // namespace

bool IsSyntheticInput(const std::string& input) { return input.compare(0, kSyntheticLength, kSynthetic) == 0; }

std::string ParseSyntheticInput(const std::string& input, uint32_t* nodes) {
  // Cut out before the prefix is tested, so the start is clamped: substr throws when it lies past
  // the end, as 10 would for the 3 characters of "abc".
  const std::string count = input.substr(std::min(kSyntheticLength, input.size()));
  if (!IsSyntheticInput(input) || !command_line::ParseCount(count, nodes)) {
    return "the node count '" + count + "' is not a whole number";
  }
  if (*nodes < 1) return "a synthetic network needs at least 1 node";
  return std::string();
}

CLI::Validator InputCheck() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        uint32_t nodes = 0;
        return IsSyntheticInput(text) ? ParseSyntheticInput(text, &nodes) : std::string();
      },
      "", "input");
}

std::string CheckExtractFile(const std::string& path) {
  const std::string wrong = command_line::CheckInputFile(path, command_line::kMaxExtractBytes);
  return wrong.empty() ? wrong : path + ": " + wrong;
}

}  // namespace roadmapgen
