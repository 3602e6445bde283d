#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as a multi-size .ico file.

The picture: a blue rounded square holding a white application window (a
title bar and a frame) with an arrow leaving it, for "open the web app".
Every size is rendered from the same shapes with 4x4 supersampling, stored
as PNG inside the .ico (Windows Vista and later read PNG entries). Only the
standard library is used, and the output is byte-for-byte repeatable.

Usage: draw_icon.py OUTPUT.ico
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SUBSAMPLES = 4

TOP = (0x2F, 0x80, 0xED)
BOTTOM = (0x1A, 0x4C, 0x9C)
WHITE = (0xFF, 0xFF, 0xFF)


def rounded_rect(x, y, left, top, right, bottom, radius):
    """True when (x, y) lies inside the rectangle with rounded corners."""
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def in_arrow(x, y):
    """A thick arrow pointing up and right, out of the window's corner."""
    # Shaft: a band around the diagonal from (0.50, 0.66) to (0.74, 0.42).
    u = (x - 0.50) - (0.66 - y)  # across the diagonal
    v = (x - 0.50) + (0.66 - y)  # along it
    shaft = abs(u) <= 0.055 and 0.0 <= v <= 0.40
    # Head: the triangle with its tip at (0.80, 0.36).
    tip_x, tip_y = 0.80, 0.36
    dx, dy = tip_x - x, y - tip_y
    head = dx >= 0 and dy >= 0 and dx + dy <= 0.22
    return shaft or head


def colour_at(x, y):
    """RGBA of the picture at (x, y), both in 0..1."""
    if not rounded_rect(x, y, 0.04, 0.04, 0.96, 0.96, 0.20):
        return None
    if in_arrow(x, y):
        return WHITE
    outer = rounded_rect(x, y, 0.18, 0.24, 0.70, 0.78, 0.06)
    inner = rounded_rect(x, y, 0.24, 0.38, 0.64, 0.72, 0.02)
    if outer and not inner:
        return WHITE
    t = y
    return tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))


def render(size):
    rows = []
    step = 1.0 / (size * SUBSAMPLES)
    for py in range(size):
        row = bytearray([0])  # PNG filter: none
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    colour = colour_at((px * SUBSAMPLES + sx + 0.5) * step, (py * SUBSAMPLES + sy + 0.5) * step)
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a:
                row += bytes((r // a, g // a, b // a, a * 255 // (SUBSAMPLES * SUBSAMPLES)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        dimension = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    return directory + entries + data


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    images = [(size, png(size, render(size))) for size in SIZES]
    with open(sys.argv[1], "wb") as out:
        out.write(ico(images))


if __name__ == "__main__":
    main()
