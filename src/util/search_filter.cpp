#include "src/util/search_filter.h"

#include "libqeld/base/error_type.h"
#include "libqeld/map/abstract_word_dictionary_reader.h"
#include "support/libutils/vorn_string.h"

namespace kj8 {
namespace util {

namespace {

using libqeld::map::AbstractWordDictionaryReader;
using String = libutils::VornString<>;

// Case-folds `source` into `folded`; false when the folded copy could not
// be made (a non-empty text folds to a non-empty one).
bool Fold(const String& source, String* folded) {
  folded->ToCaseFolded(source);
  return source.IsEmpty() || !folded->IsEmpty();
}

}  // namespace

bool SearchFilter(const char* text, const char* filter, bool prefix_mode) {
  if (text == nullptr || filter == nullptr) return false;
  String filter_string;
  // Without engine memory the filter would read as empty and hide every
  // entry: a string that cannot be made is a failed compare instead.
  if (!filter_string.Assign(filter)) return false;

  // Leading separators (the characters at which the engine splits words).
  String::Iterator rest = filter_string.Begin();
  for (uint32_t code_point = rest.GetCharacter(); code_point != 0; code_point = rest.GetCharacter()) {
    if (!AbstractWordDictionaryReader::IsWordSeparator(code_point)) break;
    rest.Next();
  }
  if (rest.GetCharacter() == 0) return true;

  String name;
  String typed;
  String text_string;
  String filter_rest;
  if (!text_string.Assign(text) ||
      !filter_rest.Assign(filter_string.GetText() + rest.GetBytePosition(),
                          filter_string.GetByteLength() - rest.GetBytePosition()) ||
      !Fold(text_string, &name) || !Fold(filter_rest, &typed)) {
    return false;
  }
  bool match = false;
  libqeld::ErrorType error = prefix_mode ? AbstractWordDictionaryReader::ValidateName(name, typed, &match)
                                         : AbstractWordDictionaryReader::ValidateNameFullMatch(name, typed, &match);
  if (error != libqeld::kErrNone) return false;
  return !match;
}

}  // namespace util
}  // namespace kj8
