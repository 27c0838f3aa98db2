// Fuzz target: opening a map product from arbitrary bytes. The input is
// written to an in-memory file (the engine opens products by path), then
// validated and created through the factory, and opened directly as the
// classes that look their sections up (validation refuses nearly every
// mutated archive at its seal, so the direct opens reach the header and the
// section table). Every section a product locates is read a little through
// both stream forms. Everything must end in a result code, never a crash, an
// out-of-bounds access or a leak. The seeds are products written by the test
// kit.
//
// The data cache lives for one input only: it keeps state on purpose (pages
// of the files read, the numbers of released streams), and what one input
// left there would look to libFuzzer's leak check like memory that input
// lost, so every input would be re-run under the leak detector. A cache made
// and torn down per input keeps the check on for real leaks at full speed.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "libqeld/base/error_type.h"
#include "libqeld/io/data_cache.h"
#include "libqeld/io/file_istream.h"
#include "libqeld/map/apt/file.h"
#include "libqeld/map/base_map_file.h"
#include "libqeld/map/map_file.h"
#include "libqeld/map/pois/file.h"
#include "libqeld/memory/memory_manager.h"
#include "libqeld/products/file.h"
#include "libqeld/resources/poi_file.h"
#include "osal/osal_thread.h"
#include "platform/android/log_capture.h"
#include "support/libutils/vorn_string.h"

namespace {

using libqeld::kErrNone;
using libqeld::map::BaseMapFile;

// The in-memory file the inputs are written to, and its path.
int g_file = -1;
char g_path[64];

bool StartEngine() {
  // The manager runs its low-memory notices on a thread of the OS layer.
  OsalThreadRegistryCreate();
  libqeld::memory::MemoryManager* manager = libqeld::memory::MemoryManager::GetInstance();
  if (manager->Construct(64, 1024) != kErrNone) return false;
  g_file = memfd_create("products_fuzz", 0);
  if (g_file < 0) return false;
  std::snprintf(g_path, sizeof(g_path), "/proc/self/fd/%d", g_file);
  return true;
}

bool WriteInput(const uint8_t* data, size_t size) {
  if (ftruncate(g_file, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t written = pwrite(g_file, data + done, size - done, static_cast<off_t>(done));
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

void ReadALittle(libqeld::io::IStreamInterface* stream) {
  uint8_t buffer[32];
  uint32_t read = 0;
  stream->ReadBytes(buffer, sizeof(buffer), &read);
  uint32_t size = 0;
  if (stream->Size(&size) == kErrNone && size > 0) {
    stream->Seek(size - 1);
    stream->ReadByte(buffer);
  }
}

// Reads from every section the file located, through both stream forms.
void ReadSections(BaseMapFile* file) {
  for (int32_t id = 0; id < BaseMapFile::kSectionCount; ++id) {
    if (file->GetSectionOffset(id) == BaseMapFile::kNoSection) continue;
    libqeld::io::IStreamInterface* cached = nullptr;
    if (file->StreamFactory(&cached, id) == kErrNone) ReadALittle(cached);
    delete cached;
    libqeld::io::FileIStream* own = nullptr;
    if (file->StreamFactory(&own, id) == kErrNone) ReadALittle(own);
    delete own;
  }
}

// Opens the input as `file` (bypassing validation) and reads its sections.
void OpenDirectly(BaseMapFile* file) {
  if (file == nullptr) return;
  if (file->Open(g_path, libqeld::io::kFileModeReadBinary, 0) == kErrNone) ReadSections(file);
  file->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartEngine();
  if (!started || size > 0xFFFFFFFFu) return 0;
  if (!WriteInput(data, size)) return 0;
  // Error lines are expected by the thousand; keep them off the terminal.
  platform::android::LogCapture quiet(false);
  // The constructor makes the new cache the process instance; deleting it
  // gives its pages back and clears the instance.
  libqeld::io::DataCache* cache = new libqeld::io::DataCache();
  if (cache == nullptr) return 0;
  if (cache->Construct() != kErrNone) {
    delete cache;
    return 0;
  }

  const libutils::VornString<> path(g_path);
  int32_t type = 0;
  libqeld::products::File::ValidateProductAndGetType(path, &type);
  libqeld::products::File* product = nullptr;
  if (libqeld::products::File::Create(path, 1, &product) == kErrNone) {
    if (BaseMapFile* map_file = dynamic_cast<BaseMapFile*>(product)) ReadSections(map_file);
    product->Release();
  }

  OpenDirectly(new libqeld::map::apt::File(2));
  OpenDirectly(new libqeld::map::pois::File(3));
  OpenDirectly(new libqeld::resources::PoiFile(4));
  OpenDirectly(new libqeld::map::MapFile(5));
  delete cache;
  return 0;
}
