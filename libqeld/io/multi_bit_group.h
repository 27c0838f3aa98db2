// MultiBitGroup: the group widths of bit-grouped integers (MultiBitCoder).
// Fields, in order:
//   group count       - 0 to 32;
//   continuation mask - bit i set when group i is followed by a continuation
//                       bit: every group but the last (0 for no groups);
//   widths            - count unsigned 8-bit widths in bits, owned, from the
//                       memory manager.
// A group is built once (decoded from a file or set up by a writer) and is
// read-only afterwards, so coders on several threads may share it.
#ifndef LIBQELD_IO_MULTI_BIT_GROUP_H_
#define LIBQELD_IO_MULTI_BIT_GROUP_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace io {

class MultiBitGroup : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kMaxGroupCount = 32;

  MultiBitGroup() : group_count_(0), continuation_mask_(0), widths_(nullptr) {}
  virtual ~MultiBitGroup();
  MultiBitGroup(const MultiBitGroup&) = delete;
  MultiBitGroup& operator=(const MultiBitGroup&) = delete;

  // Makes room for `count` widths (all 0), replacing any earlier ones.
  // kErrOverflow above 32 groups, kErrNoMemory when the widths cannot be had
  // (each with an error line); the group is then empty.
  ErrorType Construct(uint32_t count);
  // widths[index] = width; an index beyond the group count is ignored.
  void SetWidth(uint32_t index, uint8_t width);
  // Frees the widths; no groups are left.
  void Clear();

  uint32_t GetGroupCount() const { return group_count_; }
  uint32_t GetContinuationMask() const { return continuation_mask_; }
  uint8_t GetWidth(uint32_t index) const { return index < group_count_ ? widths_[index] : 0; }
  // The GetGroupCount() widths (null without groups).
  const uint8_t* GetWidths() const { return widths_; }

 private:
  uint32_t group_count_;
  uint32_t continuation_mask_;
  uint8_t* widths_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_MULTI_BIT_GROUP_H_
