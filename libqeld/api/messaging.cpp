#include "libqeld/api/messaging.h"

#include <atomic>
#include <cstring>

#include "libqeld/api/input_message.h"
#include "libqeld/api/messaging_connection.h"
#include "libqeld/debug/debug_trace.h"
#include "libqeld/debug/error_line.h"
#include "libqeld/memory/memory_manager.h"

namespace libqeld {
namespace api {

// The transport's closing thread. The socket layer closes a socket only after
// its network loop has dropped it, which the loop's own thread cannot wait
// for; connections whose peer has gone (and accepted sockets no slot was free
// for) are therefore closed and destroyed here. Posting takes the closer's
// mutex only, so it may happen under the transport mutex.
class Messaging::Closer : public libcommon::base::Base<> {
 public:
  ~Closer() {
    OsalEventDestroy(wake_);
    OsalMutexDestroy(mutex_);
  }

  ErrorType Construct() {
    mutex_ = OsalMutexCreate();
    wake_ = OsalEventCreate();
    if (mutex_ == nullptr || wake_ == nullptr) return kErrNoMemory;
    thread_ = OsalThreadCreate(kOsalThreadDefaultStackSize, kOsalThreadPriorityMiddle, "Messaging closer", Run, this,
                               RequestStop, this);
    if (thread_ == nullptr) return kErrNoMemory;
    if (OsalThreadStart(thread_) != 0) return kErrOutOfResources;
    return kErrNone;
  }

  // Takes the connection or the bare socket to close. False when no node
  // could be had (the item is then left to the caller).
  bool Post(MessagingConnection* connection, OsalSocket* socket) {
    Item* item = new Item();
    if (item == nullptr) return false;
    item->connection = connection;
    item->socket = socket;
    OsalMutexLock(mutex_);
    item->next = pending_;
    pending_ = item;
    OsalMutexUnlock(mutex_);
    OsalEventSignal(wake_);
    return true;
  }

  // Ends the thread, then closes whatever it left.
  void Stop() {
    if (thread_ != nullptr) {
      OsalThreadStop(thread_);
      OsalThreadJoin(thread_);
      thread_ = nullptr;
    }
    CloseAll(Take());
  }

 private:
  struct Item : public libcommon::base::Base<> {
    MessagingConnection* connection = nullptr;
    OsalSocket* socket = nullptr;
    Item* next = nullptr;
  };

  static void RequestStop(void* argument) {
    Closer* closer = static_cast<Closer*>(argument);
    closer->stopping_.store(true);
    OsalEventSignal(closer->wake_);
  }

  static void Run(void* argument) {
    Closer* closer = static_cast<Closer*>(argument);
    while (!closer->stopping_.load()) {
      if (OsalEventWait(closer->wake_) != 0) break;
      closer->CloseAll(closer->Take());
    }
  }

  Item* Take() {
    if (mutex_ == nullptr) return nullptr;
    OsalMutexLock(mutex_);
    Item* items = pending_;
    pending_ = nullptr;
    OsalMutexUnlock(mutex_);
    return items;
  }

  static void CloseAll(Item* items) {
    while (items != nullptr) {
      Item* next = items->next;
      delete items->connection;  // closes its socket
      if (items->socket != nullptr) OsalSocketClose(items->socket);
      delete items;
      items = next;
    }
  }

  OsalMutex* mutex_ = nullptr;
  OsalEvent* wake_ = nullptr;
  OsalThread* thread_ = nullptr;
  std::atomic<bool> stopping_{false};
  Item* pending_ = nullptr;  // guarded by mutex_
};

Messaging::Messaging() {
  std::memset(connections_, 0, sizeof(connections_));
  std::memset(listen_address_, 0, sizeof(listen_address_));
  std::strcpy(listen_address_, kDefaultListenAddress);
}

Messaging::~Messaging() {
  Stop();
  if (closer_ != nullptr) {
    closer_->Stop();
    delete closer_;
  }
  OsalMutexDestroy(mutex_);
}

bool Messaging::SetListenAddress(const char* address) {
  if (address == nullptr) address = "";
  if (std::strlen(address) >= sizeof(listen_address_)) return false;
  std::memset(listen_address_, 0, sizeof(listen_address_));
  std::strcpy(listen_address_, address);
  return true;
}

ErrorType Messaging::ConstructCommon(MessageProcessor* owner) {
  owner_ = owner;
  if (mutex_ != nullptr) return kErrAlreadyConstructed;
  mutex_ = OsalMutexCreate();
  if (mutex_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  ErrorType error_ck = pool_.Construct(OutputMessage::kPageSize);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Messaging::Construct(MessageProcessor* owner, uint16_t port) {
  ErrorType error_ck = ConstructCommon(owner);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  closer_ = new Closer();
  if (closer_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  error_ck = closer_->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }

  OsalSocketAddress address;
  std::memset(&address, 0, sizeof(address));
  std::memcpy(address.address, listen_address_, sizeof(address.address));
  address.port = port;
  address.ipv6 = std::strchr(listen_address_, ':') != nullptr;
  listen_socket_ = OsalSocketCreate(0, address.ipv6);
  if (listen_socket_ == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  const int32_t reuse = 1;
  OsalSocketSetOption(listen_socket_, kOsalSocketOptionReuseAddress, &reuse);  // best effort
  if (OsalSocketBind(listen_socket_, &address) != 0) {
    QELD_ERROR_LINE(kErrConnection);
    return kErrConnection;
  }
  if (OsalSocketListen(listen_socket_, kListenBacklog) != 0) {
    QELD_ERROR_LINE(kErrConnection);
    return kErrConnection;
  }
  if (OsalSocketGetBoundPort(listen_socket_, &bound_port_) != 0) bound_port_ = port;
  if (OsalSocketSetCallback(listen_socket_, kOsalSocketEventReadable, ListenHandler, this) != 0) {
    QELD_ERROR_LINE(kErrConnection);
    return kErrConnection;
  }
  return kErrNone;
}

int Messaging::ListenHandler(OsalSocket*, int, void* user_data) {
  // The first waiting connection is taken, or refused when no slot is free;
  // the others that wait are taken too while slots are free, since taken one
  // per pass of the network loop, clients that connect in a burst would fill
  // the listen backlog (see kListenBacklog). The others are never refused
  // here: the slots may be held by connections whose peers have gone and
  // which the loop has yet to free, so they wait for the next pass. No more
  // than the backlog holds are taken, so that a peer that keeps connecting
  // cannot keep the loop from the other sockets.
  Messaging* transport = static_cast<Messaging*>(user_data);
  if (transport->OnListen()) {
    for (int taken = 1; taken <= kListenBacklog && transport->GetConnectionCount() < kMaxConnections &&
                        transport->OnListen();
         ++taken) {
    }
  }
  // A failed accept (a peer that gave up, a descriptor shortage) is no reason
  // to stop listening.
  return 1;
}

bool Messaging::OnListen() {
  QELD_TRACE("Messaging", "OnListen");
  OsalSocket* socket = OsalSocketAccept(listen_socket_, nullptr);
  if (socket == nullptr) return false;
  // Replies are small lines, often several in a row: without this, each
  // would wait for the client's delayed acknowledgement of the one before.
  const int32_t no_delay = 1;
  OsalSocketSetOption(socket, kOsalSocketOptionNoDelay, &no_delay);  // best effort
  MessagingConnection* connection = nullptr;
  OsalMutexLock(mutex_);
  uint32_t slot = 0;
  while (slot < kMaxConnections && connections_[slot] != nullptr) ++slot;
  if (slot < kMaxConnections) {
    connection = new MessagingConnection();
    if (connection != nullptr) {
      ErrorType error_ck = connection->Construct(this, socket, static_cast<uint8_t>(slot));
      if (error_ck == kErrNone) {
        QELD_TRACE("Messaging", "Established new connection: %p", static_cast<void*>(connection));
        connections_[slot] = connection;
        ++connection_count_;
        OsalMutexUnlock(mutex_);
        return true;
      }
      QELD_ERROR_LINE(error_ck);
    }
  }
  OsalMutexUnlock(mutex_);
  // No free slot, or the connection could not be set up: the client is
  // refused by closing its socket (the connection owns it when it exists).
  if (!closer_->Post(connection, connection == nullptr ? socket : nullptr)) {
    QELD_ERROR_LINE(kErrNoMemory);
  }
  return false;
}

void Messaging::OnConnectionLost(MessagingConnection* connection) {
  const uint8_t slot = connection->GetSlot();
  OsalMutexLock(mutex_);
  const bool held = connections_[slot] == connection;
  if (held) {
    connections_[slot] = nullptr;
    --connection_count_;
    if (debug_slot_ == slot) debug_slot_ = -1;
  }
  OsalMutexUnlock(mutex_);
  if (held && !closer_->Post(connection, nullptr)) QELD_ERROR_LINE(kErrNoMemory);
}

OutputMessage* Messaging::CreateMessage() {
  if (mutex_ == nullptr) {
    // Not constructed: there is no page pool yet.
    QELD_ERROR_LINE(kErrNotInitialized);
    return nullptr;
  }
  OutputMessage* message = new OutputMessage(&pool_);
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return nullptr;
  }
  ErrorType error_ck = message->Construct();
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    delete message;
    return nullptr;
  }
  return message;
}

namespace {

// The trace of an outgoing message, made contiguous.
void TraceSend(const char* channel, const OutputMessage* message) {
  debug::DebugTrace* trace = debug::DebugTrace::GetInstance();
  if (!trace->IsEnabled(channel)) return;
  const uint32_t length = message->GetLength();
  char* text = static_cast<char*>(memory::MemoryManager::GetInstance()->Alloc(length + 1));
  if (text == nullptr) return;
  text[message->CopyText(text, length)] = '\0';
  trace->Print(channel, __FILE__, __func__, __LINE__, "SendMessage [\"%s\"]\n", text);
  memory::MemoryManager::GetInstance()->Free(text);
}

}  // namespace

ErrorType Messaging::SendMessage(const OutputMessagePtr& message) {
  if (!message || mutex_ == nullptr) return kErrArgument;
  ErrorType result = kErrNone;
  OsalMutexLock(mutex_);
  TraceSend("Messaging", message.Get());
  const int32_t target = message->GetTarget();
  for (uint32_t slot = 0; slot < kMaxConnections; ++slot) {
    if (connections_[slot] == nullptr) continue;
    if (target != OutputMessage::kAllConnections && target != static_cast<int32_t>(slot)) continue;
    ErrorType error_ck = connections_[slot]->Enqueue(message);
    if (error_ck != kErrNone && result == kErrNone) result = error_ck;
  }
  OsalMutexUnlock(mutex_);
  return result;
}

ErrorType Messaging::EchoMessage(MessagingConnection* connection, InputMessage* request) {
  if (GetDebugSlot() < 0) return kErrNone;
  OutputMessage* message = CreateMessage();
  if (message == nullptr) {
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  int status = message->PutRaw("D,", 2);
  if (status == 0) status = message->PutInt32(static_cast<int32_t>(request->GetRequestNumber() & kRequestNumberMask));
  if (status == 0) status = message->PutChar(',');
  if (status == 0) status = message->PutRaw(request->GetInstancePath());
  if (status == 0) status = message->PutChar(',');
  if (status == 0) status = message->PutRaw(request->GetOperation());
  if (status == 0) status = message->PutChar(',');
  if (status == 0) status = message->PutRaw(request->GetArguments(), request->GetArgumentsLength());
  if (status == 0) status = message->PutChar('\n');
  if (status != 0) {
    delete message;
    QELD_ERROR_LINE(kErrNoMemory);
    return kErrNoMemory;
  }
  OutputMessagePtr shared;
  ErrorType error_ck = shared.Reset(message);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  OsalMutexLock(mutex_);
  const int32_t debug = debug_slot_;
  if (debug >= 0 && connections_[debug] != nullptr && connections_[debug] != connection) {
    error_ck = connections_[debug]->Enqueue(shared);
  }
  OsalMutexUnlock(mutex_);
  if (error_ck != kErrNone) {
    QELD_ERROR_LINE(error_ck);
    return error_ck;
  }
  return kErrNone;
}

ErrorType Messaging::SetDebugConnection(uint32_t request_number) {
  const uint32_t slot = request_number >> kDebugSlotShift;
  if (mutex_ == nullptr) return kErrNone;
  OsalMutexLock(mutex_);
  if (connections_[slot] != nullptr) debug_slot_ = static_cast<int32_t>(slot);
  OsalMutexUnlock(mutex_);
  return kErrNone;
}

void Messaging::Stop() {
  if (listen_socket_ != nullptr) {
    OsalSocketClose(listen_socket_);
    listen_socket_ = nullptr;
    bound_port_ = 0;
  }
  if (mutex_ == nullptr) return;
  // The connections leave their slots under the mutex but are destroyed
  // outside it: closing waits for the network loop, whose thread may itself
  // be waiting for this mutex to send a reply.
  MessagingConnection* stopped[kMaxConnections];
  OsalMutexLock(mutex_);
  std::memcpy(stopped, connections_, sizeof(stopped));
  std::memset(connections_, 0, sizeof(connections_));
  connection_count_ = 0;
  debug_slot_ = -1;
  OsalMutexUnlock(mutex_);
  for (MessagingConnection* connection : stopped) delete connection;
  if (closer_ != nullptr) closer_->Stop();
}

uint32_t Messaging::GetConnectionCount() const {
  if (mutex_ == nullptr) return 0;
  OsalMutexLock(mutex_);
  uint32_t count = connection_count_;
  OsalMutexUnlock(mutex_);
  return count;
}

int32_t Messaging::GetDebugSlot() const {
  if (mutex_ == nullptr) return -1;
  OsalMutexLock(mutex_);
  int32_t slot = debug_slot_;
  OsalMutexUnlock(mutex_);
  return slot;
}

}  // namespace api
}  // namespace libqeld
