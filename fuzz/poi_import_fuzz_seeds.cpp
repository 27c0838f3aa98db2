// Writes the seed corpus of poi_import_fuzz: a small extract of points of
// interest as OSM XML and, through libosmium, as PBF: tagged nodes (known and
// unknown categories, several keys on one node, names in two languages, a
// street that is and one that is not a network street, numeric and other
// house numbers, contact details with ';' lists, a name with separators) and
// a closed way.
#include <exception>
#include <string>

#include <osmium/io/any_input.hpp>
#include <osmium/io/any_output.hpp>
#include <osmium/memory/buffer.hpp>

#include "fuzz/seed_corpus.h"

namespace {

const char kExtract[] =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<osm version='0.6' generator='poi_import_fuzz_seeds'>\n"
    " <node id='1' version='1' lat='42.5075' lon='1.5218'>\n"
    "  <tag k='amenity' v='restaurant'/><tag k='name' v='Cal Pep (Andorra)'/>"
    "<tag k='name:fr' v='Chez Pep'/><tag k='addr:street' v='Carrer Major'/>"
    "<tag k='addr:housenumber' v='12'/><tag k='addr:postcode' v='AD500'/>"
    "<tag k='addr:city' v='Andorra la Vella'/><tag k='phone' v='+376 1; +376 2'/>"
    "<tag k='website' v='https://example.org'/><tag k='opening_hours' v='Mo-Fr 09:00-18:00'/>\n"
    " </node>\n"
    " <node id='2' version='1' lat='42.5080' lon='1.5230'>\n"
    "  <tag k='shop' v='bakery'/><tag k='amenity' v='cafe'/><tag k='name' v='Forn d&apos;en Joan'/>"
    "<tag k='addr:street' v='Avinguda Nova'/><tag k='addr:housenumber' v='12a'/>"
    "<tag k='contact:email' v='forn@example.org'/><tag k='contact:facebook' v='forn'/>\n"
    " </node>\n"
    " <node id='3' version='1' lat='42.5090' lon='1.5200'>\n"
    "  <tag k='tourism' v='unusual'/><tag k='name:xx-Latn' v='skipped'/>\n"
    " </node>\n"
    " <node id='10' version='1' lat='42.5100' lon='1.5300'/>\n"
    " <node id='11' version='1' lat='42.5100' lon='1.5310'/>\n"
    " <node id='12' version='1' lat='42.5110' lon='1.5310'/>\n"
    " <way id='20' version='1'>\n"
    "  <nd ref='10'/><nd ref='11'/><nd ref='12'/><nd ref='10'/>"
    "<tag k='tourism' v='hotel'/><tag k='name' v='Hotel Plaça'/><tag k='name:ca' v='Hotel Plaça'/>\n"
    " </way>\n"
    "</osm>\n";

bool WriteSeeds(const std::string& dir) {
  const std::string xml = dir + "/pois.osm";
  if (!fuzz::WriteSeed(xml, kExtract, sizeof(kExtract) - 1)) return false;
  try {
    osmium::io::Reader reader(xml);
    osmium::io::Writer writer(dir + "/pois.osm.pbf", osmium::io::overwrite::allow);
    while (osmium::memory::Buffer buffer = reader.read()) writer(std::move(buffer));
    writer.close();
    reader.close();
  } catch (const std::exception& error) {
    return fuzz::SeedWritten(false, dir + "/pois.osm.pbf");
  }
  return true;
}

}  // namespace

FUZZ_SEED_WRITER(poi_import_fuzz, WriteSeeds)
