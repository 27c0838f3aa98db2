// JPEG reading on libjpeg.
#include <cstring>
#include <new>

#include <jerror.h>

#include "osal/osal_image_coders.h"

// The same bytes go to the base and to memory_ with memory_length_, because Create gives a memory
// source to libjpeg whole while file input passes through ReadInput.
OsalJpegReadInfo::OsalJpegReadInfo(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format)
    : OsalImageInfo(bytes, length, file, format),
      decompressor_(),
      error_(),
      row_(nullptr),
      source_(),
      start_of_file_(true),
      created_(false),
      header_read_(false),
      memory_(bytes),
      memory_length_(length) {}

// created_ is set after jpeg_create_decompress has returned, so a half-made decompressor is not
// destroyed here. Destroying it also frees row_, which comes from its image pool.
OsalJpegReadInfo::~OsalJpegReadInfo() {
  if (created_) jpeg_destroy_decompress(&decompressor_);
}

// Takes the place of libjpeg's default handler, which would end the process. The cast back to
// ErrorManager holds only while manager is its first member.
void OsalJpegReadInfo::ErrorExit(j_common_ptr common) {
  (*common->err->output_message)(common);
  longjmp(reinterpret_cast<ErrorManager*>(common->err)->jump, 1);
}

void OsalJpegReadInfo::InitSource(j_decompress_ptr decompressor) {
  static_cast<OsalJpegReadInfo*>(decompressor->client_data)->start_of_file_ = true;
}

// Refills file_buffer_ with up to 4096 bytes or jumps out through ERREXIT. It has no other result
// than TRUE, so libjpeg never suspends on a file source.
boolean OsalJpegReadInfo::FillInputBuffer(j_decompress_ptr decompressor) {
  OsalJpegReadInfo* self = static_cast<OsalJpegReadInfo*>(decompressor->client_data);
  int64_t count = self->ReadInput(self->file_buffer_, kFileBufferSize);
  if (count < 0) ERREXIT(decompressor, JERR_FILE_READ);
  if (count == 0) {
    // An input without a single byte is an error, while an end after some data is answered with an
    // end marker below.
    if (self->start_of_file_) ERREXIT(decompressor, JERR_INPUT_EMPTY);
    // A file cut short: end the image here and decode what came.
    WARNMS(decompressor, JWRN_JPEG_EOF);
    self->file_buffer_[0] = 0xFF;
    self->file_buffer_[1] = JPEG_EOI;
    count = 2;
  }
  self->source_.next_input_byte = self->file_buffer_;
  self->source_.bytes_in_buffer = static_cast<size_t>(count);
  self->start_of_file_ = false;
  return TRUE;
}

// Skips across refills: with 1000 bytes buffered and a count of 5000, the loop uses up the 1000,
// refills 4096 and then moves on by 4000, leaving 96. Past the end of the file each refill still
// brings two bytes, so the loop ends.
void OsalJpegReadInfo::SkipInputData(j_decompress_ptr decompressor, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = decompressor->src;
  while (count > static_cast<long>(source->bytes_in_buffer)) {
    count -= static_cast<long>(source->bytes_in_buffer);
    FillInputBuffer(decompressor);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

void OsalJpegReadInfo::TermSource(j_decompress_ptr /*decompressor*/) {}

OsalImageInfo* OsalJpegReadInfo::Create(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format) {
  OsalJpegReadInfo* image = new (std::nothrow) OsalJpegReadInfo(bytes, length, file, format);
  if (image == nullptr) {
    // No object exists yet to own the file, so it is closed here; later failures delete the image
    // instead.
    if (file != nullptr) OsalFileClose(file);
    return nullptr;
  }
  image->decompressor_.err = jpeg_std_error(&image->error_.manager);
  image->error_.manager.error_exit = ErrorExit;
  // The jump point comes before jpeg_create_decompress, which can already fail. The pointer
  // `image` is not changed after it, so its value still holds after a jump.
  if (setjmp(image->error_.jump)) {
    delete image;
    return nullptr;
  }
  jpeg_create_decompress(&image->decompressor_);
  image->created_ = true;
  image->decompressor_.client_data = image;
  image->decompressor_.mem->max_memory_to_use = kMaxDecoderMemory;
  if (file == nullptr) {
    jpeg_mem_src(&image->decompressor_, image->memory_, image->memory_length_);
  } else {
    image->source_.init_source = InitSource;
    image->source_.fill_input_buffer = FillInputBuffer;
    image->source_.skip_input_data = SkipInputData;
    image->source_.resync_to_restart = jpeg_resync_to_restart;
    image->source_.term_source = TermSource;
    // An empty buffer makes libjpeg call FillInputBuffer for its first byte.
    image->source_.bytes_in_buffer = 0;
    image->source_.next_input_byte = nullptr;
    image->decompressor_.src = &image->source_;
  }
  return image;
}

int OsalJpegReadInfo::ReadHeader(OsalImageHeader* header) {
  if (header_read_) return kOsalImageHeaderError;
  if (setjmp(error_.jump)) return kOsalImageHeaderError;
  if (jpeg_read_header(&decompressor_, TRUE) != JPEG_HEADER_OK) return kOsalImageHeaderError;
  // Grey and colour sources come out as RGB; four-component ones are refused.
  if (decompressor_.jpeg_color_space == JCS_CMYK || decompressor_.jpeg_color_space == JCS_YCCK) {
    return kOsalImageHeaderError;
  }
  // ARGB and RGBA rows come straight out of libjpeg-turbo's colour
  // conversion (alpha 0xFF); RGB565 is packed from RGB rows.
  decompressor_.out_color_space = format_ == kOsalImageRgba ? JCS_EXT_RGBA
                                  : format_ == kOsalImageArgb ? JCS_EXT_ARGB
                                                              : JCS_RGB;
  // For a progressive file this call reads all scans, so damage far into the data can already fail
  // ReadHeader.
  jpeg_start_decompress(&decompressor_);
  if (decompressor_.output_components != (format_ == kOsalImageRgb565 ? 3 : 4)) return kOsalImageHeaderError;
  if (format_ == kOsalImageRgb565) {
    row_ = (*decompressor_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&decompressor_), JPOOL_IMAGE,
                                              decompressor_.output_width * 3, 1);
  }
  const uint8_t channels = header->channels;  // the JPEG reader leaves it as it was
  SetLayout(decompressor_.output_width, decompressor_.output_height, 3);
  FillHeader(header);
  header->channels = channels;
  // Set last, so that ReadRows refuses to run until the steps above have succeeded.
  header_read_ = true;
  return kOsalImageHeaderRead;
}

// The result counts pixel bytes without the gaps of a step. At width 100 in RGB565 the stride is
// 200: a 1000-byte buffer takes 5 rows and returns 1000, but with a step of 256 it takes 4 rows
// and returns 800.
int32_t OsalJpegReadInfo::ReadRows(uint8_t* buffer, uint32_t size, const uint32_t* row_step) {
  if (!header_read_) return -1;
  const uint32_t rows = RowsThatFit(size, row_step, decompressor_.output_height - decompressor_.output_scanline);
  if (setjmp(error_.jump)) return -1;
  // Taken after the jump point, so no value of it lives across the jump.
  const size_t step = row_step != nullptr ? *row_step : static_cast<uint32_t>(stride_);
  uint32_t done = 0;
  while (done < rows) {
    uint8_t* out = buffer + done * step;
    if (format_ != kOsalImageRgb565) {
      JSAMPROW row = out;
      if (jpeg_read_scanlines(&decompressor_, &row, 1) != 1) break;
    } else {
      if (jpeg_read_scanlines(&decompressor_, row_, 1) != 1) break;
      const uint8_t* rgb = row_[0];
      for (uint32_t x = 0; x < width_; ++x, rgb += 3) {
        const uint16_t value = OsalImagePackRgb565(rgb[0], rgb[1], rgb[2]);
        std::memcpy(out + 2 * x, &value, 2);
      }
    }
    ++done;
  }
  return static_cast<int32_t>(done * static_cast<uint32_t>(stride_));
}
