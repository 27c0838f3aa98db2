#!/usr/bin/env python3
"""Measures the answers a user gets from the repository's extracts against
what the data and a peer router say (run through scripts/measure-answers).

For each extract (Andorra, Monaco), with products made by roadmapgen:
  - car travel time: on seeded pairs of points on roads open to cars, the
    median ratio of kj8host's fastest car route time to Routino's quickest
    motorcar time (goal 0.8-1.25);
  - closed ways at route ends: on 100 seeded pairs of points near roads per
    profile, the metres the route runs from either end on ways closed to
    the profile (by the generator's access rules) before an open one
    (goal 0 m);
  - single-edge routes: on seeded pairs of points on one edge, the route's
    length against the length of its own line (KML) (goal within 1 %);
  - street and town: real street names with the town they lie in (the one
    their addresses name, else the innermost closed administrative area
    that holds them), asked as "street town", "town street", "street, town"
    (and with the postcode when the data has one): the first hit is the
    street in that town;
  - reverse geocoding at address points: kj8host --reverse at each address
    node (addr:housenumber with addr:street) names its number.

Usage: measure_answers.py BUILD_DIR OSM_DIR WORK_DIR [--pairs N] [--seed S] [--streets N]
"""
import argparse
import json
import math
import os
import random
import re
import statistics
import subprocess
import sys
import unicodedata

EXTRACTS = [("andorra", "andorra.osm.pbf", "AND"), ("monaco", "monaco.osm.gz", "MCO")]
CAR_CLASSES = {"motorway", "trunk", "primary", "secondary", "tertiary", "unclassified", "residential",
               "motorway_link", "trunk_link", "primary_link", "secondary_link", "tertiary_link"}
CLOSED = {"no", "private", "agricultural", "forestry", "destination", "delivery", "customers"}


def run(args, check=True):
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if check and done.returncode != 0:
        sys.exit("failed: %s\n%s%s" % (" ".join(args), done.stdout, done.stderr))
    return done


def opl_tags(text):
    tags = {}
    if not text:
        return tags
    for pair in text.split(","):
        if "=" in pair:
            key, value = pair.split("=", 1)
            tags[unescape(key)] = unescape(value)
    return tags


def unescape(text):
    return re.sub(r"%([0-9a-fA-F]+)%", lambda m: chr(int(m.group(1), 16)), text)


def read_osm(path):
    """Nodes (id -> (lat, lon, tags)) and ways (tags, node ids) of the extract."""
    nodes, ways = {}, []
    out = run(["osmium", "cat", "-f", "opl", "-t", "node", "-t", "way", path]).stdout
    for line in out.splitlines():
        fields = {f[0]: f[1:] for f in line.split(" ") if f}
        if line.startswith("n"):
            if "x" not in fields or not fields["x"]:
                continue
            nodes[int(line[1:].split(" ")[0])] = (float(fields["y"]), float(fields["x"]), opl_tags(fields.get("T")))
        elif line.startswith("w"):
            refs = [int(r[1:]) for r in fields.get("N", "").split(",") if r]
            ways.append((opl_tags(fields.get("T")), refs))
    return nodes, ways


def car_way(tags):
    if tags.get("highway") not in CAR_CLASSES:
        return False
    for key in ("access", "vehicle", "motor_vehicle", "motorcar"):
        if tags.get(key) in CLOSED:
            return False
    return tags.get("area") != "yes"


def metres(a, b):
    k = math.pi / 180
    x = (b[1] - a[1]) * k * math.cos((a[0] + b[0]) / 2 * k)
    y = (b[0] - a[0]) * k
    return 6371008.8 * math.hypot(x, y)


def route_time(build, product, a, b, profile="fastest"):
    done = run([build + "/tools/kj8host/kj8host", "--route", product, "%.6f" % a[0], "%.6f" % a[1], "%.6f" % b[0],
                "%.6f" % b[1], "--profile", profile], check=False)
    length = re.search(r"^length: ([0-9.]+) m$", done.stdout, re.M)
    time = re.search(r"^time: ([0-9.]+) s$", done.stdout, re.M)
    edges = re.search(r"^edges: ([0-9]+)$", done.stdout, re.M)
    if done.returncode != 0 or not time:
        return None
    return float(length.group(1)), float(time.group(1)), int(edges.group(1)), done.stdout


def routino_time(work, name, a, b):
    done = run(["routino-router", "--dir=" + work, "--prefix=" + name, "--profiles=/usr/share/routino/profiles.xml",
                "--translations=/usr/share/routino/translations.xml", "--profile=motorcar", "--quickest",
                "--lat1=%.6f" % a[0], "--lon1=%.6f" % a[1], "--lat2=%.6f" % b[0], "--lon2=%.6f" % b[1],
                "--output-stdout", "--output-text-all"], check=False)
    if done.returncode != 0:
        return None
    seconds = 0.0
    metres_total = 0.0
    rows = 0
    for line in done.stdout.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        cols = line.split("\t")
        if len(cols) < 6:
            continue
        metres_total += float(cols[4]) * 1000
        seconds += float(cols[5]) * 60
        rows += 1
    return (metres_total, seconds) if rows > 1 else None


def car_times(build, work, name, product, nodes, ways, pairs, seed):
    points = sorted({ref for tags, refs in ways if car_way(tags) for ref in refs if ref in nodes})
    rng = random.Random(seed)
    ratios, lengths = [], []
    tries = 0
    while len(ratios) < pairs and tries < pairs * 20:
        tries += 1
        a = nodes[rng.choice(points)][:2]
        b = nodes[rng.choice(points)][:2]
        if metres(a, b) < 500:
            continue
        ours = route_time(build, product, a, b)
        peer = routino_time(work, name, a, b)
        if ours is None or peer is None or peer[1] <= 0:
            continue
        ratios.append(ours[1] / peer[1])
        lengths.append(ours[0] / peer[0])
    return ratios, lengths


def route_line(kml):
    """The route line of a KML file kj8host wrote, as (lat, lon) points."""
    text = open(kml, encoding="utf-8-sig").read()
    blocks = re.findall(r"<LineString>.*?<coordinates>(.*?)</coordinates>", text, re.S)
    if not blocks:
        return []
    return [(float(c.split(",")[1]), float(c.split(",")[0])) for c in blocks[0].split()]


def single_edges(build, work, product, nodes, ways, pairs, seed):
    """Two points on one segment between consecutive nodes of a car way (at
    a fifth and four fifths of it): where the route is one edge, its length
    against the length of its own line."""
    rng = random.Random(seed)
    segments = []
    for tags, refs in ways:
        if not car_way(tags):
            continue
        for u, v in zip(refs, refs[1:]):
            if u in nodes and v in nodes and metres(nodes[u], nodes[v]) >= 100:
                segments.append((nodes[u][:2], nodes[v][:2]))
    kml = os.path.join(work, "edge.kml")
    worst, checked = 0.0, 0
    for _ in range(pairs):
        if not segments:
            break
        u, v = rng.choice(segments)
        a = (u[0] + (v[0] - u[0]) * 0.2, u[1] + (v[1] - u[1]) * 0.2)
        b = (u[0] + (v[0] - u[0]) * 0.8, u[1] + (v[1] - u[1]) * 0.8)
        if os.path.exists(kml):
            os.remove(kml)
        done = run([build + "/tools/kj8host/kj8host", "--route", product, "%.6f" % a[0], "%.6f" % a[1],
                    "%.6f" % b[0], "%.6f" % b[1], "--kml", kml], check=False)
        edges = re.search(r"^edges: ([0-9]+)$", done.stdout, re.M)
        length = re.search(r"^length: ([0-9.]+) m$", done.stdout, re.M)
        if done.returncode != 0 or not edges or int(edges.group(1)) != 1 or not os.path.exists(kml):
            continue
        points = route_line(kml)
        line = sum(metres(p, q) for p, q in zip(points, points[1:]))
        if line <= 0:
            continue
        checked += 1
        worst = max(worst, abs(float(length.group(1)) - line) / line)
    return checked, worst


def boundaries(osm, work):
    """The extract's closed administrative boundaries below the regions
    (admin_level 7 and more), as (admin_level, name, outer and inner rings of
    (lat, lon), box): the areas a street's town is read from."""
    filtered = os.path.join(work, "boundaries.osm.pbf")
    exported = os.path.join(work, "boundaries.geojsonseq")
    run(["osmium", "tags-filter", "--overwrite", "-o", filtered, osm, "r/boundary=administrative"])
    run(["osmium", "export", "--overwrite", "-f", "geojsonseq", "--geometry-types=polygon", filtered, "-o",
         exported])
    found = []
    for line in open(exported, encoding="utf-8"):
        feature = json.loads(line.strip("\x1e\n"))
        tags = feature["properties"]
        try:
            level = int(tags.get("admin_level", ""))
        except ValueError:
            continue
        if level < 7 or "name" not in tags:
            continue
        rings = [[(lat, lon) for lon, lat in ring] for polygon in feature["geometry"]["coordinates"]
                 for ring in polygon]
        points = [p for ring in rings for p in ring]
        box = (min(p[0] for p in points), min(p[1] for p in points), max(p[0] for p in points),
               max(p[1] for p in points))
        found.append((level, tags["name"], rings, box))
    return found


def inside(point, rings, box):
    """Even-odd rule over all rings (outer and inner alike)."""
    lat, lon = point
    if not (box[0] <= lat <= box[2] and box[1] <= lon <= box[3]):
        return False
    odd = False
    for ring in rings:
        for (a_lat, a_lon), (b_lat, b_lon) in zip(ring, ring[1:]):
            if (a_lat > lat) != (b_lat > lat):
                if lon < a_lon + (lat - a_lat) * (b_lon - a_lon) / (b_lat - a_lat):
                    odd = not odd
    return odd


def folded(name):
    """A name without case and accents: ways of one street spelled
    "Camí" on one piece and "Cami" on the next are the one street."""
    return "".join(c for c in unicodedata.normalize("NFD", name.casefold()) if not unicodedata.combining(c))


def halfway(line):
    """The point halfway along a polyline of (lat, lon) points, by length."""
    lengths = [metres(a, b) for a, b in zip(line, line[1:])]
    rest = sum(lengths) / 2
    for (a, b), length in zip(zip(line, line[1:]), lengths):
        if rest <= length and length > 0:
            t = rest / length
            return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)
        rest -= length
    return line[-1]


def town_of(point, areas):
    """The name of the innermost area that holds the point; None outside all."""
    holding = [a for a in areas if inside(point, a[2], a[3])]
    return max(holding, key=lambda a: a[0])[1] if holding else None


def street_towns(build, product, nodes, ways, areas, limit, seed):
    """Named car streets with the town they lie in, in the four forms (the
    postcode one where addresses of the street give one). The town is the
    one the street's addresses name (addr:city), else the innermost closed
    administrative area (admin_level 7 or more) that holds the point halfway
    along a piece of the way between junctions. A form is answered when the
    first street hit has the name (case and accents aside) and the product
    puts it in that town (one of its areas below the country)."""
    postcodes, cities = {}, {}
    for n in nodes.values():
        if "addr:street" in n[2] and "addr:postcode" in n[2]:
            postcodes.setdefault(n[2]["addr:street"], n[2]["addr:postcode"])
        if "addr:street" in n[2] and "addr:city" in n[2]:
            cities.setdefault(n[2]["addr:street"], n[2]["addr:city"])
    # The generator cuts ways into edges at junctions and places each edge
    # in an area by the point halfway along it: so does this, so that a
    # street along a boundary is asked in each town it has an edge in.
    uses = {}
    for tags, refs in ways:
        if "highway" in tags:
            for ref in set(refs):
                uses[ref] = uses.get(ref, 0) + 1
    streets = set()
    for tags, refs in ways:
        if not car_way(tags) or "name" not in tags:
            continue
        points = [r for r in refs if r in nodes]
        piece = points[:1]
        for ref in points[1:]:
            piece.append(ref)
            if uses.get(ref, 0) > 1 or ref == points[-1]:
                town = cities.get(tags["name"]) or town_of(halfway([nodes[r][:2] for r in piece]), areas)
                if town is not None:
                    streets.add((tags["name"], town))
                piece = [ref]
    keys = sorted(streets)
    random.Random(seed).shuffle(keys)
    found, asked, misses = 0, 0, []
    for street, town in keys[:limit]:
        forms = ["%s %s" % (street, town), "%s %s" % (town, street), "%s, %s" % (street, town)]
        if street in postcodes:
            forms.append("%s %s" % (street, postcodes[street]))
        for text in forms:
            asked += 1
            out = run([build + "/tools/kj8host/kj8host", "--search", product, text], check=False).stdout
            first = next((l for l in out.splitlines() if l.startswith("R | ")), None)
            if first is None:
                misses.append((text, "nothing"))
                continue
            cols = first.split(" | ")
            # The areas of the hit, innermost first, its country last: a street
            # of a quarter lies in the town that holds the quarter too.
            if folded(cols[1]) == folded(street) and town in cols[2].split(", ")[:-1]:
                found += 1
            else:
                misses.append((text, first))
    return found, asked, misses


OPEN = {"yes", "permissive", "designated", "official", "discouraged", "destination", "delivery", "customers"}
SHUT = {"no", "private", "agricultural", "forestry", "use_sidepath", "emergency", "military"}


def decided(tags, keys):
    """The most specific of `keys` (least specific first) that says open
    (True) or closed (False); None when none does."""
    verdict = None
    for key in keys:
        if tags.get(key) in OPEN:
            verdict = True
        elif tags.get(key) in SHUT:
            verdict = False
    return verdict


def open_to(tags, profile):
    """Whether the generator's access rules open a highway way to the
    profile's mode (cars for fastest and shortest, walkers for pedestrian)."""
    highway = tags.get("highway", "")
    base = highway[:-5] if highway.endswith("_link") else highway
    if profile == "pedestrian":
        allowed = base != "motorway"
        verdict = decided(tags, ("access", "foot"))
        return allowed if verdict is None else verdict
    allowed = base in CAR_CLASSES or base in ("living_street", "road", "service", "track")
    vehicle = decided(tags, ("vehicle", "motor_vehicle", "motorcar"))
    car = vehicle if vehicle is not None else decided(tags, ("access",))
    if base == "track" and car is None and tags.get("tracktype") != "grade1":
        return False
    if tags.get("oneway") in ("reversible", "alternating"):
        return False
    if car is False:
        return False
    if car is True and (allowed or vehicle is not None):
        return True
    return allowed


class Segments:
    """The highway ways' segments by grid cell of 0.001 degrees."""

    def __init__(self, nodes, ways):
        self.cells = {}
        for tags, refs in ways:
            if "highway" not in tags:
                continue
            for u, v in zip(refs, refs[1:]):
                if u not in nodes or v not in nodes:
                    continue
                a, b = nodes[u][:2], nodes[v][:2]
                for i in range(int(min(a[0], b[0]) * 1000), int(max(a[0], b[0]) * 1000) + 1):
                    for j in range(int(min(a[1], b[1]) * 1000), int(max(a[1], b[1]) * 1000) + 1):
                        self.cells.setdefault((i, j), []).append((a, b, tags))

    def near(self, point, metres_within=2.0):
        i, j = int(point[0] * 1000), int(point[1] * 1000)
        found = []
        for di in (-1, 0, 1):
            for dj in (-1, 0, 1):
                for a, b, tags in self.cells.get((i + di, j + dj), []):
                    if distance_to_segment(point, a, b) <= metres_within:
                        found.append(tags)
        return found


def distance_to_segment(p, a, b):
    k = math.pi / 180
    c = math.cos(p[0] * k) * 6371008.8 * k
    r = 6371008.8 * k
    ax, ay, bx, by, px, py = a[1] * c, a[0] * r, b[1] * c, b[0] * r, p[1] * c, p[0] * r
    dx, dy = bx - ax, by - ay
    t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def closed_at_ends(build, work, product, nodes, ways, segments, profile, pairs, seed):
    """Metres driven (or walked) on ways closed to the profile from either
    end of the route until the first segment on a way open to it."""
    pool = sorted({ref for tags, refs in ways if "highway" in tags for ref in refs if ref in nodes})
    rng = random.Random(seed)
    kml = os.path.join(work, "route.kml")
    routes, total, worst = 0, 0.0, 0.0
    tries = 0
    while routes < pairs and tries < pairs * 20:
        tries += 1
        a = nodes[rng.choice(pool)][:2]
        b = nodes[rng.choice(pool)][:2]
        if metres(a, b) < 300:
            continue
        # Points a little off the road, where a user taps.
        a = (a[0] + rng.uniform(-0.0003, 0.0003), a[1] + rng.uniform(-0.0003, 0.0003))
        b = (b[0] + rng.uniform(-0.0003, 0.0003), b[1] + rng.uniform(-0.0003, 0.0003))
        if os.path.exists(kml):
            os.remove(kml)
        done = run([build + "/tools/kj8host/kj8host", "--route", product, "%.6f" % a[0], "%.6f" % a[1],
                    "%.6f" % b[0], "%.6f" % b[1], "--profile", profile, "--kml", kml], check=False)
        if done.returncode != 0 or not os.path.exists(kml):
            continue
        line = route_line(kml)
        if not line:
            continue
        routes += 1
        closed = 0.0
        for points in (line, line[::-1]):
            for u, v in zip(points, points[1:]):
                if metres(u, v) < 0.5:
                    continue
                middle = ((u[0] + v[0]) / 2, (u[1] + v[1]) / 2)
                near = segments.near(middle)
                if not near or any(open_to(tags, profile) for tags in near):
                    break
                closed += metres(u, v)
        total += closed
        worst = max(worst, closed)
    return routes, total, worst


def reverse_points(build, product, nodes, limit, seed):
    points = [(n[0], n[1], n[2]["addr:housenumber"], n[2]["addr:street"]) for n in nodes.values()
              if "addr:housenumber" in n[2] and "addr:street" in n[2]]
    points.sort()
    random.Random(seed).shuffle(points)
    found, misses = 0, []
    for lat, lon, number, street in points[:limit]:
        out = run([build + "/tools/kj8host/kj8host", "--reverse", product, "%.7f" % lat, "%.7f" % lon],
                  check=False).stdout
        numbers = re.findall(r"^  house number +(\S+)", out, re.M)
        if number in numbers:
            found += 1
        else:
            misses.append((street, number, numbers, re.findall(r"^  street +(.*)$", out, re.M)))
    return found, len(points[:limit]), misses


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("osm")
    parser.add_argument("work")
    parser.add_argument("--pairs", type=int, default=50)
    parser.add_argument("--seed", type=int, default=93)
    parser.add_argument("--streets", type=int, default=20)
    parser.add_argument("--only", default="times,ends,edges,streets,reverse")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    only = set(args.only.split(","))
    os.makedirs(args.work, exist_ok=True)
    for name, file, country in EXTRACTS:
        extract = os.path.join(args.osm, file)
        product = os.path.join(args.work, name + ".map")
        apt = os.path.join(args.work, name + ".apt")
        run([args.build + "/tools/roadmapgen/roadmapgen", "--country", country, "--apt", apt, extract, product])
        nodes, ways = read_osm(extract)
        print("== %s" % name)
        if "times" in only:
            run(["planetsplitter", "--dir=" + args.work, "--prefix=" + name, "--tagging=/usr/share/routino/tagging.xml",
                 extract])
            ratios, lengths = car_times(args.build, args.work, name, product, nodes, ways, args.pairs, args.seed)
            print("car time against Routino's quickest: median %.3f over %d pairs (p25 %.3f, p75 %.3f); "
                  "length median %.3f" % (statistics.median(ratios), len(ratios),
                                          statistics.quantiles(ratios, n=4)[0], statistics.quantiles(ratios, n=4)[2],
                                          statistics.median(lengths)))
        if "ends" in only:
            segments = Segments(nodes, ways)
            for profile in ("fastest", "shortest", "pedestrian"):
                routes, total, worst = closed_at_ends(args.build, args.work, product, nodes, ways, segments, profile,
                                                      100, args.seed)
                print("closed ways at route ends, %s: %.1f m over %d routes (worst route %.1f m)" %
                      (profile, total, routes, worst))
        if "edges" in only:
            checked, worst = single_edges(args.build, args.work, product, nodes, ways, args.pairs, args.seed)
            print("single-edge routes: %d, worst length against the line %.2f %%" % (checked, worst * 100))
        if "streets" in only:
            found, asked, misses = street_towns(args.build, product, nodes, ways, boundaries(extract, args.work),
                                               args.streets,
                                               args.seed)
            print("street and town: %d of %d queries find the street in that town first" % (found, asked))
            if args.verbose:
                for miss in misses:
                    print("  miss: %s -> %s" % miss)
        if "reverse" in only:
            found, asked, misses = reverse_points(args.build, product, nodes, 50, args.seed)
            print("reverse geocoding at address points: %d of %d name their number" % (found, asked))
            if args.verbose:
                for miss in misses:
                    print("  miss: %s %s -> numbers %s, streets %s" % miss)


if __name__ == "__main__":
    main()
