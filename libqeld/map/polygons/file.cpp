/*
 * Reads the polygon header and index of a road layer, and during an index walk notes the nodes
 * that one class fills completely. File::Construct decodes the header from the stream it is given,
 * then has the reader open the index section through the layer. GetLeafSet keeps the class mask
 * and the cover list in the reader while the base class walks the tree, and OnMatchedNode picks
 * them up there. Because that state and the stream are shared, queries on one reader must not
 * overlap.
 */
#include "libqeld/map/polygons/file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/map/content_file.h"
#include "libqeld/map/map_layer.h"

namespace libqeld {
namespace map {
namespace polygons {

// Must hold each class number once: OnMatchedNode searches it from the top to turn a class into
// its draw position. Class 2, for example, is found at position 10 and class 3 at position 7.
const uint32_t kPolygonClassDrawOrder[kClassCount] = {0, 1, 6, 12, 5, 4, 15, 3, 8, 11,
                                                      2, 7, 14, 16, 17, 18, 13, 9, 10, 19};

// Indexed by class number, not draw position: entry 6 is the class drawn at position 2.
const char* const kPolygonClassNames[kClassCount] = {
    "kOcean",    "kCountry",     "kMajorWater",   "kForest", "kGreen",      "kGlacier",     "kMajorBuiltUp",
    "kMinorWater", "kBeach",     "kAirport",      "kRunways", "kIndustrial", "kMinorBuiltUp", "kShopping",
    "kSport",    "kVegetation",  "kHealth",       "kEducation", "kPedestrian", "kBuilding"};

ErrorType FileHeader::Deserialize(io::IStreamInterface* in) {
  ErrorType error_ck = DecodeCountsAndGroups(in, {&maxRings, &maxRingPoints, &maxPolygonPoints, &reserved},
                                             {&pointGroups, &deltaGroups, &countGroups});
  // The ring coder must be constructed before its codebook is loaded, and the codebook comes last
  // in the stream, as Serialize writes it.
  if (error_ck == kErrNone) error_ck = ringCoder.Construct();
  if (error_ck == kErrNone) error_ck = ringCoder.LoadCodebook(in, RingCoder::kDecodeByTree);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType FileHeader::Serialize(io::OStreamInterface* out) {
  ErrorType error_ck = EncodeCountsAndGroups(out, {maxRings, maxRingPoints, maxPolygonPoints, reserved},
                                             {&pointGroups, &deltaGroups, &countGroups});
  if (error_ck == kErrNone) error_ck = ringCoder.SaveCodebook(out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType QuadtreeNode::DecodeMask(io::IStreamInterface* in) {
  io::StandardCoder coder(in);
  uint32_t low = 0;
  uint32_t high = 0;
  ErrorType error_ck = coder.Decode(&low);
  if (error_ck == kErrNone) error_ck = coder.Decode(&high);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. The cover bits
  // straddle the words: class 11 uses bit 31 of low, class 12 bit 0 of high.
  classMask = (static_cast<uint64_t>(high) << 32) | low;
  return kErrNone;
}

QuadtreeReader::~QuadtreeReader() { delete stream_; }

ErrorType QuadtreeReader::Construct(RoadMapLayer* layer) {
  if (layer == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = layer->StreamFactory(&stream_, RoadMapLayer::kSectionPolygonsIndex);
  if (error_ck == kErrNone) error_ck = map::QuadtreeReader<QuadtreeNode>::Construct(stream_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType QuadtreeReader::GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* leaves, LeafList* covers,
                                     const uint64_t* mask) {
  // OnMatchedNode gets no mask argument, so the mask is copied here for it. A null mask becomes
  // all ones, which selects all classes.
  maskStorage_ = mask != nullptr ? *mask : ~uint64_t{0};
  covers_ = covers;
  ErrorType error_ck = map::QuadtreeReader<QuadtreeNode>::GetLeafSet(query, &maskStorage_, leaves);
  // Cleared on failure too, so the reader keeps no pointer to the caller's list after the walk.
  covers_ = nullptr;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType QuadtreeReader::OnMatchedNode(QuadtreeNode* node, uint32_t* level) {
  const uint32_t covering = static_cast<uint32_t>(node->classMask >> 20) & 0xFFFFFu &
                            static_cast<uint32_t>(maskStorage_);
  if (covering == 0) return kErrNone;
  // The topmost covering class decides alone. If classes 2 and 3 both cover the node, class 2 is
  // met first at position 10; with *level already 11 the node is not reported, with 9 it is and
  // *level becomes 10.
  for (uint32_t position = kClassCount; position-- > 0;) {
    if ((covering & (1u << kPolygonClassDrawOrder[position])) == 0) continue;
    if (position <= *level) return kErrNone;
    node->level = position;
    *level = position;
    ErrorType error_ck = covers_ != nullptr ? covers_->PushBack(*node) : kErrNone;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }
  return kErrNone;
}

File::~File() {
  delete reader_;
  delete header_;
}

ErrorType File::Construct(io::IStreamInterface* header_stream) {
  // A failed Construct also leaves header_ set, so a second attempt on the same File is refused;
  // the destructor frees what was made.
  if (header_ != nullptr || reader_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  header_ = new FileHeader();
  ErrorType error_ck = header_ == nullptr ? kErrNoMemory : header_->Deserialize(header_stream);
  if (error_ck == kErrNone) {
    reader_ = new QuadtreeReader();
    error_ck = reader_ == nullptr ? kErrNoMemory : reader_->Construct(layer_);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace polygons
}  // namespace map
}  // namespace libqeld
