"""A small software canvas for the console artwork: shapes given as signed distance functions,
filled with one pixel of anti-aliasing and composited with premultiplied alpha.

Coordinates are image pixels, x to the right and y down; pixel (i, j) covers [i, i+1) x [j, j+1).
"""
import math
from array import array

from png_io import encode_png


_BLOCK = 8
_BLOCK_REACH = _BLOCK * 0.7072 + 0.5


def clamp01(v):
    return 0.0 if v < 0.0 else (1.0 if v > 1.0 else v)


class Canvas:
    def __init__(self, width, height):
        self.w = width
        self.h = height
        self.px = array("d", bytes(8 * width * height * 4))  # premultiplied r, g, b, a in 0..1

    def blend(self, x, y, r, g, b, a):
        """Puts one colour (straight alpha, components 0..1) over pixel (x, y)."""
        i = (y * self.w + x) * 4
        p = self.px
        k = 1.0 - a
        p[i] = r * a + p[i] * k
        p[i + 1] = g * a + p[i + 1] * k
        p[i + 2] = b * a + p[i + 2] * k
        p[i + 3] = a + p[i + 3] * k

    def set(self, x, y, r, g, b, a):
        i = (y * self.w + x) * 4
        self.px[i:i + 4] = array("d", (r * a, g * a, b * a, a))

    def get(self, x, y):
        """Straight-alpha colour of a pixel, components 0..1."""
        i = (y * self.w + x) * 4
        r, g, b, a = self.px[i:i + 4]
        if a <= 0.0:
            return 0.0, 0.0, 0.0, 0.0
        return r / a, g / a, b / a, a

    def erase(self, sdf, box=None):
        """Makes the inside of a shape transparent (partly at its anti-aliased edge)."""
        x0, y0, x1, y1 = self._box(box)
        p = self.px
        for by, ey, bx, ex, whole in self._blocks(sdf, x0, y0, x1, y1):
            for y in range(by, ey):
                cy = y + 0.5
                for x in range(bx, ex):
                    cov = 1.0 if whole else clamp01(0.5 - sdf(x + 0.5, cy))
                    if cov > 0.0:
                        i = (y * self.w + x) * 4
                        k = 1.0 - cov
                        p[i] *= k
                        p[i + 1] *= k
                        p[i + 2] *= k
                        p[i + 3] *= k

    def _blocks(self, sdf, x0, y0, x1, y1):
        """Blocks of the box that touch the shape, each with a flag: wholly inside.

        A block whose centre lies further from the edge than the block's half diagonal is wholly
        inside or outside (the distance functions here never grow faster than the distance)."""
        for by in range(y0, y1, _BLOCK):
            ey = min(by + _BLOCK, y1)
            for bx in range(x0, x1, _BLOCK):
                ex = min(bx + _BLOCK, x1)
                d = sdf((bx + ex) / 2.0, (by + ey) / 2.0)
                if d <= _BLOCK_REACH:
                    yield by, ey, bx, ex, d < -_BLOCK_REACH

    def clear_rect(self, x0, y0, x1, y1):
        """Makes a rectangle of whole pixels transparent."""
        zero = array("d", bytes(8 * 4 * (x1 - x0)))
        for y in range(max(0, y0), min(self.h, y1)):
            i = (y * self.w + x0) * 4
            self.px[i:i + 4 * (x1 - x0)] = zero

    def fill(self, sdf, colour, box=None, opacity=1.0):
        """Fills a shape. colour is (r, g, b[, a]) in 0..255, or a function (x, y) giving one."""
        x0, y0, x1, y1 = self._box(box)
        fixed = None if callable(colour) else _unit(colour)
        p = self.px
        w = self.w
        solid = None
        if fixed and fixed[3] * opacity >= 1.0:
            solid = array("d", (fixed[0], fixed[1], fixed[2], 1.0)) * _BLOCK
        for by, ey, bx, ex, whole in self._blocks(sdf, x0, y0, x1, y1):
            if whole and solid:
                n = 4 * (ex - bx)
                for y in range(by, ey):
                    i = (y * w + bx) * 4
                    p[i:i + n] = solid[:n]
                continue
            for y in range(by, ey):
                cy = y + 0.5
                for x in range(bx, ex):
                    cx = x + 0.5
                    cov = 1.0 if whole else clamp01(0.5 - sdf(cx, cy))
                    if cov <= 0.0:
                        continue
                    r, g, b, a = fixed if fixed else _unit(colour(cx, cy))
                    a *= cov * opacity
                    k = 1.0 - a
                    i = (y * w + x) * 4
                    p[i] = r * a + p[i] * k
                    p[i + 1] = g * a + p[i + 1] * k
                    p[i + 2] = b * a + p[i + 2] * k
                    p[i + 3] = a + p[i + 3] * k

    def draw(self, other, left, top):
        """Composites another canvas over this one at an integer offset."""
        for y in range(other.h):
            ty = y + top
            if ty < 0 or ty >= self.h:
                continue
            for x in range(other.w):
                tx = x + left
                if tx < 0 or tx >= self.w:
                    continue
                j = (y * other.w + x) * 4
                a = other.px[j + 3]
                if a <= 0.0:
                    continue
                i = (ty * self.w + tx) * 4
                k = 1.0 - a
                p = self.px
                q = other.px
                p[i] = q[j] + p[i] * k
                p[i + 1] = q[j + 1] + p[i + 1] * k
                p[i + 2] = q[j + 2] + p[i + 2] * k
                p[i + 3] = a + p[i + 3] * k

    def _box(self, box):
        if box is None:
            return 0, 0, self.w, self.h
        x0, y0, x1, y1 = box
        return (max(0, int(math.floor(x0))), max(0, int(math.floor(y0))),
                min(self.w, int(math.ceil(x1))), min(self.h, int(math.ceil(y1))))

    def rgba_bytes(self):
        out = bytearray(self.w * self.h * 4)
        p = self.px
        for i in range(0, len(out), 4):
            a = p[i + 3]
            if a <= 0.0:
                continue
            if a > 1.0:
                a = 1.0
            out[i] = _byte(p[i] / a)
            out[i + 1] = _byte(p[i + 1] / a)
            out[i + 2] = _byte(p[i + 2] / a)
            out[i + 3] = _byte(a)
        return out

    def png(self):
        return encode_png(self.w, self.h, self.rgba_bytes())


def _byte(v):
    v = int(v * 255.0 + 0.5)
    return 0 if v < 0 else (255 if v > 255 else v)


def _unit(c):
    if len(c) == 3:
        return c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, 1.0
    return c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0


# --- signed distance functions: negative inside, positive outside, in pixels -------------------

def rounded_box(cx, cy, half_w, half_h, radius):
    radius = min(radius, half_w, half_h)

    def sdf(x, y):
        qx = abs(x - cx) - half_w + radius
        qy = abs(y - cy) - half_h + radius
        ox = qx if qx > 0.0 else 0.0
        oy = qy if qy > 0.0 else 0.0
        inside = qx if qx > qy else qy
        return math.hypot(ox, oy) + (inside if inside < 0.0 else 0.0) - radius
    return sdf


def rect(x0, y0, x1, y1, radius=0.0):
    return rounded_box((x0 + x1) / 2.0, (y0 + y1) / 2.0, (x1 - x0) / 2.0, (y1 - y0) / 2.0, radius)


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(sdf, width):
    """A band of the given width just inside a shape's edge."""
    return lambda x, y: abs(sdf(x, y) + width / 2.0) - width / 2.0


def segment(ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1e-9

    def sdf(x, y):
        t = ((x - ax) * dx + (y - ay) * dy) / length2
        t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - half_width
    return sdf


def polygon(points):
    """Signed distance to a simple polygon given as [(x, y), ...]."""
    pts = list(points)
    n = len(pts)

    def sdf(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = (wx * ex + wy * ey) / ((ex * ex + ey * ey) or 1e-9)
            t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
            d = math.hypot(wx - ex * t, wy - ey * t)
            if d < best:
                best = d
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best
    return sdf


def arc(cx, cy, r, half_width, start_deg, end_deg):
    """A stroked circular arc; angles in degrees, 0 to the right, growing clockwise (y down)."""
    a0, a1 = math.radians(start_deg), math.radians(end_deg)
    mid = (a0 + a1) / 2.0
    half = (a1 - a0) / 2.0
    ends = [(cx + r * math.cos(a), cy + r * math.sin(a)) for a in (a0, a1)]

    def sdf(x, y):
        dx, dy = x - cx, y - cy
        ang = math.atan2(dy, dx) - mid
        ang = (ang + math.pi) % (2.0 * math.pi) - math.pi
        if abs(ang) <= half:
            return abs(math.hypot(dx, dy) - r) - half_width
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half_width
    return sdf


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def intersect(a, b):
    return lambda x, y: max(a(x, y), b(x, y))


# --- colours --------------------------------------------------------------------------------

def mix(c0, c1, t):
    t = clamp01(t)
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def radial_shade(cx, cy, r, light, base, dark, light_dx=-0.35, light_dy=-0.4):
    """A ball-like shading: light near a highlight point up-left of the centre, dark at the rim."""
    hx, hy = cx + light_dx * r, cy + light_dy * r

    def colour(x, y):
        rim = clamp01(math.hypot(x - cx, y - cy) / r)
        glow = clamp01(1.0 - math.hypot(x - hx, y - hy) / (1.1 * r))
        c = mix(base, dark, rim ** 3)
        return mix(c, light, glow ** 2)
    return colour
