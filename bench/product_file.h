// A product file opened by path under the id given, or null when the
// product does not open (the benches report it as missing data).
#ifndef BENCH_PRODUCT_FILE_H_
#define BENCH_PRODUCT_FILE_H_

#include <cstdint>
#include <string>

#include "libqeld/products/file.h"
#include "support/libutils/vorn_string.h"

namespace bench {

inline libqeld::products::File* OpenProductFile(const std::string& path, uint16_t id) {
  libqeld::products::File* file = nullptr;
  return libqeld::products::File::Create(libutils::VornString<>(path.c_str()), id, &file) == libqeld::kErrNone
             ? file
             : nullptr;
}

}  // namespace bench

#endif  // BENCH_PRODUCT_FILE_H_
