/*
 * Stores a group descriptor as bytes and rebuilds it, through an MbCoder made for each call on the
 * base class's stream. Decode sizes the group before filling it, so the limit in Construct also
 * bounds the loop over the widths.
 */
#include "libqeld/io/multi_bit_group_coder.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"

namespace libqeld {
namespace io {

namespace {
// Widest group a bit read can deliver.
constexpr uint8_t kMaxGroupWidth = 32;
}  // namespace

ErrorType MultiBitGroupCoder::Decode(MultiBitGroup* group) {
  MbCoder mb_coder(input_stream_);
  uint32_t count = 0;
  ErrorType error_ck = mb_coder.Decode(&count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // A count that cannot be read returns before this, leaving the group's earlier widths in place.
  error_ck = group->Construct(count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t width = 0;
    error_ck = mb_coder.Decode(&width);
    // A width of 32 passes and 33 fails, sharing the exit of a failed read so that either one
    // clears the partly filled group.
    if (error_ck == kErrNone && width > kMaxGroupWidth) error_ck = kErrBadStream;
    if (error_ck != kErrNone) {
      group->Clear();
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    group->SetWidth(i, width);
  }
  return kErrNone;
}

ErrorType MultiBitGroupCoder::Encode(const MultiBitGroup& group) {
  MbCoder mb_coder(output_stream_);
  ErrorType error_ck = mb_coder.Encode(group.GetGroupCount());
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  for (uint32_t i = 0; i < group.GetGroupCount(); ++i) {
    error_ck = mb_coder.Encode(group.GetWidth(i));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld
