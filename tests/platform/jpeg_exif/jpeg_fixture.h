// Test fixtures for JPEG EXIF code: photos made at test time by cjpeg from a
// generated PPM and decoding by djpeg. Commands and scratch directories come
// from the place-log test helpers; EXIF blocks and file bytes from
// exif_block.h.
#ifndef TESTS_PLATFORM_JPEG_EXIF_JPEG_FIXTURE_H_
#define TESTS_PLATFORM_JPEG_EXIF_JPEG_FIXTURE_H_

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/platform/jpeg_exif/exif_block.h"
#include "tests/trailmarkdb/place_db.h"

namespace jpeg_fixture {

using trailmarkdb_test::CommandResult;
using trailmarkdb_test::RunCommand;
using trailmarkdb_test::ScratchDir;
using trailmarkdb_test::ShellQuote;


// A `width` x `height` colour gradient compressed by cjpeg with `options`
// into `dir`/`name`; returns the path ("" when cjpeg fails).
inline std::string MakeJpeg(const std::string& dir, const std::string& name, int width = 48,
                            int height = 32, const std::string& options = "") {
  std::string ppm = dir + "/" + name + ".ppm";
  std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  Bytes pixels(header.begin(), header.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels.push_back(static_cast<unsigned char>(x * 255 / width));
      pixels.push_back(static_cast<unsigned char>(y * 255 / height));
      pixels.push_back(static_cast<unsigned char>((x + y) * 4));
    }
  }
  if (!WriteBytes(ppm, pixels)) return "";
  std::string jpeg = dir + "/" + name;
  CommandResult r = RunCommand("cjpeg " + options + " -outfile " + ShellQuote(jpeg) + " " + ShellQuote(ppm) + " 2>&1");
  return r.status == 0 ? jpeg : "";
}

// djpeg's decoded pixels (PPM) of `path`; `status` its exit status.
inline CommandResult Djpeg(const std::string& path) {
  return RunCommand("djpeg -pnm " + ShellQuote(path) + " 2>/dev/null");
}

// The files of `dir` (names, sorted).
inline std::string ListDir(const std::string& dir) {
  return RunCommand("ls -A " + ShellQuote(dir)).output;
}

// `jpeg` with `segment` inserted as a marker segment right after SOI.
inline Bytes InsertAfterSoi(const Bytes& jpeg, unsigned char marker, const Bytes& segment) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  out.push_back(0xFF);
  out.push_back(marker);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

}  // namespace jpeg_fixture

#endif  // TESTS_PLATFORM_JPEG_EXIF_JPEG_FIXTURE_H_
