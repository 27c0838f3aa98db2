// Probe kinds of the quadtree index for tests, tools, fuzzing and benchmarks:
// the engine's reader template instantiated with two node kinds of the index
// format, one without fields of its own (every node passes, as for buildings
// and landmarks) and one with a uint16 class mask after the node word (a node
// passes when its mask shares a bit with the requested one, as for
// settlements). Each reader walks an index on a stream the caller keeps.
//
// Classes: one thread at a time per reader.
#ifndef TOOLS_HARNESS_QUADTREE_PROBE_H_
#define TOOLS_HARNESS_QUADTREE_PROBE_H_

#include <cstdint>

#include "libqeld/io/istream_interface.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/base_quadtree_node.h"
#include "libqeld/map/quadtree_reader.h"

namespace harness {

class PlainProbeReader;
class MaskProbeReader;

class PlainProbeNode : public libqeld::map::BaseQuadtreeNode<PlainProbeReader> {};

class MaskProbeNode : public libqeld::map::BaseQuadtreeNode<MaskProbeReader> {
 public:
  libqeld::ErrorType DecodeLeaf(libqeld::io::IStreamInterface* stream) { return DecodeMask(stream); }
  libqeld::ErrorType DecodeInternal(libqeld::io::IStreamInterface* stream) { return DecodeMask(stream); }
  static bool MatchesMask(const Mask* mask, const MaskProbeNode& node) { return (*mask & node.classMask) != 0; }

  uint16_t classMask = 0;

 private:
  libqeld::ErrorType DecodeMask(libqeld::io::IStreamInterface* stream) {
    libqeld::io::StandardCoder coder(stream);
    return coder.Decode(&classMask);
  }
};

class PlainProbeReader : public libqeld::map::QuadtreeReader<PlainProbeNode> {
 protected:
  void AttachNode(PlainProbeNode* node) override { node->reader = this; }
};

class MaskProbeReader : public libqeld::map::QuadtreeReader<MaskProbeNode> {
 protected:
  void AttachNode(MaskProbeNode* node) override { node->reader = this; }
};

}  // namespace harness

#endif  // TOOLS_HARNESS_QUADTREE_PROBE_H_
