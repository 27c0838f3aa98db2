// SyncResponseWriter: writes the server's answer to an object store
// synchronisation request, from its layout description:
//   {"sync_time":<n>,"operations":[{<member>,...},...]}
// members "operation", "SID", "PSID", "value" (strings, JSON-escaped here),
// "RID", "PRID", "perpetual_id", "timestamp" (integers), "is_array",
// "static" (true / false). Members are written in the order they were set.
//
//   testkit::SyncResponseWriter response(7);
//   response.Add().Text("operation", "accept_create").Number("RID", 12).Text("SID", "s12");
//   std::string json = response.Build();
//
// Test-kit class: one thread at a time.
#ifndef TOOLS_TESTKIT_APP_SYNC_RESPONSE_WRITER_H_
#define TOOLS_TESTKIT_APP_SYNC_RESPONSE_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

class SyncResponseWriter {
 public:
  class Operation {
   public:
    Operation& Text(const std::string& key, const std::string& value);
    Operation& Number(const std::string& key, int64_t value);
    Operation& Flag(const std::string& key, bool value);
    const std::string& members() const { return members_; }

   private:
    void Key(const std::string& key);
    std::string members_;
  };

  explicit SyncResponseWriter(int64_t sync_time) : sync_time_(sync_time) {}

  // A new operation object, kept until Build.
  Operation& Add();
  std::string Build() const;

  // `text` as a JSON string body (quotes, backslash, "/" and control bytes
  // escaped).
  static std::string Escape(const std::string& text);

 private:
  int64_t sync_time_;
  std::vector<Operation> operations_;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_APP_SYNC_RESPONSE_WRITER_H_
