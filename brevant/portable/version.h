// Dotted version texts as the autorun program compares them: the installed
// USB driver against the one on the CD-ROM, and the media player's version
// information. Portable; no state.
#ifndef BREVANT_PORTABLE_VERSION_H_
#define BREVANT_PORTABLE_VERSION_H_

#include <cstdint>
#include <string>

namespace brevant {

// True when version `a` is lower than `b`. Both are split at "." (empty parts
// skipped) and compared part by part as decimal numbers; a part's leading
// digits count (none: 0), a value past 32 bits saturates, and a part that one
// side lacks counts as 0, so "2.0" < "2.0.1" and "2.0" equals "2.0.0".
bool IsVersionLower(const std::string& a, const std::string& b);

// The player's version as the check reads it: the major and minor parts of a
// dotted version text as one decimal number ("12.0.7601.17514" -> 12.0,
// "10.00.00.4081" -> 10.0). No leading digits: 0.
double ReadMajorMinor(const std::string& text);

// The first version of the media player that lets the PC browse the phone.
constexpr double kRequiredPlayerVersion = 11.0;

}  // namespace brevant

#endif  // BREVANT_PORTABLE_VERSION_H_
