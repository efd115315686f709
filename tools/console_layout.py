"""Where every element of the console frame lands on a screen of W x H scene units.

The positions follow the frame's layout rules (anchors, formulas and the small-button row) with
the real picture sizes. Rectangles are (left, bottom, right, top) in scene units, y up.
Pictures are authored for a screen 1920 pixels high: content size = pixel size * H / 1920.
"""
import math

TITLE_TEXT = "BRICK \n  GAME"
SMALL_BUTTONS = ("ON/OFF", "MUSIC", "RESET", "S/P")
# Widest texts the panel has to hold at each place (value labels grow with the score).
PANEL_VALUE_SAMPLE = "999999"
FOURTH_CAPTIONS = ("Speed", "Next", "Goal")
# Share of the body's width between its edges and the pad's left edge / the action button's right.
CONTROL_INSET = 0.04
# How far the pad's top and the small buttons stand below the screen frame, in pad heights.
PAD_DROP = 0.2
# The touch area of a small button, as a share of the screen's height (124 px of 1920).
SMALL_HIT_SHARE = 124.0 / 1920.0


class Element:
    def __init__(self, name, rect, picture=None, z=0, scale=1.0, polygon=None):
        self.name = name
        self.rect = rect          # axis-aligned bounds
        self.picture = picture    # image file drawn there, if any
        self.z = z
        self.scale = scale
        self.polygon = polygon    # corners of a rotated element, if rotated

    def __repr__(self):
        return "%s(%.1f, %.1f, %.1f, %.1f)" % ((self.name,) + tuple(self.rect))


def anchored(x, y, w, h, ax, ay):
    left, bottom = x - ax * w, y - ay * h
    return (left, bottom, left + w, bottom + h)


def rotated_label(x, y, w, h, ax, ay, degrees):
    """Corners of a label whose anchor point sits at (x, y), turned clockwise by degrees."""
    rad = -math.radians(degrees)  # clockwise on screen
    c, s = math.cos(rad), math.sin(rad)
    corners = []
    for px, py in ((0, 0), (w, 0), (w, h), (0, h)):
        dx, dy = px - ax * w, py - ay * h
        corners.append((x + dx * c - dy * s, y + dx * s + dy * c))
    xs = [p[0] for p in corners]
    ys = [p[1] for p in corners]
    return corners, (min(xs), min(ys), max(xs), max(ys))


def small_hit_size(H, s, gap):
    """A small button's touch area (centred on it): SMALL_HIT_SHARE of the screen's height
    square, but no wider than nine tenths of the step from one button to the next."""
    side = SMALL_HIT_SHARE * H
    return max(s, min(side, 0.9 * (gap + s))), max(s, side)


def compute(W, H, picture_size, board_tiles, preview_tiles, tile_px, fonts, measure):
    """picture_size(name) -> (px w, px h); board_tiles/preview_tiles: (columns, rows);
    fonts: {'arial': path, 'matrix': path}; measure(path, size, text) -> (w, h).
    Returns (elements by name, layout values)."""
    k = H / 1920.0

    def size(name):
        w, h = picture_size(name)
        return w * k, h * k

    e = {}
    v = {}
    bw, bh = size("big_rect.png")
    bx, by = 0.5 * W - 0.5 * bw, 0.99 * H
    e["body"] = Element("body", anchored(bx, by, bw, bh, 0, 1), "big_rect.png", 100)

    fw, fh = size("small_rect.png")
    fx, fy = bx + 0.49 * bw, by - 0.505 * bh
    e["frame"] = Element("frame", anchored(fx, fy, fw, fh, 0.5, 0.5), "small_rect.png", 101)

    lw, lh = size("Button_181.png")
    e["like"] = Element("like", anchored(0.99 * W, 0.99 * H - bh, lw, lh, 1, 0), "Button_181.png", 10000)

    layer_w, layer_h = board_tiles[0] * tile_px * k, board_tiles[1] * tile_px * k
    layer_x, layer_y = fx - 0.49 * fw, fy
    e["board"] = Element("board", anchored(layer_x, layer_y, layer_w, layer_h, 0, 0.5), None, 1)
    e["title_picture"] = Element("title_picture", e["board"].rect, None, 1)
    v["DeltaX"] = layer_x + 0.5 * layer_w - 0.5 * layer_w
    v["DeltaY"] = layer_y - 0.5 * layer_h

    dw, dh = size("small_line.png")
    line_x, line_y = layer_x + layer_w, fy
    e["divider"] = Element("divider", anchored(line_x, line_y, dw, dh, 0, 0.5), "small_line.png", 2)

    gw, gh = size("bg.png")
    e["panel_bg"] = Element("panel_bg", anchored(line_x + dw, layer_y, gw, gh, 0, 0.5), "bg.png", 0)

    pv_w, pv_h = preview_tiles[0] * tile_px * k, preview_tiles[1] * tile_px * k
    pv_x, pv_y = line_x + dw, layer_y + 0.25 * layer_h
    e["preview"] = Element("preview", anchored(pv_x, pv_y, pv_w, pv_h, 0, 1), None, 1)

    v["Xcb"] = fx + 0.5 * fw + 0.1 * W
    v["Ycb"] = fy - 0.45 * fh
    v["cbd"] = 0.25 * fh
    # The pad and the action button stand inside the body's rim, as far in from either side.
    v["Xs"] = bx + (1 - CONTROL_INSET) * bw
    pw, ph = size("move_btn.png")
    v["Xl"] = bx + CONTROL_INSET * bw
    v["Yu"] = fy - 0.5 * fh - PAD_DROP * ph
    v["Xlb"] = 0.5 * ((fx + 0.5 * fw) + line_x + dw)
    v["Ylb"] = fy + 0.48 * fh
    v["Ylv"] = pv_y - 1.25 * pv_h
    v["Ysound"] = fy - 0.47 * fh
    Xl, Yu = v["Xl"], v["Yu"]

    left_y = Yu - 1.5 * ph
    e["left"] = Element("left", anchored(Xl, left_y, pw, ph, 0, 0.5), "move_btn.png")
    e["right"] = Element("right", anchored(Xl + 2 * pw, left_y, pw, ph, 0, 0.5), "move_btn.png")
    e["up"] = Element("up", anchored(Xl + pw, Yu, pw, ph, 0, 1), "move_btn.png")
    down_y = left_y - ph
    e["down"] = Element("down", anchored(Xl + pw, down_y, pw, ph, 0, 0.5), "move_btn.png")
    sw, sh = size("shoot_btn.png")
    e["action"] = Element("action", anchored(v["Xs"], left_y, sw, sh, 1, 0.5), "shoot_btn.png")

    title_size = 0.5 * ph
    tw, th = measure(fonts["matrix"], title_size, TITLE_TEXT)
    corners, bounds = rotated_label(Xl + 3 * pw, down_y, tw, th, 0.5, 1, -45)
    e["title"] = Element("title", bounds, None, 0, polygon=corners)
    v["title_font"] = title_size

    s = picture_size("move_btn.png")[0] * k * 0.4
    d = Xl + 2 * pw
    edge = v["Xs"]
    gap = ((edge - d) - 4 * s) * 0.25
    v["small_size"] = s
    v["small_gap"] = gap
    for i, caption in enumerate(SMALL_BUTTONS):
        x = d + gap + i * (gap + s)
        e["btn_" + caption] = Element("btn_" + caption, anchored(x, Yu, s, 0.4 * ph, 0, 1),
                                      "move_btn.png", 0, 0.4)
        cw, ch = measure(fonts["arial"], 0.38 * s, caption)
        e["cap_" + caption] = Element("cap_" + caption, anchored(x + 0.5 * s, Yu - 1.1 * s, cw, ch, 0.5, 1))
        hw, hh = small_hit_size(H, s, gap)
        block_bottom = e["cap_" + caption].rect[1]
        e["hit_" + caption] = Element("hit_" + caption, anchored(x + 0.5 * s, 0.5 * (Yu + block_bottom), hw, hh,
                                                                 0.5, 0.5))
    v["caption_font"] = 0.38 * s

    fs = 0.035 * W
    v["font_size"] = fs
    Xlb = v["Xlb"]

    def label(name, text, x, y):
        w, h = measure(fonts["arial"], fs, text)
        e[name] = Element(name, anchored(x, y, w, h, 0.5, 1))
        return e[name]

    def top(name):
        return e[name].rect[3]

    def height(name):
        return e[name].rect[3] - e[name].rect[1]

    label("Score", "Score", Xlb, v["Ylb"])
    label("Hi-Score", "Hi-Score", Xlb, top("Score") - 2.5 * height("Score"))
    label("Level", "Level", Xlb, v["Ylv"])
    label("score_value", PANEL_VALUE_SAMPLE, Xlb, top("Score") - 1.1 * height("Score"))
    label("hiscore_value", PANEL_VALUE_SAMPLE, Xlb, top("Hi-Score") - 1.1 * height("Hi-Score"))
    label("level_value", "9", Xlb, top("Level") - 1.1 * height("Level"))
    widest = max(FOURTH_CAPTIONS, key=lambda t: measure(fonts["arial"], fs, t)[0])
    label("Speed", widest, Xlb, top("level_value") - 2.2 * height("level_value"))
    label("speed_value", "100%", Xlb, top("Speed") - 1.1 * height("Speed"))

    iw, ih = size("sound_on.png")
    e["sound"] = Element("sound", anchored(Xlb, v["Ysound"], iw, ih, 0.5, 0), "sound_on.png")
    cw, ch = size("coffee.png")
    e["pause"] = Element("pause", anchored(Xlb, v["Ysound"] + 1.25 * ih, cw, ch, 0.5, 0), "coffee.png")
    return e, v
