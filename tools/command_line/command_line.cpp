/*
 * Turns a tool's arguments into either a go-ahead or an exit status. CLI11 runs the validators
 * while it parses; a validator that answers with a non-empty text refuses the value, and that text
 * ends up in the exception Parse catches. Plain rewords some of CLI11's own messages, and Refuse
 * prints the result and gives the status.
 */
#include "tools/command_line/command_line.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace command_line {

namespace {

// A validator of degrees within +-`limit`, naming the coordinate.
CLI::Validator Degrees(const char* what, double limit) {
  // The casts keep the decimals out: 90.0 gives "-90..90", where to_string on a double would give
  // 90.000000.
  const std::string range = "-" + std::to_string(static_cast<int>(limit)) + ".." + std::to_string(static_cast<int>(limit));
  // The lambda keeps the pointer what, not a copy of the text, so callers must pass a string that
  // outlives the validator, such as a literal.
  return CLI::Validator(
      [what, limit, range](std::string& text) -> std::string {
        double value = 0.0;
        if (!ParseNumber(text, &value)) return std::string(what) + " '" + text + "' is not a number of degrees";
        // NaN would pass both comparisons, but ParseNumber has already refused it. The limits
        // themselves are allowed.
        if (value < -limit || value > limit) return std::string(what) + " " + text + " is outside " + range;
        return std::string();
      },
      "", what);
}

// CLI11's own wording of the errors a person meets most, made plain.
std::string Plain(const CLI::Error& error) {
  std::string text = error.what();
  for (const char* prefix : {"The following arguments were not expected: ",
                             "The following argument was not expected: "}) {
    const std::string head(prefix);
    if (text.compare(0, head.size(), head) == 0) {
      return "unknown option or extra argument: " + text.substr(head.size());
    }
  }
  // A group of options of which exactly one is needed (the commands).
  const std::string exactly = "Exactly 1 option from [";
  if (text.compare(0, exactly.size(), exactly) == 0) {
    const size_t close = text.find(']');
    const std::string list = text.substr(exactly.size(), close - exactly.size());
    std::string names;
    for (char c : list) names += c == ',' ? std::string(", ") : std::string(1, c);
    return text.find(" were given") == std::string::npos ? "no command given; give one of " + names
                                                          : "give one command at a time, one of " + names;
  }
  return text;
}

}  // namespace

CLI::Validator Latitude() { return Degrees("latitude", 90.0); }

CLI::Validator Longitude() { return Degrees("longitude", 180.0); }

CLI::Validator Count() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        uint32_t value = 0;
        if (!ParseCount(text, &value)) return "'" + text + "' is not a whole number";
        // ParseCount accepts 0, so it is refused here; -3 already failed above, as a minus is not
        // a digit.
        if (value < 1) return "the count must be at least 1, not " + text;
        return std::string();
      },
      "", "count");
}

bool ParseNumber(const std::string& text, double* value) {
  char* end = nullptr;
  const double parsed = std::strtod(text.c_str(), &end);
  // For "12.5km" strtod stops at the k, short of the end. Empty text needs its own test, since
  // there the end equals the start. Infinity, NaN and an overflow such as 1e999 are not finite.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

bool ParseCount(const std::string& text, uint32_t* value) {
  // Ten digits are at most 9999999999, which fits an unsigned long long, so strtoull cannot
  // overflow; 4294967296 then fails the next test. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
  if (parsed > UINT32_MAX) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

int Parse(CLI::App* app, int argc, char** argv) {
  // The help and required-option exceptions derive from ParseError, so their handlers must come
  // before its own.
  try {
    app->parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app->help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app->help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::RequiredError& error) {
    // An unknown option or extra argument is the first thing wrong, though
    // the requirements are checked before it.
    const std::vector<std::string> extras = app->remaining();
    if (extras.empty()) return Refuse(*app, Plain(error));
    std::string words;
    for (const std::string& extra : extras) words += (words.empty() ? "" : " ") + extra;
    return Refuse(*app, "unknown option or extra argument: " + words);
  } catch (const CLI::ParseError& error) {
    return Refuse(*app, Plain(error));
  }
  return -1;
}

int Refuse(const CLI::App& app, const std::string& message) {
  std::fprintf(stderr, "%s: %s (%s --help lists the options)\n", app.get_name().c_str(), message.c_str(),
               app.get_name().c_str());
  return kUsageStatus;
}

}  // namespace command_line
