#include "libqeld/map/pois/file.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/standard_coder.h"

namespace libqeld {
namespace map {
namespace pois {

ErrorType FileHeader::Deserialize(io::IStreamInterface* in) {
  io::MbCoder coder(in);
  ErrorType error_ck = coder.Decode(&firstLeafId);
  if (error_ck == kErrNone) error_ck = coder.Decode(&secondValue);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType FileHeader::Serialize(io::OStreamInterface* out) {
  io::MbCoder coder(out);
  ErrorType error_ck = coder.Encode(firstLeafId);
  if (error_ck == kErrNone) error_ck = coder.Encode(secondValue);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType QuadtreeNode::DecodeMask(io::IStreamInterface* stream) {
  io::StandardCoder coder(stream);
  ErrorType error_ck = coder.Decode(&groupMask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

const int32_t File::kSections[File::kRequiredCount] = {0,  1,  2,  3,  68, 69, 70, 71, 72, 73, 74, 75, 76,
                                                      77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89};

File::File(const uint16_t& product_id)
    : IndexedContentFile(product_id, kSections, kRequiredCount, kHeaderSection, kIdxSection) {}

File::~File() { delete search_file_; }

ErrorType File::Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) {
  ErrorType error_ck = IndexedContentFile::Open(path, mode, base_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = lock_.Create();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  delete search_file_;
  search_file_ = new PoiSearchFile();
  if (search_file_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = search_file_->Construct(this);
  if (error_ck == kErrNone) error_ck = ReadHeaderSearchTimestamp(&search_timestamp_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType File::GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* leaves, const uint16_t& mask) {
  if (GetReader() == nullptr || search_file_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  lock_.Lock();
  const uint16_t requested = mask;
  ErrorType error_ck = GetReader()->GetLeafSet(query, &requested, leaves);
  lock_.Unlock();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace pois
}  // namespace map
}  // namespace libqeld
