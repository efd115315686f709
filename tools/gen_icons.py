#!/usr/bin/env python3
"""Writes the page's home-screen icons: the console's blue with its LCD screen, on which a falling
piece drops onto a stacked row, in the game's own cell picture.

    python3 tools/gen_icons.py [--out DIR]      (default: the repository's web/icons/)

"icon-192.png" and "icon-512.png" have rounded corners; "icon-maskable-512.png" fills its square,
with everything that matters inside the middle 80 % that a launcher's mask keeps. Standard library
only; the same bytes on every run. tools/gen_assets.py calls it with the other assets.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import console_art as art  # noqa: E402
import paint  # noqa: E402
from paint import Canvas  # noqa: E402

DEFAULT_OUT = os.path.join(os.path.dirname(HERE), "web", "icons")

BODY = (28, 56, 150)

# The screen's cells: a T piece falling towards a row with a gap.
SCREEN = [
    ".....",
    ".###.",
    "..#..",
    ".....",
    "##.##",
]


def icon(size, rounded):
    """A square icon of `size` pixels; the screen and its cells take the middle of it."""
    c = Canvas(size, size)
    body = paint.rect(0, 0, size, size, radius=size * 0.18 if rounded else 0.0)
    c.fill(body, BODY)
    # The screen: a square plate in the middle 60 %, inside the maskable safe circle.
    plate = size * 0.60
    x0 = (size - plate) / 2
    c.fill(paint.rect(x0 - size * 0.03, x0 - size * 0.03, x0 + plate + size * 0.03, x0 + plate + size * 0.03,
                      radius=size * 0.04), art.BEZEL)
    c.fill(paint.rect(x0, x0, x0 + plate, x0 + plate, radius=size * 0.015), art.LCD)
    # Cells: the game's square-in-square picture, scaled to the grid.
    pitch = plate / len(SCREEN)
    margin, ring, gap = (v / art.CELL * pitch for v in (art.CELL_MARGIN, art.CELL_RING, art.CELL_GAP))
    for j, row in enumerate(SCREEN):
        for i, ch in enumerate(row):
            left, top = x0 + i * pitch, x0 + j * pitch
            colour = art.LIT if ch == "#" else art.UNLIT
            outer = paint.rect(left + margin, top + margin, left + pitch - margin, top + pitch - margin)
            hole = paint.rect(left + margin + ring, top + margin + ring,
                              left + pitch - margin - ring, top + pitch - margin - ring)
            inner = paint.rect(left + margin + ring + gap, top + margin + ring + gap,
                               left + pitch - margin - ring - gap, top + pitch - margin - ring - gap)
            c.fill(paint.union(paint.subtract(outer, hole), inner), colour)
    return c


ICONS = {
    "icon-192.png": (192, True),
    "icon-512.png": (512, True),
    "icon-maskable-512.png": (512, False),
}


def write_icons(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for name, (size, rounded) in ICONS.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(icon(size, rounded).png())
    return sorted(ICONS)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Writes the page's home-screen icons.")
    ap.add_argument("--out", default=DEFAULT_OUT, help="folder to write (default: %(default)s)")
    args = ap.parse_args(argv)
    names = write_icons(os.path.abspath(args.out))
    print("gen_icons: wrote %s to %s" % (", ".join(names), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
