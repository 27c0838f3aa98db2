/*
 * Writes a block of RGB bytes to a PNG file through libpng, with the attribution placed ahead of
 * the picture rows.
 */
#include "tools/kj8host/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace kj8host {

bool WriteRgbPng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& pixels,
                 const std::string& attribution) {
  // Widened before multiplying: 40000 x 40000 x 3 is 4,800,000,000, too large for 32 bits.
  if (pixels.size() < static_cast<size_t>(width) * height * 3) return false;
  FILE* volatile out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // setjmp answers 0 at first; a later libpng error jumps back here with another value, so this
  // one branch cleans up after all of them.
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_text text[1];
  text[0].compression = PNG_TEXT_COMPRESSION_NONE;
  text[0].key = const_cast<char*>("Copyright");
  text[0].text = const_cast<char*>(attribution.c_str());
  text[0].text_length = attribution.size();
  png_set_text(png, info, text, 1);
  png_write_info(png, info);
  for (uint32_t row = 0; row < height; ++row) {
    png_write_row(png, const_cast<uint8_t*>(&pixels[static_cast<size_t>(row) * width * 3]));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Closing flushes what stdio still buffers, so a full disk may show only here.
  return std::fclose(out) == 0;
}

}  // namespace kj8host
