#!/usr/bin/env python3
"""The picture side of make screenshots (screenshots.sh runs the wizard).

  screenshots.py texts NSIS_LANGUAGE_FILE OUR_LANGUAGE_FILE PRODUCT
      prints, one per line as NAME=TEXT, the texts that tell the wizard's
      pages apart in one language: NSIS's own (Modern UI's language file)
      and the installer's (scripts/installer/lang/<Name>.nsh)
  screenshots.py take FRAMEBUFFER LEFT TOP RIGHT BOTTOM OUT.png [BEFORE.png]
      cuts that rectangle out of the screen (Xvfb's -fbdir file, in X's
      window dump format) into a PNG once the display shows the page there:
      drawn (not one colour), not the picture BEFORE.png of the page before,
      and the same in two reads one after the other
  screenshots.py pair OUT.png LEFT.png RIGHT.png
      the two pictures side by side on white, in a palette of few colours:
      small enough for a README, and the same bytes for the same pictures
"""
import re
import struct
import sys
import time

# The page texts screenshots.sh waits for: the name it uses, and the Modern
# UI string each comes from. The subtitles, not the titles: a title such as
# "インストール" is also a part of other texts of the wizard.
NSIS_TEXTS = {
    "installing": "MUI_TEXT_INSTALLING_SUBTITLE",
    "finish": "MUI_TEXT_FINISH_INFO_TITLE",
    "confirm": "MUI_UNTEXT_CONFIRM_SUBTITLE",
    "uninstalling": "MUI_UNTEXT_UNINSTALLING_SUBTITLE",
    "uninstalled": "MUI_UNTEXT_FINISH_SUBTITLE",
}


def nsis_text(raw, product, where):
    """A string as the wizard shows it: NSIS's escapes undone, the product
    put in for its name. Anything else NSIS would fill in is refused, since
    the page would not show the text as read here."""
    text = raw.replace("$(^NameDA)", product).replace("$(^Name)", product)
    # PRODUCT_LABEL is the name with "&" doubled, which a label shows as one.
    text = text.replace("${PRODUCT_LABEL}", product).replace("${PRODUCT}", product)
    text = text.replace('$\\"', '"').replace("$$", "\0")
    if "$" in text:
        raise SystemExit(f"{where}: a text with a variable: {raw}")
    return text.replace("\0", "$")


def read_strings(path, pattern):
    with open(path, encoding="utf-8-sig") as f:
        return {m.group(1): m.group(2) for m in re.finditer(pattern, f.read(), re.M)}


def texts(nsis_file, our_file, product):
    nsis = read_strings(nsis_file, r'^\s*\$\{LangFileString\} (\w+) "(.*)"\s*$')
    ours = read_strings(our_file, r'^LangString (\w+) \$\{LANG_\w+\} "(.*)"$')
    lines = []
    for name, ident in NSIS_TEXTS.items():
        if ident not in nsis:
            raise SystemExit(f"{nsis_file}: no {ident}")
        lines.append((name, nsis_text(nsis[ident], product, nsis_file)))
    # The welcome page: the last line of the installer's own welcome text
    # (the earlier ones name the install folder).
    welcome = [part for part in ours.get("WelcomeText", "").split("$\\r$\\n") if part]
    if not welcome or "StartProduct" not in ours:
        raise SystemExit(f"{our_file}: no WelcomeText or StartProduct")
    lines.append(("welcome", nsis_text(welcome[-1], product, our_file)))
    lines.append(("start", nsis_text(ours["StartProduct"], product, our_file)))
    for name, text in lines:
        print(f"{name}={text}")


def read_screen(path):
    """The screen in an X window dump (Xvfb's -fbdir file) as an RGB image.
    The header is big-endian; the pixels are 32-bit true colour in the
    byte order the header names."""
    from PIL import Image

    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    (header_size, _, pixmap_format, _, width, height, _, byte_order, _, _, _, bits_per_pixel,
     bytes_per_line, visual_class, red, green, blue, _, _, colours) = fields[:20]
    if (pixmap_format, bits_per_pixel, visual_class) != (2, 32, 4) or (red, green, blue) != (
            0xFF0000, 0xFF00, 0xFF):
        raise SystemExit(f"{path}: not a 32-bit true-colour screen (format {pixmap_format}, "
                         f"{bits_per_pixel} bits, class {visual_class})")
    start = header_size + colours * 12
    if len(data) < start + bytes_per_line * height:
        raise SystemExit(f"{path}: {len(data)} bytes, short of a {width}x{height} screen")
    raw = "BGRX" if byte_order == 0 else "XRGB"
    return Image.frombuffer("RGB", (width, height), data[start:start + bytes_per_line * height],
                            "raw", raw, bytes_per_line, 1)


def crop(framebuffer, left, top, right, bottom):
    """The rectangle as the screen shows it now, and why it is no page yet
    (None when it is one)."""
    screen = read_screen(framebuffer)
    box = tuple(int(v) for v in (left, top, right, bottom))
    if not (0 <= box[0] < box[2] <= screen.width and 0 <= box[1] < box[3] <= screen.height):
        raise SystemExit(f"the window {box} is not on the {screen.width}x{screen.height} screen")
    picture = screen.crop(box)
    if picture.getcolors(1) is not None:
        return picture, f"the window {box} is one colour: nothing is drawn there"
    return picture, None


def take(framebuffer, left, top, right, bottom, out, before=None, seconds=30.0):
    """Saves the rectangle once the display shows the page: the wizard has
    drawn it (wizard_driver's pause), and the display server puts it on the
    screen on its own time. Read again until it is drawn, is no longer the
    page before and has stopped changing; refused after SECONDS."""
    from PIL import Image

    earlier = Image.open(before).convert("RGB").tobytes() if before else None
    deadline = time.monotonic() + float(seconds)
    last = None
    while True:
        picture, why = crop(framebuffer, left, top, right, bottom)
        shown = picture.tobytes()
        if why is None and shown == earlier:
            why = f"the screen still shows the page before ({before})"
        if why is None and shown != last:
            why = "the screen is still changing"
        if why is None:
            picture.save(out, optimize=True)
            return
        if time.monotonic() > deadline:
            raise SystemExit(f"no picture within {seconds} s: {why}")
        last = shown
        time.sleep(0.05)


GAP = 16  # white pixels around and between the pictures


def pair(out, left_file, right_file):
    from PIL import Image

    left, right = Image.open(left_file).convert("RGB"), Image.open(right_file).convert("RGB")
    picture = Image.new("RGB", (left.width + right.width + 3 * GAP,
                                max(left.height, right.height) + 2 * GAP), "white")
    picture.paste(left, (GAP, GAP))
    picture.paste(right, (left.width + 2 * GAP, GAP))
    # A palette of 64 colours keeps the text and the icon, and the file small;
    # no dithering, which would speckle the flat colours. Pillow writes no
    # time into a PNG: the same pictures give the same bytes.
    small = picture.quantize(colors=64, method=Image.Quantize.MEDIANCUT,
                             dither=Image.Dither.NONE)
    small.save(out, optimize=True)


def main(argv):
    commands = {"texts": (texts, (3,)), "take": (take, (6, 7)), "pair": (pair, (3,))}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 not in commands[argv[1]][1]:
        raise SystemExit(__doc__)
    function, _ = commands[argv[1]]
    function(*argv[2:])


if __name__ == "__main__":
    main(sys.argv)
