/*
 * Checks a request and reply exchange over a real loopback socket against fixed expected text.
 * RunMessageDemo starts the transport with a DemoProcessor, connects a ScriptedClient and walks
 * through the script, waiting for one reply before it sends the next request. The transport passes
 * requests to ProcessMessage, which addresses its reply to the request's origin and sends it
 * through the same transport. The transport has to be stopped before the processor goes away,
 * because it was given a pointer to it.
 */
#include "tools/kj8host/message_demo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "libcommon/parsing/parse_status.h"
#include "libqeld/api/input_message.h"
#include "libqeld/api/message_processor.h"
#include "libqeld/api/messaging.h"
#include "libqeld/api/output_message.h"
#include "libqeld/api/reply_lines.h"
#include "libqeld/base/error_type.h"

namespace kj8host {
namespace {

using libqeld::ErrorType;
using libqeld::kErrNone;
using libqeld::api::InputMessage;
using libqeld::api::Messaging;
using libqeld::api::OutputMessage;

// How long the client waits for one reply before it gives up.
constexpr int kReplyPatienceMilliseconds = 10000;

// The one object of the demo, "Sample":
//   Describe        -> "<n>,S,kErrNone " and the sample's product names as
//                      quoted strings separated by ','
//   Echo "<text>"   -> "<n>,S,kErrNone " and the text as a quoted string;
//                      a missing string is kErrEmpty, an unterminated one
//                      kErrSyntax (status reply)
// Another operation is kErrUnknownOperation, another path kErrUnknownOID.
// Each reply goes to the connection the request came from.
class DemoProcessor : public libqeld::api::MessageProcessor {
 public:
  DemoProcessor(Messaging* transport, const std::vector<std::string>& product_names)
      : transport_(transport), product_names_(product_names) {}

  // Builds the whole reply before anything is sent. Later writes run only while status is still 0,
  // so the first failure is the one returned. A mistake in the request is answered with a status
  // reply; an error as return value means that the reply could not be built or sent.
  ErrorType ProcessMessage(InputMessage* request) override {
    OutputMessage* reply = transport_->CreateMessage();
    if (reply == nullptr) return libqeld::kErrNoMemory;
    reply->SetTarget(request->GetOrigin());
    const uint32_t number = request->GetRequestNumber();
    const std::string path = request->GetInstancePath();
    const std::string operation = request->GetOperation();
    int status = libcommon::parsing::kParseDone;
    if (path != "Sample") {
      status = libqeld::api::PutStatusReply(reply, libqeld::kErrUnknownOID, number);
    } else if (operation == "Describe") {
      status = libqeld::api::PutStatusPrefix(reply, kErrNone, number);
      // The comma goes in front of every name but the first, so the names a and b give "a","b" and
      // an empty list leaves only the prefix.
      for (size_t i = 0; status == 0 && i < product_names_.size(); ++i) {
        if (i > 0) status = reply->PutChar(',');
        if (status == 0) {
          status = reply->PutString(product_names_[i].c_str(), static_cast<uint32_t>(product_names_[i].size()));
        }
      }
      // The prefix and the strings carry no line end, so both success forms add the newline that
      // the client waits for.
      if (status == 0) status = reply->PutChar('\n');
    } else if (operation == "Echo") {
      InputMessage::String text;
      // A missing or unterminated string is the client's mistake: the read error becomes the
      // status in the reply, and the request still counts as handled.
      const ErrorType read = request->ReadString(&text);
      if (read != kErrNone) {
        status = libqeld::api::PutStatusReply(reply, read, number);
      } else {
        status = libqeld::api::PutStatusPrefix(reply, kErrNone, number);
        if (status == 0) status = reply->PutString(text);
        if (status == 0) status = reply->PutChar('\n');
      }
    } else {
      status = libqeld::api::PutStatusReply(reply, libqeld::kErrUnknownOperation, number);
    }
    if (status != libcommon::parsing::kParseDone) {
      // Until the shared pointer takes the reply, this method owns it; a half-written one is
      // deleted and never sent.
      delete reply;
      return libcommon::parsing::ParseStatusToError(status);
    }
    libqeld::api::OutputMessagePtr shared;
    const ErrorType error = shared.Reset(reply);
    return error != kErrNone ? error : transport_->SendMessage(shared);
  }

 private:
  // Not owned. RunMessageDemo declares the transport before the processor, so the transport is
  // destroyed after it.
  Messaging* transport_;
  const std::vector<std::string> product_names_;
};

// A blocking TCP client of 127.0.0.1 that reads whole lines.
class ScriptedClient {
 public:
  ~ScriptedClient() {
    if (fd_ >= 0) close(fd_);
  }

  bool Connect(uint16_t port) {
    // The descriptor is stored before connect is tried, so the destructor closes it after a failed
    // connect too.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }

  bool SendLine(const std::string& line) {
    const std::string bytes = line + "\n";
    size_t sent = 0;
    while (sent < bytes.size()) {
      // send may take only part of the bytes, so the loop goes on from the count sent so far. With
      // MSG_NOSIGNAL a connection closed by the peer gives an error return, where SIGPIPE would by
      // default end the process.
      const ssize_t done = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      sent += static_cast<size_t>(done);
    }
    return true;
  }

  // The next line without its newline; empty when none came in time.
  std::string ReadLine() {
    // TCP keeps no line boundaries: a line can come in pieces, or several at once. Bytes after the
    // newline stay in pending_ for the next call, so "1,S\n2," returns "1,S" and leaves "2,".
    for (;;) {
      const size_t newline = pending_.find('\n');
      if (newline != std::string::npos) {
        std::string line = pending_.substr(0, newline);
        pending_.erase(0, newline + 1);
        return line;
      }
      pollfd watch{fd_, POLLIN, 0};
      // The time limit starts again at each wait, so it bounds the silence between two pieces, not
      // the time for a whole line. A timeout, an error and a closed connection all give an empty
      // string, and a partial line stays in pending_.
      if (poll(&watch, 1, kReplyPatienceMilliseconds) <= 0) return std::string();
      char buffer[4096];
      const ssize_t got = recv(fd_, buffer, sizeof(buffer), 0);
      if (got <= 0) return std::string();
      pending_.append(buffer, static_cast<size_t>(got));
    }
  }

 private:
  int fd_ = -1;
  std::string pending_;
};

// One exchange of the script. The expected reply is compared byte for byte and has no newline,
// because ReadLine strips it.
struct ScriptLine {
  const char* what;
  std::string request;
  std::string expected_reply;
};

}  // namespace

bool RunMessageDemo(const std::vector<std::string>& product_names) {
  Messaging transport;
  DemoProcessor processor(&transport, product_names);
  // Port 0 lets the system pick a free port, which is why the client's port is read back from the
  // transport afterwards.
  ErrorType error = transport.Construct(&processor, 0);
  if (error != kErrNone) {
    std::printf("    FAILED: the transport did not start: %s\n", libqeld::ErrorTypeName(error));
    return false;
  }
  const uint16_t port = transport.GetBoundPort();
  std::printf("    transport listening on %s:%u (ephemeral port)\n", transport.GetListenAddress(), port);

  std::string described;
  // Has to keep the form that the Describe branch writes, since the two texts are compared whole.
  for (size_t i = 0; i < product_names.size(); ++i) described += (i > 0 ? ",\"" : "\"") + product_names[i] + "\"";
  const std::vector<ScriptLine> script = {
      {"a valid request", "1,Sample.Describe", "1,S,kErrNone " + described},
      {"a valid request with a string", "2,Sample.Echo \"hello from the client\"",
       "2,S,kErrNone \"hello from the client\""},
      {"an unknown object", "3,Nowhere.Describe", "3,S,kErrUnknownOID"},
      {"an unknown operation", "4,Sample.Fly", "4,S,kErrUnknownOperation"},
      {"a malformed request (string never closes)", "5,Sample.Echo \"no closing quote", "5,S,kErrSyntax"},
  };

  bool ok = true;
  {
    // The block closes the client's socket before the transport is stopped on the normal path.
    ScriptedClient client;
    if (!client.Connect(port)) {
      std::printf("    FAILED: the client cannot connect to 127.0.0.1:%u\n", port);
      transport.Stop();
      return false;
    }
    std::printf("    client connected from 127.0.0.1\n");
    for (const ScriptLine& line : script) {
      std::printf("    %s\n      -> %s\n", line.what, line.request.c_str());
      // A failed send counts as an empty reply. No expected text is empty, so it shows up as a
      // mismatch, and the remaining requests still run.
      const std::string reply = client.SendLine(line.request) ? client.ReadLine() : std::string();
      const bool expected = reply == line.expected_reply;
      std::printf("      <- %s%s\n", reply.empty() ? "(no reply)" : reply.c_str(), expected ? "" : "   MISMATCH");
      if (!expected) {
        std::printf("         expected %s\n", line.expected_reply.c_str());
        ok = false;
      }
    }
  }
  transport.Stop();
  std::printf("    transport stopped\n");
  return ok;
}

}  // namespace kj8host
