/*
 * Serialises the lines low byte first and closes each one, the last included, with its own line
 * end.
 */
#include "tools/testkit/speech/convert_file_writer.h"

namespace testkit {

std::vector<uint8_t> WriteConvertFile(const std::vector<std::u16string>& lines, bool byte_order_mark) {
  std::vector<uint8_t> out;
  auto put = [&out](char16_t c) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  };
  // Comes out as the bytes FF FE.
  if (byte_order_mark) put(0xFEFF);
  for (const std::u16string& line : lines) {
    for (char16_t c : line) put(c);
    put(u'\r');
    put(u'\n');
  }
  return out;
}

}  // namespace testkit
