// MultiBitGroupCoder: the stored form of a group descriptor: the group count
// as a multi-byte integer (MbCoder), then one byte per group width, in group
// order. Widths (3, 5) are stored as 02 03 05.
//
// Decoding refuses a descriptor the bit coders could not use: more than 32
// groups (kErrOverflow) or a width above 32 bits (kErrBadStream); the group
// is then left empty.
#ifndef LIBQELD_IO_MULTI_BIT_GROUP_CODER_H_
#define LIBQELD_IO_MULTI_BIT_GROUP_CODER_H_

#include "libqeld/base/error_type.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/multi_bit_group.h"

namespace libqeld {
namespace io {

class MultiBitGroupCoder : public BaseCoder {
 public:
  explicit MultiBitGroupCoder(OStreamInterface* output) : BaseCoder(output) {}
  explicit MultiBitGroupCoder(IStreamInterface* input) : BaseCoder(input) {}
  ~MultiBitGroupCoder() override = default;

  ErrorType Decode(MultiBitGroup* group);
  ErrorType Encode(const MultiBitGroup& group);
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_MULTI_BIT_GROUP_CODER_H_
