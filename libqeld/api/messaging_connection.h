// MessagingConnection: one client connection of the TCP transport. It cuts
// the received bytes into lines at the newline byte, parses each line in
// place into its InputMessage and hands it to the transport's owner; and it
// sends its queue of outgoing messages without blocking, straight from their
// pages, resuming at the exact byte where the socket stopped taking data.
//
// Ownership: created and owned by Messaging, which keeps it in one of its
// sixteen slots. When the peer goes away (receive or send failure, a request
// line over the length cap) the connection tells the transport, which frees
// the slot at once and has the connection destroyed off the network thread.
//
// Threads: the read and write handlers run on "Network thread". Enqueue runs
// on any thread, under the transport mutex; the outgoing queue is guarded by
// the connection mutex (lock order: transport mutex, then connection mutex).
// The destructor closes the socket and must not run on "Network thread".
#ifndef LIBQELD_API_MESSAGING_CONNECTION_H_
#define LIBQELD_API_MESSAGING_CONNECTION_H_

#include <cstdint>

#include "libqeld/api/input_message.h"
#include "libqeld/api/output_message.h"
#include "libqeld/base/error_type.h"
#include "osal/osal_socket.h"
#include "osal/osal_thread.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace api {

class Messaging;

class MessagingConnection : public libcommon::base::Base<> {
 public:
  // Bytes asked of the socket per receive.
  static constexpr uint32_t kReceiveChunk = 1024;
  // Longest request line accepted, without its newline; a peer that sends a
  // longer one is dropped.
  static constexpr uint32_t kMaxRequestLineLength = 1u << 20;

  MessagingConnection() = default;
  ~MessagingConnection();
  MessagingConnection(const MessagingConnection&) = delete;
  MessagingConnection& operator=(const MessagingConnection&) = delete;

  // Takes `socket` (closed by the destructor, also after a failure here),
  // creates the mutex, the request and the receive buffer, and registers the
  // read handler. kErrNoMemory or kErrConnection after an error line.
  ErrorType Construct(Messaging* transport, OsalSocket* socket, uint8_t slot);

  // Appends `message` to the outgoing queue and registers the write handler.
  // kErrNoMemory when no queue node can be had, kErrBadStream when the
  // handler cannot be registered.
  ErrorType Enqueue(const OutputMessagePtr& message);

  uint8_t GetSlot() const { return slot_; }
  // Messages still queued (for tests and diagnostics).
  uint32_t GetQueuedCount() const;

 private:
  struct QueueNode : public libcommon::base::Base<> {
    OutputMessagePtr message;
    QueueNode* next = nullptr;
  };

  static int ReadHandler(OsalSocket* socket, int event, void* user_data);
  static int WriteHandler(OsalSocket* socket, int event, void* user_data);

  // One receive appended to the buffer: kErrNone, kErrAgain when nothing was
  // there yet, kErrEmpty when the peer closed or the receive failed.
  ErrorType ReadBytes();
  // Handles every complete line in the buffer; kErrOverflow for a line over
  // the cap.
  ErrorType HandleLines();
  ErrorType OnRead();
  // Sends the queued messages from the send cursor on, as many pages of
  // them as one gathered send takes, and drops the messages that went out
  // whole: kErrNone when everything offered went out, kErrAgain when the
  // socket took only part of it, kErrBadStream on a send error. Queued
  // replies thus leave in one system call, not one each. Under the
  // connection mutex.
  ErrorType SendQueued();
  // Drains the queue; false when the connection is to be dropped.
  bool OnWrite();
  // Drops the head node. Under the connection mutex.
  void PopHead();

  Messaging* transport_ = nullptr;
  OsalSocket* socket_ = nullptr;
  uint8_t slot_ = 0;
  // Set on the network thread once the transport was told the peer is gone.
  bool lost_ = false;

  // Outgoing queue, guarded by mutex_.
  OsalMutex* mutex_ = nullptr;
  QueueNode* head_ = nullptr;
  QueueNode* tail_ = nullptr;
  uint32_t queued_ = 0;
  // Send cursor of the head message.
  uint32_t send_page_ = 0;
  uint32_t send_offset_ = 0;

  // Receive side, used by the network thread alone.
  InputMessage* request_ = nullptr;
  char* buffer_ = nullptr;
  uint32_t buffer_size_ = 0;
  uint32_t buffer_capacity_ = 0;
  uint32_t scan_start_ = 0;

  friend class Messaging;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MESSAGING_CONNECTION_H_
