// An RGB picture written as PNG with a "Copyright" text chunk (the data's
// attribution travels with the picture).
#ifndef TOOLS_KJ8HOST_PNG_FILE_H_
#define TOOLS_KJ8HOST_PNG_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace kj8host {

// `pixels`: width x height RGB triples, top row first. False when the file
// cannot be written.
bool WriteRgbPng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                 const std::string& attribution);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_PNG_FILE_H_
