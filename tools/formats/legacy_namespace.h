// The map generator and kj8host still name the product writers testkit::...
// while both are being restructured; this lets that spelling find the formats
// library's names until their code is renamed, and then goes.
#ifndef TOOLS_FORMATS_LEGACY_NAMESPACE_H_
#define TOOLS_FORMATS_LEGACY_NAMESPACE_H_

namespace formats {}

namespace testkit {
using namespace formats;  // NOLINT(google-build-using-namespace)
}  // namespace testkit

#endif  // TOOLS_FORMATS_LEGACY_NAMESPACE_H_
