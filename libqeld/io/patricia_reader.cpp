#include "libqeld/io/patricia_reader.h"

#include <cstring>
#include <new>

#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace io {

namespace {

// Set bits of a child mask.
uint32_t CountChildren(uint16_t mask) {
  uint32_t count = 0;
  for (; mask != 0; mask = static_cast<uint16_t>(mask & (mask - 1))) ++count;
  return count;
}

// A well-formed index moves the key on by at least one byte every two levels
// (only the root may have an empty label, and a one-nibble label is followed
// by one of two nibbles or more), so a key of `key_bytes` bytes is reached
// within this many levels; deeper walks can only come from a malformed index.
uint32_t DepthLimit(uint32_t key_bytes) { return 2 * key_bytes + 2; }

}  // namespace

// ---------------------------------------------------------------------------
// PatriciaReader

PatriciaReader::PatriciaReader(IStreamInterface* input) : BaseCoder(input), coder_(input) {}

ErrorType PatriciaReader::Seek(const char* key) {
  return Seek(key, static_cast<uint32_t>(std::strlen(key)) + 1);
}

ErrorType PatriciaReader::Seek(const libutils::VornString<>& key) {
  return Seek(key.GetText(), key.GetByteLength() + 1);
}

ErrorType PatriciaReader::Seek(const char* key, uint32_t key_size) {
  uint32_t key_buffer_size = 0;
  uint32_t root = 0;
  ErrorType error_ck = coder_.Decode(&key_buffer_size);
  if (error_ck == kErrNone) error_ck = coder_.Decode(&root);
  if (error_ck == kErrNone) error_ck = input_stream_->Seek(root);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  uint32_t k = 0;
  const uint32_t depth_limit = DepthLimit(key_size);
  for (uint32_t depth = 0;; ++depth) {
    if (depth == depth_limit) {
      // Labels that do not move the key on: a cycle in the index.
      QELD_ERROR_LINE(kErrOverflow);
      return kErrOverflow;
    }
    uint8_t n = 0;
    error_ck = Match(key, key_size, k, &n);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    // Found once the label has matched both nibbles of the key's NUL. (After
    // an odd label only the high nibble of its last byte has been compared,
    // so a key byte 0x00 there may still continue as 0x01..0x0F in another
    // key; the low nibble decides below.)
    if (n > 0 && (n & 1) == 0 && key[k + (n - 1) / 2] == '\0') {
      error_ck = SkipChildren();
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
      return kErrNone;
    }
    const uint8_t byte = static_cast<uint8_t>(key[k + n / 2]);
    const uint8_t nibble = (n & 1) != 0 ? (byte & 0x0F) : (byte >> 4);
    error_ck = SeekToChild(nibble);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    k += n / 2;
  }
}

ErrorType PatriciaReader::Match(const char* key, uint32_t key_size, uint32_t k, uint8_t* label_length) {
  uint8_t n = 0;
  ErrorType error_ck = coder_.Decode(&n);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  *label_length = n;
  const uint32_t label_bytes = (static_cast<uint32_t>(n) + 1) / 2;
  // A label that runs past the key's NUL cannot match it (and the key's
  // bytes end there).
  if (k + label_bytes > key_size) return kErrNotFound;
  uint8_t label[128];
  if (label_bytes > 0) {
    error_ck = input_stream_->ReadBytes(label, label_bytes, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(key) + k;
  const uint32_t whole = n / 2;
  if (std::memcmp(label, bytes, whole) != 0) return kErrNotFound;
  if ((n & 1) != 0 && ((label[whole] ^ bytes[whole]) & 0xF0) != 0) return kErrNotFound;
  return kErrNone;
}

ErrorType PatriciaReader::SeekToChild(uint8_t nibble) {
  uint16_t mask = 0;
  ErrorType error_ck = coder_.Decode(&mask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if ((mask & (1u << nibble)) == 0) return kErrNotFound;
  // Positions of the children below this nibble come first.
  const uint32_t before = CountChildren(static_cast<uint16_t>(mask & ((1u << nibble) - 1)));
  uint32_t position = 0;
  if (before > 0) error_ck = input_stream_->Skip(4 * before);
  if (error_ck == kErrNone) error_ck = coder_.Decode(&position);
  if (error_ck == kErrNone) error_ck = input_stream_->Seek(position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PatriciaReader::SkipChildren() {
  uint16_t mask = 0;
  ErrorType error_ck = coder_.Decode(&mask);
  if (error_ck == kErrNone && mask != 0) error_ck = input_stream_->Skip(4 * CountChildren(mask));
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PatriciaReader::Begin(Iterator* iterator) {
  ErrorType error_ck = iterator->Construct(input_stream_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// ---------------------------------------------------------------------------
// PatriciaReader::Iterator

PatriciaReader::Iterator::Iterator()
    : path_(nullptr),
      path_count_(0),
      path_capacity_(0),
      path_limit_(0),
      key_buffer_(nullptr),
      key_capacity_(0),
      key_length_(0),
      stream_(nullptr),
      coder_(nullptr) {}

PatriciaReader::Iterator::~Iterator() { Release(); }

void PatriciaReader::Iterator::Release() {
  delete coder_;
  coder_ = nullptr;
  memory::MemoryManager* manager = memory::MemoryManager::GetInstance();
  if (key_buffer_ != nullptr) manager->Free(key_buffer_);
  key_buffer_ = nullptr;
  if (path_ != nullptr) manager->Free(path_);
  path_ = nullptr;
  path_count_ = 0;
  path_capacity_ = 0;
  key_capacity_ = 0;
  key_length_ = 0;
  stream_ = nullptr;
}

ErrorType PatriciaReader::Iterator::Construct(IStreamInterface* stream) {
  Release();
  stream_ = stream;
  coder_ = new StandardCoder(stream);
  if (coder_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }

  uint32_t key_buffer_size = 0;
  ErrorType error_ck = coder_->Decode(&key_buffer_size);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (key_buffer_size / 2 > kMaxKeyBytes) {
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  // One byte more than the index asks for, always NUL, so the key text is
  // terminated even when a malformed index fills the buffer.
  key_capacity_ = key_buffer_size / 2;
  key_buffer_ = static_cast<uint8_t*>(memory::MemoryManager::GetInstance()->Alloc(key_capacity_ + 1));
  if (key_buffer_ == nullptr) {
    key_capacity_ = 0;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  std::memset(key_buffer_, 0, key_capacity_ + 1);
  key_length_ = 0;
  path_limit_ = DepthLimit(key_capacity_);

  // Descend from the root along first children to the first key. The first
  // position read is the header's root position.
  for (;;) {
    IteratorNode node = {};
    error_ck = EnterNode(&node);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (node.child_count > 0) node.next_child = 1;
    // ReadNode leaves the stream at the node's child table (at the payload
    // of a node without children).
    error_ck = Push(node);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (node.child_count == 0) {
      // A root without label or children is the index of no key.
      if (path_count_ == 1 && node.label_length == 0) path_count_ = 0;
      return kErrNone;
    }
  }
}

void PatriciaReader::Iterator::GetKey(libutils::VornString<>* key) const {
  if (key_buffer_ == nullptr) {
    key->Clear();
    return;
  }
  const void* end = std::memchr(key_buffer_, 0, key_capacity_ + 1);
  const uint32_t length = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - key_buffer_);
  key->Assign(reinterpret_cast<const char*>(key_buffer_), length);
}

ErrorType PatriciaReader::Iterator::Advance() {
  for (;;) {
    // 1. Up the path to the first node with a child left to visit.
    IteratorNode parent = {};
    bool found = false;
    while (path_count_ > 0) {
      parent = path_[--path_count_];
      if (parent.next_child < parent.child_count) {
        found = true;
        break;
      }
      key_length_ -= parent.label_length / 2;
    }
    if (!found) return kErrNone;

    // 2. Into that child.
    IteratorNode node = {};
    ErrorType error_ck = stream_->Seek(parent.child_table_position + 4 * parent.next_child);
    if (error_ck == kErrNone) error_ck = EnterNode(&node);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    ++parent.next_child;
    error_ck = Push(parent);
    if (error_ck == kErrNone) error_ck = Push(node);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (node.child_count == 0) return kErrNone;
  }
}

ErrorType PatriciaReader::Iterator::EnterNode(IteratorNode* node) {
  uint32_t position = 0;
  ErrorType error_ck = coder_->Decode(&position);
  if (error_ck == kErrNone) error_ck = stream_->Seek(position);
  if (error_ck == kErrNone) error_ck = ReadNode(node);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PatriciaReader::Iterator::ReadNode(IteratorNode* node) {
  uint8_t n = 0;
  ErrorType error_ck = coder_->Decode(&n);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  const uint32_t label_bytes = (static_cast<uint32_t>(n) + 1) / 2;
  if (key_length_ + label_bytes > key_capacity_) {
    // A key longer than the index's own key buffer size: malformed.
    QELD_ERROR_LINE(kErrOverflow);
    return kErrOverflow;
  }
  if (label_bytes > 0) {
    error_ck = stream_->ReadBytes(key_buffer_ + key_length_, label_bytes, nullptr);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  key_length_ += n / 2;
  uint16_t mask = 0;
  error_ck = coder_->Decode(&mask);
  if (error_ck == kErrNone) error_ck = stream_->Tell(&node->child_table_position);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  node->child_count = CountChildren(mask);
  node->next_child = 0;
  node->label_length = n;
  return kErrNone;
}

ErrorType PatriciaReader::Iterator::Push(const IteratorNode& node) {
  if (path_count_ == path_capacity_) {
    if (path_capacity_ >= path_limit_) {
      // Deeper than any well-formed index of this key size: a cycle.
      QELD_ERROR_LINE(kErrOverflow);
      return kErrOverflow;
    }
    uint32_t capacity = path_capacity_ == 0 ? 16 : path_capacity_ * 2;
    if (capacity > path_limit_) capacity = path_limit_;
    void* block = memory::MemoryManager::GetInstance()->Realloc(path_, capacity * sizeof(IteratorNode));
    if (block == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    path_ = static_cast<IteratorNode*>(block);
    path_capacity_ = capacity;
  }
  path_[path_count_++] = node;
  return kErrNone;
}

}  // namespace io
}  // namespace libqeld
