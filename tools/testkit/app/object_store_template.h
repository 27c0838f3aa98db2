// ObjectStoreTemplate: writes a template database of the application's
// object store from its layout description:
//   moca_mib (parent_id, perpetual_id, value, last_change, sync_state,
//             is_array, SID, PSID, static)   one row per object, attribute,
//             array or static anchor (ROWID is the object id);
//   meta_info (name, value)                  "structure_hash",
//             "database_version", "last_sync", "sync_revision".
// Static anchors are rows with static = 1, state U, parent_id the negated
// perpetual id and their server id; further rows can be added as SQL.
//
//   testkit::ObjectStoreTemplate store;
//   store.AddAnchor(7, "S7");
//   store.Write(dir.File("template.db"));
//
// Test-kit class: one thread at a time.
#ifndef TOOLS_TESTKIT_APP_OBJECT_STORE_TEMPLATE_H_
#define TOOLS_TESTKIT_APP_OBJECT_STORE_TEMPLATE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

class ObjectStoreTemplate {
 public:
  // An empty text leaves the meta_info row out.
  void SetStructureHash(const std::string& hash) { structure_hash_ = hash; }
  void SetDatabaseVersion(const std::string& version) { database_version_ = version; }
  void SetLastSync(const std::string& value) { last_sync_ = value; }
  void SetSyncRevision(const std::string& value) { sync_revision_ = value; }
  void AddAnchor(int32_t perpetual_id, const std::string& sid) { anchors_.emplace_back(perpetual_id, sid); }
  // Extra statements run after the tables are filled.
  void AddSql(const std::string& sql) { sql_.push_back(sql); }

  // Writes a new database at `path` (an existing file is replaced).
  bool Write(const std::string& path) const;

 private:
  std::string structure_hash_ = "structure-1";
  std::string database_version_ = "1";
  std::string last_sync_;
  std::string sync_revision_ = "0";
  std::vector<std::pair<int32_t, std::string>> anchors_;
  std::vector<std::string> sql_;
};

}  // namespace testkit

#endif  // TOOLS_TESTKIT_APP_OBJECT_STORE_TEMPLATE_H_
