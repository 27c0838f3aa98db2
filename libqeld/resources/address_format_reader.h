// AddressFormatReader: reads the section "address_formats" (id 97) of a
// point-of-interest resources product into a CountryFormatsMap: per country
// code, per language, the tokens of the country's address format.
//
// Layout (little-endian; strings UTF-8 with one NUL; offsets from the start
// of the section): u32 header word (kept), u32 text buffer size (the longest
// string with its NUL), 1000 x u32 country table (offset of the country's
// record, 0xFFFFFFFF for none); a record: u16 entry count, then per entry a
// kind byte and a u16 length; kinds 0 and 1 hold three strings (ISO 639-2
// language code, format text, separator), other kinds are skipped by their
// length.
//
// Format text: pieces between "$"; a piece "{...}" is a field key, "[...]" a
// literal, "<...>" markup ("<br>" a line break); a field or literal may be
// split at "#" into "[prefix]", the text and "[suffix]".
//
// The section is checked as it is read: a buffer size beyond the section, or
// 0 when a record is read, and offsets outside it give kErrInvalidSize; a
// string without its NUL within the buffer size gives kErrOverflow.
//
// One per load, on the loader's stack; one thread.
#ifndef LIBQELD_RESOURCES_ADDRESS_FORMAT_READER_H_
#define LIBQELD_RESOURCES_ADDRESS_FORMAT_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/resources/country_formats_map.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace map {
class BaseMapFile;
}  // namespace map

namespace resources {

class AddressFormatReader : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;
  static constexpr int32_t kSectionId = 97;
  static constexpr uint32_t kCountryCount = 1000;
  static constexpr uint32_t kNoRecord = 0xFFFFFFFFu;

  AddressFormatReader() = default;
  ~AddressFormatReader();
  AddressFormatReader(const AddressFormatReader&) = delete;
  AddressFormatReader& operator=(const AddressFormatReader&) = delete;

  // kErrAlreadyConstructed, kErrArgument for null; the stream's and reads'
  // codes (kErrNotFound without the section); kErrInvalidSize for a buffer
  // size beyond the section.
  ErrorType Construct(map::BaseMapFile* file);
  // Every country with a record, ascending; the first error (countries read
  // before it stay).
  ErrorType GetAllFormats(CountryFormatsMap* formats);
  // kErrArgument above 999; `found` false for a country without a record.
  ErrorType GetFormatsForCountryCode(uint16_t code, LanguageFormats* languages, bool* found);
  // Appends the tokens of `text` to `format`.
  static ErrorType SplitFormat(const String& text, AddressFormat* format);

  uint32_t header_word() const { return headerWord_; }
  uint32_t text_buffer_size() const { return textBufferSize_; }

 private:
  ErrorType GetFormatV1(LanguageFormats* languages, uint32_t buffer_size);
  ErrorType GetString(char* buffer, uint32_t buffer_size, String* out);
  ErrorType ReadBytes(uint8_t* bytes, uint32_t count);
  ErrorType Seek(uint32_t position);

  map::BaseMapFile* file_ = nullptr;
  io::IStreamInterface* stream_ = nullptr;
  uint32_t sectionSize_ = 0;
  uint32_t position_ = 0;
  uint32_t tablePosition_ = 0;
  uint32_t headerWord_ = 0;
  uint32_t textBufferSize_ = 0;
};

// Makes `format` the format used for a country without one: "HN", ", ",
// "ST", ", ", "CTY", ", ", "C", separator ", ", language 0. Each owner keeps
// its own copy: a process-wide one would outlive the engine's memory budget
// when the engine is restarted. kErrNoMemory.
ErrorType GetDefaultFormat(AddressFormat* format);

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_ADDRESS_FORMAT_READER_H_
