// The image classes behind osal_image.h: the PNG reader and writer on libpng
// and the JPEG reader on libjpeg. Internal to the layer's image library.
//
// Each Create builds the object and its coder structures; when that fails
// the object is destroyed (closing a file it was given) and the answer is
// null. Error recovery is setjmp/longjmp: every operation that calls into a
// coder sets its jump point first, and only plain data (members, raw
// buffers freed by the destructor) lives across it.
#ifndef OSAL_OSAL_IMAGE_CODERS_H_
#define OSAL_OSAL_IMAGE_CODERS_H_

#include <png.h>
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>

#include <jpeglib.h>

#include "osal/osal_image.h"

// The RGB565 value of an 8-bit colour: red's top 5 bits, green's top 6,
// blue's top 5.
inline uint16_t OsalImagePackRgb565(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>((red >> 3) << 11 | (green >> 2) << 5 | (blue >> 3));
}

class OsalPngReadInfo : public OsalImageInfo {
 public:
  // Whole-image buffers of interlaced sources are limited to this many
  // bytes; a larger interlaced image fails to read.
  static constexpr uint64_t kMaxInterlacedBytes = 256u << 20;

  static OsalImageInfo* Create(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format);
  ~OsalPngReadInfo() override;

  int ReadHeader(OsalImageHeader* header) override;
  int32_t ReadRows(uint8_t* buffer, uint32_t size, const uint32_t* row_step) override;

 private:
  OsalPngReadInfo(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format);
  // The next decoded RGBA or ARGB row: into `destination`, or for an
  // interlaced source from its whole-image buffer (then `destination` is not
  // written and the row is returned).
  const uint8_t* NextRow(uint8_t* destination);

  png_structp png_;
  png_infop info_;
  uint8_t* row_;           // one RGBA row for the RGB565 conversion
  uint8_t* image_;         // whole decoded image of an interlaced source
  png_bytep* row_pointers_;
  uint32_t rows_read_;
  bool header_read_;
  bool interlaced_;
};

class OsalPngWriteInfo : public OsalImageInfo {
 public:
  static OsalImageInfo* Create(OsalFile* file, OsalImageHeader* header);
  // Ends the PNG (IEND) when every row was written, then frees and closes.
  ~OsalPngWriteInfo() override;

  int32_t WriteRows(const uint8_t* bytes, uint32_t size) override;

 private:
  OsalPngWriteInfo(OsalFile* file, int32_t format);

  png_structp png_;
  png_infop info_;
  uint8_t* row_;  // width x 4 bytes: an RGB565 row expanded to RGBA
  uint32_t rows_written_;
  bool failed_;
};

class OsalJpegReadInfo : public OsalImageInfo {
 public:
  static constexpr uint32_t kFileBufferSize = 4096;
  // Decoder memory (coefficient buffers of progressive images and the like)
  // is limited to this many bytes; a header asking for more fails the read.
  static constexpr long kMaxDecoderMemory = 128L << 20;

  static OsalImageInfo* Create(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format);
  ~OsalJpegReadInfo() override;

  int ReadHeader(OsalImageHeader* header) override;
  int32_t ReadRows(uint8_t* buffer, uint32_t size, const uint32_t* row_step) override;

 private:
  struct ErrorManager {
    jpeg_error_mgr manager;  // first: libjpeg sees only this part
    jmp_buf jump;
  };

  OsalJpegReadInfo(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format);

  static void ErrorExit(j_common_ptr common);
  static void InitSource(j_decompress_ptr decompressor);
  static boolean FillInputBuffer(j_decompress_ptr decompressor);
  static void SkipInputData(j_decompress_ptr decompressor, long count);
  static void TermSource(j_decompress_ptr decompressor);

  jpeg_decompress_struct decompressor_;
  ErrorManager error_;
  JSAMPARRAY row_;  // one RGB row for the RGB565 packing, from the decompressor's image pool
  jpeg_source_mgr source_;
  JOCTET file_buffer_[kFileBufferSize];
  bool start_of_file_;
  bool created_;
  bool header_read_;
  const uint8_t* memory_;
  uint32_t memory_length_;
};

#endif  // OSAL_OSAL_IMAGE_CODERS_H_
