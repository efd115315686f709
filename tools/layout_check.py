"""Checks that the console's pictures fit the frame's layout rules, and draws a preview.

For 1080x1920, 720x1280 and 1440x2560 it computes every frame element's rectangle from the
layout formulas and the real picture sizes, and asserts:
- every element lies inside the screen, and the body's top edge is at 0.99 H;
- the board, divider, panel background, preview, panel labels and icons lie inside the screen
  frame's transparent window, side by side without overlapping;
- the pad, the action button, the small buttons and their captions lie below the screen frame
  and inside the body, and none of them (nor the turned title) overlaps another;
- the like button covers none of them.
At 1080x1920 it also checks pixel by pixel that the body and the screen frame (drawn above
everything but the like button) are transparent wherever something is drawn beneath them.

    python3 tools/layout_check.py [--assets DIR] [--preview [OUT_DIR]]

--preview writes console_title.png and console_game_d.png (the whole console at 1080x1920, with
the title picture or a letter and demo frame on the board) into OUT_DIR or a temporary folder.
"""
import argparse
import math
import os
import sys
import tempfile
import xml.etree.ElementTree as ET

import console_layout
from font_metrics import TextMeasurer
from png_io import encode_png, png_size, read_png

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_ASSETS = os.path.join(os.path.dirname(HERE), "assets")
SEARCH_DIRS = ["image", "image/Brick_Vexmo", "image/3x", "sound", "level_map", "letter_map", "fonts"]
SCREENS = [(1080, 1920), (720, 1280), (1440, 2560)]
EPS = 1e-6
BACKGROUND_TOP = (41, 92, 237)
BACKGROUND_BOTTOM = (103, 140, 249)
# Beneath the body and frame: below this alpha a pixel counts as see-through.
CLEAR_ALPHA = 12
# The body picture's outline: corner radius and height in its pixels; what is drawn on the body
# keeps this far (pixels of a 1920 high screen) from its edge.
BODY_RADIUS, BODY_PIXELS_HIGH = 70.0, 1896.0
BODY_MARGIN = 20.0
# The phone the touch areas are measured on: 390 points wide, so the console is 390 x 693.
PHONE_HEIGHT = 693.0


class Assets:
    def __init__(self, root):
        self.root = root

    def path(self, name):
        for d in SEARCH_DIRS + [""]:
            p = os.path.join(self.root, d, name)
            if os.path.isfile(p):
                return p
        raise FileNotFoundError("asset %s not found under %s" % (name, self.root))

    def tmx_layer(self, map_name, layer_name):
        """(columns, rows, tile w, tile h, gids, tileset images by first gid) of a CSV layer."""
        path = self.path(map_name)
        root = ET.parse(path).getroot()
        tilesets = {}
        for ts in root.findall("tileset"):
            img = ts.find("image")
            tilesets[int(ts.get("firstgid"))] = (os.path.join(os.path.dirname(path), img.get("source")),
                                                 int(ts.get("tilewidth")), int(ts.get("tileheight")))
        for layer in root.findall("layer"):
            if layer.get("name") == layer_name:
                data = layer.find("data")
                gids = None
                if data.get("encoding") == "csv":
                    gids = [int(v) for v in data.text.replace("\n", "").split(",") if v.strip()]
                return (int(layer.get("width")), int(layer.get("height")), int(root.get("tilewidth")),
                        int(root.get("tileheight")), gids, tilesets)
        raise ValueError("%s has no layer %s" % (map_name, layer_name))


def fonts_of(assets):
    return {"arial": assets.path("fonts/arial.ttf"), "matrix": assets.path("fonts/RingMatrix.ttf")}


def layout_for(assets, measure, W, H):
    board = assets.tmx_layer("map.tmx", "background")
    preview = assets.tmx_layer("mini_map.tmx", "background")
    return console_layout.compute(W, H, lambda n: png_size(assets.path(n)), board[:2], preview[:2],
                                  board[2], fonts_of(assets), measure.measure)


# --- geometry --------------------------------------------------------------------------------

def inside(inner, outer, tol=EPS):
    return (inner[0] >= outer[0] - tol and inner[1] >= outer[1] - tol and
            inner[2] <= outer[2] + tol and inner[3] <= outer[3] + tol)


def overlap(a, b):
    return a[0] < b[2] - EPS and b[0] < a[2] - EPS and a[1] < b[3] - EPS and b[1] < a[3] - EPS


def corners(el):
    if el.polygon:
        return el.polygon
    l, b, r, t = el.rect
    return [(l, b), (r, b), (r, t), (l, t)]


def shapes_overlap(a, b):
    """Separating-axis test on the elements' (possibly turned) rectangles."""
    pa, pb = corners(a), corners(b)
    for poly in (pa, pb):
        for i in range(len(poly)):
            x0, y0 = poly[i]
            x1, y1 = poly[(i + 1) % len(poly)]
            ax, ay = y0 - y1, x1 - x0
            da = [px * ax + py * ay for px, py in pa]
            db = [px * ax + py * ay for px, py in pb]
            if max(da) <= min(db) + EPS or max(db) <= min(da) + EPS:
                return False
    return True


def window_rect(assets, frame_el):
    """The transparent window of the screen frame picture, in scene units."""
    w, h, px = read_png(assets.path("small_rect.png"))
    cx, cy = w // 2, h // 2
    if px[(cy * w + cx) * 4 + 3] != 0:
        raise AssertionError("the screen frame is not transparent in its middle")
    x0 = cx
    while x0 > 0 and px[(cy * w + x0 - 1) * 4 + 3] == 0:
        x0 -= 1
    x1 = cx
    while x1 < w and px[(cy * w + x1) * 4 + 3] == 0:
        x1 += 1
    y0 = cy
    while y0 > 0 and px[((y0 - 1) * w + cx) * 4 + 3] == 0:
        y0 -= 1
    y1 = cy
    while y1 < h and px[(y1 * w + cx) * 4 + 3] == 0:
        y1 += 1
    l, b, r, t = frame_el.rect
    sx, sy = (r - l) / w, (t - b) / h
    return (l + x0 * sx, t - y1 * sy, l + x1 * sx, t - y0 * sy)


# --- ink -----------------------------------------------------------------------------------

_INK = {}


def _ink_of(assets, picture):
    """The pixels of a picture that show: (w, h, [(x, y), ...]) with y down."""
    if picture not in _INK:
        w, h, px = read_png(assets.path(picture))
        pts = [(x, y) for y in range(h) for x in range(w) if px[(y * w + x) * 4 + 3] > CLEAR_ALPHA]
        _INK[picture] = (w, h, pts)
    return _INK[picture]


def ink_points(assets, el):
    """Scene points of what an element shows: its picture's visible pixels, a turned label's
    corners, or a label's box corners."""
    if el.picture:
        w, h, pts = _ink_of(assets, el.picture)
        l, b, r, t = el.rect
        sx, sy = (r - l) / w, (t - b) / h
        return [(l + (x + 0.5) * sx, t - (y + 0.5) * sy) for x, y in pts]
    return corners(el)


def ink_rect(assets, el):
    pts = ink_points(assets, el)
    xs = [p[0] for p in pts]
    ys = [p[1] for p in pts]
    return (min(xs), min(ys), max(xs), max(ys))


def ink_element(assets, el):
    """The element cut down to what shows of it (a picture to its visible pixels' bounds)."""
    if not el.picture:
        return el
    return console_layout.Element(el.name, ink_rect(assets, el), el.picture, el.z, el.scale)


def ink_outside_body(assets, e, name, margin):
    """The first point of an element's ink closer than margin to the body's rounded outline
    (or outside it), or None."""
    l, b, r, t = e["body"].rect
    k = (t - b) / BODY_PIXELS_HIGH
    radius = BODY_RADIUS * k
    l, b, r, t = l + margin, b + margin, r - margin, t - margin
    rr = max(0.0, radius - margin)
    for x, y in ink_points(assets, e[name]):
        if not (l <= x <= r and b <= y <= t):
            return "(%.1f, %.1f)" % (x, y)
        cx = min(max(x, l + rr), r - rr)
        cy = min(max(y, b + rr), t - rr)
        if math.hypot(x - cx, y - cy) > rr + EPS:
            return "(%.1f, %.1f)" % (x, y)
    return None


# --- the rules -------------------------------------------------------------------------------

WINDOW_PARTS = ["board", "divider", "panel_bg", "preview", "Score", "Hi-Score", "Level", "score_value",
                "hiscore_value", "level_value", "Speed", "speed_value", "sound", "pause"]
PANEL_PARTS = ["Score", "score_value", "Hi-Score", "hiscore_value", "preview", "Level", "level_value",
               "Speed", "speed_value", "pause", "sound"]
CONTROLS = ["left", "right", "up", "down", "action"] + \
    ["btn_" + c for c in console_layout.SMALL_BUTTONS] + ["cap_" + c for c in console_layout.SMALL_BUTTONS]


def check_screen(assets, measure, W, H):
    e, v = layout_for(assets, measure, W, H)
    problems = []

    def need(ok, text):
        if not ok:
            problems.append("%dx%d: %s" % (W, H, text))

    screen = (0, 0, W, H)
    for name, el in e.items():
        need(inside(el.rect, screen), "%r is not inside the screen" % el)
    need(abs(e["body"].rect[3] - 0.99 * H) < 1e-3, "the body's top edge is not at 0.99 H")
    window = window_rect(assets, e["frame"])
    # One pixel of the window's edge may be covered by the frame.
    edge = 1.5 * H / 1920.0
    for name in WINDOW_PARTS:
        need(inside(e[name].rect, window, edge), "%r is not inside the screen window %s" % (e[name], window))
    need(not overlap(e["board"].rect, e["divider"].rect), "board and divider overlap")
    need(not overlap(e["divider"].rect, e["panel_bg"].rect), "divider and panel overlap")
    for name in PANEL_PARTS:
        need(inside(e[name].rect, e["panel_bg"].rect), "%r is not inside the panel" % e[name])
    for i, a in enumerate(PANEL_PARTS):
        for b in PANEL_PARTS[i + 1:]:
            need(not overlap(e[a].rect, e[b].rect), "%r and %r overlap" % (e[a], e[b]))
    frame_bottom = e["frame"].rect[1]
    for name in CONTROLS + ["title"]:
        need(e[name].rect[3] <= frame_bottom + EPS, "%r is not below the screen frame" % e[name])
    for name in CONTROLS + ["title", "like"]:
        outside = ink_outside_body(assets, e, name, BODY_MARGIN * H / 1920.0)
        need(not outside, "%r comes within %.0f px of the body's edge or beyond it at %s"
             % (e[name], BODY_MARGIN, outside))
    # Readable captions: at least 9 px at 540x960, and as large on every other screen.
    need(v["caption_font"] >= 9.0 * H / 960.0 - EPS, "the small buttons' captions are %.1f px, under %.1f"
         % (v["caption_font"], 9.0 * H / 960.0))
    # Touch areas of the small buttons: at least 44 points on a 360 x 640 phone; apart from each
    # other and from the other buttons.
    hits = ["hit_" + c for c in console_layout.SMALL_BUTTONS]
    for name in hits:
        l, b, r, t = e[name].rect
        need(min(r - l, t - b) * PHONE_HEIGHT / H >= 44 - EPS, "%r is under 44 points on a phone" % e[name])
        need(inside(e[name].rect, screen), "%r is not inside the screen" % e[name])
        need(b >= e["frame"].rect[1] - EPS or t <= e["board"].rect[1] + EPS, "%r reaches the board" % e[name])
        for other in ["left", "right", "up", "down", "action", "like"]:
            need(not any(l < x < r and b < y < t for x, y in ink_points(assets, e[other])),
                 "%r covers some of %r" % (e[name], e[other]))
    for i, a in enumerate(hits):
        for b in hits[i + 1:]:
            need(not overlap(e[a].rect, e[b].rect), "%r and %r overlap" % (e[a], e[b]))
    # What shows of each control (a picture's visible pixels) overlaps no other.
    parts = CONTROLS + ["title"]
    for i, a in enumerate(parts):
        for b in parts[i + 1:]:
            need(not shapes_overlap(ink_element(assets, e[a]), ink_element(assets, e[b])),
                 "%r and %r overlap" % (e[a], e[b]))
    for name in parts:
        need(not shapes_overlap(ink_element(assets, e["like"]), ink_element(assets, e[name])),
             "the like button covers %r" % e[name])
    need(abs(e["action"].rect[2] - v["Xs"]) < 1e-3, "the action button's right edge is not at Xs")
    need(abs(v["font_size"] - 0.035 * W) < 1e-6, "panel font size")
    return e, v, problems


def _sampler(assets, el):
    """Alpha of an element at a scene point, or None when the element draws no picture there."""
    if el.picture:
        w, h, px = read_png(assets.path(el.picture))
        l, b, r, t = el.rect

        def alpha(X, Y):
            ix = int((X - l) / (r - l) * w)
            iy = int((t - Y) / (t - b) * h)
            if 0 <= ix < w and 0 <= iy < h:
                return px[(iy * w + ix) * 4 + 3]
            return 0
        return alpha
    if el.polygon:
        poly = el.polygon

        def alpha(X, Y):
            inside_poly = False
            for i in range(len(poly)):
                (x0, y0), (x1, y1) = poly[i], poly[(i + 1) % len(poly)]
                if (y0 > Y) != (y1 > Y) and X < x0 + (Y - y0) * (x1 - x0) / (y1 - y0):
                    inside_poly = not inside_poly
            return 255 if inside_poly else 0
        return alpha
    return lambda X, Y: 255


def check_cover(assets, e, cover_name, names, inset=0.0):
    """The picture of cover_name must be see-through wherever one of names draws (but for a
    border of inset scene units, which the cover may hide)."""
    cover = e[cover_name]
    cw, ch, cpx = read_png(assets.path(cover.picture))
    l, b, r, t = cover.rect
    problems = []
    for name in names:
        el = e[name]
        alpha = _sampler(assets, el)
        x0, y0, x1, y1 = el.rect
        x0, y0, x1, y1 = x0 + inset, y0 + inset, x1 - inset, y1 - inset
        hits = 0
        for Y in range(int(math.floor(y0)), int(math.ceil(y1))):
            for X in range(int(math.floor(x0)), int(math.ceil(x1))):
                px, py = X + 0.5, Y + 0.5
                if not (x0 <= px < x1 and y0 <= py < y1) or alpha(px, py) <= CLEAR_ALPHA:
                    continue
                ix = int((px - l) / (r - l) * cw)
                iy = int((t - py) / (t - b) * ch)
                if 0 <= ix < cw and 0 <= iy < ch and cpx[(iy * cw + ix) * 4 + 3] > CLEAR_ALPHA:
                    hits += 1
        if hits:
            problems.append("%s covers %d pixels of %r" % (cover.picture, hits, el))
    return problems


def run_checks(assets, quiet=False):
    measure = TextMeasurer()
    problems = []
    for W, H in SCREENS:
        e, v, p = check_screen(assets, measure, W, H)
        problems += p
        if (W, H) == (1080, 1920):
            under_body = WINDOW_PARTS + CONTROLS + ["title"]
            problems += check_cover(assets, e, "body", under_body)
            problems += check_cover(assets, e, "frame", WINDOW_PARTS, inset=1.5)
            if not quiet:
                report(e, v)
    return problems


def report(e, v):
    print("layout at 1080x1920 (left, bottom, right, top; y up):")
    for name in ["body", "frame", "board", "divider", "panel_bg", "preview", "left", "up", "right", "down",
                 "action", "title"] + ["btn_" + c for c in console_layout.SMALL_BUTTONS] + ["like"]:
        print("  %-12s %s" % (name, ", ".join("%.1f" % c for c in e[name].rect)))
    print("  values: " + ", ".join("%s=%.2f" % (k, v[k]) for k in sorted(v)))


# --- preview ---------------------------------------------------------------------------------

class Screen:
    def __init__(self, W, H):
        self.W, self.H = W, H
        self.px = bytearray(W * H * 3)

    def gradient(self, top, bottom):
        for row in range(self.H):
            t = row / (self.H - 1)
            c = bytes(int(round(a + (b - a) * t)) for a, b in zip(top, bottom))
            self.px[row * self.W * 3:(row + 1) * self.W * 3] = c * self.W

    def put(self, X, row, r, g, b, a):
        if 0 <= X < self.W and 0 <= row < self.H and a:
            i = (row * self.W + X) * 3
            p = self.px
            if a == 255:
                p[i], p[i + 1], p[i + 2] = r, g, b
            else:
                k = 255 - a
                p[i] = (r * a + p[i] * k) // 255
                p[i + 1] = (g * a + p[i + 1] * k) // 255
                p[i + 2] = (b * a + p[i + 2] * k) // 255

    def image(self, pic, rect, supersample=1):
        """Draws a picture (w, h, rgba) stretched over a scene rectangle."""
        w, h, px = pic
        l, b, r, t = rect
        for row in range(max(0, int(self.H - t)), min(self.H, int(math.ceil(self.H - b)))):
            Y = self.H - row - 0.5
            for X in range(max(0, int(l)), min(self.W, int(math.ceil(r)))):
                acc = [0, 0, 0, 0]
                n = supersample * supersample
                for sy in range(supersample):
                    for sx in range(supersample):
                        xx = X + (sx + 0.5) / supersample
                        yy = Y - 0.5 + (sy + 0.5) / supersample
                        ix = int((xx - l) / (r - l) * w)
                        iy = int((t - yy) / (t - b) * h)
                        if 0 <= ix < w and 0 <= iy < h:
                            j = (iy * w + ix) * 4
                            a = px[j + 3]
                            acc[0] += px[j] * a
                            acc[1] += px[j + 1] * a
                            acc[2] += px[j + 2] * a
                            acc[3] += a
                if acc[3]:
                    self.put(X, row, acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], acc[3] // n)

    def text(self, measure, font, size, text, el, colour, degrees=0.0):
        """Draws a label's lines (left-aligned) into its box, turned about its anchor if asked."""
        lines = text.split("\n")
        skip = measure.line_skip(font, size)
        rendered = [measure.render_line(font, size, line, colour + (255,)) for line in lines]
        if not any(rendered):
            return
        if not degrees:
            l, b, r, t = el.rect
            for n, img in enumerate(rendered):
                if img:
                    self.image(img, (l, t - n * skip - img[1], l + img[0], t - n * skip))
            return
        poly = el.polygon  # corners: box bottom-left, bottom-right, top-right, top-left
        (blx, bly), (brx, bry), _, (tlx, tly) = poly
        box_w = math.hypot(brx - blx, bry - bly)
        box_h = math.hypot(tlx - blx, tly - bly)
        ux, uy = (brx - blx) / box_w, (bry - bly) / box_w   # along the text
        vx, vy = (tlx - blx) / box_h, (tly - bly) / box_h   # up the text
        l, b, r, t = el.rect
        for row in range(max(0, int(self.H - t)), min(self.H, int(math.ceil(self.H - b)))):
            Y = self.H - row - 0.5
            for X in range(max(0, int(l)), min(self.W, int(math.ceil(r)))):
                dx, dy = X + 0.5 - tlx, Y - tly
                along = dx * ux + dy * uy
                down = -(dx * vx + dy * vy)
                n = int(down // skip)
                if 0 <= n < len(rendered) and rendered[n]:
                    w, h, px = rendered[n]
                    ix, iy = int(along), int(down - n * skip)
                    if 0 <= ix < w and 0 <= iy < h:
                        j = (iy * w + ix) * 4
                        self.put(X, row, px[j], px[j + 1], px[j + 2], px[j + 3])

    def save(self, path):
        rgba = bytearray(self.W * self.H * 4)
        rgba[0::4], rgba[1::4], rgba[2::4] = self.px[0::3], self.px[1::3], self.px[2::3]
        rgba[3::4] = b"\xff" * (self.W * self.H)
        with open(path, "wb") as f:
            f.write(encode_png(self.W, self.H, rgba))


def _tile_picture(tilesets, gid):
    first = max(g for g in tilesets if g <= gid)
    path, tw, th = tilesets[first]
    w, h, px = read_png(path)
    index = gid - first
    cols = w // tw
    x0, y0 = (index % cols) * tw, (index // cols) * th
    out = bytearray(tw * th * 4)
    for y in range(th):
        out[y * tw * 4:(y + 1) * tw * 4] = px[((y0 + y) * w + x0) * 4:((y0 + y) * w + x0 + tw) * 4]
    return tw, th, out


def draw_layer(screen, assets, map_name, layer_name, rect):
    cols, rows, tw, th, gids, tilesets = assets.tmx_layer(map_name, layer_name)
    l, b, r, t = rect
    cw, ch = (r - l) / cols, (t - b) / rows
    cache = {}
    for n, gid in enumerate(gids):
        if gid:
            if gid not in cache:
                cache[gid] = _tile_picture(tilesets, gid)
            x, y = n % cols, n // cols
            screen.image(cache[gid], (l + x * cw, t - (y + 1) * ch, l + (x + 1) * cw, t - y * ch))


def preview(assets, out_dir):
    measure = TextMeasurer()
    W, H = 1080, 1920
    e, v = layout_for(assets, measure, W, H)
    fonts = fonts_of(assets)
    pics = {}

    def pic(name):
        if name not in pics:
            pics[name] = read_png(assets.path(name))
        return pics[name]

    for variant in ("title", "game_d"):
        s = Screen(W, H)
        s.gradient(BACKGROUND_TOP, BACKGROUND_BOTTOM)
        s.image(pic("bg.png"), e["panel_bg"].rect)
        for name in ("left", "right", "up", "down", "action"):
            s.image(pic(e[name].picture), e[name].rect)
        s.text(measure, fonts["matrix"], v["title_font"], console_layout.TITLE_TEXT, e["title"], (255, 255, 255), -45)
        for cap in console_layout.SMALL_BUTTONS:
            s.image(pic("move_btn.png"), e["btn_" + cap].rect, supersample=3)
            s.text(measure, fonts["arial"], v["caption_font"], cap, e["cap_" + cap], (255, 255, 255))
        values = {"score_value": "1250", "hiscore_value": "9870", "level_value": "3", "speed_value": "5"}
        for name in ("Score", "Hi-Score", "Level", "Speed", "score_value", "hiscore_value", "level_value",
                     "speed_value"):
            text = values.get(name, name)
            x = (e[name].rect[0] + e[name].rect[2]) / 2.0
            w, h = measure.measure(fonts["arial"], v["font_size"], text)
            el = console_layout.Element(name, (x - w / 2.0, e[name].rect[3] - h, x + w / 2.0, e[name].rect[3]))
            s.text(measure, fonts["arial"], v["font_size"], text, el, (0, 0, 0))
        s.image(pic("sound_on.png"), e["sound"].rect)
        s.image(pic("coffee.png"), e["pause"].rect)
        draw_layer(s, assets, "map.tmx", "background", e["board"].rect)
        draw_layer(s, assets, "mini_map.tmx", "background", e["preview"].rect)
        if variant == "title":
            draw_layer(s, assets, "mapVexmo.tmx", "numLayer", e["board"].rect)
        else:
            s.image(pic("d_map_5.png"), e["board"].rect)
            s.image(pic("d_demo_2.png"), e["board"].rect)
            l, b, r, t = e["preview"].rect
            cell = (r - l) / 4
            for i in range(3):
                s.image(pic("black_square.png"), (l + i * cell, b, l + (i + 1) * cell, b + cell))
        s.image(pic("small_line.png"), e["divider"].rect)
        s.image(pic("big_rect.png"), e["body"].rect)
        s.image(pic("small_rect.png"), e["frame"].rect)
        s.image(pic("Button_181.png"), e["like"].rect)
        path = os.path.join(out_dir, "console_%s.png" % variant)
        s.save(path)
        print("preview written to", path)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--assets", default=DEFAULT_ASSETS)
    ap.add_argument("--preview", metavar="OUT_DIR", nargs="?", const="",
                    help="draw previews into OUT_DIR (a new temporary folder if none is given)")
    ap.add_argument("--quiet", action="store_true")
    args = ap.parse_args(argv)
    assets = Assets(args.assets)
    problems = run_checks(assets, args.quiet)
    for p in problems:
        print("layout problem:", p, file=sys.stderr)
    if args.preview is not None:
        out_dir = args.preview or tempfile.mkdtemp(prefix="vexmo-preview-")
        os.makedirs(out_dir, exist_ok=True)
        preview(assets, out_dir)
    if problems:
        return 1
    if not args.quiet:
        print("layout check passed for " + ", ".join("%dx%d" % s for s in SCREENS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
