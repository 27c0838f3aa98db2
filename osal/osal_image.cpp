// Images: the shared base and the open, read, write and close entries.
#include "osal/osal_image.h"

#include <cstring>

#include "osal/osal_image_coders.h"

namespace {

const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The length test comes first, so memcmp never reads past a buffer shorter than the eight
// signature bytes.
bool IsPng(const uint8_t* bytes, uint32_t length) {
  return length > 7 && std::memcmp(bytes, kPngSignature, sizeof(kPngSignature)) == 0;
}

// Three bytes decide: the start-of-image marker FF D8 and the FF that opens the next marker.
bool IsJpeg(const uint8_t* bytes, uint32_t length) {
  return length > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

bool IsFormat(int32_t format) {
  return format == kOsalImageRgb565 || format == kOsalImageArgb || format == kOsalImageRgba;
}

}  // namespace

// The bytes are not copied, so a memory input must outlive its reads. With a null pointer both
// ends are null and the input counts as empty. The object takes over the file and closes it when
// destroyed.
OsalImageInfo::OsalImageInfo(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format)
    : memory_position_(bytes),
      memory_end_(bytes != nullptr ? bytes + length : nullptr),
      file_(file),
      width_(0),
      height_(0),
      channels_(0),
      stride_(0),
      format_(format) {}

OsalImageInfo::~OsalImageInfo() {
  if (file_ != nullptr) OsalFileClose(file_);
  file_ = nullptr;
}

// The base versions of the header and row methods only report failure; a coder overrides the ones
// it supports.
int OsalImageInfo::ReadHeader(OsalImageHeader* /*header*/) { return kOsalImageHeaderError; }

int32_t OsalImageInfo::ReadRows(uint8_t* /*buffer*/, uint32_t /*size*/, const uint32_t* /*row_step*/) { return -1; }

int32_t OsalImageInfo::WriteRows(const uint8_t* /*bytes*/, uint32_t /*size*/) { return -1; }

// Reads sequentially from memory when there is no file, else from the file. A memory read is cut
// to what is left, so a short count or 0 means the end of the data, while -1 is kept for a file
// error.
int64_t OsalImageInfo::ReadInput(uint8_t* buffer, uint32_t count) {
  if (file_ == nullptr) {
    const uint32_t left = static_cast<uint32_t>(memory_end_ - memory_position_);
    const uint32_t n = count < left ? count : left;
    if (n != 0) std::memcpy(buffer, memory_position_, n);
    memory_position_ += n;
    return n;
  }
  uint32_t read = 0;
  if (OsalFileRead(file_, buffer, count, &read) == kOsalIoError) return -1;
  return read;
}

uint32_t OsalImageInfo::RowsThatFit(uint32_t size, const uint32_t* row_step, uint32_t rows_left) const {
  // The stride stays 0 until SetLayout runs; this test also keeps the division below from dividing
  // by zero.
  if (stride_ <= 0) return 0;
  const uint32_t stride = static_cast<uint32_t>(stride_);
  uint32_t rows = size / stride;
  if (rows > rows_left) rows = rows_left;
  // A step no larger than the stride changes nothing here. At least one row fits at this point, so
  // size - stride cannot wrap below zero.
  if (row_step != nullptr && rows > 0 && *row_step > stride) {
    // The last row must end inside the buffer: (rows - 1) x step + stride <= size.
    const uint32_t by_step = (size - stride) / *row_step + 1;
    // With stride 100, step 150 and size 400, the plain division gives 4 rows, but 300 / 150 + 1
    // allows 3: the last starts at 300 and ends at 400.
    if (rows > by_step) rows = by_step;
  }
  return rows;
}

void OsalImageInfo::SetLayout(uint32_t width, uint32_t height, uint8_t channels) {
  width_ = width;
  height_ = height;
  channels_ = channels;
  // The stride follows the pixel format, not the channel count, and has no padding: 100 pixels
  // take 200 bytes in RGB565 and 400 in the other formats.
  stride_ = static_cast<int32_t>(width * (format_ == kOsalImageRgb565 ? 2u : 4u));
}

void OsalImageInfo::FillHeader(OsalImageHeader* header) const {
  header->width = width_;
  header->height = height_;
  header->channels = channels_;
  header->stride = stride_;
  header->format = format_;
}

OsalImageInfo* OsalImageOpenMemory(const uint8_t* bytes, uint32_t length, int32_t format) {
  if (bytes == nullptr || !IsFormat(format)) return nullptr;
  OsalImageInfo* image = nullptr;
  if (IsPng(bytes, length)) {
    image = OsalPngReadInfo::Create(bytes, length, nullptr, format);
  } else if (IsJpeg(bytes, length)) {
    image = OsalJpegReadInfo::Create(bytes, length, nullptr, format);
  }
  return image;
}

OsalImageInfo* OsalImageOpenFile(const char* path, int32_t format) {
  if (path == nullptr || !IsFormat(format)) return nullptr;
  OsalFile* file = OsalFileOpen(path, kOsalFileModeRead | kOsalFileModeBinary, 0);
  if (file == nullptr) return nullptr;
  uint8_t start[8] = {0};
  uint32_t read = 0;
  OsalFileRead(file, start, sizeof(start), &read);
  // The coder must see the stream from its first byte, signature included. If rewinding fails, a
  // zero count makes both format tests fail, so the file is closed and null returned.
  if (OsalFileSeek(file, kOsalFileSeekStart, 0) != 0) read = 0;
  OsalImageInfo* image = nullptr;
  if (IsPng(start, read)) {
    image = OsalPngReadInfo::Create(nullptr, 0, file, format);
  } else if (IsJpeg(start, read)) {
    image = OsalJpegReadInfo::Create(nullptr, 0, file, format);
  } else {
    OsalFileClose(file);
  }
  return image;  // a reader that could not be made has closed the file
}

int OsalImageReadHeader(OsalImageInfo* image, OsalImageHeader* header) {
  if (image == nullptr || header == nullptr) return kOsalImageHeaderError;
  return image->ReadHeader(header);
}

int32_t OsalImageRead(OsalImageInfo* image, uint8_t* buffer, uint32_t size, const uint32_t* row_step) {
  if (image == nullptr || buffer == nullptr) return -1;
  return image->ReadRows(buffer, size, row_step);
}

OsalImageInfo* OsalImageCreatePng(const char* path, OsalImageHeader* header) {
  // Checked before the file is opened, so a rejected call leaves the path untouched.
  if (path == nullptr || header == nullptr || !IsFormat(header->format)) return nullptr;
  OsalFile* file = OsalFileOpen(path, kOsalFileModeWrite | kOsalFileModeBinary, 1);
  if (file == nullptr) return nullptr;
  return OsalPngWriteInfo::Create(file, header);
}

int OsalImageWrite(OsalImageInfo* image, const uint8_t* bytes, uint32_t size) {
  if (image == nullptr || bytes == nullptr) return 1;
  // Only a write that takes the full size counts as success; a partial count gives 1, as an error
  // does.
  return image->WriteRows(bytes, size) == static_cast<int32_t>(size) ? 0 : 1;
}

void OsalImageClose(OsalImageInfo* image) { delete image; }
