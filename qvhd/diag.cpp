/*
 * Obtains a diagnostic file from the service and writes to it through the descriptor received.
 * Diag_OpenFile builds a command record, XferCmd connects and sends it, and RecvFd takes the open
 * descriptor from the reply. The resulting DiagFile owns the service socket, the file descriptor
 * and a copy of the name until Diag_Close. Writing, padding and position queries then go straight
 * to the file descriptor, without the service.
 */
#include "qvhd/diag.h"

#include <arpa/inet.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "qvhd/exit.h"
#include "qvhd/logging.h"
#include "qvhd/qvh_socket.h"

namespace qvhd {
namespace {

constexpr uint32_t kCreateFile = 1;

// Connects to the service and sends the command; returns the socket or -1.
int XferCmd(const DiagCommand& record, uint32_t command) {
  const char* kName = "XferCmd";
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    Log(kLogError, "%s: socket creation failed: %s\n", kName, strerror(errno));
    return -1;
  }
  QvhSocketAddress address;
  QvhSocket_AddressAssign(&address, AF_UNIX, kQvhSocketStream, 0, kDiagServiceName);
  if (connect(fd, QvhSocket_Kernel(&address), address.length) != 0) {
    Log(kLogError, "%s: Could not connect to diagd: %s\n", kName, strerror(errno));
    close(fd);
    return -1;
  }
  // `command` is in host order and only selects the length; the copy inside the record is already
  // big-endian.
  size_t bytes = Diag_CommandBytes(command);
  // MSG_NOSIGNAL turns a service that has gone away into an error return instead of a SIGPIPE that
  // would end the process.
  ssize_t sent = send(fd, &record, bytes, MSG_NOSIGNAL);
  if (sent != static_cast<ssize_t>(bytes)) {
    Log(kLogError, "%s: Send failed: %s\n", kName, strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}

// The descriptor comes as SCM_RIGHTS control data beside one ordinary byte, whose value is
// ignored. Returns a descriptor the caller owns, or -1; the service socket stays open either way.
int RecvFd(int fd) {
  const char* kName = "Diagd_RecvFd";
  char data;
  // Room for one descriptor; the phone's 32-bit build makes this 16 bytes.
  alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  for (;;) {
    // The message is rebuilt on each pass because recvmsg writes into it, the control length
    // included.
    struct iovec vector = {&data, 1};
    struct msghdr message;
    memset(&message, 0, sizeof message);
    memset(control, 0, sizeof control);
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) {
        Log(kLogWarning, "%s: recvmsg interrupted.\n", kName);
        continue;
      }
      if (errno == EAGAIN) continue;
      Log(kLogError, "%s: recvmsg failed: %s.\n", kName, strerror(errno));
      return -1;
    }
    if (got == 0) {
      Log(kLogWarning, "%s: peer terminated connection.\n", kName);
      return -1;
    }
    struct cmsghdr* header = CMSG_FIRSTHDR(&message);
    // Accepts only a first control message holding exactly one descriptor: on a 32-bit build its
    // length must be 12 + 4 = 16.
    if (message.msg_controllen < CMSG_LEN(0) || header == nullptr ||
        header->cmsg_len != CMSG_LEN(sizeof(int)) || header->cmsg_level != SOL_SOCKET ||
        header->cmsg_type != SCM_RIGHTS) {
      Log(kLogError, "%s: Could not receive fd.\n", kName);
      return -1;
    }
    int received;
    // Copied bytewise, as CMSG_DATA need not be aligned for an int.
    memcpy(&received, CMSG_DATA(header), sizeof received);
    return received < 0 ? -1 : received;
  }
}

}  // namespace

size_t Diag_CommandBytes(uint32_t command) {
  static const size_t kBytes[] = {8, 28, 0, 8, 28};
  // The table has five entries, and FatalError does not return, so the index below stays inside
  // it.
  if (command > 4) FatalError("diag_api", 325, 0, 0);
  return kBytes[command];
}

// Returns null when the service cannot be reached or sends no descriptor; running out of memory
// ends the daemon instead. A non-null result must be given to Diag_Close.
DiagFile* Diag_OpenFile(uint16_t vm_id, const char* name) {
  DiagCommand record;
  memset(&record, 0, sizeof record);
  record.command = htonl(kCreateFile);
  // The 16-bit id is widened first, so VM 5 is sent as the bytes 00 00 00 05.
  record.vm_id = htonl(vm_id);
  // strncpy fills the rest of the field with zeros. A name of 20 or more characters is sent as its
  // first 19, while the handle keeps the full name.
  strncpy(record.name, name, kDiagNameSize);
  record.name[kDiagNameSize - 1] = '\0';
  int service = XferCmd(record, kCreateFile);
  if (service < 0) {
    Log(kLogError, "%s: failed to connect to diagd.\n", "Open");
    return nullptr;
  }
  int fd = RecvFd(service);
  if (fd < 0) {
    close(service);
    Log(kLogError, "%s: failed to receive open filedescriptor from diagd.\n", "Open");
    return nullptr;
  }
  DiagFile* file = static_cast<DiagFile*>(calloc(1, sizeof(DiagFile)));
  char* copy = strdup(name);
  if (file == nullptr || copy == nullptr) QVHD_FATAL("diag_api");
  file->socket = service;
  file->fd = fd;
  file->name = copy;
  file->vm_id = vm_id;
  return file;
}

// Returns `length` once everything is written, or a negative value. After an error, bytes from
// earlier rounds stay in the file, so the position may have moved.
ssize_t Diag_Write(DiagFile* file, const void* data, size_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t left = length;
  while (left > 0) {
    ssize_t written = write(file->fd, bytes, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      Log(kLogError, "%s: writing error fd=%d %s.\n", "Diag_Write", file->fd, strerror(errno));
      return written;
    }
    // A short write continues with the rest: if 6 of 10 bytes are taken, the next round offers the
    // last 4.
    bytes += written;
    left -= static_cast<size_t>(written);
  }
  return static_cast<ssize_t>(length);
}

// Writes `byte` until the file position is a multiple of `alignment`, which must be a power of two
// for the mask to work.
int Diag_Pad(DiagFile* file, uint8_t byte, uint32_t alignment) {
  off_t offset = Diag_Tell(file);
  if (offset < 0) return -1;
  off_t mask = static_cast<off_t>(alignment) - 1;
  // At offset 13 with alignment 8, (13 + 7) & ~7 is 16, so three bytes follow; at offset 16 the
  // target is 16 and none do.
  off_t target = (offset + mask) & ~mask;
  for (; offset < target; ++offset) {
    if (write(file->fd, &byte, 1) != 1) {
      Log(kLogError, "%s: failed to write pad chars.\n", "Diag_Pad");
      return -1;
    }
  }
  return 0;
}

// Asks the kernel instead of keeping a count, so a descriptor that cannot seek gives -1, which
// makes Diag_Pad fail too.
off_t Diag_Tell(DiagFile* file) { return lseek(file->fd, 0, SEEK_CUR); }

// Accepts null, so a failed open needs no check. The handle is freed and must not be used again.
void Diag_Close(DiagFile* file) {
  if (file == nullptr) return;
  free(file->name);
  close(file->fd);
  close(file->socket);
  free(file);
}

}  // namespace qvhd
