#include "trailmarkdb/kml_document.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <new>
#include <pugixml.hpp>

namespace Vasquil {
namespace {

// pugixml's default parse options: CDATA, escapes, attribute whitespace
// conversion and end-of-line normalisation. (Older pugixml releases numbered
// this set 0xB4; the named constant keeps its meaning across releases.)
const unsigned int kParseOptions = pugi::parse_default;

const size_t kReservedCategorys = 16;
const size_t kReservedTrailmarks = 128;

const char kCategoryTypeUrl[] = "#TrailmarkCategoryTypeId";
const char kCategoryKeywordUrl[] = "#TrailmarkCategoryKeywordId";

bool NameIs(const char* name, const char* expected) { return strcasecmp(name, expected) == 0; }

// The largest file read whole: the parser needs room for the text and more
// beside it, so half of what the address space can hold.
constexpr uint64_t kMaxFileBytes = std::numeric_limits<size_t>::max() / 2;

// Reads the caller's file at `path` whole, into a buffer from pugixml's
// allocator (`*contents`, `*size`) that the document can take over. Only a
// regular file is read: the parser would size its buffer from what a
// directory or a device claims as its length, and wait forever on a FIFO, so
// the file is opened once without waiting and checked before anything is
// read. False after a log line naming the reason otherwise.
bool ReadRegularFile(CLogTick& tick, const char* path, void** contents, size_t* size) {
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    char text[128];
    tick.LogI("cannot open the file: %s\n", strerror_r(errno, text, sizeof(text)));
    return false;
  }
  struct stat status;
  bool ok = fstat(fd, &status) == 0;
  if (ok && !S_ISREG(status.st_mode)) {
    tick.LogI("not a regular file\n");
    ok = false;
  } else if (ok && (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > kMaxFileBytes)) {
    tick.LogI("file too large: %lld bytes\n", static_cast<long long>(status.st_size));
    ok = false;
  }
  void* buffer = nullptr;
  const size_t length = ok ? static_cast<size_t>(status.st_size) : 0;
  if (ok) {
    // One byte at least: an empty file still hands the parser a buffer.
    buffer = pugi::get_memory_allocation_function()(length == 0 ? 1 : length);
    if (buffer == nullptr) {
      tick.LogI("no memory for a file of %zu bytes\n", length);
      ok = false;
    }
  }
  size_t done = 0;
  while (ok && done < length) {
    const ssize_t got = read(fd, static_cast<char*>(buffer) + done, length - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      tick.LogI("read failed after %zu of %zu bytes\n", done, length);
      ok = false;
    } else {
      done += static_cast<size_t>(got);
    }
  }
  close(fd);
  if (!ok) {
    if (buffer != nullptr) pugi::get_memory_deallocation_function()(buffer);
    return false;
  }
  *contents = buffer;
  *size = length;
  return true;
}

bool NodeIs(const pugi::xml_node& node, const char* expected) {
  return node.type() == pugi::node_element && NameIs(node.name(), expected);
}

// The first element child named `name` (any letter case).
pugi::xml_node Child(const pugi::xml_node& node, const char* name) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (NodeIs(child, name)) return child;
  }
  return pugi::xml_node();
}

CBString TextOf(const pugi::xml_node& node) { return CBString(node.text().get()); }

// The text of the child `name`, or of `node` itself when it has no such child.
CBString ChildTextOrOwn(const pugi::xml_node& node, const char* name) {
  pugi::xml_node child = Child(node, name);
  return TextOf(child ? child : node);
}

// The value of the attribute "schemaurl" (its name in any letter case).
const char* SchemaUrl(const pugi::xml_node& node) {
  for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
       attribute = attribute.next_attribute()) {
    if (NameIs(attribute.name(), "schemaurl")) return attribute.value();
  }
  return "";
}

bool IsSchemaData(const pugi::xml_node& node, const char* url) {
  return NodeIs(node, "schemadata") && strcmp(SchemaUrl(node), url) == 0;
}

template <typename T>
std::shared_ptr<T> NewShared() {
  return std::shared_ptr<T>(new (std::nothrow) T());
}

}  // namespace

bool CKMLCategory::SetCategoryData(const char* simple_name, const CBString& text) {
  if (NameIs(simple_name, "Keyword")) {
    m_keyword = text;
  } else if (NameIs(simple_name, "Name")) {
    m_name = text;
  } else if (NameIs(simple_name, "Readonly")) {
    m_readonly = text;
  } else {
    return false;
  }
  return true;
}

void CKMLTrailmark::SetData(DataField field, const CBString& text) {
  switch (field) {
    case kTimestamp:
      m_timestamp = text;
      break;
    case kName:
      m_name = text;
      break;
    case kAddr:
      m_addr = text;
      break;
    case kTel:
      m_tel = text;
      break;
    case kDescription:
      m_description = text;
      break;
    case kCoordinate:
      m_coordinate = text;
      break;
  }
}

bool CKMLTrailmark::SetExtendedData(const char* data_name, const CBString& text) {
  static const struct {
    const char* name;
    CBString CKMLTrailmark::*field;
  } kFields[] = {
      {"trailmarkid", &CKMLTrailmark::m_hash},      {"uuid", &CKMLTrailmark::m_uuid},
      {"rate", &CKMLTrailmark::m_rate},             {"create_time", &CKMLTrailmark::m_createTime},
      {"modify_time", &CKMLTrailmark::m_modifyTime}, {"comment", &CKMLTrailmark::m_comment},
      {"audio", &CKMLTrailmark::m_audioName},       {"image", &CKMLTrailmark::m_picName},
      {"website", &CKMLTrailmark::m_site},          {"category", &CKMLTrailmark::m_category},
      {"public", &CKMLTrailmark::m_public},         {"extra", &CKMLTrailmark::m_extra},
  };
  for (const auto& entry : kFields) {
    if (NameIs(data_name, entry.name)) {
      this->*entry.field = text;
      return true;
    }
  }
  return false;
}

CKMLDocument::~CKMLDocument() { Clear(); }

void CKMLDocument::Clear() {
  m_document.reset();
  m_fileName = CBString();
  m_docName = CBString();
  m_docDescription = CBString();
  m_categorys.clear();
  m_trailmarks.clear();
}

bool CKMLDocument::Parse(const CBString& path) {
  CLogTick tick(ToBString("CKMLDocument::Parse %s", path.data()));
  if (path.empty()) return false;
  // A path is a C string to the file system: one with a zero byte inside
  // would name another file than the one asked for.
  if (memchr(path.data(), 0, static_cast<size_t>(path.length())) != nullptr) {
    tick.LogW("path holds a zero byte\n");
    Clear();
    return false;
  }
  void* contents = nullptr;
  size_t size = 0;
  if (!ReadRegularFile(tick, path.data(), &contents, &size)) {
    Clear();
    return false;
  }
  bool handed_over = false;
  const bool parsed = Load(tick, path, [&](pugi::xml_document* document) {
    // The document owns the buffer from here, whatever the parse gives.
    handed_over = true;
    return document->load_buffer_inplace_own(contents, size, kParseOptions);
  });
  if (!handed_over) pugi::get_memory_deallocation_function()(contents);
  return parsed;
}

bool CKMLDocument::ParseString(const CBString& text) {
  CLogTick tick("CKMLDocument::ParseString");
  if (text.empty()) return false;
  // The buffer form takes the explicit length, so a zero byte inside the text
  // is seen by the parser (and refused) instead of silently ending the input.
  return Load(tick, CBString(), [&text](pugi::xml_document* document) {
    return document->load_buffer(text.data(), static_cast<size_t>(text.length()), kParseOptions);
  });
}

template <typename Loader>
bool CKMLDocument::Load(CLogTick& tick, const CBString& file_name, Loader load) {
  std::shared_ptr<pugi::xml_document> document = NewShared<pugi::xml_document>();
  if (!document) {
    tick.LogE("new pugi::xml_document failed\n");
    Clear();
    return false;
  }
  pugi::xml_parse_result status = load(document.get());
  if (!status) {
    tick.LogI("parse failed. (%d, %s)\n", static_cast<int>(status.status), status.description());
    Clear();
    return false;
  }
  Result result;
  if (!ParseKML(*document, &result)) {
    tick.LogI("parse KML failed.\n");
    Clear();
    return false;
  }
  m_document = document;
  m_fileName = file_name;
  m_docName = result.doc_name;
  m_docDescription = result.doc_description;
  m_categorys.swap(result.categorys);
  m_trailmarks.swap(result.trailmarks);
  return true;
}

bool CKMLDocument::ParseKML(const pugi::xml_document& document, Result* result) {
  CLogTick tick("CKMLDocument::ParseKML");
  pugi::xml_node kml = Child(document, "kml");
  if (!kml) {
    tick.LogI("Can't find kml node");
    result->categorys.clear();
    result->trailmarks.clear();
    return false;
  }
  result->categorys.reserve(kReservedCategorys);
  result->trailmarks.reserve(kReservedTrailmarks);
  result->doc_name = CBString();
  result->doc_description = CBString();

  pugi::xml_node doc = Child(kml, "document");
  if (!doc) {
    tick.LogD("Can't find document node");
  } else {
    result->doc_name = TextOf(Child(doc, "name"));
    result->doc_description = TextOf(Child(doc, "description"));
    pugi::xml_node extended = Child(doc, "extendeddata");
    for (pugi::xml_node node = extended.first_child(); node; node = node.next_sibling()) {
      if (!IsSchemaData(node, kCategoryTypeUrl)) continue;
      SPCategory category = ParseCategory(node);
      if (category) result->categorys.push_back(category);
    }
  }
  ParseNode(kml, &result->trailmarks);
  return true;
}

void CKMLDocument::ParseNode(const pugi::xml_node& node, TTrailmarks* trailmarks) {
  // Depth first in document order. `open` holds the Document and Folder
  // elements entered so far; their next siblings are visited when the walk
  // comes back up.
  std::vector<pugi::xml_node> open;
  pugi::xml_node current = node.first_child();
  for (;;) {
    if (!current) {
      if (open.empty()) break;
      current = open.back().next_sibling();
      open.pop_back();
      continue;
    }
    if (NodeIs(current, "document") || NodeIs(current, "folder")) {
      open.push_back(current);
      current = current.first_child();
      continue;
    }
    if (NodeIs(current, "placemark")) {
      SPTrailmark trailmark = ParseTrailmark(current);
      if (trailmark) trailmarks->push_back(trailmark);
    }
    current = current.next_sibling();
  }
}

CKMLDocument::SPCategory CKMLDocument::ParseCategory(const pugi::xml_node& schema_data) {
  SPCategory category = NewShared<CKMLCategory>();
  if (!category) return category;
  for (pugi::xml_node node = schema_data.first_child(); node; node = node.next_sibling()) {
    if (!NodeIs(node, "simpledata")) continue;
    category->SetCategoryData(node.attribute("name").value(), TextOf(node));
  }
  if (category->m_keyword.empty()) category.reset();
  return category;
}

CKMLDocument::SPTrailmark CKMLDocument::ParseTrailmark(const pugi::xml_node& placemark) {
  SPTrailmark trailmark = NewShared<CKMLTrailmark>();
  if (!trailmark) return trailmark;
  for (pugi::xml_node node = placemark.first_child(); node; node = node.next_sibling()) {
    if (node.type() != pugi::node_element) continue;
    const char* name = node.name();
    if (NameIs(name, "name")) {
      trailmark->SetData(CKMLTrailmark::kName, TextOf(node));
    } else if (NameIs(name, "timestamp")) {
      trailmark->SetData(CKMLTrailmark::kTimestamp, ChildTextOrOwn(node, "when"));
    } else if (NameIs(name, "address")) {
      trailmark->SetData(CKMLTrailmark::kAddr, TextOf(node));
    } else if (NameIs(name, "phonenumber")) {
      trailmark->SetData(CKMLTrailmark::kTel, TextOf(node));
    } else if (NameIs(name, "description")) {
      trailmark->SetData(CKMLTrailmark::kDescription, TextOf(node));
    } else if (NameIs(name, "point")) {
      trailmark->SetData(CKMLTrailmark::kCoordinate, ChildTextOrOwn(node, "coordinates"));
    } else if (NameIs(name, "extendeddata")) {
      for (pugi::xml_node data = node.first_child(); data; data = data.next_sibling()) {
        if (NodeIs(data, "data")) {
          pugi::xml_attribute data_name = data.attribute("name");
          pugi::xml_node value = Child(data, "value");
          if (data_name && value) trailmark->SetExtendedData(data_name.value(), TextOf(value));
        } else if (IsSchemaData(data, kCategoryKeywordUrl)) {
          for (pugi::xml_node simple = data.first_child(); simple;
               simple = simple.next_sibling()) {
            if (!NodeIs(simple, "simpledata") ||
                !NameIs(simple.attribute("name").value(), "Keyword")) {
              continue;
            }
            CBString keyword = TextOf(simple);
            if (!keyword.empty()) trailmark->m_categorys.push_back(keyword);
          }
        }
      }
    }
  }
  if (trailmark->m_coordinate.empty()) trailmark.reset();
  return trailmark;
}

}  // namespace Vasquil
