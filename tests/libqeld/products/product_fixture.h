// Test fixture for product files: a fresh memory manager and data cache per
// test (product files read through the cache), a private directory for the
// product archives the test kit writes, and helpers that write a product
// and create or open it.
//
//   class MyTest : public libqeld::products::testing::ProductFixture {};
//   File* file = CreateOk(Write(formats::ProductBuilder("roads", "map")));
//   ...
//   file->Release();
//
// Files must be released before TearDown.
#ifndef TESTS_LIBQELD_PRODUCTS_PRODUCT_FIXTURE_H_
#define TESTS_LIBQELD_PRODUCTS_PRODUCT_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libqeld/base/error_type.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/products/file.h"
#include "tests/libqeld/io/io_test_files.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"
#include "tools/formats/product_builder.h"

namespace libqeld {
namespace products {
namespace testing {

class ProductFixture : public memory::testing::MemoryManagerFixture {
 protected:
  // Gives one reference to a product back at the end of its scope. Made
  // right after the product is opened, before the readers over it, it ends
  // after them: their streams must close while the file still exists (a
  // closing bit reader may move its stream back into a page of the file).
  class ReleaseAtExit {
   public:
    explicit ReleaseAtExit(File* file) : file_(file) {}
    ~ReleaseAtExit() {
      if (file_ != nullptr) file_->Release();
    }
    ReleaseAtExit(const ReleaseAtExit&) = delete;
    ReleaseAtExit& operator=(const ReleaseAtExit&) = delete;

   private:
    File* file_;
  };

  explicit ProductFixture(uint32_t megabytes = kDefaultMegabytes, uint32_t page_size = kDefaultPageSize)
      : MemoryManagerFixture(megabytes, page_size) {}

  void SetUp() override {
    MemoryManagerFixture::SetUp();
    ASSERT_FALSE(dir_.Path().empty());
    cache_ = new io::DataCache();
    ASSERT_NE(nullptr, cache_);
    ASSERT_EQ(kErrNone, cache_->Construct());
  }

  void TearDown() override {
    delete cache_;
    cache_ = nullptr;
    MemoryManagerFixture::TearDown();
  }

  // Writes the product (named after its archive name unless `file_name` is
  // given) and returns its path.
  std::string Write(const formats::ProductBuilder& product, const std::string& file_name = "") {
    return WriteBytes(product.Build(), file_name.empty() ? product.Name() + ".epa" : file_name);
  }
  std::string WriteBytes(const std::vector<uint8_t>& bytes, const std::string& file_name) {
    const std::string path = dir_.Write(file_name, bytes);
    EXPECT_FALSE(path.empty()) << file_name;
    return path;
  }

  // File::Create with product id 1; the created file, or null after a
  // failed expectation.
  File* CreateOk(const std::string& path, uint16_t product_id = 1) {
    File* file = nullptr;
    const libutils::VornString<> text(path.c_str());
    EXPECT_EQ(kErrNone, File::Create(text, product_id, &file)) << path;
    return file;
  }

  // What a failed Create leaves in its out pointer.
  enum class Out { kUntouched, kNull };

  // File::Create's code for `path`, which must fail; checks what it left in
  // the out pointer.
  ErrorType CreateFails(const std::string& path, Out expected) {
    File* const marker = reinterpret_cast<File*>(&dir_);
    File* file = marker;
    const libutils::VornString<> text(path.c_str());
    const ErrorType error = File::Create(text, 1, &file);
    EXPECT_NE(kErrNone, error) << path;
    EXPECT_EQ(expected == Out::kUntouched ? marker : nullptr, file) << path;
    if (error == kErrNone && file != nullptr && file != marker) file->Release();
    return error;
  }

  io::testing::TempDir dir_;
  io::DataCache* cache_ = nullptr;
};

}  // namespace testing
}  // namespace products
}  // namespace libqeld

#endif  // TESTS_LIBQELD_PRODUCTS_PRODUCT_FIXTURE_H_
