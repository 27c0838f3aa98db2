/*
 * Checks output paths before a run and puts finished products in place after it. CheckOutputs
 * looks at each path and its folder as they are on disk; both WriteProduct overloads turn the
 * product into an archive writer and leave the file work to WriteArchive. The temporary file
 * shares the output's folder because a rename cannot cross file systems.
 */
#include "tools/roadmapgen/product_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace roadmapgen {

// A path that cannot be examined, such as an output not yet written, matches nothing here.
// CheckOutputs therefore compares the path strings as well.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string CheckOutputs(const std::string& input, const std::vector<std::string>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].empty()) continue;
    // The folder the product is renamed into, and where its temporary file
    // is made: checked now, not after the import.
    const size_t slash = outputs[i].rfind('/');
    // "andorra.map" gives ".", "/andorra.map" gives "/" and "maps/andorra.map" gives "maps".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : outputs[i].substr(0, slash);
    struct stat folder_stat;
    if (::stat(folder.c_str(), &folder_stat) != 0 || !S_ISDIR(folder_stat.st_mode)) {
      return outputs[i] + ": its folder " + folder + " does not exist";
    }
    // Making or renaming an entry in a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return outputs[i] + ": its folder " + folder + " is not writable";
    struct stat output_stat;
    if (::stat(outputs[i].c_str(), &output_stat) == 0 && S_ISDIR(output_stat.st_mode)) {
      return outputs[i] + ": is a directory, not a product file";
    }
    if (outputs[i] == input || SameFile(outputs[i], input)) {
      return outputs[i] + ": is the input " + input + "; refusing to overwrite it";
    }
    // Looking back at earlier outputs is enough: each pair is met once, when its later member is
    // checked.
    for (size_t j = 0; j < i; ++j) {
      if (!outputs[j].empty() && (outputs[i] == outputs[j] || SameFile(outputs[i], outputs[j]))) {
        return outputs[i] + ": named for two products (also as " + outputs[j] + ")";
      }
    }
  }
  return std::string();
}

std::string ProductName(const std::string& output) {
  const size_t slash = output.rfind('/');
  std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // Just the last extension goes: "andorra.v2.map" becomes "andorra.v2". A dot in first place is
  // kept, so ".map" stays whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "roads" : name;
}

namespace {

bool WriteArchive(const formats::EpaWriter& archive, const std::string& output, std::string* message) {
  const size_t slash = output.rfind('/');
  // The slash stays on the directory, so the temporary name can be joined directly; for a bare
  // file name the directory is empty and the file lands in the current one.
  const std::string directory = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  // A fresh name (mkstemp), so that no other file is ever overwritten
  // before the final rename.
  std::string temporary = directory + "." + base + ".XXXXXX";
  // mkstemp replaces the X's in the string itself, so `temporary` names the real file from here
  // on.
  const int fd = ::mkstemp(&temporary[0]);
  if (fd < 0) {
    *message = output + ": cannot be written (no temporary file in its directory)";
    return false;
  }
  // mkstemp makes the file private; the product gets the usual mode.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  // The rename is tried only after a successful write, so a failed write leaves the old output
  // untouched. Either failure removes the temporary file.
  if (!archive.WriteFile(temporary) || std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::remove(temporary.c_str());
    *message = output + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace

bool WriteProduct(const formats::ProductBuilder& product, const std::string& output, std::string* message) {
  return WriteArchive(product.Writer(), output, message);
}

bool WriteProduct(formats::ProductBuilder&& product, const std::string& output, std::string* message) {
  // The move selects the writer for an expiring product, so the caller must not rely on the
  // product's contents afterwards.
  return WriteArchive(std::move(product).Writer(), output, message);
}

}  // namespace roadmapgen
