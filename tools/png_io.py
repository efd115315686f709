"""Minimal PNG reading and writing (8-bit RGBA and RGB), standard library only.

Writing is deterministic: the same pixels always give the same bytes (filter type 0 on every row,
fixed compression level, no time or text chunks).
"""
import struct
import zlib

_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_rows(raw, width, height, bpp):
    """Every row with filter type 0: simple, fast and good enough for flat artwork."""
    stride = width * bpp
    return b"".join(b"\x00" + raw[y * stride:(y + 1) * stride] for y in range(height))


def encode_png(width, height, rgba):
    """rgba: bytes-like of width*height*4 values. Returns PNG bytes (RGBA, or RGB if fully opaque)."""
    rgba = bytes(rgba)
    if len(rgba) != width * height * 4:
        raise ValueError("pixel data has the wrong length")
    alphas = rgba[3::4]
    opaque = alphas.count(255) == len(alphas)
    if opaque:
        rgb = bytearray(width * height * 3)
        rgb[0::3] = rgba[0::4]
        rgb[1::3] = rgba[1::4]
        rgb[2::3] = rgba[2::4]
        raw, colour_type, bpp = bytes(rgb), 2, 3
    else:
        raw, colour_type, bpp = rgba, 6, 4
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    data = zlib.compress(_filter_rows(raw, width, height, bpp), 9)
    return _SIGNATURE + _chunk(b"IHDR", header) + _chunk(b"IDAT", data) + _chunk(b"IEND", b"")


def write_png(path, width, height, rgba):
    with open(path, "wb") as f:
        f.write(encode_png(width, height, rgba))


def decode_png(data):
    """Returns (width, height, rgba bytearray) for 8-bit RGB/RGBA/grey PNGs without interlacing."""
    if data[:8] != _SIGNATURE:
        raise ValueError("not a PNG file")
    pos = 8
    idat = bytearray()
    width = height = colour_type = None
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or interlace != 0 or colour_type not in (0, 2, 4, 6):
                raise ValueError("unsupported PNG layout")
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    bpp = {0: 1, 2: 3, 4: 2, 6: 4}[colour_type]
    raw = zlib.decompress(bytes(idat))
    stride = width * bpp
    pixels = bytearray(stride * height)
    prev = bytearray(stride)
    pos = 0
    for y in range(height):
        kind = raw[pos]
        row = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride if kind else 0):
            a = row[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                row[i] = (row[i] + a) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + b) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                row[i] = (row[i] + _paeth(a, b, c)) & 0xFF
        pixels[y * stride:(y + 1) * stride] = row
        prev = row
    if bpp == 4:
        return width, height, pixels
    rgba = bytearray(width * height * 4)
    n = width * height
    if bpp == 3:
        rgba[0::4], rgba[1::4], rgba[2::4] = pixels[0::3], pixels[1::3], pixels[2::3]
        rgba[3::4] = b"\xff" * n
    elif bpp == 1:
        rgba[0::4] = rgba[1::4] = rgba[2::4] = pixels
        rgba[3::4] = b"\xff" * n
    else:
        rgba[0::4] = rgba[1::4] = rgba[2::4] = pixels[0::2]
        rgba[3::4] = pixels[1::2]
    return width, height, rgba


def read_png(path):
    with open(path, "rb") as f:
        return decode_png(f.read())


def png_size(path):
    """Width and height from the header alone."""
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != _SIGNATURE or head[12:16] != b"IHDR":
        raise ValueError("%s is not a PNG file" % path)
    return struct.unpack(">II", head[16:24])
