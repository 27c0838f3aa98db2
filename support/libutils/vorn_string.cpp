/*
 * Emits the shared empty text and the engine's string code.
 */
#include "support/libutils/vorn_string.h"

namespace libutils {

// Clear tells unowned text by this address, not by content.
const char kVornStringEmptyText[1] = {'\0'};

template class VornString<libqeld::memory::MemoryManager,
                          libcommon::base::Base<libqeld::memory::MemoryManager> >;

}  // namespace libutils
