// A small EXIF block writer for tests and fuzz seeds, laid out from the EXIF
// 2.2 description (TIFF header, directories of 12-byte entries, values past
// four bytes in a data area after each directory) and independent of the
// bridge's own segment builder; a minimal JPEG around segments; file bytes in
// and out. Header only, no dependencies.
#ifndef TESTS_PLATFORM_JPEG_EXIF_EXIF_BLOCK_H_
#define TESTS_PLATFORM_JPEG_EXIF_EXIF_BLOCK_H_

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

namespace jpeg_fixture {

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

// A structurally complete JPEG (SOI, the segments given, a one-component
// 8x8 frame header, a scan header, two bytes of scan data with a stuffed 0xFF,
// EOI). It is not meant to decode; it is what a section reader must accept.
inline Bytes MinimalJpeg(const std::vector<std::pair<unsigned char, Bytes>>& segments = {}) {
  Bytes out = {0xFF, 0xD8};
  for (const auto& s : segments) {
    out.push_back(0xFF);
    out.push_back(s.first);
    out.insert(out.end(), s.second.begin(), s.second.end());
  }
  const Bytes frame = {0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0};
  const Bytes scan = {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0};
  const Bytes tail = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD9};
  out.insert(out.end(), frame.begin(), frame.end());
  out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

}  // namespace jpeg_fixture

#endif  // TESTS_PLATFORM_JPEG_EXIF_EXIF_BLOCK_H_
