/*
 * Decodes address points from a bit stream, one after another, for both rule sets. LoadCodebooks,
 * ReadGroups and SetStream have to run first, since the decoding methods use the coders, the group
 * descriptors and bits_ without checking them. ReadPoint and SkipPoint then follow the same path:
 * flags, offsets, ReadParsedAPT, ReadPoints. Fields have no length prefix, so even an unwanted
 * point must be decoded in full to find the next one. The caller's Run carries type and numbers
 * between points, so points sharing a Run must be decoded in stream order.
 */
#include "libqeld/map/apt/point_decoder.h"

#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/io/multi_bit_coder.h"
#include "libqeld/io/multi_bit_group_coder.h"
#include "libqeld/map/section_codebook.h"

namespace libqeld {
namespace map {
namespace apt {

namespace {

// Groups of the coding, 0-based.
constexpr uint32_t kPointX = 0;
constexpr uint32_t kPointY = 1;
constexpr uint32_t kExtraX = 2;
constexpr uint32_t kExtraY = 3;
constexpr uint32_t kFirstNumber = 4;
constexpr uint32_t kSecondNumber = 5;
constexpr uint32_t kFirstStep = 6;
constexpr uint32_t kSecondStep = 7;

// Bits 1 and 2 are taken by ReadPoint as the side: flags 0x0D has kPositionIsPoint and kContinued
// set and gives side (13 >> 1) & 3 = 2.
constexpr uint16_t kPositionIsPoint = 0x01;
constexpr uint16_t kContinued = 0x08;
constexpr uint16_t kNoExtraPoints = 0x10;

}  // namespace

ErrorType PointDecoder::LoadCodebooks(BaseMapFile* file, int32_t flags_section, int32_t type_section,
                                      int32_t text_section) {
  ErrorType error_ck = LoadSectionCodebook(file, flags_section, &flagsCoder_);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, type_section, &typeCoder_);
  if (error_ck == kErrNone) error_ck = LoadSectionCodebook(file, text_section, &textCoder_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType PointDecoder::ReadGroups(io::BitIStreamAdapter* bits) {
  io::MultiBitGroupCoder coder(bits);
  for (uint32_t g = 0; g < kGroupCount; ++g) {
    ErrorType error_ck = coder.Decode(&groups_[g]);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
  }
  return kErrNone;
}

// Logs no error line itself; ReadPoint and SkipPoint log the code they get back.
ErrorType PointDecoder::ReadOffset(uint32_t x_group, uint32_t y_group, int32_t* dx, int32_t* dy) {
  io::MultiBitCoder x(bits_, &groups_[x_group]);
  io::MultiBitCoder y(bits_, &groups_[y_group]);
  ErrorType error_ck = x.Decode(dx);
  if (error_ck == kErrNone) error_ck = y.Decode(dy);
  return error_ck;
}

// Collects symbols in a local buffer and assigns them only at the NUL, so a failed decode leaves
// the old text in place. For '1', '2', 'a', NUL it consumes four symbols and assigns three; the
// longest text is 511 characters.
ErrorType PointDecoder::GetString(libutils::VornString<>* text) {
  char buffer[kMaxTextSymbols];
  for (uint32_t i = 0; i < kMaxTextSymbols; ++i) {
    ErrorType error_ck = textCoder_.Decode(&buffer[i], bits_);
    if (error_ck != kErrNone) {
      QELD_ERROR_LINE(error_ck);
      return error_ck;
    }
    if (buffer[i] == '\0') {
      if (!text->Assign(buffer, i)) {
        QELD_ERROR_LINE(kErrNoMemory);
        return kErrNoMemory;
      }
      return kErrNone;
    }
  }
  QELD_ERROR_LINE(kErrOverflow);
  return kErrOverflow;
}

ErrorType PointDecoder::ReadParsedAPT(Run* run, APTStruct* record) {
  uint8_t type = 0;
  ErrorType error_ck = typeCoder_.Decode(&type, bits_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  if (type < kFirstType || type > kLastType) {
    QELD_TRACE("APTStandard", "can't pass here!\n");
    QELD_ERROR_LINE(kErrGeocodingNotFound);
    return kErrGeocodingNotFound;
  }
  // The first point of a fresh Run never counts as a repeat, because previousType is 0 and the
  // range check above has rejected type 0.
  const bool same = run->previousType == type;
  if (!same) {
    run->r1 = 0;
    run->r2 = 0;
  }
  if (TypeHasFirstNumber(type)) {
    if (same) {
      int32_t step = 0;
      io::MultiBitCoder steps(bits_, &groups_[kFirstStep]);
      error_ck = steps.Decode(&step);
      // The unsigned sum lets a negative step count down without signed overflow: r1 = 10 with
      // step -2 adds 0xFFFFFFFE and wraps to 8.
      run->r1 += static_cast<uint32_t>(step);
      if (error_ck == kErrNone && TypeHasSecondNumber(type)) {
        io::MultiBitCoder second(bits_, &groups_[kSecondStep]);
        error_ck = second.Decode(&step);
        run->r2 += static_cast<uint32_t>(step);
      }
    } else {
      io::MultiBitCoder first(bits_, &groups_[kFirstNumber]);
      error_ck = first.Decode(&run->r1);
      if (error_ck == kErrNone && TypeHasSecondNumber(type)) {
        io::MultiBitCoder second(bits_, &groups_[kSecondNumber]);
        error_ck = second.Decode(&run->r2);
      }
    }
  }
  if (error_ck == kErrNone && TypeHasText(type)) error_ck = GetString(&record->string);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  // previousType moves on only once the whole part has decoded, but r1 and r2 may have changed
  // before an error, so a Run is not to be continued after a failure.
  run->previousType = type;
  record->type = type;
  if (TypeHasFirstNumber(type)) record->integer1 = run->r1;
  if (TypeHasSecondNumber(type)) record->integer2 = run->r2;
  // One line per point, with the fields of its type (a type-2 point shows the
  // number its record keeps from before).
  if (TypeHasSecondNumber(type)) {
    QELD_TRACE("APTStandard", "type=%d integer1=%u integer2=%u", static_cast<int>(type), record->integer1,
               record->integer2);
  } else if (TypeHasText(type)) {
    QELD_TRACE("APTStandard", "type=%d integer1=%u string=%s", static_cast<int>(type), record->integer1,
               record->string.GetText());
  } else {
    QELD_TRACE("APTStandard", "type=%d integer1=%u", static_cast<int>(type), record->integer1);
  }
  return kErrNone;
}

// Chooses the points by rules_ and flags. Flags 0x01 gives the position under the standard rules
// and nothing under the generic ones; 0x00 gives one extra point without the position; 0x09 gives
// the position, then extra points until a continuation bit of 0. An error from take stops the
// reading.
template <class Take>
ErrorType PointDecoder::ReadPoints(uint16_t flags, const units::Point2D& position, Take take) {
  if (rules_ == PointRules::kGeneric) {
    if ((flags & kNoExtraPoints) != 0) return take(position);
    if ((flags & (kPositionIsPoint | kContinued)) == kPositionIsPoint) return kErrNone;
  } else {
    if ((flags & kNoExtraPoints) != 0) return kErrNone;
    if ((flags & (kPositionIsPoint | kContinued)) == kPositionIsPoint) return take(position);
  }
  ErrorType error_ck = kErrNone;
  if ((flags & kPositionIsPoint) != 0) error_ck = take(position);
  uint8_t more = 1;
  while (error_ck == kErrNone && more != 0) {
    int32_t dx = 0;
    int32_t dy = 0;
    error_ck = ReadOffset(kExtraX, kExtraY, &dx, &dy);
    // Offsets do not accumulate: from position (100, 200), offsets (5, -3) and (2, 0) give (105,
    // 197) and (102, 200).
    if (error_ck == kErrNone) error_ck = take(units::Point2D{WrappingAdd(position.x, dx), WrappingAdd(position.y, dy)});
    if (error_ck == kErrNone && (flags & kContinued) != 0) {
      error_ck = bits_->ReadBit(&more);
    } else {
      more = 0;
    }
  }
  return error_ck;
}

// The fields are decoded in stream order, and position and side are stored only after the type
// part succeeded. An error among the points leaves those already added in the list.
ErrorType PointDecoder::ReadPoint(const units::Point2D& base, bool discard, Run* run, APTStruct* record) {
  uint16_t flags = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  record->points.Clear();
  ErrorType error_ck = flagsCoder_.Decode(&flags, bits_);
  if (error_ck == kErrNone) error_ck = ReadOffset(kPointX, kPointY, &dx, &dy);
  if (error_ck == kErrNone) error_ck = ReadParsedAPT(run, record);
  const units::Point2D position{WrappingAdd(base.x, dx), WrappingAdd(base.y, dy)};
  if (error_ck == kErrNone) {
    record->position = position;
    record->side = (flags >> 1) & 3u;
    error_ck = ReadPoints(flags, position, [record, discard](const units::Point2D& point) {
      // Dropping happens here, after the decoding, so the stream ends at the same bit with or
      // without discard.
      return discard ? kErrNone : record->points.PushBack(point);
    });
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Advances the Run just as ReadPoint does, so the two can be mixed over one sequence of points.
// The outputs count only when the result is kErrNone.
ErrorType PointDecoder::SkipPoint(const units::Point2D& base, Run* run, units::Point2D* position,
                                  units::Point2D* access, bool* has_access) {
  uint16_t flags = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  // The text needs a record to land in; nothing else of it is kept.
  APTStruct scratch;
  *has_access = false;
  ErrorType error_ck = flagsCoder_.Decode(&flags, bits_);
  if (error_ck == kErrNone) error_ck = ReadOffset(kPointX, kPointY, &dx, &dy);
  if (error_ck == kErrNone) error_ck = ReadParsedAPT(run, &scratch);
  if (error_ck == kErrNone) {
    *position = units::Point2D{WrappingAdd(base.x, dx), WrappingAdd(base.y, dy)};
    error_ck = ReadPoints(flags, *position, [access, has_access](const units::Point2D& point) {
      // Later points are still decoded but no longer change the access point.
      if (!*has_access) *access = point;
      *has_access = true;
      return kErrNone;
    });
  }
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

}  // namespace apt
}  // namespace map
}  // namespace libqeld
