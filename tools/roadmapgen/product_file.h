// Where roadmapgen's products go: each is written to a fresh temporary file
// in its output's directory and renamed over the output once complete, so
// a failed or interrupted run leaves the old file (or nothing) behind and
// never half a product; and no output may be the input or another output
// (the same file by device and inode, whatever path names it).
//
// Plain functions, one thread at a time.
#ifndef TOOLS_ROADMAPGEN_PRODUCT_FILE_H_
#define TOOLS_ROADMAPGEN_PRODUCT_FILE_H_

#include <string>
#include <vector>

#include "tools/formats/product_builder.h"

namespace roadmapgen {

// Whether both paths name one existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// Empty when every output's folder exists and may be written, no output
// is a directory, the input or another output (empty paths are left out);
// else the message that refuses the run.
std::string CheckOutputs(const std::string& input, const std::vector<std::string>& outputs);

// The name a product written to `output` carries: its file name without
// folder and extension ("andorra" for maps/andorra.map), so that products
// of several countries share a folder and a road map's POI and
// address-point products name their own map. "roads" (the name of older
// products) when that leaves nothing.
std::string ProductName(const std::string& output);

// Writes `product` to `output` through a temporary file beside it; false
// with `*message` (the temporary file removed) when it cannot.
bool WriteProduct(const formats::ProductBuilder& product, const std::string& output, std::string* message);
// The same for a product about to go: its bytes are taken over, not copied,
// so a large product is held once while it is written.
bool WriteProduct(formats::ProductBuilder&& product, const std::string& output, std::string* message);

}  // namespace roadmapgen

#endif  // TOOLS_ROADMAPGEN_PRODUCT_FILE_H_
