// CollectionCoder: stores a tree of elements as a flat sequence and rebuilds
// the tree when reading. Stored layout:
//   count    - unsigned 32-bit, the number of elements;
//   elements - count times: the element in its coder's own format, then a
//              signed 32-bit depth step.
// Elements follow in depth-first pre-order. The step after an element is 0
// for the first element and for a sibling of the previous element, +1 for
// the first child of the previous element, and depth - previous depth (a
// negative number) after the end of a deeper subtree. A root with two
// children, the first of which has one child: steps 0, +1, +1, -1.
//
// Encode writes a placeholder count, the elements, then seeks back and
// writes the count; the stream is left just after the count field (the
// owner of the stream seeks on as it needs). Decode needs an empty tree and
// refuses steps that do not describe a tree (a step before any element, more
// than one root, popping past the root) with kErrBadStream; on any failure
// the part of the tree already built is left in `*tree` for the caller to
// free (with its values); an element read but not placed in the tree (its
// step failed or was refused) is not kept anywhere, so element coders whose
// elements own memory should not hand out such elements unchecked.
#ifndef LIBQELD_IO_COLLECTION_CODER_H_
#define LIBQELD_IO_COLLECTION_CODER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/assertion.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/specialized_coder_interface.h"
#include "libqeld/io/standard_coder.h"
#include "support/libcollection/tree.h"

namespace libqeld {
namespace io {

class CollectionCoder : public StandardCoder {
 public:
  explicit CollectionCoder(OStreamInterface* output) : StandardCoder(output) {}
  explicit CollectionCoder(IStreamInterface* input) : StandardCoder(input) {}
  ~CollectionCoder() override = default;

  using StandardCoder::Decode;
  using StandardCoder::Encode;

  // kErrBadStream, without writing, for an empty tree or when the walk
  // cannot start.
  template <class T>
  ErrorType Encode(libcollection::TreeNode<T>* tree, SpecializedCoderInterface<T>* coder);

  template <class T>
  ErrorType Decode(libcollection::TreeNode<T>** tree, SpecializedCoderInterface<T>* coder);
};

template <class T>
ErrorType CollectionCoder::Encode(libcollection::TreeNode<T>* tree, SpecializedCoderInterface<T>* coder) {
  uint32_t start = 0;
  ErrorType error_ck = output_stream_->Tell(&start);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  libcollection::TreeIterator<T> iterator(libcollection::TreeIterator<T>::kDepthFirst);
  if (iterator.Begin(tree) != kErrNone) return kErrBadStream;
  error_ck = StandardCoder::Encode(uint32_t{0});
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t count = 0;
  libcollection::TreeNode<T>* previous = nullptr;
  for (;;) {
    ErrorType walk_error = kErrNone;
    libcollection::TreeNode<T>* node = iterator.Next(&walk_error);
    if (walk_error != kErrNone) {
      QELD_ERROR_LINE(walk_error);
      return walk_error;
    }
    if (node == nullptr) break;
    error_ck = coder->Encode(output_stream_, node->value);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    int32_t step = 0;
    if (previous != nullptr && node->parent != previous->parent) {
      if (node->depth > previous->depth) {
        step = 1;
      } else {
        QELD_ASSERT(node->depth < previous->depth, "Not expected");
        step = node->depth - previous->depth;
      }
    }
    error_ck = StandardCoder::Encode(static_cast<uint32_t>(step));
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    ++count;
    previous = node;
  }
  error_ck = output_stream_->Seek(start);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  error_ck = StandardCoder::Encode(count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

template <class T>
ErrorType CollectionCoder::Decode(libcollection::TreeNode<T>** tree, SpecializedCoderInterface<T>* coder) {
  if (*tree != nullptr) {
    ErrorType error_ck = kErrArgument;
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  uint32_t count = 0;
  ErrorType error_ck = StandardCoder::Decode(&count);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The parent stack is always the ancestor chain of its top, so the top
  // node and the parent links hold it: pushing the previous node makes it
  // the top, popping climbs one parent link.
  libcollection::TreeNode<T>* top = nullptr;
  libcollection::TreeNode<T>* previous = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    T value = coder->Decode(input_stream_);
    int32_t step = 0;
    error_ck = StandardCoder::Decode(&step);
    if (error_ck != kErrNone) {
      // The element just read has no node: the tree does not hold it.
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (step > 0) {
      if (previous == nullptr) error_ck = kErrBadStream;
      top = previous;
    } else {
      for (int64_t pops = -static_cast<int64_t>(step); pops > 0 && error_ck == kErrNone; --pops) {
        if (top == nullptr) {
          error_ck = kErrBadStream;
        } else {
          top = top->parent;
        }
      }
    }
    // Only the first element may be without a parent.
    if (error_ck == kErrNone && previous != nullptr && top == nullptr) error_ck = kErrBadStream;
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    libcollection::TreeNode<T>* node = new libcollection::TreeNode<T>(value);
    if (node == nullptr) {
      QELD_ERROR_LINE(libqeld::kErrNoMemory);
      return kErrNoMemory;
    }
    if (top == nullptr) {
      *tree = node;
    } else {
      error_ck = top->AddChild(node);
      if (error_ck != kErrNone) {
        delete node;
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    previous = node;
  }
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_COLLECTION_CODER_H_
