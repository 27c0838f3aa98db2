// Test fixture writer for place-log KML documents: a document with its name,
// description and category definitions, and places under the kml element,
// the Document or nested Folders, with the place-log's ExtendedData fields
// and category keywords. Texts are escaped for XML, so fixtures carry any
// UTF-8 name. The writer knows the format only from its layout (element and
// schema names), independently of the importer.
#ifndef TESTS_TRAILMARKDB_KML_WRITER_H_
#define TESTS_TRAILMARKDB_KML_WRITER_H_

#include <string>
#include <utility>
#include <vector>

namespace trailmarkdb_test {

struct KmlCategory {
  std::string keyword;  // an empty keyword writes no "Keyword" entry
  std::string name;
  std::string readonly;
};

struct KmlPlace {
  std::string name;
  bool has_name = true;
  std::string coordinates;  // "lon,lat[,alt]"; empty writes no Point
  std::string when;
  std::string address;
  std::string phone;
  std::string description;
  std::vector<std::pair<std::string, std::string>> data;  // ExtendedData name, value
  std::vector<std::string> keywords;                      // category keywords
  // Folder nesting below the Document: 0 puts the place in the Document
  // itself, -1 directly under kml.
  int folder_depth = 0;
};

inline std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

inline std::string KmlPlacemark(const KmlPlace& p) {
  std::string s = "<Placemark>\n";
  if (p.has_name) s += "  <name>" + XmlEscape(p.name) + "</name>\n";
  if (!p.when.empty()) s += "  <TimeStamp><when>" + XmlEscape(p.when) + "</when></TimeStamp>\n";
  if (!p.address.empty()) s += "  <address>" + XmlEscape(p.address) + "</address>\n";
  if (!p.phone.empty()) s += "  <phoneNumber>" + XmlEscape(p.phone) + "</phoneNumber>\n";
  if (!p.description.empty()) {
    s += "  <description>" + XmlEscape(p.description) + "</description>\n";
  }
  if (!p.coordinates.empty()) {
    s += "  <Point><coordinates>" + XmlEscape(p.coordinates) + "</coordinates></Point>\n";
  }
  if (!p.data.empty() || !p.keywords.empty()) {
    s += "  <ExtendedData>\n";
    for (const auto& d : p.data) {
      s += "    <Data name=\"" + XmlEscape(d.first) + "\"><value>" + XmlEscape(d.second) +
           "</value></Data>\n";
    }
    if (!p.keywords.empty()) {
      s += "    <SchemaData schemaUrl=\"#TrailmarkCategoryKeywordId\">\n";
      for (const auto& k : p.keywords) {
        s += "      <SimpleData name=\"Keyword\">" + XmlEscape(k) + "</SimpleData>\n";
      }
      s += "    </SchemaData>\n";
    }
    s += "  </ExtendedData>\n";
  }
  return s + "</Placemark>\n";
}

class KmlWriter {
 public:
  KmlWriter& Name(const std::string& name) {
    name_ = name;
    return *this;
  }
  KmlWriter& Description(const std::string& description) {
    description_ = description;
    return *this;
  }
  KmlWriter& Category(const KmlCategory& category) {
    categories_.push_back(category);
    return *this;
  }
  KmlWriter& Place(const KmlPlace& place) {
    places_.push_back(place);
    return *this;
  }
  // The root element's name ("kml" by default).
  KmlWriter& Root(const std::string& root) {
    root_ = root;
    return *this;
  }

  std::string Text() const {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root_ +
                    " xmlns=\"http://www.opengis.net/kml/2.2\">\n";
    for (const KmlPlace& p : places_) {
      if (p.folder_depth < 0) s += KmlPlacemark(p);
    }
    s += "<Document>\n<name>" + XmlEscape(name_) + "</name>\n<description>" +
         XmlEscape(description_) + "</description>\n";
    if (!categories_.empty()) {
      s += "<ExtendedData>\n";
      for (const KmlCategory& c : categories_) {
        s += "<SchemaData schemaUrl=\"#TrailmarkCategoryTypeId\">\n";
        if (!c.keyword.empty()) {
          s += "  <SimpleData name=\"Keyword\">" + XmlEscape(c.keyword) + "</SimpleData>\n";
        }
        s += "  <SimpleData name=\"Name\">" + XmlEscape(c.name) + "</SimpleData>\n";
        s += "  <SimpleData name=\"Readonly\">" + XmlEscape(c.readonly) + "</SimpleData>\n";
        s += "</SchemaData>\n";
      }
      s += "</ExtendedData>\n";
    }
    for (const KmlPlace& p : places_) {
      if (p.folder_depth < 0) continue;
      for (int k = 0; k < p.folder_depth; ++k) s += "<Folder><name>f</name>\n";
      s += KmlPlacemark(p);
      for (int k = 0; k < p.folder_depth; ++k) s += "</Folder>\n";
    }
    return s + "</Document>\n</" + root_ + ">\n";
  }

 private:
  std::string root_ = "kml";
  std::string name_;
  std::string description_;
  std::vector<KmlCategory> categories_;
  std::vector<KmlPlace> places_;
};

}  // namespace trailmarkdb_test

#endif  // TESTS_TRAILMARKDB_KML_WRITER_H_
