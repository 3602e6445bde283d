#!/usr/bin/python3
"""Draws the installer wizard's side picture from the product's icon.

The welcome and finish pages show a 164 x 314 bitmap on their left: here the
icon, on white, near the top. The icon is taken from the .ico file the exe
carries: its largest image, PNG or bitmap, box-filtered by a whole factor to
at most 128 pixels (or, where no whole factor divides it, resampled), so a
maker's icon gets a matching wizard. Pillow (Debian's python3-pil) reads the
images, as make_icon.py beside the icon does; the output is byte-for-byte
repeatable.

Usage: wizard_bitmap.py ICON.ico OUTPUT.bmp
"""
import pathlib
import struct
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "windows-launcher" / "icon"))
import make_icon  # noqa: E402  (the icon's reader, beside the icon)
from PIL import Image  # noqa: E402

WIDTH, HEIGHT = 164, 314
LARGEST = 128
TOP_MARGIN = 40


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
        try:
            images = make_icon.ico_images(source.read())
        except (OSError, SyntaxError, ValueError, struct.error) as error:
            sys.exit(f"{sys.argv[1]} is not a readable .ico ({error})")
    size, _, picture = max(images, key=lambda image: image[0])
    factor = -(-size // LARGEST)
    if size % factor:
        picture, size, factor = picture.resize((LARGEST, LARGEST), Image.Resampling.LANCZOS), LARGEST, 1
    pixels = list(picture.getdata())
    rows = [pixels[y * size:(y + 1) * size] for y in range(size)]
    if factor > 1:
        rows = scaled(rows, factor)
    with open(sys.argv[2], "wb") as out:
        out.write(bitmap(rows))


if __name__ == "__main__":
    main()
