"""Text sizes the way the game's labels compute them: the font opened at the rounded pixel size,
width = widest line, height = line skip x number of lines.

Uses the system's SDL2_ttf through ctypes (the library the game itself uses) when it can be
loaded; otherwise falls back to the font's own tables (advance widths, no kerning).
"""
import ctypes
import ctypes.util
import math
import struct


def pixel_size(size):
    return max(1, int(math.floor(size + 0.5)))


class _SdlSurface(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_uint32), ("format", ctypes.c_void_p), ("w", ctypes.c_int),
                ("h", ctypes.c_int), ("pitch", ctypes.c_int), ("pixels", ctypes.c_void_p)]


class _SdlColor(ctypes.Structure):
    _fields_ = [("r", ctypes.c_uint8), ("g", ctypes.c_uint8), ("b", ctypes.c_uint8), ("a", ctypes.c_uint8)]


class _SdlTtf:
    def __init__(self):
        name = ctypes.util.find_library("SDL2_ttf-2.0") or "libSDL2_ttf-2.0.so.0"
        self.lib = ctypes.CDLL(name)
        sdl_name = ctypes.util.find_library("SDL2-2.0") or "libSDL2-2.0.so.0"
        self.sdl = ctypes.CDLL(sdl_name)
        lib = self.lib
        lib.TTF_OpenFont.restype = ctypes.c_void_p
        lib.TTF_OpenFont.argtypes = [ctypes.c_char_p, ctypes.c_int]
        lib.TTF_SizeUTF8.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
        lib.TTF_FontLineSkip.argtypes = [ctypes.c_void_p]
        lib.TTF_FontAscent.argtypes = [ctypes.c_void_p]
        lib.TTF_RenderUTF8_Blended.restype = ctypes.POINTER(_SdlSurface)
        lib.TTF_RenderUTF8_Blended.argtypes = [ctypes.c_void_p, ctypes.c_char_p, _SdlColor]
        self.sdl.SDL_FreeSurface.argtypes = [ctypes.POINTER(_SdlSurface)]
        if lib.TTF_Init() != 0:
            raise OSError("TTF_Init failed")
        self.fonts = {}

    def font(self, path, px):
        key = (path, px)
        if key not in self.fonts:
            handle = self.lib.TTF_OpenFont(path.encode(), px)
            if not handle:
                raise OSError("cannot open font %s" % path)
            self.fonts[key] = handle
        return self.fonts[key]

    def line_width(self, path, px, line):
        if not line:
            return 0
        w, h = ctypes.c_int(), ctypes.c_int()
        self.lib.TTF_SizeUTF8(self.font(path, px), line.encode(), ctypes.byref(w), ctypes.byref(h))
        return w.value

    def line_skip(self, path, px):
        return self.lib.TTF_FontLineSkip(self.font(path, px))

    def render_line(self, path, px, line, colour):
        """(width, height, rgba bytes) of one line of text; None for an empty line."""
        if not line:
            return None
        surf = self.lib.TTF_RenderUTF8_Blended(self.font(path, px), line.encode(), _SdlColor(*colour))
        if not surf:
            return None
        s = surf.contents
        raw = ctypes.string_at(s.pixels, s.pitch * s.h)
        out = bytearray(s.w * s.h * 4)
        for y in range(s.h):
            for x in range(s.w):
                b, g, r, a = raw[y * s.pitch + 4 * x:y * s.pitch + 4 * x + 4]
                i = (y * s.w + x) * 4
                out[i:i + 4] = bytes((r, g, b, a))
        w, h = s.w, s.h
        self.sdl.SDL_FreeSurface(surf)
        return w, h, out


class _TableFont:
    """Advance widths and line spacing read from a TrueType file's hhea, hmtx and cmap tables."""

    def __init__(self, path):
        data = open(path, "rb").read()
        count, = struct.unpack(">H", data[4:6])
        tables = {}
        for i in range(count):
            tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
            tables[tag.decode("latin-1")] = (off, length)
        off = tables["head"][0]
        self.upem, = struct.unpack(">H", data[off + 18:off + 20])
        off = tables["hhea"][0]
        self.ascent, self.descent, self.gap = struct.unpack(">hhh", data[off + 4:off + 10])
        n_metrics, = struct.unpack(">H", data[off + 34:off + 36])
        off = tables["hmtx"][0]
        self.advances = [struct.unpack(">H", data[off + 4 * i:off + 4 * i + 2])[0] for i in range(n_metrics)]
        self.cmap = self._read_cmap(data, tables["cmap"][0])

    @staticmethod
    def _read_cmap(data, base):
        n, = struct.unpack(">H", data[base + 2:base + 4])
        for i in range(n):
            platform, encoding, off = struct.unpack(">HHI", data[base + 4 + 8 * i:base + 12 + 8 * i])
            sub = base + off
            fmt, = struct.unpack(">H", data[sub:sub + 2])
            if fmt == 4 and (platform, encoding) in ((3, 1), (0, 3), (0, 4)):
                segs = struct.unpack(">H", data[sub + 6:sub + 8])[0] // 2
                ends = struct.unpack(">%dH" % segs, data[sub + 14:sub + 14 + 2 * segs])
                p = sub + 16 + 2 * segs
                starts = struct.unpack(">%dH" % segs, data[p:p + 2 * segs])
                deltas = struct.unpack(">%dh" % segs, data[p + 2 * segs:p + 4 * segs])
                range_at = p + 4 * segs
                ranges = struct.unpack(">%dH" % segs, data[range_at:range_at + 2 * segs])
                table = {}
                for s in range(segs):
                    for code in range(starts[s], min(ends[s], 0x2FF) + 1):
                        if ranges[s] == 0:
                            glyph = (code + deltas[s]) & 0xFFFF
                        else:
                            at = range_at + 2 * s + ranges[s] + 2 * (code - starts[s])
                            glyph, = struct.unpack(">H", data[at:at + 2])
                            if glyph:
                                glyph = (glyph + deltas[s]) & 0xFFFF
                        table[code] = glyph
                return table
        return {}

    def line_width(self, px, line):
        total = 0
        for ch in line:
            glyph = self.cmap.get(ord(ch), 0)
            total += self.advances[min(glyph, len(self.advances) - 1)]
        return int(math.ceil(total * px / self.upem))

    def line_skip(self, px):
        return int(math.ceil((self.ascent - self.descent + self.gap) * px / self.upem))


class TextMeasurer:
    def __init__(self):
        try:
            self._ttf = _SdlTtf()
        except OSError:
            self._ttf = None
        self._tables = {}

    @property
    def exact(self):
        return self._ttf is not None

    def measure(self, path, size, text):
        """(width, height) of a label of this text at this font size."""
        px = pixel_size(size)
        lines = text.split("\n")
        if self._ttf:
            width = max(self._ttf.line_width(path, px, line) for line in lines)
            return width, self._ttf.line_skip(path, px) * len(lines)
        font = self._tables.setdefault(path, _TableFont(path))
        return max(font.line_width(px, line) for line in lines), font.line_skip(px) * len(lines)

    def line_skip(self, path, size):
        px = pixel_size(size)
        if self._ttf:
            return self._ttf.line_skip(path, px)
        return self._tables.setdefault(path, _TableFont(path)).line_skip(px)

    def render_line(self, path, size, line, colour=(255, 255, 255, 255)):
        return self._ttf.render_line(path, pixel_size(size), line, colour) if self._ttf else None
