// The EPA seal constant: 16 bytes appended to an archive's sealed part before
// it is digested, the same for every archive. The value is a build setting
// (the CMake cache variable QELD_EPA_SEAL_CONSTANT) and this accessor is its
// one way into the code: the reader and the tools that write archives both
// ask it. Immutable; any thread.
#ifndef LIBQELD_EPA_EPA_SEAL_H_
#define LIBQELD_EPA_EPA_SEAL_H_

#include <cstdint>

namespace libqeld {
namespace epa {

constexpr uint32_t kSealConstantSize = 16;

// The kSealConstantSize bytes of the constant.
const uint8_t* GetSealConstant();

}  // namespace epa
}  // namespace libqeld

#endif  // LIBQELD_EPA_EPA_SEAL_H_
