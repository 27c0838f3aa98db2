/*
 * Loads address formats from one section of a map file and cuts their text into tokens that a
 * formatter can walk. Construct must succeed first, as it opens the stream and sets the sizes and
 * table position that later reads use. For a country, its table slot gives an offset, GetFormatV1
 * reads the record there and SplitFormat makes the entries. Seek and ReadBytes keep position_ in
 * step with the stream and check requests against the section's size. GetDefaultFormat stands
 * apart and needs no file.
 */
#include "libqeld/resources/address_format_reader.h"

#include <cstring>

#include "libqeld/debug/error_line.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/language_code.h"

namespace libqeld {
namespace resources {

namespace {

using String = libutils::VornString<>;

// Splits `text` at `separator`, empty pieces dropped.
template <class Visit>
ErrorType SplitAt(const char* text, uint32_t length, char separator, Visit visit) {
  uint32_t start = 0;
  // The loop runs one step past the last character so that the final piece is visited too; testing
  // i against length first keeps text[length] from being read.
  for (uint32_t i = 0; i <= length; ++i) {
    if (i == length || text[i] == separator) {
      if (i > start) {
        ErrorType error_ck = visit(text + start, i - start);
        if (error_ck != kErrNone) return error_ck;
      }
      start = i + 1;
    }
  }
  return kErrNone;
}

ErrorType Assign(String* out, const char* text, uint32_t length) {
  return out->Assign(text, length) || length == 0 ? kErrNone : kErrNoMemory;
}

// Turns one piece, brackets included, into an entry: "{HN}" has length 4, so inner is "HN" with
// inner_length 2. The opening bracket decides the kind. A piece shorter than two characters, or
// with another first character, adds nothing and is no error.
ErrorType AddToken(const char* token, uint32_t length, AddressFormat* format) {
  if (length < 2 || (token[0] != '{' && token[0] != '[' && token[0] != '<')) return kErrNone;
  AddressFormatKeyEntry entry;
  const char* inner = token + 1;
  const uint32_t inner_length = length - 2;
  ErrorType error_ck = kErrNone;
  if (token[0] == '<') {
    entry.kind = AddressFormatKeyEntry::kMarkup;
    if (inner_length == 2 && std::memcmp(inner, "br", 2) == 0) {
      error_ck = Assign(&entry.text, "\n", 1);
    } else {
      error_ck = Assign(&entry.text, inner, inner_length);
    }
  } else {
    entry.kind = token[0] == '{' ? AddressFormatKeyEntry::kField : AddressFormatKeyEntry::kLiteral;
    // Counts the parts before storing anything, because SplitAt drops empty pieces. The literal
    // "[#]" gives 0 parts and "[# 5]" gives 1, so both keep their "#" as plain text; from two
    // parts on the token is split.
    uint32_t parts = 0;
    SplitAt(inner, inner_length, '#', [&parts](const char*, uint32_t) {
      ++parts;
      return kErrNone;
    });
    if (parts < 2) {
      error_ck = Assign(&entry.text, inner, inner_length);
    } else {
      uint32_t index = 0;
      error_ck = SplitAt(inner, inner_length, '#', [&](const char* part, uint32_t part_length) {
        // For "[No. ]#HN" part 0 is bracketed and becomes the prefix "No. ", and part 1 becomes
        // the text. The index moves on for plain parts as well, which is how "HN#[a]" gets a
        // suffix and not a prefix.
        const bool first = index++ == 0;
        if (part[0] != '[') return Assign(&entry.text, part, part_length);
        const uint32_t kept = part_length >= 2 ? part_length - 2 : 0;
        return Assign(first ? &entry.prefix : &entry.suffix, part + 1, kept);
      });
    }
  }
  if (error_ck == kErrNone) error_ck = format->entries.PushBack(entry);
  return error_ck;
}

}  // namespace

AddressFormatReader::~AddressFormatReader() { delete stream_; }

ErrorType AddressFormatReader::Seek(uint32_t position) {
  // The end itself is allowed, so skipping the last entry of the section succeeds.
  if (position > sectionSize_) return kErrInvalidSize;
  ErrorType error_ck = stream_->Seek(position);
  if (error_ck == kErrNone) position_ = position;
  return error_ck;
}

ErrorType AddressFormatReader::ReadBytes(uint8_t* bytes, uint32_t count) {
  // position_ stays at or below sectionSize_, so the subtraction can't wrap, whereas position_ +
  // count could overflow. A short read gives kErrEndOfStream and leaves position_ where it was.
  if (count > sectionSize_ - position_) return kErrInvalidSize;
  uint32_t read = 0;
  ErrorType error_ck = stream_->ReadBytes(bytes, count, &read);
  if (error_ck == kErrNone && read != count) error_ck = kErrEndOfStream;
  if (error_ck == kErrNone) position_ += count;
  return error_ck;
}

ErrorType AddressFormatReader::Construct(map::BaseMapFile* file) {
  if (file_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  // Set before the stream is opened, so after a failed Construct a second try on the same reader
  // gives kErrAlreadyConstructed.
  file_ = file;
  ErrorType error_ck = file->StreamFactory(&stream_, kSectionId);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  sectionSize_ = file->GetSectionSize(kSectionId);
  uint8_t header[8];
  error_ck = ReadBytes(header, 8);
  if (error_ck == kErrNone) {
    headerWord_ = static_cast<uint32_t>(header[0]) | (header[1] << 8) | (header[2] << 16) |
                  (static_cast<uint32_t>(header[3]) << 24);
    textBufferSize_ = static_cast<uint32_t>(header[4]) | (header[5] << 8) | (header[6] << 16) |
                      (static_cast<uint32_t>(header[7]) << 24);
    if (textBufferSize_ > sectionSize_) error_ck = kErrInvalidSize;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  tablePosition_ = position_;
  return kErrNone;
}

ErrorType AddressFormatReader::GetAllFormats(CountryFormatsMap* formats) {
  LanguageFormats* spare = nullptr;
  for (uint32_t code = 0; code < kCountryCount; ++code) {
    if (spare == nullptr) {
      spare = new LanguageFormats();
      if (spare == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
      const ErrorType my_only_rv = spare->Construct();
      if (my_only_rv != kErrNone) {
        delete spare;
        QELD_RETURN_ERROR(my_only_rv);
      }
    }
    bool found = false;
    const ErrorType my_only_rv = GetFormatsForCountryCode(static_cast<uint16_t>(code), spare, &found);
    if (my_only_rv != kErrNone) {
      delete spare;
      QELD_RETURN_ERROR(my_only_rv);
    }
    if (found) {
      // Put takes the map, also when it fails.
      const ErrorType error_ck = formats->Put(static_cast<uint16_t>(code), spare);
      // Cleared before the error is looked at: the map now belongs to formats, and neither the
      // next round nor the closing delete may touch it.
      spare = nullptr;
      if (error_ck != kErrNone) QELD_RETURN_ERROR(error_ck);
    } else {
      spare->Clear();
    }
  }
  delete spare;
  return kErrNone;
}

ErrorType AddressFormatReader::GetFormatsForCountryCode(uint16_t code, LanguageFormats* languages, bool* found) {
  *found = false;
  if (code >= kCountryCount) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (stream_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  uint8_t bytes[4];
  // The table starts after the 8 header bytes with 4 bytes a code, so code 276 has its slot at 8 +
  // 4 * 276 = 1112.
  ErrorType error_ck = Seek(tablePosition_ + 4u * code);
  if (error_ck == kErrNone) error_ck = ReadBytes(bytes, 4);
  uint32_t offset = kNoRecord;
  if (error_ck == kErrNone) {
    offset = static_cast<uint32_t>(bytes[0]) | (bytes[1] << 8) | (bytes[2] << 16) |
             (static_cast<uint32_t>(bytes[3]) << 24);
    if (offset == kNoRecord) return kErrNone;
    *found = true;
    error_ck = offset >= sectionSize_ ? kErrInvalidSize : Seek(offset);
  }
  if (error_ck == kErrNone) error_ck = GetFormatV1(languages, textBufferSize_);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AddressFormatReader::GetString(char* buffer, uint32_t buffer_size, String* out) {
  // buffer_size has to cover the NUL as well: "deu" needs 4, with the NUL read at length 3. A
  // fourth letter there moves length on to 4 and ends in kErrOverflow.
  for (uint32_t length = 0;; ++length) {
    if (length >= buffer_size) return kErrOverflow;
    ErrorType error_ck = ReadBytes(reinterpret_cast<uint8_t*>(buffer + length), 1);
    if (error_ck != kErrNone) return error_ck;
    if (buffer[length] == '\0') return Assign(out, buffer, length);
  }
}

ErrorType AddressFormatReader::GetFormatV1(LanguageFormats* languages, uint32_t buffer_size) {
  // A size of 0 gets no buffer: a record whose entries are all skipped still
  // reads, and a string to keep overflows at once.
  char* buffer = nullptr;
  if (buffer_size > 0) {
    buffer = static_cast<char*>(libcommon::base::Base<>::Reallocate(nullptr, buffer_size));
    if (buffer == nullptr) QELD_RETURN_ERROR(kErrNoMemory);
  }
  uint8_t count_bytes[2];
  ErrorType error_ck = ReadBytes(count_bytes, 2);
  const uint32_t count = count_bytes[0] | (count_bytes[1] << 8);
  for (uint32_t i = 0; error_ck == kErrNone && i < count; ++i) {
    uint8_t head[3];
    error_ck = ReadBytes(head, 3);
    if (error_ck != kErrNone) break;
    const uint32_t length = head[1] | (head[2] << 8);
    // Kinds 0 and 1 don't use the length, since their three NULs mark the end. For other kinds,
    // continue leads back to the loop's test of error_ck, so a failed Seek ends the loop.
    if (head[0] > 1) {
      error_ck = Seek(position_ + length);
      continue;
    }
    String language;
    String text;
    String separator;
    error_ck = GetString(buffer, buffer_size, &language);
    if (error_ck == kErrNone) error_ck = GetString(buffer, buffer_size, &text);
    if (error_ck == kErrNone) error_ck = GetString(buffer, buffer_size, &separator);
    if (error_ck != kErrNone) break;
    const uint16_t language_id = map::LanguageCode::GetLanguageIdFromISO639_2(language, nullptr);
    // Tested after the three strings are read, so that the position is already at the next entry
    // when an unknown language is passed over.
    if (language_id == 0xFFFF) continue;
    auto* format = new AddressFormat();
    if (format == nullptr) {
      libcommon::base::Base<>::operator delete(buffer);
      QELD_RETURN_ERROR(kErrNoMemory);
    }
    format->languageId = language_id;
    format->separator = separator;
    const ErrorType my_only_rv = format->entries.Construct();
    if (my_only_rv != kErrNone) {
      delete format;
      libcommon::base::Base<>::operator delete(buffer);
      QELD_RETURN_ERROR(my_only_rv);
    }
    error_ck = SplitFormat(text, format);
    if (error_ck != kErrNone) {
      delete format;
      break;
    }
    error_ck = languages->Put(format);
  }
  libcommon::base::Base<>::operator delete(buffer);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType AddressFormatReader::SplitFormat(const String& text, AddressFormat* format) {
  // "{HN}$[, ]${ST}" gives three entries: field "HN", literal ", " and field "ST". The cut at "$"
  // comes before brackets are looked at, so a token can't contain that character.
  ErrorType error_ck = SplitAt(text.GetText(), text.GetByteLength(), '$', [format](const char* token, uint32_t length) {
    return AddToken(token, length, format);
  });
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType GetDefaultFormat(AddressFormat* format) {
  static const struct {
    int32_t kind;
    const char* text;
  } kEntries[] = {{AddressFormatKeyEntry::kField, "HN"}, {AddressFormatKeyEntry::kLiteral, ", "},
                  {AddressFormatKeyEntry::kField, "ST"}, {AddressFormatKeyEntry::kLiteral, ", "},
                  {AddressFormatKeyEntry::kField, "CTY"}, {AddressFormatKeyEntry::kLiteral, ", "},
                  {AddressFormatKeyEntry::kField, "C"}};
  // An empty list with a node size of 0 is taken as not yet constructed. One already set up is
  // cleared below instead, so a second call replaces the entries and doesn't double them.
  ErrorType error_ck = format->entries.IsEmpty() && format->entries.NodeSize() == 0 ? format->entries.Construct()
                                                                                    : kErrNone;
  if (error_ck == kErrNone) {
    format->entries.Clear();
    format->languageId = 0;
    if (!format->separator.Assign(", ")) error_ck = kErrNoMemory;
  }
  for (const auto& item : kEntries) {
    if (error_ck != kErrNone) break;
    AddressFormatKeyEntry entry;
    entry.kind = item.kind;
    if (!entry.text.Assign(item.text)) error_ck = kErrNoMemory;
    if (error_ck == kErrNone) error_ck = format->entries.PushBack(entry);
  }
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

}  // namespace resources
}  // namespace libqeld
