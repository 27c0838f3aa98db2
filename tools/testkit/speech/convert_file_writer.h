// Writer of the lexicon manager's convert file ("LexMgr.ini"): UTF-16LE text
// led by the byte-order mark, one "key [replacement]" entry a line with
// CR LF line ends. Lines are written as given, so tests can add blanks,
// brackets or malformed lines. Test-kit code: one thread.
#ifndef TOOLS_TESTKIT_SPEECH_CONVERT_FILE_WRITER_H_
#define TOOLS_TESTKIT_SPEECH_CONVERT_FILE_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

std::vector<uint8_t> WriteConvertFile(const std::vector<std::u16string>& lines, bool byte_order_mark = true);

}  // namespace testkit

#endif  // TOOLS_TESTKIT_SPEECH_CONVERT_FILE_WRITER_H_
