// PNG reading and writing on libpng.
#include <cstdlib>
#include <cstring>
#include <new>

#include "osal/osal_image_coders.h"

namespace {

// libpng's error callback: back to the jump point of the operation.
[[noreturn]] void PngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }

// Installed so that libpng does not fall back on its default handler, which prints warnings to
// stderr.
void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// libpng expects exactly `length` bytes, so a short count at the end of the input is an error; a
// truncated PNG fails where a truncated JPEG file is still decoded. The length check comes first
// because ReadInput takes a 32-bit count.
void PngRead(png_structp png, png_bytep data, png_size_t length) {
  OsalImageInfo* image = static_cast<OsalImageInfo*>(png_get_io_ptr(png));
  if (length > UINT32_MAX || image->ReadInput(data, static_cast<uint32_t>(length)) != static_cast<int64_t>(length)) {
    png_error(png, "error reading file");
  }
}


// The io pointer is the OsalFile itself here, while the reader registers its image object.
// png_error does not return, so a failed write leaves through the jump point of the running
// operation.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  OsalFile* file = static_cast<OsalFile*>(png_get_io_ptr(png));
  if (length > UINT32_MAX || OsalFileWrite(file, data, static_cast<uint32_t>(length), nullptr) != kOsalIoComplete) {
    png_error(png, "error writing file");
  }
}

void PngFlush(png_structp png) {
  if (OsalFileFlush(static_cast<OsalFile*>(png_get_io_ptr(png))) != 0) png_error(png, "error flushing file");
}

// Writes `width` RGB565 values (native byte order) from RGBA pixels.
void RgbaToRgb565(const uint8_t* rgba, uint32_t width, uint8_t* out) {
  // Alpha is dropped. Red 255, green 128 and blue 0 become 31, 32 and 0, packed as 0xFC00.
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* pixel = rgba + 4 * x;
    const uint16_t value = OsalImagePackRgb565(pixel[0], pixel[1], pixel[2]);
    std::memcpy(out + 2 * x, &value, 2);
  }
}

}  // namespace

// --- Reading

OsalPngReadInfo::OsalPngReadInfo(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format)
    : OsalImageInfo(bytes, length, file, format),
      png_(nullptr),
      info_(nullptr),
      row_(nullptr),
      image_(nullptr),
      row_pointers_(nullptr),
      rows_read_(0),
      header_read_(false),
      interlaced_(false) {}

// Either structure may be missing after a failed Create, so both are checked; the buffers may
// still be null, which free accepts.
OsalPngReadInfo::~OsalPngReadInfo() {
  if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  std::free(row_);
  std::free(image_);
  std::free(row_pointers_);
}

OsalImageInfo* OsalPngReadInfo::Create(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format) {
  OsalPngReadInfo* image = new (std::nothrow) OsalPngReadInfo(bytes, length, file, format);
  if (image == nullptr) {
    // Without an object nothing owns the file yet, so it is closed here.
    if (file != nullptr) OsalFileClose(file);
    return nullptr;
  }
  // libpng refuses a version string other than its own major and minor
  // version, so the one it was built with is passed.
  image->png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, image, PngError, PngWarning);
  if (image->png_ != nullptr) image->info_ = png_create_info_struct(image->png_);
  // This also catches a failed png_create_read_struct, since info_ then keeps its null from the
  // constructor.
  if (image->info_ == nullptr) {
    delete image;
    return nullptr;
  }
  // The cast to the base class matters: PngRead turns the void pointer back into an OsalImageInfo,
  // so exactly that type has to go in.
  png_set_read_fn(image->png_, static_cast<OsalImageInfo*>(image), PngRead);
  return image;
}

// Collects the conversions that bring the source to four 8-bit channels, has libpng apply them to
// info_, and then reads the description again to confirm the result. Conversions must be requested
// between png_read_info and png_read_update_info.
int OsalPngReadInfo::ReadHeader(OsalImageHeader* header) {
  if (header_read_) return kOsalImageHeaderError;
  // Each operation sets its own jump point, because the frame of an earlier setjmp is gone once
  // that method has returned.
  if (setjmp(png_jmpbuf(png_))) return kOsalImageHeaderError;
  png_read_info(png_, info_);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int color = 0;
  int interlace = 0;
  if (png_get_IHDR(png_, info_, &width, &height, &depth, &color, &interlace, nullptr, nullptr) == 0) {
    return kOsalImageHeaderUnreadable;
  }
  if (depth > 8) png_set_strip_16(png_);  // keeps the high byte
  // Palette entries become RGB and small grey samples are scaled to 8 bits, so a 1-bit sample of 1
  // becomes 255.
  if (depth < 8 || color == PNG_COLOR_TYPE_PALETTE) png_set_expand(png_);
  // Transparency of palette, grey and RGB sources becomes a real alpha byte,
  // so the filler below does not apply to them.
  const bool transparency = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
  if (transparency) png_set_tRNS_to_alpha(png_);
  if ((color & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png_);
  const bool alpha = (color & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
  if (alpha) {
    if (format_ == kOsalImageArgb) png_set_swap_alpha(png_);
  } else {
    png_set_add_alpha(png_, 0xFF, format_ == kOsalImageArgb ? PNG_FILLER_BEFORE : PNG_FILLER_AFTER);
  }
  // libpng answers with the number of passes: 7 for an interlaced image, 1 otherwise.
  interlaced_ = png_set_interlace_handling(png_) > 1;
  png_read_update_info(png_, info_);
  // The row code relies on exactly four bytes per pixel, so any other outcome is refused before a
  // buffer is sized from it.
  if (png_get_IHDR(png_, info_, &width, &height, &depth, &color, &interlace, nullptr, nullptr) == 0 ||
      depth != 8 || png_get_rowbytes(png_, info_) != static_cast<png_size_t>(width) * 4) {
    return kOsalImageHeaderError;
  }
  // An added filler alpha counts as alpha in the updated colour type, so an opaque source reports
  // 4 as well.
  SetLayout(width, height, color == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3);
  if (format_ == kOsalImageRgb565) {
    // A decoded row takes width x 4 bytes but its RGB565 form only width x 2, so it cannot be
    // decoded straight into the caller's buffer.
    row_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * 4));
    if (row_ == nullptr) return kOsalImageHeaderError;
  }
  header_read_ = true;
  FillHeader(header);
  return kOsalImageHeaderRead;
}

// Does not advance rows_read_; the caller does that after using the row. For an interlaced source
// the result points into image_, which must have been filled before.
const uint8_t* OsalPngReadInfo::NextRow(uint8_t* destination) {
  if (interlaced_) return image_ + static_cast<size_t>(rows_read_) * width_ * 4;
  png_read_row(png_, destination, nullptr);
  return destination;
}

int32_t OsalPngReadInfo::ReadRows(uint8_t* buffer, uint32_t size, const uint32_t* row_step) {
  if (!header_read_) return -1;
  const uint32_t rows = RowsThatFit(size, row_step, height_ - rows_read_);
  const size_t row_bytes = static_cast<size_t>(width_) * 4;
  if (interlaced_ && image_ == nullptr && rows > 0) {
    // Interlaced rows only come out whole after the last pass.
    if (static_cast<uint64_t>(row_bytes) * height_ > kMaxInterlacedBytes) return -1;
    // The limit checked above also keeps this product within size_t on a 32-bit platform. An image
    // of 8192 x 8192 pixels needs exactly 256 MiB and still passes.
    image_ = static_cast<uint8_t*>(std::malloc(row_bytes * height_));
    row_pointers_ = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height_));
    if (image_ == nullptr || row_pointers_ == nullptr) return -1;
    for (uint32_t y = 0; y < height_; ++y) row_pointers_[y] = image_ + y * row_bytes;
    if (setjmp(png_jmpbuf(png_))) return -1;
    png_read_image(png_, row_pointers_);
  }
  if (setjmp(png_jmpbuf(png_))) return -1;
  // Taken after the jump point, so no value of it lives across the jump.
  const size_t step = row_step != nullptr ? *row_step : static_cast<uint32_t>(stride_);
  for (uint32_t i = 0; i < rows; ++i) {
    uint8_t* destination = buffer + i * step;
    if (format_ == kOsalImageRgb565) {
      RgbaToRgb565(NextRow(row_), width_, destination);
    } else {
      const uint8_t* row = NextRow(destination);
      // Only an interlaced row comes from elsewhere; other rows were decoded in place.
      if (row != destination) std::memcpy(destination, row, row_bytes);
    }
    // Kept across calls, so the next ReadRows goes on with the following row.
    ++rows_read_;
  }
  return static_cast<int32_t>(rows * static_cast<uint32_t>(stride_));
}

// --- Writing

OsalPngWriteInfo::OsalPngWriteInfo(OsalFile* file, int32_t format)
    : OsalImageInfo(nullptr, 0, file, format),
      png_(nullptr),
      info_(nullptr),
      row_(nullptr),
      rows_written_(0),
      failed_(false) {}

// The end chunk is written only for a complete image without an earlier failure. This body runs
// before the base destructor, so the file is still open for it.
OsalPngWriteInfo::~OsalPngWriteInfo() {
  if (png_ != nullptr) {
    if (!failed_ && info_ != nullptr && height_ != 0 && rows_written_ == height_) {
      if (setjmp(png_jmpbuf(png_)) == 0) png_write_end(png_, info_);
    }
    png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
  }
  std::free(row_);
}

OsalImageInfo* OsalPngWriteInfo::Create(OsalFile* file, OsalImageHeader* header) {
  OsalPngWriteInfo* image = new (std::nothrow) OsalPngWriteInfo(file, header->format);
  if (image == nullptr) {
    OsalFileClose(file);
    return nullptr;
  }
  image->png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, image, PngError, PngWarning);
  if (image->png_ != nullptr) image->info_ = png_create_info_struct(image->png_);
  if (image->info_ == nullptr) {
    delete image;
    return nullptr;
  }
  // From here on a libpng error lands in this branch. A width or height of zero does so too, as
  // png_set_IHDR rejects it.
  if (setjmp(png_jmpbuf(image->png_))) {
    image->failed_ = true;
    delete image;
    return nullptr;
  }
  png_set_write_fn(image->png_, file, PngWrite, PngFlush);
  png_set_IHDR(image->png_, image->info_, header->width, header->height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(image->png_, image->info_);
  if (header->format == kOsalImageArgb) png_set_swap_alpha(image->png_);  // ARGB in, RGBA in the file
  image->SetLayout(header->width, header->height, 4);
  image->row_ = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(header->width) * 4));
  if (image->row_ == nullptr) {
    image->failed_ = true;
    delete image;
    return nullptr;
  }
  header->stride = image->stride_;
  header->format = image->format_;
  return image;
}

// Takes whole rows only, and no more than are still missing. At a stride of 400, 1200 bytes are
// three rows, while 1000 bytes return -1; such a refusal leaves failed_ alone, so a correct call
// can follow.
int32_t OsalPngWriteInfo::WriteRows(const uint8_t* bytes, uint32_t size) {
  const uint32_t stride = static_cast<uint32_t>(stride_);
  if (failed_ || stride == 0 || size % stride != 0 || size / stride > height_ - rows_written_) return -1;
  const uint32_t rows = size / stride;
  if (setjmp(png_jmpbuf(png_))) {
    // The failure is permanent: later calls return -1 and the destructor leaves out the end chunk.
    failed_ = true;
    return -1;
  }
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t* row = bytes + static_cast<size_t>(i) * stride;
    if (format_ == kOsalImageRgb565) {
      for (uint32_t x = 0; x < width_; ++x) {
        uint16_t value;
        // Copied bytewise because the caller's rows need not be aligned for 16-bit access.
        std::memcpy(&value, row + 2 * x, 2);
        uint8_t* pixel = row_ + 4 * x;
        // The low bits are filled with zeros: 0xFC00 gives red 248, green 128 and blue 0.
        pixel[0] = static_cast<uint8_t>((value >> 11) << 3);
        pixel[1] = static_cast<uint8_t>(((value >> 5) & 63) << 2);
        pixel[2] = static_cast<uint8_t>((value & 31) << 3);
        pixel[3] = 255;
      }
      png_write_row(png_, row_);
    } else {
      png_write_row(png_, row);
    }
    ++rows_written_;
  }
  return static_cast<int32_t>(size);
}
