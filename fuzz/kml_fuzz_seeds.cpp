// Writes the seed corpus of kml_fuzz: place-log KML documents laid out by the
// tests' KML writer (category definitions, places under kml, the Document and
// nested Folders, ExtendedData fields, category keywords, non-ASCII names) and
// a few loose forms.
#include <string>

#include "fuzz/seed_corpus.h"
#include "tests/trailmarkdb/kml_writer.h"

namespace {

using trailmarkdb_test::KmlPlace;
using trailmarkdb_test::KmlWriter;

// Builds four sample places and writes four files into dir: one document holding all of them, one
// with an upper-case root, and two literal strings. Each result is folded in with &=, which does
// not short-circuit, so after a failed write the later seeds are still attempted and the function
// returns false.
bool WriteSeeds(const std::string& dir) {
  KmlPlace full;
  full.name = "Caf\xC3\xA9 \xF0\x9F\x90\x8E";
  full.coordinates = "11.575,48.1375,0";
  full.when = "2013-01-01T00:00:00Z";
  full.address = "Marienplatz 1";
  full.phone = "+49 89";
  full.description = "a & b";
  // 1356998400123 is the moment in `when` as Unix milliseconds, plus 123: 1356998400 seconds is
  // 2013-01-01T00:00:00Z.
  full.data = {{"trailmarkid", "h"}, {"uuid", "u"}, {"create_time", "1356998400123"},
               {"rate", "4"},        {"image", "p.jpg"}, {"public", "1"}};
  full.keywords = {"favorite", "food"};
  // Being a copy of full, this puts the same trailmarkid and uuid into export.kml twice, at
  // different folder depths.
  KmlPlace nested = full;
  nested.folder_depth = 3;
  KmlPlace top;
  top.name = "top";
  top.coordinates = "1,2";
  top.folder_depth = -1;
  KmlPlace no_point;
  no_point.name = "no point";

  bool ok = true;
  ok &= fuzz::WriteSeed(dir + "/export.kml", KmlWriter()
                                       .Name("places")
                                       .Description("d")
                                       .Category({"favorite", "Favorite", "1"})
                                       .Category({"food", "Food", "0"})
                                       .Category({"", "no keyword", "0"})
                                       .Place(full)
                                       .Place(nested)
                                       .Place(top)
                                       .Place(no_point)
                                       .Text());
  ok &= fuzz::WriteSeed(dir + "/upper.kml", KmlWriter().Root("KML").Place(full).Text());
  // Tag case is mixed, and timestamp and point hold their text directly, without the when and
  // coordinates children that KML gives them.
  ok &= fuzz::WriteSeed(dir + "/loose.kml",
              "<kml><folder><PLACEMARK><timestamp>2001</timestamp><point>5,6</point>"
              "<extendeddata><data name=\"RATE\"><value>3</value></data>"
              "<schemadata SCHEMAURL=\"#TrailmarkCategoryKeywordId\">"
              "<simpledata name=\"keyword\">k</simpledata></schemadata></extendeddata>"
              "</PLACEMARK></folder></kml>");
  ok &= fuzz::WriteSeed(dir + "/no_kml.kml", "<gpx><Placemark/></gpx>");
  return ok;
}

}  // namespace

FUZZ_SEED_WRITER(kml_fuzz, WriteSeeds)
