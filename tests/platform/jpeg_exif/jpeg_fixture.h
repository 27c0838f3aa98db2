// Test fixtures for JPEG EXIF code: photos made at test time by cjpeg from a
// generated PPM, file bytes in and out, and a small EXIF block writer laid out
// from the EXIF 2.2 description (TIFF header, directories of 12-byte entries,
// values past four bytes in a data area after each directory), independent of
// the bridge's own segment builder. Commands and scratch directories come from
// the place-log test helpers.
#ifndef TESTS_PLATFORM_JPEG_EXIF_JPEG_FIXTURE_H_
#define TESTS_PLATFORM_JPEG_EXIF_JPEG_FIXTURE_H_

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/trailmarkdb/place_db.h"

namespace jpeg_fixture {

using trailmarkdb_test::CommandResult;
using trailmarkdb_test::RunCommand;
using trailmarkdb_test::ScratchDir;
using trailmarkdb_test::ShellQuote;

using Bytes = std::vector<unsigned char>;

inline Bytes ReadBytes(const std::string& path) {
  Bytes bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  unsigned char buffer[8192];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(file);
  return bytes;
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return fclose(file) == 0 && ok;
}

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

// An EXIF APP1 segment written from its layout. Directories are laid out in
// the order they are added, each followed by the data of its values.
class ExifBlock {
 public:
  struct Entry {
    uint16_t tag;
    uint16_t format;
    uint32_t count;
    Bytes data;           // the value's bytes (placed inline or in the data area)
    int points_to = -1;   // a directory index: the value is that directory's offset
    bool raw = false;     // write `raw_value` in the value field as it is
    uint32_t raw_value = 0;
  };
  struct Directory {
    std::vector<Entry> entries;
    int link = -1;  // the next directory's index
    bool raw_link = false;
    uint32_t raw_link_value = 0;
  };

  explicit ExifBlock(bool motorola = false) : motorola_(motorola) {}

  int AddDirectory() {
    directories_.emplace_back();
    return static_cast<int>(directories_.size()) - 1;
  }
  Directory& At(int index) { return directories_[static_cast<size_t>(index)]; }

  ExifBlock& Ascii(int dir, uint16_t tag, const std::string& text) {
    Entry e{tag, 2, static_cast<uint32_t>(text.size() + 1), Bytes(text.begin(), text.end())};
    e.data.push_back(0);
    At(dir).entries.push_back(e);
    return *this;
  }
  ExifBlock& Undefined(int dir, uint16_t tag, const std::string& bytes) {
    At(dir).entries.push_back(Entry{tag, 7, static_cast<uint32_t>(bytes.size()), Bytes(bytes.begin(), bytes.end())});
    return *this;
  }
  ExifBlock& Pointer(int dir, uint16_t tag, int target) {
    Entry e{tag, 4, 1, Bytes()};
    e.points_to = target;
    At(dir).entries.push_back(e);
    return *this;
  }
  ExifBlock& Raw(int dir, uint16_t tag, uint16_t format, uint32_t count, uint32_t value) {
    Entry e{tag, format, count, Bytes()};
    e.raw = true;
    e.raw_value = value;
    At(dir).entries.push_back(e);
    return *this;
  }
  ExifBlock& Link(int dir, int next) {
    At(dir).link = next;
    return *this;
  }
  ExifBlock& RawLink(int dir, uint32_t value) {
    At(dir).raw_link = true;
    At(dir).raw_link_value = value;
    return *this;
  }

  // The whole segment: length, "Exif", 0, 0, TIFF header, directories.
  Bytes Segment() const {
    std::vector<uint32_t> offsets;
    uint32_t at = 8;
    for (const Directory& d : directories_) {
      offsets.push_back(at);
      at += 2 + 12 * static_cast<uint32_t>(d.entries.size()) + 4;
      for (const Entry& e : d.entries) {
        if (!e.raw && e.points_to < 0 && e.data.size() > 4) at += static_cast<uint32_t>((e.data.size() + 1) & ~size_t(1));
      }
    }
    Bytes tiff;
    tiff.push_back(motorola_ ? 'M' : 'I');
    tiff.push_back(motorola_ ? 'M' : 'I');
    Put16(tiff, 42);
    Put32(tiff, directories_.empty() ? 0 : offsets[0]);
    for (size_t i = 0; i < directories_.size(); ++i) {
      const Directory& d = directories_[i];
      Bytes data;
      uint32_t data_at = offsets[i] + 2 + 12 * static_cast<uint32_t>(d.entries.size()) + 4;
      Put16(tiff, static_cast<uint16_t>(d.entries.size()));
      for (const Entry& e : d.entries) {
        Put16(tiff, e.tag);
        Put16(tiff, e.format);
        Put32(tiff, e.count);
        if (e.raw) {
          Put32(tiff, e.raw_value);
        } else if (e.points_to >= 0) {
          Put32(tiff, offsets[static_cast<size_t>(e.points_to)]);
        } else if (e.data.size() <= 4) {
          Bytes inline_value = e.data;
          inline_value.resize(4, 0);
          tiff.insert(tiff.end(), inline_value.begin(), inline_value.end());
        } else {
          Put32(tiff, data_at + static_cast<uint32_t>(data.size()));
          data.insert(data.end(), e.data.begin(), e.data.end());
          if (data.size() & 1) data.push_back(0);
        }
      }
      Put32(tiff, d.raw_link ? d.raw_link_value : d.link >= 0 ? offsets[static_cast<size_t>(d.link)] : 0);
      tiff.insert(tiff.end(), data.begin(), data.end());
    }
    Bytes segment = {0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    segment[0] = static_cast<unsigned char>(segment.size() >> 8);
    segment[1] = static_cast<unsigned char>(segment.size());
    return segment;
  }

 private:
  void Put16(Bytes& out, uint16_t v) const {
    if (motorola_) {
      out.push_back(static_cast<unsigned char>(v >> 8));
      out.push_back(static_cast<unsigned char>(v));
    } else {
      out.push_back(static_cast<unsigned char>(v));
      out.push_back(static_cast<unsigned char>(v >> 8));
    }
  }
  void Put32(Bytes& out, uint32_t v) const {
    if (motorola_) {
      Put16(out, static_cast<uint16_t>(v >> 16));
      Put16(out, static_cast<uint16_t>(v));
    } else {
      Put16(out, static_cast<uint16_t>(v));
      Put16(out, static_cast<uint16_t>(v >> 16));
    }
  }

  bool motorola_;
  std::vector<Directory> directories_;
};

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
