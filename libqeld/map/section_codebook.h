// LoadSectionCodebook: fills a Huffman coder from the codebook stored in a
// section of a map file, for tree decoding. The section stream lives for
// the call only; the coder keeps the decoded tree.
#ifndef LIBQELD_MAP_SECTION_CODEBOOK_H_
#define LIBQELD_MAP_SECTION_CODEBOOK_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/base_map_file.h"

namespace libqeld {
namespace map {

// The stream factory's, Construct's or LoadCodebook's code.
template <class Coder>
ErrorType LoadSectionCodebook(BaseMapFile* file, int32_t section_id, Coder* coder) {
  io::IStreamInterface* stream = nullptr;
  ErrorType error_ck = file->StreamFactory(&stream, section_id);
  if (error_ck == kErrNone) error_ck = coder->Construct();
  if (error_ck == kErrNone) error_ck = coder->LoadCodebook(stream, Coder::kDecodeByTree);
  delete stream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_SECTION_CODEBOOK_H_
