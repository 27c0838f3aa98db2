/*
 * Decodes the landmarks of one quadtree leaf, reading box records from one stream and models from
 * another. Prepare notes where the leaf starts and its origin, Begin reads the count, and NextBBox
 * reads a record and moves bits_ to the model it names. NextData continues from wherever bits_
 * stands, so it must follow the NextBBox of the same landmark, with the same output object. Models
 * may be skipped by calling NextBBox again, since each record carries its own model offset.
 */
#include "libqeld/map/landmarks/iterator.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/multi_bit_coder.h"

namespace libqeld {
namespace map {
namespace landmarks {

namespace {

// Adds through unsigned values because signed overflow is undefined: 2147483647 + 1 wraps to
// -2147483648 instead.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

}  // namespace

Iterator::~Iterator() {
  // The bit reader works on model_stream_, so it goes before that stream. file_ is not deleted
  // here; it has to stay valid while NextData reads its header.
  delete bits_;
  delete leaf_stream_;
  delete model_stream_;
  delete blob_stream_;
}

ErrorType Iterator::Construct(File* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  ErrorType error_ck = file->StreamFactory(&leaf_stream_, File::kDataSection);
  if (error_ck == kErrNone) error_ck = file->StreamFactory(&model_stream_, File::kModelSection);
  // A second stream on the model section lets the texture be read in bulk without moving the one
  // under the bit reader.
  if (error_ck == kErrNone) error_ck = file->StreamFactory(&blob_stream_, File::kModelSection);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // Set after all streams are open, so the other methods take a null bits_ as the sign that
  // Construct has not succeeded.
  bits_ = new io::BitIStreamAdapter(model_stream_);
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  file_ = file;
  return kErrNone;
}

ErrorType Iterator::Prepare(const QuadtreeNode& leaf) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  // Until Begin has read the count, NextBBox reports the end rather than reading records of the
  // previous leaf.
  remaining_ = 0;
  ErrorType error_ck = leaf_stream_->Seek(leaf.dataOffset);
  if (error_ck == kErrNone) error_ck = leaf_stream_->Tell(&leaf_start_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  origin_x_ = leaf.box.minX;
  origin_y_ = leaf.box.minY;
  return kErrNone;
}

ErrorType Iterator::Begin() {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  io::MbCoder mb(leaf_stream_);
  uint32_t count = 0;
  remaining_ = 0;
  // Seeking back to the start lets Begin be called again to repeat the leaf without another
  // Prepare.
  ErrorType error_ck = leaf_stream_->Seek(leaf_start_);
  if (error_ck == kErrNone) error_ck = mb.Decode(&count);
  // 65534 landmarks are accepted and 65535 refused; remaining_ is still 0 then, so iteration ends
  // at once.
  if (error_ck == kErrNone && count >= kCountLimit) error_ck = kErrOverflow;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  QELD_TRACE("landmarks", "LANDMARKS TO DECODE AT %X: %u\n", leaf_start_, count);
  remaining_ = count;
  return kErrNone;
}

ErrorType Iterator::NextBBox(Landmark* out) {
  // This also covers an iterator without streams, as remaining_ becomes nonzero in Begin alone,
  // after its check of bits_.
  if (remaining_ == 0) return kErrIteratorEnd;
  io::MbCoder mb(leaf_stream_);
  int32_t dx = 0;
  int32_t dy = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t model = 0;
  ErrorType error_ck = mb.Decode(&dx);
  if (error_ck == kErrNone) error_ck = mb.Decode(&dy);
  if (error_ck == kErrNone) error_ck = mb.Decode(&width);
  if (error_ck == kErrNone) error_ck = mb.Decode(&height);
  if (error_ck == kErrNone) error_ck = mb.Decode(&model);
  if (error_ck == kErrNone) error_ck = bits_->Seek(model);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The offset is relative to the leaf's minimum corner and may be negative: origin 1000, dx -20
  // and width 50 give minX 980 and maxX 1030.
  out->box.minX = Add(origin_x_, dx);
  out->box.minY = Add(origin_y_, dy);
  out->box.maxX = Add(out->box.minX, static_cast<int32_t>(width));
  out->box.maxY = Add(out->box.minY, static_cast<int32_t>(height));
  // Taken before the decrement, so a leaf of three landmarks yields 3, 2, 1.
  out->leafIndex = remaining_;
  --remaining_;
  return kErrNone;
}

ErrorType Iterator::NextData(Landmark* out) {
  if (bits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  const Header* header = file_->GetHeader();
  io::MultiBitCoder anchor(bits_, &header->anchorGroups);
  io::MultiBitCoder vertex_count(bits_, &header->vertexCountGroups);
  io::MultiBitCoder extra_count(bits_, &header->extraCountGroups);
  io::MultiBitCoder index_count(bits_, &header->indexCountGroups);
  int32_t dx = 0;
  int32_t dy = 0;
  uint32_t vertices = 0;
  uint32_t indices = 0;
  ErrorType error_ck = anchor.Decode(&dx);
  if (error_ck == kErrNone) error_ck = anchor.Decode(&dy);
  if (error_ck == kErrNone) error_ck = vertex_count.Decode(&vertices);
  if (error_ck == kErrNone) error_ck = extra_count.Decode(&out->extraCount);
  if (error_ck == kErrNone) error_ck = index_count.Decode(&indices);
  // Checked before anything is stored in the arrays, since the loops below trust these counts.
  if (error_ck == kErrNone && (vertices > out->vertexCapacity || indices > out->indexCapacity)) {
    error_ck = kErrBadStream;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The anchor is relative to the box that NextBBox stored in the same object.
  out->anchorX = Add(out->box.minX, dx);
  out->anchorY = Add(out->box.minY, dy);
  // Set before the arrays are filled, so after a later error the counts may cover entries that
  // were not decoded.
  out->vertexCount = vertices;
  out->indexCount = indices;
  const io::MultiBitGroup* groups[3] = {&header->positionGroups, &header->normalGroups, &header->texCoordGroups};
  // Values are fixed point with 16 fraction bits: 98304 becomes 1.5.
  const float scale = 1.0f / 65536.0f;
  for (uint32_t v = 0; v < vertices && error_ck == kErrNone; ++v) {
    float* fields[8] = {&out->vertices[v].position[0], &out->vertices[v].position[1], &out->vertices[v].position[2],
                        &out->vertices[v].normal[0],   &out->vertices[v].normal[1],   &out->vertices[v].normal[2],
                        &out->vertices[v].texCoord[0], &out->vertices[v].texCoord[1]};
    for (int f = 0; f < 8 && error_ck == kErrNone; ++f) {
      // Fields 0 to 2 use the position group, 3 to 5 the normal group, 6 and 7 the texture
      // coordinate group.
      io::MultiBitCoder coder(bits_, groups[f < 3 ? 0 : (f < 6 ? 1 : 2)]);
      int32_t value = 0;
      error_ck = coder.Decode(&value);
      *fields[f] = static_cast<float>(value) * scale;
    }
  }
  io::MultiBitCoder deltas(bits_, &header->indexDeltaGroups);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < indices && error_ck == kErrNone; ++i) {
    int32_t delta = 0;
    error_ck = deltas.Decode(&delta);
    // Deltas 5, -2, 1 give indices 5, 3, 4. The sum wraps at 16 bits, so a first delta of -1 gives
    // 65535, which the check below refuses for a model of 100 vertices.
    sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(delta));
    // Indices feed the draw calls: each must name one of the vertices.
    if (error_ck == kErrNone && sum >= vertices) error_ck = kErrBadStream;
    if (error_ck == kErrNone) out->indices[i] = sum;
  }
  io::MultiBitCoder sizes(bits_, &header->textureSizeGroups);
  uint32_t size = 0;
  uint32_t position = 0;
  uint32_t read = 0;
  if (error_ck == kErrNone) error_ck = sizes.Decode(&size);
  if (error_ck == kErrNone && size > out->textureCapacity) error_ck = kErrBadStream;
  // The blob starts on a whole byte, so the bit reader must be aligned before its position is
  // handed to the other stream.
  if (error_ck == kErrNone) error_ck = bits_->AlignToByte();
  if (error_ck == kErrNone) error_ck = bits_->Tell(&position);
  if (error_ck == kErrNone) error_ck = blob_stream_->Seek(position);
  // An empty texture skips the read, and read stays 0, which matches size in the next check.
  if (error_ck == kErrNone && size != 0) error_ck = blob_stream_->ReadBytes(out->texture, size, &read);
  if (error_ck == kErrNone && read != size) error_ck = kErrEndOfStream;
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Next(Landmark* out) {
  ErrorType error_ck = NextBBox(out);
  // The end of a leaf is a normal result, so it returns before the error line is written.
  if (error_ck == kErrIteratorEnd) return error_ck;
  if (error_ck == kErrNone) error_ck = NextData(out);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace landmarks
}  // namespace map
}  // namespace libqeld
