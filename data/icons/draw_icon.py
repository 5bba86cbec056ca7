#!/usr/bin/env python3
"""Draws the program's icon: a blue tile with "</>" in white and an orange post arrow.

Run from anywhere with Python 3 (standard library only):

    python3 data/icons/draw_icon.py

It rewrites icon.svg and the PNG sizes (icon-16.png ... icon-256.png) next to this
script from one list of shapes, so the scalable and the bitmap icons show the same picture. The
output is deterministic: running it again reproduces the committed files byte for byte.
"""

import os
import struct
import zlib

CANVAS = 256
SIZES = (16, 24, 32, 48, 64, 128, 256)

TILE = (24, 24, 232, 232, 44)  # left, top, right, bottom, corner radius
TILE_COLOUR = (46, 94, 158)
TILE_EDGE = (30, 64, 112)
GLYPH_COLOUR = (255, 255, 255)
ARROW_COLOUR = (244, 156, 42)

# Polygons in canvas units, drawn in this order over the tile.
POLYGONS = [
    # "<"
    (GLYPH_COLOUR, [(44, 118), (92, 70), (108, 86), (76, 118), (108, 150), (92, 166)]),
    # ">"
    (GLYPH_COLOUR, [(212, 118), (164, 70), (148, 86), (180, 118), (148, 150), (164, 166)]),
    # "/"
    (GLYPH_COLOUR, [(138, 62), (158, 62), (118, 174), (98, 174)]),
    # the arrow under the tag: the request going out
    (ARROW_COLOUR, [(64, 186), (160, 186), (160, 170), (196, 198), (160, 226), (160, 210), (64, 210)]),
]


def in_rounded_rect(x, y, rect):
    left, top, right, bottom, r = rect
    if x < left or x >= right or y < top or y >= bottom:
        return False
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_polygon(x, y, points):
    inside = False
    n = len(points)
    for i in range(n):
        x0, y0 = points[i]
        x1, y1 = points[(i + 1) % n]
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def shrink(rect, d):
    left, top, right, bottom, r = rect
    return (left + d, top + d, right - d, bottom - d, max(0, r - d))


def colour_at(x, y):
    """The picture's colour at a canvas point, or None outside the tile."""
    if not in_rounded_rect(x, y, TILE):
        return None
    colour = TILE_COLOUR if in_rounded_rect(x, y, shrink(TILE, 6)) else TILE_EDGE
    for fill, points in POLYGONS:
        if in_polygon(x, y, points):
            colour = fill
    return colour


def render(size):
    """RGBA rows of the picture at size x size, each pixel the mean of a grid of samples."""
    samples = 4 if size <= 64 else 2
    scale = CANVAS / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = samples * samples
            if a:
                row += bytes((r // a, g // a, b // a, (255 * a + n // 2) // n))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def hex_colour(c):
    return "#%02x%02x%02x" % c


def svg():
    left, top, right, bottom, r = TILE
    inner = shrink(TILE, 6)
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (CANVAS, CANVAS, CANVAS, CANVAS),
        '  <rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="%s"/>'
        % (left, top, right - left, bottom - top, r, hex_colour(TILE_EDGE)),
        '  <rect x="%d" y="%d" width="%d" height="%d" rx="%d" fill="%s"/>'
        % (inner[0], inner[1], inner[2] - inner[0], inner[3] - inner[1], inner[4], hex_colour(TILE_COLOUR)),
    ]
    for fill, points in POLYGONS:
        lines.append('  <polygon points="%s" fill="%s"/>'
                     % (" ".join("%d,%d" % p for p in points), hex_colour(fill)))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "icon.svg"), "w", newline="\n") as f:
        f.write(svg())
    for size in SIZES:
        with open(os.path.join(here, "icon-%d.png" % size), "wb") as f:
            f.write(png(size, render(size)))


if __name__ == "__main__":
    main()
