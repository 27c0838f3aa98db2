// ObjectStore: the navigation application's user objects (favourites, recent
// places, settings) as a tree of objects and attributes in SQLite.
//
// Two stores, each a read-only template database and a working database
// made from it: store 0 (template 0 / working 0) and store 1 (template 1 /
// working 1, the one synchronised with the server, object_store_sync.h).
// Every operation that takes `second` addresses working 1 when it is true,
// else working 0.
//
// Table moca_mib, one row per object, attribute, array or static anchor:
//   ROWID          the object id (oid) of a non-static row
//   parent_id      oid of the parent; 0 not linked yet; negative: child of
//                  the static anchor whose perpetual_id is the negated value
//   perpetual_id   class or attribute (role) id
//   value          attribute value as text, NULL for pure objects
//   last_change    change time given by the application
//   sync_state     character code of a SyncState
//   is_array       1 for an array row (its children are the elements)
//   SID, PSID      server ids of the row and of its parent ('' until known)
//   static         1 for anchor rows that come with the template
// Table meta_info (name, value): "structure_hash", "last_sync",
// "sync_revision", "database_version".
//
// Every local change records a state: a value or time change keeps C and X
// and makes anything else M; a parent change keeps C, else X. Rows in state D
// are invisible to reads and never updated.
//
// Values travel to and from the application through three buffers (value
// bytes, offsets, oids) of capacities fixed at Open; the JNI layer copies
// them from and to its Java arrays around each call (buffers()).
//
// Threads: the process store is unlocked; the application calls it from one
// thread at a time, and the connections are used only by the calling thread.
#ifndef SRC_UTIL_OBJECT_STORE_H_
#define SRC_UTIL_OBJECT_STORE_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kj8 {
namespace util {

enum SyncState : int {
  kSyncCreated = 'C',
  kSyncModified = 'M',
  kSyncMoved = 'X',
  kSyncDeleted = 'D',
  kSyncSynchronised = 'U',
};

class ObjectStore {
 public:
  // Statement texts built here fit buffers of this size, terminator
  // included; a longer one is not run.
  static constexpr size_t kStatementCapacity = 4096;
  // Buffers of the own-buffer open.
  static constexpr size_t kOwnValueCapacity = 65536;
  static constexpr size_t kOwnOffsetCapacity = 100;
  static constexpr size_t kOwnOidCapacity = 100;

  struct Paths {
    std::string template0, working0, template1, working1;
  };

  struct Buffers {
    std::vector<uint8_t> values;
    std::vector<int32_t> offsets;
    std::vector<int64_t> oids;
  };

  // One row of the bulk listing.
  struct AttributeRow {
    int64_t oid;
    int64_t parent;
    int32_t perpetual_id;
    std::string value;
  };

  ObjectStore() = default;
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  // The store of the process.
  static ObjectStore* ProcessStore();

  // Opens both stores with buffers of the given capacities (zero-filled).
  // False when already open or a store cannot be opened (nothing stays
  // open then).
  bool Open(const Paths& paths, size_t value_capacity, size_t offset_capacity, size_t oid_capacity);
  // Open with buffers of the kOwn* capacities.
  bool OpenWithOwnBuffers(const Paths& paths);
  // Closes the connections and drops the buffers; false when not open.
  bool Close();
  bool IsOpen() const { return open_; }

  Buffers& buffers() { return buffers_; }

  bool SetFloatProperty(int64_t parent, int32_t perpetual_id, float value, uint32_t time, bool second);
  bool SetBooleanProperty(int64_t parent, int32_t perpetual_id, bool value, uint32_t time, bool second);
  bool SetIntegerProperty(int64_t parent, int32_t perpetual_id, int32_t value, uint32_t time, bool second);
  // A null value is the empty text. The result is the update's.
  bool SetStringProperty(int64_t parent, int32_t perpetual_id, const char* value, uint32_t time, bool second);

  // Loads the values of the attributes whose perpetual ids are the first
  // `count` offset-buffer entries, in ascending perpetual id order: values
  // back to back in the value buffer, start offsets and the end offset in the
  // offset buffer. The number of values, or -1.
  int32_t LoadAttributes(bool from_template, int64_t parent, int32_t count, bool second);

  bool ExecuteQuery(const char* sql, bool second);
  // 1 when the connection's last inserted row id is non-zero afterwards.
  int64_t InsertNewObject(const char* sql, bool second);
  // The new row's id, or -1.
  int64_t CreateNewObject(int64_t parent, int32_t perpetual_id, const char* value, uint32_t time, bool second);
  // Inserts the attributes listed in the oid buffer (perpetual ids up to a
  // 0 entry) with the values of the value and offset buffers, in one
  // transaction.
  bool CreateObjectAttributes(int64_t parent, uint32_t time, bool second);
  bool DeleteObject(int64_t oid, uint32_t time, bool mark_only, bool second);

  int32_t GetRoleChildCount(int64_t oid, bool second);
  // Row ids of the children of role `role` from `offset` into the oid
  // buffer; how many were written.
  int32_t LoadRoleChildOids(int64_t oid, int32_t role, int32_t offset, bool second);
  int64_t GetOid(int64_t parent, int32_t perpetual_id, bool second);
  int32_t GetObjectChangeTime(int64_t oid, bool second);
  bool UpdateObjectChangeTime(int64_t oid, uint32_t time, bool second);
  // The owner of the attribute with this value (also oid-buffer entry 0), or 0.
  int64_t GetOidForAttributeValue(int32_t perpetual_id, const char* value, bool second);
  // Entry 0: the attribute's owner (an array element); entry 1: the
  // array's owner. 1 when found, else 0.
  int32_t GetOidAndParentOidForArrayByAttributeValue(int32_t perpetual_id, const char* value, bool second);
  bool UpdateObjectParent(int64_t oid, int64_t new_parent, bool second);
  // "last_sync" of working 1, -1 when absent.
  int32_t GetSyncTime();

  // Children of `oid` with their change times, at most `capacity`; how many.
  int32_t ListChildren(int64_t oid, int64_t* oids, int32_t* times, int32_t capacity, bool second);
  // Live rows below `parents` with a perpetual id of `ids`; -1 on failure.
  int64_t CountAttributes(const std::vector<int64_t>& parents, const std::vector<int32_t>& ids, bool second);
  // Parents whose number of such rows differs from ids.size() (parents with
  // none are not listed); false on failure.
  bool ListIncompleteParents(const std::vector<int64_t>& parents, const std::vector<int32_t>& ids, bool second,
                             std::vector<int64_t>* incomplete);
  bool ListAttributes(const std::vector<int64_t>& parents, const std::vector<int32_t>& ids, bool second,
                      std::vector<AttributeRow>* rows);

  sqlite3* Working(bool second) const { return second ? working1_ : working0_; }
  sqlite3* Template(bool second) const { return second ? template1_ : template0_; }

 private:
  bool OpenStore(const std::string& template_path, const std::string& working_path, sqlite3** template_db,
                 sqlite3** working_db);
  bool DeleteObject(int64_t oid, uint32_t time, bool mark_only, bool second, std::vector<int64_t>* visited);
  // A typed setter's update with the value already formatted.
  bool SetNumber(int64_t parent, int32_t perpetual_id, const std::string& value, uint32_t time, bool second);
  bool BulkQuery(const char* head, const std::vector<int64_t>& parents, const std::vector<int32_t>& ids,
                 const char* tail, std::string* sql) const;
  void CloseConnections();

  sqlite3* template0_ = nullptr;
  sqlite3* template1_ = nullptr;
  sqlite3* working0_ = nullptr;
  sqlite3* working1_ = nullptr;
  Buffers buffers_;
  bool open_ = false;
};

}  // namespace util
}  // namespace kj8

#endif  // SRC_UTIL_OBJECT_STORE_H_
