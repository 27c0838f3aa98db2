#include "libqeld/io/multi_bit_group.h"

#include <cstring>

#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace io {

MultiBitGroup::~MultiBitGroup() { Clear(); }

ErrorType MultiBitGroup::Construct(uint32_t count) {
  Clear();
  if (count > kMaxGroupCount) {
    ErrorType error_ck = kErrOverflow;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (count != 0) {
    widths_ = static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(count));
    if (widths_ == nullptr) {
      QELD_ERROR_LINE(libqeld::kErrNoMemory);
      return kErrNoMemory;
    }
    std::memset(widths_, 0, count);
  }
  group_count_ = count;
  // Every group but the last has a continuation bit; no groups, no bits (the
  // shift by count - 1 only exists for count >= 1).
  continuation_mask_ = count == 0 ? 0u : static_cast<uint32_t>((uint64_t{1} << (count - 1)) - 1);
  return kErrNone;
}

void MultiBitGroup::SetWidth(uint32_t index, uint8_t width) {
  QELD_ASSERT(index < group_count_, "group %u of %u", index, group_count_);
  if (index < group_count_) widths_[index] = width;
}

void MultiBitGroup::Clear() {
  if (widths_ != nullptr) memory::MemoryManager::GetInstance()->Free(widths_);
  widths_ = nullptr;
  group_count_ = 0;
  continuation_mask_ = 0;
}

}  // namespace io
}  // namespace libqeld
