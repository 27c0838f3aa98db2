// Test-kit PNG and JPEG writers.
#include "tools/testkit/images/image_writers.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

namespace testkit {

namespace {

// Writes the value most significant byte first, the order PNG uses for its lengths, sizes and
// checksums: 258 becomes 0, 0, 1, 2.
void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

// The length field counts the data alone, while the CRC covers the type and the data, so the two
// are joined in `body` first. Empty data is valid: IEND gets length 0 and a CRC over its four type
// bytes.
void AppendChunk(std::vector<uint8_t>* out, const char type[4], const std::vector<uint8_t>& data) {
  AppendU32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out->insert(out->end(), body.begin(), body.end());
  AppendU32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace

PngWriter::PngWriter(uint32_t width, uint32_t height, uint8_t color_type, uint8_t depth)
    : width_(width), height_(height), color_type_(color_type), depth_(depth) {}

// Build reads RowBytes() bytes for each row without checking, so `samples` must hold at least
// RowBytes() times the height.
PngWriter& PngWriter::SetSamples(const std::vector<uint8_t>& samples) {
  samples_ = samples;
  return *this;
}

PngWriter& PngWriter::SetPalette(const std::vector<uint8_t>& rgb) {
  palette_ = rgb;
  return *this;
}

PngWriter& PngWriter::SetTransparency(const std::vector<uint8_t>& bytes) {
  transparency_ = bytes;
  return *this;
}

PngWriter& PngWriter::SetInterlaced(bool interlaced) {
  interlaced_ = interlaced;
  return *this;
}

uint32_t PngWriter::Channels() const {
  switch (color_type_) {
    case kRgb:
      return 3;
    case kGreyAlpha:
      return 2;
    case kRgba:
      return 4;
    default:
      return 1;
  }
}

// Rounds the row's bits up to whole bytes: 10 grey pixels of depth 1 are 10 bits, so (10 + 7) / 8
// = 2 bytes. The sum is made in 32 bits and must fit there.
uint32_t PngWriter::RowBytes() const { return (width_ * Channels() * depth_ + 7) / 8; }

void PngWriter::AppendScanlines(uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy, std::vector<uint8_t>* out) const {
  const uint32_t pixel_bytes = Channels() * depth_ / 8;  // whole bytes when dx > 1
  // Sub looks back one whole pixel, or one byte when a pixel is smaller: 6 for 16-bit RGB, 1 for
  // 1-bit grey.
  const uint32_t filter_distance = pixel_bytes > 0 ? pixel_bytes : 1;
  uint32_t line = 0;
  for (uint32_t y = y0; y < height_; y += dy, ++line) {
    std::vector<uint8_t> row;
    // Whole rows are copied as packed, which is why small depths work here but not in the
    // pixel-picking branch. `x0` is not used, so a caller passing `dx` 1 must pass `x0` 0.
    if (dx == 1) {
      row.assign(samples_.begin() + static_cast<long>(y) * RowBytes(),
                 samples_.begin() + static_cast<long>(y + 1) * RowBytes());
    } else {
      for (uint32_t x = x0; x < width_; x += dx) {
        const uint8_t* pixel = samples_.data() + static_cast<size_t>(y) * RowBytes() + x * pixel_bytes;
        row.insert(row.end(), pixel, pixel + pixel_bytes);
      }
    }
    if (row.empty()) return;  // a pass without pixels has no scanlines
    // `line` restarts with each call, so every Adam7 pass begins with an unfiltered row.
    const uint8_t filter = line % 2;  // 0 None, 1 Sub
    out->push_back(filter);
    for (size_t i = 0; i < row.size(); ++i) {
      // `row` keeps the unfiltered bytes, so the difference is taken from the original left
      // neighbour. It wraps modulo 256: 5 after 250 is stored as 11.
      const uint8_t left = filter == 1 && i >= filter_distance ? row[i - filter_distance] : 0;
      out->push_back(static_cast<uint8_t>(row[i] - left));
    }
  }
}

std::vector<uint8_t> PngWriter::Build() const {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  AppendU32(&header, width_);
  AppendU32(&header, height_);
  header.insert(header.end(), {depth_, color_type_, 0, 0, static_cast<uint8_t>(interlaced_ ? 1 : 0)});
  AppendChunk(&out, "IHDR", header);
  // PNG wants the palette before tRNS, and both before IDAT.
  if (!palette_.empty()) AppendChunk(&out, "PLTE", palette_);
  if (!transparency_.empty()) AppendChunk(&out, "tRNS", transparency_);
  std::vector<uint8_t> raw;
  if (interlaced_) {
    // Each entry is x0, y0, dx, dy. On an 8 x 8 image the passes take 1, 1, 2, 4, 8, 16 and 32
    // pixels, 64 together.
    const uint32_t passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& pass : passes) AppendScanlines(pass[0], pass[1], pass[2], pass[3], &raw);
  } else {
    AppendScanlines(0, 0, 1, 1, &raw);
  }
  // `packed_size` goes in as the buffer's capacity and comes back as the bytes used, hence the
  // resize after compressing.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6);
  packed.resize(packed_size);
  AppendChunk(&out, "IDAT", packed);
  AppendChunk(&out, "IEND", {});
  return out;
}

std::vector<uint8_t> WriteJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples,
                               int quality, bool progressive) {
  jpeg_compress_struct compressor;
  jpeg_error_mgr errors;
  // The error manager must be in place before jpeg_create_compress, which may already report
  // through it.
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&compressor, &buffer, &size);
  compressor.image_width = width;
  compressor.image_height = height;
  compressor.input_components = components;
  compressor.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality and progression
  // come after, or the defaults would overwrite them.
  jpeg_set_defaults(&compressor);
  jpeg_set_quality(&compressor, quality, TRUE);
  if (progressive) jpeg_simple_progression(&compressor);
  jpeg_start_compress(&compressor, TRUE);
  while (compressor.next_scanline < height) {
    JSAMPROW row = const_cast<JSAMPROW>(samples.data() + static_cast<size_t>(compressor.next_scanline) * width *
                                                            static_cast<uint32_t>(components));
    jpeg_write_scanlines(&compressor, &row, 1);
  }
  jpeg_finish_compress(&compressor);
  jpeg_destroy_compress(&compressor);
  // The buffer was allocated by libjpeg and is not freed by jpeg_destroy_compress, so it is copied
  // and then freed here.
  std::vector<uint8_t> out(buffer, buffer + size);
  free(buffer);
  return out;
}

}  // namespace testkit
