#!/usr/bin/env python3
"""Draws the program icon: a wooden plinth under a green leaf, in 256, 48, 32, 24 and 16
pixels at 32 bits per pixel. The 256 image is stored as PNG, the others as BMP, as Windows
expects. Usage: make_icon.py <output.ico>"""
import math
import struct
import sys
import zlib

SIZES = (256, 48, 32, 24, 16)
SUPERSAMPLE = 4


def shade(x, y):
    """Colour (r, g, b, a) of the picture at (x, y) in the unit square, y down."""
    # Leaf: the intersection of two discs, tilted, with a central vein.
    cx, cy = 0.5, 0.36
    dx, dy = x - cx, y - cy
    c, s = math.cos(math.radians(-35)), math.sin(math.radians(-35))
    u, v = dx * c - dy * s, dx * s + dy * c
    if (u - 0.0) ** 2 / 0.30 ** 2 + v ** 2 / 0.17 ** 2 <= 1.0:
        if abs(v) < 0.018 and abs(u) < 0.27:
            return (220, 240, 200, 255)
        g = int(150 + 70 * (0.5 - v))
        return (40, min(g, 220), 60, 255)
    # Stem.
    if abs(x - 0.5) < 0.03 and 0.50 <= y <= 0.66:
        return (90, 60, 30, 255)
    # Plinth: a top slab and a wider base, in wood tones with grain.
    for (x0, x1, y0, y1) in ((0.28, 0.72, 0.64, 0.74), (0.16, 0.84, 0.76, 0.92)):
        if x0 <= x <= x1 and y0 <= y <= y1:
            grain = 0.5 + 0.5 * math.sin(y * 90 + math.sin(x * 13) * 2.0)
            r = int(150 + 45 * grain)
            g = int(95 + 30 * grain)
            b = int(45 + 15 * grain)
            if y - y0 < 0.02:
                r, g, b = min(r + 40, 255), min(g + 35, 255), min(b + 25, 255)
            return (r, g, b, 255)
    return (0, 0, 0, 0)


def render(size):
    """Rows of (r, g, b, a), top row first, averaged over SUPERSAMPLE^2 samples."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = shade((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3]:
                row.append(tuple(int(acc[i] / acc[3]) for i in range(3)) + (int(alpha),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png(size, rows):
    # Each row with PNG's Sub filter (type 1: each byte less the same channel of the pixel
    # to its left): the flat areas become runs of zeros, a seventh smaller than unfiltered.
    raw = b""
    for row in rows:
        line = b"".join(struct.pack("4B", *p) for p in row)
        raw += b"\1" + bytes((line[i] - (line[i - 4] if i >= 4 else 0)) & 255
                             for i in range(len(line)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bmp(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(b"".join(struct.pack("4B", p[2], p[1], p[0], p[3]) for p in row)
                      for row in reversed(rows))
    mask_row = ((size + 31) // 32) * 4
    return header + pixels + b"\0" * (mask_row * size)


def main():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png(size, rows) if size >= 256 else bmp(size, rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
