/*
 * Reads and writes the header section of a speed camera file as a fixed run of fields with no tags
 * between them, so Deserialize and Serialize must keep the same order. Both chain their steps on
 * one error code: the first failure skips the rest and is logged once at the end.
 */
#include "libqeld/map/speedcameras/header.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"

namespace libqeld {
namespace map {
namespace speedcameras {

namespace {

// The codebook must be constructed before its table is loaded; a failed Construct leaves the
// stream where it was.
template <class Codebook>
ErrorType LoadCodebook(Codebook* codebook, io::IStreamInterface* in) {
  ErrorType error_ck = codebook->Construct();
  if (error_ck == kErrNone) error_ck = codebook->LoadCodebook(in, Codebook::kDecodeByTree);
  return error_ck;
}

}  // namespace

ErrorType Header::Deserialize(io::IStreamInterface* in) {
  // Both coders and the codebooks read the same stream, each going on where the last one stopped.
  // A failure keeps the fields decoded so far, so a header that failed to load is not usable.
  io::MbCoder values(in);
  io::MultiBitGroupCoder groups(in);
  ErrorType error_ck = values.Decode(&headerValueA);
  if (error_ck == kErrNone) error_ck = values.Decode(&headerValueB);
  if (error_ck == kErrNone) error_ck = groups.Decode(&positionGroup);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&kindCodebook, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&speedCodebook, in);
  if (error_ck == kErrNone) error_ck = LoadCodebook(&headingCodebook, in);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Header::Serialize(io::OStreamInterface* out) {
  io::MbCoder values(out);
  io::MultiBitGroupCoder groups(out);
  ErrorType error_ck = values.Encode(headerValueA);
  if (error_ck == kErrNone) error_ck = values.Encode(headerValueB);
  if (error_ck == kErrNone) error_ck = groups.Encode(positionGroup);
  if (error_ck == kErrNone) error_ck = kindCodebook.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = speedCodebook.SaveCodebook(out);
  if (error_ck == kErrNone) error_ck = headingCodebook.SaveCodebook(out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace speedcameras
}  // namespace map
}  // namespace libqeld
