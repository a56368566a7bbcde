#!/usr/bin/env python3
"""Draw Dorvik's pictures.

Everything under pictures/ is produced by this script, so the pictures can be
reviewed as text and re-made at any time:

    python3 make_pictures.py            # write the pictures
    python3 make_pictures.py --check    # read them back and check them

Only the Python standard library is used.  The one outside helper is cjpeg
(libjpeg-turbo-progs), which turns the About background into a JPEG.

Tool strip buttons
------------------
The buttons are 16-colour (4 bits per pixel) Windows bitmaps using the
usual Windows 16-colour palette.  Two rules matter when editing them:

* The bottom-left pixel must stay silver.  The strip treats every pixel of
  that pixel's colour as see-through, so silver is the background and must
  not be used for anything that should stay visible.
* Maroon is the see-through key colour of the strip window itself, so each
  button carries an exact, known number of maroon pixels (MAROON_COUNT).
  Do not add or remove maroon by accident; --check counts them.
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "pictures")

# ---------------------------------------------------------------------------
# The Windows 16-colour palette, in its usual order, and the letters used to
# draw with it below.
# ---------------------------------------------------------------------------

PALETTE16 = [
    (0, 0, 0),        # 0  black
    (128, 0, 0),      # 1  maroon
    (0, 128, 0),      # 2  green
    (128, 128, 0),    # 3  olive
    (0, 0, 128),      # 4  navy
    (128, 0, 128),    # 5  purple
    (0, 128, 128),    # 6  teal
    (192, 192, 192),  # 7  silver
    (128, 128, 128),  # 8  grey
    (255, 0, 0),      # 9  red
    (0, 255, 0),      # 10 lime
    (255, 255, 0),    # 11 yellow
    (0, 0, 255),      # 12 blue
    (255, 0, 255),    # 13 fuchsia
    (0, 255, 255),    # 14 aqua
    (255, 255, 255),  # 15 white
]

SILVER = 7
MAROON = 1

INK = {
    "K": 0,   # black
    "M": 1,   # maroon (see-through key of the strip window: count them!)
    "g": 2,   # green
    "o": 3,   # olive
    "N": 4,   # navy
    "P": 5,   # purple
    "t": 6,   # teal
    ".": 7,   # silver - background, left out when shown
    "G": 8,   # grey
    "R": 9,   # red
    "L": 10,  # lime
    "Y": 11,  # yellow
    "B": 12,  # blue
    "F": 13,  # fuchsia
    "A": 14,  # aqua
    "W": 15,  # white
}

# ---------------------------------------------------------------------------
# Button drawings.  One string per row, top row first.
# ---------------------------------------------------------------------------

EXIT = [
    # 20 x 20: an open grey door, a red arrow leaving it, a chequered floor
    ".................KK.",
    "......KKKKKKKKKKKGK.",
    "......KWWWWWWWKGGGK.",
    "......KWWWWWWWKGGGK.",
    "......KWWWWWWWKGGGK.",
    "....R.KWWWWWWWKGGGK.",
    "...RR.KWWWWWWWKGGGK.",
    "..RRRRRRRRRRRWKGGGK.",
    ".RRRRRRRRRRRRWKGKGK.",
    "..RRRRRRRRRRRWKGKGK.",
    "...RR.KWWWWWWWKGGGK.",
    "....R.KWWWWWWWKGGGK.",
    "......KWWWWWWWKGGGK.",
    "......KWWWWWWWKGGGK.",
    "......KWWWWWWWKGGGK.",
    "......KKKKKKKKKGGGK.",
    "...WKKWWKKWWKKWKKGK.",
    "..KKWWKKWWKKWWKKWKK.",
    ".KWWKKWWKKWWKKWWKKW.",
    "....................",
]

ABOUT = [
    # 16 x 16: a navy disc with a white letter i
    ".....NNNNNN.....",
    "...NNNNNNNNNN...",
    "..NNNNNNNNNNNN..",
    ".NNNNNNWWNNNNNN.",
    ".NNNNNNWWNNNNNN.",
    "NNNNNNNNNNNNNNNN",
    "NNNNNWWWWNNNNNNN",
    "NNNNNNNWWNNNNNNN",
    "NNNNNNNWWNNNNNNN",
    "NNNNNNNWWNNNNNNN",
    "NNNNNNNWWNNNNNNN",
    ".NNNNNNWWNNNNNN.",
    ".NNNNWWWWWWNNNN.",
    "..NNNNNNNNNNNN..",
    "...NNNNNNNNNN...",
    ".....NNNNNN.....",
]

PENCIL = [
    # 16 x 16: a yellow pencil drawing a line along the bottom;
    # its top end is the two maroon pixels
    "................",
    "............KK..",
    "...........KMMK.",
    "..........KYYYK.",
    ".........KYYYK..",
    "........KYYYK...",
    ".......KYYYK....",
    "......KYYYK.....",
    ".....KYYYK......",
    "....KYYYK.......",
    "...KYYYK........",
    "..KWWWK.........",
    "..KWWK..........",
    "..KKK...........",
    ".KKKKKKKKKKKKK..",
    "................",
]

WHITEBOARD = [
    # 16 x 16: a ruled white page with a pencil lying on it;
    # one maroon pixel shades the red top end
    "................",
    ".KKKKKKKKKKK.KK.",
    ".KWWWWWWWWWKKRRK",
    ".KWNNNNNNNWKRRMK",
    ".KWWWWWWWWKYYYK.",
    ".KWNNNNNWKYYYK..",
    ".KWWWWWWKYYYK...",
    ".KWNNNWKYYYK....",
    ".KWWWWKYYYKK....",
    ".KWNNKYYYKWK....",
    ".KWWKYYYKWWK....",
    ".KWKWWWKNNWK....",
    ".KWKWWKWWWWK....",
    ".KWKKKNNNNWK....",
    ".KKKKKKKKKKK....",
    "................",
]

LEAVE_WRITING = [
    # 16 x 16: a window (navy title bar, grey bars) and a teal arrow up
    ".KKKKKKKKKKKKKK.",
    ".KNNNNNNNNNNNNK.",
    ".KNNNNNNNNNNNNK.",
    ".KWWWWWWWWWWWWK.",
    ".KWGGGGGGGGGGWK.",
    ".KWWWWWWWWWWWWK.",
    ".KWGGGGGGGWWWWK.",
    ".KKKKKKKKKKKKKK.",
    "................",
    ".......tt.......",
    "......tttt......",
    ".....tttttt.....",
    "....tttttttt....",
    "......tttt......",
    "......tttt......",
    "......tttt......",
]

BLANK_PAGE = [
    # 16 x 16: an empty page with its top right corner folded over
    "................",
    "..KKKKKKKK......",
    "..KWWWWWWKK.....",
    "..KWWWWWWKGK....",
    "..KWWWWWWKGGK...",
    "..KWWWWWWKGGGK..",
    "..KWWWWWWKKKKK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KWWWWWWWWWWK..",
    "..KKKKKKKKKKKK..",
    "................",
]

CAPTURE = [
    # 16 x 16: a small portrait inside a dashed selection frame;
    # the hair is the fifteen maroon pixels
    "................",
    ".KKGGKKGGKKGGKK.",
    ".KWWWWWWWWWWWWG.",
    ".GWWWWMMMMWWWWG.",
    ".GWWWMMMMMMWWWK.",
    ".KWWWMMYYYMWWWK.",
    ".KWWWMoYYoMWWWG.",
    ".GWWWYYYYYYWWWG.",
    ".GWWWWYooYWWWWK.",
    ".KWWWWWYYWWWWWK.",
    ".KWWWPPPPPPWWWG.",
    ".GWWPPPPPPPPWWG.",
    ".GWWPPPPPPPPWWK.",
    ".KWWPPPPPPPPWWK.",
    ".KKGGKKGGKKGGKK.",
    "................",
]

# file name -> (drawing, number of maroon pixels it must hold)
BUTTONS = {
    "exit.bmp": (EXIT, 0),
    "about.bmp": (ABOUT, 0),
    "pencil.bmp": (PENCIL, 2),
    "whiteboard.bmp": (WHITEBOARD, 1),
    "leavewriting.bmp": (LEAVE_WRITING, 0),
    "blankpage.bmp": (BLANK_PAGE, 0),
    "capture.bmp": (CAPTURE, 15),
}

BUTTON_SIZE = {"exit.bmp": 20}  # everything else is 16 x 16


def drawing_to_indices(rows):
    """Turn a drawing into rows of palette indices, checking its shape."""
    width = len(rows[0])
    out = []
    for y, row in enumerate(rows):
        if len(row) != width:
            raise ValueError("row %d is %d wide, expected %d" % (y, len(row), width))
        out.append([INK[ch] for ch in row])
    return out


def bmp4_bytes(pixels):
    """A 4-bit, 16-colour Windows BMP (BITMAPINFOHEADER), stored bottom-up."""
    height = len(pixels)
    width = len(pixels[0])
    row_bytes = ((width * 4 + 31) // 32) * 4
    body = bytearray()
    for row in reversed(pixels):
        packed = bytearray()
        for x in range(0, width, 2):
            hi = row[x]
            lo = row[x + 1] if x + 1 < width else 0
            packed.append((hi << 4) | lo)
        packed.extend(b"\0" * (row_bytes - len(packed)))
        body.extend(packed)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE16)
    offset = 14 + 40 + len(palette)
    info = struct.pack(
        "<IiiHHIIiiII",
        40,            # header size
        width,
        height,        # positive: rows run bottom-up
        1,             # planes
        4,             # bits per pixel
        0,             # BI_RGB, no compression
        len(body),
        2835, 2835,    # 72 dpi
        16,            # colours used
        16,            # colours important
    )
    head = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    return head + info + palette + bytes(body)


def read_bmp4(data):
    """Read back one of our own 4-bit BMPs: (width, height, bpp, palette, rows)."""
    magic, _size, _r1, _r2, offset = struct.unpack_from("<2sIHHI", data, 0)
    if magic != b"BM":
        raise ValueError("not a BMP")
    (hsize, width, height, planes, bpp, comp, _isz, _xr, _yr, used,
     _imp) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    if hsize != 40 or planes != 1 or comp != 0:
        raise ValueError("unexpected BMP header")
    ncolours = used or (1 << bpp)
    palette = []
    for i in range(ncolours):
        b, g, r, _ = struct.unpack_from("<BBBB", data, 14 + hsize + 4 * i)
        palette.append((r, g, b))
    row_bytes = ((width * bpp + 31) // 32) * 4
    rows = []
    for y in range(abs(height)):
        start = offset + y * row_bytes
        row = []
        for x in range(width):
            byte = data[start + x // 2]
            row.append(byte >> 4 if x % 2 == 0 else byte & 15)
        rows.append(row)
    if height > 0:
        rows.reverse()  # stored bottom-up; hand back top row first
    return width, abs(height), bpp, palette, rows


# ---------------------------------------------------------------------------
# Small drawing helpers for the painted pictures (icon and About background)
# ---------------------------------------------------------------------------

def mix(a, b, t):
    """Blend colour a towards colour b by t (0..1)."""
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def smoothstep(e0, e1, x):
    if x <= e0:
        return 0.0
    if x >= e1:
        return 1.0
    t = (x - e0) / (e1 - e0)
    return t * t * (3 - 2 * t)


# ---------------------------------------------------------------------------
# Program icon: an orange pencil lying diagonally, 32 x 32
# ---------------------------------------------------------------------------

ICON_SIZE = 32
ICON_SAMPLES = 5  # samples per pixel along each axis

# Pencil measured along its own axis: u runs from the lead tip (0) to the
# eraser end (LENGTH); v runs across it.
TIP = (3.0, 29.0)        # where the lead touches, lower left
END = (28.6, 3.4)        # rounded eraser end, upper right
HALF_WIDTH = 4.6
CONE = 9.5               # length of the sharpened part
LEAD = 3.6               # length of the black lead at its tip
BAND = (23.5, 28.5)      # metal band, along u
OUTLINE = 0.95           # dark edge width in pixels

WOOD = (236, 196, 140)
WOOD_SHADE = (206, 160, 104)
LEAD_INK = (40, 40, 44)
ORANGE_LIGHT = (255, 178, 60)
ORANGE = (247, 138, 20)
ORANGE_DARK = (206, 96, 8)
METAL_LIGHT = (222, 224, 228)
METAL = (168, 170, 176)
METAL_DARK = (112, 114, 122)
PINK = (244, 146, 168)
PINK_LIGHT = (252, 190, 204)
PINK_DARK = (206, 100, 126)
EDGE = (62, 34, 18)


def pencil_sample(px, py):
    """Colour (r, g, b) of the pencil at a point, or None outside it."""
    ax, ay = END[0] - TIP[0], END[1] - TIP[1]
    length = math.hypot(ax, ay)
    dx, dy = ax / length, ay / length          # along the pencil
    nx, ny = dy, -dx                           # across it (towards upper left)
    rx, ry = px - TIP[0], py - TIP[1]
    u = rx * dx + ry * dy
    v = rx * nx + ry * ny
    if u < 0 or u > length:
        return None

    # how wide the pencil is here
    if u < CONE:
        half = HALF_WIDTH * (u / CONE)
    else:
        half = HALF_WIDTH
    # round off the eraser end
    corner = 2.2
    if u > length - corner:
        k = (u - (length - corner)) / corner
        half = HALF_WIDTH - corner + corner * math.sqrt(max(0.0, 1 - k * k))
    if abs(v) > half:
        return None

    edge_dist = min(half - abs(v), (length - u) if u > CONE else 99)
    # along the cone the sides are slanted, so scale the distance a little
    if u < CONE:
        edge_dist *= CONE / math.hypot(CONE, HALF_WIDTH)
    if edge_dist < OUTLINE and u > LEAD * 0.9:
        return EDGE

    side = v / HALF_WIDTH                       # -1 .. 1 across the pencil
    if u < LEAD:
        return LEAD_INK
    # the painted wood ends in a wavy line where it was sharpened
    wave = 0.7 * math.cos(side * math.pi * 1.5)
    if u < CONE + wave:
        return mix(WOOD, WOOD_SHADE, smoothstep(-0.2, 1.0, -side))
    if u < BAND[0]:
        # three painted faces: lit, middle, shaded
        if side > 0.33:
            return ORANGE_LIGHT
        if side > -0.33:
            return ORANGE
        return ORANGE_DARK
    if u < BAND[1]:
        ridge = (u - BAND[0]) % 1.6
        base = METAL_DARK if ridge < 0.45 else METAL
        if side > 0.3 and ridge >= 0.45:
            base = METAL_LIGHT
        return base
    if side > 0.35:
        return PINK_LIGHT
    if side < -0.4:
        return PINK_DARK
    return PINK


def supersample(size, samples, sample):
    """Render a size x size RGBA picture: each pixel averages samples x samples
    points of sample(x, y), which gives a colour or None for transparent."""
    pixels = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = sample(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)
                    if c is not None:
                        hits += 1
                        for i in range(3):
                            acc[i] += c[i]
            if hits == 0:
                row.append((0, 0, 0, 0))
            else:
                alpha = round(255 * hits / (samples * samples))
                row.append(tuple(int(round(a / hits)) for a in acc) + (alpha,))
        pixels.append(row)
    return pixels


def render_icon():
    """Supersample the pencil into 32 x 32 RGBA pixels."""
    return supersample(ICON_SIZE, ICON_SAMPLES, pencil_sample)


def quantise(pixels, limit=256):
    """Map RGBA pixels onto a palette of at most `limit` entries.

    Colours are snapped to a grid that gets coarser until they fit.  Fully
    transparent pixels all share one entry.  Entries with any transparency
    come first so the tRNS chunk stays short.
    """
    step = 1
    while True:
        def snap(p):
            if p[3] == 0:
                return (0, 0, 0, 0)
            return tuple(min(255, (c + step // 2) // step * step) for c in p)
        colours = sorted({snap(p) for row in pixels for p in row},
                         key=lambda c: (c[3] == 255, c))
        if len(colours) <= limit:
            break
        step += 1
    index = {c: i for i, c in enumerate(colours)}
    rows = [[index[snap(p)] for p in row] for row in pixels]
    return colours, rows


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png8_bytes(palette, rows):
    """An 8-bit palette PNG with per-entry alpha in tRNS."""
    height = len(rows)
    width = len(rows[0])
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    plte = b"".join(struct.pack("BBB", *c[:3]) for c in palette)
    alphas = [c[3] for c in palette]
    while alphas and alphas[-1] == 255:
        alphas.pop()
    out = b"\x89PNG\r\n\x1a\n"
    out += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    out += png_chunk(b"PLTE", plte)
    if alphas:
        out += png_chunk(b"tRNS", bytes(alphas))
    out += png_chunk(b"IDAT", zlib.compress(raw, 9))
    out += png_chunk(b"IEND", b"")
    return out


def read_png8(data):
    """Decode one of our own palette PNGs: (width, height, palette, alphas, rows)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos = 8
    ihdr = plte = trns = None
    idat = b""
    while pos < len(data):
        (length,) = struct.unpack_from(">I", data, pos)
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        if crc != zlib.crc32(kind + body) & 0xFFFFFFFF:
            raise ValueError("bad CRC in %r" % kind)
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            plte = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"tRNS":
            trns = list(body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        pos += 12 + length
    width, height, depth, ctype, _c, _f, interlace = ihdr
    if depth != 8 or ctype != 3 or interlace != 0:
        raise ValueError("expected an 8-bit palette PNG")
    raw = zlib.decompress(idat)
    rows = []
    prev = bytearray(width)
    stride = width + 1
    for y in range(height):
        ftype = raw[y * stride]
        line = bytearray(raw[y * stride + 1:(y + 1) * stride])
        for x in range(width):
            a = line[x - 1] if x else 0
            b = prev[x]
            c = prev[x - 1] if x else 0
            if ftype == 1:
                line[x] = (line[x] + a) & 255
            elif ftype == 2:
                line[x] = (line[x] + b) & 255
            elif ftype == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        rows.append(list(line))
        prev = line
    alphas = (trns or []) + [255] * (len(plte) - len(trns or []))
    return width, height, plte, alphas, rows


# ---------------------------------------------------------------------------
# About background, 303 x 236
# ---------------------------------------------------------------------------

ABOUT_W, ABOUT_H = 303, 236
BAND_H = 30

NAVY_TOP = (6, 14, 66)
NAVY_BOTTOM = (16, 32, 104)
SWEEP_LIGHT = (214, 230, 255)
SWEEP_MID = (120, 160, 230)
FIELD_TOP = (46, 92, 186)
FIELD_BOTTOM = (24, 58, 150)
LINE_LIGHT = (74, 120, 208)


def sweep_amount(x, y):
    """How much of the light sweep covers a point of the top band (0..1).

    The sweep is a crescent: the strip between two circles whose centres lie
    below and to the left of the band's right end, so it rises out of the
    bottom edge of the band and curls over towards the top right corner.
    """
    cx, cy = 250.0, 96.0
    outer = math.hypot(x - cx, y - cy) - 84.0
    inner = math.hypot(x - (cx + 14.0), y - (cy + 6.0)) - 82.0
    # inside outer circle and outside inner one
    return max(0.0, min(1.0, 0.5 - outer)) * max(0.0, min(1.0, 0.5 + inner))


def about_pixel(x, y):
    if y < BAND_H:
        t = y / (BAND_H - 1)
        base = mix(NAVY_TOP, NAVY_BOTTOM, t)
        # a soft glow that grows towards the right end
        glow = smoothstep(150.0, 303.0, x) * 0.35
        base = mix(base, SWEEP_MID, glow * (0.4 + 0.6 * t))
        return base
    if y < BAND_H + 2:
        # thin light rule under the band
        return mix(SWEEP_MID, FIELD_TOP, (y - BAND_H) / 2.0)
    t = (y - BAND_H) / (ABOUT_H - BAND_H)
    base = mix(FIELD_TOP, FIELD_BOTTOM, t)
    # a faint diagonal shading so the field is not flat
    base = mix(base, FIELD_BOTTOM, 0.25 * smoothstep(0.0, 1.0, x / ABOUT_W))
    if (y - BAND_H) % 4 == 1:
        base = mix(base, LINE_LIGHT, 0.55)
    elif (y - BAND_H) % 4 == 2:
        base = mix(base, FIELD_BOTTOM, 0.15)
    return base


def render_about():
    rows = []
    samples = 4
    for y in range(ABOUT_H):
        row = []
        for x in range(ABOUT_W):
            c = about_pixel(x, y)
            if y < BAND_H:
                cover = 0.0
                light = 0.0
                for sy in range(samples):
                    for sx in range(samples):
                        px = x + (sx + 0.5) / samples
                        py = y + (sy + 0.5) / samples
                        a = sweep_amount(px, py)
                        cover += a
                        # brighter along the inner edge of the crescent
                        light += a * smoothstep(230.0, 303.0, px)
                cover /= samples * samples
                light /= samples * samples
                if cover > 0:
                    shade = mix(SWEEP_MID, SWEEP_LIGHT, min(1.0, light / max(cover, 1e-6)))
                    c = mix(c, shade, cover)
            row.append(tuple(int(round(max(0, min(255, v)))) for v in c))
        rows.append(row)
    return rows


def ppm_bytes(rows):
    height = len(rows)
    width = len(rows[0])
    head = b"P6\n%d %d\n255\n" % (width, height)
    return head + b"".join(bytes(v for p in row for v in p) for row in rows)


def write_jpeg(rows, path):
    """Encode through cjpeg: baseline, three components, quality 90."""
    fd, tmp = tempfile.mkstemp(suffix=".ppm")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(ppm_bytes(rows))
        subprocess.run(["cjpeg", "-quality", "90",
                        "-outfile", path, tmp], check=True)
    finally:
        os.unlink(tmp)


# ---------------------------------------------------------------------------
# Writing and checking
# ---------------------------------------------------------------------------

def write_all():
    os.makedirs(OUT_DIR, exist_ok=True)
    for name, (drawing, _maroon) in BUTTONS.items():
        with open(os.path.join(OUT_DIR, name), "wb") as f:
            f.write(bmp4_bytes(drawing_to_indices(drawing)))
    palette, rows = quantise(render_icon())
    with open(os.path.join(OUT_DIR, "pencil_icon.png"), "wb") as f:
        f.write(png8_bytes(palette, rows))
    write_jpeg(render_about(), os.path.join(OUT_DIR, "about_background.jpg"))


def check_all():
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    for name, (_drawing, maroon) in BUTTONS.items():
        with open(os.path.join(OUT_DIR, name), "rb") as f:
            width, height, bpp, palette, rows = read_bmp4(f.read())
        size = BUTTON_SIZE.get(name, 16)
        expect((width, height) == (size, size),
               "%s: %dx%d, expected %dx%d" % (name, width, height, size, size))
        expect(bpp == 4, "%s: %d bits per pixel" % (name, bpp))
        expect(palette == PALETTE16, "%s: palette differs" % name)
        expect(rows[-1][0] == SILVER, "%s: bottom-left pixel is not silver" % name)
        found = sum(row.count(MAROON) for row in rows)
        expect(found == maroon,
               "%s: %d maroon pixels, expected %d" % (name, found, maroon))
        print("%-18s %dx%d %dbpp maroon=%d" % (name, width, height, bpp, found))

    with open(os.path.join(OUT_DIR, "pencil_icon.png"), "rb") as f:
        width, height, plte, alphas, rows = read_png8(f.read())
    expect((width, height) == (ICON_SIZE, ICON_SIZE), "pencil_icon.png: wrong size")
    expect(len(plte) <= 256, "pencil_icon.png: too many colours")
    expect(alphas[rows[0][0]] == 0, "pencil_icon.png: corner is not transparent")
    print("%-18s %dx%d %d colours" % ("pencil_icon.png", width, height, len(plte)))

    with open(os.path.join(OUT_DIR, "about_background.jpg"), "rb") as f:
        jpeg = f.read()
    expect(jpeg[:2] == b"\xff\xd8", "about_background.jpg: not a JPEG")
    sof = jpeg.find(b"\xff\xc0")
    expect(sof > 0, "about_background.jpg: not a baseline JPEG")
    if sof > 0:
        _len, prec, h, w, comps = struct.unpack_from(">HBHHB", jpeg, sof + 2)
        expect((w, h, comps, prec) == (ABOUT_W, ABOUT_H, 3, 8),
               "about_background.jpg: %dx%d, %d components" % (w, h, comps))
        print("%-18s %dx%d %d components" % ("about_background.jpg", w, h, comps))

    for p in problems:
        print("PROBLEM:", p, file=sys.stderr)
    return not problems


def main(argv):
    if "--check" in argv[1:]:
        return 0 if check_all() else 1
    write_all()
    return 0 if check_all() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
