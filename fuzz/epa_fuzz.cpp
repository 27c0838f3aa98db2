// Fuzz target: the EPA archive reader with its directory over arbitrary bytes.
// Every operation must end in an error code, never a crash, an out-of-bounds
// access or an endless walk. The seeds are archives written by the test kit.
#include <cstddef>
#include <cstdint>

#include "libqeld/base/error_type.h"
#include "libqeld/container/map.h"
#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/memory_istream.h"
#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "platform/android/log_capture.h"
#include "support/libutils/vorn_string.h"

namespace {

using libqeld::kErrNone;
using libqeld::epa::EpaFileEntry;
using libqeld::epa::EpaReader;
using libutils::VornString;

// Entries visited per input: enough to walk every seed, small enough that a
// directory whose children share nodes cannot make one input run for long.
constexpr int kMaxEntries = 256;

struct TextOrder {
  static bool IsLess(const VornString<>& a, const VornString<>& b) { return a.Compare(b) < 0; }
  static bool IsEqual(const VornString<>& a, const VornString<>& b) { return a.Compare(b) == 0; }
};

bool StartEngineMemory() {
  // The manager runs its low-memory notices on a thread of the OS layer.
  OsalThreadRegistryCreate();
  libqeld::memory::MemoryManager* manager = libqeld::memory::MemoryManager::GetInstance();
  return manager->Construct(64, 1024) == kErrNone;
}

// Reads a little of the current resource, as a reader of it would.
void ReadResource(EpaReader* reader) {
  uint32_t size = 0;
  if (reader->GetResourceSize(&size) != kErrNone) return;
  uint8_t buffer[64];
  uint32_t count = size < sizeof(buffer) ? size : static_cast<uint32_t>(sizeof(buffer));
  if (reader->Seek(0) == kErrNone) reader->ReadBytes(buffer, count, nullptr);
  uint32_t position = 0;
  reader->Tell(&position);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = StartEngineMemory();
  if (!started || size == 0 || size > 0xFFFFFFFFu) return 0;
  // Error lines are expected by the thousand; keep them off the terminal.
  platform::android::LogCapture quiet(false);

  libqeld::io::MemoryIStream stream;
  if (stream.Construct(data, static_cast<uint32_t>(size)) != kErrNone) return 0;
  EpaReader reader(&stream);
  if (reader.Construct() != kErrNone) return 0;

  reader.Validate();
  reader.ValidateChecksum();
  reader.ValidateSeal();

  VornString<> value;
  reader.GetProperty("product_type", &value);
  reader.GetProperty("absent", &value);
  {
    libqeld::container::Map<VornString<>, VornString<>, TextOrder> properties;
    if (properties.Construct() == kErrNone) reader.GetPropertyList(&properties);
  }

  EpaFileEntry entry;
  reader.GetFileEntry("roads", &entry);
  if (reader.OpenResource("x") == kErrNone) ReadResource(&reader);

  // Walk the directory, keeping the first names; then look each one up.
  constexpr int kLookups = 8;
  VornString<> names[kLookups];
  int named = 0;
  EpaReader::Iterator walk;
  if (reader.Begin(&walk) != kErrNone) return 0;
  for (int i = 0; i < kMaxEntries && !walk.IsEnd(); ++i) {
    if (named < kLookups) walk.GetKey(&names[named++]);
    if (walk.Value(&entry) != kErrNone || walk.Advance() != kErrNone) break;
  }
  for (int i = 0; i < named; ++i) {
    reader.GetFileEntry(names[i], &entry);
    if (reader.OpenResource(names[i]) == kErrNone) ReadResource(&reader);
  }
  return 0;
}
