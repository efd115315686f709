#!/usr/bin/env python3
"""Writes the program's icons: the console's blue with its LCD screen, on which a falling piece
drops onto a stacked row, in the game's own cell picture.

    python3 tools/gen_icons.py [--out DIR] [--desktop DIR] [--assets DIR]

- the page's home-screen icons (--out, default the repository's web/icons/): "icon-192.png" and
  "icon-512.png" have rounded corners; "icon-maskable-512.png" fills its square, with everything
  that matters inside the middle 80 % that a launcher's mask keeps;
- the desktop's icon theme (--desktop, default packaging/icons/): hicolor/NxN/apps/vexmo.png at
  48, 128 and 256 pixels, which cmake --install puts under PREFIX/share/icons;
- the window's own icon (--assets, default assets/): icons/vexmo.png, 128 pixels.

Standard library only; the same bytes on every run. tools/gen_assets.py calls it with the other
assets.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import console_art as art  # noqa: E402
import paint  # noqa: E402
from paint import Canvas  # noqa: E402

ROOT = os.path.dirname(HERE)
DEFAULT_OUT = os.path.join(ROOT, "web", "icons")
DEFAULT_DESKTOP = os.path.join(ROOT, "packaging", "icons")
DEFAULT_ASSETS = os.path.join(ROOT, "assets")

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


# The desktop's icon theme, by the path under the theme folder the .desktop file's Icon=vexmo
# is looked up in.
DESKTOP_ICONS = {"hicolor/%dx%d/apps/vexmo.png" % (n, n): n for n in (48, 128, 256)}

# The window's icon, under the assets (the program names it).
WINDOW_ICON = "icons/vexmo.png"
WINDOW_ICON_SIZE = 128


def _write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_icons(out_dir):
    for name, (size, rounded) in ICONS.items():
        _write(os.path.join(out_dir, name), icon(size, rounded).png())
    return sorted(ICONS)


def write_desktop_icons(out_dir):
    for name, size in DESKTOP_ICONS.items():
        _write(os.path.join(out_dir, name), icon(size, True).png())
    return sorted(DESKTOP_ICONS)


def window_icon():
    return icon(WINDOW_ICON_SIZE, True).png()


def main(argv=None):
    ap = argparse.ArgumentParser(description="Writes the program's icons.")
    ap.add_argument("--out", default=DEFAULT_OUT, help="the page's icons (default: %(default)s)")
    ap.add_argument("--desktop", default=DEFAULT_DESKTOP, help="the desktop's icon theme (default: %(default)s)")
    ap.add_argument("--assets", default=DEFAULT_ASSETS, help="the window's icon goes under it (default: %(default)s)")
    args = ap.parse_args(argv)
    names = write_icons(os.path.abspath(args.out))
    print("gen_icons: wrote %s to %s" % (", ".join(names), args.out))
    names = write_desktop_icons(os.path.abspath(args.desktop))
    print("gen_icons: wrote %s to %s" % (", ".join(names), args.desktop))
    _write(os.path.join(os.path.abspath(args.assets), WINDOW_ICON), window_icon())
    print("gen_icons: wrote %s to %s" % (WINDOW_ICON, args.assets))
    return 0


if __name__ == "__main__":
    sys.exit(main())
