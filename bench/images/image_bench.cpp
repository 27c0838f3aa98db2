// The OS layer's images against the coders' own whole-image interfaces on
// the same 2048 x 2048 files: PNG decoding to RGBA against libpng's
// simplified reader (png_image_finish_read), JPEG decoding to RGBA against
// libjpeg-turbo decoding straight to JCS_EXT_RGBA, and PNG writing from
// RGB565 rows against png_image_write_to_file from RGBA. Rates are decoded
// (or encoded) pixel bytes at 4 bytes a pixel; after the runs the ratio
// ours / theirs is printed (above 1 means ours is faster).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <benchmark/benchmark.h>

#include "bench/bench_main.h"
#include "bench/rate_reporter.h"
#include "osal/osal_image.h"
#include "tools/testkit/images/image_writers.h"
#include "tools/harness/scratch_dir.h"

namespace {

constexpr uint32_t kSide = 2048;
// 2048 x 2048 x 4 = 16,777,216 bytes. It is both the expected size of a decoded image and the
// amount credited per iteration.
constexpr int64_t kPixelBytes = static_cast<int64_t>(kSide) * kSide * 4;

// Kept behind a pointer so that MakeData and FreeData decide when the directory and the buffers
// come and go, not the start and end of the process.
struct Data {
  harness::ScratchDir dir{"image_bench_"};
  std::string png_path;
  std::string jpeg_path;
  std::vector<uint8_t> rgba;    // the image, for the reference writer
  std::vector<uint8_t> rgb565;  // the same image in RGB565 rows
};

Data* data = nullptr;

// A photograph-like image: smooth gradients with a little texture.
bool MakeData() {
  // Assigned before anything can fail, so FreeData can release it even when the files could not be
  // written.
  data = new Data;
  std::vector<uint8_t> rgb(static_cast<size_t>(kSide) * kSide * 3);
  data->rgba.resize(static_cast<size_t>(kSide) * kSide * 4);
  data->rgb565.resize(static_cast<size_t>(kSide) * kSide * 2);
  uint32_t noise = 12345;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      // A linear congruential generator; unsigned overflow wraps by definition, so the image is
      // the same on each run. The lines below use bits 16 and up because the low bits of such a
      // generator repeat after a short period.
      noise = noise * 1103515245u + 12345u;
      const size_t p = static_cast<size_t>(y) * kSide + x;
      // x / 8 runs from 0 to 255 over the width and the noise adds 0 to 7. The cast keeps the low
      // 8 bits, so 255 + 7 is stored as 6 near the right edge.
      const uint8_t r = static_cast<uint8_t>((x / 8) + ((noise >> 16) & 7));
      const uint8_t g = static_cast<uint8_t>((y / 8) + ((noise >> 20) & 7));
      const uint8_t b = static_cast<uint8_t>(((x + y) / 16) + ((noise >> 24) & 7));
      rgb[3 * p] = r;
      rgb[3 * p + 1] = g;
      rgb[3 * p + 2] = b;
      const uint8_t pixel[4] = {r, g, b, 255};
      std::copy(pixel, pixel + 4, data->rgba.begin() + static_cast<long>(4 * p));
      // Keeps the top 5, 6 and 5 bits. For r = 255, g = 128, b = 8 this gives 31 << 11 | 32 << 5 |
      // 1 = 0xFC01, stored below low byte first as 01 FC.
      const uint16_t v = static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
      data->rgb565[2 * p] = static_cast<uint8_t>(v);
      data->rgb565[2 * p + 1] = static_cast<uint8_t>(v >> 8);
    }
  }
  testkit::PngWriter png(kSide, kSide, testkit::PngWriter::kRgba, 8);
  png.SetSamples(data->rgba);
  data->png_path = data->dir.File("image.png");
  data->jpeg_path = data->dir.File("image.jpg");
  // The JPEG is made from the three-channel copy, the PNG from the RGBA one, so both files show
  // the same picture. The || skips the JPEG when the PNG could not be written.
  if (!bench::WriteFile(data->png_path, png.Build()) ||
      !bench::WriteFile(data->jpeg_path, testkit::WriteJpeg(kSide, kSide, 3, rgb, 90, false))) {
    std::fprintf(stderr, "cannot write the benchmark images\n");
    return false;
  }
  return true;
}

// Decodes the file at `path` to RGBA in full, opening and closing included, for both formats. The
// output buffer is made once outside the loop, so its allocation is not timed.
void DecodeOurs(benchmark::State& state, const std::string& path) {
  std::vector<uint8_t> rows(static_cast<size_t>(kPixelBytes));
  for (auto _ : state) {
    OsalImageInfo* image = OsalImageOpenFile(path.c_str(), kOsalImageRgba);
    OsalImageHeader header = {};
    // The order matters: the header is read before the pixels, and || stops at the first failure.
    // The read has to return exactly 16,777,216 bytes, so a partly decoded image counts as an
    // error and not as a fast run.
    if (image == nullptr || OsalImageReadHeader(image, &header) != kOsalImageHeaderRead ||
        OsalImageRead(image, rows.data(), static_cast<uint32_t>(rows.size()), nullptr) != kPixelBytes) {
      state.SkipWithError("decoding failed");
    }
    OsalImageClose(image);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}

void BM_PngDecode_Ours(benchmark::State& state) { DecodeOurs(state, data->png_path); }

void BM_PngDecode_Libpng(benchmark::State& state) {
  std::vector<uint8_t> rows(static_cast<size_t>(kPixelBytes));
  for (auto _ : state) {
    png_image image = {};
    // libpng checks the version field, so it must be set, with the rest zeroed, before the first
    // call on the structure.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, data->png_path.c_str())) state.SkipWithError("begin failed");
    // Must stand between the two calls: beginning the read fills in the file's own format, and the
    // value set here tells the finishing call what to convert to. The row stride of 0 passed there
    // means tightly packed rows.
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr)) state.SkipWithError("finish failed");
    png_image_free(&image);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}

void BM_JpegDecode_Ours(benchmark::State& state) { DecodeOurs(state, data->jpeg_path); }

void BM_JpegDecode_Libjpeg(benchmark::State& state) {
  std::vector<uint8_t> rows(static_cast<size_t>(kPixelBytes));
  for (auto _ : state) {
    FILE* file = std::fopen(data->jpeg_path.c_str(), "rb");
    jpeg_decompress_struct decompressor;
    jpeg_error_mgr errors;
    // The error handler is set before the decompressor is created because creating it can already
    // report an error.
    decompressor.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decompressor);
    jpeg_stdio_src(&decompressor, file);
    jpeg_read_header(&decompressor, TRUE);
    // Must come after jpeg_read_header, which sets the default colour space, and before
    // jpeg_start_decompress, which fixes the output format. The library then writes 4 bytes a
    // pixel itself, with no second conversion pass.
    decompressor.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&decompressor);
    while (decompressor.output_scanline < decompressor.output_height) {
      // jpeg_read_scanlines advances output_scanline, which both ends the loop and gives the next
      // row's place in the buffer, so rows are decoded straight to where they belong.
      JSAMPROW row = rows.data() + static_cast<size_t>(decompressor.output_scanline) * kSide * 4;
      jpeg_read_scanlines(&decompressor, &row, 1);
    }
    jpeg_finish_decompress(&decompressor);
    jpeg_destroy_decompress(&decompressor);
    std::fclose(file);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}

void BM_PngWrite_OursFromRgb565(benchmark::State& state) {
  // Built once outside the loop; the iterations overwrite the same file, so the scratch directory
  // does not grow with their number.
  const std::string path = data->dir.File("ours.png");
  for (auto _ : state) {
    OsalImageHeader header = {kSide, kSide, 0, 0, kOsalImageRgb565};
    OsalImageInfo* writer = OsalImageCreatePng(path.c_str(), &header);
    if (writer == nullptr || OsalImageWrite(writer, data->rgb565.data(), static_cast<uint32_t>(data->rgb565.size())) != 0) {
      state.SkipWithError("writing failed");
    }
    // Closing is part of the timed work, so whatever the writer still does at that point counts.
    OsalImageClose(writer);
  }
  // Credits 4 bytes a pixel although the RGB565 input has 2, so that the rate can be compared with
  // that of BM_PngWrite_LibpngFromRgba.
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}

void BM_PngWrite_LibpngFromRgba(benchmark::State& state) {
  const std::string path = data->dir.File("libpng.png");
  for (auto _ : state) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = kSide;
    image.height = kSide;
    image.format = PNG_FORMAT_RGBA;
    // The first 0 asks for no conversion to 8 bits, the second for tightly packed rows, and the
    // null stands for no colour map.
    if (!png_image_write_to_file(&image, path.c_str(), 0, data->rgba.data(), 0, nullptr)) {
      state.SkipWithError("writing failed");
    }
    png_image_free(&image);
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}

BENCHMARK(BM_PngDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_Libpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngWrite_OursFromRgb565)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngWrite_LibpngFromRgba)->Unit(benchmark::kMillisecond);

void PrintRatios(const bench::RateReporter& reporter) {
  // A row holds the label, our benchmark and the one it is compared with; the names must match the
  // registered functions exactly.
  const char* kPairs[][3] = {{"PNG decode ours/libpng simplified", "BM_PngDecode_Ours", "BM_PngDecode_Libpng"},
                             {"JPEG decode ours/libjpeg-turbo RGBA", "BM_JpegDecode_Ours", "BM_JpegDecode_Libjpeg"},
                             {"PNG write ours (RGB565)/libpng simplified (RGBA)", "BM_PngWrite_OursFromRgb565",
                              "BM_PngWrite_LibpngFromRgba"}};
  for (const auto& pair : kPairs) {
    const double ours = reporter.Rate(pair[1]);
    const double theirs = reporter.Rate(pair[2]);
    // Leaves out a pair when either rate is missing or zero, which also prevents a division by
    // zero.
    if (ours <= 0 || theirs <= 0) continue;
    // Divides rates, not times, so higher is better: 200 MB/s against 160 MB/s prints 1.25. A
    // megabyte is 1,000,000 bytes here.
    std::printf("%s: %.1f MB/s / %.1f MB/s = ratio %.2f\n", pair[0], ours / 1e6, theirs / 1e6, ours / theirs);
  }
}

void FreeData() {
  delete data;
  data = nullptr;
}

}  // namespace

// The benchmarks dereference `data` without a check, so they depend on MakeData having run and
// succeeded first.
int main(int argc, char** argv) {
  bench::MainSteps steps;
  steps.make_data = MakeData;
  steps.print_ratios = PrintRatios;
  steps.free_data = FreeData;
  return bench::RunBenchmarks(argc, argv, steps);
}
