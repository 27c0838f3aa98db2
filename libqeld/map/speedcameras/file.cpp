/*
 * Ties the speed camera product to the shared indexed-file base by naming its three required
 * sections and which two hold the header and the index.
 */
#include "libqeld/map/speedcameras/file.h"

#include "libqeld/debug/error_line.h"

namespace libqeld {
namespace map {
namespace speedcameras {

namespace {
constexpr int32_t kRequiredSections[] = {File::kHeaderSection, File::kIdxSection, File::kDataSection};
}  // namespace

File::File(const uint16_t& product_id)
    : IndexedContentFile(product_id, kRequiredSections, 3, kHeaderSection, kIdxSection) {}

File::~File() = default;

}  // namespace speedcameras
}  // namespace map
}  // namespace libqeld
