"""Checks the engine's geometry against shapely: the union of GLU's triangles
equals each star polygon with holes (symmetric difference below 1e-6 of the
area), and the oriented-box overlap verdicts agree off a thin band."""
import json
import subprocess
import sys

from shapely.geometry import Polygon
from shapely.ops import unary_union


def box_polygon(b):
    cx, cy, ax, ay, bx, by, ha, hb = b
    return Polygon([(cx + sa * ha * ax + sb * hb * bx, cy + sa * ha * ay + sb * hb * by)
                    for sa, sb in ((1, 1), (-1, 1), (-1, -1), (1, -1))])


def main():
    output = subprocess.run(sys.argv[1:], check=True, capture_output=True, text=True).stdout
    polygons = boxes = skipped = 0
    failures = []
    for line in output.splitlines():
        case = json.loads(line)
        if case["kind"] == "polygon":
            rings = case["rings"]
            shape = Polygon(rings[0], rings[1:])
            union = unary_union([Polygon(t) for t in case["triangles"] if Polygon(t).area > 0])
            difference = shape.symmetric_difference(union).area
            if difference > 1e-6 * shape.area:
                failures.append("polygon %d: symmetric difference %g of area %g" % (polygons, difference, shape.area))
            polygons += 1
        else:
            a = box_polygon(case["a"])
            b = box_polygon(case["b"])
            theirs = a.intersects(b)
            # Boxes within a thin band of touching may go either way.
            if (theirs and a.intersection(b).area < 1e-4) or (not theirs and a.distance(b) < 1e-4):
                skipped += 1
                continue
            if theirs != case["intersects"]:
                failures.append("boxes %s %s: shapely %s, engine %s" % (case["a"], case["b"], theirs,
                                                                        case["intersects"]))
            boxes += 1
    print("%d polygons, %d box pairs (%d in the band), %d failures" % (polygons, boxes, skipped, len(failures)))
    for failure in failures[:20]:
        print(failure)
    return 1 if failures or polygons == 0 or boxes == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
