// The command-line conventions of the host tools, on CLI11: every command
// and option has generated help (`--help`, exit 0); coordinates and counts
// are checked here, in one place, as the options are read; a wrong command
// line ends with one line on standard error that names the bad option, and
// exit status 2.
//
//   CLI::App app("what the tool does", "kj8host");
//   double lat = 0;
//   app.add_option("--lat", lat)->check(command_line::Latitude());
//   const int status = command_line::Parse(&app, argc, argv);
//   if (status >= 0) return status;  // help printed, or the command line refused
#ifndef TOOLS_COMMAND_LINE_COMMAND_LINE_H_
#define TOOLS_COMMAND_LINE_COMMAND_LINE_H_

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

namespace command_line {

// The exit status of a refused command line.
constexpr int kUsageStatus = 2;

// Degrees of latitude, -90 to 90.
CLI::Validator Latitude();
// Degrees of longitude, -180 to 180.
CLI::Validator Longitude();
// A whole number of at least 1 (node counts, leaf sizes, intervals).
CLI::Validator Count();

// Reads `text` as a finite number (all of it); false otherwise.
bool ParseNumber(const std::string& text, double* value);
// Reads `text` as a whole number from 0 to 2^32 - 1 (all of it, digits
// only); false otherwise.
bool ParseCount(const std::string& text, uint32_t* value);

// Parses argv into `app`. -1 when the command should run; 0 after printing
// the help to standard output; kUsageStatus after printing one line
// "PROGRAM: MESSAGE" to standard error.
int Parse(CLI::App* app, int argc, char** argv);

// Prints "PROGRAM: MESSAGE" to standard error and answers kUsageStatus:
// the refusal of a command line whose options each parsed but do not go
// together.
int Refuse(const CLI::App& app, const std::string& message);

}  // namespace command_line

#endif  // TOOLS_COMMAND_LINE_COMMAND_LINE_H_
