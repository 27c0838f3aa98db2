// Fuzz target of the list filter and the trace channel lists. Input: one
// byte of flags (bit 0: prefix mode), one byte of trace line mode, then the
// text, the filter and a channel list separated by NUL bytes. Any bytes
// must be answered without a crash or a read outside the texts; the answer
// must not change when asked again, and a filter of separators only must
// hide the text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/engine_memory.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "src/util/search_filter.h"

namespace {

// The next NUL-separated piece of [*cursor, end).
std::string Take(const uint8_t** cursor, const uint8_t* end) {
  const uint8_t* start = *cursor;
  while (*cursor < end && **cursor != 0) ++*cursor;
  std::string piece(reinterpret_cast<const char*>(start), static_cast<size_t>(*cursor - start));
  if (*cursor < end) ++*cursor;
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  if (!started || size < 2 || size > (1u << 14)) return 0;
  const bool prefix_mode = (data[0] & 1) != 0;
  const int32_t trace_mode = static_cast<int8_t>(data[1]);
  const uint8_t* cursor = data + 2;
  const uint8_t* end = data + size;
  const std::string text = Take(&cursor, end);
  const std::string filter = Take(&cursor, end);
  const std::string tokens = Take(&cursor, end);

  const bool hidden = kj8::util::SearchFilter(text.c_str(), filter.c_str(), prefix_mode);
  if (kj8::util::SearchFilter(text.c_str(), filter.c_str(), prefix_mode) != hidden) __builtin_trap();

  // A filter of separators only hides every text.
  bool separators_only = true;
  for (char c : filter) {
    if (!libqeld::map::AbstractWordDictionaryReader::IsWordSeparator(static_cast<unsigned char>(c))) {
      separators_only = false;
      break;
    }
  }
  if (separators_only && !hidden) __builtin_trap();

  libqeld::debug::DebugTrace* trace = libqeld::debug::DebugTrace::GetInstance();
  trace->RegisterTokens(tokens.c_str());
  trace->SetMode(trace_mode);
  if (trace->GetMode() != trace_mode) __builtin_trap();
  // The registry only grows: keep it small from input to input.
  trace->UnregisterTokens(tokens.c_str());
  return 0;
}
