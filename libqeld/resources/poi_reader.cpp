/*
 * Answers category and icon queries on a point-of-interest product through one stream that the
 * lookups share and move. A Construct must succeed first, and the one with a locale also picks the
 * name table GetCategoryName needs. Category records are read straight from their section, names
 * are decoded from a resource table, and icons take two steps, from id to icon name and from that
 * name to a file entry. Each lookup starts with its own seek and relies on no position left by an
 * earlier one.
 */
#include "libqeld/resources/poi_reader.h"

#include <cstdio>

#include "libqeld/debug/error_line.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/io/resource_reader.h"
#include "libqeld/map/language_code.h"
#include "libqeld/resources/poi_file.h"

namespace libqeld {
namespace resources {

PoiReader::~PoiReader() { delete stream_; }

// Binds a reader once; a second call is refused. file_ is set last, so a non-null file_ tells the
// other methods that the stream is open too.
ErrorType PoiReader::Construct(PoiFile* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  if (stream_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  stream_ = new io::DataCacheIStream();
  if (stream_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = stream_->Construct(file, 0);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  file_ = file;
  return kErrNone;
}

// Rewinds the stream and reads the entry table anew on each call. The outputs are written only on
// success. Errors are returned without an error line, since a missing name is a normal step of the
// locale search.
ErrorType PoiReader::FindEntry(const char* name, uint32_t* offset, uint32_t* length) {
  ErrorType error_ck = stream_->Seek(0);
  epa::EpaReader reader(stream_);
  if (error_ck == kErrNone) error_ck = reader.Construct();
  epa::EpaFileEntry entry;
  if (error_ck == kErrNone) error_ck = reader.GetFileEntry(name, &entry);
  if (error_ck != kErrNone) return error_ck;
  *offset = entry.offset;
  *length = entry.size;
  return kErrNone;
}

// For "de_AT" this tries "category.de_AT", then the compatible locales in list order, then
// "category.en", and keeps the first one present. When none is found the file stays bound, so
// category records and icons can still be read.
ErrorType PoiReader::Construct(PoiFile* file, const String& locale) {
  ErrorType error_ck = Construct(file);
  if (error_ck != kErrNone) return error_ck;
  map::LanguageCode::StringList compatible;
  error_ck = compatible.Construct();
  bool tried_compatible = false;
  String candidate;
  const String prefix("category.");
  candidate.Concatenate(prefix, locale);
  uint32_t offset = 0;
  uint32_t length = 0;
  while (error_ck == kErrNone) {
    error_ck = FindEntry(candidate.GetText(), &offset, &length);
    if (error_ck == kErrNone) {
      nameTableOffset_ = offset;
      nameTable_ = candidate;
      return kErrNone;
    }
    // Only a missing entry leads on to the next name; another error, such as a failed read, ends
    // the search.
    if (error_ck != kErrNotFound) break;
    error_ck = kErrNone;
    if (!tried_compatible) {
      tried_compatible = true;
      error_ck = map::LanguageCode::ConvertLocaleIntoCompatibleLocales(locale, &compatible);
      if (error_ck != kErrNone) break;
    }
    // Names are unlinked as they are used, so the list shrinks each round and the loop must end.
    if (!compatible.IsEmpty()) {
      candidate.Concatenate(prefix, compatible.First()->element);
      compatible.Unlink(compatible.First());
      continue;
    }
    if (compatible.IsEmpty() && candidate.Compare(String("category.en")) != 0) {
      candidate.Assign("category.en");
      // The English table is the last one tried.
      tried_compatible = true;
      continue;
    }
    error_ck = kErrNotFound;
  }
  QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// Reads a little-endian word: bytes 10 01 00 00 (hex) give 272. A short read is an error and
// leaves *word alone. On success the stream stands just after the word, which GetCategoryInfo
// uses.
ErrorType PoiReader::ReadWord(uint32_t position, uint32_t* word) {
  uint8_t bytes[4];
  uint32_t read = 0;
  ErrorType error_ck = stream_->Seek(position);
  if (error_ck == kErrNone) error_ck = stream_->ReadBytes(bytes, 4, &read);
  if (error_ck == kErrNone && read != 4) error_ck = kErrEndOfStream;
  if (error_ck == kErrNone) {
    *word = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
            (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  }
  return error_ck;
}

// The section starts with the record count, followed by 6-byte records. The size test runs in 64
// bits so that a huge count cannot wrap past it: a 64-byte section takes 10 records (4 + 60),
// while a count of 11 needs 70 and gives kErrInvalidSize.
ErrorType PoiReader::GetCategoryMaxidInfo(uint32_t* max_id) {
  ErrorType error_ck = file_ == nullptr ? kErrNotInitialized : kErrNone;
  const int32_t section = file_ != nullptr ? file_->GetSectionOffset(PoiFile::kCategoryInfo) : -1;
  if (error_ck == kErrNone && section < 0) error_ck = kErrNotFound;
  uint32_t n = 0;
  if (error_ck == kErrNone) error_ck = ReadWord(static_cast<uint32_t>(section), &n);
  // Every record must lie inside the section.
  if (error_ck == kErrNone &&
      4 + 6 * static_cast<uint64_t>(n) > file_->GetSectionSize(PoiFile::kCategoryInfo)) {
    error_ck = kErrInvalidSize;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *max_id = n;
  return kErrNone;
}

ErrorType PoiReader::GetCategoryInfo(uint32_t id, uint32_t* parent, uint8_t* visible, uint8_t* level) {
  uint32_t n = 0;
  ErrorType error_ck = GetCategoryMaxidInfo(&n);
  if (error_ck != kErrNone) return error_ck;
  if (id == 0 || id > n) error_ck = kErrOverflow;
  // Ids start at 1, so record 3 lies 4 + 6 * 2 = 16 bytes into the section. For id 0 the
  // subtraction wraps, but the error set above keeps the result from being used.
  const uint32_t at = static_cast<uint32_t>(file_->GetSectionOffset(PoiFile::kCategoryInfo)) + 4 + 6 * (id - 1);
  uint32_t parent_id = 0;
  if (error_ck == kErrNone) error_ck = ReadWord(at, &parent_id);
  uint8_t bytes[2] = {0, 0};
  uint32_t read = 0;
  // No seek here: the two bytes follow the parent id that ReadWord has just consumed.
  if (error_ck == kErrNone) error_ck = stream_->ReadBytes(bytes, 2, &read);
  if (error_ck == kErrNone && read != 2) error_ck = kErrEndOfStream;
  // A parent of 0 passes; one above the count is refused, so a caller can look up a non-zero
  // parent in the same table.
  if (error_ck == kErrNone && parent_id > n) error_ck = kErrOverflow;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *parent = parent_id;
  *visible = bytes[0];
  *level = bytes[1];
  return kErrNone;
}

ErrorType PoiReader::GetCategoryName(uint32_t id, String* name) {
  ErrorType error_ck = nameTableOffset_ < 0 ? kErrNotInitialized : kErrNone;
  if (error_ck == kErrNone) error_ck = stream_->Seek(static_cast<uint32_t>(nameTableOffset_));
  io::ResourceReader reader(stream_);
  if (error_ck == kErrNone) error_ck = reader.Construct();
  if (error_ck == kErrNone) error_ck = reader.Decode(id, name);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

// The section maps the id to an icon name, and the name becomes an entry path: "fuel" at size 32
// gives "ui/32/fuel", or "ui/32/fuel_disabled" for the disabled form.
ErrorType PoiReader::GetIconOffset(uint32_t id, uint32_t size, uint32_t* offset, uint32_t* length, int32_t section,
                                   bool disabled) {
  const char* directory = section == PoiFile::kUiIcons ? "ui" : section == PoiFile::kMapIcons ? "map" : nullptr;
  ErrorType error_ck = directory == nullptr ? kErrNotSupported : file_ == nullptr ? kErrNotInitialized : kErrNone;
  const int32_t at = error_ck == kErrNone ? file_->GetSectionOffset(section) : -1;
  if (error_ck == kErrNone && at < 0) error_ck = kErrNotFound;
  if (error_ck == kErrNone) error_ck = stream_->Seek(static_cast<uint32_t>(at));
  io::ResourceReader reader(stream_);
  String icon;
  if (error_ck == kErrNone) error_ck = reader.Construct();
  if (error_ck == kErrNone) error_ck = reader.Decode(id, &icon);
  String path;
  if (error_ck == kErrNone &&
      !path.Format(disabled ? "%s/%u/%s_disabled" : "%s/%u/%s", directory, size, icon.GetText())) {
    error_ck = kErrNoMemory;
  }
  // FindEntry rewinds the shared stream, so the icon name has to be decoded before this call.
  if (error_ck == kErrNone) error_ck = FindEntry(path.GetText(), offset, length);
  if (error_ck != kErrNone) QELD_ERROR_LINE(error_ck);
  return error_ck;
}

ErrorType PoiReader::GetCategoryIconOffset(uint32_t id, uint32_t size, uint32_t* offset, uint32_t* length) {
  return GetIconOffset(id, size, offset, length, PoiFile::kUiIcons, false);
}

ErrorType PoiReader::GetCategoryDisabledIconOffset(uint32_t id, uint32_t size, uint32_t* offset, uint32_t* length) {
  return GetIconOffset(id, size, offset, length, PoiFile::kUiIcons, true);
}

// The map icon section may be absent from a valid product. Testing it here also makes a reader
// without a file answer kErrNotFound, where GetIconOffset would give kErrNotInitialized.
ErrorType PoiReader::GetMapIconOffset(uint32_t id, uint32_t size, uint32_t* offset, uint32_t* length) {
  if (file_ == nullptr || file_->GetSectionOffset(PoiFile::kMapIcons) < 0) {
    QELD_ERROR_LINE(kErrNotFound);
    return kErrNotFound;
  }
  return GetIconOffset(id, size, offset, length, PoiFile::kMapIcons, false);
}

}  // namespace resources
}  // namespace libqeld
