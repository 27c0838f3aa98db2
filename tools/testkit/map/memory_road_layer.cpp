/*
 * Serves the sections of a road layer from memory, or from a file once UseDataCache has written
 * one. Construct must come first: it stores the section bytes and parses the header, and
 * UseDataCache writes out the bytes stored by then. StreamFactory then makes a new stream for each
 * call, after checking for an error set for that section. Street ids take a separate path, through
 * readers that walk the layer's own lists.
 */
#include "tools/testkit/map/memory_road_layer.h"

#include <cstdio>

#include "libqeld/io/data_cache_istream.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/io/memory_istream.h"

namespace testkit {

using libqeld::ErrorType;
using libqeld::kErrNone;

namespace {

// The street id lists of one leaf, handed out edge by edge.
class ListStreetIdReader : public libqeld::map::geometry::StreetIdReaderInterface {
 public:
  // The reader keeps a pointer to the map, so the map must outlive it.
  explicit ListStreetIdReader(const std::map<uint32_t, std::vector<std::vector<uint32_t>>>* lists)
      : lists_(lists) {}

  // Only notes the leaf; the lists change with the next Begin. The refused id is also the initial
  // leaf_id_, so it serves as "no leaf chosen".
  ErrorType Prepare(uint32_t leaf_id) override {
    if (leaf_id == 0x3FFFFF) return libqeld::kErrInvalidLeafId;
    leaf_id_ = leaf_id;
    return kErrNone;
  }
  // A leaf without lists is no error here; the first Next reports kErrNotFound instead.
  ErrorType Begin() override {
    auto found = lists_->find(leaf_id_);
    current_ = found == lists_->end() ? nullptr : &found->second;
    next_ = 0;
    return kErrNone;
  }
  // next_ counts the edges handed out, so the current one is at next_ - 1. For lists {5}, {}, {7,
  // 8} three calls succeed, the second with an empty list, and the fourth gives kErrNotFound
  // without moving on.
  ErrorType Next() override {
    if (current_ == nullptr || next_ >= current_->size()) return libqeld::kErrNotFound;
    ++next_;
    return kErrNone;
  }
  ErrorType Next(libqeld::container::List<uint32_t>* ids) override {
    ids->Clear();
    ErrorType error = Next();
    return error != kErrNone ? error : Current(ids);
  }
  ErrorType Current(libqeld::container::List<uint32_t>* ids) override {
    ids->Clear();
    // Before the first Next there is no current edge, and next_ - 1 would wrap around.
    if (current_ == nullptr || next_ == 0 || next_ > current_->size()) return libqeld::kErrNotFound;
    for (uint32_t id : (*current_)[next_ - 1]) {
      ErrorType error = ids->PushBack(id);
      if (error != kErrNone) return error;
    }
    return kErrNone;
  }

 private:
  const std::map<uint32_t, std::vector<std::vector<uint32_t>>>* lists_;
  uint32_t leaf_id_ = 0x3FFFFF;
  const std::vector<std::vector<uint32_t>>* current_ = nullptr;
  size_t next_ = 0;
};

}  // namespace

MemoryRoadLayer::MemoryRoadLayer() = default;

MemoryRoadLayer::~MemoryRoadLayer() {
  if (file_ != nullptr) file_->Close();
}

// Nothing in the layer changes when the writer fails, since the sections are written to local
// vectors first.
ErrorType MemoryRoadLayer::Construct(const formats::RoadLayerWriter& writer, int32_t origin_x, int32_t origin_y,
                                     uint16_t map_id) {
  std::vector<uint8_t> data;
  std::vector<uint8_t> loi;
  ErrorType error = writer.Write(&data, &loi);
  if (error != kErrNone) return error;
  return Construct(writer.header().Bytes(), data, loi, origin_x, origin_y, map_id);
}

ErrorType MemoryRoadLayer::Construct(const std::vector<uint8_t>& header, const std::vector<uint8_t>& data,
                                     const std::vector<uint8_t>& loi, int32_t origin_x, int32_t origin_y,
                                     uint16_t map_id) {
  // Copies are kept because StreamFactory and UseDataCache read them after this call, when the
  // caller's vectors may be gone.
  data_ = data;
  loi_ = loi;
  // An empty vector may have a null data(); one zero byte gives the streams a real address and a
  // length of 1.
  if (data_.empty()) data_.push_back(0);
  if (loi_.empty()) loi_.push_back(0);
  origin_x_ = origin_x;
  origin_y_ = origin_y;
  map_id_ = map_id;
  header_.reset(new libqeld::map::geometry::Header());
  if (header_ == nullptr) return libqeld::kErrNoMemory;
  libqeld::io::MemoryIStream stream;
  ErrorType error = stream.Construct(header.data(), static_cast<uint32_t>(header.size()));
  if (error != kErrNone) return error;
  return header_->Deserialize(&stream);
}

ErrorType MemoryRoadLayer::UseDataCache(const std::string& path) {
  // These lead bytes make both sections start at an offset other than 0. With 100 bytes of data,
  // the data starts at 3 and the loi at 103.
  const std::vector<uint8_t> lead = {0xA5, 0x5A, 0xA5};
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return libqeld::kErrGeneral;
  bool written = std::fwrite(lead.data(), 1, lead.size(), file) == lead.size() &&
                 std::fwrite(data_.data(), 1, data_.size(), file) == data_.size() &&
                 std::fwrite(loi_.data(), 1, loi_.size(), file) == loi_.size();
  // fclose stands first so that the file is closed even after a failed write. Its own result
  // counts too, as buffered bytes may only be written then.
  written = std::fclose(file) == 0 && written;
  if (!written) return libqeld::kErrGeneral;
  data_start_ = static_cast<uint32_t>(lead.size());
  loi_start_ = data_start_ + static_cast<uint32_t>(data_.size());
  file_.reset(new libqeld::io::SharedFileIStream());
  if (file_ == nullptr) return libqeld::kErrNoMemory;
  return file_->Open(path.c_str(), libqeld::io::kFileModeReadBinary, 0);
}

ErrorType MemoryRoadLayer::StreamFactory(libqeld::io::IStreamInterface** out, int32_t section_id) {
  *out = nullptr;
  // A set error wins over the section check, so it also applies to section ids the layer does not
  // have. An entry of kErrNone means no failure.
  auto failure = failures_.find(section_id);
  if (failure != failures_.end() && failure->second != kErrNone) return failure->second;
  if (section_id != kSectionData && section_id != kSectionLoi) return libqeld::kErrNotFound;
  if (file_ != nullptr) {
    libqeld::io::DataCacheIStream* stream = new libqeld::io::DataCacheIStream();
    if (stream == nullptr) return libqeld::kErrNoMemory;
    *out = stream;
    // `out` is already set here, so the caller holds the stream even when its Construct fails.
    // Cached streams share file_ and differ in their start offset.
    return stream->Construct(file_.get(), section_id == kSectionData ? data_start_ : loi_start_);
  }
  const std::vector<uint8_t>& bytes = section_id == kSectionData ? data_ : loi_;
  libqeld::io::MemoryIStream* stream = new libqeld::io::MemoryIStream();
  if (stream == nullptr) return libqeld::kErrNoMemory;
  *out = stream;
  return stream->Construct(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Each reader has its own position but reads the same street_ids_, so several can walk the lists
// independently while the layer lives.
ErrorType MemoryRoadLayer::CreateStreetIdReader(libqeld::map::geometry::StreetIdReaderInterface** out) {
  *out = new ListStreetIdReader(&street_ids_);
  return *out == nullptr ? libqeld::kErrNoMemory : kErrNone;
}

}  // namespace testkit
