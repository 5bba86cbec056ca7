#!/usr/bin/env python3
"""Draws the knob's bitmap resources: KNOB1 (40x40), KNOB2 (60x60), KNOB3 (100x100) and DIMPLE (14x14),
and each of them at twice the resolution for scaled screens (KNOB1@2x, 80x80, and so on).

Run from anywhere with Python 3 (standard library only):

    python3 controls/bitmaps/draw_knob_bitmaps.py

It rewrites the eight .bmp files next to this script. The output is deterministic, so running it
again reproduces the committed files byte for byte. Each file is a 24-bit uncompressed Windows
bitmap (rows bottom-up). Everything outside the circular shape is magenta (255, 0, 255); the knob
draws its bitmaps with the bottom-left pixel's colour as transparent, so the shapes have hard
edges: a blended edge pixel would show as a pink fringe.
"""

import math
import os
import struct

MAGENTA = (255, 0, 255)

# Light comes from the upper left, as with the platform's 3D edges.
LIGHT = (-1.0 / math.sqrt(2.0), -1.0 / math.sqrt(2.0))


def clamp_byte(v):
    return max(0, min(255, int(round(v))))


def grain(x, y, seed):
    """A fixed pseudo-random value in [-1, 1] per pixel, for the fine texture of turned metal."""
    h = (x * 374761393 + y * 668265263 + seed * 2147483647) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    h ^= h >> 16
    return (h & 0xFFFF) / 32767.5 - 1.0


def metal(level, tint=(0.0, 0.01, 0.04)):
    """A slightly cool grey for a brightness level in [0, 1]."""
    base = 40.0 + 205.0 * max(0.0, min(1.0, level))
    return (
        clamp_byte(base * (1.0 - tint[2]) + 2.0),
        clamp_byte(base * (1.0 - tint[1])),
        clamp_byte(base * (1.0 + tint[2] * 0.5)),
    )


def disc(size, shade, scale=1):
    """A round picture on magenta: shade(x, y, d, radius, facing, angle) gives the level of each
    pixel inside the circle, x and y its column and row, d its distance from the centre and facing
    how much it faces the light (1 towards it, -1 away from it). At a scale above 1 the same
    picture of size pixels is drawn with scale x scale pixels for each: distances are measured in
    the picture's own pixels, from the centres of the finer ones."""
    c = (size - 1) / 2.0
    radius = size / 2.0 - 0.5
    pixels = []
    for y in range(size * scale):
        row = []
        for x in range(size * scale):
            dx, dy = (x + 0.5) / scale - 0.5 - c, (y + 0.5) / scale - 0.5 - c
            d = math.hypot(dx, dy)
            if d > radius:
                row.append(MAGENTA)
                continue
            ux, uy = (dx / d, dy / d) if d > 1e-9 else (0.0, 0.0)
            facing = ux * LIGHT[0] + uy * LIGHT[1]
            row.append(metal(shade(x, y, d, radius, facing, math.atan2(dy, dx))))
        pixels.append(row)
    return pixels


def knob_face(size, scale=1):
    """A turned-metal face: a bevelled rim lit from the upper left around a flat face whose
    brightness sweeps with the angle, as light catches the circular machining marks."""
    rim = max(2.0, size * 0.06)

    def shade(x, y, d, radius, facing, angle):
        if d > radius - rim:
            # Outer bevel: bright where it faces the light, dark opposite; a thin dark line
            # at the very edge separates the knob from whatever lies behind it.
            t = (d - (radius - rim)) / rim
            level = 0.55 + 0.40 * facing * (1.0 - 0.3 * t)
            if d > radius - 1.0:
                level -= 0.30
        elif d > radius - rim - 1.2:
            # The groove between bevel and face, shaded the other way round.
            level = 0.45 - 0.25 * facing
        else:
            # Two highlights opposite each other across the face, typical of turned metal.
            sweep = 0.5 + 0.5 * math.cos(2.0 * (angle + math.pi / 4.0))
            level = 0.50 + 0.30 * sweep ** 3 - 0.10 * (d / radius)
            # Circular machining rings: a faint ripple by distance from the centre.
            level += 0.025 * math.sin(d * 2.2)
        return level + 0.018 * grain(x, y, size)

    return disc(size, shade, scale)


def dimple(size, scale=1):
    """A small recess: its upper-left wall lies in shadow, its lower-right wall catches the
    light, and its floor is a little darker than the face around it."""

    def shade(x, y, d, radius, facing, angle):
        # The walls steepen towards the rim; inside a recess the wall nearer the light is the
        # one turned away from it.
        wall = (d / radius) ** 1.5
        level = 0.40 - 0.45 * facing * wall
        if d > radius - 1.0:
            level += 0.10 * facing  # the lip catches light on the lit side
        return level

    return disc(size, shade, scale)


def write_bmp(path, pixels):
    height = len(pixels)
    width = len(pixels[0])
    stride = (width * 3 + 3) & ~3
    image_size = stride * height
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + image_size, 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, image_size, 2835, 2835, 0, 0)
    body = bytearray()
    for row in reversed(pixels):  # bottom-up
        for r, g, b in row:
            body += bytes((b, g, r))
        body += b"\0" * (stride - width * 3)
    with open(path, "wb") as f:
        f.write(header + info + bytes(body))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, pixels in (
        ("KNOB1.bmp", knob_face(40)),
        ("KNOB2.bmp", knob_face(60)),
        ("KNOB3.bmp", knob_face(100)),
        ("DIMPLE.bmp", dimple(14)),
        ("KNOB1@2x.bmp", knob_face(40, 2)),
        ("KNOB2@2x.bmp", knob_face(60, 2)),
        ("KNOB3@2x.bmp", knob_face(100, 2)),
        ("DIMPLE@2x.bmp", dimple(14, 2)),
    ):
        for row in pixels:
            for p in row:
                # A shape pixel in the transparent colour would punch a hole in the picture.
                assert p == MAGENTA or p[1] > 0, name
        write_bmp(os.path.join(here, name), pixels)


if __name__ == "__main__":
    main()
