#include "libqeld/map/weights/iterator.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/standard_coder.h"
#include "libqeld/map/leaf_table.h"
#include "libqeld/map/map_file.h"

namespace libqeld {
namespace map {
namespace weights {

Iterator::~Iterator() {
  delete bits_;
  delete data_;
  delete loi_;
}

ErrorType Iterator::Construct(File* file) {
  if (file == nullptr || file->GetMapFile() == nullptr || file->GetHeader() == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  ErrorType error_ck = file->GetMapFile()->StreamFactory(&loi_, MapFile::kWeightsLoi);
  if (error_ck == kErrNone) error_ck = file->GetMapFile()->StreamFactory(&data_, MapFile::kWeightsData);
  if (error_ck == kErrNone) {
    bits_ = new io::BitIStreamAdapter(data_);
    if (bits_ == nullptr) error_ck = kErrNoMemory;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Prepare(uint32_t leaf_id) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  empty_ = false;
  const uint32_t first = file_->GetHeader()->firstLeafId;
  // Leaves before the table have no weights.
  if (IsBelowLeafTable(leaf_id, first)) {
    empty_ = true;
    return kErrNone;
  }
  uint32_t position = 0;
  uint32_t offset = 0;
  io::StandardCoder words(loi_);
  ErrorType error_ck = LeafTablePosition(leaf_id, first, 4, 0, &position);
  if (error_ck == kErrNone) error_ck = loi_->Seek(position);
  if (error_ck == kErrNone) error_ck = words.Decode(&offset);
  if (error_ck == kErrNone && offset == 0xFFFFFFFFu) {
    empty_ = true;
    return kErrNone;
  }
  if (error_ck == kErrNone) error_ck = bits_->Seek(offset);
  if (error_ck == kErrNone) error_ck = bits_->TellBits(&leafStart_);
  if (error_ck != kErrNone) {
    empty_ = true;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Begin() {
  if (empty_) return kErrNone;
  ErrorType error_ck = bits_->SeekBits(leafStart_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Next(uint32_t* scaled_value, uint32_t* base_value, uint32_t* factor) {
  if (empty_) {
    QELD_ERROR_LINE("Iterating an empty leaf.");
    return kErrIteratorEnd;
  }
  const Header* header = file_->GetHeader();
  uint8_t symbol = 0;
  ErrorType error_ck = header->baseValueCoder.Decode(&symbol, bits_);
  if (error_ck == kErrNone && symbol >= header->baseValueCount) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *base_value = header->baseValues[symbol];
  error_ck = header->factorCoder.Decode(&symbol, bits_);
  if (error_ck == kErrNone && symbol >= header->factorCount) error_ck = kErrBadStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *factor = header->factors[symbol];
  *scaled_value = (*base_value * *factor) / 100u;
  return kErrNone;
}

}  // namespace weights
}  // namespace map
}  // namespace libqeld
