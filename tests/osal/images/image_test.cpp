// Images: PNG sources of every colour type and JPEG sources written at test
// time by Pillow, ImageMagick and cjpeg from pixels chosen here, read in all
// three pixel formats from memory and from files; row counts and row steps;
// refused and broken inputs; PNG writing checked by pngcheck, Pillow and
// ImageMagick.
#include "osal/osal_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tools/harness/scratch_dir.h"

namespace {

// One reference pixel with 8 bits per channel. Tests describe images as vectors of these, top row
// first, and Expected turns them into the bytes a given format should hold.
struct Rgba {
  uint8_t r, g, b, a;
};

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector, not an error, so a missing tool output shows
// up in the size or content checks that follow.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening truncates, so a test may write the same name repeatedly, as the loop over refused inputs
// does with "no_image".
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

// Runs a command line; its exit status (0 success).
int RunTool(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

// Returns what the command prints on standard output; its exit status is dropped, and a pipe that
// cannot be opened gives an empty string. Standard error is not captured, so a command that
// reports there has to redirect it itself.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The rows of `pixels` in a pixel format, packed at its stride.
Bytes Expected(const std::vector<Rgba>& pixels, int32_t format) {
  Bytes out;
  for (const Rgba& p : pixels) {
    if (format == kOsalImageRgb565) {
      // Low bits are cut off, not rounded, and alpha is lost. The pixel (60, 205, 97) becomes 7,
      // 51 and 12, packed as 0x3E6C and stored as the bytes 6C 3E.
      const uint16_t v = static_cast<uint16_t>((p.r >> 3) << 11 | (p.g >> 2) << 5 | (p.b >> 3));
      out.push_back(static_cast<uint8_t>(v));  // native little-endian
      out.push_back(static_cast<uint8_t>(v >> 8));
    } else if (format == kOsalImageArgb) {
      out.insert(out.end(), {p.a, p.r, p.g, p.b});
    } else {
      out.insert(out.end(), {p.r, p.g, p.b, p.a});
    }
  }
  return out;
}

uint32_t BytesPerPixel(int32_t format) { return format == kOsalImageRgb565 ? 2 : 4; }

// Reads every row of an opened image in one call; the header's fields go to
// `header`.
Bytes ReadAll(OsalImageInfo* image, OsalImageHeader* header) {
  // Every failure, from a null image to a short read, gives an empty vector, which then differs
  // from the non-empty rows a test expects. The header has to be read first, because its stride
  // and height size the buffer. The null last argument asks for rows packed without gaps.
  if (image == nullptr) return {};
  if (OsalImageReadHeader(image, header) != kOsalImageHeaderRead) return {};
  Bytes rows(static_cast<size_t>(header->stride) * header->height);
  const int32_t got = OsalImageRead(image, rows.data(), static_cast<uint32_t>(rows.size()), nullptr);
  if (got != static_cast<int32_t>(rows.size())) return {};
  return rows;
}

// Opens, reads and closes in one go, so the file's bytes outlive the reader. A failed open passes
// null through both ReadAll and OsalImageClose; the test of refused inputs also closes a null
// image directly.
Bytes DecodeMemory(const Bytes& file, int32_t format, OsalImageHeader* header) {
  OsalImageInfo* image = OsalImageOpenMemory(file.data(), static_cast<uint32_t>(file.size()), format);
  Bytes rows = ReadAll(image, header);
  OsalImageClose(image);
  return rows;
}

Bytes DecodeFile(const std::string& path, int32_t format, OsalImageHeader* header) {
  OsalImageInfo* image = OsalImageOpenFile(path.c_str(), format);
  Bytes rows = ReadAll(image, header);
  OsalImageClose(image);
  return rows;
}

// Parses binary PPM (P6) or PGM (P5, grey copied into three channels).
bool ParsePnm(const Bytes& file, uint32_t* width, uint32_t* height, Bytes* rgb) {
  // Only the first 64 bytes are parsed as text, enough for the short headers used here, so the
  // binary pixels are not copied into the stream as a whole.
  std::string head(file.begin(), file.begin() + std::min<size_t>(file.size(), 64));
  std::istringstream in(head);
  std::string magic;
  uint32_t max = 0;
  in >> magic >> *width >> *height >> max;
  if ((magic != "P6" && magic != "P5") || max != 255) return false;
  // After the maximum value exactly one whitespace byte precedes the pixels, and a pixel may
  // itself look like whitespace, so one byte is skipped instead of all blanks. For "P6", "23 17"
  // and "255" on three lines the stream stands at 12 and the pixels start at 13.
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  const size_t count = static_cast<size_t>(*width) * *height;
  rgb->clear();
  for (size_t i = 0; i < count; ++i) {
    if (magic == "P6") {
      rgb->insert(rgb->end(), {file[start + 3 * i], file[start + 3 * i + 1], file[start + 3 * i + 2]});
    } else {
      rgb->insert(rgb->end(), {file[start + i], file[start + i], file[start + i]});
    }
  }
  return true;
}

// JPEG has no alpha, so each pixel becomes opaque. The loop bound drops an incomplete triple at
// the end instead of reading past it.
std::vector<Rgba> FromRgb(const Bytes& rgb) {
  std::vector<Rgba> out;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back({rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return out;
}

// Gives each test its own directory for sources, scripts and outputs. GoogleTest builds a new
// fixture object per test, so file names need to be distinct only within one test.
class ImageTest : public ::testing::Test {
 protected:
  ImageTest() : dir_("osal_images_") {}

  std::string Path(const std::string& name) const { return dir_.File(name); }

  // Runs a Pillow script with `raw` in the file named by the variable raw
  // and the output path in out.
  bool Pillow(const std::string& name, const Bytes& raw, const std::string& body) {
    // The body runs at the top level of the script, so its lines must not be indented. The pixels
    // travel through a file, which keeps arbitrary bytes out of the script text. The result is
    // true only if Python exits with 0.
    WriteFile(Path(name + ".raw"), raw);
    const std::string script = "from PIL import Image\nraw = open(r'" + Path(name + ".raw") +
                               "', 'rb').read()\nout = r'" + Path(name) + "'\n" + body + "\n";
    WriteText(Path(name + ".py"), script);
    return RunTool(std::string(OSAL_IMAGES_PYTHON3) + " " + Path(name + ".py")) == 0;
  }

  harness::ScratchDir dir_;
};

// --- PNG sources of every colour type

struct PngSource {
  // Also the output file's name, so it has to be unique in the table.
  const char* name;
  uint32_t width;
  uint32_t height;
  uint8_t depth;       // as stored in the file
  uint8_t color_type;  // as stored
  uint8_t interlace;   // as stored
  // The input for the writer, in the sample layout that its script or arguments name; this is not
  // the PNG file itself.
  Bytes raw;
  std::string writer;  // Pillow script body, or "convert:<arguments before the output>"
  // The pixels after decoding, already widened or narrowed to 8 bits per channel and with
  // transparency applied, width x height of them.
  std::vector<Rgba> expected;
};

// Builds the table of sources, one block per group of colour types. Raw bytes and expected pixels
// come from the same formula in the pixel index k, so they have to be changed together. Except for
// the interlaced image, each source is 5 x 3 pixels, a size that the script texts repeat
// literally.
std::vector<PngSource> PngSources() {
  std::vector<PngSource> sources;
  const uint32_t w = 5;
  const uint32_t h = 3;
  const uint32_t n = w * h;
  {  // palette without and with transparency
    const Rgba palette[4] = {{0, 255, 0, 255}, {60, 205, 97, 255}, {120, 155, 194, 255}, {180, 105, 35, 255}};
    Bytes raw;
    std::vector<Rgba> opaque, transparent;
    std::string colours;
    for (const Rgba& p : palette) {
      // The comma left after the last number is valid in a Python list, so it needs no special
      // case.
      colours += std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ",";
    }
    const uint8_t alpha[4] = {0, 128, 255, 255};  // tRNS names the first two entries
    for (uint32_t k = 0; k < n; ++k) {
      raw.push_back(static_cast<uint8_t>(k % 4));
      opaque.push_back(palette[k % 4]);
      Rgba t = palette[k % 4];
      // Entries beyond the two named in the file stay opaque: pixels 0 to 3 get alpha 0, 128, 255
      // and 255, and the pattern then repeats.
      t.a = alpha[k % 4];
      transparent.push_back(t);
    }
    const std::string make = "im = Image.frombytes('P', (5, 3), raw)\nim.putpalette([" + colours + "])\n";
    // The explicit bits=8 keeps the stored depth at 8, which the test compares with the file.
    // Without it this source would be packed as tightly as the next one.
    sources.push_back({"palette.png", w, h, 8, 3, 0, raw, make + "im.save(out, bits=8)", opaque});
    // Pillow stores four colours in 2 bits: a small depth as well.
    sources.push_back(
        {"palette_trns.png", w, h, 2, 3, 0, raw, make + "im.save(out, transparency=bytes([0, 128]))", transparent});
  }
  {  // 16-bit grey: the high byte
    Bytes raw;
    std::vector<Rgba> expected;
    for (uint32_t k = 0; k < n; ++k) {
      // The largest value, for k = 14, is 56037 and still fits 16 bits. Pixel 1 is 4037, or
      // 0x0FC5: the bytes C5 0F go in, low byte first as the 'I;16' mode takes them, and grey 0x0F
      // is expected. Unequal bytes make a decoder that keeps the wrong half fail.
      const uint16_t v = static_cast<uint16_t>(k * 4000 + 37);
      raw.push_back(static_cast<uint8_t>(v));
      raw.push_back(static_cast<uint8_t>(v >> 8));
      const uint8_t hi = static_cast<uint8_t>(v >> 8);
      expected.push_back({hi, hi, hi, 255});
    }
    sources.push_back({"grey16.png", w, h, 16, 0, 0, raw, "Image.frombytes('I;16', (5, 3), raw).save(out)", expected});
  }
  {  // 16-bit RGB (ImageMagick, samples most significant byte first)
    Bytes raw;
    std::vector<Rgba> expected;
    for (uint32_t k = 0; k < n; ++k) {
      // The blue formula passes 65535 from k = 9 on, where 71271 wraps to 5735; the mask states
      // that wrap openly. Red and green stay in range for all 15 pixels.
      const uint16_t c[3] = {static_cast<uint16_t>(k * 4111), static_cast<uint16_t>(65535 - k * 3001),
                             static_cast<uint16_t>((k * 7919) & 0xFFFF)};
      // The high byte goes first to match "-endian MSB" in the ImageMagick arguments.
      for (uint16_t v : c) raw.insert(raw.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      expected.push_back({static_cast<uint8_t>(c[0] >> 8), static_cast<uint8_t>(c[1] >> 8),
                          static_cast<uint8_t>(c[2] >> 8), 255});
    }
    // RAW is a placeholder that the test replaces with the path of the raw file. The text has to
    // end in the output prefix, because the output path is appended directly to it. The png48
    // prefix makes the writer store 16-bit RGB.
    sources.push_back({"rgb16.png", w, h, 16, 2, 0, raw, "convert:-size 5x3 -depth 16 -endian MSB rgb:RAW png48:",
                       expected});
  }
  {  // 8-bit grey, grey + alpha, grey with tRNS, 1-bit grey
    Bytes grey, grey_alpha;
    std::vector<Rgba> e_grey, e_grey_alpha, e_grey_trns;
    for (uint32_t k = 0; k < n; ++k) {
      const uint8_t v = static_cast<uint8_t>(k * 17);
      const uint8_t a = static_cast<uint8_t>(255 - k * 16);
      grey.push_back(v);
      grey_alpha.insert(grey_alpha.end(), {v, a});
      e_grey.push_back({v, v, v, 255});
      e_grey_alpha.push_back({v, v, v, a});
      // Pixel 5 has the grey value 5 x 17 = 85, the one passed as transparency below. No other
      // pixel shares it, so exactly one turns transparent.
      e_grey_trns.push_back({v, v, v, static_cast<uint8_t>(k == 5 ? 0 : 255)});
    }
    sources.push_back({"grey.png", w, h, 8, 0, 0, grey, "Image.frombytes('L', (5, 3), raw).save(out)", e_grey});
    sources.push_back({"grey_alpha.png", w, h, 8, 4, 0, grey_alpha, "Image.frombytes('LA', (5, 3), raw).save(out)",
                       e_grey_alpha});
    sources.push_back({"grey_trns.png", w, h, 8, 0, 0, grey,
                       "Image.frombytes('L', (5, 3), raw).save(out, transparency=85)", e_grey_trns});
    // One bit per pixel, rows padded to a byte: 10110, 01001, 11100.
    const Bytes bits = {0xB0, 0x48, 0xE0};
    std::vector<Rgba> e_bits;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // The leftmost pixel sits in the top bit. Row 0 is 0xB0, binary 10110000, and gives 255,
        // 0, 255, 255, 0; the three low bits are padding and are not visited. A set bit has to
        // come out as full white, not as 1.
        const uint8_t v = (bits[y] >> (7 - x)) & 1 ? 255 : 0;
        e_bits.push_back({v, v, v, 255});
      }
    }
    sources.push_back({"grey1.png", w, h, 1, 0, 0, bits, "Image.frombytes('1', (5, 3), raw).save(out)", e_bits});
  }
  {  // RGB, RGB with tRNS, RGBA
    Bytes rgb, rgba;
    std::vector<Rgba> e_rgb, e_rgb_trns, e_rgba;
    for (uint32_t k = 0; k < n; ++k) {
      const Rgba p = {static_cast<uint8_t>(k * 16), static_cast<uint8_t>(200 - k * 13), static_cast<uint8_t>(k * k),
                      static_cast<uint8_t>(k * 17)};
      rgb.insert(rgb.end(), {p.r, p.g, p.b});
      rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
      e_rgb.push_back({p.r, p.g, p.b, 255});
      // Pixel 3 has the colour (3 x 16, 200 - 39, 3 x 3) = (48, 161, 9), the one passed as
      // transparency below. Changing the colour formula means changing that triple as well.
      e_rgb_trns.push_back({p.r, p.g, p.b, static_cast<uint8_t>(k == 3 ? 0 : 255)});
      e_rgba.push_back(p);
    }
    sources.push_back({"rgb.png", w, h, 8, 2, 0, rgb, "Image.frombytes('RGB', (5, 3), raw).save(out)", e_rgb});
    sources.push_back({"rgb_trns.png", w, h, 8, 2, 0, rgb,
                       "Image.frombytes('RGB', (5, 3), raw).save(out, transparency=(48, 161, 9))", e_rgb_trns});
    sources.push_back({"rgba.png", w, h, 8, 6, 0, rgba, "Image.frombytes('RGBA', (5, 3), raw).save(out)", e_rgba});
  }
  {  // interlaced RGBA, large enough for every pass to hold pixels
    // The third interlace pass starts at row 4, so the 3-row size used above would leave it empty.
    const uint32_t iw = 13;
    const uint32_t ih = 11;
    Bytes raw;
    std::vector<Rgba> expected;
    for (uint32_t k = 0; k < iw * ih; ++k) {
      // Here k runs to 142 and several products exceed 255; the casts wrap them modulo 256, and
      // since raw and expected take the same value this does no harm.
      const Rgba p = {static_cast<uint8_t>(k * 7), static_cast<uint8_t>(k * 3 + 1), static_cast<uint8_t>(255 - k),
                      static_cast<uint8_t>(k * 11 + 5)};
      raw.insert(raw.end(), {p.r, p.g, p.b, p.a});
      expected.push_back(p);
    }
    sources.push_back({"interlaced.png", iw, ih, 8, 6, 1, raw,
                       "convert:-size 13x11 -depth 8 rgba:RAW -interlace PNG png32:", expected});
  }
  return sources;
}

// Runs every source through its writer, confirms from the file's own header that the intended kind
// was written, then decodes it in each format three ways: whole from memory, whole from a file,
// and in pieces. All three have to give the same rows.
TEST_F(ImageTest, PngSourcesOfEveryColourTypeInEveryFormat) {
  for (const PngSource& source : PngSources()) {
    SCOPED_TRACE(source.name);
    const std::string path = Path(source.name);
    if (source.writer.compare(0, 8, "convert:") == 0) {
      WriteFile(path + ".raw", source.raw);
      std::string arguments = source.writer.substr(8);
      // The substitution comes before the output path is appended, so the search sees only the
      // table's text and cannot hit those letters inside a directory name.
      arguments.replace(arguments.find("RAW"), 3, path + ".raw");
      ASSERT_EQ(0, RunTool(std::string(OSAL_IMAGES_CONVERT) + " " + arguments + path));
    } else {
      ASSERT_TRUE(Pillow(source.name, source.raw, source.writer));
    }
    const Bytes file = ReadFile(path);
    // The 8-byte signature and the complete header chunk take 33 bytes: 4 for the length, 4 for
    // the type, 13 of data and 4 of checksum. The data starts at byte 16 with width and height,
    // which puts depth at 24, colour type at 25 and interlace at 28.
    ASSERT_GT(file.size(), 33u);
    // The writer made the kind of source this case is about.
    ASSERT_EQ(source.depth, file[24]);
    ASSERT_EQ(source.color_type, file[25]);
    ASSERT_EQ(source.interlace, file[28]);
    for (int32_t format : {kOsalImageRgb565, kOsalImageArgb, kOsalImageRgba}) {
      SCOPED_TRACE(format);
      OsalImageHeader header = {};
      const Bytes rows = DecodeMemory(file, format, &header);
      EXPECT_EQ(source.width, header.width);
      EXPECT_EQ(source.height, header.height);
      EXPECT_EQ(4, header.channels);  // alpha is part of every decoded row
      // Rows are packed without padding: 5 pixels take 10 bytes in RGB565 and 20 in the other
      // formats.
      EXPECT_EQ(static_cast<int32_t>(source.width * BytesPerPixel(format)), header.stride);
      EXPECT_EQ(format, header.format);
      EXPECT_EQ(Expected(source.expected, format), rows);
      OsalImageHeader file_header = {};
      EXPECT_EQ(rows, DecodeFile(path, format, &file_header));
      // Read again 2.5 rows at a time: the same rows, two per call.
      OsalImageInfo* image = OsalImageOpenMemory(file.data(), static_cast<uint32_t>(file.size()), format);
      ASSERT_NE(nullptr, image);
      ASSERT_EQ(kOsalImageHeaderRead, OsalImageReadHeader(image, &header));
      Bytes pieces;
      // For a stride of 20 this is 50 bytes. A call fills only whole rows, so it returns 40 and
      // leaves 10 bytes unused; a 3-row image comes as 40, then 20, then 0.
      Bytes chunk(static_cast<size_t>(header.stride) * 5 / 2);
      int32_t got;
      while ((got = OsalImageRead(image, chunk.data(), static_cast<uint32_t>(chunk.size()), nullptr)) > 0) {
        pieces.insert(pieces.end(), chunk.begin(), chunk.begin() + got);
      }
      // The loop ends on 0 and on a negative result alike; only 0 means that the image was read to
      // its end.
      EXPECT_EQ(0, got);
      EXPECT_EQ(rows, pieces);
      OsalImageClose(image);
    }
  }
}

// Reads a 4-row image with various buffer sizes and row steps. A step is the distance in bytes
// between the starts of two rows in the buffer, and the last row needs only its own 20 bytes, so n
// rows fit when (n - 1) x step + 20 does not exceed the size.
TEST_F(ImageTest, RowCountsAndRowSteps) {
  Bytes raw;
  std::vector<Rgba> pixels;
  for (uint32_t k = 0; k < 5 * 4; ++k) {
    const Rgba p = {static_cast<uint8_t>(k * 9), static_cast<uint8_t>(k * 5), static_cast<uint8_t>(k), 255};
    raw.insert(raw.end(), {p.r, p.g, p.b});
    pixels.push_back(p);
  }
  ASSERT_TRUE(Pillow("rows.png", raw, "Image.frombytes('RGB', (5, 4), raw).save(out)"));
  ASSERT_TRUE(Pillow("rows.jpg", raw, "Image.frombytes('RGB', (5, 4), raw).save(out, quality=100)"));
  for (const char* name : {"rows.png", "rows.jpg"}) {
    const Bytes file = ReadFile(Path(name));
    // Both size and step go to OsalImageRead as plain byte counts. A step of 0 in the table stands
    // for passing a null pointer, which packs the rows.
    struct Case {
      const char* what;
      uint32_t size;  // buffer bytes, in units of the stride (x 10)
      uint32_t step;  // 0: none; else stride + step - 20
      int32_t rows;   // rows expected in the first read
    };
    // Stride 20 (RGBA, 5 pixels).
    const Case cases[] = {
        {"2.5 rows", 50, 0, 2},
        {"exactly 4 rows", 80, 0, 4},
        {"more than the image", 200, 0, 4},
        {"less than a row", 19, 0, 0},
        {"step 28: 3 rows need 2 x 28 + 20 = 76", 76, 28, 3},
        {"step 28: 75 bytes hold 2", 75, 28, 2},
        {"step equal to the stride", 50, 20, 2},
        {"step below the stride", 50, 12, 2},
        {"step 100, 3 rows would need 220", 200, 100, 2},
    };
    // A step below the stride does not let more rows in. With 50 bytes and step 12 the formula
    // would allow three rows, 2 x 12 + 20 = 44, yet two are expected, as for packed rows, although
    // they are still placed 12 bytes apart.
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << name << ": " << c.what);
      OsalImageInfo* image = OsalImageOpenMemory(file.data(), static_cast<uint32_t>(file.size()), kOsalImageRgba);
      ASSERT_NE(nullptr, image);
      OsalImageHeader header = {};
      ASSERT_EQ(kOsalImageHeaderRead, OsalImageReadHeader(image, &header));
      // The numbers in the table hold only for this stride, so a different one stops the test
      // here.
      ASSERT_EQ(20, header.stride);
      Bytes buffer(c.size, 0xCD);
      const uint32_t step = c.step;
      // The result counts pixel bytes and leaves out the gaps: three rows at step 28 span 76 bytes
      // but return 60.
      EXPECT_EQ(c.rows * 20, OsalImageRead(image, buffer.data(), c.size, c.step != 0 ? &step : nullptr));
      // JPEG is lossy, so its pixels cannot be compared with the source; for that file only the
      // counts are checked.
      if (std::string(name) == "rows.png" && c.rows > 0) {
        const Bytes expected = Expected(pixels, kOsalImageRgba);
        const uint32_t at = c.step != 0 ? c.step : 20;
        for (int32_t r = 0; r < c.rows; ++r) {
          // With a step below the stride each row overwrites the one before
          // it in part; the last row is whole.
          if (at < 20 && r + 1 < c.rows) continue;
          EXPECT_EQ(Bytes(expected.begin() + r * 20, expected.begin() + r * 20 + 20),
                    Bytes(buffer.begin() + r * at, buffer.begin() + r * at + 20))
              << "row " << r;
        }
      }
      // Later reads continue with the rows not yet read, and stop at the end.
      Bytes rest(200);
      // The first read consumes exactly the rows it returned. After the 19-byte buffer, which took
      // none, all 80 bytes are still to come; after a complete first read the answer is 0, and it
      // stays 0 on repeated calls.
      EXPECT_EQ((4 - c.rows) * 20, OsalImageRead(image, rest.data(), 200, nullptr));
      EXPECT_EQ(0, OsalImageRead(image, rest.data(), 200, nullptr));
      OsalImageClose(image);
    }
  }
}

TEST_F(ImageTest, InputsThatAreNoImage) {
  const Bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"2 bytes", {0xFF, 0xD8}},
      {"8 bytes neither PNG nor JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {"7 bytes of a PNG signature", Bytes(png_signature.begin(), png_signature.begin() + 7)},
      {"JPEG start without its third byte", {0xFF, 0xD8, 0x00, 0xFF}},
  };
  // Opening looks at the leading bytes, so these inputs are refused before any reader exists.
  // Memory and file have to agree on each of them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(nullptr, OsalImageOpenMemory(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), kOsalImageRgba));
    WriteFile(Path("no_image"), c.bytes);
    EXPECT_EQ(nullptr, OsalImageOpenFile(Path("no_image").c_str(), kOsalImageRgba));
  }
  WriteFile(Path("empty"), {});
  EXPECT_EQ(nullptr, OsalImageOpenFile(Path("empty").c_str(), kOsalImageRgba));
  EXPECT_EQ(nullptr, OsalImageOpenFile(Path("missing").c_str(), kOsalImageRgba));
  // The signature is valid here, so the unknown format value alone is the cause of the refusal.
  EXPECT_EQ(nullptr, OsalImageOpenMemory(png_signature.data(), 8, 3));  // no such format
  OsalImageClose(nullptr);

  // A PNG signature followed by nothing: a reader, but no header.
  OsalImageInfo* image = OsalImageOpenMemory(png_signature.data(), 8, kOsalImageRgba);
  ASSERT_NE(nullptr, image);
  OsalImageHeader header = {};
  // A failed header does not release the reader. It can still be asked for rows, which answers -1
  // and not the 0 of a finished image, and it still has to be closed.
  EXPECT_EQ(kOsalImageHeaderError, OsalImageReadHeader(image, &header));
  Bytes rows(64);
  EXPECT_EQ(-1, OsalImageRead(image, rows.data(), 64, nullptr));
  OsalImageClose(image);
}

TEST_F(ImageTest, BrokenPngsFailTheirRead) {
  Bytes raw(16 * 16 * 3);
  // The shift term changes the bytes from one run of 32 to the next, so the image is not one short
  // repeating pattern.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 131 + (i >> 5));
  ASSERT_TRUE(Pillow("whole.png", raw, "Image.frombytes('RGB', (16, 16), raw).save(out)"));
  const Bytes whole = ReadFile(Path("whole.png"));
  // Cut inside the image data: the header reads, the rows do not all come.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
  OsalImageInfo* image = OsalImageOpenMemory(cut.data(), static_cast<uint32_t>(cut.size()), kOsalImageRgba);
  ASSERT_NE(nullptr, image);
  OsalImageHeader header = {};
  ASSERT_EQ(kOsalImageHeaderRead, OsalImageReadHeader(image, &header));
  Bytes rows(static_cast<size_t>(header.stride) * 16);
  // All 16 rows are asked for at once. The failure decides the result even if some rows were
  // decoded before the cut, unlike a shortened JPEG, which still delivers every row.
  EXPECT_EQ(-1, OsalImageRead(image, rows.data(), static_cast<uint32_t>(rows.size()), nullptr));
  OsalImageClose(image);
  // A damaged header checksum fails the header.
  Bytes bad = whole;
  // Byte 29 is the first of the header chunk's checksum, right after the 13 data bytes that start
  // at 16. Flipping all its bits guarantees a mismatch while the signature stays intact, so
  // opening still succeeds.
  bad[29] ^= 0xFF;
  image = OsalImageOpenMemory(bad.data(), static_cast<uint32_t>(bad.size()), kOsalImageRgba);
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(kOsalImageHeaderError, OsalImageReadHeader(image, &header));
  OsalImageClose(image);
}

// --- JPEG sources against djpeg
//
// ARGB and RGBA rows come straight out of the decoder's own colour
// conversion, RGB565 from RGB rows: djpeg's plain RGB output, converted
// here, must equal both, across the sampling layouts, restart markers,
// progressive scans and sizes that are no multiple of a block.

TEST_F(ImageTest, JpegRowsEqualDjpeg) {
  struct Case {
    const char* name;
    bool grey;
    const char* options;
    uint32_t width;
    uint32_t height;
  };
  // The size 23 x 17 leaves 7 columns and 1 row beyond the full 8 x 8 blocks, so the partial
  // blocks at the right and bottom edges are decoded too. The 1 x 1 image is the extreme case.
  const Case cases[] = {
      {"colour.jpg", false, "", 23, 17},
      {"grey.jpg", true, "", 23, 17},
      {"progressive.jpg", false, "-progressive", 23, 17},
      {"large.jpg", false, "-quality 98", 96, 80},  // more than one file buffer
      {"sample444.jpg", false, "-sample 1x1", 31, 19},
      {"sample422.jpg", false, "-sample 2x1", 33, 7},
      {"sample440.jpg", false, "-sample 1x2", 9, 35},
      {"restarts.jpg", false, "-restart 1 -quality 60", 40, 24},
      {"progressive444.jpg", false, "-progressive -sample 1x1", 17, 29},
      {"grey_progressive.jpg", true, "-progressive", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pnm = std::string(c.grey ? "P5" : "P6") + "\n" + std::to_string(c.width) + " " +
                      std::to_string(c.height) + "\n255\n";
    Bytes source(pnm.begin(), pnm.end());
    // A grey source has one sample per pixel, a colour source three. The mixed formula gives
    // uneven content, so a shifted row or swapped channel is unlikely to go unnoticed.
    for (uint32_t k = 0; k < c.width * c.height * (c.grey ? 1 : 3); ++k) {
      source.push_back(static_cast<uint8_t>((k * 37) ^ (k >> 3) ^ (k * k >> 7)));
    }
    const std::string path = Path(c.name);
    WriteFile(path + ".pnm", source);
    ASSERT_EQ(0, RunTool(std::string(OSAL_IMAGES_CJPEG) + " " + c.options + " -outfile " + path + " " + path + ".pnm"));
    // The reference decoder works on the very file that this layer reads, so the loss in
    // compression is the same on both sides. It writes a grey image as P5, which ParsePnm widens
    // to three equal channels.
    ASSERT_EQ(0, RunTool(std::string(OSAL_IMAGES_DJPEG) + " -outfile " + path + ".out " + path));
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes rgb;
    ASSERT_TRUE(ParsePnm(ReadFile(path + ".out"), &width, &height, &rgb));
    ASSERT_EQ(c.width, width);
    ASSERT_EQ(c.height, height);
    const Bytes file = ReadFile(path);
    if (std::string(c.name) == "large.jpg") {
      ASSERT_GT(file.size(), 2u * 4096);  // the file reader refills its 4096-byte buffer
    }
    for (int32_t format : {kOsalImageRgb565, kOsalImageArgb, kOsalImageRgba}) {
      SCOPED_TRACE(format);
      OsalImageHeader header = {};
      // A value that no reader would produce, so that the check below can tell an untouched field
      // from a written one.
      header.channels = 99;
      const Bytes rows = DecodeMemory(file, format, &header);
      EXPECT_EQ(c.width, header.width);
      EXPECT_EQ(c.height, header.height);
      EXPECT_EQ(99, header.channels);  // the JPEG reader leaves it alone
      EXPECT_EQ(static_cast<int32_t>(c.width * BytesPerPixel(format)), header.stride);
      // The comparison is exact to the last bit, so this layer and djpeg have to use the same
      // inverse transform and the same colour upsampling. Changing either on one side alone can
      // break the match.
      EXPECT_EQ(Expected(FromRgb(rgb), format), rows);
      EXPECT_EQ(rows, DecodeFile(path, format, &header));
    }
  }
}

TEST_F(ImageTest, JpegCutShortStillGivesItsRows) {
  Bytes source;
  const std::string head = "P6\n64 48\n255\n";
  source.assign(head.begin(), head.end());
  for (uint32_t k = 0; k < 64 * 48 * 3; ++k) source.push_back(static_cast<uint8_t>(k * 7 + (k >> 6)));
  WriteFile(Path("full.ppm"), source);
  ASSERT_EQ(0, RunTool(std::string(OSAL_IMAGES_CJPEG) + " -quality 95 -outfile " + Path("full.jpg") + " " +
                   Path("full.ppm")));
  const Bytes full = ReadFile(Path("full.jpg"));
  // Keeps 60 percent of the file, so the tables at its start survive and the end marker is gone.
  const Bytes cut(full.begin(), full.begin() + static_cast<long>(full.size() * 6 / 10));
  WriteFile(Path("cut.jpg"), cut);
  OsalImageHeader header = {};
  const Bytes from_memory = DecodeMemory(cut, kOsalImageRgba, &header);
  EXPECT_EQ(64u * 4 * 48, from_memory.size());  // every row, the missing part filled in
  const Bytes from_file = DecodeFile(Path("cut.jpg"), kOsalImageRgba, &header);
  // Memory and file sources each meet the end of their data in their own way, yet the filled-in
  // part has to come out the same.
  EXPECT_EQ(from_memory, from_file);
  // Rows decoded before the cut are those of the whole image.
  const Bytes whole = DecodeMemory(full, kOsalImageRgba, &header);
  ASSERT_EQ(whole.size(), from_file.size());
  // Compares the first 8 of 48 rows, 64 x 4 x 8 = 2048 bytes. The file is not progressive and
  // stores its rows from top to bottom, so these lie well before the cut. Later rows are left out
  // because the filled-in ones cannot match.
  EXPECT_EQ(Bytes(whole.begin(), whole.begin() + 64 * 4 * 8), Bytes(from_file.begin(), from_file.begin() + 64 * 4 * 8));
}

TEST_F(ImageTest, JpegSourcesRefusedAtTheHeader) {
  // CMYK (Pillow writes it with Adobe's marker).
  Bytes cmyk(8 * 8 * 4);
  for (size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = static_cast<uint8_t>(i * 3);
  ASSERT_TRUE(Pillow("cmyk.jpg", cmyk, "Image.frombytes('CMYK', (8, 8), raw).save(out)"));
  // A progressive image whose frame header claims 60000 x 60000 pixels: its
  // coefficient buffers would take gigabytes.
  const std::string head = "P6\n16 16\n255\n";
  Bytes source(head.begin(), head.end());
  // Adds 16 x 16 pixels of uniform mid-grey; the content does not matter, as only the frame header
  // is used.
  source.resize(source.size() + 16 * 16 * 3, 0x80);
  WriteFile(Path("small.ppm"), source);
  ASSERT_EQ(0, RunTool(std::string(OSAL_IMAGES_CJPEG) + " -progressive -outfile " + Path("small.jpg") + " " +
                   Path("small.ppm")));
  Bytes huge = ReadFile(Path("small.jpg"));
  bool patched = false;
  // The search starts behind the two-byte start marker, and the bound keeps the furthest write, at
  // i + 8, inside the file.
  for (size_t i = 2; i + 8 < huge.size(); ++i) {
    // The marker is followed by two length bytes and one precision byte, which puts the height at
    // i + 5 and the width at i + 7, high byte first.
    if (huge[i] == 0xFF && huge[i + 1] == 0xC2) {  // start of a progressive frame
      huge[i + 5] = 0xEA;  // height 0xEA60 = 60000
      huge[i + 6] = 0x60;
      huge[i + 7] = 0xEA;  // width
      huge[i + 8] = 0x60;
      patched = true;
      break;
    }
  }
  // Without this check a file that was never patched would be an ordinary small image, and the
  // failure below would point at the wrong cause.
  ASSERT_TRUE(patched);
  WriteFile(Path("huge.jpg"), huge);
  for (const char* name : {"cmyk.jpg", "huge.jpg"}) {
    SCOPED_TRACE(name);
    for (bool from_file : {false, true}) {
      const Bytes file = ReadFile(Path(name));
      OsalImageInfo* image = from_file ? OsalImageOpenFile(Path(name).c_str(), kOsalImageRgba)
                                       : OsalImageOpenMemory(file.data(), static_cast<uint32_t>(file.size()),
                                                             kOsalImageRgba);
      ASSERT_NE(nullptr, image);
      OsalImageHeader header = {};
      // Both files start like any JPEG, so opening succeeds and the refusal comes with the header,
      // before a caller sizes a row buffer from it.
      EXPECT_EQ(kOsalImageHeaderError, OsalImageReadHeader(image, &header));
      OsalImageClose(image);
    }
  }
}

// --- PNG writing

TEST_F(ImageTest, Rgb565RowsWriteAValidRgbaPng) {
  // The caller sets width, height and format; the stride is left at 0 for OsalImageCreatePng to
  // fill in, here 4 pixels x 2 bytes = 8. The directories in the path do not exist yet and are
  // made along with the file.
  OsalImageHeader header = {4, 3, 0, 0, kOsalImageRgb565};
  OsalImageInfo* writer = OsalImageCreatePng(Path("made/deeper/rgb565.png").c_str(), &header);
  ASSERT_NE(nullptr, writer);
  EXPECT_EQ(8, header.stride);
  std::vector<uint16_t> pixels;
  // Pixel 0 is pure red, with all five red bits set, which exposes swapped channels at once. The
  // others reach at most 11 x 2731 = 30041 and fit 16 bits.
  for (uint32_t k = 0; k < 12; ++k) pixels.push_back(static_cast<uint16_t>(k == 0 ? 31 << 11 : k * 2731));
  Bytes rows(24);
  std::memcpy(rows.data(), pixels.data(), rows.size());
  // Twelve bytes are one and a half rows. The refused call has to write nothing, not even the
  // whole row: the two calls after it supply all three rows, and any extra one would make them
  // fail.
  EXPECT_EQ(1, OsalImageWrite(writer, rows.data(), 12));  // not whole rows
  EXPECT_EQ(0, OsalImageWrite(writer, rows.data(), 16));
  EXPECT_EQ(0, OsalImageWrite(writer, rows.data() + 16, 8));
  EXPECT_EQ(1, OsalImageWrite(writer, rows.data(), 8));  // beyond the image's height
  OsalImageClose(writer);
  const std::string path = Path("made/deeper/rgb565.png");
  EXPECT_EQ(0, RunTool(std::string(OSAL_IMAGES_PNGCHECK) + " -q " + path));
  const std::string pixels_text =
      Capture(std::string(OSAL_IMAGES_PYTHON3) +
              " -c \"from PIL import Image; im = Image.open(r'" + path +
              "'); print(im.mode, list(im.getdata()))\"");
  std::string expected = "RGBA [";
  for (uint32_t k = 0; k < 12; ++k) {
    const uint16_t v = pixels[k];
    // Channels are widened by shifting alone, so the freed low bits are zero and full red is 248,
    // not 255. Pixel 1 is 2731, which splits into 1, 21 and 11 and is written as (8, 84, 88, 255).
    // The text has to match Python's way of printing a list of tuples, spaces included.
    expected += (k == 0 ? "(" : ", (") + std::to_string((v >> 11) << 3) + ", " + std::to_string(((v >> 5) & 63) << 2) +
                ", " + std::to_string((v & 31) << 3) + ", 255)";
  }
  expected += "]\n";
  EXPECT_EQ(expected, pixels_text);
  EXPECT_EQ(0u, pixels_text.find("RGBA [(248, 0, 0, 255)"));  // red 31 becomes 248
}

// Compares files written here with a Pillow reference through ImageMagick, then reads them back
// with this layer. The outside comparison matters: a channel swap made in both writing and reading
// would cancel out in the round trip alone.
TEST_F(ImageTest, WrittenPngsMatchImageMagicksReading) {
  const uint32_t w = 7;
  const uint32_t h = 5;
  std::vector<Rgba> pixels;
  Bytes rgba;
  for (uint32_t k = 0; k < w * h; ++k) {
    const Rgba p = {static_cast<uint8_t>(k * 7), static_cast<uint8_t>(250 - k * 3), static_cast<uint8_t>(k * k),
                    static_cast<uint8_t>(k * 7 + 10)};
    pixels.push_back(p);
    rgba.insert(rgba.end(), {p.r, p.g, p.b, p.a});
  }
  ASSERT_TRUE(Pillow("reference.png", rgba, "Image.frombytes('RGBA', (7, 5), raw).save(out)"));
  for (int32_t format : {kOsalImageArgb, kOsalImageRgba}) {
    SCOPED_TRACE(format);
    const std::string path = Path("written_" + std::to_string(format) + ".png");
    OsalImageHeader header = {w, h, 0, 0, format};
    OsalImageInfo* writer = OsalImageCreatePng(path.c_str(), &header);
    ASSERT_NE(nullptr, writer);
    const Bytes rows = Expected(pixels, format);
    // One row per call, where the RGB565 test hands over two at once; closing afterwards comes
    // before the file is examined.
    for (uint32_t y = 0; y < h; ++y) EXPECT_EQ(0, OsalImageWrite(writer, rows.data() + y * w * 4, w * 4));
    OsalImageClose(writer);
    // The AE metric counts differing pixels and is printed on standard error, so the redirection
    // is needed for Capture to see it. Equal images give exactly "0".
    const std::string metric = Capture(std::string(OSAL_IMAGES_COMPARE) + " -metric AE " + path + " " +
                                       Path("reference.png") + " null: 2>&1");
    EXPECT_EQ("0", metric);
    // And read back by this layer.
    OsalImageHeader read_header = {};
    EXPECT_EQ(rows, DecodeFile(path, format, &read_header));
  }
}

TEST_F(ImageTest, WriterFailures) {
  OsalImageHeader empty = {0, 3, 0, 0, kOsalImageRgba};
  // The height and format are valid, so the zero width alone is the cause.
  EXPECT_EQ(nullptr, OsalImageCreatePng(Path("zero_width.png").c_str(), &empty));
  OsalImageHeader header = {2, 2, 0, 0, kOsalImageRgba};
  const std::string in_a_file = Path("plain_file");
  WriteFile(in_a_file, {1});
  // A plain file stands where a directory is needed, so the path cannot be created and no writer
  // is returned.
  EXPECT_EQ(nullptr, OsalImageCreatePng((in_a_file + "/x.png").c_str(), &header));
  // A writer closed before its last row leaves no finished PNG behind.
  OsalImageInfo* writer = OsalImageCreatePng(Path("unfinished.png").c_str(), &header);
  ASSERT_NE(nullptr, writer);
  const Bytes row(8, 0x40);
  // Eight bytes are one row of 2 pixels x 4 bytes, the first of two. The write itself succeeds;
  // only pngcheck, run after closing, shows that the file is incomplete.
  EXPECT_EQ(0, OsalImageWrite(writer, row.data(), 8));
  OsalImageClose(writer);
  EXPECT_NE(0, RunTool(std::string(OSAL_IMAGES_PNGCHECK) + " -q " + Path("unfinished.png")));
}

}  // namespace
