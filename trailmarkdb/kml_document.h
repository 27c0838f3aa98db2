// KML import of the place-log bridge.
//
// CKMLDocument parses a KML file or text and yields the document's name and
// description, the category definitions (CKMLCategory) and the places
// (CKMLTrailmark) it holds. It writes nothing to a database: every value stays
// the text found in the file, and the caller decides what to store.
//
// The place-log's own fields travel in ExtendedData: a place's "data" entries
// (name attribute, "value" child) and its category keywords in a "schemadata"
// marked "#TrailmarkCategoryKeywordId"; the document's category definitions in
// "schemadata" blocks marked "#TrailmarkCategoryTypeId". Element names, the
// name of the "schemaurl" attribute and the values of "name" attributes are
// matched without regard to ASCII letter case ("KML" matches "kml"). Places
// are collected from kml, Document and Folder elements nested to any depth, in
// document order; the walk keeps its own stack, so deep nesting in a hostile
// file cannot exhaust the thread's stack.
//
// Items are shared (std::shared_ptr) and own copies of their texts, so they
// stay valid after the document is cleared, parsed again or destroyed. A
// document is used by one thread at a time; items may be read on any thread.
#ifndef TRAILMARKDB_KML_DOCUMENT_H_
#define TRAILMARKDB_KML_DOCUMENT_H_

#include <memory>
#include <vector>

#include "support/bstr/cbstring.h"
#include "trailmarkdb/log_tick.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace Vasquil {

using Bstrlib::CBString;

class CKMLCategory {
 public:
  virtual ~CKMLCategory() = default;

  const CBString& GetKeyword() const { return m_keyword; }
  const CBString& GetName() const { return m_name; }
  const CBString& GetReadonly() const { return m_readonly; }

  // Takes the text of a "simpledata" entry named "Keyword", "Name" or
  // "Readonly" (any letter case); other names are ignored (false).
  bool SetCategoryData(const char* simple_name, const CBString& text);

  CBString m_keyword;
  CBString m_name;
  CBString m_readonly;
};

class CKMLTrailmark {
 public:
  typedef std::vector<CBString> TCategorys;

  // The element children of a Placemark that carry a field.
  enum DataField { kTimestamp, kName, kAddr, kTel, kDescription, kCoordinate };

  virtual ~CKMLTrailmark() = default;

  const CBString& GetTimestamp() const { return m_timestamp; }
  const CBString& GetDescription() const { return m_description; }
  const CBString& GetUuid() const { return m_uuid; }
  const CBString& GetHash() const { return m_hash; }
  const CBString& GetName() const { return m_name; }
  const CBString& GetTel() const { return m_tel; }
  const CBString& GetAddr() const { return m_addr; }
  const CBString& GetComment() const { return m_comment; }
  const CBString& GetCreateTime() const { return m_createTime; }
  const CBString& GetModifyTime() const { return m_modifyTime; }
  const CBString& GetCoordinate() const { return m_coordinate; }
  const CBString& GetSite() const { return m_site; }
  const CBString& GetRate() const { return m_rate; }
  const CBString& GetPicName() const { return m_picName; }
  const CBString& GetAudioName() const { return m_audioName; }
  const CBString& GetCategory() const { return m_category; }
  const CBString& GetPublic() const { return m_public; }
  const CBString& GetExtra() const { return m_extra; }
  // The category keywords of the place, in document order.
  const TCategorys& GetCategorys() const { return m_categorys; }

  void SetData(DataField field, const CBString& text);
  // Takes the value of an ExtendedData "data" entry by its name
  // ("trailmarkid", "uuid", ...; any letter case); other names are ignored
  // (false).
  bool SetExtendedData(const char* data_name, const CBString& text);

  CBString m_timestamp;
  CBString m_description;
  CBString m_uuid;
  CBString m_hash;
  CBString m_name;
  CBString m_tel;
  CBString m_addr;
  CBString m_comment;
  CBString m_createTime;
  CBString m_modifyTime;
  CBString m_coordinate;
  CBString m_site;
  CBString m_rate;
  CBString m_picName;
  CBString m_audioName;
  CBString m_category;
  CBString m_public;
  CBString m_extra;
  TCategorys m_categorys;
};

class CKMLDocument {
 public:
  typedef std::shared_ptr<CKMLCategory> SPCategory;
  typedef std::vector<SPCategory> TCategorys;
  typedef std::shared_ptr<CKMLTrailmark> SPTrailmark;
  typedef std::vector<SPTrailmark> TTrailmarks;

  CKMLDocument() = default;
  ~CKMLDocument();
  CKMLDocument(const CKMLDocument&) = delete;
  CKMLDocument& operator=(const CKMLDocument&) = delete;

  // Parses the file at `path` (false for an empty path). On success the new
  // result replaces the old one; on failure the document is left cleared.
  bool Parse(const CBString& path);
  // Parses KML text (false for an empty text, leaving the previous result in
  // place); otherwise as Parse, with an empty file name.
  bool ParseString(const CBString& text);
  // Drops the XML document, both lists, the names and the file name.
  void Clear();

  bool IsParsed() const { return static_cast<bool>(m_document); }
  const CBString& GetFileName() const { return m_fileName; }
  const CBString& GetDocName() const { return m_docName; }
  const CBString& GetDocDescription() const { return m_docDescription; }
  // The document's own lists (the caller may read and change them).
  TCategorys& GetCategorys() { return m_categorys; }
  TTrailmarks& GetTrailmarks() { return m_trailmarks; }

 private:
  // What one parse produces before it replaces the document's state.
  struct Result {
    CBString doc_name;
    CBString doc_description;
    TCategorys categorys;
    TTrailmarks trailmarks;
  };

  // Loads with `load` (which fills the new XML document and returns its
  // status), builds the lists and replaces the old state.
  template <typename Loader>
  bool Load(CLogTick& tick, const CBString& file_name, Loader load);

  static bool ParseKML(const pugi::xml_document& document, Result* result);
  static void ParseNode(const pugi::xml_node& node, TTrailmarks* trailmarks);
  static SPCategory ParseCategory(const pugi::xml_node& schema_data);
  static SPTrailmark ParseTrailmark(const pugi::xml_node& placemark);

  std::shared_ptr<pugi::xml_document> m_document;
  CBString m_fileName;
  CBString m_docName;
  CBString m_docDescription;
  TCategorys m_categorys;
  TTrailmarks m_trailmarks;
};

}  // namespace Vasquil

#endif  // TRAILMARKDB_KML_DOCUMENT_H_
