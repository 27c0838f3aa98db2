// Patricia: a compressed trie that maps text keys to pointers, branching on
// the 4-bit units (nibbles) of the key, sixteen ways per node. The API layer
// registers every addressable object under its dotted instance name in one
// and looks objects up by name for each request.
//
// A key is the text's bytes including the terminating NUL, read as nibbles,
// high nibble of each byte first: a text of n bytes is 2(n + 1) nibbles.
// Because every key ends with the NUL nibbles no stored key is a prefix of
// another, so values sit only at the nodes where a key ends (always leaves)
// and inner nodes carry none. Keys have at most kMaxKeyBytes bytes.
//
// Node layout, in order: sixteen children indexed by the nibble their
// fragment begins with; the key fragment the node stands for (plain heap,
// nibble-packed from the high nibble of its first byte, whatever the
// fragment's position in the key); the value cell (plain heap, null when the
// node carries no value); the fragment length in nibbles; the parent. Nodes
// come from the Allocator policy.
//
// Threads: with MutexLock every public operation holds the trie's mutex;
// with NoLock (the API registry) the owner serialises use. A node answered by
// Find stays valid until its key is removed.
#ifndef LIBQELD_CONTAINER_PATRICIA_H_
#define LIBQELD_CONTAINER_PATRICIA_H_

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libqeld/base/error_type.h"
#include "libqeld/container/node_container.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/default_allocator.h"
#include "libqeld/threading/lockable.h"
#include "libqeld/threading/locking.h"

namespace libqeld {
namespace container {

template <class T, class Allocator = memory::DefaultAllocator,
          class Lock = threading::NoLock>
class Patricia : public NodeContainer<Allocator, Lock> {
 public:
  // Longest key text, in bytes without its NUL.
  static constexpr uint32_t kMaxKeyBytes = 126;
  static constexpr uint32_t kMaxKeyNibbles = 2 * (kMaxKeyBytes + 1);
  static constexpr uint32_t kFanOut = 16;

  struct Node {
    Node* children[kFanOut];
    uint8_t* fragment;
    T* value;
    uint8_t fragment_length;
    Node* parent;

    const T& Value() const { return *value; }
  };

  Patricia() = default;
  Patricia(const Patricia&) = delete;
  Patricia& operator=(const Patricia&) = delete;
  ~Patricia() override {
    FreeSubtree(root_);
    root_ = nullptr;
  }

  ErrorType Construct() override {
    node_size_ = sizeof(Node);
    ErrorType error_ck = this->ConstructNodes(node_size_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    return kErrNone;
  }

  // kErrNone for a new key; kErrAlreadyExists when the key is there (its
  // value is replaced all the same); kErrOverflow for a key longer than
  // kMaxKeyBytes; kErrNoMemory (the trie unchanged).
  ErrorType Insert(const char* text, const T& value) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    const Key key(text);
    if (key.nibbles > kMaxKeyNibbles) {
      QELD_ERROR_LINE(kErrOverflow);
      return kErrOverflow;
    }
    if (root_ == nullptr) {
      Node* node = MakeNode(key, 0, value, nullptr);
      if (node == nullptr) {
        QELD_ERROR_LINE(kErrNoMemory);
        return kErrNoMemory;
      }
      root_ = node;
      return Inserted(key);
    }
    Node* node = root_;
    uint32_t position = 0;
    for (;;) {
      const uint32_t remaining = key.nibbles - position;
      const uint32_t common = CommonPrefix(key, position, node);
      if (common == remaining && common == node->fragment_length) {
        *node->value = value;
        return kErrAlreadyExists;
      }
      if (common < node->fragment_length) {
        ErrorType error_ck = Split(node, common, key, position + common, value);
        if (error_ck != kErrNone) {
          QELD_ERROR_LINE(error_ck);
          return error_ck;
        }
        return Inserted(key);
      }
      position += common;
      Node*& child = node->children[key.Nibble(position)];
      if (child == nullptr) {
        Node* leaf = MakeNode(key, position, value, node);
        if (leaf == nullptr) {
          QELD_ERROR_LINE(kErrNoMemory);
          return kErrNoMemory;
        }
        child = leaf;
        return Inserted(key);
      }
      node = child;
    }
  }

  // The key's node (read its value with Value()), or null.
  const Node* Find(const char* text) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return FindNode(Key(text));
  }

  // kErrNotFound (no line) when absent; kErrNoMemory when the branch left
  // behind cannot be merged into its parent (nothing is removed then).
  ErrorType Remove(const char* text) {
    typename threading::Lockable<Lock>::Guard hold(*this);
    const Key key(text);
    if (key.nibbles > kMaxKeyNibbles) return kErrNotFound;
    Node* node = FindNode(key);
    if (node == nullptr) return kErrNotFound;
    Node* parent = node->parent;
    if (parent == nullptr) {
      FreeNode(node);
      root_ = nullptr;
      --count_;
      return kErrNone;
    }
    // The parent is an inner node; when only one child will remain it takes
    // that child's place. Its merged fragment is made before anything is
    // unlinked, so a refusal leaves the trie as it was.
    Node* survivor = nullptr;
    uint32_t children = 0;
    for (Node* child : parent->children) {
      if (child != nullptr && child != node) {
        survivor = child;
        ++children;
      }
    }
    uint8_t* merged = nullptr;
    if (children == 1) {
      ErrorType error_ck = expand_content(parent, survivor, &merged);
      if (error_ck != kErrNone) {
        QELD_ERROR_LINE(error_ck);
        return error_ck;
      }
    }
    parent->children[FragmentNibble(node, 0)] = nullptr;
    FreeNode(node);
    if (children == 1) Compress(parent, survivor, merged);
    --count_;
    return kErrNone;
  }

  // Keys stored.
  uint32_t Count() const {
    typename threading::Lockable<Lock>::Guard hold(*this);
    return count_;
  }
  // The longest key inserted so far, in nibbles (NUL included).
  uint32_t LongestKeyNibbles() const { return longest_key_nibbles_; }
  uint32_t NodeSize() const { return node_size_; }
  const Node* Root() const { return root_; }

 private:
  // The nibbles of a key text (NUL included).
  struct Key {
    explicit Key(const char* text)
        : bytes(reinterpret_cast<const uint8_t*>(text)),
          nibbles(2 * (static_cast<uint32_t>(std::strlen(text)) + 1)) {}
    uint8_t Nibble(uint32_t index) const {
      const uint8_t byte = bytes[index >> 1];
      return (index & 1) ? (byte & 0x0F) : (byte >> 4);
    }
    const uint8_t* bytes;
    uint32_t nibbles;
  };

  static uint8_t FragmentNibble(const Node* node, uint32_t index) {
    const uint8_t byte = node->fragment[index >> 1];
    return (index & 1) ? (byte & 0x0F) : (byte >> 4);
  }

  static void SetNibble(uint8_t* buffer, uint32_t index, uint8_t nibble) {
    uint8_t& byte = buffer[index >> 1];
    byte = (index & 1) ? static_cast<uint8_t>((byte & 0xF0) | nibble)
                       : static_cast<uint8_t>((byte & 0x0F) | (nibble << 4));
  }

  // Nibbles shared by the key from `position` on and the node's fragment,
  // at most the shorter of the two. Whole bytes are compared while the key
  // position is byte-aligned (fragments always start at a byte).
  static uint32_t CommonPrefix(const Key& key, uint32_t position, const Node* node) {
    const uint32_t remaining = key.nibbles - position;
    const uint32_t limit = remaining < node->fragment_length ? remaining : node->fragment_length;
    uint32_t common = 0;
    if ((position & 1) == 0) {
      const uint8_t* key_bytes = key.bytes + (position >> 1);
      while (common + 2 <= limit && key_bytes[common >> 1] == node->fragment[common >> 1]) {
        common += 2;
      }
    }
    while (common < limit && key.Nibble(position + common) == FragmentNibble(node, common)) {
      ++common;
    }
    return common;
  }

  Node* FindNode(const Key& key) const {
    Node* node = root_;
    uint32_t position = 0;
    while (node != nullptr) {
      const uint32_t remaining = key.nibbles - position;
      const uint32_t common = CommonPrefix(key, position, node);
      if (common == remaining) {
        return (common == node->fragment_length && node->value != nullptr) ? node : nullptr;
      }
      if (common < node->fragment_length) return nullptr;
      position += common;
      node = node->children[key.Nibble(position)];
    }
    return nullptr;
  }

  // A fragment buffer holding `length` nibbles copied from `source` (read
  // through `nibble_at`), or null.
  template <class NibbleAt>
  static uint8_t* MakeFragment(uint32_t length, NibbleAt nibble_at) {
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc((length + 1) / 2 + 1, 1));
    if (buffer == nullptr) return nullptr;
    for (uint32_t i = 0; i < length; ++i) SetNibble(buffer, i, nibble_at(i));
    return buffer;
  }

  // An empty node from the allocator (no fragment, no value), or null.
  Node* AllocateNode(Node* parent) {
    void* block = this->nodes_.Allocate();
    if (block == nullptr) return nullptr;
    Node* node = static_cast<Node*>(block);
    for (Node*& child : node->children) child = nullptr;
    node->fragment = nullptr;
    node->value = nullptr;
    node->fragment_length = 0;
    node->parent = parent;
    return node;
  }

  // A leaf holding the key's nibbles from `position` on and the value.
  Node* MakeNode(const Key& key, uint32_t position, const T& value, Node* parent) {
    Node* node = AllocateNode(parent);
    if (node == nullptr) return nullptr;
    const uint32_t length = key.nibbles - position;
    node->fragment = MakeFragment(length, [&](uint32_t i) { return key.Nibble(position + i); });
    node->value = new (std::nothrow) T(value);
    if (node->fragment == nullptr || node->value == nullptr) {
      FreeNode(node);
      return nullptr;
    }
    node->fragment_length = static_cast<uint8_t>(length);
    return node;
  }

  // Splits `node` after `common` nibbles of its fragment: the rest of the
  // fragment moves to a new child with the node's children and value, the
  // rest of the key (from `position`) to a second new child with the value.
  ErrorType Split(Node* node, uint32_t common, const Key& key, uint32_t position, const T& value) {
    Node* tail = AllocateNode(node);
    Node* leaf = MakeNode(key, position, value, node);
    uint8_t* head = nullptr;
    if (tail != nullptr && leaf != nullptr) {
      const uint32_t tail_length = node->fragment_length - common;
      tail->fragment =
          MakeFragment(tail_length, [&](uint32_t i) { return FragmentNibble(node, common + i); });
      tail->fragment_length = static_cast<uint8_t>(tail_length);
      head = MakeFragment(common, [&](uint32_t i) { return FragmentNibble(node, i); });
    }
    if (tail == nullptr || leaf == nullptr || tail->fragment == nullptr || head == nullptr) {
      if (tail != nullptr) FreeNode(tail);
      if (leaf != nullptr) FreeNode(leaf);
      std::free(head);
      return kErrNoMemory;
    }
    for (uint32_t i = 0; i < kFanOut; ++i) {
      tail->children[i] = node->children[i];
      if (tail->children[i] != nullptr) tail->children[i]->parent = tail;
      node->children[i] = nullptr;
    }
    tail->value = node->value;
    node->value = nullptr;
    std::free(node->fragment);
    node->fragment = head;
    node->fragment_length = static_cast<uint8_t>(common);
    node->children[FragmentNibble(tail, 0)] = tail;
    node->children[FragmentNibble(leaf, 0)] = leaf;
    return kErrNone;
  }

  // The parent's fragment followed by the child's, in a new buffer.
  ErrorType expand_content(const Node* parent, const Node* child, uint8_t** merged) {
    const uint32_t length = parent->fragment_length + child->fragment_length;
    *merged = MakeFragment(length, [&](uint32_t i) {
      return i < parent->fragment_length ? FragmentNibble(parent, i)
                                         : FragmentNibble(child, i - parent->fragment_length);
    });
    if (*merged == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    return kErrNone;
  }

  // The parent takes the only child's place: merged fragment, value and
  // children; the child node is freed.
  void Compress(Node* parent, Node* child, uint8_t* merged) {
    std::free(parent->fragment);
    parent->fragment = merged;
    parent->fragment_length = static_cast<uint8_t>(parent->fragment_length + child->fragment_length);
    parent->value = child->value;
    child->value = nullptr;
    for (uint32_t i = 0; i < kFanOut; ++i) {
      parent->children[i] = child->children[i];
      if (parent->children[i] != nullptr) parent->children[i]->parent = parent;
      child->children[i] = nullptr;
    }
    FreeNode(child);
  }

  ErrorType Inserted(const Key& key) {
    ++count_;
    if (key.nibbles > longest_key_nibbles_) longest_key_nibbles_ = key.nibbles;
    return kErrNone;
  }

  // Frees one node with its fragment and value cell (not its children).
  void FreeNode(Node* node) {
    std::free(node->fragment);
    delete node->value;
    this->nodes_.Free(node);
  }

  // Depth is bounded by the key length (kMaxKeyNibbles levels).
  void FreeSubtree(Node* node) {
    if (node == nullptr) return;
    for (Node* child : node->children) FreeSubtree(child);
    FreeNode(node);
  }

  Node* root_ = nullptr;
  uint32_t node_size_ = 0;
  uint32_t longest_key_nibbles_ = 0;
  uint32_t count_ = 0;
};

}  // namespace container
}  // namespace libqeld

#endif  // LIBQELD_CONTAINER_PATRICIA_H_
