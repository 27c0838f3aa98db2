// PatriciaReader: reads a text-keyed index that is stored in a file as a
// patricia trie over 4-bit digits (nibbles), in place, seeking from node to
// node through its input stream; the trie is never built in memory. The EPA
// archive directory (entry name -> offset and size) and the maps' country
// code index are such indexes.
//
// Index layout, little-endian, positions absolute in the reader's stream:
//   header: key buffer size (u32, in nibbles: at least twice the longest key
//           in bytes, NUL included), root position (u32);
//   node:   label length N (u8, nibbles), ceil(N / 2) label bytes (high
//           nibble first; for odd N the low nibble of the last byte is not
//           compared), child mask (u16, bit i: a child for nibble i), one u32
//           position per set mask bit in ascending nibble order, then, on a
//           node that ends a key (mask 0), the payload in the user's format.
// A key is a text with its NUL; the NUL is part of the path, so every key
// ends in a node of its own. A node's label starts at a byte boundary of the
// key: the root's at byte 0, a child's N / 2 whole bytes after its parent's
// (so after an odd label the child repeats the parent's last nibble).
//
// The header stands where the stream is positioned when a lookup or an
// iteration starts; the user seeks there first.
//
// The bytes are treated as hostile: a lookup never compares past the end of
// the caller's key and stops after a bounded number of levels; an iteration
// bounds the key buffer (kMaxKeyBytes), the key it rebuilds and the depth of
// its path, answering kErrOverflow, so an over-long key or a cycle of child
// positions in a file cannot overrun memory or loop for ever.
//
// Threads: the reader has no state beyond its stream's position; a reader,
// its iterators and the stream are used by one thread at a time, and nothing
// else may move the stream between an iterator's Advance and its Value.
#ifndef LIBQELD_IO_PATRICIA_READER_H_
#define LIBQELD_IO_PATRICIA_READER_H_

#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/istream_interface.h"
#include "libqeld/io/math_coder.h"
#include "libqeld/io/standard_coder.h"
#include "support/libutils/vorn_string.h"

namespace libqeld {
namespace io {

class PatriciaReader : public BaseCoder {
 public:
  // Longest key, in bytes with its NUL, that an iteration rebuilds; an index
  // whose key buffer size asks for more is refused with kErrOverflow.
  static constexpr uint32_t kMaxKeyBytes = 4096;

  // One node on an iterator's path.
  struct IteratorNode {
    uint32_t child_table_position;  // stream position of the first child position
    uint32_t next_child;            // index of the next child to visit
    uint32_t child_count;           // set bits of the child mask
    uint8_t label_length;           // N, in nibbles
  };

  // Walks every key of the index in ascending byte order (depth first,
  // children in ascending nibble order). Construct it through Begin, then
  // Advance until IsEnd. At each key the stream stands at its payload.
  //
  // The path is a stack of IteratorNodes whose top is the last element; it
  // and the key buffer come from the memory manager and are owned.
  class Iterator : public libcommon::base::Base<> {
   public:
    Iterator();
    virtual ~Iterator();
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    // Reads the index header at the stream's position and descends to the
    // first key. Called by PatriciaReader::Begin.
    ErrorType Construct(IStreamInterface* stream);

    // 1 when the iteration is over (or never started).
    int32_t IsEnd() const { return path_count_ == 0 ? 1 : 0; }
    // The current key: the key buffer's text up to its first NUL.
    void GetKey(libutils::VornString<>* key) const;
    // Moves to the next key; at the end the path is empty (IsEnd).
    ErrorType Advance();

    // Decodes the payload at the stream's position, which must still be the
    // one Construct or Advance left.
    template <class Coder, class T>
    ErrorType Value(T* value) {
      Coder coder(stream_);
      ErrorType error_ck = coder.Decode(value);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      return kErrNone;
    }

   protected:
    IStreamInterface* Stream() const { return stream_; }

   private:
    // Reads the node at the stream's position, appending its label to the
    // key buffer.
    ErrorType ReadNode(IteratorNode* node);
    // Reads a node position at the stream's position (the header's root
    // position or a child table entry), seeks there and reads the node.
    ErrorType EnterNode(IteratorNode* node);
    ErrorType Push(const IteratorNode& node);
    void Release();

    IteratorNode* path_;  // stack; top = path_[path_count_ - 1]
    uint32_t path_count_;
    uint32_t path_capacity_;
    uint32_t path_limit_;  // deepest path a well-formed index of this key size has
    uint8_t* key_buffer_;
    uint32_t key_capacity_;  // bytes of the key buffer
    uint32_t key_length_;    // bytes of the key buffer in use
    IStreamInterface* stream_;
    StandardCoder* coder_;
  };

  explicit PatriciaReader(IStreamInterface* input);
  ~PatriciaReader() override = default;

  // Finds `key` (its NUL is added); on kErrNone the stream stands at the
  // key's payload. kErrNotFound when the key is absent.
  ErrorType Seek(const char* key);
  ErrorType Seek(const libutils::VornString<>& key);

  // Seek (key), then decodes the payload with a Coder built on the stream.
  template <class Coder, class T, class Key>
  ErrorType GetPayload(const Key& key, T* value) {
    Coder coder(input_stream_);
    ErrorType error_ck = Seek(key);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    error_ck = coder.Decode(value);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // Starts an iteration; the stream must stand at the index header.
  ErrorType Begin(Iterator* iterator);

 private:
  // `key` holds `key_size` bytes, its NUL the last of them.
  ErrorType Seek(const char* key, uint32_t key_size);
  // Compares the label of the node at the stream's position with the key
  // from byte `k`; reads N into `label_length`.
  ErrorType Match(const char* key, uint32_t key_size, uint32_t k, uint8_t* label_length);
  ErrorType SeekToChild(uint8_t nibble);
  ErrorType SkipChildren();

  MathCoder coder_;
};

}  // namespace io
}  // namespace libqeld

#endif  // LIBQELD_IO_PATRICIA_READER_H_
