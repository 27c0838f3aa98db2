// Messaging: the TCP transport of the message protocol. It listens on one
// port (42000 for the engine) at the listen address, 127.0.0.1 unless the
// setting says otherwise, and serves up to sixteen client connections at a
// time. Every complete request line is parsed and handed to the owner (the
// root object); every message given to SendMessage is queued on every
// connection and sent from the network thread without blocking. One request
// line may be echoed to a debug connection chosen by the top four bits of a
// request number (SetDebugConnection).
//
// A connection whose peer has gone is freed: its slot is free again at once
// (and it stops being the debug connection), and the socket is closed and
// the object destroyed on the transport's own closing thread, "Messaging
// closer", since the socket layer cannot close sockets from its own thread.
//
// Outgoing messages come from CreateMessage and write into the transport's
// pool of 256-byte blocks, so the transport must outlive every message.
//
// Threads: Construct and Stop on the thread that starts and stops the engine
// (never "Network thread"); CreateMessage, SendMessage, EchoMessage and
// SetDebugConnection on any thread, under the transport mutex while they
// touch the slots; socket handlers on "Network thread".
#ifndef LIBQELD_API_MESSAGING_H_
#define LIBQELD_API_MESSAGING_H_

#include <cstdint>

#include "libqeld/api/message_processor.h"
#include "libqeld/api/output_message.h"
#include "libqeld/base/error_type.h"
#include "osal/osal_socket.h"
#include "osal/osal_thread.h"
#include "support/libcommon/base/base.h"

namespace libqeld {
namespace api {

class InputMessage;
class MessagingConnection;

class Messaging : public libcommon::base::Base<> {
 public:
  static constexpr uint32_t kMaxConnections = 16;
  static constexpr uint16_t kDefaultPort = 42000;
  // Loopback, not every interface: the port takes commands from whoever
  // connects, without authentication, so open on every network the phone
  // joins it would obey anyone on that network.
  static constexpr const char* kDefaultListenAddress = "127.0.0.1";
  // A handshake that finds the backlog full is dropped by the system and
  // repeated by the client only a second later, so the listen handler takes
  // every waiting connection at once rather than one per loop pass.
  static constexpr int kListenBacklog = 8;
  // Request numbers carry the debug connection's slot in their top bits.
  static constexpr uint32_t kDebugSlotShift = 28;
  static constexpr uint32_t kRequestNumberMask = (1u << kDebugSlotShift) - 1;

  Messaging();
  virtual ~Messaging();
  Messaging(const Messaging&) = delete;
  Messaging& operator=(const Messaging&) = delete;

  // The address Construct binds to (a dotted IPv4 or an IPv6 text; empty for
  // every interface). Set before Construct; false when it does not fit.
  bool SetListenAddress(const char* address);
  const char* GetListenAddress() const { return listen_address_; }

  // Creates the transport mutex, the page pool and the closing thread, then
  // listens on `port` (0: any free port, see GetBoundPort). kErrNoMemory for
  // the mutex, pool, socket or thread; kErrConnection when bind, listen or
  // registration with the network loop fails.
  ErrorType Construct(MessageProcessor* owner, uint16_t port);

  // A new message for every connection with its first page, or null (after
  // an error line) when memory or the pool runs out, or before Construct.
  OutputMessage* CreateMessage();

  // Queues the message on every connection (or the one slot it targets).
  // kErrNone, or the first queuing error (the message is then lost for that
  // connection).
  virtual ErrorType SendMessage(const OutputMessagePtr& message);
  // When a debug connection is set and the request came from another one,
  // queues "D,<number's low 28 bits>,<path>,<operation>,<arguments>\n" on
  // it.
  virtual ErrorType EchoMessage(MessagingConnection* connection, InputMessage* request);
  // The slot in the request number's top four bits becomes the debug
  // connection when it holds one. Always kErrNone.
  virtual ErrorType SetDebugConnection(uint32_t request_number);

  // Stops listening and destroys every connection. Not on "Network thread".
  void Stop();

  // The port the transport listens on (the real one when 0 was asked for); 0
  // when not listening.
  uint16_t GetBoundPort() const { return bound_port_; }
  uint32_t GetConnectionCount() const;
  // The debug connection's slot, -1 when none.
  int32_t GetDebugSlot() const;
  MessageProcessor* GetOwner() const { return owner_; }
  MessagePagePool* GetPagePool() { return &pool_; }

 protected:
  // The transport mutex and the page pool, shared by both transports.
  ErrorType ConstructCommon(MessageProcessor* owner);
  OsalMutex* GetMutex() const { return mutex_; }

 private:
  class Closer;
  friend class MessagingConnection;

  static int ListenHandler(OsalSocket* socket, int event, void* user_data);
  // Accepts one waiting connection, refusing it when no slot is free or it
  // cannot be set up; true only when it took a slot.
  bool OnListen();
  // Called on "Network thread" by a connection whose peer is gone: frees its
  // slot and hands it to the closing thread. Later calls do nothing.
  void OnConnectionLost(MessagingConnection* connection);

  MessageProcessor* owner_ = nullptr;
  OsalMutex* mutex_ = nullptr;
  MessagePagePool pool_;
  OsalSocket* listen_socket_ = nullptr;
  uint16_t bound_port_ = 0;
  char listen_address_[kOsalSocketAddressSize];
  Closer* closer_ = nullptr;
  // Guarded by mutex_.
  MessagingConnection* connections_[kMaxConnections];
  uint32_t connection_count_ = 0;
  int32_t debug_slot_ = -1;
};

}  // namespace api
}  // namespace libqeld

#endif  // LIBQELD_API_MESSAGING_H_
