// Fuzz target: the road geometry decoders over arbitrary layers. Input:
//   byte 0     the decoder (see Mode);
//   bytes 1-2  the level mask (little-endian), byte 3 the tolerance;
//   then       a little-endian uint32 length and the "header" entry, a
//              uint32 length and the "loi" entry, and the rest is "data".
// Each decoder walks every leaf the index names (at most kMaxLeaves) to its
// end or first failure, under a small memory budget. Every walk must end in a
// result code, never a crash, an out-of-bounds access or an endless loop.
// The differential mode walks the edge decoders twice, reading whole records
// and reading field by field, and stops on any difference in the edges, the
// result codes or the log records.
// The seeds are written by the test kit's road layer writers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/map/geometry/edges/iterator.h"
#include "libqeld/map/geometry/edges/node_adjacent_edge_iterator.h"
#include "libqeld/map/geometry/header.h"
#include "libqeld/map/geometry/lines/iterator.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "platform/android/log_capture.h"
#include "tools/formats/bit_ostream.h"
#include "tools/testkit/map/memory_road_layer.h"

namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
namespace geometry = libqeld::map::geometry;

constexpr uint32_t kMaxLeaves = 8;
constexpr uint32_t kMaxSteps = 1 << 14;
constexpr uint32_t kMaxNodes = 16;
constexpr size_t kPrefix = 4;

enum Mode : uint8_t {
  kModeHeader = 0,   // Deserialize, then Serialize
  kModePlainEdges,   // <false,false,false,false>
  kModeShapeEdges,   // <true,false,false,false>
  kModeOverlapEdges, // <false,false,true,false>
  kModeResizedEdges, // <true,true,true,false>
  kModeStreetEdges,  // <true,false,true,true>
  kModeAdjacent,     // node-adjacent <true,false,false>
  kModeLines,        // lines, fixed room
  kModeResizedLines, // lines, resized per line
  kModeDifferential, // <true,false,false,false> and <false,false,true,false>, both ways
  kModeCount
};

bool StartEngineMemory() {
  OsalThreadRegistryCreate();  // 0 when one exists already: fine
  return libqeld::memory::MemoryManager::GetInstance()->Construct(4, 1024) == kErrNone;
}

bool TakeEntry(const uint8_t** data, size_t* size, std::vector<uint8_t>* out) {
  if (*size < 4) return false;
  const uint32_t length = (*data)[0] | (*data)[1] << 8 | (*data)[2] << 16 | static_cast<uint32_t>((*data)[3]) << 24;
  *data += 4;
  *size -= 4;
  if (length > *size) return false;
  out->assign(*data, *data + length);
  *data += length;
  *size -= length;
  return true;
}

// The leaf ids the index names.
uint32_t LeafCount(const testkit::MemoryRoadLayer& layer) {
  const uint32_t records = static_cast<uint32_t>(layer.loi().size() / 6);
  return records < kMaxLeaves ? records : kMaxLeaves;
}

template <bool A, bool B, bool C, bool D>
void WalkEdges(testkit::MemoryRoadLayer* layer, uint16_t mask, uint32_t tolerance) {
  geometry::edges::Iterator<A, B, C, D> iterator;
  if (iterator.Construct(layer) != kErrNone) return;
  geometry::edges::Edge edge;
  if (!B && edge.Construct(layer->GetGeometryHeader()->maxEdgePointCount) != kErrNone) return;
  const uint32_t first = layer->GetGeometryHeader()->firstLeafId;
  for (uint32_t i = 0; i < LeafCount(*layer); ++i) {
    if (iterator.Prepare(first + i) != kErrNone || iterator.Begin(mask, tolerance) != kErrNone) continue;
    for (uint32_t step = 0; step < kMaxSteps && iterator.Next(&edge) == kErrNone; ++step) {
    }
    uint32_t count = 0;
    iterator.CalculateLeafNumberOfEdges(&count);
  }
}

// What one walk shows: results, edge fields and the log records.
template <bool A, bool B, bool C, bool D>
std::string Transcript(testkit::MemoryRoadLayer* layer, uint16_t mask, uint32_t tolerance, bool plain,
                       platform::android::LogCapture* log) {
  log->Clear();
  std::string out;
  geometry::edges::Iterator<A, B, C, D> iterator;
  iterator.SetPlainDecoding(plain);
  if (iterator.Construct(layer) != kErrNone) return out;
  geometry::edges::Edge edge;
  if (edge.Construct(layer->GetGeometryHeader()->maxEdgePointCount) != kErrNone) return out;
  const uint32_t first = layer->GetGeometryHeader()->firstLeafId;
  for (uint32_t i = 0; i < LeafCount(*layer); ++i) {
    ErrorType result = iterator.Prepare(first + i);
    if (result == kErrNone) result = iterator.Begin(mask, tolerance);
    out += std::to_string(result) + ":";
    if (result != kErrNone) continue;
    for (uint32_t step = 0; step < kMaxSteps; ++step) {
      result = iterator.Next(&edge);
      out += std::to_string(result) + " " + std::to_string(edge.id) + " ";
      if (result != kErrNone) break;
      out += std::to_string(edge.source.GetValue()) + " " + std::to_string(edge.target.GetValue()) + " " +
             std::to_string(edge.type.Key()) + " " + std::to_string(edge.extraType.Key()) + " " +
             std::to_string(edge.forwardValue) + " " + std::to_string(edge.backwardValue) + " " +
             std::to_string(edge.attributeMask) + " " + std::to_string(edge.sourceNodeFlag) + " " +
             std::to_string(edge.targetNodeFlag) + " " + std::to_string(edge.fullPointCount) + " " +
             std::to_string(iterator.GetTargetNode().x) + " " + std::to_string(iterator.GetTerminalNode().y);
      for (uint32_t p = 0; p < edge.GetPointCount(); ++p) {
        out += " " + std::to_string(edge.GetPoint(p).x) + "," + std::to_string(edge.GetPoint(p).y);
      }
      out += "\n";
    }
  }
  return out + log->Texts();
}

template <bool A, bool B, bool C, bool D>
void CompareWays(testkit::MemoryRoadLayer* layer, uint16_t mask, uint32_t tolerance,
                 platform::android::LogCapture* log) {
  if (Transcript<A, B, C, D>(layer, mask, tolerance, true, log) !=
      Transcript<A, B, C, D>(layer, mask, tolerance, false, log)) {
    __builtin_trap();
  }
}

void WalkAdjacent(testkit::MemoryRoadLayer* layer) {
  geometry::edges::NodeAdjacentEdgeIterator<true, false, false> iterator;
  if (iterator.Construct(layer) != kErrNone) return;
  geometry::edges::Edge edge;
  if (edge.Construct(layer->GetGeometryHeader()->maxEdgePointCount) != kErrNone) return;
  const uint32_t first = layer->GetGeometryHeader()->firstLeafId;
  for (uint32_t i = 0; i < LeafCount(*layer); ++i) {
    for (uint32_t node = 0; node < kMaxNodes; ++node) {
      if (iterator.Prepare(first + i) != kErrNone || iterator.Begin(node, false) != kErrNone) break;
      for (uint32_t step = 0; step < kMaxSteps && iterator.Next(&edge) == kErrNone; ++step) {
      }
    }
  }
}

template <bool Resize>
void WalkLines(testkit::MemoryRoadLayer* layer, uint32_t tolerance) {
  geometry::lines::Iterator<Resize> iterator;
  if (iterator.Construct(layer) != kErrNone) return;
  geometry::lines::Line line;
  if (!Resize && line.Construct(layer->GetGeometryHeader()->maxLinePointCount) != kErrNone) return;
  const uint32_t first = layer->GetGeometryHeader()->firstLeafId;
  for (uint32_t i = 0; i < LeafCount(*layer); ++i) {
    if (iterator.Prepare(first + i) != kErrNone) continue;
    for (uint32_t section = 0; section < 3; ++section) {
      if (iterator.Begin(section, tolerance) != kErrNone) continue;
      for (uint32_t step = 0; step < kMaxSteps && iterator.Next(&line) == kErrNone; ++step) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartEngineMemory();
  if (!started || size < kPrefix) return 0;
  // Error lines and reports are expected by the thousand; keep them off the
  // terminal.
  platform::android::LogCapture quiet(false);
  const uint8_t mode = data[0] % kModeCount;
  const uint16_t mask = static_cast<uint16_t>(data[1] | data[2] << 8);
  const uint32_t tolerance = data[3];
  data += kPrefix;
  size -= kPrefix;
  std::vector<uint8_t> header;
  std::vector<uint8_t> loi;
  if (!TakeEntry(&data, &size, &header) || !TakeEntry(&data, &size, &loi)) return 0;
  const std::vector<uint8_t> leaves(data, data + size);

  if (mode == kModeHeader) {
    geometry::Header read;
    libqeld::io::MemoryIStream stream;
    if (header.empty() || stream.Construct(header.data(), static_cast<uint32_t>(header.size())) != kErrNone) return 0;
    if (read.Deserialize(&stream) == kErrNone) {
      formats::BitOStream out;
      read.Serialize(&out);
    }
    return 0;
  }
  testkit::MemoryRoadLayer layer;
  if (layer.Construct(header, leaves, loi, 0, 0, 1) != kErrNone) return 0;
  switch (mode) {
    case kModePlainEdges: WalkEdges<false, false, false, false>(&layer, mask, tolerance); break;
    case kModeShapeEdges: WalkEdges<true, false, false, false>(&layer, mask, tolerance); break;
    case kModeOverlapEdges: WalkEdges<false, false, true, false>(&layer, mask, tolerance); break;
    case kModeResizedEdges: WalkEdges<true, true, true, false>(&layer, mask, tolerance); break;
    case kModeStreetEdges: WalkEdges<true, false, true, true>(&layer, mask, tolerance); break;
    case kModeAdjacent: WalkAdjacent(&layer); break;
    case kModeLines: WalkLines<false>(&layer, tolerance); break;
    case kModeResizedLines: WalkLines<true>(&layer, tolerance); break;
    default:
      CompareWays<true, false, false, false>(&layer, mask, tolerance, &quiet);
      CompareWays<false, false, true, false>(&layer, mask, tolerance, &quiet);
      break;
  }
  return 0;
}
