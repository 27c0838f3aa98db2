// Fuzz target of the query text of the full and near-by searches: arbitrary
// bytes as a query, read as a coordinate pair, cut into blocks in block and
// word mode, and stripped of words taken from the input's first line.
// A pair is inside the ranges; the parts hold no separator and add up to no
// more than the text; the removal's result is folded, and no longer in
// words than the folded query.
#include <stddef.h>
#include <stdint.h>

#include <cmath>
#include <string>

#include "fuzz/engine_memory.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "libqeld/search/near_by_file.h"
#include "libqeld/search/query_analysis.h"

namespace {

using String = libutils::VornString<>;

uint32_t WordCount(const String& text) {
  libqeld::map::search::WordRangeList words;
  if (words.Construct() != libqeld::kErrNone) return 0;
  if (libqeld::map::AbstractWordDictionaryReader::SplitWords(text, &words) != libqeld::kErrNone) return 0;
  return words.Count();
}

void CheckBlocks(const String& text, const char* separators) {
  const String set(separators);
  libcollection::DynArray<String> parts(10, 10);
  const uint32_t count = libqeld::search::SplitQueryIntoBlocks(text, set, &parts);
  if (count != parts.Count()) __builtin_trap();
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < parts.Count(); ++i) {
    bytes += parts[i].GetByteLength();
    for (auto at = set.Begin(); at.GetCharacter() != 0; at.Next()) {
      if (!parts[i].Begin().FindCharacter(at.GetCharacter()).IsNull()) __builtin_trap();
    }
  }
  if (bytes > text.GetByteLength()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  if (!started || size > 4096) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const String text(input.c_str());

  libqeld::map::WgsPoint2D point = {0, 0};
  if (libqeld::search::ParseCoordinates(text, &point)) {
    if (!(std::fabs(point.lon) <= 180.0f) || !(std::fabs(point.lat) <= 90.0f)) __builtin_trap();
    String formatted;
    libqeld::search::FormatCoordinate(point, &formatted);
    if (formatted.IsEmpty()) __builtin_trap();
  }
  CheckBlocks(text, libqeld::search::kBlockSeparators);
  CheckBlocks(text, libqeld::search::kWordSeparators);
  const int32_t separator = libqeld::search::FindQuerySeparator(text);
  if (separator >= static_cast<int32_t>(text.GetByteLength())) __builtin_trap();

  // The listed words: the words of the first line, as given.
  const size_t line_end = input.find('\n');
  const String head(input.substr(0, line_end == std::string::npos ? 0 : line_end).c_str());
  const String query(line_end == std::string::npos ? input.c_str() : input.substr(line_end + 1).c_str());
  libqeld::map::search::WordRangeList head_words;
  libqeld::container::List<String> words;
  if (head_words.Construct() != libqeld::kErrNone || words.Construct() != libqeld::kErrNone) return 0;
  if (libqeld::map::AbstractWordDictionaryReader::SplitWords(head, &head_words) != libqeld::kErrNone) return 0;
  for (const auto& word : head_words) words.PushBack(word.text);
  for (bool exact : {false, true}) {
    String out;
    if (libqeld::search::RemoveWordsFromQuery(words, exact, query, &out) != libqeld::kErrNone) continue;
    String folded;
    folded.ToCaseFolded(out);
    if (folded.Compare(out) != 0) __builtin_trap();
    String folded_query;
    folded_query.ToCaseFolded(query);
    if (WordCount(out) > WordCount(folded_query)) __builtin_trap();
  }
  return 0;
}
