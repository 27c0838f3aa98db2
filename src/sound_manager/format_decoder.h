// Decoders of the sound entries of a voice package: an EPA archive whose
// entries are recorded words, WAV or Ogg Vorbis as its "audio_format"
// property says. A decoder opens the package once, then one entry after
// another, and delivers each entry's PCM in chunks into the PCM buffer it
// was made with (the sound context's).
//
// Everything read is treated as hostile: the WAV header's fields must lie in
// the bytes actually read, and delivery never runs past the entry into the
// rest of the package.
//
// Threads: one at a time (the sound manager calls under its queue mutex).
// The file stream and the reader allocate through the engine's memory
// manager.
#ifndef SRC_SOUND_MANAGER_FORMAT_DECODER_H_
#define SRC_SOUND_MANAGER_FORMAT_DECODER_H_

#include <tremor/ivorbisfile.h>

#include <cstdint>

#include "libqeld/epa/epa_reader.h"
#include "libqeld/io/file_istream.h"

namespace kj8 {
namespace sound_manager {

// The PCM buffer decoders write into; owned by the sound context.
struct PcmBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;
};

// Reads a 32-bit little-endian value and advances the pointer.
class LittleEndianReader {
 public:
  virtual ~LittleEndianReader() = default;
  static uint32_t Read32(const uint8_t** bytes);
  static uint16_t Read16(const uint8_t** bytes);
};

class AbstractFormatDecoder {
 public:
  explicit AbstractFormatDecoder(const PcmBuffer* pcm) : pcm_(pcm), reader_(&stream_) {}
  virtual ~AbstractFormatDecoder();
  AbstractFormatDecoder(const AbstractFormatDecoder&) = delete;
  AbstractFormatDecoder& operator=(const AbstractFormatDecoder&) = delete;

  // Opens the package file and its reader; false when the file cannot be
  // opened.
  virtual bool Open(const char* package_path);
  virtual void Close();
  // Makes `name` the entry to deliver; its sample rate, or -1.
  virtual int32_t OpenEntry(const char* name) = 0;
  // PCM bytes written to the buffer (at most its size), or -1 on a read
  // failure; `end` tells that the entry has no more data.
  virtual int32_t Fill(bool* end) = 0;

 protected:
  // Positions on the entry `name`; its absolute start and size.
  bool SeekEntry(const char* name, uint32_t* size);

  const PcmBuffer* pcm_;
  libqeld::io::FileIStream stream_;
  libqeld::epa::EpaReader reader_;
};

// PCM WAV entries, delivered as stored.
//
// Header (little-endian, from the first 100 bytes of the entry): 16 F, the
// format chunk's size; 20 format code, must be 1; 22 channels; 24 sample
// rate; 34 bits per sample; at 20 + F the next chunk's id: "data" with the
// data size at 24 + F and the data at 28 + F, or "fact" (four bytes) with
// the data size at 36 + F and the data at 40 + F.
class WavFormatDecoder : public AbstractFormatDecoder {
 public:
  static constexpr uint32_t kHeaderBytes = 100;

  explicit WavFormatDecoder(const PcmBuffer* pcm) : AbstractFormatDecoder(pcm) {}

  int32_t OpenEntry(const char* name) override;
  int32_t Fill(bool* end) override;

  struct Header {
    uint16_t format = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits_per_sample = 0;
    uint32_t data_start = 0;
    uint32_t data_size = 0;
  };
  // Parses the header from `count` bytes; false when a field lies beyond
  // them, the format is not PCM or the next chunk is neither "data" nor
  // "fact".
  static bool ParseHeader(const uint8_t* bytes, uint32_t count, Header* header);

 private:
  uint32_t remaining_ = 0;
};

// Ogg Vorbis entries decoded with Tremor into interleaved 16-bit PCM. The
// entry is read through callbacks that stop at its end; it is not seekable.
class OggFormatDecoder : public AbstractFormatDecoder {
 public:
  explicit OggFormatDecoder(const PcmBuffer* pcm) : AbstractFormatDecoder(pcm) {}
  ~OggFormatDecoder() override;

  int32_t OpenEntry(const char* name) override;
  int32_t Fill(bool* end) override;

  virtual size_t Read(void* buffer, size_t size, size_t count);
  virtual int Seek(int64_t offset, int whence);
  virtual int CloseStream();

 private:
  void ClearDecoder();

  OggVorbis_File vorbis_{};
  int bitstream_ = 0;
  bool decoder_open_ = false;
  uint32_t position_ = 0;
  uint32_t entry_size_ = 0;
};

}  // namespace sound_manager
}  // namespace kj8

#endif  // SRC_SOUND_MANAGER_FORMAT_DECODER_H_
