/*
 * Reads address features, the points that belong to them and the text formats for showing them,
 * from two bit streams. Construct must succeed first: it loads the formats into memory, learns the
 * bit widths of the feature records, checks that the counted records fit and prepares the point
 * decoder. A lookup then computes the position of a fixed-width record from its id, and that
 * record tells where the feature's points begin. PointRange places the point stream there, and
 * WalkPoints decodes one point after another, each relative to the one before. The lookups move
 * shared stream positions, so one must end before the next begins.
 */
#include "libqeld/map/apt_generic_point_reader.h"

#include "libqeld/debug/error_line.h"
#include "libqeld/io/base_coder.h"
#include "libqeld/io/mb_coder.h"
#include "libqeld/map/section_bits.h"

namespace libqeld {
namespace map {

namespace {

constexpr uint8_t kMaxWidth = 32;

// A sign bit, then width - 1 bits of magnitude.
ErrorType ReadSigned(io::BitIStreamAdapter* bits, uint8_t width, int32_t* value) {
  *value = 0;
  // A width of 0 means the field is not stored: nothing is read and the value stays 0. A width of
  // 1 holds just the sign bit and leaves the magnitude 0. A width of 5 reads one sign bit and four
  // magnitude bits, so the magnitude is at most 15.
  if (width == 0) return kErrNone;
  uint8_t sign = 0;
  uint32_t magnitude = 0;
  ErrorType error_ck = bits->ReadBit(&sign);
  if (error_ck == kErrNone && width > 1) error_ck = bits->ReadBits(&magnitude, width - 1u);
  if (error_ck == kErrNone) *value = io::FromSignAndMagnitude(sign, magnitude);
  return error_ck;
}

}  // namespace

AptGenericPointReader::AptGenericPointReader() : points_(apt::PointDecoder::PointRules::kGeneric) {}

AptGenericPointReader::~AptGenericPointReader() {
  delete featureBits_;
  delete featureStream_;
  delete pointBits_;
  delete pointStream_;
}

ErrorType AptGenericPointReader::Construct(apt::File* file) {
  if (file == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  file_ = file;
  if (!file->HasGenericPart()) return kErrNotFound;
  // A second run would overwrite the stream pointers, and the destructor could then no longer free
  // the first pair.
  if (featureBits_ != nullptr) {
    QELD_ERROR_LINE(kErrAlreadyConstructed);
    return kErrAlreadyConstructed;
  }
  ErrorType error_ck = formats_.Construct();
  if (error_ck == kErrNone) {
    error_ck = OpenSectionBits(file, apt::File::kGenericFeaturesSection, &featureStream_, &featureBits_);
  }
  io::MbCoder features(featureBits_);
  uint32_t table_offset = 0;
  if (error_ck == kErrNone) error_ck = features.Decode(&valueA_);
  if (error_ck == kErrNone) error_ck = features.Decode(&valueB_);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(featureBits_, &table_offset);
  if (error_ck == kErrNone) error_ck = LoadAddressFormat(table_offset);
  // Formats may end before the table or be absent, so the position is set outright and not taken
  // from where LoadAddressFormat stopped.
  if (error_ck == kErrNone) error_ck = featureBits_->Seek(table_offset);
  for (uint32_t i = 0; i < kWidthCount && error_ck == kErrNone; ++i) {
    error_ck = featureBits_->ReadByte(&widths_[i]);
    if (error_ck == kErrNone && widths_[i] > kMaxWidth) error_ck = kErrBadStream;
  }
  uint32_t x = 0;
  uint32_t y = 0;
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(featureBits_, &featureCount_);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(featureBits_, &x);
  if (error_ck == kErrNone) error_ck = ReadLittleEndian32(featureBits_, &y);
  if (error_ck == kErrNone) {
    originX_ = static_cast<int32_t>(x);
    originY_ = static_cast<int32_t>(y);
    // The 1 is the has_points bit, which has no width byte. With widths adding up to 99 an entry
    // takes 100 bits, and feature 3 starts 200 bits after firstEntry_.
    entryWidth_ = 1;
    for (uint8_t width : widths_) entryWidth_ += width;
    uint32_t position = 0;
    error_ck = featureBits_->Tell(&position);
    firstEntry_ = static_cast<uint64_t>(position) * 8;
    // Every counted entry lies in the section: a larger count is damage,
    // and walks along parent chains, bounded by the count, would run for
    // as many steps as it claims.
    const uint64_t section_bits = 8 * static_cast<uint64_t>(file->GetSectionSize(apt::File::kGenericFeaturesSection));
    // Worked in 64 bits, since an entry can take 289 bits and the count can be near 2^32. 80
    // entries of 100 bits need 1000 bytes after firstEntry_; one byte less is refused.
    if (error_ck == kErrNone && firstEntry_ + static_cast<uint64_t>(entryWidth_) * featureCount_ > section_bits) {
      error_ck = kErrBadStream;
    }
  }
  if (error_ck == kErrNone) {
    error_ck = OpenSectionBits(file, apt::File::kGenericPointsSection, &pointStream_, &pointBits_);
  }
  io::MbCoder header(pointBits_);
  if (error_ck == kErrNone) error_ck = header.Decode(&valueA_);
  if (error_ck == kErrNone) error_ck = header.Decode(&valueB_);
  if (error_ck == kErrNone) error_ck = points_.ReadGroups(pointBits_);
  if (error_ck == kErrNone) {
    error_ck = points_.LoadCodebooks(file, apt::File::kGenericFlagsCodebook, apt::File::kGenericTypeCodebook,
                                     apt::File::kGenericTextCodebook);
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // The decoder reads from pointBits_ itself, so the seek in PointRange decides which point
  // ReadPoint or SkipPoint decodes next.
  points_.SetStream(pointBits_);
  pointSectionBits_ = 8 * static_cast<uint64_t>(file->GetSectionSize(apt::File::kGenericPointsSection));
  return kErrNone;
}

ErrorType AptGenericPointReader::LoadAddressFormat(uint32_t table_offset) {
  formats_.Clear();
  io::MbCoder mb(featureBits_);
  uint32_t largest = 0;
  ErrorType error_ck = mb.Decode(&largest);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (largest == kNoFormats) return kErrNone;
  // Formats end before the feature table: a read past its offset means
  // the count or a text is damaged (and bounds the count by the bytes).
  auto check = [this, table_offset](ErrorType error) {
    uint32_t position = 0;
    if (error == kErrNone) error = featureBits_->Tell(&position);
    // A position equal to the offset is allowed: with a table at byte 40, reading byte 39 leaves
    // the position at 40 and passes, while reading byte 40 leaves 41 and fails.
    if (error == kErrNone && position > table_offset) error = kErrBadStream;
    return error;
  };
  for (uint64_t k = 0; k <= largest && error_ck == kErrNone; ++k) {
    AptAddressFormatList* list = new AptAddressFormatList();
    if (list == nullptr) error_ck = kErrNoMemory;
    if (error_ck == kErrNone) error_ck = list->Construct();
    uint8_t tag = 0;
    if (error_ck == kErrNone) error_ck = check(featureBits_->ReadByte(&tag));
    // The tag read ahead decides: 0 ends the format, so a format with no elements is an empty list
    // that still takes its id.
    while (error_ck == kErrNone && tag != 0) {
      uint8_t ignored = 0;
      char text[kMaxFormatText + 1];
      uint32_t length = 0;
      error_ck = check(featureBits_->ReadByte(&ignored));
      for (;;) {
        uint8_t byte = 0;
        if (error_ck == kErrNone) error_ck = check(featureBits_->ReadByte(&byte));
        if (error_ck != kErrNone || byte == 0) break;
        // The NUL test comes first, so a text of exactly 255 bytes passes and a 256th byte is
        // refused before it is stored.
        if (length == kMaxFormatText) {
          error_ck = kErrBadStream;
          break;
        }
        text[length++] = static_cast<char>(byte);
      }
      AptAddressFormat* element = nullptr;
      if (error_ck == kErrNone) {
        element = new AptAddressFormat();
        if (element == nullptr || !element->text.Assign(text, length)) error_ck = kErrNoMemory;
      }
      if (error_ck == kErrNone) {
        element->tag = tag;
        element->follows = list->Count() != 0;
        error_ck = list->PushBack(element);
      }
      if (error_ck != kErrNone) {
        // The list owns an element once PushBack has succeeded; one that failed before that is
        // freed here, and null is harmless.
        delete element;
        break;
      }
      error_ck = check(featureBits_->ReadByte(&tag));
    }
    if (error_ck == kErrNone) error_ck = formats_.PushBack(list);
    if (error_ck != kErrNone) delete list;
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AptGenericPointReader::GetFeatureAddressEntry(uint32_t id, FeatureAddressEntry* entry) {
  if (featureBits_ == nullptr) {
    QELD_ERROR_LINE(kErrNotConstructed);
    return kErrNotConstructed;
  }
  if (id == 0 || id > featureCount_) return kErrNotFound;
  uint32_t has = 0;
  // Ids start at 1, so id - 1 entries are skipped. The reads below must follow the stored order,
  // as the has_points bit sits between the fields of widths_[5] and widths_[6] and each read
  // starts where the last one ended.
  ErrorType error_ck = featureBits_->SeekBits(firstEntry_ + static_cast<uint64_t>(entryWidth_) * (id - 1));
  if (error_ck == kErrNone) error_ck = apt::ReadBitField(featureBits_, widths_[0], &entry->lowest_id);
  if (error_ck == kErrNone) error_ck = apt::ReadBitField(featureBits_, widths_[1], &entry->parent_id);
  if (error_ck == kErrNone) error_ck = apt::ReadBitField(featureBits_, widths_[2], &entry->level);
  if (error_ck == kErrNone) error_ck = apt::ReadBitField(featureBits_, widths_[3], &entry->format_id);
  if (error_ck == kErrNone) error_ck = apt::ReadBitField(featureBits_, widths_[4], &entry->name_source);
  if (error_ck == kErrNone) error_ck = apt::ReadBitField(featureBits_, widths_[5], &entry->name_id);
  if (error_ck == kErrNone) error_ck = apt::ReadBitField(featureBits_, 1, &has);
  if (error_ck == kErrNone) error_ck = apt::ReadBitField(featureBits_, widths_[6], &entry->points_offset);
  if (error_ck == kErrNone) error_ck = ReadSigned(featureBits_, widths_[7], &entry->x);
  if (error_ck == kErrNone) error_ck = ReadSigned(featureBits_, widths_[8], &entry->y);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  entry->has_points = has != 0;
  // The stored coordinates are offsets from the origin. They are shifted after the whole entry was
  // read, so after an error the entry may hold partly new, unshifted values.
  entry->x = apt::WrappingAdd(entry->x, originX_);
  entry->y = apt::WrappingAdd(entry->y, originY_);
  return kErrNone;
}

ErrorType AptGenericPointReader::PointRange(uint32_t id, FeatureAddressEntry* entry, uint64_t* end, bool* has) {
  *has = false;
  ErrorType error_ck = GetFeatureAddressEntry(id, entry);
  // Without points this returns kErrNone with *has false, and entry is filled, so callers can
  // still use the feature's own position.
  if (error_ck != kErrNone || !entry->has_points) return error_ck;
  // The highest feature's points run to the end of the section.
  *end = pointSectionBits_;
  // The next entry's offset is taken whether or not that feature has points, so it bounds this one
  // either way. With offsets 400 and 650 for ids 3 and 4, the points of id 3 fill bits 400 to 649.
  if (id < featureCount_) {
    FeatureAddressEntry next;
    error_ck = GetFeatureAddressEntry(id + 1, &next);
    if (error_ck != kErrNone) return error_ck;
    *end = next.points_offset;
  }
  *has = true;
  return pointBits_->SeekBits(entry->points_offset);
}

template <class Read>
ErrorType AptGenericPointReader::WalkPoints(uint64_t end, Read read) {
  uint64_t position = 0;
  ErrorType error_ck = pointBits_->TellBits(&position);
  // The end is exclusive and compared with where a point starts. An end at or before the start
  // position gives no points at all.
  for (uint32_t index = 0; error_ck == kErrNone && position < end; ++index) {
    bool done = false;
    const uint64_t before = position;
    error_ck = read(index, &done);
    if (error_ck == kErrNone && done) break;
    if (error_ck == kErrNone) error_ck = pointBits_->TellBits(&position);
    // A point in no bits would repeat for ever.
    if (error_ck == kErrNone && position == before) error_ck = kErrBadStream;
  }
  return error_ck;
}

ErrorType AptGenericPointReader::GetAPTs(uint32_t id, apt::APTHolder* holder) {
  FeatureAddressEntry entry;
  uint64_t end = 0;
  bool has = false;
  ErrorType error_ck = PointRange(id, &entry, &end, &has);
  if (error_ck == kErrNotFound) return error_ck;
  if (error_ck == kErrNone && has) {
    apt::APTStruct record;
    // The run and the running position live outside the callback because they carry over from one
    // point to the next: offsets (5, 0) and (2, 1) from a feature at (100, 100) give (105, 100)
    // and (107, 101).
    apt::PointDecoder::Run run;
    units::Point2D running{entry.x, entry.y};
    error_ck = record.Construct();
    if (error_ck == kErrNone) {
      error_ck = WalkPoints(end, [&](uint32_t index, bool*) {
        ErrorType read = points_.ReadPoint(running, false, &run, &record);
        if (read != kErrNone) return read;
        running = record.position;
        record.index = index;
        return holder->PushBack(record);
      });
    }
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AptGenericPointReader::GetAPTLocation(uint32_t id, uint32_t index, units::Point2D* position,
                                                units::Point2D* access) {
  FeatureAddressEntry entry;
  uint64_t end = 0;
  bool has = false;
  ErrorType error_ck = PointRange(id, &entry, &end, &has);
  if (error_ck == kErrNotFound) return error_ck;
  if (error_ck == kErrNone && !has) {
    position->x = entry.x;
    position->y = entry.y;
    return kErrNone;
  }
  if (error_ck == kErrNone) {
    apt::PointDecoder::Run run;
    units::Point2D running{entry.x, entry.y};
    // Points are stored relative to one another, so reaching index 2 means decoding points 0 and 1
    // as well. An index past the last point ends the walk with kErrNone, so callers cannot tell it
    // from the return code.
    error_ck = WalkPoints(end, [&](uint32_t at, bool* done) {
      units::Point2D point{0, 0};
      units::Point2D first{0, 0};
      bool has_access = false;
      ErrorType read = points_.SkipPoint(running, &run, &point, &first, &has_access);
      if (read != kErrNone) return read;
      running = point;
      if (at == index) {
        *position = point;
        // A point without points is reached at its position.
        *access = has_access ? first : point;
        *done = true;
      }
      return kErrNone;
    });
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType AptGenericPointReader::GetAddressFormat(uint32_t format_id, AptAddressFormatEntryList* out) {
  if (out->Zero() == nullptr) {
    ErrorType error_ck = out->Construct();
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  out->Clear();
  if (formats_.Zero() == nullptr) return kErrNotFound;
  uint32_t k = 0;
  auto* node = formats_.First();
  // The formats are a linked list in id order, and k counts the nodes passed: format_id 2 stops at
  // the third node.
  for (; node != formats_.Zero() && k < format_id; node = node->next) ++k;
  if (node == formats_.Zero()) return kErrNotFound;
  for (auto* element = node->element->First(); element != node->element->Zero(); element = element->next) {
    AptAddressFormatEntry* entry = new AptAddressFormatEntry();
    ErrorType error_ck = entry == nullptr ? kErrNoMemory : kErrNone;
    if (error_ck == kErrNone && !entry->text.Assign(element->element->text.GetText(),
                                                    element->element->text.GetByteLength())) {
      error_ck = kErrNoMemory;
    }
    if (error_ck == kErrNone) {
      entry->follows = element->element->follows;
      entry->tag = element->element->tag;
      error_ck = out->PushBack(entry);
    }
    if (error_ck != kErrNone) {
      delete entry;
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

}  // namespace map
}  // namespace libqeld
