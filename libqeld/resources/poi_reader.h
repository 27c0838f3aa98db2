// PoiReader: reads the point-of-interest resources product - the category
// table ("category.info": u32 highest id N, then per id 1..N a u32 parent,
// a visible byte and a level byte), the category names of one locale (the
// resource container "category.<locale>", chosen at Construct: the locale,
// then its compatible locales, then "en") and the icons' places in the
// product ("ui/<size>/<file>", its "_disabled" variant, "map/<size>/<file>",
// the file names from the containers "ui/category.icon" and
// "map/category.icon").
//
// The table is checked against its section: ids 0 and above N give
// kErrOverflow, an N whose records do not fit the section kErrInvalidSize.
//
// Owner: a query (the search engine's category manager) or the POI layer
// proxy; it reads through a stream of its own, one thread at a time.
#ifndef LIBQELD_RESOURCES_POI_READER_H_
#define LIBQELD_RESOURCES_POI_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace io {
class DataCacheIStream;
}  // namespace io

namespace resources {

class PoiFile;

class PoiReader : public libcommon::base::Base<> {
 public:
  using String = libutils::VornString<>;

  PoiReader() = default;
  virtual ~PoiReader();
  PoiReader(const PoiReader&) = delete;
  PoiReader& operator=(const PoiReader&) = delete;

  // Binds the reader: kErrArgument without a file, kErrNoMemory, the
  // stream's errors.
  ErrorType Construct(PoiFile* file);
  // The above, then the name table of `locale` (or a compatible one, or
  // "en"); kErrNotFound when none exists.
  ErrorType Construct(PoiFile* file, const String& locale);

  ErrorType GetCategoryMaxidInfo(uint32_t* max_id);
  ErrorType GetCategoryInfo(uint32_t id, uint32_t* parent, uint8_t* visible, uint8_t* level);
  // kErrNotInitialized before a name table was chosen.
  ErrorType GetCategoryName(uint32_t id, String* name);
  // Absolute offset and length of the icon entry in the product file.
  ErrorType GetCategoryIconOffset(uint32_t id, uint32_t size, uint32_t* offset, uint32_t* length);
  ErrorType GetCategoryDisabledIconOffset(uint32_t id, uint32_t size, uint32_t* offset, uint32_t* length);
  // kErrNotFound when the product has no map icons.
  ErrorType GetMapIconOffset(uint32_t id, uint32_t size, uint32_t* offset, uint32_t* length);
  ErrorType GetIconOffset(uint32_t id, uint32_t size, uint32_t* offset, uint32_t* length, int32_t section,
                          bool disabled);

  // The chosen name table's entry ("category.<locale>"), empty before.
  const String& name_table() const { return nameTable_; }

 private:
  ErrorType FindEntry(const char* name, uint32_t* offset, uint32_t* length);
  ErrorType ReadWord(uint32_t position, uint32_t* word);

  io::DataCacheIStream* stream_ = nullptr;
  PoiFile* file_ = nullptr;
  int64_t nameTableOffset_ = -1;
  String nameTable_;
};

}  // namespace resources
}  // namespace libqeld

#endif  // LIBQELD_RESOURCES_POI_READER_H_
