// HeaderFile<Header>: a road map content file that is its stored header:
// the map's weights, maneuvers and navigation files. Construct reads the
// header at the stream's position (the map file seeks it there); the
// header, even a partly read one, lives with the file.
//
// Read-only once constructed; shared by every reader of the content.
#ifndef LIBQELD_MAP_HEADER_FILE_H_
#define LIBQELD_MAP_HEADER_FILE_H_

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/istream_interface.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

class MapFile;

template <class Header>
class HeaderFile : public libcommon::base::Base<> {
 public:
  explicit HeaderFile(MapFile* map_file) : header_(nullptr), map_file_(map_file) {}
  ~HeaderFile() { delete header_; }
  HeaderFile(const HeaderFile&) = delete;
  HeaderFile& operator=(const HeaderFile&) = delete;

  // kErrNoMemory, or the header's Deserialize code.
  ErrorType Construct(io::IStreamInterface* in) {
    delete header_;
    header_ = new Header();
    if (header_ == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    ErrorType error_ck = header_->Deserialize(in);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  const Header* GetHeader() const { return header_; }
  MapFile* GetMapFile() const { return map_file_; }

 private:
  Header* header_;
  MapFile* map_file_;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_HEADER_FILE_H_
