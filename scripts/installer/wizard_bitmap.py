#!/usr/bin/env python3
"""Draws the installer wizard's side picture from the product's icon.

The welcome and finish pages show a 164 x 314 bitmap on their left: here the
icon, on white, near the top. The icon is taken from the .ico file the exe
carries (its largest PNG entry, scaled down by whole steps to at most 128
pixels), so a maker who replaces the icon gets a matching wizard. Only the
standard library is used, and the output is byte-for-byte repeatable.

Usage: wizard_bitmap.py ICON.ico OUTPUT.bmp
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 164, 314
LARGEST = 128
TOP_MARGIN = 40


def png_entries(data):
    """(size, bytes) of each PNG image inside the .ico file."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1:
        raise ValueError("not an icon file")
    entries = []
    for index in range(count):
        _, _, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        image = data[offset:offset + length]
        if image.startswith(b"\x89PNG\r\n\x1a\n"):
            width = struct.unpack_from(">I", image, 16)[0]
            entries.append((width, image))
    return entries


def decode_png(image):
    """Rows of (r, g, b, a) pixels of an 8-bit RGB or RGBA, non-interlaced PNG."""
    position = 8
    header, compressed = None, b""
    while position < len(image):
        length, kind = struct.unpack_from(">I4s", image, position)
        body = image[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("the icon's PNG must be 8-bit RGB or RGBA and not interlaced")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(compressed)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                nearest = min((abs(estimate - left), 0, left), (abs(estimate - up), 1, up),
                              (abs(estimate - corner), 2, corner))[2]
                line[i] = (line[i] + nearest) & 0xFF
        previous = line
        pixels = [tuple(line[x * channels:x * channels + channels]) for x in range(width)]
        rows.append([p if channels == 4 else p + (255,) for p in pixels])
    return rows


def scaled(rows, factor):
    """Box-filtered by a whole factor, alpha weighted."""
    size = len(rows) // factor
    out = []
    for y in range(size):
        line = []
        for x in range(size):
            block = [rows[y * factor + j][x * factor + i] for j in range(factor) for i in range(factor)]
            alpha = sum(p[3] for p in block)
            if alpha == 0:
                line.append((0, 0, 0, 0))
                continue
            line.append(tuple(round(sum(p[c] * p[3] for p in block) / alpha) for c in range(3))
                        + (round(alpha / len(block)),))
        out.append(line)
    return out


def bitmap(icon_rows):
    """The 24-bit BMP: the icon over white, centred across, near the top."""
    size = len(icon_rows)
    left = (WIDTH - size) // 2
    row_bytes = (WIDTH * 3 + 3) & ~3
    body = bytearray()
    for y in reversed(range(HEIGHT)):  # BMP rows run bottom-up
        line = bytearray()
        for x in range(WIDTH):
            r = g = b = 255
            iy, ix = y - TOP_MARGIN, x - left
            if 0 <= iy < size and 0 <= ix < size:
                pr, pg, pb, pa = icon_rows[iy][ix]
                r, g, b = (round((c * pa + 255 * (255 - pa)) / 255) for c in (pr, pg, pb))
            line += bytes((b, g, r))
        body += line + bytes(row_bytes - len(line))
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    return header + info + body


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    with open(sys.argv[1], "rb") as source:
        entries = png_entries(source.read())
    if not entries:
        sys.exit(f"{sys.argv[1]} holds no PNG image to draw the wizard picture from")
    size, image = max(entries)
    rows = decode_png(image)
    factor = 1
    while size // factor > LARGEST and size % (factor * 2) == 0:
        factor *= 2
    if factor > 1:
        rows = scaled(rows, factor)
    if len(rows) > LARGEST:
        sys.exit(f"the icon's largest PNG ({size} pixels) cannot be scaled to {LARGEST} pixels or less")
    with open(sys.argv[2], "wb") as out:
        out.write(bitmap(rows))


if __name__ == "__main__":
    main()
