// AbstractWordDictionaryReader: the base of the word dictionaries. Every
// distinct word of a product's names is kept once, sorted by the code points
// of its search-folded form, and names are lists of word ids. The reader
// spells a word or a name, finds the id range of the words equal to (or
// beginning with) a typed word, splits texts into words and checks names
// against typed texts.
//
// A word is stored as Huffman symbols, one per byte of its UTF-8 text, ended
// by the symbol 0; its bit position comes from the subclass's SeekOffset.
// A word longer than 511 bytes is refused (kErrOverflow), and GetText never
// writes past its text buffer (kErrOverflow), whatever the stored data says.
//
// One thread at a time per reader; the static operations share only the
// separator set.
#ifndef LIBQELD_MAP_ABSTRACT_WORD_DICTIONARY_READER_H_
#define LIBQELD_MAP_ABSTRACT_WORD_DICTIONARY_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/list.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/byte_buffer.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/search_file.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {
namespace search {

// One word of a text and the inclusive id range of the dictionary words
// that match it (-1, -1: none).
struct WordRange {
  libutils::VornString<> text;
  int32_t firstWordId = -1;
  int32_t lastWordId = -1;
  int32_t referenceLength = 0;
};

// The order the text searchers process words in: the least reference data
// first, then by first and last word id (signed 32-bit differences), then
// by text.
struct WordRangeComparator {
  static bool IsLess(const WordRange& a, const WordRange& b) {
    const int64_t keys[3] = {static_cast<int64_t>(a.referenceLength) - b.referenceLength,
                             static_cast<int64_t>(a.firstWordId) - b.firstWordId,
                             static_cast<int64_t>(a.lastWordId) - b.lastWordId};
    for (int64_t key : keys) {
      const int32_t difference = static_cast<int32_t>(static_cast<uint32_t>(key));
      if (difference != 0) return difference < 0;
    }
    return a.text.Compare(b.text) < 0;
  }
  static bool IsEqual(const WordRange& a, const WordRange& b) {
    return a.firstWordId == b.firstWordId && a.lastWordId == b.lastWordId && a.text.Compare(b.text) == 0;
  }
};

using WordRangeList = container::List<WordRange, WordRangeComparator>;

}  // namespace search

class AbstractWordDictionaryReader : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;
  using IdList = container::List<uint32_t>;

  // Longest word in bytes, without its 0.
  static constexpr uint32_t kMaxWordBytes = 511;

  explicit AbstractWordDictionaryReader(uint32_t first_word_id);
  virtual ~AbstractWordDictionaryReader();
  AbstractWordDictionaryReader(const AbstractWordDictionaryReader&) = delete;
  AbstractWordDictionaryReader& operator=(const AbstractWordDictionaryReader&) = delete;

  // The bit position of word `id` in the dictionary section.
  virtual ErrorType SeekOffset(uint32_t id, int32_t* bit_offset) = 0;
  // 0 when `a` is a prefix of `b` (or equal); else the first code point
  // difference, a minus b.
  virtual int32_t ComparePrefix(const String& a, const String& b) const;
  // The first code point difference, a minus b, where b has not ended; 0
  // when equal or b ends first.
  virtual int32_t CompareWords(const String& a, const String& b) const;

  // Makes the text buffer large enough: text_size + 1, or when 0 the larger
  // of 6 x the longest word and 512.
  ErrorType Construct(uint32_t text_size);

  ErrorType GetWord(uint32_t id, String* word);
  // Spells the word at *cursor (at most `end` - *cursor bytes with its 0)
  // and leaves *cursor on the 0; kErrOverflow when it does not fit.
  ErrorType GetWord(uint32_t id, char** cursor, char* end);
  ErrorType GetText(const IdList& word_ids, String* text);
  ErrorType GetTokenRange(const String& word, bool whole_word, int32_t* first_word_id, int32_t* last_word_id,
                          bool* found);
  ErrorType GetRangesForText(const String& text, bool whole_word, search::WordRangeList* ranges, bool* all_found);
  ErrorType GetWordStatistic(const String& word, bool whole_word, uint32_t* count);

  static ErrorType SplitWords(const String& text, search::WordRangeList* words);
  static bool IsWordSeparator(uint32_t code_point);
  static ErrorType AddZeroWidthSpaceOnChineseText(const String& text, String* result, bool* has_chinese);
  static ErrorType ValidateName(const String& name, const String& text, bool* valid);
  static ErrorType ValidateName(const String& name, const search::WordRangeList& words, bool* valid);
  static ErrorType ValidateNameFullMatch(const String& name, const String& text, bool* valid);

  uint32_t GetWordCount() const { return wordCount_; }
  uint32_t GetTextBufferCapacity() const { return textBuffer_.Capacity(); }

 protected:
  io::IStreamInterface* stream_;
  io::BitIStreamAdapter* bits_;
  uint32_t wordCount_;
  uint32_t leadA_;
  uint32_t leadB_;
  const SearchFile::CharCoder* charCoder_;
  uint32_t firstWordId_;
  uint32_t maxWordLength_;
  io::ByteBuffer textBuffer_;

 private:
  // Seeks word `id` and decodes it into `out` (capacity bytes with its 0);
  // `length` gets its byte length.
  ErrorType Spell(uint32_t id, char* out, uint32_t capacity, uint32_t* length);
  // The search-folded word `id`, from the cache of folded words or
  // decoded anew (always while the "GetWord" trace channel is on, which then
  // shows every word a search probes).
  ErrorType FoldedWord(int64_t id, const String** folded);

  // The folded words a range search decoded last, direct-mapped by id
  // (id -1: empty): every binary search over the words probes the same
  // few ids first, so most probes find their word here rather than
  // decoding and folding it again. Cleared when the reader's stream
  // changes (a reader constructed again on other data).
  static constexpr uint32_t kFoldedWords = 256;
  struct FoldedEntry {
    int64_t id = -1;
    String text;
  };
  FoldedEntry foldedWords_[kFoldedWords];
  const io::IStreamInterface* foldedStream_ = nullptr;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_ABSTRACT_WORD_DICTIONARY_READER_H_
