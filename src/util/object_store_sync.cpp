/*
 * Exchanges local row changes with a server as JSON. GenerateSynchronizationData goes outward: it
 * reads the stored revision and writes an object for each row whose state has a request name.
 * ApplySynchronizationResponse goes inward: ParseSyncResponse fills SyncOperation records through
 * ResponseParser, the operations are split into three groups, StatementOf turns them into SQL with
 * bound values, and Run executes the resulting script inside one transaction. Both directions
 * share the row id convention that a static row is addressed by its negated perpetual_id and
 * another row by its ROWID. The sync_time of an applied response is the revision of the next
 * request.
 */
#include "src/util/object_store_sync.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "platform/android/log.h"
#include "src/util/json_text.h"
#include "src/util/object_store.h"
#include "src/util/sqlite_statement.h"

namespace kj8 {
namespace util {
namespace {

// --- Response parser ------------------------------------------------------------

enum class KeyType { kString, kNumber, kBoolean };

// The type decides which value parser Member calls, so a key followed by a value of another type
// fails the parse. A new key needs an entry in kMemberKeys and an assignment in Member; without
// the entry Key refuses it.
struct MemberKey {
  const char* name;
  KeyType type;
};

constexpr MemberKey kMemberKeys[] = {
    {"operation", KeyType::kString}, {"SID", KeyType::kString},        {"PSID", KeyType::kString},
    {"value", KeyType::kString},     {"RID", KeyType::kNumber},        {"PRID", KeyType::kNumber},
    {"perpetual_id", KeyType::kNumber}, {"timestamp", KeyType::kNumber}, {"is_array", KeyType::kBoolean},
    {"static", KeyType::kBoolean},
};

// A recursive descent parser with a single cursor, position_. Its methods advance over the bytes
// they accept and stop on the one they refuse, so after a failure position() is the error column.
// The text is not copied and must outlive the parser. Operations already read stay in the response
// on failure, so callers need a scratch object.
class ResponseParser {
 public:
  ResponseParser(const char* text, size_t length) : text_(text), length_(length) {}

  bool Parse(SyncResponse* response) {
    Whitespace();
    if (!Expect('{')) return false;
    Whitespace();
    if (!Literal("\"sync_time\"")) return false;
    Whitespace();
    if (!Expect(':')) return false;
    Whitespace();
    int64_t number = 0;
    bool integral = false;
    if (!Number(&number, &integral)) return false;
    // A sync_time with a fraction or an exponent passes the grammar but is not stored, so the
    // field keeps its initial 0.
    if (integral) response->sync_time = number;
    Whitespace();
    // No whitespace between the comma and the second key.
    if (!Expect(',') || !Literal("\"operations\"")) return false;
    Whitespace();
    if (!Expect(':')) return false;
    Whitespace();
    if (!Expect('[')) return false;
    Whitespace();
    // The closing bracket is looked for before the first object and after each one. Once a comma
    // is taken an object must follow, so [] is accepted while [{},] is refused at the bracket.
    if (Peek() != ']') {
      for (;;) {
        SyncOperation operation;
        if (!Object(&operation)) return false;
        response->operations.push_back(std::move(operation));
        Whitespace();
        if (Peek() == ']') break;
        if (!Expect(',')) return false;
        Whitespace();
      }
    }
    ++position_;  // the "]"
    Whitespace();
    if (!Expect('}')) return false;
    Whitespace();
    // The terminating NUL.
    if (position_ != length_) return false;
    return true;
  }

  size_t position() const { return position_; }
  int byte() const { return Peek(); }

 private:
  // The end of the text reads as 0, which no grammar rule accepts, so the loops stop there without
  // a length check of their own. The cast keeps bytes from 0x80 up positive, as the one in Expect
  // does.
  int Peek() const { return position_ < length_ ? static_cast<unsigned char>(text_[position_]) : 0; }

  void Whitespace() {
    for (int c = Peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = Peek()) ++position_;
  }

  bool Expect(char c) {
    if (Peek() != static_cast<unsigned char>(c)) return false;
    ++position_;
    return true;
  }

  bool Literal(const char* text) {
    for (; *text != '\0'; ++text) {
      if (!Expect(*text)) return false;
    }
    return true;
  }

  // Needs at least one digit. With a null magnitude the digits are only skipped and limit is
  // unused. The test runs before the multiplication, so nothing wraps: with the limit
  // 9223372036854775807, magnitude 922337203685477580 and digit 8, the bound is 922337203685477579
  // and the digit is refused; for a negative number the limit is one higher, the bound ends in 580
  // and the digit is taken.
  bool Digits(uint64_t* magnitude, uint64_t limit) {
    if (Peek() < '0' || Peek() > '9') return false;
    while (Peek() >= '0' && Peek() <= '9') {
      const uint64_t digit = static_cast<uint64_t>(Peek() - '0');
      if (magnitude != nullptr) {
        // An integer that does not fit is refused at the digit that overflows.
        if (*magnitude > (limit - digit) / 10) return false;
        *magnitude = *magnitude * 10 + digit;
      }
      ++position_;
    }
    return true;
  }

  // Accepts a leading plus and leading zeros. A fraction or exponent is checked but not evaluated:
  // 12.5 gives value 12 with integral false, and callers then ignore the value. The sign is
  // applied in unsigned arithmetic because the smallest int64_t has no positive counterpart to
  // negate.
  bool Number(int64_t* value, bool* integral) {
    bool negative = false;
    if (Peek() == '+' || Peek() == '-') {
      negative = Peek() == '-';
      ++position_;
    }
    uint64_t magnitude = 0;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (!Digits(&magnitude, limit)) return false;
    *integral = true;
    if (Peek() == '.') {
      ++position_;
      if (!Digits(nullptr, 0)) return false;
      *integral = false;
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++position_;
      if (Peek() == '+' || Peek() == '-') ++position_;
      if (!Digits(nullptr, 0)) return false;
      *integral = false;
    }
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }

  // A string as received (escapes kept).
  bool String(std::string* raw) {
    if (!Expect('"')) return false;
    for (;;) {
      const int c = Peek();
      if (c == 0) return false;
      if (c == '"') {
        ++position_;
        return true;
      }
      if (c == '\\') {
        ++position_;
        const int e = Peek();
        if (std::strchr("\"/\\bfnrt", e) == nullptr || e == 0) return false;
        raw->push_back('\\');
        raw->push_back(static_cast<char>(e));
        ++position_;
        continue;
      }
      raw->push_back(static_cast<char>(c));
      ++position_;
    }
  }

  bool Boolean(bool* value) {
    if (Peek() == 't') {
      if (!Literal("true")) return false;
      *value = true;
      return true;
    }
    if (!Literal("false")) return false;
    *value = false;
    return true;
  }

  // A member key, matched byte by byte against the known keys.
  bool Key(const MemberKey** key) {
    if (!Expect('"')) return false;
    std::string name;
    for (;;) {
      const int c = Peek();
      if (c == '"') {
        for (const MemberKey& k : kMemberKeys) {
          if (name == k.name) {
            *key = &k;
            ++position_;
            return true;
          }
        }
        return false;
      }
      // The name must remain the beginning of some known key after each byte, so an unknown key
      // fails at the byte where it diverges: in "PRX" the P and R still lead to PRID and the X is
      // refused. A name that stops short, such as "SI", fails at its closing quote instead.
      name.push_back(static_cast<char>(c));
      bool prefix = false;
      for (const MemberKey& k : kMemberKeys) {
        if (c != 0 && std::strncmp(k.name, name.c_str(), name.size()) == 0 && std::strlen(k.name) >= name.size()) {
          prefix = true;
        }
      }
      if (!prefix) return false;
      ++position_;
    }
  }

  bool Member(SyncOperation* operation) {
    const MemberKey* key = nullptr;
    if (!Key(&key)) return false;
    Whitespace();
    if (!Expect(':')) return false;
    Whitespace();
    const std::string name = key->name;
    // Keys may come in any order, be absent or repeat. An absent one leaves the field's default,
    // and a repeated one overwrites what was stored before.
    switch (key->type) {
      case KeyType::kString: {
        std::string raw;
        if (!String(&raw)) return false;
        if (name == "operation") operation->operation = raw;
        if (name == "SID") operation->sid = raw;
        if (name == "PSID") operation->psid = raw;
        if (name == "value") operation->value = raw;
        return true;
      }
      case KeyType::kNumber: {
        int64_t number = 0;
        bool integral = false;
        if (!Number(&number, &integral)) return false;
        if (!integral) return true;
        if (name == "RID") operation->rid = number;
        if (name == "PRID") operation->prid = number;
        // Only the 64-bit range was checked by Number; these two casts keep the low 32 bits, so a
        // timestamp of 4294967297 becomes 1.
        if (name == "perpetual_id") operation->perpetual_id = static_cast<int32_t>(number);
        if (name == "timestamp") operation->timestamp = static_cast<uint32_t>(number);
        return true;
      }
      case KeyType::kBoolean: {
        bool flag = false;
        if (!Boolean(&flag)) return false;
        if (name == "is_array") operation->is_array = flag;
        if (name == "static") operation->is_static = flag;
        return true;
      }
    }
    return false;
  }

  bool Object(SyncOperation* operation) {
    if (!Expect('{')) return false;
    Whitespace();
    // An empty object is valid. Its operation name stays empty, KindOf maps that to kNone and no
    // statement results.
    if (Peek() != '}') {
      for (;;) {
        if (!Member(operation)) return false;
        Whitespace();
        if (Peek() == '}') break;
        if (!Expect(',')) return false;
        Whitespace();
      }
    }
    ++position_;  // the "}"
    return true;
  }

  const char* text_;
  size_t length_;
  size_t position_ = 0;
};

// Looks the letter up in one string and takes the character at the same index of the other, so
// both must stay aligned: n is at index 2 in each. Skipping the letter as well keeps an escaped
// backslash from starting a new escape: the four characters a\\n become a, backslash, n and no
// newline. An unknown escape keeps its backslash, and the next round copies the letter.
std::string Unescape(const std::string& raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 >= raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    const char e = raw[i + 1];
    const char* from = "bfnrt\"/\\";
    const char* to = "\b\f\n\r\t\"/\\";
    const char* at = std::strchr(from, e);
    if (at == nullptr) {
      out.push_back('\\');
      continue;
    }
    out.push_back(to[at - from]);
    ++i;
  }
  return out;
}

void PrintResponse(const SyncResponse& response) {
  std::printf("sync_time .................. %" PRId64 "\n", response.sync_time);
  for (const SyncOperation& op : response.operations) {
    std::printf("################## Operation ##################\n");
    std::printf("operation_type.................. %s\n", op.operation.c_str());
    std::printf("row_id.......................... %" PRId64 "\n", op.rid);
    std::printf("perpetual_id.................... %d\n", op.perpetual_id);
    std::printf("value........................... %s\n", op.value.c_str());
    std::printf("timestamp....................... %u\n", op.timestamp);
    std::printf("sid............................. %s\n", op.sid.c_str());
    std::printf("psid............................ %s\n", op.psid.c_str());
    std::printf("isStatic........................ %d\n", op.is_static ? 1 : 0);
    std::printf("isArray......................... %d\n", op.is_array ? 1 : 0);
    std::printf("###############################################\n");
  }
  std::fflush(stdout);
}

// --- Script -------------------------------------------------------------------

// One statement of the script with its bound values.
struct BoundStatement {
  struct Param {
    bool is_text;
    int64_t number;
    std::string text;
  };
  std::string sql;
  std::vector<Param> params;

  // Values are bound in the order of the calls, so a chain of Int and Text must follow the
  // question marks of the SQL from left to right.
  BoundStatement& Int(int64_t value) {
    params.push_back(Param{false, value, std::string()});
    return *this;
  }
  BoundStatement& Text(const std::string& value) {
    params.push_back(Param{true, 0, value});
    return *this;
  }
};

// Prepared statements by their text, for one script.
using StatementCache = std::map<std::string, std::unique_ptr<SqliteStatement>>;

// Without a cache the statement lives in own and is finalized on return. With one, the SQL text is
// the key, so operations of the same kind share a prepared statement and differ only in their
// bindings.
bool Run(sqlite3* db, const BoundStatement& bound, StatementCache* cache) {
  std::unique_ptr<SqliteStatement> own;
  SqliteStatement* prepared = nullptr;
  if (cache != nullptr) {
    std::unique_ptr<SqliteStatement>& slot = (*cache)[bound.sql];
    if (!slot) slot.reset(new SqliteStatement(db, bound.sql));
    prepared = slot.get();
    // SQLite refuses to bind to a statement that has been stepped and not reset. A reset keeps the
    // old values, so they are cleared separately.
    prepared->Reset();
    if (prepared->ok()) sqlite3_clear_bindings(prepared->get());
  } else {
    own.reset(new SqliteStatement(db, bound.sql));
    prepared = own.get();
  }
  SqliteStatement& statement = *prepared;
  if (!statement.ok()) return false;
  for (size_t i = 0; i < bound.params.size(); ++i) {
    const BoundStatement::Param& p = bound.params[i];
    // SQLite counts parameters from 1, while result columns count from 0.
    const int position = static_cast<int>(i) + 1;
    if (!(p.is_text ? statement.Bind(position, p.text) : statement.Bind(position, p.number))) return false;
  }
  const int step = statement.Step();
  // The statement is stepped once; a row returned counts as success just like completion.
  return step == SQLITE_DONE || step == SQLITE_ROW;
}

// compare clips the range to the text, so a text shorter than the prefix is unequal rather than an
// error.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The kinds stand for effects, not names: reject_modify shares kModify and so writes the value
// received, reject_move shares kMove, and accept_delete shares kDelete.
enum class Kind {
  kCreate, kAcceptCreate, kRejectCreate, kModify, kAcceptModify, kAcceptMove, kMove, kDelete, kRejectDelete,
  kReset, kNone,
};

// Names are matched as prefixes, in this order.
Kind KindOf(const std::string& name) {
  static const std::pair<const char*, Kind> kNames[] = {
      {"create", Kind::kCreate},        {"accept_create", Kind::kAcceptCreate}, {"reject_create", Kind::kRejectCreate},
      {"modify", Kind::kModify},        {"reject_modify", Kind::kModify},      {"accept_modify", Kind::kAcceptModify},
      {"accept_move", Kind::kAcceptMove}, {"reject_move", Kind::kMove},       {"move", Kind::kMove},
      {"delete", Kind::kDelete},        {"accept_delete", Kind::kDelete},      {"reject_delete", Kind::kRejectDelete},
      {"reset", Kind::kReset},
  };
  // The first match wins. None of the present names begins with another, but a new name that
  // extends an existing one must be placed before it.
  for (const auto& entry : kNames) {
    if (StartsWith(name, entry.first)) return entry.second;
  }
  return Kind::kNone;
}

// The statement of an operation; false when it has none. Operations that
// address rows by SID have none for an empty SID, which would address every
// row the server does not know yet.
bool StatementOf(const SyncOperation& op, BoundStatement* out) {
  // Times from 2147483648 up are stored as negative numbers: 4294967295 becomes -1.
  // GenerateSynchronizationData casts back to uint32_t, so the same value is sent again.
  const int64_t time = static_cast<int32_t>(op.timestamp);
  // Mirrors the RID of the request: a static row with perpetual_id 12 was sent as -12, and
  // negating it again gives the 12 to search for.
  const bool is_static_row = op.rid == 0 || op.rid < 0;
  BoundStatement s;
  switch (KindOf(op.operation)) {
    case Kind::kCreate:
      // The parent is entered as 0 and resolved from PSID by the last statement of the script,
      // when the other rows of the response are in the table.
      s.sql = "INSERT INTO moca_mib (parent_id,perpetual_id,value,last_change,sync_state,is_array,SID,PSID,static) "
              "VALUES (0,?,?,?,?,?,?,?,?);";
      s.Int(op.perpetual_id).Text(op.value).Int(time).Int(kSyncSynchronised).Int(op.is_array ? 1 : 0).Text(op.sid)
          .Text(op.psid).Int(op.is_static ? 1 : 0);
      break;
    case Kind::kAcceptCreate:
      s.sql = std::string("UPDATE moca_mib SET last_change = ?, sync_state = ?, SID = ?, PSID = ? WHERE ") +
              (is_static_row ? "perpetual_id=?;" : "ROWID=?;");
      s.Int(time).Int(kSyncSynchronised).Text(op.sid).Text(op.psid).Int(is_static_row ? -op.rid : op.rid);
      break;
    case Kind::kRejectCreate:
      s.sql = is_static_row ? "DELETE FROM moca_mib WHERE perpetual_id=? AND static=1;"
                            : "DELETE FROM moca_mib WHERE ROWID=?;";
      s.Int(is_static_row ? -op.rid : op.rid);
      break;
    case Kind::kModify:
      if (op.sid.empty()) return false;
      s.sql = "UPDATE moca_mib SET last_change = ?, sync_state = ?, value = ? WHERE SID=?;";
      s.Int(time).Int(kSyncSynchronised).Text(op.value).Text(op.sid);
      break;
    case Kind::kAcceptModify:
    case Kind::kRejectDelete:
      if (op.sid.empty()) return false;
      s.sql = "UPDATE moca_mib SET last_change = ?, sync_state = ? WHERE SID=?;";
      s.Int(time).Int(kSyncSynchronised).Text(op.sid);
      break;
    case Kind::kAcceptMove:
      if (op.sid.empty()) return false;
      s.sql = "UPDATE moca_mib SET PSID=?, last_change = ?, sync_state = ? WHERE SID=?;";
      s.Text(op.psid).Int(time).Int(kSyncSynchronised).Text(op.sid);
      break;
    case Kind::kMove:
      if (op.sid.empty()) return false;
      // PSID is bound twice, first to find the new parent by its SID and then for the column
      // itself. The subselect yields the parent reference in the table's form: the ROWID, or minus
      // the perpetual_id when the parent is static.
      s.sql = "UPDATE moca_mib SET parent_id = (SELECT CASE static WHEN 0 THEN ROWID ELSE -perpetual_id END FROM "
              "moca_mib WHERE SID = ?), PSID=?, last_change = ?, sync_state = ? WHERE SID=?;";
      s.Text(op.psid).Text(op.psid).Int(time).Int(kSyncSynchronised).Text(op.sid);
      break;
    case Kind::kDelete:
      if (op.sid.empty()) return false;
      s.sql = "DELETE FROM moca_mib WHERE SID=?;";
      s.Text(op.sid);
      break;
    // A reset has no statement here because ApplySynchronizationResponse puts the emptying of the
    // table at the head of the script.
    case Kind::kReset:
    case Kind::kNone:
      return false;
  }
  *out = std::move(s);
  return true;
}

// The creations, parents before children: from each root (a PSID that no
// creation of the response carries as SID), the creation with that SID, then
// the creations below it, in response order. Iterative, and each creation is
// emitted once, so a deep or cyclic response cannot exhaust the stack.
void OrderCreations(const std::vector<const SyncOperation*>& creations, std::vector<const SyncOperation*>* out) {
  std::map<std::string, const SyncOperation*> by_sid;
  std::map<std::string, std::vector<const SyncOperation*>> by_psid;
  for (const SyncOperation* op : creations) {
    // If a SID is repeated, the last creation that carries it takes the entry.
    by_sid[op->sid] = op;
    by_psid[op->psid].push_back(op);
  }
  std::vector<std::string> roots;
  std::set<std::string> root_set;
  for (const SyncOperation* op : creations) {
    // With the creations (SID c, PSID b) and (SID b, PSID a), b is a known SID, so only a becomes
    // a root. Expanding a pushes b, expanding b emits it and pushes c, and the result is b, c.
    if (by_sid.count(op->psid) == 0 && root_set.insert(op->psid).second) roots.push_back(op->psid);
  }
  std::set<const SyncOperation*> emitted;
  std::set<std::string> expanded;
  for (const std::string& root : roots) {
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
      const std::string id = stack.back();
      stack.pop_back();
      // An id is expanded at most once. This is what ends the loop when creations refer to each
      // other in a circle.
      if (!expanded.insert(id).second) continue;
      auto own = by_sid.find(id);
      if (!id.empty() && own != by_sid.end() && emitted.insert(own->second).second) out->push_back(own->second);
      auto children = by_psid.find(id);
      if (children == by_psid.end()) continue;
      // Children in response order: pushed in reverse onto the stack. A child
      // without a SID of its own is emitted here; one with a SID when its id
      // is expanded.
      for (auto it = children->second.rbegin(); it != children->second.rend(); ++it) {
        const SyncOperation* child = *it;
        if (child->sid.empty()) continue;
        stack.push_back(child->sid);
      }
      // These come out before their siblings that have a SID, which still wait on the stack.
      for (const SyncOperation* child : children->second) {
        if (child->sid.empty() && emitted.insert(child).second) out->push_back(child);
      }
    }
  }
}

// Fails when the row is absent or its value is NULL. Text that does not start with a number reads
// as 0, which the caller accepts as a revision.
bool ReadRevision(sqlite3* db, int64_t* revision) {
  SqliteStatement statement(db, "SELECT value FROM meta_info WHERE name='sync_revision'");
  if (statement.Step() != SQLITE_ROW) return false;
  bool is_null = false;
  const std::string text = statement.Text(0, &is_null);
  if (is_null) return false;
  *revision = std::strtoll(text.c_str(), nullptr, 10);
  return true;
}

const char* RequestName(int state) {
  switch (state) {
    case kSyncCreated:
      return "create";
    case kSyncDeleted:
      return "delete";
    case kSyncModified:
      return "modify";
    case kSyncMoved:
      return "move";
    default:
      return nullptr;
  }
}

}  // namespace

bool ParseSyncResponse(const char* text, size_t length, SyncResponse* response, int* error_column) {
  // A null text counts as empty, so it fails at position 0 like any other input without an opening
  // brace.
  const size_t end = text == nullptr ? 0 : strnlen(text, length);
  ResponseParser parser(text, end);
  SyncResponse parsed;
  if (!parser.Parse(&parsed)) {
    std::printf("parse_error near col %d(%c)\n", static_cast<int>(parser.position()), parser.byte());
    std::fflush(stdout);
    if (error_column != nullptr) *error_column = static_cast<int>(parser.position());
    return false;
  }
  // Only the value is unescaped; the other strings keep their backslashes. The caller's response
  // is replaced after this, so a failed parse leaves it untouched.
  for (SyncOperation& op : parsed.operations) op.value = Unescape(op.value);
  *response = std::move(parsed);
  return true;
}

bool GenerateSynchronizationData(sqlite3* db, std::string* json) {
  int64_t revision = -1;
  if (!ReadRevision(db, &revision) || revision < 0) return false;
  std::string sql;
  FormatStatement(&sql, ObjectStore::kStatementCapacity,
                  "SELECT ROWID,parent_id,perpetual_id,value,last_change,sync_state,is_array,SID,PSID,static FROM "
                  "moca_mib WHERE sync_state!=%d",
                  kSyncSynchronised);
  SqliteStatement rows(db, sql);
  if (!rows.ok()) return false;
  std::string out = "{\"sync_time\":" + std::to_string(revision) + ",\"operations\":[";
  bool first = true;
  while (rows.Step() == SQLITE_ROW) {
    bool sid_null = false;
    bool psid_null = false;
    const std::string sid = rows.Text(7, &sid_null);
    const std::string psid = rows.Text(8, &psid_null);
    if (sid_null) {
      __android_log_write(ANDROID_LOG_DEBUG, "qeld", "sid is NULL?! for row_id");
      continue;
    }
    if (psid_null) {
      __android_log_write(ANDROID_LOG_DEBUG, "qeld", "psid is NULL?!");
      continue;
    }
    // A state without a request name drops the row from the request.
    const char* name = RequestName(static_cast<int>(rows.Int64(5)));
    if (name == nullptr) continue;
    const bool is_static = rows.Int64(9) != 0;
    const int64_t rid = is_static ? -rows.Int64(2) : rows.Int64(0);
    const uint32_t timestamp = static_cast<uint32_t>(std::strtoll(rows.Text(4).c_str(), nullptr, 10));
    // The comma goes in front of every object but the first one written. Rows skipped above never
    // reach this point, so they leave no stray comma.
    if (!first) out += ",";
    first = false;
    out += "{\"operation\":\"";
    out += name;
    out += "\",\"SID\":\"";
    AppendJsonEscaped(sid, &out);
    out += "\",\"PSID\":\"";
    AppendJsonEscaped(psid, &out);
    out += "\",\"RID\":" + std::to_string(rid) + ",\"PRID\":" + std::to_string(rows.Int64(1)) +
           ",\"perpetual_id\":" + std::to_string(static_cast<int32_t>(rows.Int64(2))) +
           ",\"is_array\":" + (rows.Int64(6) != 0 ? "true" : "false") + ",\"static\":" +
           (is_static ? "true" : "false") + ",\"value\":\"";
    AppendJsonEscaped(rows.Text(3), &out);
    out += "\",\"timestamp\":" + std::to_string(timestamp) + "}";
  }
  out += "]}";
  *json = std::move(out);
  return true;
}

bool ApplySynchronizationResponse(sqlite3* db, const char* response, size_t length, int32_t last_sync,
                                  StatementReuse reuse) {
  SyncResponse parsed;
  if (!ParseSyncResponse(response, length, &parsed, nullptr)) return false;
  PrintResponse(parsed);

  bool reset = false;
  std::vector<const SyncOperation*> creations;
  std::vector<const SyncOperation*> early;
  std::vector<const SyncOperation*> late;
  // The lists point into parsed.operations, which must not change while they are in use.
  // Everything that is neither a creation nor a plain delete goes to early; that includes
  // accept_delete, since the test looks at the start of the name.
  for (const SyncOperation& op : parsed.operations) {
    // The position of a reset in the response does not matter: the table is emptied first, so rows
    // created by the same response survive.
    if (KindOf(op.operation) == Kind::kReset) reset = true;
    if (StartsWith(op.operation, "create") || StartsWith(op.operation, "accept_create")) {
      creations.push_back(&op);
    } else if (StartsWith(op.operation, "delete")) {
      late.push_back(&op);
    } else {
      early.push_back(&op);
    }
  }
  std::vector<const SyncOperation*> ordered;
  OrderCreations(creations, &ordered);

  std::vector<BoundStatement> script;
  // Emptying the table is part of the transaction, so a failed response
  // leaves the rows as they were.
  if (reset) script.push_back(BoundStatement{"DELETE FROM moca_mib;", {}});
  BoundStatement revision{"UPDATE meta_info SET value=? WHERE name='sync_revision';", {}};
  revision.Text(std::to_string(parsed.sync_time));
  script.push_back(revision);
  BoundStatement sync_time{"UPDATE meta_info SET value=? WHERE name='last_sync';", {}};
  sync_time.Text(std::to_string(last_sync));
  script.push_back(sync_time);
  // This fixes the execution order: early operations, then creations, then deletes, whatever their
  // order in the response.
  for (const auto* list : {&early, &ordered, &late}) {
    for (const SyncOperation* op : *list) {
      BoundStatement statement;
      if (StatementOf(*op, &statement)) script.push_back(std::move(statement));
    }
  }
  // Must follow the inserts, which leave parent_id at 0. A child whose PSID names a row with ROWID
  // 7 gets 7, and one below a static row with perpetual_id 12 gets -12. If no row has that SID,
  // coalesce keeps 0, so a later response can still resolve it.
  script.push_back(BoundStatement{
      "UPDATE moca_mib SET parent_id = coalesce((SELECT CASE WHEN x.static THEN -x.perpetual_id ELSE x.ROWID END "
      "FROM moca_mib x WHERE x.SID= moca_mib.PSID),0) WHERE parent_id = 0 AND PSID != '';",
      {}});

  if (!ExecuteSql(db, "BEGIN TRANSACTION;")) return false;
  bool ok = true;
  {
    // Finalized before the transaction ends.
    StatementCache cache;
    for (const BoundStatement& statement : script) {
      if (!Run(db, statement, reuse == StatementReuse::kReusePrepared ? &cache : nullptr)) {
        ok = false;
        break;
      }
    }
  }
  // A failed commit takes the same path as a failed statement, so the transaction is rolled back
  // in both cases.
  if (ok && ExecuteSql(db, "COMMIT TRANSACTION;")) return true;
  ExecuteSql(db, "ROLLBACK;");
  return false;
}

}  // namespace util
}  // namespace kj8
