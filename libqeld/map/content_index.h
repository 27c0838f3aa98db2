// IndexedContentFile<Reader, Header>: what the layered content files
// (buildings, landmarks, speed cameras) share: required sections, a header
// read from the header section and the quadtree reader over the "idx"
// section, which answers the leaves of an area. The reader opens its
// section through the file's data-cache stream factory as a stream of its
// own.
//
//   class QuadtreeReader;
//   class QuadtreeNode : public BaseQuadtreeNode<QuadtreeReader> {};
//   class QuadtreeReader : public ContentQuadtreeReader<QuadtreeReader, QuadtreeNode> {};
//   class File : public IndexedContentFile<QuadtreeReader, Header> { ... };
//
// Life and threads as for every product file: reference counted, opened on
// one thread; GetLeafSet moves the reader's stream, so queries of one file
// must not overlap. The header is read-only after Open.
#ifndef LIBQELD_MAP_CONTENT_INDEX_H_
#define LIBQELD_MAP_CONTENT_INDEX_H_

#include <cstddef>

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/base_quadtree_node.h"
#include "libqeld/map/quadtree_reader.h"
#include "libqeld/math/aabb2d.h"

namespace libqeld {
namespace map {

// The quadtree reader of a content kind: it owns its "idx" stream and marks
// every node it makes as its own. `Derived` is the kind's reader class.
template <class Derived, class Node>
class ContentQuadtreeReader : public QuadtreeReader<Node>, public libcommon::base::Base<> {
 public:
  ContentQuadtreeReader() = default;
  ~ContentQuadtreeReader() override { delete stream_; }

  // Opens section `idx_section` of `owner` and reads the index header.
  ErrorType Construct(BaseMapFile* owner, int32_t idx_section) {
    owner_ = owner;
    ErrorType error_ck = owner->StreamFactory(&stream_, idx_section);
    if (error_ck == kErrNone) error_ck = QuadtreeReader<Node>::Construct(stream_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  BaseMapFile* GetOwner() const { return owner_; }

 protected:
  void AttachNode(Node* node) override { node->reader = static_cast<Derived*>(this); }

 private:
  BaseMapFile* owner_ = nullptr;
  io::IStreamInterface* stream_ = nullptr;
};

// The file of a layered content kind: the base map file with its required
// sections, the kind's header and the quadtree reader of its "idx" section.
// Open is the base open (which locates the sections), then the reader's
// Construct on the idx section, then the header's Deserialize from the
// start of the header section. What a failed open made stays attached and
// goes with the file.
template <class Reader, class Header>
class IndexedContentFile : public BaseMapFile {
 public:
  using LeafList = typename Reader::LeafList;

  // `required`: the section ids looked up in this order, each required.
  IndexedContentFile(const uint16_t& product_id, const int32_t* required, size_t required_count,
                     int32_t header_section, int32_t idx_section)
      : BaseMapFile(product_id),
        required_(required),
        required_count_(required_count),
        header_section_(header_section),
        idx_section_(idx_section) {}
  ~IndexedContentFile() override {
    delete reader_;
    delete header_;
  }

  ErrorType LoadSectionOffsets() override {
    ErrorType error_ck = LoadRequiredSections(required_, required_count_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  ErrorType Open(const char* path, const uint32_t& mode, const uint32_t& base_offset) override {
    ErrorType error_ck = BaseMapFile::Open(path, mode, base_offset);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    reader_ = new Reader();
    if (reader_ == nullptr) {
      QELD_ERROR_LINE(libqeld::kErrNoMemory);
      return kErrNoMemory;
    }
    error_ck = reader_->Construct(this, idx_section_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    header_ = new Header();
    if (header_ == nullptr) {
      QELD_ERROR_LINE(libqeld::kErrNoMemory);
      return kErrNoMemory;
    }
    io::IStreamInterface* header_stream = GetHeaderStream();
    error_ck = header_stream->Seek(static_cast<uint32_t>(GetSectionOffset(header_section_)));
    if (error_ck == kErrNone) error_ck = header_->Deserialize(header_stream);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Appends the leaves whose boxes meet `query`, in the index's walk order.
  // kErrArgument for a query that is a single point; kErrNotConstructed
  // before a successful Open.
  ErrorType GetLeafSet(const math::CullingInterface2D<int>& query, LeafList* leaves) {
    if (reader_ == nullptr || header_ == nullptr) {
      QELD_ERROR_LINE(kErrNotConstructed);
      return kErrNotConstructed;
    }
    ErrorType error_ck = reader_->GetLeafSet(query, nullptr, leaves);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Null until Open has read it.
  const Header* GetHeader() const { return header_; }
  // Null until Open has made it. A leaf's `reader` names the file it came
  // from: the map layers find their leaves' files by it.
  Reader* GetReader() const { return reader_; }

 private:
  const int32_t* required_;
  size_t required_count_;
  int32_t header_section_;
  int32_t idx_section_;
  Reader* reader_ = nullptr;
  Header* header_ = nullptr;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_CONTENT_INDEX_H_
