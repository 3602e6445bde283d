#!/usr/bin/python3
"""Makes the .ico that the exe and setup.exe carry from the product's icon.

The icon file is one of:
- a square PNG of at least 256 x 256 pixels. It is drawn at 16, 20, 24, 32,
  40, 48, 64 and 256 pixels (16 and 32 at 100, 125, 150 and 200 % display
  scaling, and the large views), each stored as PNG, as the drawn icon is:
  Windows reads PNG images of every size since Vista, and they take a third
  of the bytes that 32-bit bitmaps would in the exe.
- an .ico holding square images of 16, 32, 48 and 256 pixels, PNG or
  bitmap, each as large as its entry says. It is taken as it is.
Anything else stops with a message naming that rule. Pillow (Debian's
python3-pil) reads and scales the pictures; the output is byte-for-byte
repeatable.

Usage: make_icon.py ICON [OUTPUT.ico]    (without OUTPUT, only checks ICON)
"""
import io
import struct
import sys

from draw_icon import ico  # the .ico file around PNG images, as the drawn icon is written

try:
    from PIL import IcoImagePlugin, Image
except ImportError:
    sys.exit("make_icon.py needs Pillow under /usr/bin/python3: Debian's python3-pil (make deps installs it)")

SIZES = (16, 20, 24, 32, 40, 48, 64, 256)
ICO_SIZES = (16, 32, 48, 256)
SMALLEST_PNG = 256
RULE = (f"it must be a square PNG of at least {SMALLEST_PNG}×{SMALLEST_PNG} pixels, "
        f"or an .ico holding square images of {', '.join(map(str, ICO_SIZES[:-1]))} and {ICO_SIZES[-1]} pixels")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
ICO_SIGNATURE = b"\0\0\1\0"


class Refused(Exception):
    """The icon file breaks the rule; the text says how."""


def decode(blob):
    """The RGBA picture of one image of an .ico: a PNG, or a bitmap with its mask."""
    if blob.startswith(PNG_SIGNATURE):
        picture = Image.open(io.BytesIO(blob))
        picture.load()
    else:
        # A bitmap entry is a BITMAPINFOHEADER and its pixels; Pillow reads it
        # as the only image of an .ico made around it.
        width, height, _, bpp = struct.unpack_from("<iiHH", blob, 4)
        directory = struct.pack("<HHHBBBBHHII", 0, 1, 1, width & 0xFF, (height // 2) & 0xFF, 0, 0, 1, bpp,
                                len(blob), 22)
        picture = IcoImagePlugin.IcoFile(io.BytesIO(directory + blob)).frame(0)
    return rgba(picture)


def ico_images(data):
    """(width, height, picture) of each image of an .ico, as its directory lists them."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    if kind != 1 or count == 0 or len(data) < 6 + 16 * count:
        raise ValueError("no icon directory")
    images = []
    for index in range(count):
        width, height, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        if offset + length > len(data):
            raise ValueError(f"image {index + 1} lies past the end of the file")
        width, height = width or 256, height or 256
        picture = decode(data[offset:offset + length])
        if picture.size != (width, height):
            raise ValueError(f"image {index + 1} is listed as {width}×{height} pixels and is "
                             f"{picture.size[0]}×{picture.size[1]}")
        images.append((width, height, picture))
    return images


def read(path):
    """('png', picture) or ('ico', bytes) of a file the rule allows; else Refused."""
    try:
        with open(path, "rb") as source:
            data = source.read()
    except OSError as error:
        raise Refused(f"icon {path} cannot be read ({error.strerror})") from error
    if data.startswith(PNG_SIGNATURE):
        try:
            picture = Image.open(io.BytesIO(data))
            picture.load()
        except (OSError, SyntaxError, ValueError, Image.DecompressionBombError) as error:
            raise Refused(f"icon {path} is not a readable PNG ({error})") from error
        width, height = picture.size
        if width != height or width < SMALLEST_PNG:
            raise Refused(f"icon {path} is {width}×{height} pixels")
        return "png", picture
    if data.startswith(ICO_SIGNATURE):
        try:
            images = ico_images(data)
        except (OSError, SyntaxError, ValueError, struct.error, Image.DecompressionBombError) as error:
            raise Refused(f"icon {path} is not a readable .ico ({error})") from error
        oblong = sorted({f"{width}×{height}" for width, height, _ in images if width != height})
        if oblong:
            raise Refused(f"icon {path} holds images of {', '.join(oblong)} pixels")
        missing = [size for size in ICO_SIZES if size not in {width for width, _, _ in images}]
        if missing:
            raise Refused(f"icon {path} lacks images of {', '.join(map(str, missing))} pixels")
        return "ico", data
    raise Refused(f"icon {path} is neither a PNG nor an .ico")


def png_entry(picture):
    out = io.BytesIO()
    picture.save(out, "PNG", optimize=True)
    return out.getvalue()


def rgba(picture):
    """The picture in 8-bit RGBA, 16-bit grey (which Pillow reads as 32-bit integers) scaled down."""
    if picture.mode in ("I", "I;16"):
        picture = picture.point(lambda value: value * (1 / 256)).convert("L")
    return picture.convert("RGBA")


def ico_from(picture):
    picture = rgba(picture)
    return ico([(size, png_entry(picture.resize((size, size), Image.Resampling.LANCZOS))) for size in SIZES])


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1])
    sys.stderr.reconfigure(encoding="utf-8")
    try:
        kind, content = read(sys.argv[1])
    except Refused as refusal:
        sys.exit(f"{refusal}: {RULE}")
    if len(sys.argv) == 3:
        with open(sys.argv[2], "wb") as out:
            out.write(content if kind == "ico" else ico_from(content))


if __name__ == "__main__":
    main()
