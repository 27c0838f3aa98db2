#include "support/libcommon/base/base.h"

namespace libcommon {
namespace base {

template class Base<libqeld::memory::MemoryManager>;

}  // namespace base
}  // namespace libcommon
