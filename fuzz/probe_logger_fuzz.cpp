// Fuzz target of the GPS probe logger: a header comment, the client's file
// size and interval, and fixes with any bit pattern in every field (layout
// in tools/testkit/nav/probe_logger_input.h), on a clock the input advances.
// Every run starts and stops the logger in a private directory; every probe
// file it leaves must inflate stream after stream, with nothing between
// them, into text that starts with the comment line.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/engine_memory.h"
#include "libqeld/nav/monitor/navigation_logger.h"
#include "osal/osal_time.h"

namespace {

namespace fs = std::filesystem;

// Carries over between inputs: only the fix loop moves it, so a run begins at the time the
// previous run reached.
std::atomic<uint64_t> g_now{1700000000000000ull};
OsalTime Now() { return g_now.load(); }

// Assembles the value low byte first, whatever the host's byte order: 01 02 00 00 gives 513. The
// casts come before the shifts because a byte of 0x80 or more moved up by 24 would not fit a
// signed int.
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Copies the bits instead of converting the number, so NaNs, infinities and denormals can reach
// the logger; p needs no alignment.
float ReadFloat(const uint8_t* p) {
  const uint32_t bits = Read32(p);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Inflates every stream of the file; aborts when one is broken.
void CheckProbeFile(const fs::path& path, const std::string& comment) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;
  size_t at = 0;
  // Each pass takes one complete zlib stream that starts at `at`. An empty file skips the loop and
  // then fails the comment check, as its text is empty.
  while (at < data.size()) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) abort();
    stream.next_in = data.data() + at;
    stream.avail_in = static_cast<uInt>(data.size() - at);
    int status = Z_OK;
    std::vector<uint8_t> out(4096);
    size_t produced = 0;
    // Z_OK means more output or input is due. A truncated stream ends the loop with an error
    // status instead of Z_STREAM_END and so aborts below.
    while (status == Z_OK) {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      status = inflate(&stream, Z_NO_FLUSH);
      text.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
      produced += out.size() - stream.avail_out;
    }
    // Besides ending properly, a stream may hold at most 4095 bytes of text.
    if (status != Z_STREAM_END || produced > 4095) abort();
    // What zlib left unread belongs to the next stream: with 300 bytes in the file and a first
    // stream of 120, avail_in is 180 and `at` becomes 120. Stray bytes between streams would be
    // taken for a stream and fail.
    at = data.size() - stream.avail_in;
    inflateEnd(&stream);
  }
  if (text.compare(0, comment.size() + 2, ";" + comment + "\n") != 0) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = fuzz::StartEngineMemory();
  // Runs once per process, on the first input: the directories are shared by all runs, and the
  // clock source is in place before a logger exists.
  static const std::string root = [] {
    char pattern[] = "/tmp/probe_logger_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) abort();
    fs::create_directories(std::string(made) + "/work");
    fs::create_directories(std::string(made) + "/upload");
    OsalTimeSetSourceForTesting(Now);
    return std::string(made);
  }();
  // Nine bytes are the least a header takes: the length byte, an empty comment and two 32-bit
  // settings. A comment of 5 raises that to 14.
  if (!started || size < 9) return 0;
  const size_t comment_length = data[0];
  if (size < 1 + comment_length + 8) return 0;
  std::string comment(reinterpret_cast<const char*>(data + 1), comment_length);
  const uint8_t* p = data + 1 + comment_length;
  const int32_t max_size = static_cast<int32_t>(Read32(p));
  const int32_t interval = static_cast<int32_t>(Read32(p + 4));
  p += 8;
  const uint8_t* end = data + size;

  {
    // The block ends the logger's life before the directories are read and emptied.
    libqeld::nav::monitor::NavigationLogger logger;
    if (logger.Construct() != libqeld::kErrNone) return 0;
    logger.rootDirectory.Assign(root.c_str());
    logger.workingDirectory.Assign((root + "/work").c_str());
    logger.uploadDirectory.Assign((root + "/upload").c_str());
    logger.extraText.Assign("fuzz");
    logger.headerComment.Assign(comment.c_str());
    // The check below must compare with the text the logger holds, not with the raw input bytes.
    comment = logger.headerComment.GetText();  // up to an embedded NUL
    logger.SetMaxFileSize(max_size);
    logger.SetMinIntervalSeconds(interval);
    if (logger.Start() == libqeld::kErrNone) {
      // A record is 48 bytes, the first four being the clock step; a shorter tail is ignored, so
      // 100 bytes give two fixes. The step is applied before its fix is delivered.
      while (end - p >= 48) {
        g_now.fetch_add(Read32(p));
        libqeld::nav::LocationData fix;
        fix.x = static_cast<int32_t>(Read32(p + 4));
        fix.y = static_cast<int32_t>(Read32(p + 8));
        fix.horizontalAccuracy = ReadFloat(p + 12);
        fix.altitude = ReadFloat(p + 16);
        fix.verticalAccuracy = ReadFloat(p + 20);
        fix.speed = ReadFloat(p + 24);
        fix.courseOverGround = ReadFloat(p + 28);
        fix.compassHeading = ReadFloat(p + 32);
        fix.compassAccuracy = ReadFloat(p + 36);
        fix.timestamp = static_cast<uint64_t>(Read32(p + 40)) | static_cast<uint64_t>(Read32(p + 44)) << 32;
        logger.ReceiveLocation(fix);
        p += 48;
      }
      logger.Stop();
    }
  }
  // Checked files are removed at once, since the next input would otherwise compare them with its
  // own comment.
  for (const auto& entry : fs::directory_iterator(root + "/upload")) {
    CheckProbeFile(entry.path(), comment);
    fs::remove(entry.path());
  }
  for (const auto& entry : fs::directory_iterator(root + "/work")) fs::remove(entry.path());
  return 0;
}
