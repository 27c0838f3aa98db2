// File: the navigation content of a road map, present when the map has the
// "navigation/header" entry. It owns the header (codebooks and groups);
// readers open "navigation/loi" and "navigation/data" through the map file.
//
// "navigation/loi": uint32 per leaf from the header's firstLeafId, the
// leaf's byte offset in "navigation/data", 0xFFFFFFFF for a leaf without
// content. "navigation/data": per leaf a bit stream of the records of its
// edges in edge order (see Iterator).
//
// Read-only once constructed.
#ifndef LIBQELD_MAP_NAVIGATION_FILE_H_
#define LIBQELD_MAP_NAVIGATION_FILE_H_

#include "libqeld/base/error_type.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/navigation/file_header.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {
class MapFile;

namespace navigation {

class File : public libcommon::base::Base<> {
 public:
  explicit File(MapFile* map_file) : header_(nullptr), map_file_(map_file) {}
  ~File() { delete header_; }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads the header at the stream's position. kErrNoMemory, or the
  // header's code (the partly read header stays with the file).
  ErrorType Construct(io::IStreamInterface* in);

  const FileHeader* GetHeader() const { return header_; }
  MapFile* GetMapFile() const { return map_file_; }

 private:
  FileHeader* header_;
  MapFile* map_file_;
};

}  // namespace navigation
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_NAVIGATION_FILE_H_
