#!/usr/bin/env python3
"""Draw the About window's OK-button picture: a green check mark, 16 x 16.

    python3 make_about_ok.py            # write pictures/about_ok.png
    python3 make_about_ok.py --check    # read it back and check it

Only the Python standard library is used; the PNG writer and reader are the
ones make_pictures.py draws the program icon with.
"""

import math
import os
import sys

sys.dont_write_bytecode = True  # leave no cache beside the pictures
from make_pictures import OUT_DIR, png8_bytes, quantise, read_png8, supersample  # noqa: E402

SIZE = 16
SAMPLES = 5  # samples per pixel along each axis
PATH = "about_ok.png"

# The mark is one thick stroke through three points: down to the bottom of
# the short arm, then up the long one to the top right.
POINTS = [(2.6, 8.2), (6.2, 11.9), (13.4, 3.6)]
HALF_WIDTH = 1.75
EDGE = 0.8  # the darker rim, in pixels

GREEN_LIGHT = (40, 184, 40)
GREEN_DARK = (0, 112, 0)


def distance_to_segment(px, py, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = max(0.0, min(1.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def sample(px, py):
    d = min(distance_to_segment(px, py, POINTS[i], POINTS[i + 1])
            for i in range(len(POINTS) - 1))
    if d > HALF_WIDTH:
        return None
    return GREEN_DARK if d > HALF_WIDTH - EDGE else GREEN_LIGHT


def render():
    return supersample(SIZE, SAMPLES, sample)


def check():
    with open(os.path.join(OUT_DIR, PATH), "rb") as f:
        width, height, plte, alphas, rows = read_png8(f.read())
    problems = []
    if (width, height) != (SIZE, SIZE):
        problems.append("%s: %dx%d, expected %dx%d" % (PATH, width, height, SIZE, SIZE))
    if alphas[rows[0][0]] != 0:
        problems.append("%s: corner is not transparent" % PATH)
    opaque = [plte[i] for row in rows for i in row if alphas[i] == 255]
    if not opaque or any(not (g > r and g > b) for (r, g, b) in opaque):
        problems.append("%s: the mark is not green" % PATH)
    for p in problems:
        print("PROBLEM:", p, file=sys.stderr)
    print("%-18s %dx%d %d colours" % (PATH, width, height, len(plte)))
    return not problems


def main(argv):
    if "--check" not in argv[1:]:
        palette, rows = quantise(render())
        with open(os.path.join(OUT_DIR, PATH), "wb") as f:
            f.write(png8_bytes(palette, rows))
    return 0 if check() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
