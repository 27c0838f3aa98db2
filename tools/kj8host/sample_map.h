// The demo's built-in sample: a small road map product and a
// point-of-interest product that belongs to it, written by the product
// writers (tools/formats) into a data directory the caller owns, then
// validated and opened through the engine's readers with what they found
// printed to stdout.
//
// The point-of-interest product carries the content the engine can read
// today: a quadtree index ("idx") whose leaves point into "data", where each
// leaf holds the categories of its points Huffman-coded with the codebook
// stored in the product.
//
// Needs the OS layer, the memory manager and the data cache started. One
// thread.
#ifndef TOOLS_KJ8HOST_SAMPLE_MAP_H_
#define TOOLS_KJ8HOST_SAMPLE_MAP_H_

#include <string>

namespace kj8host {

struct SampleMap {
  // Archive name of the road map ("map_sku" of the dependent product).
  std::string name;
  std::string map_path;
  std::string poi_path;
};

// Writes both products into `data_dir`; false (after a message) when a
// writer refuses or a file cannot be written.
bool WriteSampleMap(const std::string& data_dir, SampleMap* sample);

// Validates each archive with the EPA reader, opens it through the product
// registry (the road map as product 1, the other as 2) and prints its header, properties, entries and located sections;
// then walks the point-of-interest index and decodes every leaf's
// categories. False when anything differs from what was written.
bool ShowSampleMap(const SampleMap& sample);

}  // namespace kj8host

#endif  // TOOLS_KJ8HOST_SAMPLE_MAP_H_
