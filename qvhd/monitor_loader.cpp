/*
 * Brings a monitor ELF image into machine pages and maps it for the monitor.
 * Module_LoadMonitorModule checks the file's mode and owner, reads it into private memory, has
 * VerifyMonitorModule check the signature over that copy, and passes the same bytes to
 * LoadMonitorImage. There CheckHeader must succeed before LoadSegments walks the program headers
 * in file order and picks a handler by segment type. Handlers lock pages through the device and
 * map them through context->ops. The first refusal ends the load, and segments handled before it
 * are not undone here.
 */
#include "qvhd/monitor_loader.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvhd/logging.h"
#include "qvhd/qvhkm.h"
#include "qvhd/settings.h"

namespace qvhd {
namespace {

// Octal for a regular file with rwxr-xr-x. It is compared with the whole st_mode, so another file
// type, a set-uid bit or group write is refused.
constexpr uint32_t kMonitorMode = 0100755;
constexpr size_t kElfHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kPtPhdr = 6;
constexpr uint32_t kPfX = 1;
constexpr uint32_t kPfW = 2;
constexpr uint32_t kPfR = 4;
constexpr uint32_t kReturnInstruction = 0xE12FFF1E;  // BX LR
constexpr size_t kCpuInfoBuffer = 512;

uint16_t Read16(const uint8_t* at) {
  uint16_t value;
  memcpy(&value, at, 2);
  return value;
}

uint32_t Read32(const uint8_t* at) {
  uint32_t value;
  memcpy(&value, at, 4);
  return value;
}

struct ProgramHeader {
  uint32_t type, offset, vaddr, paddr, filesz, memsz, flags, align;
};

ProgramHeader ReadProgramHeader(const uint8_t* at) {
  ProgramHeader header;
  header.type = Read32(at);
  header.offset = Read32(at + 4);
  header.vaddr = Read32(at + 8);
  header.paddr = Read32(at + 12);
  header.filesz = Read32(at + 16);
  header.memsz = Read32(at + 20);
  header.flags = Read32(at + 24);
  header.align = Read32(at + 28);
  return header;
}

// Reads the whole file into private memory; null on failure (errno set).
uint8_t* ReadWhole(int fd, size_t length) {
  uint8_t* image = static_cast<uint8_t*>(malloc(length == 0 ? 1 : length));
  if (image == nullptr) return nullptr;
  size_t done = 0;
  while (done < length) {
    ssize_t got = pread(fd, image + done, length - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The file ended before the length fstat gave; pread sets no errno for this, so EIO gives
      // the caller something to report.
      if (got == 0) errno = EIO;
      free(image);
      return nullptr;
    }
    done += static_cast<size_t>(got);
  }
  return image;
}

// The length test comes first because the later ones read fixed offsets within the 52-byte header.
bool CheckHeader(const uint8_t* image, size_t length, const char* path) {
  const char* kName = "Module_LoadMonitorModule";
  if (length < kElfHeaderSize) {
    Log(kLogError, "%s: %s runt module size\n", kName, path);
    return false;
  }
  if (memcmp(image, "\x7f" "ELF", 4) != 0) {
    Log(kLogError, "%s: %s missing ELF magic\n", kName, path);
    return false;
  }
  if (image[4] != 1) {
    Log(kLogError, "%s: %s not a 32-bit elf file\n", kName, path);
    return false;
  }
  if (image[5] != 1) {
    Log(kLogError, "%s: %s not a little endian\n", kName, path);
    return false;
  }
  if (Read16(image + 16) == 1) {
    Log(kLogError, "%s: %s ELF relocatable\n", kName, path);
    return false;
  }
  if (Read16(image + 18) != 40) {
    Log(kLogError, "%s: %s Not ARM architecture\n", kName, path);
    return false;
  }
  uint32_t phoff = Read32(image + 28);
  if (phoff == 0) {
    Log(kLogError, "%s: %s Zero program header offset\n", kName, path);
    return false;
  }
  if (Read16(image + 42) != kProgramHeaderSize) {
    Log(kLogError, "%s: %s Bad program header size\n", kName, path);
    return false;
  }
  // Summed in 64 bits: phoff 0xFFFFFFF0 with three headers gives 0x100000050, which is refused,
  // where 32 bits would wrap to 0x50 and pass.
  uint64_t table_end = static_cast<uint64_t>(phoff) + kProgramHeaderSize * Read16(image + 44);
  if (table_end > length) {
    Log(kLogError, "%s: %s ELF program headers run off end of image\n", kName, path);
    return false;
  }
  return true;
}

// The segment's file bytes must lie inside the image.
bool FileRangeInside(const ProgramHeader& header, size_t length) {
  return static_cast<uint64_t>(header.offset) + header.filesz <= length;
}

// Backs the segment with newly locked pages, filling each through a temporary window in the
// daemon. The monitor's own mapping gets the header's rights, so a read-only segment can still be
// filled. The caller must have checked the file range.
bool LoadPages(MonitorContext* context, const ProgramHeader& header, const uint8_t* image) {
  if (header.vaddr % kPageSize != 0) {
    Log(kLogError, "%s: loader assumes that all segments are page aligned.\n",
        "Module_LoadMonitorModule");
    return false;
  }
  const uint8_t* source = image + header.offset;
  uint32_t remaining = header.filesz;
  // Counted from memsz, with file bytes first and zeros after. With 4096-byte pages, filesz 5000
  // and memsz 9000 give 3 pages taking 4096, 904 and 0 file bytes.
  uint64_t pages = (static_cast<uint64_t>(header.memsz) + kPageSize - 1) / kPageSize;
  for (uint64_t i = 0; i < pages; ++i) {
    uint64_t va = header.vaddr + i * kPageSize;
    // The cast to 32 bits below would otherwise wrap a segment running off the top onto low
    // addresses.
    if (va > 0xFFFFFFFFu) return false;
    uint32_t mpn = Qvhkm_LockMPN(context->device, 0, 2);
    uint8_t* window = MapMA(context->device, mpn * kPageSize);
    if (!context->ops.mapPage(context, static_cast<uint32_t>(va), mpn, (header.flags & kPfW) != 0,
                              (header.flags & kPfX) != 0, 0)) {
      MapMA_Rel(window);
      return false;
    }
    uint32_t take = remaining < kPageSize ? remaining : kPageSize;
    memcpy(window, source, take);
    memset(window + take, 0, kPageSize - take);
    source += take;
    remaining -= take;
    MapMA_Rel(window);
  }
  return true;
}

// Sets up two adjacent machine pages with different rights: the first writable and not executable,
// the second executable and not writable. They are mapped from vaddr on for the monitor and also
// through Qvhkm_MapHKVA, whose result goes to ops.segment once the contents are in place.
bool LoadWorldSwitch(MonitorContext* context, const ProgramHeader& header, const uint8_t* image) {
  // A full first page is copied below, so filesz may not be under one page; the upper limit keeps
  // the rest within the second. With 4096-byte pages, filesz 6000 puts 1904 bytes there.
  if (header.filesz < kPageSize || header.filesz > 2 * kPageSize || header.memsz > 2 * kPageSize) {
    return false;
  }
  if (context->wsp != nullptr) return false;  // one world switch per monitor
  uint32_t mpn = Qvhkm_LockMPN(context->device, 1, 3);
  context->wspMpn = mpn;
  QvhkmPageEntry pages[kQvhkmMapPages];
  memset(pages, 0, sizeof pages);
  pages[0].mpn = mpn;
  pages[0].writable = 1;
  pages[1].mpn = mpn + 1;
  pages[1].executable = 1;
  const uint32_t hkva = Qvhkm_MapHKVA(context->device, pages, 3);
  if (!context->ops.mapPage(context, header.vaddr, mpn, true, false, 0) ||
      static_cast<uint64_t>(header.vaddr) + kPageSize > 0xFFFFFFFFu ||
      !context->ops.mapPage(context, header.vaddr + kPageSize, mpn + 1, false, true, 0)) {
    return false;
  }
  // Unlike the window for the second page, this one stays mapped: the core dump code reads the
  // registers and VM id through context->wsp.
  context->wsp = MapMA(context->device, mpn * kPageSize);
  memcpy(context->wsp, image + header.offset, kPageSize);
  uint8_t* second = MapMA(context->device, (mpn + 1) * kPageSize);
  memset(second, 0, kPageSize);
  memcpy(second, image + header.offset + kPageSize, header.filesz - kPageSize);
  MapMA_Rel(second);
  return context->ops.segment(context, header.type, header.vaddr, header.paddr, hkva);
}

// Uses no bytes of the image: it places a return instruction one page above vaddr, the same
// distance at which LoadWorldSwitch maps its executable page, so a call to that address comes
// straight back.
bool LoadStub(MonitorContext* context, const ProgramHeader& header) {
  uint32_t mpn = Qvhkm_LockMPN(context->device, 0, 0);
  if (static_cast<uint64_t>(header.vaddr) + kPageSize > 0xFFFFFFFFu ||
      !context->ops.mapPage(context, header.vaddr + kPageSize, mpn, false, true, 0)) {
    return false;
  }
  uint8_t* window = MapMA(context->device, mpn * kPageSize);
  uint32_t instruction = kReturnInstruction;
  memcpy(window, &instruction, 4);
  MapMA_Rel(window);
  return true;
}

// The segment lists supported processors, one per word, with the implementer in bits 12 to 19 and
// the part in bits 0 to 11: 0x00041C0F stands for implementer 0x41, part 0xC0F. One match is
// enough; an empty list matches nothing.
bool CheckCpus(const ProgramHeader& header, const uint8_t* image) {
  const char* kName = "Module_LoadMonitorModule";
  uint32_t implementer = 0;
  uint32_t part = 0;
  if (!CPUID_Identify(&implementer, &part)) {
    Log(kLogError, "%s: Failed to obtain host CPU ID.\n", kName);
    implementer = 0;
    part = 0;
  }
  for (uint32_t i = 0; i < header.filesz / 4; ++i) {
    uint32_t word = Read32(image + header.offset + 4 * i);
    if (((word >> 12) & 0xFFu) == implementer && (word & 0xFFFu) == part) return true;
  }
  Log(kLogError, "%s: Host CPU ID (%x, %x) does not match monitor.\n", kName, implementer, part);
  return false;
}

// Relies on CheckHeader for a table that lies inside the image. The handlers that copy from the
// image do not check their range, so FileRangeInside has to come before them.
bool LoadSegments(MonitorContext* context, const uint8_t* image, size_t length) {
  uint32_t phoff = Read32(image + 28);
  uint16_t count = Read16(image + 44);
  for (uint16_t i = 0; i < count; ++i) {
    ProgramHeader header = ReadProgramHeader(image + phoff + kProgramHeaderSize * i);
    LogInfo("LoadMonitor: p_type %8x %c%c%c p_offset %8x p_vaddr %8x p_paddr %8x p_filesz %8x "
            "p_memsz %8x p_align %8x\n",
            header.type, (header.flags & kPfR) ? 'R' : ' ', (header.flags & kPfW) ? 'W' : ' ',
            (header.flags & kPfX) ? 'X' : ' ', header.offset, header.vaddr, header.paddr,
            header.filesz, header.memsz, header.align);
    bool ok;
    switch (header.type) {
      case kPtLoad:
        ok = FileRangeInside(header, length) && LoadPages(context, header, image);
        break;
      case kPtPhdr:
        ok = true;
        break;
      case kSegmentWorldSwitch:
        ok = FileRangeInside(header, length) && LoadWorldSwitch(context, header, image);
        break;
      case kSegmentStub:
        ok = LoadStub(context, header);
        break;
      case kSegmentCpus:
        ok = FileRangeInside(header, length) && CheckCpus(header, image);
        break;
      default:
        // Types not handled above are left to the context, whose answer decides whether the load
        // goes on; they have no HKVA, hence 0.
        ok = context->ops.segment(context, header.type, header.vaddr, header.paddr, 0);
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// Logs the text of the first queued OpenSSL error.
const char* FirstCryptoError(char* buffer, size_t size) {
  ERR_load_crypto_strings();
  // ERR_get_error takes the oldest entry off the queue; the text goes into the caller's buffer,
  // and logging is left to the caller.
  ERR_error_string_n(ERR_get_error(), buffer, size);
  return buffer;
}

}  // namespace

int Module_LoadMonitorModule(MonitorContext* context, const char* monitorPath,
                             const char* signaturePath) {
  const char* kName = "Module_LoadMonitorModule";
  int fd = open(monitorPath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Log(kLogError, "%s: error opening %s: %s\n", kName, monitorPath, strerror(errno));
    return 0;
  }
  struct stat info;
  // Asks about the open descriptor, not the path, so the checks and the read concern the same file
  // even if the path is replaced.
  if (fstat(fd, &info) != 0) {
    Log(kLogError, "%s: error stating %s: %s\n", kName, monitorPath, strerror(errno));
    close(fd);
    return 0;
  }
  const struct passwd* owner = getpwnam(Paths().monitor_owner.c_str());
  if (owner == nullptr || info.st_mode != kMonitorMode || info.st_uid != owner->pw_uid ||
      info.st_gid != owner->pw_gid) {
    Log(kLogError, "%s: failed to validate %s\n", kName, monitorPath);
    close(fd);
    return 0;
  }
  size_t length = static_cast<size_t>(info.st_size);
  uint8_t* image = ReadWhole(fd, length);
  // close may change errno, so the reason for a failed read is kept first.
  int saved = errno;
  close(fd);
  if (image == nullptr) {
    Log(kLogError, "%s: error mmapping %s: %s\n", kName, monitorPath, strerror(saved));
    return 0;
  }
  if (!VerifyMonitorModule(image, length, signaturePath)) {
    Log(kLogError, "%s: failed verifying monitor signature\n", kName);
    free(image);
    return 0;
  }
  bool loaded = LoadMonitorImage(context, image, length, monitorPath);
  free(image);
  if (!loaded) {
    Log(kLogError, "%s: Could not load module %s\n", kName, monitorPath);
    return 0;
  }
  return 1;
}

// Makes no owner, mode or signature checks; those are Module_LoadMonitorModule's part. The short
// circuit keeps LoadSegments off a header that failed.
bool LoadMonitorImage(MonitorContext* context, const uint8_t* image, size_t length,
                      const char* path) {
  return CheckHeader(image, length, path) && LoadSegments(context, image, length);
}

// Takes the public key from the built-in base64 certificate and checks the signature file against
// a SHA-1 digest of the whole image. The result turns 1 at a single place, so the other ways out
// report failure.
int VerifyMonitorModule(const uint8_t* image, size_t length, const char* signaturePath) {
  const char* kName = "VerifyMonitorModule";
  const char* certificate = MonitorCertificate();
  if (certificate == nullptr || certificate[0] == '\0') {
    // No certificate built in: no image is trusted.
    Log(kLogError, "%s: Failed verification of monitor image due to mismatch (%s)!\n", kName,
        signaturePath);
    return 0;
  }
  // Set before the first goto because C++ forbids jumping past initialisations, and because the
  // cleanup tells by null and MAP_FAILED what there is to release.
  int result = 0;
  X509* x509 = nullptr;
  EVP_PKEY* key = nullptr;
  EVP_MD_CTX* digest = nullptr;
  void* signature = MAP_FAILED;
  size_t signature_length = 0;
  BIO* source = BIO_new_mem_buf(certificate, -1);
  BIO* filter = BIO_new(BIO_f_base64());
  BIO* chain = nullptr;
  int fd = -1;
  struct stat info;
  if (source == nullptr || filter == nullptr) {
    Log(kLogError, "%s: Failed to allocate BIOs for cert\n", kName);
    BIO_free(source);
    BIO_free(filter);
    return 0;
  }
  BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
  // Reading from the filter pulls text from source and decodes it; from here BIO_free_all(chain)
  // frees both.
  chain = BIO_push(filter, source);
  x509 = d2i_X509_bio(chain, nullptr);
  if (x509 == nullptr) {
    char text[256];
    Log(kLogError, "%s: Failed decoding qvh public certificate: %s\n", kName,
        FirstCryptoError(text, sizeof text));
    goto done;
  }
  key = X509_get_pubkey(x509);
  if (key == nullptr) {
    char text[256];
    Log(kLogError, "%s: Failed decoding qvh public certificate: %s\n", kName,
        FirstCryptoError(text, sizeof text));
    goto done;
  }
  fd = open(signaturePath, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Log(kLogError, "%s: Failed opening monitor signature file %s (%s)\n", kName, signaturePath,
        strerror(errno));
    goto done;
  }
  if (fstat(fd, &info) != 0) {
    Log(kLogError, "%s: Error stating %s (%s)\n", kName, signaturePath, strerror(errno));
    close(fd);
    goto done;
  }
  signature_length = static_cast<size_t>(info.st_size);
  signature = mmap(nullptr, signature_length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (signature == MAP_FAILED) {
    Log(kLogError, "%s: Failed to map %s (%s)\n", kName, signaturePath, strerror(errno));
    close(fd);
    goto done;
  }
  // The mapping outlives the descriptor. The shared cleanup does not close fd, so the paths after
  // open do it themselves.
  if (close(fd) != 0) {
    Log(kLogError, "%s: Failed to close %s (%s)\n", kName, signaturePath, strerror(errno));
    goto done;
  }
  digest = EVP_MD_CTX_new();
  if (digest == nullptr) {
    Log(kLogError, "%s: Failed to allocate EVP context\n", kName);
    goto done;
  }
  if (EVP_VerifyInit_ex(digest, EVP_sha1(), nullptr) != 1) {
    Log(kLogError, "%s: Failed to initialize EVP\n", kName);
    goto done;
  }
  if (EVP_VerifyUpdate(digest, image, length) != 1) {
    Log(kLogError, "%s: Failed to update EVP with monitor image (%d bytes)\n", kName,
        static_cast<int>(length));
    goto done;
  }
  {
    // There are three cases: 1 for a match, 0 for a mismatch, negative for an error, so only
    // equality with 1 may count. The braces keep verdict out of the gotos' way.
    int verdict = EVP_VerifyFinal(digest, static_cast<const unsigned char*>(signature),
                                  static_cast<unsigned int>(signature_length), key);
    if (verdict == 1) {
      result = 1;
    } else if (verdict == 0) {
      Log(kLogError, "%s: Failed verification of monitor image due to mismatch (%s)!\n", kName,
          signaturePath);
    } else {
      Log(kLogError, "%s: Failed verification of monitor image due to error\n", kName);
    }
  }
done:
  // Drops errors still queued for this thread, so later OpenSSL calls do not report them as their
  // own.
  ERR_clear_error();
  if (signature != MAP_FAILED) munmap(signature, signature_length);
  X509_free(x509);
  EVP_PKEY_free(key);
  EVP_MD_CTX_free(digest);
  BIO_free_all(chain);
  return result;
}

// Looks for the two labels at line starts and lets a later line override an earlier one, so with
// several listed cores the last counts. The outputs are written only on success.
bool CPUID_Parse(const char* text, size_t length, uint32_t* implementer, uint32_t* part) {
  // The text is a C string: it ends at its first zero byte.
  length = strnlen(text, length);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (copy == nullptr) return false;
  memcpy(copy, text, length);
  copy[length] = '\0';
  long found_implementer = 0;
  long found_part = 0;
  bool ok = true;
  const char* end = copy + length;
  for (const char* line = copy; ok && line < end;) {
    const char* line_end = strchr(line, '\n');
    if (line_end == nullptr) line_end = end;
    long* target = nullptr;
    if (strncmp(line, "CPU implementer", 15) == 0) {
      target = &found_implementer;
    } else if (strncmp(line, "CPU part", 8) == 0) {
      target = &found_part;
    }
    if (target != nullptr) {
      // The value is printed as hexadecimal with a leading "0x"; it is read
      // from the first '0' on, wherever that is.
      const char* zero = strchr(line, '0');
      if (zero == nullptr) {
        ok = false;
        break;
      }
      // Base 0 honours the prefix: 0xc0f gives 3087.
      long value = strtol(zero, nullptr, 0);
      // The phone's long is 32 bits: a value beyond saturates there.
      if (value > INT32_MAX) value = INT32_MAX;
      if (value < INT32_MIN) value = INT32_MIN;
      *target = value;
    }
    line = line_end + 1;
  }
  free(copy);
  // Zero also stands for a label that did not appear, so neither value may be 0.
  if (!ok || found_implementer <= 0 || found_part <= 0) return false;
  *implementer = static_cast<uint32_t>(found_implementer);
  *part = static_cast<uint32_t>(found_part);
  return true;
}

bool CPUID_Identify(uint32_t* implementer, uint32_t* part) {
  int fd = open(Paths().cpuinfo.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[kCpuInfoBuffer];
  ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got <= 0) return false;
  size_t length = static_cast<size_t>(got);
  // A full buffer may mean a longer file. The parse then sees just the first 511 bytes and fails
  // if either label first appears beyond them.
  if (length == sizeof buffer) {
    Log(kLogWarning, "%s: /proc/cpuinfo too long\n", "CPUID_Identify");
    length = sizeof buffer - 1;
  }
  return CPUID_Parse(buffer, length, implementer, part);
}

}  // namespace qvhd
