// Client of the platform's diagnostics service "DiagdServer": the service
// creates a diagnostic file on the daemon's behalf and hands back an open
// descriptor over a local socket. A handle belongs to the thread that opened
// it.
#ifndef QVHD_DIAG_H_
#define QVHD_DIAG_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

namespace qvhd {

constexpr char kDiagServiceName[] = "DiagdServer";
constexpr size_t kDiagNameSize = 20;

// Command record as sent (numbers big-endian): command, VM id, file name (20
// bytes, zero-padded, last byte always 0). Commands 0 and 3 send 8 bytes,
// 1 and 4 send 28, 2 sends none.
struct DiagCommand {
  uint32_t command;
  uint32_t vm_id;
  char name[kDiagNameSize];
};
static_assert(sizeof(DiagCommand) == 28, "diag command record is 28 bytes");

struct DiagFile {
  int socket;
  int fd;
  char* name;
  uint64_t bytes;
  uint8_t split;
  uint16_t vm_id;
};

DiagFile* Diag_OpenFile(uint16_t vm_id, const char* name);
ssize_t Diag_Write(DiagFile* file, const void* data, size_t length);
int Diag_Pad(DiagFile* file, uint8_t byte, uint32_t alignment);
off_t Diag_Tell(DiagFile* file);
void Diag_Close(DiagFile* file);

// Bytes a command sends; a command above 4 ends the daemon.
size_t Diag_CommandBytes(uint32_t command);

}  // namespace qvhd

#endif  // QVHD_DIAG_H_
