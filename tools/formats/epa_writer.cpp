/*
 * Assembles an EPA archive as a head, which ends with the directory, followed by the entries'
 * bytes. Build and WriteFile both start from Head and append the entries in the map's name order,
 * the order in which Head gave out offsets and ran the checksum, so these loops must agree. Inside
 * Head the order is fixed too: the fields at 34 and 38 lie in the sealed range and the seal lies
 * in the checksummed range, so each must be in place before the next is computed.
 */
#include "tools/formats/epa_writer.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>

#include "libqeld/epa/epa_seal.h"
#include "tools/formats/bit_ostream.h"
#include "tools/formats/code_writer.h"
#include "tools/formats/patricia_index_writer.h"

namespace formats {

namespace {

void PutLittleEndian32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> LittleEndianPair(uint32_t first, uint32_t second) {
  std::vector<uint8_t> bytes(8);
  PutLittleEndian32(&bytes, 0, first);
  PutLittleEndian32(&bytes, 4, second);
  return bytes;
}

}  // namespace

EpaWriter::EpaWriter() : tag_{{'Q', 'E', 'L', 'D', 'A', '1'}} {}

std::array<uint8_t, 20> EpaWriter::Seal(const uint8_t* sealed, size_t length) {
  std::array<uint8_t, 20> digest{};
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned int length_out = 0;
  if (context != nullptr && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
      EVP_DigestUpdate(context, sealed, length) == 1 &&
      EVP_DigestUpdate(context, libqeld::epa::GetSealConstant(), libqeld::epa::kSealConstantSize) == 1) {
    EVP_DigestFinal_ex(context, digest.data(), &length_out);
  }
  EVP_MD_CTX_free(context);
  return digest;
}

std::vector<uint8_t> EpaWriter::Head() const {
  // Header placeholder, name and properties.
  BitOStream out;
  CodeWriter writer(&out);
  // The 42 zero bytes hold the header's place, so positions taken from the stream are already file
  // offsets.
  writer.Raw(std::vector<uint8_t>(kHeaderSize, 0)).String(name_).U32(static_cast<uint32_t>(properties_.size()));
  for (const auto& property : properties_) writer.String(property.first).String(property.second);
  const uint32_t index_offset = static_cast<uint32_t>(out.Bytes().size());

  // The directory, with offsets relative to the data base that follows it.
  PatriciaIndexWriter directory;
  // Entries of 5 and 7 bytes get the payloads (0, 5) and (5, 7), and offset ends at 12, the total
  // that the file size field adds to the data base.
  uint32_t offset = 0;
  for (const auto& entry : entries_) {
    const uint32_t size = static_cast<uint32_t>(entry.second.size());
    directory.Add(entry.first, LittleEndianPair(offset, size));
    offset += size;
  }
  directory.Write(&out);

  std::vector<uint8_t> bytes = out.Bytes();
  const uint32_t data_base = static_cast<uint32_t>(bytes.size());

  // Header fields, then the seal over the sealed part, then the checksum
  // over everything from the seal on, the entries included.
  for (size_t i = 0; i < tag_.size(); ++i) bytes[i] = tag_[i];
  PutLittleEndian32(&bytes, 6, data_base + offset);
  PutLittleEndian32(&bytes, 34, index_offset);
  PutLittleEndian32(&bytes, 38, data_base);
  const std::array<uint8_t, 20> seal = Seal(bytes.data() + kSealedStart, index_offset - kSealedStart);
  for (size_t i = 0; i < seal.size(); ++i) bytes[kChecksumStart + i] = seal[i];
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes the length as a uInt, so long entries go in pieces of at most 1 GiB. An empty entry
  // skips the loop, which matters because crc32 returns its initial value when given a null
  // pointer.
  auto checksum = [&crc](const uint8_t* data, size_t left) {
    while (left > 0) {
      const uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
      crc = crc32(crc, data, chunk);
      data += chunk;
      left -= chunk;
    }
  };
  checksum(bytes.data() + kChecksumStart, bytes.size() - kChecksumStart);
  for (const auto& entry : entries_) checksum(entry.second.data(), entry.second.size());
  PutLittleEndian32(&bytes, 10, static_cast<uint32_t>(crc));
  return bytes;
}

std::vector<uint8_t> EpaWriter::Build() const {
  std::vector<uint8_t> bytes = Head();
  size_t size = bytes.size();
  for (const auto& entry : entries_) size += entry.second.size();
  bytes.reserve(size);
  for (const auto& entry : entries_) bytes.insert(bytes.end(), entry.second.begin(), entry.second.end());
  return bytes;
}

bool EpaWriter::WriteFile(const std::string& path) const {
  const std::vector<uint8_t> head = Head();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(head.data(), 1, head.size(), file) == head.size();
  for (const auto& entry : entries_) {
    written = written && std::fwrite(entry.second.data(), 1, entry.second.size(), file) == entry.second.size();
  }
  // fclose comes first so the file is closed even after a failed write, and its result catches
  // buffered bytes that could not be flushed.
  return std::fclose(file) == 0 && written;
}

}  // namespace formats
