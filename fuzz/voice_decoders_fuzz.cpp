// Fuzz target of both voice package decoders: the input is one sound entry
// of a voice package, decoded as WAV and as Ogg Vorbis with a small PCM
// buffer. A second entry after it must never be delivered: every byte handed
// out must come from the entry (WAV) or the decoder, and decoding must end.
#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libqeld/memory/memory_manager.h"
#include "osal/osal_thread.h"
#include "src/sound_manager/format_decoder.h"
#include "tools/formats/epa_writer.h"

namespace {

void DecodeAll(kj8::sound_manager::AbstractFormatDecoder* decoder, size_t limit) {
  if (decoder->OpenEntry("word") <= 0) return;
  size_t total = 0;
  for (int guard = 0; guard < 100000; ++guard) {
    bool end = false;
    const int32_t n = decoder->Fill(&end);
    if (n < 0 || end) return;
    total += static_cast<size_t>(n);
    if (total > limit) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    OsalThreadRegistryCreate();
    return libqeld::memory::MemoryManager::GetInstance()->Construct(16, 1024) == libqeld::kErrNone;
  }();
  if (!ready || size > (1u << 18)) return 0;
  formats::EpaWriter archive;
  archive.AddEntry("word", std::vector<uint8_t>(data, data + size));
  archive.AddEntry("zz_next", std::vector<uint8_t>(4096, 0x5A));
  static const std::string path = "/tmp/voice_decoders_fuzz." + std::to_string(getpid()) + ".epa";
  if (!archive.WriteFile(path)) return 0;
  std::vector<uint8_t> storage(512);
  kj8::sound_manager::PcmBuffer pcm;
  pcm.data = storage.data();
  pcm.size = static_cast<uint32_t>(storage.size());
  {
    kj8::sound_manager::WavFormatDecoder wav(&pcm);
    // WAV delivers the entry's own bytes only.
    if (wav.Open(path.c_str())) DecodeAll(&wav, size);
  }
  {
    kj8::sound_manager::OggFormatDecoder ogg(&pcm);
    // A Vorbis stream cannot expand beyond this from a 256 KiB entry here.
    if (ogg.Open(path.c_str())) DecodeAll(&ogg, size_t{1} << 28);
  }
  return 0;
}
