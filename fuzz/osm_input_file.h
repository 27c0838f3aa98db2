// What the OpenStreetMap import fuzz targets share: the input bytes as a
// temporary extract file the importer can open by name, OSM XML (".osm")
// when they start with '<', else PBF (".osm.pbf"); removed again when the
// object goes.
//
//   fuzz::OsmInputFile input(data, size);
//   if (input.ok()) Import(input.path());
//
// Header only; one object per fuzz run.
#ifndef FUZZ_OSM_INPUT_FILE_H_
#define FUZZ_OSM_INPUT_FILE_H_

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace fuzz {

class OsmInputFile {
 public:
  OsmInputFile(const uint8_t* data, size_t size) {
    const bool xml = size > 0 && data[0] == '<';
    std::string name = std::string("/tmp/osm_fuzz_XXXXXX") + (xml ? ".osm" : ".osm.pbf");
    const int suffix = xml ? 4 : 8;
    const int fd = mkstemps(&name[0], suffix);
    if (fd < 0) return;
    path_ = name;
    ok_ = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
  }
  ~OsmInputFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  OsmInputFile(const OsmInputFile&) = delete;
  OsmInputFile& operator=(const OsmInputFile&) = delete;

  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool ok_ = false;
};

}  // namespace fuzz

#endif  // FUZZ_OSM_INPUT_FILE_H_
