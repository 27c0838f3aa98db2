// VornString: the engine's text type. An owned, NUL-terminated UTF-8 byte
// string that also carries its code-point count, so comparisons, searches and
// folding buffers need no counting pass. Code points are those of the
// engine's codec (libqeld/base/unicode.h): one- to three-byte sequences,
// nothing above U+FFFF.
//
// Storage comes from the memory manager's current allocate and deallocate
// entries (the general heap of the budget); objects themselves are allocated
// through the allocation base. The engine's instance is VornString<>. An
// empty string points at one shared, never-freed empty text and owns nothing,
// so empty strings cost no allocation.
//
// Failures: an operation whose storage cannot be had leaves the string empty
// (the manager has written the error line); Assign also answers false.
// Operations that build a new text (Assign, ToCaseFolded, Concatenate,
// Substring, Replace, Format) release the text held before, and may be given
// this string itself as their source.
//
// Threads: a value type; one thread at a time per string, like an int.
// Iterators refer to their string and are valid while it is unchanged.
#ifndef SUPPORT_LIBUTILS_VORN_STRING_H_
#define SUPPORT_LIBUTILS_VORN_STRING_H_

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "libqeld/base/unicode.h"
#include "libqeld/memory/memory_manager.h"
#include "support/libcommon/base/base.h"

namespace libutils {

// The text every empty string points at: a single NUL, never written or freed.
extern const char kVornStringEmptyText[1];

template <class Manager = libqeld::memory::MemoryManager,
          class BaseT = libcommon::base::Base<Manager> >
class VornString : public BaseT {
 public:
  // Format's buffer: longer results are cut to kFormatBufferSize - 1 bytes.
  static constexpr uint32_t kFormatBufferSize = 4096;

  // A position in a string: the string, the byte position and the index of
  // the character there. The null iterator (all zero) means "not found".
  class Iterator {
   public:
    Iterator() : string_(nullptr), byte_position_(0), character_index_(0) {}
    Iterator(const VornString* string, uint32_t byte_position, uint32_t character_index)
        : string_(string), byte_position_(byte_position), character_index_(character_index) {}

    // The code point at this position, 0 at the end (or where a sequence is
    // cut short). `encoded_length`, when given, receives its UTF-8 length.
    uint32_t GetCharacter(uint32_t* encoded_length = nullptr) const;
    // Advances by one code point; does nothing at the end.
    void Next();
    // The first position from here holding `code_point`, else null.
    Iterator FindCharacter(uint32_t code_point) const;

    bool IsNull() const { return string_ == nullptr && byte_position_ == 0 && character_index_ == 0; }
    const VornString* GetString() const { return string_; }
    uint32_t GetBytePosition() const { return byte_position_; }
    uint32_t GetCharacterIndex() const { return character_index_; }
    bool operator==(const Iterator& other) const {
      return string_ == other.string_ && byte_position_ == other.byte_position_ &&
             character_index_ == other.character_index_;
    }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    friend class VornString;
    // The code point here (0 at the end), then one code point further.
    uint32_t Step() {
      uint32_t length = 0;
      uint32_t code_point = GetCharacter(&length);
      if (code_point != 0) {
        byte_position_ += length;
        ++character_index_;
      }
      return code_point;
    }

    const VornString* string_;
    uint32_t byte_position_;
    uint32_t character_index_;
  };

  VornString() : text_(kVornStringEmptyText), byte_length_(0), character_count_(0) {}
  // A copy of the NUL-terminated `text` (empty for null or when the storage
  // cannot be had).
  explicit VornString(const char* text) : VornString() { Assign(text); }
  VornString(const VornString& other) : VornString() { CopyFrom(other); }
  VornString& operator=(const VornString& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  VornString(VornString&& other) noexcept : VornString() { Swap(other); }
  VornString& operator=(VornString&& other) noexcept {
    if (this != &other) {
      Clear();
      Swap(other);
    }
    return *this;
  }
  ~VornString() { Clear(); }

  const char* GetText() const { return text_; }
  uint32_t GetByteLength() const { return byte_length_; }
  uint32_t GetCharacterCount() const { return character_count_; }
  bool IsEmpty() const { return byte_length_ == 0; }

  Iterator Begin() const { return Iterator(this, 0, 0); }
  Iterator End() const { return Iterator(this, byte_length_, character_count_); }

  // Releases an owned text and makes the string empty.
  void Clear();

  // Makes the string a copy of `byte_length` bytes at `text` (empty for a null
  // text or a length of 0, which succeeds). False, with the string empty, when
  // the storage cannot be had.
  bool Assign(const char* text, uint32_t byte_length);
  // As above for the NUL-terminated `text`.
  bool Assign(const char* text);

  // Takes `heap_text`, a NUL-terminated buffer from the manager's allocate
  // entry, as this string's own text (no copy). Null gives the empty string.
  void Attach(char* heap_text);

  // Order by code point, then by length: at the first differing character the
  // difference of the two code points (as 16-bit values), else this character
  // count minus the other's.
  int32_t Compare(const VornString& other) const;

  // Makes this string the search-folded copy of `source` (every code point
  // through libqeld::base::UnicodeFold).
  void ToCaseFolded(const VornString& source);

  // Makes this string a + b.
  void Concatenate(const VornString& a, const VornString& b);

  // Makes this string the part of `source` from `from` up to `to` (excluded,
  // or included when `inclusive`); from `from` to the end when `to` is at or
  // beyond the end; empty when `from` is at or beyond the end, `to` lies
  // before `from`, or they are equal and `inclusive` is false.
  void Substring(const VornString& source, const Iterator& from, const Iterator& to, bool inclusive);

  // The first occurrence of `pattern` at or after `start` (an iterator of this
  // string), else the null iterator. An empty pattern is never found.
  Iterator Find(const VornString& pattern, const Iterator& start) const;
  Iterator Find(const VornString& pattern) const { return Find(pattern, Begin()); }

  // Replaces every occurrence of `from` by `to`, left to right: an occurrence
  // that begins inside one already replaced is left alone.
  void Replace(const VornString& from, const VornString& to);
  void Replace(const char* from, const char* to);

  // Makes this string the printf-style formatted text, cut to 4095 bytes.
  // False, with the string empty, when the format fails or the storage
  // cannot be had.
  bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Appends to `out` every non-empty piece of this string between occurrences
  // of `separator` (the whole string when it does not occur). `Array` has
  // Add(const VornString&).
  template <class Array>
  void Split(const VornString& separator, Array* out) const;

  void Swap(VornString& other) noexcept;

 private:
  // Whether `pattern` occurs at `at`; on a match `end` is the position after it.
  bool MatchAt(const VornString& pattern, const Iterator& at, Iterator* end) const;
  // Storage of `bytes` + 1 bytes from the manager, or null.
  static char* AllocateText(uint64_t bytes);
  static void FreeText(const char* text);
  // Storage for a new text of `bytes` bytes; when there is nothing to hold
  // (0 bytes) or the storage cannot be had, the string is made empty and the
  // answer is null.
  char* NewTextOrClear(uint64_t bytes);
  // Releases the current text and takes `text` (owned, `bytes` long,
  // NUL-terminated) or, for null or 0 bytes, the empty text.
  void Take(char* text, uint32_t bytes);
  // As Take, with the character count known.
  void TakeCounted(char* text, uint32_t bytes, uint32_t characters);
  // Makes this string a copy of `other` (empty when the storage cannot be had).
  void CopyFrom(const VornString& other);
  // Counts the code points the iterator walks.
  void CountCharacters();

  const char* text_;
  uint32_t byte_length_;
  uint32_t character_count_;
};

// Splits `text` at every occurrence of `separator`, appends the non-empty
// pieces to `out` in order and returns the number of strings in `out`.
// `Array` is a dynamic array of strings with Add and Count.
template <class String, class Array>
uint32_t SplitString(const String& text, const char* separator, Array* out) {
  String separator_string(separator);
  text.Split(separator_string, out);
  return out->Count();
}

// ---------------------------------------------------------------------------

template <class Manager, class BaseT>
inline uint32_t VornString<Manager, BaseT>::Iterator::GetCharacter(uint32_t* encoded_length) const {
  uint32_t code_point = 0;
  if (string_ != nullptr && byte_position_ < string_->byte_length_) {
    code_point = libqeld::base::Utf8Decode(string_->text_ + byte_position_,
                                           string_->byte_length_ - byte_position_);
  }
  if (encoded_length != nullptr) *encoded_length = libqeld::base::Utf8EncodedLength(code_point);
  return code_point;
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::Iterator::Next() {
  Step();
}

template <class Manager, class BaseT>
typename VornString<Manager, BaseT>::Iterator VornString<Manager, BaseT>::Iterator::FindCharacter(
    uint32_t code_point) const {
  Iterator it = *this;
  uint32_t length = 0;
  for (uint32_t current = it.GetCharacter(&length); current != 0; current = it.GetCharacter(&length)) {
    if (current == code_point) return it;
    it.byte_position_ += length;
    ++it.character_index_;
  }
  return Iterator();
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::Clear() {
  if (text_ != kVornStringEmptyText) FreeText(text_);
  text_ = kVornStringEmptyText;
  byte_length_ = 0;
  character_count_ = 0;
}

template <class Manager, class BaseT>
bool VornString<Manager, BaseT>::Assign(const char* text, uint32_t byte_length) {
  if (text == nullptr || byte_length == 0) {
    Clear();
    return true;
  }
  char* copy = NewTextOrClear(byte_length);
  if (copy == nullptr) return false;
  std::memcpy(copy, text, byte_length);
  copy[byte_length] = '\0';
  Take(copy, byte_length);
  return true;
}

template <class Manager, class BaseT>
bool VornString<Manager, BaseT>::Assign(const char* text) {
  if (text == nullptr) {
    Clear();
    return true;
  }
  size_t length = std::strlen(text);
  if (length > UINT32_MAX - 1) {
    Clear();
    return false;
  }
  return Assign(text, static_cast<uint32_t>(length));
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::Attach(char* heap_text) {
  size_t length = heap_text == nullptr ? 0 : std::strlen(heap_text);
  if (heap_text != nullptr && (length == 0 || length > UINT32_MAX - 1)) {
    FreeText(heap_text);
    heap_text = nullptr;
    length = 0;
  }
  Take(heap_text, static_cast<uint32_t>(length));
}

template <class Manager, class BaseT>
int32_t VornString<Manager, BaseT>::Compare(const VornString& other) const {
  if (!IsEmpty() && !other.IsEmpty()) {
    uint32_t shorter = character_count_ < other.character_count_ ? character_count_ : other.character_count_;
    Iterator mine = Begin();
    Iterator theirs = other.Begin();
    for (uint32_t i = 0; i < shorter; ++i) {
      uint16_t a = static_cast<uint16_t>(mine.Step());
      uint16_t b = static_cast<uint16_t>(theirs.Step());
      if (a != b) return static_cast<int32_t>(a) - static_cast<int32_t>(b);
    }
  }
  return static_cast<int32_t>(character_count_ - other.character_count_);
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::ToCaseFolded(const VornString& source) {
  if (source.IsEmpty()) {
    Clear();
    return;
  }
  // Every folded code point is at most three bytes long.
  uint64_t capacity = 3ull * source.character_count_;
  char* folded = AllocateText(capacity);
  if (folded == nullptr) {
    Clear();
    return;
  }
  uint32_t used = 0;
  uint32_t characters = 0;
  Iterator it = source.Begin();
  for (uint32_t code_point = it.Step(); code_point != 0; code_point = it.Step()) {
    uint32_t written = libqeld::base::Utf8Encode(libqeld::base::UnicodeFold(code_point), folded + used,
                                                 static_cast<uint32_t>(capacity - used));
    if (written == 0) break;
    used += written;
    ++characters;
  }
  // The text is kept at its exact size, as every other string's is.
  char* text = used == 0 ? nullptr : AllocateText(used);
  if (text != nullptr) {
    std::memcpy(text, folded, used);
    text[used] = '\0';
  }
  FreeText(folded);
  if (text == nullptr) {
    Clear();
    return;
  }
  TakeCounted(text, used, characters);
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::Concatenate(const VornString& a, const VornString& b) {
  uint64_t bytes = static_cast<uint64_t>(a.byte_length_) + b.byte_length_;
  char* text = NewTextOrClear(bytes);
  if (text == nullptr) return;
  std::memcpy(text, a.text_, a.byte_length_);
  std::memcpy(text + a.byte_length_, b.text_, b.byte_length_);
  text[bytes] = '\0';
  // The counts travel with the strings: no counting pass.
  TakeCounted(text, static_cast<uint32_t>(bytes), a.character_count_ + b.character_count_);
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::Substring(const VornString& source, const Iterator& from,
                                           const Iterator& to, bool inclusive) {
  uint32_t begin = from.GetBytePosition();
  uint32_t end = to.GetBytePosition();
  if (begin >= source.byte_length_ || end < begin || (end == begin && !inclusive)) {
    Clear();
    return;
  }
  if (end >= source.byte_length_) {
    end = source.byte_length_;
  } else if (inclusive) {
    Iterator last(&source, end, to.GetCharacterIndex());
    last.Next();
    end = last.GetBytePosition();
  }
  VornString part;
  part.Assign(source.text_ + begin, end - begin);
  Swap(part);
}

template <class Manager, class BaseT>
bool VornString<Manager, BaseT>::MatchAt(const VornString& pattern, const Iterator& at, Iterator* end) const {
  Iterator mine = at;
  Iterator theirs = pattern.Begin();
  for (uint32_t i = 0; i < pattern.character_count_; ++i) {
    uint32_t expected = theirs.Step();
    if (expected == 0 || mine.Step() != expected) return false;
  }
  *end = mine;
  return true;
}

template <class Manager, class BaseT>
typename VornString<Manager, BaseT>::Iterator VornString<Manager, BaseT>::Find(const VornString& pattern,
                                                                              const Iterator& start) const {
  if (pattern.character_count_ == 0 || start.GetString() != this ||
      start.GetBytePosition() >= byte_length_ || start.GetCharacterIndex() >= character_count_) {
    return Iterator();
  }
  Iterator candidate = start;
  Iterator end;
  while (candidate.GetCharacterIndex() < character_count_ &&
         character_count_ - candidate.GetCharacterIndex() >= pattern.character_count_) {
    if (MatchAt(pattern, candidate, &end)) return candidate;
    uint32_t before = candidate.GetBytePosition();
    candidate.Next();
    if (candidate.GetBytePosition() == before) break;  // a cut sequence ends the text
  }
  return Iterator();
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::Replace(const VornString& from, const VornString& to) {
  // First pass: the size of the result, with the same walk as the second.
  uint64_t bytes = 0;
  uint32_t copied_from = 0;
  Iterator match = Find(from);
  if (match.IsNull()) return;  // nothing to replace: the text stays as it is
  while (!match.IsNull()) {
    Iterator end;
    MatchAt(from, match, &end);
    bytes += (match.GetBytePosition() - copied_from) + to.byte_length_;
    copied_from = end.GetBytePosition();
    match = Find(from, end);
  }
  bytes += byte_length_ - copied_from;

  // Empty when every byte was replaced by nothing.
  char* text = NewTextOrClear(bytes);
  if (text == nullptr) return;
  uint32_t used = 0;
  copied_from = 0;
  match = Find(from);
  while (!match.IsNull()) {
    Iterator end;
    MatchAt(from, match, &end);
    uint32_t keep = match.GetBytePosition() - copied_from;
    std::memcpy(text + used, text_ + copied_from, keep);
    std::memcpy(text + used + keep, to.text_, to.byte_length_);
    used += keep + to.byte_length_;
    copied_from = end.GetBytePosition();
    match = Find(from, end);
  }
  std::memcpy(text + used, text_ + copied_from, byte_length_ - copied_from);
  used += byte_length_ - copied_from;
  text[used] = '\0';
  Take(text, used);
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::Replace(const char* from, const char* to) {
  VornString from_string(from);
  VornString to_string(to);
  Replace(from_string, to_string);
}

template <class Manager, class BaseT>
bool VornString<Manager, BaseT>::Format(const char* format, ...) {
  char buffer[kFormatBufferSize];
  va_list arguments;
  va_start(arguments, format);
  int written = format == nullptr ? -1 : std::vsnprintf(buffer, sizeof(buffer), format, arguments);
  va_end(arguments);
  if (written < 0) {
    Clear();
    return false;
  }
  uint32_t length = static_cast<uint32_t>(written) < kFormatBufferSize ? static_cast<uint32_t>(written)
                                                                       : kFormatBufferSize - 1;
  return Assign(buffer, length);
}

template <class Manager, class BaseT>
template <class Array>
void VornString<Manager, BaseT>::Split(const VornString& separator, Array* out) const {
  Iterator start = Begin();
  for (Iterator match = Find(separator, start); !match.IsNull(); match = Find(separator, start)) {
    if (match.GetBytePosition() > start.GetBytePosition()) {
      VornString piece;
      piece.Substring(*this, start, match, false);
      out->Add(piece);
    }
    // The next piece starts after the whole separator.
    MatchAt(separator, match, &start);
  }
  if (start.GetBytePosition() < byte_length_) {
    VornString piece;
    piece.Substring(*this, start, End(), false);
    out->Add(piece);
  }
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::Swap(VornString& other) noexcept {
  const char* text = text_;
  uint32_t byte_length = byte_length_;
  uint32_t character_count = character_count_;
  text_ = other.text_;
  byte_length_ = other.byte_length_;
  character_count_ = other.character_count_;
  other.text_ = text;
  other.byte_length_ = byte_length;
  other.character_count_ = character_count;
}

template <class Manager, class BaseT>
char* VornString<Manager, BaseT>::AllocateText(uint64_t bytes) {
  // The byte length is 32-bit and the terminator needs one more byte.
  if (bytes >= UINT32_MAX || bytes + 1 > SIZE_MAX) return nullptr;
  return static_cast<char*>(Manager::GetInstance()->Alloc(static_cast<size_t>(bytes + 1)));
}

template <class Manager, class BaseT>
char* VornString<Manager, BaseT>::NewTextOrClear(uint64_t bytes) {
  char* text = bytes == 0 ? nullptr : AllocateText(bytes);
  if (text == nullptr) Clear();
  return text;
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::FreeText(const char* text) {
  Manager::GetInstance()->Free(const_cast<char*>(text));
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::Take(char* text, uint32_t bytes) {
  Clear();
  if (text == nullptr || bytes == 0) {
    if (text != nullptr) FreeText(text);
    return;
  }
  text_ = text;
  byte_length_ = bytes;
  CountCharacters();
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::TakeCounted(char* text, uint32_t bytes, uint32_t characters) {
  Clear();
  text_ = text;
  byte_length_ = bytes;
  character_count_ = characters;
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::CopyFrom(const VornString& other) {
  char* text = NewTextOrClear(other.byte_length_);
  if (text == nullptr) return;
  std::memcpy(text, other.text_, other.byte_length_ + 1);
  TakeCounted(text, other.byte_length_, other.character_count_);
}

template <class Manager, class BaseT>
void VornString<Manager, BaseT>::CountCharacters() {
  Iterator it = Begin();
  while (it.Step() != 0) {
  }
  character_count_ = it.GetCharacterIndex();
}

// The engine's instance is compiled once, in the libutils library.
extern template class VornString<libqeld::memory::MemoryManager,
                                 libcommon::base::Base<libqeld::memory::MemoryManager> >;

}  // namespace libutils

#endif  // SUPPORT_LIBUTILS_VORN_STRING_H_
