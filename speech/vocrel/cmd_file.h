// Command files of the recogniser: the selected categories of its command
// lists saved to a file and loaded back. Little-endian; a 16-byte header of
// four absolute offsets (categories 1, 2, 4, 8), then the four category
// blocks (u16 count, records). A record is a name (u16 length with the
// terminator, the UTF-16 units), the identifier (two u16, low first) and:
//   - first form: u16 type, 0 or 1 for a lexicon command (its pronunciation
//     option), 0xFFFF for a speaker-dependent one followed by u16 S and S
//     state codes;
//   - second form: u16 kind x 256 + word model count, then per word model
//     u16 S and S state codes.
// A state code is set x 10000 + index. The second form needs no lexicon and
// can also be read from a memory block. Files and memory blocks share one
// record reader; every read is checked against what is held, so a hostile
// file ends the load with a status. Saves go to a temporary file in the same
// directory that replaces the target only when complete.
#ifndef SPEECH_VOCREL_CMD_FILE_H_
#define SPEECH_VOCREL_CMD_FILE_H_

#include <cstdint>

namespace vocrel {

struct VsrRecognizer;

constexpr int32_t kCmdFileIo = -16;
constexpr int32_t kCmdFileShort = -17;
constexpr int32_t kCmdFileBlockShort = -25;

enum class CmdFileForm { kNames = 1, kStates = 2 };

int32_t VsrSaveCommandFile(VsrRecognizer* r, const char* path, int32_t mask, CmdFileForm form);
int32_t VsrLoadCommandFile(VsrRecognizer* r, const char* path, int32_t mask, CmdFileForm form);
int32_t VsrLoadCommandBlock(VsrRecognizer* r, const void* block, int32_t size, int32_t mask);

}  // namespace vocrel

#endif  // SPEECH_VOCREL_CMD_FILE_H_
