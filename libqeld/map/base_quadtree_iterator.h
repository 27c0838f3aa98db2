// BaseQuadtreeIterator<Node, File>: what the per-leaf content iterators
// (polygons, settlements) share: the content's data section stream with a
// bit adapter over it, the prepared leaf and the content file. Construct
// keeps the file (kErrArgument for none); OpenData opens the data section
// through the file's owner; Prepare copies the leaf. One thread at a time.
#ifndef LIBQELD_MAP_BASE_QUADTREE_ITERATOR_H_
#define LIBQELD_MAP_BASE_QUADTREE_ITERATOR_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_istream_adapter.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/map/section_bits.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace map {

template <class Node, class File>
class BaseQuadtreeIterator : public libcommon::base::Base<> {
 public:
  BaseQuadtreeIterator() = default;
  virtual ~BaseQuadtreeIterator() {
    delete bitStream_;
    delete dataStream_;
  }
  BaseQuadtreeIterator(const BaseQuadtreeIterator&) = delete;
  BaseQuadtreeIterator& operator=(const BaseQuadtreeIterator&) = delete;

  virtual ErrorType Construct(File* file) {
    if (file == nullptr) {
      QELD_ERROR_LINE(kErrArgument);
      return kErrArgument;
    }
    file_ = file;
    return kErrNone;
  }
  virtual ErrorType Prepare(const Node& leaf) {
    node_ = leaf;
    return kErrNone;
  }

 protected:
  template <class Owner>
  ErrorType OpenData(Owner* owner, int32_t section_id) {
    ErrorType error_ck = OpenSectionBits(owner, section_id, &dataStream_, &bitStream_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  io::IStreamInterface* dataStream_ = nullptr;
  io::BitIStreamAdapter* bitStream_ = nullptr;
  Node node_;
  File* file_ = nullptr;
};

}  // namespace map
}  // namespace libqeld

#endif  // LIBQELD_MAP_BASE_QUADTREE_ITERATOR_H_
