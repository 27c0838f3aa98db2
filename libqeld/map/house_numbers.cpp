/*
 * Turns typed house-number text into a query, scores address points against it, and converts
 * between a number and its place along a range. Prepare supplies the folded words and the number;
 * the word match prints a point, splits it the same way and tries exact, whole-word and prefix
 * agreement in that order. MatchPlainNumberPoint reaches the same result for plain numbers without
 * building text. The two fraction functions are inverses up to rounding and parity, and share the
 * reversed flag.
 */
#include "libqeld/map/house_numbers.h"

#include <cstdio>
#include <cstring>

#include "libqeld/base/number_parser.h"
#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace search {

namespace {

using String = libutils::VornString<>;

constexpr uint8_t kExact = 0x80;
constexpr uint8_t kFirstWords = 0x40;
constexpr uint8_t kWholeWords = 0x20;
constexpr uint8_t kPrefixes = 0x10;
// The count occupies the low four bits. Without the cap, sixteen prefix matches would give 0x10 +
// 16 = 0x20 and read as a whole-word match.
constexpr uint32_t kMaxCount = 15;

bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* TextOf(const String& s) { return s.GetText() != nullptr ? s.GetText() : ""; }

bool SameWord(const String& a, const String& b) { return a.Compare(b) == 0; }

// A word of digits only that prints back unchanged.
bool IsPlainNumber(const String& word) {
  uint32_t value = 0;
  const size_t used = base::ParseUint32(TextOf(word), &value);
  // Anything left over after the digits, as in "12b", rules the word out.
  if (used == 0 || used != word.GetByteLength()) return false;
  char printed[16];
  std::snprintf(printed, sizeof(printed), "%u", value);
  // "012" parses as 12 and prints as "12", so it differs and is not plain.
  return std::strcmp(printed, TextOf(word)) == 0;
}

bool StartsWith(const String& word, const String& prefix) {
  return word.GetByteLength() >= prefix.GetByteLength() &&
         std::memcmp(TextOf(word), TextOf(prefix), prefix.GetByteLength()) == 0;
}

// Removes the first word of `pool` that `matches` accepts; false when none.
template <class Matches>
bool TakeWord(WordRangeList* pool, Matches matches) {
  // Zero() is the end mark of the list. Unlinking the match means a repeated query word needs its
  // own partner: "5 5" does not match a single "5".
  for (auto* node = pool->First(); node != pool->Zero(); node = node->next) {
    if (matches(node->element.text)) {
      pool->Unlink(node);
      return true;
    }
  }
  return false;
}

ErrorType CopyWords(const WordRangeList& from, WordRangeList* to) {
  // A null Zero() marks a list not yet constructed. Clearing afterwards lets the same pool be
  // filled again for a second pass.
  ErrorType error_ck = to->Zero() == nullptr ? to->Construct() : kErrNone;
  if (error_ck == kErrNone) to->Clear();
  for (auto* node = from.First(); error_ck == kErrNone && node != from.Zero(); node = node->next) {
    error_ck = to->PushBack(node->element);
  }
  return error_ck;
}

// A float as an unsigned number, held to the 32-bit range.
uint32_t ToUnsigned(float value) {
  // Written as a negated comparison so that NaN also gives 0; converting NaN or an out-of-range
  // float to an integer is undefined.
  if (!(value > 0.0f)) return 0;
  // As a float this constant rounds up to 2^32, so every value that passes on fits in 32 bits.
  if (value >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(value);
}

}  // namespace

ErrorType HouseNumberQuery::Prepare(const char* typed) {
  String folded;
  folded.ToCaseFolded(String(typed != nullptr ? typed : ""));
  const char* start = TextOf(folded);
  size_t length = folded.GetByteLength();
  // `start` points into the buffer of `folded`, which must stay unchanged until the text is
  // assigned.
  while (length > 0 && IsTrimmed(*start)) {
    ++start;
    --length;
  }
  while (length > 0 && IsTrimmed(start[length - 1])) --length;
  if (length == 0) return kErrArgument;
  if (!text.Assign(start, static_cast<uint32_t>(length))) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = words.Zero() == nullptr ? words.Construct() : kErrNone;
  if (error_ck == kErrNone) words.Clear();
  if (error_ck == kErrNone) error_ck = AbstractWordDictionaryReader::SplitWords(text, &words);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The number is kept even when the text goes on: "12b" leaves 12 here with `numeric` false.
  const size_t used = base::ParseUint32(TextOf(text), &number);
  numeric = false;
  if (used > 0 && used == text.GetByteLength()) {
    String printed;
    // Padding to the typed width exposes leading zeros: "012" prints as " 12" and differs. A
    // number above 0x7FFFFFFF turns negative as an int, so it is not numeric either, in line with
    // IsPlainNumberPoint.
    if (!printed.Format("%*d", static_cast<int>(used), static_cast<int>(number))) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    numeric = printed.Compare(text) == 0;
  }
  return kErrNone;
}

ErrorType FormatAPTHouseNumber(const apt::APTStruct& point, String* text) {
  const int first = static_cast<int>(point.integer1);
  const int second = static_cast<int>(point.integer2);
  const char* s = TextOf(point.string);
  bool ok = true;
  switch (point.type) {
    case 1: ok = text->Format("%d", first); break;
    case 2: ok = text->Assign(s); break;
    case 3: ok = text->Format("%d%s", first, s); break;
    case 4: ok = text->Format("%s%d", s, first); break;
    case 5: ok = text->Format("%d %s", first, s); break;
    case 6: ok = text->Format("%s %d", s, first); break;
    case 7: ok = text->Format("%d %d", first, second); break;
    case 8: ok = text->Format("%d/%s", first, s); break;
    case 9: ok = text->Format("%s/%d", s, first); break;
    case 10: ok = text->Format("%d/%d", first, second); break;
    case 11: ok = text->Format("%d-%s", first, s); break;
    case 12: ok = text->Format("%s-%d", s, first); break;
    case 13: ok = text->Format("%d-%d", first, second); break;
    // An unknown type yields empty text and no error.
    default: ok = text->Assign(""); break;
  }
  if (!ok) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

bool IsPlainNumberPoint(uint32_t type, uint32_t number) {
  // The point prints as "%d" of its number: one word of digits when it is
  // not negative as an int.
  constexpr uint32_t kLargestPrinted = 0x7FFFFFFFu;
  return type == 1 && number <= kLargestPrinted;
}

// The null test keeps Count() from being called on a list that was never constructed.
bool IsPlainNumberQuery(const HouseNumberQuery& query) {
  // A numeric query is one word of digits.
  return query.numeric && query.words.Zero() != nullptr && query.words.Count() == 1;
}

// A mismatch scores 0 just as in the word match: the single words differ, and type 1 stops there
// before the prefix pass.
bool MatchPlainNumberPoint(const HouseNumberQuery& query, uint32_t type, uint32_t number, bool* found,
                           uint8_t* score) {
  // Two words of digits are the same word exactly when their numbers are
  // equal.
  if (!IsPlainNumberQuery(query) || !IsPlainNumberPoint(type, number)) return false;
  *found = number == query.number;
  *score = *found ? kExact : 0;
  return true;
}

// Scores add up across the steps. With a point split into "12" and "bis", the query "12 bis" gives
// 0x80, while "12 b" gives 0x40 for the first word plus 0x10 + 2 for the prefixes, 0x52.
ErrorType MatchAPTHouseNumberWords(const WordRangeList& query, const apt::APTStruct& point, bool* found,
                                   uint8_t* score) {
  String plain;
  String folded;
  WordRangeList words;
  ErrorType error_ck = FormatAPTHouseNumber(point, &plain);
  if (error_ck == kErrNone) {
    folded.ToCaseFolded(plain);
    error_ck = words.Construct();
  }
  if (error_ck == kErrNone) error_ck = AbstractWordDictionaryReader::SplitWords(folded, &words);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *found = true;
  *score = 0;
  const uint32_t wanted = query.Zero() != nullptr ? query.Count() : 0;
  // Equal counts let both lists be walked in step with only the query's end tested.
  if (words.Count() == wanted) {
    bool same = true;
    for (auto *q = query.First(), *w = words.First(); q != query.Zero(); q = q->next, w = w->next) {
      if (!SameWord(q->element.text, w->element.text)) {
        same = false;
        break;
      }
    }
    if (same) {
      *score = kExact;
      return kErrNone;
    }
    *found = false;
  }
  // This bit stays set even when the match fails later: "12 b" against a type 1 point 12 ends with
  // `found` false and score 0x40.
  if (wanted > 0 && words.Count() > 0 && SameWord(query.First()->element.text, words.First()->element.text)) {
    *score |= kFirstWords;
  }
  WordRangeList pool;
  uint32_t count = 0;
  error_ck = CopyWords(words, &pool);
  for (auto* q = query.First(); error_ck == kErrNone && q != query.Zero(); q = q->next) {
    if (TakeWord(&pool, [q](const String& w) { return SameWord(q->element.text, w); })) ++count;
  }
  if (error_ck == kErrNone && count == wanted) {
    *score |= static_cast<uint8_t>(kWholeWords + (count < kMaxCount ? count : kMaxCount));
    *found = true;
    return kErrNone;
  }
  // These types print numbers only, and numbers must agree whole, so the prefix pass is left out.
  if (error_ck == kErrNone && (point.type == 1 || point.type == 7 || point.type == 10 || point.type == 13)) {
    *found = false;
    return kErrNone;
  }
  count = 0;
  // The whole-word pass has taken words out of the pool, so it is refilled from the full list.
  if (error_ck == kErrNone) error_ck = CopyWords(words, &pool);
  for (auto* q = query.First(); error_ck == kErrNone && q != query.Zero(); q = q->next) {
    const String& word = q->element.text;
    // A typed "1" must not match "12", whereas "b" may match "bis".
    const bool number = IsPlainNumber(word);
    if (TakeWord(&pool, [&](const String& w) { return number ? SameWord(word, w) : StartsWith(w, word); })) ++count;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (count == wanted) {
    *score |= static_cast<uint8_t>(kPrefixes + (count < kMaxCount ? count : kMaxCount));
    *found = true;
  } else {
    *found = false;
  }
  return kErrNone;
}

float HouseNumberFraction(const GeocodingRange& range, uint32_t number) {
  // A range of one number would otherwise divide by zero.
  if (range.first == range.last) return 0.5f;
  // The subtraction is unsigned, so `number` must not lie below `first`. In 10 to 20, number 12
  // gives 2 / 10 = 0.2, or 0.8 when reversed.
  const float f = static_cast<float>(number - range.first) / static_cast<float>(range.last - range.first);
  return (range.flags & 0x01) != 0 ? 1.0f - f : f;
}

uint32_t HouseNumberAtFraction(const GeocodingRange& range, float f) {
  const bool reversed = (range.flags & 0x01) != 0;
  // The difference is taken between the converted values: a reversed
  // range's end lies below its start.
  const float start = static_cast<float>(reversed ? range.last : range.first);
  // Swapping the ends undoes the mirroring: 0.2 along a reversed 10 to 20 gives 20 - 10 * 0.2 =
  // 18.
  const float end = static_cast<float>(reversed ? range.first : range.last);
  const float x = start + (end - start) * f;
  const uint32_t n = ToUnsigned(x + 0.5f);
  const bool both = (range.flags & GeocodingRange::kMixedParity) != 0;
  // The plain rounding stands for mixed ranges, or when the result and both bounds are even. One
  // odd bound makes the range count as odd.
  if (both || ((n | range.first | range.last) & 1u) == 0) return n;
  const uint32_t t = ToUnsigned(x);
  const bool odd_range = ((range.first | range.last) & 1u) != 0;
  const bool t_odd = (t & 1u) != 0;
  if (odd_range == t_odd) return t;
  // x lies between t and t + 1, so when t has the wrong parity the next number is the nearest
  // right one. In 10 to 20, x = 12.7 rounds to 13 but returns t = 12, while x = 13.3 has t = 13
  // and returns 14.
  return ToUnsigned(x + 1.0f);
}

}  // namespace search
}  // namespace map
}  // namespace libqeld
