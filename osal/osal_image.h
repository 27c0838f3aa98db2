// Images of the operating-system layer: PNG and JPEG decoding from memory or
// from files into one of three pixel layouts, and PNG writing row by row
// (the point-of-interest layer decodes its textures from memory; the
// renderer's 2D raster target is written as a PNG file). libpng and
// libjpeg do the coding, each behind a small class under OsalImageInfo.
//
// Pixel formats:
//   kOsalImageRgb565  one 16-bit value per pixel, red in the top 5 bits,
//                     green in the middle 6, blue in the low 5;
//   kOsalImageArgb    four bytes per pixel: alpha, red, green, blue;
//   kOsalImageRgba    four bytes per pixel: red, green, blue, alpha.
// Every source becomes 8-bit RGB with alpha: 16-bit samples keep their high
// byte, palettes and small depths are expanded, grey is copied into red,
// green and blue, transparency (tRNS) becomes alpha, and a source without
// alpha gets 0xFF. Interlaced PNGs are decoded whole on the first read and
// handed out row by row like the others. JPEG sources are grey or colour
// (CMYK and YCCK are refused at the header).
//
// Calling order: open (memory or file), ReadHeader, then Read until every
// row has come; CreatePng, Write until every row has gone, Close. Close
// destroys any image object; after a failure the object stays closable.
// libpng and libjpeg report errors by jumping back into the operation in
// progress; no C++ object with a destructor lives in the frames they cross.
//
// Results follow the layer's convention (0 success, 1 failure, null);
// nothing here writes log records (libjpeg prints its own messages on
// stderr). An image object is used by one thread at a time.
#ifndef OSAL_OSAL_IMAGE_H_
#define OSAL_OSAL_IMAGE_H_

#include <stdint.h>

#include "osal/osal_file.h"

enum { kOsalImageRgb565 = 0, kOsalImageArgb = 1, kOsalImageRgba = 2 };

// ReadHeader results.
enum { kOsalImageHeaderRead = 0, kOsalImageHeaderError = 1, kOsalImageHeaderUnreadable = 2 };

struct OsalImageHeader {
  uint32_t width;
  uint32_t height;
  uint8_t channels;  // 4 once alpha is part of the decoded rows, else 3; not set for JPEG
  int32_t stride;    // bytes per row: width x 2 for RGB565, width x 4 otherwise
  int32_t format;    // kOsalImage*
};

// The base of the image readers and writers: where the coded bytes come
// from (memory or a file it owns) and the decoded layout.
class OsalImageInfo {
 public:
  OsalImageInfo(const uint8_t* bytes, uint32_t length, OsalFile* file, int32_t format);
  virtual ~OsalImageInfo();
  OsalImageInfo(const OsalImageInfo&) = delete;
  OsalImageInfo& operator=(const OsalImageInfo&) = delete;

  // kOsalImageHeaderRead (header filled), kOsalImageHeaderError, or
  // kOsalImageHeaderUnreadable (no image header found). The base: error.
  virtual int ReadHeader(OsalImageHeader* header);
  // Decodes whole rows into `buffer` (`size` bytes), the next row
  // `*row_step` bytes further when a step is given, else one stride. As
  // many rows as fit, of those not yet read; with a step the last row ends
  // inside the buffer. Returns rows x stride, or -1. The base: -1.
  virtual int32_t ReadRows(uint8_t* buffer, uint32_t size, const uint32_t* row_step);
  // Encodes `size` bytes of whole rows; returns `size` or -1. The base: -1.
  virtual int32_t WriteRows(const uint8_t* bytes, uint32_t size);

  // Reads coded bytes from memory or the file: the count delivered, which
  // is below `count` only at the end of the input; -1 on a file error.
  int64_t ReadInput(uint8_t* buffer, uint32_t count);

 protected:
  // Rows `ReadRows` may produce into `size` bytes at one stride or `step`.
  uint32_t RowsThatFit(uint32_t size, const uint32_t* row_step, uint32_t rows_left) const;
  void SetLayout(uint32_t width, uint32_t height, uint8_t channels);
  void FillHeader(OsalImageHeader* header) const;

  const uint8_t* memory_position_;
  const uint8_t* memory_end_;
  OsalFile* file_;
  uint32_t width_;
  uint32_t height_;
  uint8_t channels_;
  int32_t stride_;
  int32_t format_;
};

// A PNG reader over memory or an owned file; null when the input does not
// start like a PNG (or a JPEG) or the coder cannot be made.
OsalImageInfo* OsalImageOpenMemory(const uint8_t* bytes, uint32_t length, int32_t format);
OsalImageInfo* OsalImageOpenFile(const char* path, int32_t format);
int OsalImageReadHeader(OsalImageInfo* image, OsalImageHeader* header);
int32_t OsalImageRead(OsalImageInfo* image, uint8_t* buffer, uint32_t size, const uint32_t* row_step);
// Creates `path` (and its directories) and writes the PNG header for the
// header's width, height and format (8-bit RGBA in the file); fills the
// header's stride. Null when a step fails.
OsalImageInfo* OsalImageCreatePng(const char* path, OsalImageHeader* header);
// 0 when every byte was taken, else 1.
int OsalImageWrite(OsalImageInfo* image, const uint8_t* bytes, uint32_t size);
// Destroys a reader or writer (a writer that took every row ends its PNG
// first); null is ignored.
void OsalImageClose(OsalImageInfo* image);

#endif  // OSAL_OSAL_IMAGE_H_
