#include "libqeld/map/pois/iterator.h"

#include <atomic>

#include "libqeld/debug/error_line.h"
#include "libqeld/io/bit_window_reads.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/io/standard_coder.h"

namespace libqeld {
namespace map {
namespace pois {

namespace {

// a + b with 32-bit wrap-around instead of signed overflow.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// SetPlainDecoding's switch.
std::atomic<bool> g_plainDecoding{false};

// A POI's first 17 bits when both steps take one byte (no continuation bit)
// and the category bit says "the previous one again".
constexpr uint64_t kShortStepsMask = 0x8080800000000000u;
constexpr uint64_t kShortSteps = 0x0000800000000000u;
// The first 51 bits of three such POIs in a row.
constexpr uint64_t kThreeShortMask = kShortStepsMask | kShortStepsMask >> 17 | kShortStepsMask >> 34;
constexpr uint64_t kThreeShort = kShortSteps | kShortSteps >> 17 | kShortSteps >> 34;

// A one-byte step (its low 7 bits, the byte in the low 8 bits of `bits`),
// sign-extended.
int32_t ShortStep(uint64_t bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(bits) << 25) >> 25;
}

// The most bytes of a multi-byte value (the window reads' limit).
constexpr uint32_t kMaxMbBytes = 5;

}  // namespace

void Iterator::SetPlainDecoding(bool plain) { g_plainDecoding.store(plain, std::memory_order_relaxed); }

Iterator::~Iterator() {
  delete bit_stream_;
  delete data_stream_;
  delete loi_stream_;
}

ErrorType Iterator::Construct(File* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrArgument);
    return kErrArgument;
  }
  file_ = file;
  ErrorType error_ck = file->StreamFactory(&data_stream_, File::kDataSection);
  if (error_ck == kErrNone) error_ck = file->StreamFactory(&loi_stream_, File::kLoiSection);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  bit_stream_ = new io::BitIStreamAdapter(data_stream_);
  if (bit_stream_ == nullptr) {
    QELD_ERROR_LINE(libqeld::kErrNoMemory);
    return kErrNoMemory;
  }
  return kErrNone;
}

ErrorType Iterator::StartLeaf(uint32_t data_offset, uint32_t leaf_id, uint16_t mask) {
  if (bit_stream_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  begun_ = false;
  ErrorType error_ck = bit_stream_->Seek(data_offset);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  leaf_start_ = data_offset;
  leaf_id_ = leaf_id;
  leaf_mask_ = mask;
  index_ = 0;
  return kErrNone;
}

ErrorType Iterator::Prepare(const QuadtreeNode& leaf) {
  ErrorType error_ck = StartLeaf(leaf.dataOffset, leaf.id, leaf.groupMask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Prepare(uint32_t leaf_id) {
  if (bit_stream_ == nullptr || file_->GetHeader() == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  const uint32_t first = file_->GetHeader()->firstLeafId;
  const uint64_t position = (static_cast<uint64_t>(leaf_id) - first) * kLoiRecordSize;
  if (leaf_id < first || position + kLoiRecordSize > file_->GetSectionSize(File::kLoiSection)) {
    QELD_ERROR_LINE(kErrInvalidLeafId);
    return kErrInvalidLeafId;
  }
  uint32_t data_offset = 0;
  uint16_t mask = 0;
  io::StandardCoder coder(loi_stream_);
  ErrorType error_ck = loi_stream_->Seek(static_cast<uint32_t>(position));
  if (error_ck == kErrNone) error_ck = coder.Decode(&data_offset);
  if (error_ck == kErrNone) error_ck = coder.Decode(&mask);
  if (error_ck == kErrNone) error_ck = StartLeaf(data_offset, leaf_id, mask);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Iterator::Begin(const int32_t& last_group) {
  if (bit_stream_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  begun_ = false;
  io::MbCoder coder(bit_stream_);
  ErrorType error_ck = bit_stream_->Seek(leaf_start_);
  if (error_ck == kErrNone) error_ck = coder.Decode(&base_x_);
  if (error_ck == kErrNone) error_ck = coder.Decode(&base_y_);
  for (int32_t g = 1; g <= kLastGroup && error_ck == kErrNone; ++g) {
    group_counts_[g] = 0;
    if ((leaf_mask_ & (1u << g)) != 0) error_ck = coder.Decode(&group_counts_[g]);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  last_group_ = last_group < 1 ? 1 : (last_group > kLastGroup ? kLastGroup : last_group);
  x_ = base_x_;
  y_ = base_y_;
  current_group_ = 1;
  current_category_ = 0;
  remaining_ = group_counts_[1];
  index_ = 0;
  begun_ = true;
  return kErrNone;
}

ErrorType Iterator::Next(PoiRecord* out) {
  if (!begun_) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  while (remaining_ == 0) {
    if (current_group_ >= last_group_) return kErrIteratorEnd;
    ++current_group_;
    remaining_ = group_counts_[current_group_];
  }
  if (!g_plainDecoding.load(std::memory_order_relaxed)) {
    // The whole record from a window of what the stream has taken from its
    // source already (a load of its own could meet a failing source where
    // the plain reads would not go); one it does not hold is read below,
    // which reads it or reports what is wrong.
    io::BitIStreamInterface::BitWindow window = bit_stream_->TakeWindow();
    uint32_t step_x = 0;
    uint32_t step_y = 0;
    uint32_t same = 0;
    uint32_t category = current_category_;
    if (io::ReadMb(true, &window, &step_x) && io::ReadMb(true, &window, &step_y) && window.ReadBit(&same) &&
        (same != 0 || io::ReadMb(false, &window, &category))) {
      bit_stream_->PutWindow(window);
      current_category_ = category;
      return Step(static_cast<int32_t>(step_x), static_cast<int32_t>(step_y), out);
    }
  }
  io::MbCoder coder(bit_stream_);
  int32_t dx = 0;
  int32_t dy = 0;
  uint8_t same = 0;
  ErrorType error_ck = coder.Decode(&dx);
  if (error_ck == kErrNone) error_ck = coder.Decode(&dy);
  if (error_ck == kErrNone) error_ck = bit_stream_->ReadBit(&same);
  if (error_ck == kErrNone && same == 0) error_ck = coder.Decode(&current_category_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return Step(dx, dy, out);
}

uint32_t Iterator::SkipTaken(uint32_t most) {
  if (!begun_ || g_plainDecoding.load(std::memory_order_relaxed)) return 0;
  io::BitIStreamInterface::BitWindow window = bit_stream_->TakeWindow();
  io::BitIStreamInterface::BitWindow passed = window;
  int32_t x = x_;
  int32_t y = y_;
  uint32_t category = current_category_;
  uint32_t remaining = remaining_;
  int32_t group = current_group_;
  uint32_t done = 0;
  while (done < most) {
    // A move to the next group is kept only with a POI read in it.
    int32_t next_group = group;
    uint32_t left = remaining;
    while (left == 0 && next_group < last_group_) left = group_counts_[++next_group];
    if (left == 0) break;
    uint32_t step_x = 0;
    uint32_t step_y = 0;
    uint32_t same = 0;
    uint32_t next_category = category;
    window.Refill();
    const uint64_t bits = window.Bits();
    if (left >= 3 && most - done >= 3 && window.Count() >= 51 && (bits & kThreeShortMask) == kThreeShort) {
      // Three such POIs in a row, in one group.
      x = WrappingAdd(x, WrappingAdd(ShortStep(bits >> 56), WrappingAdd(ShortStep(bits >> 39), ShortStep(bits >> 22))));
      y = WrappingAdd(y, WrappingAdd(ShortStep(bits >> 48), WrappingAdd(ShortStep(bits >> 31), ShortStep(bits >> 14))));
      window.DropShort(51);
      passed = window;
      group = next_group;
      remaining = left - 3;
      done += 3;
      continue;
    }
    if (window.Count() >= 17 && (bits & kShortStepsMask) == kShortSteps) {
      // Steps of one byte each and the previous category again, the most
      // common POI: the bytes' 7 bits sign-extended.
      step_x = static_cast<uint32_t>(ShortStep(bits >> 56));
      step_y = static_cast<uint32_t>(ShortStep(bits >> 48));
      window.DropShort(17);
    } else if (!io::ReadMb(true, &window, &step_x) || !io::ReadMb(true, &window, &step_y) ||
               !window.ReadBit(&same) || (same == 0 && !io::ReadMb(false, &window, &next_category))) {
      // Fewer bits left than the value read needs, with no byte behind
      // them (a value of the most bytes held whole is refused, not short):
      // the POI runs past the bytes taken, and Next, reading it, would
      // read on from the source there. The POIs passed become the
      // look-ahead, the next bytes are taken behind it, and the POI is
      // read again from them.
      if (!window.Drained() || window.Count() >= 8 * kMaxMbBytes) break;
      if (!bit_stream_->LoadNextBytesBehind(&passed)) break;
      window = passed;
      continue;
    }
    passed = window;
    group = next_group;
    remaining = left - 1;
    category = next_category;
    x = WrappingAdd(x, static_cast<int32_t>(step_x));
    y = WrappingAdd(y, static_cast<int32_t>(step_y));
    ++done;
  }
  if (done == 0) return 0;
  bit_stream_->PutWindow(passed);
  x_ = x;
  y_ = y;
  current_category_ = category;
  remaining_ = remaining;
  current_group_ = group;
  index_ += done;
  return done;
}

ErrorType Iterator::Step(int32_t dx, int32_t dy, PoiRecord* out) {
  x_ = WrappingAdd(x_, dx);
  y_ = WrappingAdd(y_, dy);
  out->group = current_group_;
  out->category = current_category_;
  out->x = x_;
  out->y = y_;
  out->identifier = MakePoiId(file_->GetProductId(), leaf_id_, index_);
  --remaining_;
  ++index_;
  return kErrNone;
}

}  // namespace pois
}  // namespace map
}  // namespace libqeld
