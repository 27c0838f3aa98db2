#include "tools/roadmapgen/product_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace roadmapgen {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa;
  struct stat sb;
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string CheckOutputs(const std::string& input, const std::vector<std::string>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].empty()) continue;
    if (outputs[i] == input || SameFile(outputs[i], input)) {
      return outputs[i] + ": is the input " + input + "; refusing to overwrite it";
    }
    for (size_t j = 0; j < i; ++j) {
      if (!outputs[j].empty() && (outputs[i] == outputs[j] || SameFile(outputs[i], outputs[j]))) {
        return outputs[i] + ": named for two products (also as " + outputs[j] + ")";
      }
    }
  }
  return std::string();
}

namespace {
namespace product_file {

bool WriteArchive(const testkit::EpaWriter& archive, const std::string& output, std::string* message) {
  const size_t slash = output.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  // A fresh name (mkstemp), so that no other file is ever overwritten
  // before the final rename.
  std::string temporary = directory + "." + base + ".XXXXXX";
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
  if (!archive.WriteFile(temporary) || std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::remove(temporary.c_str());
    *message = output + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace product_file
}  // namespace

bool WriteProduct(const testkit::ProductBuilder& product, const std::string& output, std::string* message) {
  return product_file::WriteArchive(product.Writer(), output, message);
}

bool WriteProduct(testkit::ProductBuilder&& product, const std::string& output, std::string* message) {
  return product_file::WriteArchive(std::move(product).Writer(), output, message);
}

}  // namespace roadmapgen
