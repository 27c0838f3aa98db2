/*
 * Serves one client socket in both directions. The read handler appends what arrives to a buffer,
 * cuts it into lines and passes each parsed line to the echo and then to the owner. In the other
 * direction Enqueue links a message into a queue and, if that was empty, registers the write
 * handler, which drains it. The queue and the send cursor are guarded by mutex_; the receive
 * buffer needs no lock, since only the read handler works on it. When either handler fails, the
 * transport takes the connection over for closing.
 */
#include "libqeld/api/messaging_connection.h"

#include <cstring>

#include "libqeld/api/messaging.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace api {

MessagingConnection::~MessagingConnection() {
  // Closing waits until the network loop has dropped the socket, so no
  // handler of this connection runs once it returns.
  if (socket_ != nullptr) OsalSocketClose(socket_);
  socket_ = nullptr;
  while (head_ != nullptr) PopHead();
  OsalMutexDestroy(mutex_);
  delete request_;
  if (buffer_ != nullptr) memory::MemoryManager::GetInstance()->Free(buffer_);
}

ErrorType MessagingConnection::Construct(Messaging* transport, OsalSocket* socket, uint8_t slot) {
  transport_ = transport;
  // Owned from here on: if a later step fails, the destructor still closes the socket.
  socket_ = socket;
  slot_ = slot;
  request_ = new InputMessage(slot);
  if (request_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  buffer_capacity_ = kReceiveChunk * 2;
  buffer_ = static_cast<char*>(memory::MemoryManager::GetInstance()->Alloc(buffer_capacity_));
  if (buffer_ == nullptr) {
    buffer_capacity_ = 0;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  mutex_ = OsalMutexCreate();
  if (mutex_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // Registered last, because the handler needs the request and the buffer in place.
  if (OsalSocketSetCallback(socket_, kOsalSocketEventReadable, ReadHandler, this) != 0) {
    QELD_ERROR_LINE(kErrConnection);
    return kErrConnection;
  }
  return kErrNone;
}

// Counts messages, including a head that has been sent only in part.
uint32_t MessagingConnection::GetQueuedCount() const {
  OsalMutexLock(mutex_);
  uint32_t queued = queued_;
  OsalMutexUnlock(mutex_);
  return queued;
}

ErrorType MessagingConnection::Enqueue(const OutputMessagePtr& message) {
  QueueNode* node = new QueueNode();
  if (node == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  // The node keeps its own reference, so one message can wait in the queues of several
  // connections.
  node->message = message;
  OsalMutexLock(mutex_);
  const bool was_empty = tail_ == nullptr;
  if (was_empty) {
    head_ = node;
  } else {
    tail_->next = node;
  }
  tail_ = node;
  ++queued_;
  OsalMutexUnlock(mutex_);
  // A queue that was not empty has its write handler registered already:
  // OnWrite keeps it until it has found the queue empty after removing it.
  if (was_empty && OsalSocketSetCallback(socket_, kOsalSocketEventWritable, WriteHandler, this) != 0) {
    QELD_ERROR_LINE(kErrBadStream);
    return kErrBadStream;
  }
  return kErrNone;
}

// Needs a non-empty queue, and mutex_ held unless the connection is being destroyed. Clearing
// tail_ with the last node matters, as Enqueue tells an empty queue by it.
void MessagingConnection::PopHead() {
  QueueNode* node = head_;
  head_ = node->next;
  if (head_ == nullptr) tail_ = nullptr;
  --queued_;
  delete node;  // releases this queue's copy of the message
}

int MessagingConnection::ReadHandler(OsalSocket*, int, void* user_data) {
  MessagingConnection* connection = static_cast<MessagingConnection*>(user_data);
  if (connection->lost_) return 0;
  ErrorType error_ck = connection->OnRead();
  if (error_ck == kErrNone || error_ck == kErrAgain) return 1;
  // Set before the hand-over, so that the other handler returns at once and the connection is
  // reported lost only once.
  connection->lost_ = true;
  connection->transport_->OnConnectionLost(connection);
  return 0;
}

int MessagingConnection::WriteHandler(OsalSocket*, int, void* user_data) {
  MessagingConnection* connection = static_cast<MessagingConnection*>(user_data);
  if (connection->lost_) return 0;
  if (connection->OnWrite()) return 1;
  connection->lost_ = true;
  // OnWrite has released mutex_ by now. It must, because this call takes the transport mutex, and
  // SendMessage locks in the order transport mutex, then mutex_.
  connection->transport_->OnConnectionLost(connection);
  return 0;
}

ErrorType MessagingConnection::ReadBytes() {
  // Keeps room for one full chunk. With 2 chunks of capacity and 1.5 filled, the buffer grows to 4
  // and has 2.5 free. Growth is bounded, since HandleLines leaves at most kMaxRequestLineLength
  // bytes behind.
  if (buffer_capacity_ - buffer_size_ < kReceiveChunk) {
    uint32_t capacity = buffer_capacity_ * 2;
    void* grown = memory::MemoryManager::GetInstance()->Realloc(buffer_, capacity);
    if (grown == nullptr) {
      QELD_ERROR_LINE(kErrNoMemory);
      return kErrNoMemory;
    }
    buffer_ = static_cast<char*>(grown);
    buffer_capacity_ = capacity;
  }
  size_t received = 0;
  int status = OsalSocketReceive(socket_, buffer_ + buffer_size_, kReceiveChunk, &received);
  if (status == kOsalIoWouldBlock) return kErrAgain;  // nothing yet: the client stays
  if (status != kOsalIoComplete) return kErrEmpty;    // closed by the peer, or failed
  if (received == 0) return kErrBadStream;
  QELD_TRACE("Messaging", "OsalSocketReceive [%.*s]", static_cast<int>(received), buffer_ + buffer_size_);
  buffer_size_ += static_cast<uint32_t>(received);
  return kErrNone;
}

// Takes every whole line in the buffer, then moves the unfinished rest to the front once. For
// "ab\ncd" the first pass has length 2 and sets scan_start_ to 3; the second finds no newline, so
// "cd" moves to the start and buffer_size_ becomes 2.
ErrorType MessagingConnection::HandleLines() {
  for (;;) {
    char* start = buffer_ + scan_start_;
    const uint32_t unread = buffer_size_ - scan_start_;
    // Lines end at the newline byte; a UTF-8 sequence never contains one, so
    // no decoding is needed to find it.
    char* newline = static_cast<char*>(std::memchr(start, '\n', unread));
    if (newline == nullptr) {
      // An overlong line is refused before its newline arrives; otherwise a client that never
      // sends one would make the buffer grow without end.
      if (unread > kMaxRequestLineLength) {
        QELD_ERROR_LINE(kErrOverflow);
        return kErrOverflow;
      }
      if (scan_start_ != 0) {
        std::memmove(buffer_, start, unread);
        buffer_size_ = unread;
        scan_start_ = 0;
      }
      return kErrNone;
    }
    const uint32_t length = static_cast<uint32_t>(newline - start);
    if (length > kMaxRequestLineLength) {
      QELD_ERROR_LINE(kErrOverflow);
      return kErrOverflow;
    }
    *newline = '\0';
    scan_start_ += length + 1;
    QELD_TRACE("Messaging", "Received %.*s", static_cast<int>(length), start);
    request_->Parse(start, length);
    // Echoed before it is processed, so a debug connection chosen during processing gets echoes
    // from the next line on. A failed echo does not stop the request.
    transport_->EchoMessage(this, request_);
    MessageProcessor* owner = transport_->GetOwner();
    if (owner != nullptr) owner->ProcessMessage(request_);
  }
}

ErrorType MessagingConnection::OnRead() {
  ErrorType error_ck = ReadBytes();
  if (error_ck == kErrAgain) return kErrAgain;
  if (error_ck != kErrNone) return error_ck;  // the peer is gone: not worth an error line
  error_ck = HandleLines();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

// Offers as many pages as fit in one call, starting at the cursor (send_page_, send_offset_) of
// the head. The caller holds mutex_. kErrAgain means the socket took less than offered; kErrNone
// with messages left means the slices ran out first, so the caller should go on.
ErrorType MessagingConnection::SendQueued() {
  OsalSocketSlice slices[kOsalSocketMaxSlices];
  size_t count = 0;
  size_t offered = 0;
  for (QueueNode* node = head_; node != nullptr && count < kOsalSocketMaxSlices; node = node->next) {
    const OutputMessage* message = node->message.Get();
    uint32_t offset = node == head_ ? send_offset_ : 0;
    for (uint32_t page = node == head_ ? send_page_ : 0; page < message->GetPageCount() && count < kOsalSocketMaxSlices;
         ++page, offset = 0) {
      const uint32_t length = message->GetPageLength(page);
      if (offset >= length) continue;
      slices[count++] = {message->GetPage(page) + offset, length - offset};
      offered += length - offset;
    }
  }
  size_t sent = 0;
  if (count != 0) {
    int status = OsalSocketSendSlices(socket_, slices, count, &sent);
    if (status == kOsalIoWouldBlock) return kErrAgain;
    if (status != kOsalIoComplete) return kErrBadStream;
  }
  // Moves the cursor past what went out; messages sent whole leave the queue
  // (an empty message leaves as soon as it is reached).
  while (head_ != nullptr) {
    const OutputMessage* message = head_->message.Get();
    while (send_page_ < message->GetPageCount()) {
      // With pages of 256 and 100 bytes and 300 sent, the first page leaves sent at 44 and offered
      // at 100; the second has 100 left, so send_offset_ becomes 44 and the result is kErrAgain.
      const uint32_t left = message->GetPageLength(send_page_) - send_offset_;
      if (left > sent) {
        send_offset_ += static_cast<uint32_t>(sent);
        return sent < offered ? kErrAgain : kErrNone;
      }
      sent -= left;
      offered -= left;
      ++send_page_;
      send_offset_ = 0;
    }
    PopHead();
    send_page_ = 0;
    send_offset_ = 0;
  }
  return kErrNone;
}

// Returns false only when the connection is lost; true does not tell whether the write handler is
// still registered.
bool MessagingConnection::OnWrite() {
  OsalMutexLock(mutex_);
  while (head_ != nullptr) {
    ErrorType error_ck = SendQueued();
    if (error_ck == kErrAgain) {
      OsalMutexUnlock(mutex_);
      return true;  // the write handler stays registered
    }
    if (error_ck != kErrNone) {
      OsalMutexUnlock(mutex_);
      return false;
    }
  }
  OsalMutexUnlock(mutex_);
  OsalSocketSetCallback(socket_, kOsalSocketEventWritable, nullptr, nullptr);
  // A message queued while the handler was being removed may have had its
  // registration undone by this removal: look again.
  OsalMutexLock(mutex_);
  while (head_ != nullptr) {
    ErrorType error_ck = SendQueued();
    if (error_ck == kErrAgain) {
      OsalMutexUnlock(mutex_);
      // Enqueue does not register for a queue that is not empty, so without this the rest would
      // never be sent.
      OsalSocketSetCallback(socket_, kOsalSocketEventWritable, WriteHandler, this);
      return true;
    }
    if (error_ck != kErrNone) {
      OsalMutexUnlock(mutex_);
      return false;
    }
  }
  OsalMutexUnlock(mutex_);
  return true;
}

}  // namespace api
}  // namespace libqeld
