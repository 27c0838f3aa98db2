/*
 * Builds a whole OpenStreetMap data set in one memory buffer, nodes first, then ways, then
 * restriction relations, and writes it to disk only at the end. Ids come from positions: model
 * nodes are numbered from 1 and shape points after them, while edge e becomes way e + 1, which is
 * how restrictions find their members. The tags are chosen against the defaults of the importer,
 * so several are written even where they look redundant.
 */
#include "tools/roadmapgen/oracles/osm_export.h"

#include <exception>
#include <map>
#include <set>
#include <vector>

#include <osmium/builder/attr.hpp>
#include <osmium/io/any_output.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/osm/location.hpp>

#include "tools/roadmapgen/words.h"

namespace roadmapgen {

namespace {

const char* const kClassByLevel[] = {"motorway",     "trunk",       "primary", "secondary", "tertiary",
                                     "unclassified", "residential", "track",   "footway"};

std::string HighwayClass(const Edge& edge) {
  if (edge.form_of_way == kFormService) return "service";
  // Levels above 8 share the last class. A slip road of level 0 becomes "motorway_link"; service
  // roads have returned already, whatever their level.
  std::string name = kClassByLevel[edge.level > 8 ? 8 : edge.level];
  if (edge.form_of_way == kFormSlipRoad) name += "_link";
  return name;
}

}  // namespace

bool ExportOsm(const Network& network, const std::string& path, std::string* message) {
  using namespace osmium::builder::attr;  // NOLINT: the attribute helpers
  try {
    osmium::memory::Buffer buffer{1 << 20, osmium::memory::Buffer::auto_grow::yes};
    osmium::object_id_type next_id = 1;
    auto add_node = [&](const Point& at) {
      double lon = 0, lat = 0;
      ToDegrees(at, &lon, &lat);
      const osmium::object_id_type id = next_id++;
      osmium::builder::add_node(buffer, _id(id), _version(1), _location(osmium::Location(lon, lat)));
      return id;
    };
    std::vector<osmium::object_id_type> node_ids;
    // With 3 model nodes these take ids 1 to 3, and the first shape point gets 4.
    for (const Node& node : network.nodes) node_ids.push_back(add_node(node.at));
    std::vector<std::vector<osmium::object_id_type>> way_nodes;
    for (const Edge& edge : network.edges) {
      // Edges that meet share the id of the model node, which keeps them connected. Each shape
      // point gets a node of its own, so ways never join there, even at equal positions.
      std::vector<osmium::object_id_type> refs{node_ids[edge.from]};
      for (const Point& point : edge.shape) refs.push_back(add_node(point));
      refs.push_back(node_ids[edge.to]);
      way_nodes.push_back(refs);
    }
    // Names in further languages as name:xx tags, xx the language's code.
    std::set<uint16_t> languages;
    for (const LocalName& name : network.local_names) languages.insert(name.language);
    const std::map<uint16_t, std::string> codes = EngineLanguageCodes(languages);
    // Checked before the file is opened, so a failure here leaves an existing file untouched; it
    // also means codes.at below finds every language.
    for (const LocalName& name : network.local_names) {
      if (codes.count(name.language) == 0) {
        *message = path + ": language " + std::to_string(name.language) + " has no ISO 639 code";
        return false;
      }
    }
    for (size_t e = 0; e < network.edges.size(); ++e) {
      const Edge& edge = network.edges[e];
      std::map<std::string, std::string> tags;
      if (edge.ferry) {
        tags["route"] = "ferry";
      } else {
        tags["highway"] = HighwayClass(edge);
      }
      if (edge.form_of_way == kFormRoundabout) tags["junction"] = "roundabout";
      // "no" is written too, because the importer takes roundabouts and motorways as one-way when
      // the tag is absent.
      tags["oneway"] = edge.direction == 'F' ? "yes" : edge.direction == 'T' ? "-1" : "no";
      if (edge.direction == 'N') tags["access"] = "no";
      if (!edge.car_allowed) tags["motor_vehicle"] = "no";
      // A track is closed to vehicles unless its tags open it.
      // (find, not operator[]: a ferry must not gain an empty highway tag.)
      const auto highway = tags.find("highway");
      // Direction 'N' is left out because motor_vehicle=yes would outrank the access=no set above
      // and reopen the track.
      if (edge.car_allowed && edge.direction != 'N' && highway != tags.end() && highway->second == "track") {
        tags["motor_vehicle"] = "yes";
      }
      if (!edge.pedestrian_allowed) tags["foot"] = "no";
      // Needed where access=no would close the way to walkers as well, or where the class, such as
      // motorway, admits none by default.
      if (edge.pedestrian_allowed && !tags.count("foot")) tags["foot"] = "yes";
      if (edge.toll_direction != 0) tags["toll"] = "yes";
      if (edge.tunnel) tags["tunnel"] = "yes";
      // From cm/s to km/h, rounded to the nearest: 1389 * 36 + 500 = 50504, which gives 50, and
      // the importer turns 50 back into 1389. Having a maxspeed also keeps the importer from
      // applying its built-up area speed.
      tags["maxspeed"] = std::to_string((edge.speed * 36 + 500) / 1000);
      if (edge.name >= 0) tags["name"] = network.names[static_cast<size_t>(edge.name)];
      for (uint32_t local : edge.local_names) {
        const LocalName& name = network.local_names[local];
        tags["name:" + codes.at(name.language)] = name.text;
      }
      osmium::builder::add_way(buffer, _id(static_cast<osmium::object_id_type>(e + 1)), _version(1),
                               _nodes(way_nodes[e]), _tags(tags));
    }
    // Turn restrictions: each edge is one way, so members name edges.
    osmium::object_id_type relation_id = 1;
    for (const TurnRestriction& restriction : network.restrictions) {
      // A turn needs an edge to come from and one to go to; this also protects front() and back()
      // below from an empty list.
      if (restriction.edges.size() < 2) continue;
      std::vector<member_type> members;
      members.emplace_back(osmium::item_type::way, static_cast<osmium::object_id_type>(restriction.edges.front() + 1),
                           "from");
      if (restriction.edges.size() == 2) {
        members.emplace_back(osmium::item_type::node, node_ids[restriction.via[0]], "via");
      } else {
        // The edges between the first and the last: of four, those at 1 and 2. The via nodes are
        // not written, since the importer works them out from where the ways meet.
        for (size_t i = 1; i + 1 < restriction.edges.size(); ++i) {
          members.emplace_back(osmium::item_type::way, static_cast<osmium::object_id_type>(restriction.edges[i] + 1),
                               "via");
        }
      }
      members.emplace_back(osmium::item_type::way, static_cast<osmium::object_id_type>(restriction.edges.back() + 1),
                           "to");
      // The value is the same whichever way the turn bends, as the importer looks only at the
      // "no_" prefix. Skipped restrictions use up no relation id.
      osmium::builder::add_relation(buffer, _id(relation_id++), _version(1), _members(members),
                                    _tag("type", "restriction"), _tag("restriction", "no_left_turn"));
    }
    osmium::io::Header header;
    header.set("generator", "roadmapgen");
    osmium::io::Writer writer{path, header, osmium::io::overwrite::allow};
    writer(std::move(buffer));
    // Closing explicitly lets a late write error reach the catch below; the writer's destructor
    // would swallow it.
    writer.close();
  } catch (const std::exception& error) {
    *message = path + ": " + error.what();
    return false;
  }
  return true;
}

}  // namespace roadmapgen
