// The INPUT of roadmapgen's command lines (the generator's and its
// reference-route subcommand's), read here for both and for the pipeline
// (generate.h): an OpenStreetMap extract's file, or "synthetic:NODES", a
// seeded synthetic network (synthetic.h) of about NODES nodes, NODES a
// whole number from 1 to 2^32 - 1.
#ifndef TOOLS_ROADMAPGEN_TOOL_INPUT_H_
#define TOOLS_ROADMAPGEN_TOOL_INPUT_H_

#include <cstdint>
#include <string>

#include "tools/command_line/command_line.h"

namespace roadmapgen {

// Whether `input` names a synthetic network: it starts with "synthetic:".
bool IsSyntheticInput(const std::string& input);

// Empty with `*nodes` set when `input` is "synthetic:NODES" with a count
// the generator takes; else why not, in words.
std::string ParseSyntheticInput(const std::string& input, uint32_t* nodes);

// The command-line check of an INPUT: one that names a synthetic network
// must parse (ParseSyntheticInput); an extract's file is checked when it is
// about to be read (CheckExtractFile).
CLI::Validator InputCheck();

// Empty when `path` is a regular file no larger than the extracts the
// generator reads; else "PATH: what is wrong".
std::string CheckExtractFile(const std::string& path);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_TOOL_INPUT_H_
