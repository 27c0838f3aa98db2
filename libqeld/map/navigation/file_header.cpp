#include "libqeld/map/navigation/file_header.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/multi_bit_group_coder.h"

namespace libqeld {
namespace map {
namespace navigation {

namespace {

template <class Codebook>
ErrorType LoadCodebook(Codebook* codebook, io::IStreamInterface* in) {
  ErrorType error_ck = codebook->Construct();
  if (error_ck == kErrNone) error_ck = codebook->LoadCodebook(in, Codebook::kDecodeByTree);
  return error_ck;
}

}  // namespace

ErrorType FileHeader::Deserialize(io::IStreamInterface* in) {
  io::StandardCoder words(in);
  io::MultiBitGroupCoder groups(in);
  ErrorType error_ck = words.Decode(&firstLeafId);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&flagCodebook, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&contentCodebook, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&baseLaneCodebook, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&laneConnectionCodebook, in);
  if (error_ck == kErrNone) error_ck = groups.Decode(&connectionCountGroup);
  if (error_ck == kErrNone) error_ck = groups.Decode(&laneNumberGroup);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType FileHeader::Serialize(io::OStreamInterface* out) {
  io::StandardCoder words(out);
  io::MultiBitGroupCoder groups(out);
  ErrorType error_ck = words.Encode(firstLeafId);
  if (error_ck == kErrNone) error_ck = flagCodebook.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = contentCodebook.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = baseLaneCodebook.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = laneConnectionCodebook.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = groups.Encode(connectionCountGroup);
  if (error_ck == kErrNone) error_ck = groups.Encode(laneNumberGroup);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace navigation
}  // namespace map
}  // namespace libqeld
