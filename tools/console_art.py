"""The console's pictures: body, screen frame, buttons, icons and the LCD cells.

Everything is authored for a screen 1920 pixels high (1080 x 1920 at content scale 1). The body
and the screen frame are drawn above the buttons, labels and board, so both stay transparent
wherever one of those sits: the body's plastic colour is the scene's blue gradient seen through
it, and the body only adds its rim, the screen plate, the logo and the speaker grille.
"""
import math

import console_layout
import paint
from paint import Canvas

CELL = 48
BOARD_COLUMNS, BOARD_ROWS = 10, 20
PREVIEW_COLUMNS, PREVIEW_ROWS = 5, 4

LCD = (158, 173, 134)        # the screen
UNLIT = (145, 159, 122)      # an unlit cell, faintly visible
LIT = (24, 28, 20)           # a lit cell
DIVIDER = (74, 82, 62)

BEZEL = (30, 32, 38)
BEZEL_EDGE = (78, 82, 94)
BEZEL_SHADOW = (12, 12, 15)
PLATE_TOP = (72, 76, 90)
PLATE_BOTTOM = (54, 57, 68)
RIM = (16, 32, 104)
GRILLE = (22, 44, 128)

# Picture sizes in pixels; the layout formulas place them (see console_layout).
SIZES = {
    "big_rect.png": (1000, 1896),
    "small_rect.png": (750, 980),
    "Button_181.png": (176, 130),
    "small_line.png": (4, BOARD_ROWS * CELL),
    "bg.png": (245, BOARD_ROWS * CELL),
    "move_btn.png": (120, 100),
    "shoot_btn.png": (160, 200),
    "sound_on.png": (48, 48),
    "sound_off.png": (48, 48),
    "coffee.png": (48, 48),
}

# Square-in-square cell: 3 px margin, 5 px outer ring, 4 px gap, 24 px inner square.
CELL_MARGIN, CELL_RING, CELL_GAP = 3, 5, 4


def design_layout(measure, fonts):
    """The frame's layout on the design screen (1080 x 1920, scale 1)."""
    return console_layout.compute(1080, 1920, lambda n: SIZES[n], (BOARD_COLUMNS, BOARD_ROWS),
                                  (PREVIEW_COLUMNS, PREVIEW_ROWS), CELL, fonts, measure)


# --- cells -----------------------------------------------------------------------------------

def _cell_pattern(canvas, left, colour):
    m, r, g = CELL_MARGIN, CELL_RING, CELL_GAP
    for y in range(CELL):
        for x in range(CELL):
            outer = m <= x < CELL - m and m <= y < CELL - m
            hole = m + r <= x < CELL - m - r and m + r <= y < CELL - m - r
            inner = m + r + g <= x < CELL - m - r - g and m + r + g <= y < CELL - m - r - g
            if (outer and not hole) or inner:
                canvas.set(left + x, y, colour[0] / 255.0, colour[1] / 255.0, colour[2] / 255.0, 1.0)


def unlit_cell(canvas, left):
    for y in range(CELL):
        for x in range(CELL):
            canvas.set(left + x, y, LCD[0] / 255.0, LCD[1] / 255.0, LCD[2] / 255.0, 1.0)
    _cell_pattern(canvas, left, UNLIT)


def lit_cell_picture():
    """"black_square.png": one lit cell, opaque squares on a transparent ground."""
    c = Canvas(CELL, CELL)
    _cell_pattern(c, 0, LIT)
    return c


def cell_tileset():
    """Tile 1: an unlit cell (opaque, with the screen colour); tile 2: a lit cell."""
    c = Canvas(2 * CELL, CELL)
    unlit_cell(c, 0)
    _cell_pattern(c, CELL, LIT)
    return c


_LIT_ROWS = []


def _lit_cell_rows():
    """The lit cell as 48 rows of RGBA bytes."""
    if not _LIT_ROWS:
        _LIT_ROWS.extend(bytes(r) for r in _rows_of(lit_cell_picture()))
    return _LIT_ROWS


def _rows_of(canvas):
    data = canvas.rgba_bytes()
    stride = canvas.w * 4
    return [data[y * stride:(y + 1) * stride] for y in range(canvas.h)]


def board_picture(grid):
    """A board-sized picture of lit cells on a transparent ground (letter and demo frames):
    (width, height, rgba bytes)."""
    cell_rows = _lit_cell_rows()
    empty = bytes(CELL * 4)
    out = bytearray()
    for row in grid:
        for line in cell_rows:
            out += b"".join(line if ch == "#" else empty for ch in row)
    return BOARD_COLUMNS * CELL, BOARD_ROWS * CELL, bytes(out)


# --- screen parts ----------------------------------------------------------------------------

def _solid(size, colour):
    w, h = size
    c = Canvas(w, h)
    c.fill(paint.rect(0, 0, w, h), colour)
    return c


def panel_background():
    return _solid(SIZES["bg.png"], LCD)


def divider():
    """Two dark pixel columns between two of the screen colour."""
    w, h = SIZES["small_line.png"]
    c = _solid((w, h), LCD)
    c.fill(paint.rect(1, 0, w - 1, h), DIVIDER)
    return c


def _window_in(layout, origin_left, origin_top):
    """The screen window (board, divider and panel) in a picture's pixel coordinates."""
    board = layout["board"].rect
    panel = layout["panel_bg"].rect
    return (board[0] - origin_left, origin_top - board[3], panel[2] - origin_left, origin_top - board[1])


def screen_frame(layout):
    """"small_rect.png": a dark bezel around a transparent window."""
    w, h = SIZES["small_rect.png"]
    frame = layout["frame"].rect
    x0, y0, x1, y1 = _window_in(layout, frame[0], frame[3])
    # Cover one pixel of the window's edge so that no gap shows at fractional positions.
    x0, y0, x1, y1 = x0 + 1, y0 + 1, x1 - 1, y1 - 1
    c = Canvas(w, h)
    hole = paint.rect(x0, y0, x1, y1)
    outer = paint.rect(0, 0, w, h, 9)
    c.fill(paint.subtract(outer, hole), lambda x, y: paint.mix(BEZEL_EDGE, BEZEL, (y / h) * 0.6 + 0.4))
    c.fill(paint.subtract(paint.rect(1.5, 1.5, w - 1.5, h - 1.5, 8), hole), BEZEL)
    c.fill(paint.subtract(paint.rect(x0 - 3, y0 - 3, x1 + 3, y1 + 3, 2), hole), BEZEL_SHADOW)
    return c


# --- body ------------------------------------------------------------------------------------

PIXEL_FONT = {
    "A": ".###.#...##...#######...##...##...#", "B": "####.#...##...#####.#...##...#####.",
    "C": ".###.#...##....#....#....#...#.###.", "D": "####.#...##...##...##...##...#####.",
    "E": "######....#....####.#....#....#####", "G": ".###.#...##....#.####...##...#.###.",
    "I": ".###...#....#....#....#....#...###.", "K": "#...##..#.#.#..##...#.#..#..#.#...#",
    "L": "#....#....#....#....#....#....#####", "M": "#...###.###.#.##...##...##...##...#",
    "N": "#...###..##.#.##..###...##...##...#", "O": ".###.#...##...##...##...##...#.###.",
    "P": "####.#...##...#####.#....#....#....", "R": "####.#...##...#####.#.#..#..#.#...#",
    "S": ".####.....#.....###.....#....#####.", "T": "#####..#....#....#....#....#....#..",
    "U": "#...##...##...##...##...##...#.###.", "V": "#...##...##...##...##...#.#.#...#..",
    "W": "#...##...##...##.#.##.#.###.###...#", "X": "#...##...#.#.#...#...#.#.#...##...#",
    "0": ".###.#...##..###.#.###..##...#.###.", "1": "..#...##....#....#....#....#...###.",
    "2": ".###.#...#....#...#...#...#...#####", "5": "######....####.....#....##...#.###.", "x": "..........#...#.#.#...#...#.#.#...#",
    " ": "." * 35, "-": "." * 15 + ".###." + "." * 15,
}


assert all(len(p) == 35 for p in PIXEL_FONT.values())


def _pixel_text_width(text, pitch):
    return len(text) * 6 * pitch - pitch


def pixel_text(canvas, text, left, top, pitch, dot, colour, round_dots=True):
    """Writes text in a 5 x 7 dot font: pitch = pixels per dot, dot = dot size."""
    for i, ch in enumerate(text):
        pattern = PIXEL_FONT[ch]
        for n, bit in enumerate(pattern):
            if bit != "#":
                continue
            cx = left + (i * 6 + n % 5) * pitch + pitch / 2.0
            cy = top + (n // 5) * pitch + pitch / 2.0
            if round_dots:
                shape = paint.circle(cx, cy, dot / 2.0)
            else:
                shape = paint.rect(cx - dot / 2.0, cy - dot / 2.0, cx + dot / 2.0, cy + dot / 2.0)
            canvas.fill(shape, colour, (cx - pitch, cy - pitch, cx + pitch, cy + pitch))


def _corner_box(x0, y0, x1, y1, r_tl, r_tr, r_br, r_bl):
    """A rectangle whose four corners have their own radii (y down)."""
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hw, hh = (x1 - x0) / 2.0, (y1 - y0) / 2.0

    def sdf(x, y):
        if x < cx:
            r = r_tl if y < cy else r_bl
        else:
            r = r_tr if y < cy else r_br
        qx = abs(x - cx) - hw + r
        qy = abs(y - cy) - hh + r
        ox, oy = max(qx, 0.0), max(qy, 0.0)
        return math.hypot(ox, oy) + min(max(qx, qy), 0.0) - r
    return sdf


def body(layout):
    """"big_rect.png": the console's outline, screen plate, logo and speaker grille."""
    w, h = SIZES["big_rect.png"]
    b = layout["body"].rect
    left, top = b[0], b[3]

    def local(rect):
        return (rect[0] - left, top - rect[3], rect[2] - left, top - rect[1])

    c = Canvas(w, h)
    radius = 70.0
    outline = paint.rect(0, 0, w, h, radius)
    edge_bands = [(0, 0, w, 80), (0, h - 80, w, h), (0, 80, 80, h - 80), (w - 80, 80, w, h - 80)]

    # A soft gloss over the top of the shell, above the screen plate.
    fx0, fy0, fx1, fy1 = local(layout["frame"].rect)
    plate = (fx0 - 40, fy0 - 84, fx1 + 40, fy1 + 12)
    gloss = paint.rect(14, 14, w - 14, plate[1] - 24, 56)
    def gloss_colour(x, y):
        fade = 1.0 - paint.clamp01((y - 14) / (plate[1] - 40))
        sides = paint.clamp01((x - 14) / 60.0) * paint.clamp01((w - 14 - x) / 60.0)
        return (255, 255, 255, 46 * fade * sides)
    c.fill(gloss, gloss_colour, (0, 0, w, plate[1]))

    # The screen plate: a slate panel around the frame, its lower right corner swept round.
    plate_shape = _corner_box(*plate, 22, 22, 74, 22)
    # A soft shadow below the plate, as if it were set into the shell.
    shadow = _corner_box(plate[0] - 1, plate[1] + 1, plate[2] + 1, plate[3] + 5, 23, 23, 75, 23)
    c.fill(paint.subtract(lambda x, y: shadow(x, y) / 3.0, plate_shape), (10, 20, 70, 120),
           (plate[0] - 8, plate[1] - 4, plate[2] + 8, plate[3] + 12))
    wx0, wy0, wx1, wy1 = _window_in(layout, left, top)
    window = paint.rect(wx0 - 3, wy0 - 3, wx1 + 3, wy1 + 3)
    c.fill(paint.subtract(plate_shape, window),
           lambda x, y: paint.mix(PLATE_TOP, PLATE_BOTTOM, (y - plate[1]) / (plate[3] - plate[1])), plate)
    # Printed on the plate above the screen: two stripes and a line of small print.
    label = "5 GAMES  10x20 LCD"
    pitch = 3
    tw = _pixel_text_width(label, pitch)
    tx = (fx0 + fx1) / 2.0 - tw / 2.0
    ty = plate[1] + 32
    pixel_text(c, label, tx, ty, pitch, 3, (196, 200, 214), round_dots=False)
    stripe_y = ty + 10
    c.fill(paint.rect(fx0 + 6, stripe_y - 2, tx - 18, stripe_y + 2, 2), (214, 46, 110))
    c.fill(paint.rect(fx0 + 6, stripe_y + 5, tx - 18, stripe_y + 9, 2), (64, 104, 226))
    c.fill(paint.rect(tx + tw + 18, stripe_y - 2, fx1 - 6, stripe_y + 2, 2), (214, 46, 110))
    c.fill(paint.rect(tx + tw + 18, stripe_y + 5, fx1 - 6, stripe_y + 9, 2), (64, 104, 226))
    # The power lamp, left of the screen.
    lamp_x, lamp_y = (plate[0] + fx0) / 2.0, fy0 + 150
    c.fill(paint.circle(lamp_x, lamp_y, 9), (255, 60, 50, 70), (lamp_x - 12, lamp_y - 12, lamp_x + 12, lamp_y + 12))
    c.fill(paint.circle(lamp_x, lamp_y, 5.5), paint.radial_shade(lamp_x, lamp_y, 5.5, (255, 190, 170),
                                                                 (236, 40, 36), (150, 16, 20)))
    # The window: nothing of the body may cover the screen.

    # Logo above the plate.
    logo = "VEXMO"
    pitch = 16
    lw = _pixel_text_width(logo, pitch)
    lx = (fx0 + fx1) / 2.0 - lw / 2.0
    ly = (14 + plate[1]) / 2.0 - 7 * pitch / 2.0 - 14
    pixel_text(c, logo, lx + 3, ly + 4, pitch, 13, (14, 28, 96, 150))
    pixel_text(c, logo, lx, ly, pitch, 13, (255, 212, 60))
    sub = "POCKET BRICK CONSOLE"
    sp = 3
    sw = _pixel_text_width(sub, sp)
    pixel_text(c, sub, (fx0 + fx1) / 2.0 - sw / 2.0, ly + 7 * pitch + 20, sp, 3, (220, 230, 255), round_dots=False)

    # Speaker grille between the title and the action button.
    title = layout["title"].rect
    action = layout["action"].rect
    gx0 = title[2] - left + 40
    gx1 = action[0] - left - 24
    gy1 = top - layout["like"].rect[1] - 40
    slots = 6
    step = (gx1 - gx0 - 60) / (slots - 1)
    for i in range(slots):
        ax = gx0 + i * step
        slot = paint.segment(ax, gy1, ax + 60, gy1 - 60 * 2.2, 6)
        box = (ax - 10, gy1 - 60 * 2.2 - 10, ax + 70, gy1 + 10)
        c.fill(slot, (255, 255, 255, 60), box)
        slot_in = paint.segment(ax - 1, gy1 - 1.5, ax + 59, gy1 - 60 * 2.2 - 1.5, 6)
        c.fill(slot_in, GRILLE, box)

    # The rim: a dark outline with a light inner edge where the light falls (top and left).
    for box in edge_bands:
        c.fill(paint.ring(outline, 3), RIM, box)

    def highlight(x, y):
        nx = (x - w / 2.0) / (w / 2.0)
        ny = (y - h / 2.0) / (h / 2.0)
        facing = paint.clamp01(-(0.8 * ny + 0.6 * nx) * 1.6)
        return (200, 220, 255, 150 * facing)
    inner = paint.rect(3, 3, w - 3, h - 3, radius - 3)
    for box in edge_bands:
        c.fill(paint.ring(inner, 2.5), highlight, box)
    return c


# --- buttons and icons -----------------------------------------------------------------------

def _round_button(size, radius, light, base, dark, edge, centre=None):
    """A round button in a picture of size (w, h), centred unless told where."""
    c = Canvas(*size)
    cx, cy = centre or (size[0] / 2.0, size[1] / 2.0)
    shadow = paint.circle(cx, cy + 3, radius + 0.5)
    c.fill(lambda x, y: shadow(x, y) / 3.0, (0, 0, 30, 70), (cx - radius - 6, cy - radius - 4, cx + radius + 6, cy + radius + 8))
    c.fill(paint.circle(cx, cy, radius), edge)
    c.fill(paint.circle(cx, cy, radius - 2), paint.radial_shade(cx, cy, radius - 2, light, base, dark))
    # A soft rim light at the bottom and a small specular spot at the top left.
    c.fill(paint.ring(paint.circle(cx, cy + 1, radius - 3), 2),
           lambda x, y: (255, 255, 255, 70 * paint.clamp01((y - cy) / radius)))
    sx, sy, sr = cx - 0.36 * radius, cy - 0.4 * radius, 0.26 * radius
    c.fill(paint.circle(sx, sy, sr),
           lambda x, y: (255, 255, 255, 170 * (1.0 - paint.clamp01(math.hypot(x - sx, y - sy) / sr)) ** 1.5))
    return c


def move_button():
    return _round_button(SIZES["move_btn.png"], 42, (255, 240, 160), (248, 198, 40), (192, 124, 8), (110, 70, 6))


# The action button's picture is anchored at the middle of its right edge, level with the pad's
# middle row; the round button sits low in it, clear of the small buttons' captions above.
ACTION_CENTRE = (80, 128)


def action_button():
    return _round_button(SIZES["shoot_btn.png"], 68, (255, 160, 150), (226, 50, 50), (146, 18, 30), (96, 10, 20),
                         ACTION_CENTRE)


def heart(cx, cy, size):
    r = size * 0.27
    lobes = paint.union(paint.circle(cx - r * 0.95, cy - r * 0.5, r), paint.circle(cx + r * 0.95, cy - r * 0.5, r))
    point = paint.polygon([(cx - r * 1.85, cy - r * 0.2), (cx + r * 1.85, cy - r * 0.2), (cx, cy + r * 2.1)])
    return paint.union(lobes, point)


# The like button's picture is anchored at its lower right corner beyond the body's corner; the
# round button sits up and to the left in it, inside the body.
LIKE_CENTRE = (82, 55)


def like_button():
    w, h = SIZES["Button_181.png"]
    c = Canvas(w, h)
    cx, cy = LIKE_CENTRE
    c.fill(paint.circle(cx, cy + 2, 42), (0, 0, 30, 60))
    c.fill(paint.circle(cx, cy, 41), (255, 255, 255))
    c.fill(paint.circle(cx, cy, 37), paint.radial_shade(cx, cy, 37, (255, 150, 180), (234, 60, 116), (170, 28, 78)))
    c.fill(heart(cx, cy + 1, 46), (255, 255, 255))
    return c


def _speaker(c):
    c.fill(paint.rect(7, 18, 15, 30, 1.5), LIT)
    c.fill(paint.polygon([(13, 18), (25, 8), (25, 40), (13, 30)]), LIT)


def sound_on_icon():
    c = Canvas(*SIZES["sound_on.png"])
    _speaker(c)
    c.fill(paint.arc(26, 24, 7.5, 1.9, -50, 50), LIT)
    c.fill(paint.arc(26, 24, 14.5, 1.9, -52, 52), LIT)
    return c


def sound_off_icon():
    c = Canvas(*SIZES["sound_off.png"])
    _speaker(c)
    c.fill(paint.segment(30, 17, 42, 31, 2.0), LIT)
    c.fill(paint.segment(42, 17, 30, 31, 2.0), LIT)
    return c


def coffee_icon():
    """The pause icon: a cup with steam."""
    c = Canvas(*SIZES["coffee.png"])
    cup = paint.polygon([(8, 21), (34, 21), (31, 38), (11, 38)])
    c.fill(paint.subtract(cup, paint.rect(0, 0, 48, 20.5)), LIT)
    c.fill(paint.arc(34, 28, 5.5, 2.2, -90, 90), LIT)
    c.fill(paint.segment(5, 42.5, 37, 42.5, 2.2), LIT)
    for sx in (14, 21, 28):
        c.fill(paint.arc(sx - 2, 11, 3.5, 1.5, -90, 90), LIT)
        c.fill(paint.arc(sx + 1.5, 4, 3.5, 1.5, 90, 270), LIT)
    return c
