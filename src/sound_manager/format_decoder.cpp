/*
 * Turns named entries of a sound package into PCM, from either WAV or Ogg Vorbis data. A caller
 * opens the package, opens an entry to learn its sample rate, then calls Fill until it reports the
 * end or returns -1. Both decoders share the base class's stream and reader, so one decoder plays
 * one entry at a time. Because the stream covers the whole package, each decoder keeps its own
 * count of bytes to stop at the entry's end.
 */
#include "src/sound_manager/format_decoder.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "osal/osal_file.h"

namespace kj8 {
namespace sound_manager {

using libqeld::kErrNone;

uint32_t LittleEndianReader::Read32(const uint8_t** bytes) {
  const uint8_t* p = *bytes;
  *bytes += 4;
  // Assembling single bytes works for any alignment and host byte order. The casts come before the
  // shifts because a byte of 0x80 or more shifted by 24 would overflow an int. Bytes 44 AC 00 00
  // give 0xAC44, or 44100.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint16_t LittleEndianReader::Read16(const uint8_t** bytes) {
  const uint8_t* p = *bytes;
  *bytes += 2;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

AbstractFormatDecoder::~AbstractFormatDecoder() { stream_.Close(); }

bool AbstractFormatDecoder::Open(const char* package_path) {
  // Any earlier package is closed first, so a failed call, even with a null path, leaves none
  // open.
  stream_.Close();
  uint32_t mode = kOsalFileModeRead | kOsalFileModeBinary;
  uint32_t base = 0;
  if (package_path == nullptr || stream_.Open(package_path, mode, base) != kErrNone) return false;
  reader_.Construct();
  return true;
}

void AbstractFormatDecoder::Close() { stream_.Close(); }

bool AbstractFormatDecoder::SeekEntry(const char* name, uint32_t* size) {
  if (name == nullptr || !stream_.IsOpen() || reader_.OpenResource(name) != kErrNone) return false;
  // An empty entry reports no size: it has nothing to deliver.
  if (reader_.GetResourceSize(size) != kErrNone) *size = 0;
  return reader_.Seek(0) == kErrNone;
}

bool WavFormatDecoder::ParseHeader(const uint8_t* bytes, uint32_t count, Header* header) {
  // The fixed fields end with the bit depth at offsets 34 and 35, hence 36 bytes.
  if (count < 36) return false;
  const uint8_t* p = bytes + 16;
  const uint32_t f = LittleEndianReader::Read32(&p);
  header->format = LittleEndianReader::Read16(&p);
  header->channels = LittleEndianReader::Read16(&p);
  header->sample_rate = LittleEndianReader::Read32(&p);
  p = bytes + 34;
  header->bits_per_sample = LittleEndianReader::Read16(&p);
  if (header->format != 1) return false;
  // The next chunk's id, and what follows it, must lie in the bytes read.
  if (f > kHeaderBytes || f + 28 > count) return false;
  p = bytes + 20 + f;
  if (std::memcmp(p, "data", 4) == 0) {
    p += 4;
    header->data_size = LittleEndianReader::Read32(&p);
    // With the usual f of 16, the id is at 36, the size at 40 and the samples start at 44.
    header->data_start = 28 + f;
    return true;
  }
  if (std::memcmp(p, "fact", 4) == 0) {
    if (f + 40 > count) return false;
    // A fact chunk with a four-byte body puts 12 bytes before the data chunk. With f of 18, the
    // data size is at 54 and the samples start at 58.
    p = bytes + 36 + f;
    header->data_size = LittleEndianReader::Read32(&p);
    header->data_start = 40 + f;
    return true;
  }
  return false;
}

int32_t WavFormatDecoder::OpenEntry(const char* name) {
  // Cleared first so that after a failed open Fill has nothing to deliver.
  remaining_ = 0;
  uint32_t size = 0;
  if (!SeekEntry(name, &size)) return -1;
  uint8_t bytes[kHeaderBytes];
  const uint32_t wanted = size < kHeaderBytes ? size : kHeaderBytes;
  uint32_t read = 0;
  if (wanted == 0 || reader_.ReadBytes(bytes, wanted, &read) != kErrNone) return -1;
  Header header;
  // The rate is returned as an int32_t with -1 for failure, so it must be positive and fit.
  if (!ParseHeader(bytes, read, &header) || header.sample_rate == 0 || header.sample_rate > 0x7FFFFFFF ||
      header.data_start > size) {
    return -1;
  }
  if (reader_.Seek(header.data_start) != kErrNone) return -1;
  // The stream is the whole package: delivery stops at the entry's end.
  const uint32_t available = size - header.data_start;
  // The smaller size wins: in a 1000-byte entry with samples at 44, a header claiming 5000 bytes
  // yields 956.
  remaining_ = header.data_size < available ? header.data_size : available;
  return static_cast<int32_t>(header.sample_rate);
}

int32_t WavFormatDecoder::Fill(bool* end) {
  const uint32_t capacity = pcm_->size;
  // When exactly one buffer's worth remains, it is delivered with end false; the next call returns
  // 0 with end true.
  const uint32_t count = remaining_ < capacity ? remaining_ : capacity;
  *end = remaining_ < capacity;
  if (count == 0) return 0;
  uint32_t read = 0;
  if (reader_.ReadBytes(pcm_->data, count, &read) != kErrNone || read != count) {
    remaining_ = 0;
    *end = true;
    return -1;
  }
  remaining_ -= count;
  return static_cast<int32_t>(count);
}

namespace {

size_t ReadCallback(void* buffer, size_t size, size_t count, void* source) {
  return static_cast<OggFormatDecoder*>(source)->Read(buffer, size, count);
}
int SeekCallback(void* source, ogg_int64_t offset, int whence) {
  return static_cast<OggFormatDecoder*>(source)->Seek(offset, whence);
}
int CloseCallback(void* source) { return static_cast<OggFormatDecoder*>(source)->CloseStream(); }

}  // namespace

OggFormatDecoder::~OggFormatDecoder() { ClearDecoder(); }

void OggFormatDecoder::ClearDecoder() {
  // ov_clear may only run on a decoder that opened, and it calls CloseStream through the callback,
  // so this object must still be alive.
  if (decoder_open_) ov_clear(&vorbis_);
  decoder_open_ = false;
}

size_t OggFormatDecoder::Read(void* buffer, size_t size, size_t count) {
  const size_t left = entry_size_ - position_;
  // The product is capped at SIZE_MAX instead of wrapping. With 5000 bytes in the entry and 4096
  // consumed, a request for 4096 becomes 904.
  const size_t requested = size != 0 && count > SIZE_MAX / size ? SIZE_MAX : size * count;
  const size_t wanted = requested < left ? requested : left;
  if (wanted == 0) {
    // The end of the entry: Tremor takes 0 with errno set for an error.
    errno = 0;
    return 0;
  }
  uint32_t read = 0;
  if (reader_.ReadBytes(static_cast<uint8_t*>(buffer), static_cast<uint32_t>(wanted), &read) != kErrNone ||
      read == 0) {
    errno = EIO;
    return 0;
  }
  position_ += read;
  return read;
}

// Failure tells Tremor that the source cannot seek, so it decodes straight through and needs no
// tell callback.
int OggFormatDecoder::Seek(int64_t, int) { return -1; }

// Leaves the stream open, since the base class owns it and later entries read from it.
int OggFormatDecoder::CloseStream() { return 1; }

int32_t OggFormatDecoder::OpenEntry(const char* name) {
  ClearDecoder();
  uint32_t size = 0;
  if (!SeekEntry(name, &size)) return -1;
  entry_size_ = size;
  position_ = 0;
  bitstream_ = 0;
  const ov_callbacks callbacks = {ReadCallback, SeekCallback, CloseCallback, nullptr};
  if (ov_open_callbacks(this, &vorbis_, nullptr, 0, callbacks) < 0) return -1;
  // Set only after success, because Tremor cleans up a failed open itself. If the rate is then
  // refused, the flag stays set so that ClearDecoder still frees the decoder.
  decoder_open_ = true;
  vorbis_info* info = ov_info(&vorbis_, -1);
  if (info == nullptr || info->rate <= 0 || info->rate > 0x7FFFFFFF) return -1;
  return static_cast<int32_t>(info->rate);
}

int32_t OggFormatDecoder::Fill(bool* end) {
  *end = false;
  if (!decoder_open_) {
    *end = true;
    return -1;
  }
  uint32_t filled = 0;
  // ov_read may return far less than asked, so the loop runs until the buffer is full. Zero ends
  // the entry with the bytes gathered so far; a negative result gives -1 and their count is not
  // reported.
  while (filled < pcm_->size) {
    const uint32_t room = pcm_->size - filled;
    const long got = ov_read(&vorbis_, reinterpret_cast<char*>(pcm_->data) + filled,
                             static_cast<int>(room > 0x40000000u ? 0x40000000u : room), &bitstream_);
    if (got <= 0) {
      *end = true;
      return got < 0 ? -1 : static_cast<int32_t>(filled);
    }
    filled += static_cast<uint32_t>(got);
  }
  return static_cast<int32_t>(filled);
}

}  // namespace sound_manager
}  // namespace kj8
