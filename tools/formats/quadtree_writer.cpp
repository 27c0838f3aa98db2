/*
 * Builds one quadtree per grid cell in memory and then writes them as an index section. Leaf,
 * LeafAt and InnerFields reach their node through Descend, which creates the cell root and the
 * inner nodes on the way. Write first measures the widest field bytes, then emits the nodes depth
 * first and goes back to fill in positions that are known only after the children are written. The
 * first misuse stays in status_ and makes Write return before it touches the stream.
 */
#include "tools/formats/quadtree_writer.h"

#include "tools/formats/code_writer.h"

namespace formats {

// A node starts as a filler and may turn into a leaf or an inner node once; it does not change
// kind after that. Split gives an inner node four children at once, so code that walks an inner
// node can dereference them without a null test.
struct QuadtreeWriter::Node {
  enum Kind { kFiller, kLeaf, kInner };
  Kind kind = kFiller;
  uint32_t id = kFillerId;
  uint32_t data_offset = 0;
  std::vector<uint8_t> fields;
  bool fields_set = false;
  std::unique_ptr<Node> children[4];

  void Split() {
    kind = kInner;
    for (std::unique_ptr<Node>& child : children) child.reset(new Node);
  }
};

namespace {

// Bit 0 of `child` picks the right half and bit 1 the upper half: of 0..100 by 0..100, child 1 is
// 50..100 by 0..50. The sums are 64-bit because two int32 bounds can overflow when added.
// Neighbouring quarters share the middle coordinate.
QuadtreeBox Quarter(const QuadtreeBox& box, int child) {
  const int32_t mid_x = static_cast<int32_t>((static_cast<int64_t>(box.min_x) + box.max_x) / 2);
  const int32_t mid_y = static_cast<int32_t>((static_cast<int64_t>(box.min_y) + box.max_y) / 2);
  QuadtreeBox quarter = box;
  if (child & 1) {
    quarter.min_x = mid_x;
  } else {
    quarter.max_x = mid_x;
  }
  if (child & 2) {
    quarter.min_y = mid_y;
  } else {
    quarter.max_y = mid_y;
  }
  return quarter;
}

bool Inside(const QuadtreeBox& inner, const QuadtreeBox& outer) {
  return outer.min_x <= inner.min_x && inner.max_x <= outer.max_x && outer.min_y <= inner.min_y &&
         inner.max_y <= outer.max_y;
}

}  // namespace

QuadtreeWriter::QuadtreeWriter(int32_t cell_width, int32_t cell_height, int32_t origin_x, int32_t origin_y,
                               int32_t columns, int32_t rows)
    : cell_width_(cell_width),
      cell_height_(cell_height),
      origin_x_(origin_x),
      origin_y_(origin_y),
      columns_(columns),
      rows_(rows) {
  // A grid without columns or rows has no cells; Descend then refuses any column and row before it
  // indexes the table.
  if (columns > 0 && rows > 0) cells_.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows));
}

QuadtreeWriter::~QuadtreeWriter() = default;

// Returns the node at `path`, or null after recording the misuse. Nodes made before a bad digit
// was met stay in the tree, which has no effect on output since Write then refuses.
QuadtreeWriter::Node* QuadtreeWriter::Descend(int32_t column, int32_t row, const std::string& path) {
  if (column < 0 || row < 0 || column >= columns_ || row >= rows_) {
    Fail();
    return nullptr;
  }
  // Column-major index: with 3 rows, column 2, row 1 is cell 2 * 3 + 1 = 7.
  std::unique_ptr<Node>& cell = cells_[static_cast<size_t>(column) * rows_ + row];
  if (!cell) cell.reset(new Node);
  Node* node = cell.get();
  for (char digit : path) {
    if (digit < '0' || digit > '3' || node->kind == Node::kLeaf) {
      Fail();
      return nullptr;
    }
    // Only a filler is split; splitting an inner node again would replace its children and drop
    // the leaves below them.
    if (node->kind == Node::kFiller) node->Split();
    node = node->children[digit - '0'].get();
  }
  return node;
}

QuadtreeWriter& QuadtreeWriter::Leaf(int32_t column, int32_t row, const std::string& path, uint32_t id,
                                     uint32_t data_offset, const std::vector<uint8_t>& fields) {
  Node* node = Descend(column, row, path);
  if (node == nullptr) return *this;
  // A leaf may only take the place of a filler: an existing leaf would be overwritten, and an
  // inner node would lose its subtree.
  if (node->kind != Node::kFiller) {
    Fail();
    return *this;
  }
  node->kind = Node::kLeaf;
  node->id = id;
  node->data_offset = data_offset;
  node->fields = fields;
  node->fields_set = true;
  return *this;
}

// Looks for the path that leads to `box` and hands it to Leaf. In a cell 0..100 by 0..100, the box
// 50..75 by 0..25 lies in quarter 1 (50..100 by 0..50) and then fills quarter 0 of that, so the
// path is "10".
QuadtreeWriter& QuadtreeWriter::LeafAt(const QuadtreeBox& box, uint32_t id, uint32_t data_offset,
                                       const std::vector<uint8_t>& fields) {
  for (int32_t column = 0; column < columns_; ++column) {
    for (int32_t row = 0; row < rows_; ++row) {
      QuadtreeBox at = Box(column, row, "");
      if (!Inside(box, at)) continue;
      std::string path;
      // Halve towards the box while it lies within one quarter.
      for (int depth = 0; depth < 64 && !(at == box); ++depth) {
        int child = 0;
        while (child < 4 && !Inside(box, Quarter(at, child))) ++child;
        if (child == 4) break;
        path += static_cast<char>('0' + child);
        at = Quarter(at, child);
      }
      // The descent may also end without a match, at the depth limit: in 0..1 the middle is 0, so
      // the right half is 0..1 again and halving gets no further. The search then goes on with the
      // next cell.
      if (at == box) return Leaf(column, row, path, id, data_offset, fields);
    }
  }
  Fail();
  return *this;
}

QuadtreeWriter& QuadtreeWriter::InnerFields(int32_t column, int32_t row, const std::string& path,
                                            const std::vector<uint8_t>& fields) {
  Node* node = Descend(column, row, path);
  if (node == nullptr) return *this;
  if (node->kind == Node::kLeaf) {
    Fail();
    return *this;
  }
  // Naming a filler makes it an inner node with four filler children, so fields can be set before
  // the leaves below it are placed. A later Leaf at this same path fails.
  if (node->kind == Node::kFiller) node->Split();
  node->fields = fields;
  node->fields_set = true;
  return *this;
}

QuadtreeBox QuadtreeWriter::Box(int32_t column, int32_t row, const std::string& path) const {
  QuadtreeBox box;
  box.min_x = static_cast<int32_t>(origin_x_ + static_cast<int64_t>(column) * cell_width_);
  box.min_y = static_cast<int32_t>(origin_y_ + static_cast<int64_t>(row) * cell_height_);
  box.max_x = static_cast<int32_t>(box.min_x + static_cast<int64_t>(cell_width_));
  box.max_y = static_cast<int32_t>(box.min_y + static_cast<int64_t>(cell_height_));
  for (char digit : path) box = Quarter(box, digit - '0');
  return box;
}

namespace {

// State shared by the whole recursion over the cells: the inner ids keep counting from one cell to
// the next, and `status` keeps the first error. The pointers are borrowed.
struct NodeWriter {
  BitOStream* out;
  size_t field_size;
  const std::vector<uint8_t>* filler;
  uint32_t next_inner_id;
  libqeld::ErrorType status = libqeld::kErrNone;
};

}  // namespace

libqeld::ErrorType QuadtreeWriter::Write(BitOStream* out) const {
  if (status_ != libqeld::kErrNone) return status_;
  // Every node carries as many field bytes as the widest given.
  size_t field_size = 0;
  struct Widest {
    static void Visit(const Node* node, size_t* size) {
      if (node == nullptr) return;
      if (node->fields.size() > *size) *size = node->fields.size();
      for (const std::unique_ptr<Node>& child : node->children) Visit(child.get(), size);
    }
  };
  for (const std::unique_ptr<Node>& cell : cells_) Widest::Visit(cell.get(), &field_size);

  struct Emit {
    // The node's field bytes: its own, or the OR of its children's.
    static std::vector<uint8_t> Fields(const Node* node, size_t size, const std::vector<uint8_t>& filler) {
      // Starting from zeros pads shorter field bytes up to the common size. Given fields always
      // fit, as the size is the widest of them; filler bytes are not measured and are cut to it.
      // Children with {1}, {4}, {0} and {0} give their parent {5}, and fields set on an inner node
      // also replace its subtree's in the OR of its ancestors.
      std::vector<uint8_t> fields(size, 0);
      if (node->fields_set) {
        for (size_t i = 0; i < node->fields.size(); ++i) fields[i] = node->fields[i];
      } else if (node->kind == Node::kInner) {
        for (const std::unique_ptr<Node>& child : node->children) {
          const std::vector<uint8_t> part = Fields(child.get(), size, filler);
          for (size_t i = 0; i < size; ++i) fields[i] |= part[i];
        }
      } else {
        for (size_t i = 0; i < filler.size() && i < size; ++i) fields[i] = filler[i];
      }
      return fields;
    }
    // Writes the node at the end of the stream; its position.
    static uint32_t Place(const QuadtreeWriter::Node* node, NodeWriter* w) {
      uint32_t position = 0;
      w->out->Tell(&position);
      CodeWriter writer(w->out);
      if (node->kind != QuadtreeWriter::Node::kInner) {
        writer.U32(node->id | kLeafBit).Raw(Fields(node, w->field_size, *w->filler)).U32(node->data_offset);
        if (w->status == libqeld::kErrNone) w->status = writer.Status();
        return position;
      }
      // The id is taken before the children are placed, so a parent has a lower id than the inner
      // nodes below it.
      const uint32_t id = w->next_inner_id++;
      writer.U32(id).Raw(Fields(node, w->field_size, *w->filler));
      uint32_t children_at = 0;
      w->out->Tell(&children_at);
      // Holds the place of the four child positions, which are unknown until the children have
      // been written behind this node.
      writer.U32(0).U32(0).U32(0).U32(0);
      uint32_t children[4];
      for (int i = 0; i < 4; ++i) children[i] = Place(node->children[i].get(), w);
      uint32_t end = 0;
      w->out->Tell(&end);
      w->out->Seek(children_at);
      for (uint32_t child : children) writer.U32(child);
      // Back to the end of the stream, so that the next node is appended and does not overwrite
      // the first child.
      w->out->Seek(end);
      if (w->status == libqeld::kErrNone) w->status = writer.Status();
      return position;
    }
  };

  CodeWriter header(out);
  header.I32(cell_width_).I32(cell_height_).I32(origin_x_).I32(origin_y_).I32(columns_).I32(rows_);
  uint32_t table_at = 0;
  out->Tell(&table_at);
  // Marks all cells empty; only cells with a root get their word replaced below.
  for (size_t i = 0; i < cells_.size(); ++i) header.U32(0xFFFFFFFFu);
  if (header.Status() != libqeld::kErrNone) return header.Status();
  NodeWriter w{out, field_size, &filler_fields_, kFirstInnerId};
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (!cells_[i]) continue;
    const uint32_t root = Emit::Place(cells_[i].get(), &w);
    uint32_t end = 0;
    out->Tell(&end);
    out->Seek(table_at + static_cast<uint32_t>(i * 4));
    header.U32(root);
    out->Seek(end);
  }
  if (w.status != libqeld::kErrNone) return w.status;
  return header.Status();
}

}  // namespace formats
