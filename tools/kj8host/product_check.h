// The products a kj8host command is given, checked before the command opens
// them, so that a bad file ends in one sentence instead of an error code:
// "is a directory, not a file", "not a product (no product header)",
// "truncated: ends at byte N of M", "damaged: its bytes do not match its
// checksum", "not a road-map product (a poi product)". Needs the engine's base parts running (RunWithEngine).
#ifndef TOOLS_KJ8HOST_PRODUCT_CHECK_H_
#define TOOLS_KJ8HOST_PRODUCT_CHECK_H_

#include <cstdint>
#include <string>

namespace kj8host {

// Any type of product.
constexpr int32_t kAnyProduct = -1;

// Empty when `path` is a whole product the engine reads, of `type`
// (libqeld::products::ProductType) unless kAnyProduct; else what is wrong.
std::string CheckProduct(const std::string& path, int32_t type);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_PRODUCT_CHECK_H_
