#!/usr/bin/env python3
"""Writes every asset the game loads: pictures, tile maps, animation frames, sounds and fonts.

    python3 tools/gen_assets.py [--out DIR]      (default: the repository's assets/)

Standard library only, plus lame (MP3 encoding) and two font packages (fonts-liberation2,
fonts-dseg) whose files are copied. The output is deterministic: the same bytes on every run.
The board's cell pictures (letters, demos, title, levels) are text grids in cell_pictures.py.
The icons are tools/gen_icons.py's: the window's among the assets, the browser page's home-screen
icons in web/icons/ (--icons DIR elsewhere), the desktop's in packaging/icons/ (--desktop-icons DIR).
At the end the layout check (layout_check.py) verifies that the pictures fit the console frame.
"""
import argparse
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cell_pictures  # noqa: E402
import chiptune  # noqa: E402
import console_art as art  # noqa: E402
import gen_icons  # noqa: E402
import layout_check  # noqa: E402
from font_metrics import TextMeasurer  # noqa: E402
from png_io import encode_png  # noqa: E402

DEFAULT_OUT = os.path.join(os.path.dirname(HERE), "assets")

IMAGE_DIR = "image"
MAP_DIR = "image/Brick_Vexmo"
SOUND_DIR = "sound"
LEVEL_DIR = "level_map"
FRAME_DIR = "letter_map"
FONT_DIR = "fonts"

TILESET = "lcd_cells.png"
UNLIT_GID, LIT_GID = 1, 2

FONTS = [
    # (source file, Debian package, asset name, licence name)
    ("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "fonts-liberation2",
     "arial.ttf", "LICENSE-arial.txt"),
    ("/usr/share/fonts/truetype/dseg/DSEG14Classic-Regular.ttf", "fonts-dseg",
     "RingMatrix.ttf", "LICENSE-RingMatrix.txt"),
]

# Level maps written base64 + zlib instead of CSV (the loader reads both).
COMPRESSED_LEVELS = {5}


class Writer:
    def __init__(self, root):
        self.root = root
        self.written = []

    def path(self, rel):
        full = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        return full

    def write(self, rel, data):
        with open(self.path(rel), "wb") as f:
            f.write(data)
        self.written.append(rel)

    def copy(self, source, rel):
        self.write(rel, open(source, "rb").read())


# --- tile maps -------------------------------------------------------------------------------

def tmx(layer_name, columns, rows, gids, compressed=False):
    """An orthogonal map of 48 px tiles with the two-tile cell tileset and one tile layer."""
    cell = art.CELL
    if compressed:
        raw = b"".join(struct.pack("<I", g) for g in gids)
        data = ('  <data encoding="base64" compression="zlib">\n   %s\n  </data>\n'
                % base64.b64encode(zlib.compress(raw, 9)).decode("ascii"))
    else:
        lines = []
        for y in range(rows):
            row = ",".join(str(g) for g in gids[y * columns:(y + 1) * columns])
            lines.append(row + ("," if y < rows - 1 else ""))
        data = '  <data encoding="csv">\n%s\n</data>\n' % "\n".join(lines)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<map version="1.10" orientation="orthogonal" renderorder="right-down" width="%d" height="%d" '
            'tilewidth="%d" tileheight="%d" infinite="0" nextlayerid="2" nextobjectid="1">\n'
            ' <tileset firstgid="1" name="lcd_cells" tilewidth="%d" tileheight="%d" tilecount="2" columns="2">\n'
            '  <image source="%s" width="%d" height="%d"/>\n'
            ' </tileset>\n'
            ' <layer id="1" name="%s" width="%d" height="%d">\n'
            '%s'
            ' </layer>\n'
            '</map>\n' % (columns, rows, cell, cell, cell, cell, TILESET, 2 * cell, cell,
                          layer_name, columns, rows, data)).encode("utf-8")


def grid_gids(grid):
    return [LIT_GID if ch == "#" else 0 for row in grid for ch in row]


def write_maps(out):
    tiles = art.cell_tileset().png()
    cols, rows = art.BOARD_COLUMNS, art.BOARD_ROWS
    out.write(os.path.join(MAP_DIR, TILESET), tiles)
    out.write(os.path.join(MAP_DIR, "map.tmx"), tmx("background", cols, rows, [UNLIT_GID] * (cols * rows)))
    pc, pr = art.PREVIEW_COLUMNS, art.PREVIEW_ROWS
    out.write(os.path.join(MAP_DIR, "mini_map.tmx"), tmx("background", pc, pr, [UNLIT_GID] * (pc * pr)))
    out.write(os.path.join(MAP_DIR, "mapVexmo.tmx"), tmx("numLayer", cols, rows, grid_gids(cell_pictures.TITLE)))
    out.write(os.path.join(LEVEL_DIR, TILESET), tiles)
    for n, grid in enumerate(cell_pictures.LEVELS):
        out.write(os.path.join(LEVEL_DIR, "level_%d_map.tmx" % n),
                  tmx("numLayer", cols, rows, grid_gids(grid), compressed=n in COMPRESSED_LEVELS))


# --- pictures --------------------------------------------------------------------------------

def write_pictures(out, layout):
    pictures = {
        "black_square.png": art.lit_cell_picture(),
        "big_rect.png": art.body(layout),
        "small_rect.png": art.screen_frame(layout),
        "Button_181.png": art.like_button(),
        "small_line.png": art.divider(),
        "bg.png": art.panel_background(),
        "move_btn.png": art.move_button(),
        "shoot_btn.png": art.action_button(),
        "sound_on.png": art.sound_on_icon(),
        "sound_off.png": art.sound_off_icon(),
        "coffee.png": art.coffee_icon(),
    }
    for name, canvas in pictures.items():
        expected = art.SIZES.get(name)
        if expected and (canvas.w, canvas.h) != expected:
            raise AssertionError("%s came out %dx%d" % (name, canvas.w, canvas.h))
        out.write(os.path.join(IMAGE_DIR, name), canvas.png())


def write_frames(out):
    cell_pictures.check_pictures()
    for letter in "abcde":
        for i, grid in enumerate(cell_pictures.LETTERS[letter]):
            out.write(os.path.join(FRAME_DIR, "%s_map_%d.png" % (letter, i)), encode_png(*art.board_picture(grid)))
        for i, grid in enumerate(cell_pictures.DEMOS[letter]):
            out.write(os.path.join(FRAME_DIR, "%s_demo_%d.png" % (letter, i)), encode_png(*art.board_picture(grid)))


# --- sounds and fonts ------------------------------------------------------------------------

def write_sounds(out):
    lame = shutil.which("lame")
    if not lame:
        raise SystemExit("gen_assets: lame is needed for the sounds (Debian package lame)")
    with tempfile.TemporaryDirectory() as tmp:
        for name, samples in chiptune.sounds().items():
            wav = os.path.join(tmp, "sound.wav")
            mp3 = os.path.join(tmp, "sound.mp3")
            chiptune.write_wav(wav, samples)
            # Constant bit rate, mono, no ID3 tag: the same input gives the same bytes.
            subprocess.run([lame, "--quiet", "-m", "m", "-b", "128", "--noreplaygain", wav, mp3], check=True)
            out.copy(mp3, os.path.join(SOUND_DIR, name))


def write_fonts(out):
    for source, package, name, licence in FONTS:
        if not os.path.isfile(source):
            raise SystemExit("gen_assets: %s is missing (Debian package %s)" % (source, package))
        out.copy(source, os.path.join(FONT_DIR, name))
        out.copy("/usr/share/doc/%s/copyright" % package, os.path.join(FONT_DIR, licence))


def main(argv=None):
    ap = argparse.ArgumentParser(description="Writes the game's assets.")
    ap.add_argument("--out", default=DEFAULT_OUT, help="asset directory to write (default: %(default)s)")
    ap.add_argument("--preview", metavar="DIR", help="also draw console previews into DIR")
    ap.add_argument("--icons", default=gen_icons.DEFAULT_OUT,
                    help="where the page's home-screen icons go (default: %(default)s)")
    ap.add_argument("--desktop-icons", default=gen_icons.DEFAULT_DESKTOP,
                    help="where the desktop's icon theme goes (default: %(default)s)")
    args = ap.parse_args(argv)
    out = Writer(os.path.abspath(args.out))

    write_fonts(out)
    fonts = {"arial": out.path(os.path.join(FONT_DIR, "arial.ttf")),
             "matrix": out.path(os.path.join(FONT_DIR, "RingMatrix.ttf"))}
    layout, _ = art.design_layout(TextMeasurer().measure, fonts)
    write_pictures(out, layout)
    write_maps(out)
    write_frames(out)
    write_sounds(out)
    out.write(gen_icons.WINDOW_ICON, gen_icons.window_icon())
    gen_icons.write_icons(os.path.abspath(args.icons))
    gen_icons.write_desktop_icons(os.path.abspath(args.desktop_icons))

    assets = layout_check.Assets(out.root)
    problems = layout_check.run_checks(assets, quiet=True)
    for p in problems:
        print("gen_assets: layout problem:", p, file=sys.stderr)
    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        layout_check.preview(assets, args.preview)
    if problems:
        return 1
    print("gen_assets: wrote %d files to %s; layout check passed" % (len(out.written), out.root))
    return 0


if __name__ == "__main__":
    sys.exit(main())
