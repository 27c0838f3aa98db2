/*
 * Holds the build's byte list in a file-local array that other code reaches through the accessor.
 */
#include "libqeld/epa/epa_seal.h"

#ifndef QELD_EPA_SEAL_CONSTANT_BYTES
#error "QELD_EPA_SEAL_CONSTANT_BYTES comes from the build (libqeld/epa/CMakeLists.txt)"
#endif

namespace libqeld {
namespace epa {

namespace {
const uint8_t kSealConstant[] = {QELD_EPA_SEAL_CONSTANT_BYTES};
// The list sets the array's length, so 15 bytes would stop compilation here.
static_assert(sizeof(kSealConstant) == kSealConstantSize, "the seal constant has 16 bytes");
}  // namespace

const uint8_t* GetSealConstant() { return kSealConstant; }

}  // namespace epa
}  // namespace libqeld
