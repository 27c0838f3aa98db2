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

#include "libqeld/map/header_file.h"
#include "libqeld/map/navigation/file_header.h"

namespace libqeld {
namespace map {
namespace navigation {

class File : public HeaderFile<FileHeader> {
 public:
  using HeaderFile<FileHeader>::HeaderFile;
};

}  // namespace navigation
}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_NAVIGATION_FILE_H_
