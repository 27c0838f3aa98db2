// The data cache and the data-cache stream, over generated files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <random>
#include <thread>
#include <vector>

#include "libqeld/io/data_cache.h"
#include "libqeld/io/data_cache_istream.h"
#include "libqeld/io/shared_file_istream.h"
#include "platform/android/log_capture.h"
#include "tests/libqeld/io/io_test_files.h"
#include "tests/libqeld/memory/heap_hoard.h"
#include "tests/libqeld/memory/memory_manager_fixture.h"

namespace libqeld {
namespace io {
namespace {

using testing::PatternByte;
using testing::TempDir;

constexpr uint32_t kPage = 1024;

class DataCacheTest : public memory::testing::MemoryManagerFixture {
 protected:
  // 1 MB: a pool of about 300 pages, small enough to exhaust.
  DataCacheTest() : MemoryManagerFixture(1, kPage) {}

  void SetUp() override {
    MemoryManagerFixture::SetUp();
    ASSERT_FALSE(dir_.Path().empty());
    cache_ = new DataCache();
    ASSERT_NE(nullptr, cache_);
    ASSERT_EQ(kErrNone, cache_->Construct());
  }

  void TearDown() override {
    delete cache_;
    cache_ = nullptr;
    MemoryManagerFixture::TearDown();
  }

  // A shared file of `size` pattern bytes, opened.
  void OpenPatternFile(SharedFileIStream* file, const std::string& name, uint32_t size) {
    const std::string path = dir_.WritePattern(name, size);
    ASSERT_FALSE(path.empty());
    ASSERT_EQ(kErrNone, file->Open(path.c_str(), kFileModeReadBinary, 0));
  }

  // Every page the pool can still give (which posts a low-memory notice).
  std::vector<void*> TakeAllPages() {
    std::vector<void*> taken;
    while (void* page = manager()->MemoryPageAllocator()) taken.push_back(page);
    return taken;
  }
  void GiveBack(const std::vector<void*>& pages) {
    for (void* page : pages) manager()->MemoryPageDeallocator(page);
  }

  TempDir dir_;
  DataCache* cache_ = nullptr;
};

TEST_F(DataCacheTest, ConstructRefusals) {
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 100);
  DataCacheIStream stream;
  EXPECT_EQ(kErrArgument, stream.Construct(nullptr, 0));
  ASSERT_EQ(kErrNone, stream.Construct(&file, 0));
  EXPECT_EQ(kErrAlreadyConstructed, stream.Construct(&file, 0));
  EXPECT_EQ(kErrAlreadyConstructed, cache_->Construct());
  // A file without an id (closed) has no pages of its own.
  SharedFileIStream closed;
  OpenPatternFile(&closed, "b.bin", 100);
  closed.Close();
  DataCacheIStream on_closed;
  EXPECT_EQ(kErrArgument, on_closed.Construct(&closed, 0));
  file.Close();
}

TEST_F(DataCacheTest, ConstructWithoutCacheIsNotInitialized) {
  delete cache_;
  cache_ = nullptr;
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 100);
  DataCacheIStream stream;
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNotInitialized, stream.Construct(&file, 0));
  EXPECT_NE(std::string::npos,
            capture.Texts().find("Error [kErrNotInitialized] at \"libqeld/io/data_cache_istream\":"));
}

// Byte by byte to the end of files whose last page is full, partial or the
// only one: the last byte comes with kErrNone, the read after it reports the
// end, and nothing beyond the file is ever delivered.
TEST_F(DataCacheTest, ReadsEveryByteAndStopsAtTheEnd) {
  struct Case {
    uint32_t size;
    uint32_t start_offset;
  };
  const Case cases[] = {{2 * kPage, 0}, {3000, 0}, {1, 0}, {kPage, 0}, {3000, 1500}, {2 * kPage, 1023}};
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " start " + std::to_string(c.start_offset));
    SharedFileIStream file;
    OpenPatternFile(&file, "f" + std::to_string(c.size) + ".bin", c.size);
    DataCacheIStream stream;
    ASSERT_EQ(kErrNone, stream.Construct(&file, c.start_offset));
    uint32_t size = 0;
    ASSERT_EQ(kErrNone, stream.Size(&size));
    ASSERT_EQ(c.size - c.start_offset, size);
    for (uint32_t i = 0; i < size; ++i) {
      uint8_t byte = 0;
      ASSERT_EQ(kErrNone, stream.ReadByte(&byte)) << i;
      ASSERT_EQ(PatternByte(c.start_offset + i), byte) << i;
    }
    uint32_t position = 0;
    ASSERT_EQ(kErrNone, stream.Tell(&position));
    EXPECT_EQ(size, position);
    uint8_t byte = 0x77;
    platform::android::LogCapture capture;
    EXPECT_EQ(kErrEndOfStream, stream.ReadByte(&byte));
    // Two lines: the advance step's, then the reading operation's.
    const std::string lines = capture.Texts();
    const size_t step = lines.find(" in AdvanceByteAndCheckPageFault");
    EXPECT_NE(std::string::npos, step) << lines;
    EXPECT_NE(std::string::npos, lines.find(" in ReadByte", step)) << lines;
    EXPECT_EQ(kErrEndOfStream, stream.GetByte(&byte));
    EXPECT_EQ(0x77, byte);
    // The stream keeps its page and can go back.
    ASSERT_EQ(kErrNone, stream.Seek(size - 1));
    ASSERT_EQ(kErrNone, stream.GetByte(&byte));
    EXPECT_EQ(PatternByte(c.start_offset + size - 1), byte);
    file.Close();
  }
}

TEST_F(DataCacheTest, ReadBytesAcrossPagesAndPastTheEnd) {
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 5000);
  DataCacheIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(&file, 100));
  ASSERT_EQ(kErrNone, stream.Seek(500));
  std::vector<uint8_t> buffer(4400, 0);
  uint32_t read = 0;
  ASSERT_EQ(kErrNone, stream.ReadBytes(buffer.data(), 3000, &read));
  EXPECT_EQ(3000u, read);
  for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(PatternByte(600 + i), buffer[i]) << i;
  // 1400 bytes are left after 4500 of the 4900; ask for 4400.
  EXPECT_EQ(kErrEndOfStream, stream.ReadBytes(buffer.data(), 4400, &read));
  EXPECT_EQ(1400u, read);
  EXPECT_EQ(PatternByte(4999), buffer[1399]);
  uint32_t position = 0;
  ASSERT_EQ(kErrNone, stream.Tell(&position));
  EXPECT_EQ(4900u, position);
  // Skip moves like Seek; past the file's end it fails and stays.
  ASSERT_EQ(kErrNone, stream.Seek(0));
  ASSERT_EQ(kErrNone, stream.Skip(2500));
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, stream.ReadByte(&byte));
  EXPECT_EQ(PatternByte(2600), byte);
  EXPECT_NE(kErrNone, stream.Skip(10000));
  ASSERT_EQ(kErrNone, stream.Tell(&position));
  EXPECT_EQ(2501u, position);
  ASSERT_EQ(kErrNone, stream.ReadByte(&byte));
  EXPECT_EQ(PatternByte(2601), byte);
  file.Close();
}

TEST_F(DataCacheTest, StreamsShareAPageAndFlushesKeepHeldPages) {
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 3 * kPage);
  const uint32_t free_before = manager()->GetFreePageCount() + (manager()->GetPageTarget() - manager()->GetPagesAllocated());
  const uint64_t key = DataCache::MakePageKey(file.GetFileId(), kPage);
  {
    DataCacheIStream first;
    DataCacheIStream second;
    ASSERT_EQ(kErrNone, first.Construct(&file, kPage + 10));
    ASSERT_EQ(kErrNone, second.Construct(&file, kPage + 10));
    EXPECT_EQ(key, first.GetHeldKey());
    EXPECT_EQ(key, second.GetHeldKey());
    EXPECT_EQ(2, cache_->GetReferenceCount(key));
    EXPECT_EQ(1u, cache_->GetPageCount());
    ASSERT_EQ(kErrNone, cache_->OnLowMemory());
    EXPECT_EQ(2, cache_->GetReferenceCount(key));
    uint8_t a = 0;
    uint8_t b = 0;
    ASSERT_EQ(kErrNone, first.ReadByte(&a));
    ASSERT_EQ(kErrNone, second.ReadByte(&b));
    EXPECT_EQ(PatternByte(kPage + 10), a);
    EXPECT_EQ(a, b);
    // Seek within the held page: no new reference, no new page.
    ASSERT_EQ(kErrNone, first.Seek(500));
    EXPECT_EQ(2, cache_->GetReferenceCount(key));
    EXPECT_EQ(1u, cache_->GetPageCount());
  }
  // Both gone: the page stays cached, unreferenced, until a flush.
  EXPECT_EQ(0, cache_->GetReferenceCount(key));
  EXPECT_EQ(1u, cache_->GetPageCount());
  ASSERT_EQ(kErrNone, cache_->OnLowMemory());
  EXPECT_EQ(-1, cache_->GetReferenceCount(key));
  EXPECT_EQ(0u, cache_->GetPageCount());
  EXPECT_EQ(free_before,
            manager()->GetFreePageCount() + (manager()->GetPageTarget() - manager()->GetPagesAllocated()));
  file.Close();
}

TEST_F(DataCacheTest, ReleasePageOfUnheldOrUnknownKeyIsGeneral) {
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 100);
  uint64_t key = 0;
  {
    DataCacheIStream stream;
    ASSERT_EQ(kErrNone, stream.Construct(&file, 0));
    key = stream.GetHeldKey();
  }
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrGeneral, cache_->ReleasePage(key));
  EXPECT_EQ(kErrGeneral, cache_->ReleasePage(DataCache::MakePageKey(7, 0)));
  EXPECT_TRUE(capture.Records().empty());
  file.Close();
}

// Moving through a file leaves unreferenced pages behind; when the pool is
// exhausted the next load flushes them and retries, and when every page is
// held it fails with kErrNoMemory.
TEST_F(DataCacheTest, ExhaustedPoolFlushesOnceAndRetries) {
  // Running the pool dry also posts a low-memory notice, whose flush on the
  // manager's task thread would race with the flush this test watches; the
  // notice path has its own test.
  struct NoticesOff {
    explicit NoticesOff(memory::MemoryManager* manager, DataCache* cache)
        : manager(manager), cache(cache) {
      EXPECT_EQ(kErrNone, manager->UnregisterListener(cache));
    }
    ~NoticesOff() { EXPECT_EQ(kErrNone, manager->RegisterListener(cache)); }
    memory::MemoryManager* manager;
    DataCache* cache;
  } notices_off(manager(), cache_);
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 40 * kPage);
  DataCacheIStream walker;
  ASSERT_EQ(kErrNone, walker.Construct(&file, 0));
  for (uint32_t page = 1; page < 20; ++page) ASSERT_EQ(kErrNone, walker.Seek(page * kPage + 1));
  EXPECT_EQ(20u, cache_->GetPageCount());

  std::vector<void*> taken = TakeAllPages();
  DataCacheIStream reader;
  ASSERT_EQ(kErrNone, reader.Construct(&file, 30 * kPage + 5));
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, reader.ReadByte(&byte));
  EXPECT_EQ(PatternByte(30 * kPage + 5), byte);
  // The walker's page and the reader's remain.
  EXPECT_EQ(2u, cache_->GetPageCount());

  // Take the pages the flush gave back; now every cached page is held.
  for (void* page : TakeAllPages()) taken.push_back(page);
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrNoMemory, reader.Seek(3 * kPage));
  EXPECT_NE(std::string::npos, capture.Texts().find("Seek"));
  EXPECT_EQ(2u, cache_->GetPageCount());
  // The failed Seek left the reader where it was.
  uint32_t position = 0;
  ASSERT_EQ(kErrNone, reader.Tell(&position));
  EXPECT_EQ(1u, position);
  ASSERT_EQ(kErrNone, reader.ReadByte(&byte));
  EXPECT_EQ(PatternByte(30 * kPage + 6), byte);

  GiveBack(taken);
  ASSERT_EQ(kErrNone, reader.Seek(3 * kPage));
  file.Close();
}

// A page whose read fails is not cached: once the file has the bytes, the
// same page loads.
TEST_F(DataCacheTest, ReadFailuresAreNotCached) {
  const std::string path = dir_.WritePattern("grow.bin", 3 * kPage);
  ASSERT_FALSE(path.empty());
  SharedFileIStream file;
  ASSERT_EQ(kErrNone, file.Open(path.c_str(), kFileModeReadBinary, 0));
  ASSERT_EQ(0, truncate(path.c_str(), kPage));
  DataCacheIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(&file, 0));
  EXPECT_EQ(kErrEndOfStream, stream.Seek(2 * kPage));
  EXPECT_EQ(1u, cache_->GetPageCount());
  EXPECT_EQ(-1, cache_->GetReferenceCount(DataCache::MakePageKey(file.GetFileId(), 2 * kPage)));

  ASSERT_EQ(path, dir_.WritePattern("grow.bin", 3 * kPage));
  ASSERT_EQ(kErrNone, stream.Seek(2 * kPage + 3));
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, stream.ReadByte(&byte));
  EXPECT_EQ(PatternByte(2 * kPage + 3), byte);
  file.Close();
}

// File ids 0 and 1024 with pages at 1024 and 0 would share a key if the id
// were merged into the page position; the cache keeps them apart.
TEST_F(DataCacheTest, FileIdsBeyondThePageSizeKeepTheirOwnPages) {
  SharedFileIStream low;
  OpenPatternFile(&low, "low.bin", 2 * kPage);
  ASSERT_EQ(0, low.GetFileId());
  std::vector<uint16_t> burned;
  for (uint32_t i = 1; i < kPage; ++i) {
    uint16_t id = 0;
    ASSERT_EQ(kErrNone, cache_->AcquireFileId(&id));
    burned.push_back(id);
  }
  const std::string high_path = dir_.Write("high.bin", std::vector<uint8_t>(kPage, 0xEE));
  ASSERT_FALSE(high_path.empty());
  SharedFileIStream high;
  ASSERT_EQ(kErrNone, high.Open(high_path.c_str(), kFileModeReadBinary, 0));
  ASSERT_EQ(kPage, high.GetFileId());

  DataCacheIStream from_low;
  DataCacheIStream from_high;
  ASSERT_EQ(kErrNone, from_low.Construct(&low, kPage));
  ASSERT_EQ(kErrNone, from_high.Construct(&high, 0));
  EXPECT_NE(from_low.GetHeldKey(), from_high.GetHeldKey());
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, from_low.ReadByte(&byte));
  EXPECT_EQ(PatternByte(kPage), byte);
  ASSERT_EQ(kErrNone, from_high.ReadByte(&byte));
  EXPECT_EQ(0xEE, byte);
  for (uint16_t id : burned) cache_->ReleaseFileId(id);
  low.Close();
  high.Close();
}

TEST_F(DataCacheTest, FileIdsAreReusedOnlyAfterTheLimitAndDropTheirPages) {
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 2 * kPage);
  const uint16_t id = file.GetFileId();
  {
    DataCacheIStream stream;
    ASSERT_EQ(kErrNone, stream.Construct(&file, 0));
  }
  EXPECT_EQ(1u, cache_->GetPageCount());
  file.Close();
  // The id's unreferenced pages go with it.
  EXPECT_EQ(0u, cache_->GetPageCount());

  uint16_t next = 0;
  ASSERT_EQ(kErrNone, cache_->AcquireFileId(&next));
  EXPECT_EQ(id + 1, next);
  while (next + 1 < DataCache::kFileIdLimit) ASSERT_EQ(kErrNone, cache_->AcquireFileId(&next));
  // Only the released id is left.
  uint16_t reused = 0;
  ASSERT_EQ(kErrNone, cache_->AcquireFileId(&reused));
  EXPECT_EQ(id, reused);
  platform::android::LogCapture capture;
  EXPECT_EQ(kErrOutOfResources, cache_->AcquireFileId(&reused));
  EXPECT_NE(std::string::npos, capture.Texts().find("\"libqeld/io/data_cache\":"));
  EXPECT_NE(std::string::npos, capture.Texts().find("AcquireFileId"));
  cache_->ReleaseFileId(DataCache::kFileIdLimit);  // ignored
}

// The memory manager's low-memory notice reaches the cache and flushes its
// unreferenced pages.
TEST_F(DataCacheTest, LowMemoryNoticeOfTheManagerFlushes) {
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 3 * kPage);
  DataCacheIStream held;
  ASSERT_EQ(kErrNone, held.Construct(&file, 0));
  {
    DataCacheIStream passing;
    ASSERT_EQ(kErrNone, passing.Construct(&file, 2 * kPage));
  }
  EXPECT_EQ(2u, cache_->GetPageCount());
  // Running the pool short posts a notice; the explicit pass delivers it if
  // the manager's task thread has not done so yet.
  std::vector<void*> taken = TakeAllPages();
  ASSERT_EQ(kErrNone, manager()->OnLowMemory());
  EXPECT_EQ(1u, cache_->GetPageCount());
  GiveBack(taken);
  EXPECT_EQ(1, cache_->GetReferenceCount(held.GetHeldKey()));
  file.Close();
}

// Caches come and go while another thread sends low-memory notices: the
// cache leaves the listener list before it takes its own mutex, the order
// in which a notice takes them (a thread sanitizer run reports an inversion).
TEST_F(DataCacheTest, DestroyedWhileNoticesRun) {
  delete cache_;
  cache_ = nullptr;
  std::atomic<bool> stop{false};
  std::thread notices([&] {
    while (!stop.load()) manager()->OnLowMemory();
  });
  for (int round = 0; round < 20; ++round) {
    DataCache* cache = new DataCache();
    ASSERT_NE(nullptr, cache);
    ASSERT_EQ(kErrNone, cache->Construct());
    {
      SharedFileIStream file;
      OpenPatternFile(&file, "r" + std::to_string(round) + ".bin", 2 * kPage);
      DataCacheIStream stream;
      ASSERT_EQ(kErrNone, stream.Construct(&file, kPage));
      file.Close();
    }
    GiveBack(TakeAllPages());  // posts a notice
    delete cache;
  }
  stop.store(true);
  notices.join();
  EXPECT_EQ(nullptr, DataCache::GetInstance());
}

// Streams on several threads read one file through the cache while another
// thread flushes.
TEST_F(DataCacheTest, ConcurrentStreamsReadTheSameFile) {
  constexpr uint32_t kSize = 16 * kPage + 100;
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", kSize);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, -1);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      DataCacheIStream stream;
      if (stream.Construct(&file, static_cast<uint32_t>(t) * 7) != kErrNone) return;
      int bad = 0;
      for (int round = 0; round < 3; ++round) {
        if (stream.Seek(0) != kErrNone) ++bad;
        for (uint32_t i = 0; i + t * 7 < kSize; ++i) {
          uint8_t byte = 0;
          if (stream.ReadByte(&byte) != kErrNone || byte != PatternByte(i + t * 7)) ++bad;
        }
      }
      mismatches[t] = bad;
    });
  }
  for (int i = 0; i < 50; ++i) cache_->OnLowMemory();
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(0, mismatches[t]) << t;
  file.Close();
}

// The slots of the cached pages come from the pool as well: when the pool
// gives the page but no page for its slot, the unreferenced pages are
// flushed and the load goes on.
TEST_F(DataCacheTest, ASlotThePoolCannotGiveFlushesLikeAPage) {
  ASSERT_EQ(kErrNone, manager()->UnregisterListener(cache_));  // no flushes but the cache's own
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 400 * kPage);
  {
    DataCacheIStream stream;
    ASSERT_EQ(kErrNone, stream.Construct(&file, 0));
    // Each load finds one page left in the pool; once the slot page is full
    // (whatever the slot size), the page takes it and the slot must wait
    // for the flush.
    bool flushed = false;
    for (uint32_t page = 1; page < 300 && !flushed; ++page) {
      std::vector<void*> taken = TakeAllPages();
      ASSERT_FALSE(taken.empty());
      GiveBack({taken.back()});
      taken.pop_back();
      const uint32_t before = cache_->GetPageCount();
      ASSERT_EQ(kErrNone, stream.Seek(page * kPage + 1)) << "page " << page;
      uint8_t byte = 0;
      ASSERT_EQ(kErrNone, stream.GetByte(&byte));
      EXPECT_EQ(PatternByte(page * kPage + 1), byte);
      // The page held during the flush and the new one are left.
      flushed = cache_->GetPageCount() < before;
      if (flushed) {
        EXPECT_EQ(2u, cache_->GetPageCount()) << "page " << page;
      }
      GiveBack(taken);
    }
    EXPECT_TRUE(flushed);
  }
  file.Close();
  ASSERT_EQ(kErrNone, manager()->RegisterListener(cache_));
}

// Reading on past a page loads the whole pages that follow it, up to the
// first cached page, unreferenced; Construct and Seek load one page; the
// file's partial last page is left to its own load.
TEST_F(DataCacheTest, ReadingOnPastAPageLoadsTheFollowingPagesUnreferenced) {
  constexpr uint32_t kSize = 12 * kPage + 10;
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", kSize);
  auto key = [&file](uint32_t page) { return DataCache::MakePageKey(file.GetFileId(), page * kPage); };
  DataCacheIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(&file, 0));
  ASSERT_EQ(kErrNone, stream.Seek(5 * kPage));  // a seek loads only its page
  EXPECT_EQ(2u, cache_->GetPageCount());
  ASSERT_EQ(kErrNone, stream.Seek(kPage - 1));
  uint8_t bytes[2] = {0, 0};
  ASSERT_EQ(kErrNone, stream.ReadBytes(bytes, 2, nullptr));  // the last byte of page 0, the first of page 1
  EXPECT_EQ(PatternByte(kPage - 1), bytes[0]);
  EXPECT_EQ(PatternByte(kPage), bytes[1]);
  EXPECT_EQ(1, cache_->GetReferenceCount(key(1)));
  // Pages 2 to 4 came with page 1; page 5 was cached, so the batch stopped.
  for (uint32_t page = 2; page <= 4; ++page) EXPECT_EQ(0, cache_->GetReferenceCount(key(page))) << page;
  EXPECT_EQ(0, cache_->GetReferenceCount(key(5)));
  EXPECT_EQ(-1, cache_->GetReferenceCount(key(6)));

  // From page 5 on: the whole pages 6 to 11, not the partial page 12.
  uint8_t byte = 0;
  ASSERT_EQ(kErrNone, stream.Seek(6 * kPage - 1));
  ASSERT_EQ(kErrNone, stream.ReadByte(&byte));
  ASSERT_EQ(kErrNone, stream.ReadByte(&byte));
  EXPECT_EQ(PatternByte(6 * kPage), byte);
  for (uint32_t page = 7; page <= 11; ++page) EXPECT_EQ(0, cache_->GetReferenceCount(key(page))) << page;
  EXPECT_EQ(-1, cache_->GetReferenceCount(key(12)));
  // The unreferenced pages go with a flush; the held one stays.
  ASSERT_EQ(kErrNone, cache_->OnLowMemory());
  EXPECT_EQ(1u, cache_->GetPageCount());
  EXPECT_EQ(1, cache_->GetReferenceCount(key(6)));
  file.Close();
}

// With the pool nearly exhausted the read-ahead takes no page.
TEST_F(DataCacheTest, ReadAheadLeavesTheLastPagesOfThePoolAlone) {
  SharedFileIStream file;
  OpenPatternFile(&file, "a.bin", 8 * kPage);
  DataCacheIStream stream;
  ASSERT_EQ(kErrNone, stream.Construct(&file, kPage - 1));
  std::vector<void*> taken = TakeAllPages();
  // Give back fewer pages than the reserve of an eighth of the pool.
  const size_t give = 4;
  ASSERT_LT(give, manager()->GetPageTarget() / 8);
  GiveBack(std::vector<void*>(taken.end() - give, taken.end()));
  taken.resize(taken.size() - give);
  uint8_t bytes[2] = {0, 0};
  ASSERT_EQ(kErrNone, stream.ReadBytes(bytes, 2, nullptr));
  EXPECT_EQ(PatternByte(kPage), bytes[1]);
  EXPECT_EQ(-1, cache_->GetReferenceCount(DataCache::MakePageKey(file.GetFileId(), 2 * kPage)));
  GiveBack(taken);
  file.Close();
}

// Read-ahead changes nothing a stream answers: the same random reads, skips
// and seeks of two streams over one file, with read-ahead and without, over
// files whose sizes sit on and around page boundaries, also with the pool
// nearly exhausted, give the same codes, bytes, positions and held pages.
TEST_F(DataCacheTest, ReadAheadAnswersLikeSinglePageLoads) {
  struct Step {
    ErrorType error;
    std::vector<uint8_t> bytes;
    uint32_t position;
    uint64_t held;
    int64_t references;
    bool operator==(const Step& o) const {
      return error == o.error && bytes == o.bytes && position == o.position && held == o.held &&
             references == o.references;
    }
  };
  const uint32_t sizes[] = {1, kPage - 1, kPage, kPage + 1, 2 * kPage, 3 * kPage - 1, 3 * kPage + 1,
                            40 * kPage - 1, 40 * kPage, 40 * kPage + 1, 70 * kPage + 5};
  // Runs the sequence of `seed` over `file` and answers every step.
  auto run = [this](SharedFileIStream* file, uint32_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Step> steps;
    DataCacheIStream streams[2];
    const uint32_t starts[2] = {0, static_cast<uint32_t>(random() % size)};
    for (int s = 0; s < 2; ++s) EXPECT_EQ(kErrNone, streams[s].Construct(file, starts[s]));
    for (int i = 0; i < 300; ++i) {
      DataCacheIStream& stream = streams[random() % 2];
      Step step{kErrNone, {}, 0, 0, 0};
      const uint32_t op = random() % 8;
      if (op < 3) {
        // Mostly sequential reads, of up to four pages.
        std::vector<uint8_t> buffer(random() % (4 * kPage + 2));
        uint32_t read = 0;
        step.error = stream.ReadBytes(buffer.data(), static_cast<uint32_t>(buffer.size()), &read);
        buffer.resize(read);
        step.bytes = buffer;
      } else if (op == 3) {
        uint8_t byte = 0;
        step.error = stream.ReadByte(&byte);
        step.bytes.push_back(byte);
      } else if (op == 4) {
        uint8_t byte = 0;
        step.error = stream.GetByte(&byte);
        step.bytes.push_back(byte);
      } else if (op == 5) {
        step.error = stream.Skip(random() % (2 * kPage));
      } else {
        step.error = stream.Seek(random() % (size + kPage));
      }
      EXPECT_EQ(kErrNone, stream.Tell(&step.position));
      step.held = stream.GetHeldKey();
      step.references = cache_->GetReferenceCount(step.held);
      steps.push_back(step);
    }
    return steps;
  };
  for (bool pressed : {false, true}) {
    for (uint32_t size : sizes) {
      SharedFileIStream file;
      OpenPatternFile(&file, "f" + std::to_string(size) + ".bin", size);
      for (uint32_t seed = 1; seed <= 3; ++seed) {
        std::vector<void*> taken;
        if (pressed) {
          // Leave a few pages more than the reserve, so that loads flush.
          taken = TakeAllPages();
          const size_t give = manager()->GetPageTarget() / 8 + 6;
          GiveBack(std::vector<void*>(taken.end() - give, taken.end()));
          taken.resize(taken.size() - give);
        }
        ASSERT_EQ(kErrNone, cache_->OnLowMemory());
        cache_->SetReadAhead(false);
        const std::vector<Step> plain = run(&file, size, seed);
        ASSERT_EQ(kErrNone, cache_->OnLowMemory());
        cache_->SetReadAhead(true);
        const std::vector<Step> ahead = run(&file, size, seed);
        ASSERT_EQ(plain.size(), ahead.size());
        for (size_t i = 0; i < plain.size(); ++i) {
          ASSERT_TRUE(plain[i] == ahead[i]) << "size " << size << " seed " << seed << " pressed " << pressed
                                            << " step " << i << ": error " << plain[i].error << "/"
                                            << ahead[i].error << " position " << plain[i].position << "/"
                                            << ahead[i].position;
        }
        GiveBack(taken);
      }
      file.Close();
    }
  }
}

// A flush of every cached page at once leaves what the page-by-page flush
// leaves: the same answer and error lines, pages, heap use and pool, whose
// free pages come back in the same order. Also where the sweep does not
// apply: a page still held, another file's pages kept, no heap to spare.
TEST_F(DataCacheTest, FlushOfEveryPageAtOnceLeavesWhatThePlainFlushLeaves) {
  enum Flush { kLowMemory, kHeldPage, kCloseOneOfTwo, kCloseOnly, kNoHeap };
  struct Outcome {
    ErrorType error;
    std::string log;
    uint32_t pages;
    uint32_t heap;
    std::vector<void*> pool_order;
    bool operator==(const Outcome& o) const {
      return error == o.error && log == o.log && pages == o.pages && heap == o.heap && pool_order == o.pool_order;
    }
  };
  auto run = [this](Flush flush, bool at_once) {
    // A fresh cache and every pool page free, in address order. The pool
    // is run dry here: the cache takes no notices, whose flushes would come
    // at any time.
    delete cache_;
    std::vector<void*> all = TakeAllPages();
    std::sort(all.begin(), all.end());
    GiveBack(all);
    WaitForNotices();
    cache_ = new DataCache();
    EXPECT_EQ(kErrNone, cache_->Construct());
    EXPECT_EQ(kErrNone, manager()->UnregisterListener(cache_));
    Outcome outcome{kErrNone, "", 0, 0, {}};
    {
      SharedFileIStream files[2];
      OpenPatternFile(&files[0], "a.bin", 50 * kPage);
      const int file_count = flush == kCloseOnly ? 1 : 2;
      if (file_count == 2) OpenPatternFile(&files[1], "b.bin", 30 * kPage + 7);
      cache_->SetReadAhead(false);
      std::optional<DataCacheIStream> held;
      held.emplace();
      EXPECT_EQ(kErrNone, held->Construct(&files[0], 7 * kPage + 3));
      {
        std::mt19937 random(17);
        for (int f = 0; f < file_count; ++f) {
          DataCacheIStream stream;
          EXPECT_EQ(kErrNone, stream.Construct(&files[f], 0));
          for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> buffer(random() % (3 * kPage));
            stream.ReadBytes(buffer.data(), static_cast<uint32_t>(buffer.size()), nullptr);
            if (random() % 3 == 0) stream.Seek(random() % (50 * kPage));
          }
        }
      }
      if (flush != kHeldPage) held.reset();
      cache_->SetReadAhead(at_once);
      platform::android::LogCapture capture;
      if (flush == kLowMemory || flush == kHeldPage) {
        outcome.error = cache_->OnLowMemory();
      } else if (flush == kNoHeap) {
        memory::testing::HeapHoard hoard(manager());
        platform::android::LogCapture flush_capture;
        outcome.error = cache_->OnLowMemory();
        outcome.log = flush_capture.Texts();
      } else {
        files[file_count - 1].Close();
      }
      if (flush != kNoHeap) outcome.log = capture.Texts();
      outcome.pages = cache_->GetPageCount();
      outcome.heap = manager()->GetHeapUse();
    }
    outcome.pool_order = TakeAllPages();
    GiveBack(outcome.pool_order);
    return outcome;
  };
  for (Flush flush : {kLowMemory, kHeldPage, kCloseOneOfTwo, kCloseOnly, kNoHeap}) {
    const Outcome plain = run(flush, false);
    const Outcome at_once = run(flush, true);
    EXPECT_TRUE(plain == at_once) << "case " << flush << ": error " << plain.error << "/" << at_once.error
                                  << " pages " << plain.pages << "/" << at_once.pages << " heap " << plain.heap
                                  << "/" << at_once.heap << " log [" << plain.log << "]/[" << at_once.log << "]";
    // The cases do what they are meant to.
    if (flush == kHeldPage) {
      EXPECT_EQ(1u, plain.pages);
    } else if (flush == kLowMemory) {
      EXPECT_EQ(0u, plain.pages);
    } else if (flush == kNoHeap) {
      EXPECT_EQ(kErrNoMemory, plain.error);
    }
  }
  ASSERT_EQ(kErrNone, manager()->RegisterListener(cache_));
}

}  // namespace
}  // namespace io
}  // namespace libqeld
