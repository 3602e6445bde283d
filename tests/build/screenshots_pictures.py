#!/usr/bin/env python3
"""The picture side of make screenshots (scripts/installer/screenshots.py):
the screen read from an X window dump as Xvfb writes it, the wizard's
rectangle cut out of it, the README's pair, and the page texts the walk
waits for, in every language of the installer.
The texts take the product's name, as the walk does.
Usage: screenshots_pictures.py SOURCE_DIR PRODUCT_FACTS [NSIS_LANGUAGE_DIR]"""
import contextlib
import importlib.util
import io
import json
import os
import struct
import sys
import tempfile

from PIL import Image

source = sys.argv[1]
with open(sys.argv[2], encoding="utf-8") as facts_file:  # the build's product-facts.json
    product = json.load(facts_file)["name"]
nsis_dir = sys.argv[3] if len(sys.argv) > 3 else "/usr/share/nsis/Contrib/Language files"
found = importlib.util.spec_from_file_location(
    "screenshots", os.path.join(source, "scripts", "installer", "screenshots.py"))
shots = importlib.util.module_from_spec(found)
found.loader.exec_module(shots)

failures = []
scratch = tempfile.mkdtemp(prefix="screenshots-test-")


def check(condition, message):
    if not condition:
        failures.append(message)


def refused(function, *args):
    """The SystemExit message of a call that must refuse, or None."""
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            function(*args)
    except SystemExit as e:
        return str(e)
    return None


def colour(x, y):
    return (x * 7 % 256, y * 13 % 256, (x + y) % 256)


def window_dump(width, height, byte_order=0, bits_per_pixel=32, name=b"Xvfb screen\0",
                colours=256, padding=8, cut=0, paint=colour):
    """An X window dump of a screen painted with paint(x, y): a window name
    and a colour map between header and pixels, and each line padded."""
    header_size = 100 + len(name)
    bytes_per_line = width * 4 + padding
    fields = [header_size, 7, 2, 24, width, height, 0, byte_order, 32, byte_order, 32,
              bits_per_pixel, bytes_per_line, 4, 0xFF0000, 0xFF00, 0xFF, 8, colours, colours,
              width, height, 0, 0, 0]
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b = paint(x, y)
            pixels += bytes((b, g, r, 0)) if byte_order == 0 else bytes((0, r, g, b))
        pixels += b"\xee" * padding
    data = struct.pack(">25I", *fields) + name + b"\x55" * (colours * 12) + bytes(pixels)
    return data[:len(data) - cut] if cut else data


def write(name, data):
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


# The screen, in either byte order of the pixels.
for order, label in ((0, "least significant byte first"), (1, "most significant byte first")):
    screen = shots.read_screen(write(f"screen{order}", window_dump(40, 30, byte_order=order)))
    check(screen.size == (40, 30), f"{label}: a 40x30 screen reads as {screen.size}")
    for x, y in ((0, 0), (39, 0), (0, 29), (17, 11), (39, 29)):
        check(screen.getpixel((x, y)) == colour(x, y),
              f"{label}: pixel {x},{y} is {screen.getpixel((x, y))}, not {colour(x, y)}")

# Screens it cannot read are refused, not misread.
for label, dump in (("16 bits a pixel", window_dump(8, 8, bits_per_pixel=16)),
                    ("a file cut short", window_dump(8, 8, cut=5))):
    check(refused(shots.read_screen, write("bad", dump)) is not None, f"{label}: read as a screen")

# The wizard's rectangle: left and top included, right and bottom not, as
# GetWindowRect gives them.
framebuffer = write("screen", window_dump(40, 30))
out = os.path.join(scratch, "cut.png")
shots.take(framebuffer, "5", "3", "25", "18", out)
cut = Image.open(out).convert("RGB")
check(cut.size == (20, 15), f"the rectangle 5,3-25,18 gives a {cut.size} picture")
check(cut.getpixel((0, 0)) == colour(5, 3) and cut.getpixel((19, 14)) == colour(24, 17),
      f"the rectangle 5,3-25,18 starts at {cut.getpixel((0, 0))}, ends at {cut.getpixel((19, 14))}")
for box in (("0", "0", "41", "30"), ("-1", "0", "10", "10"), ("0", "10", "10", "10"),
            ("0", "0", "40", "31")):
    check(refused(shots.take, framebuffer, *box, out) is not None,
          f"the rectangle {box} off the 40x30 screen is cut")

# The display shows a page on its own time: a window of one colour is one not
# drawn yet, and the page before, still on the screen, is no picture of the
# next one. Neither is taken, however long they stay.
SHORT = 0.3  # seconds: the screens below never change
flat = write("flat", window_dump(40, 30, paint=lambda x, y: (16, 32, 48)))
check(refused(shots.take, flat, "0", "0", "10", "10", out, None, SHORT) is not None,
      "a window of one colour is taken as drawn")
before = os.path.join(scratch, "before.png")
shots.take(framebuffer, "0", "0", "10", "10", before)
stale = os.path.join(scratch, "stale.png")
message = refused(shots.take, framebuffer, "0", "0", "10", "10", stale, before, SHORT)
check(message is not None and "page before" in message and not os.path.exists(stale),
      f"the page before, still shown, is taken as the next page ({message})")
# A screen still being drawn is read again until two reads agree: frames
# that change from read to read, then stay.
frames = [shots.read_screen(write(f"frame{n}", window_dump(40, 30, paint=lambda x, y, n=n: colour(x + n, y))))
          for n in range(3)]
reads = iter(frames + [frames[-1]] * 10)
real_read_screen = shots.read_screen
shots.read_screen = lambda path: next(reads)
try:
    shots.take("drawing", "0", "0", "10", "10", out, None, SHORT)
finally:
    shots.read_screen = real_read_screen
check(Image.open(out).convert("RGB").getpixel((0, 0)) == colour(2, 0),
      f"a screen still being drawn is taken: {Image.open(out).convert('RGB').getpixel((0, 0))}, "
      f"not the last frame's {colour(2, 0)}")
# A page unlike the one before is taken.
other = write("other", window_dump(40, 30, paint=lambda x, y: colour(y, x)))
shots.take(other, "0", "0", "10", "10", stale, before, SHORT)
check(os.path.exists(stale) and Image.open(stale).convert("RGB").getpixel((3, 1)) == colour(1, 3),
      "a page unlike the one before is not taken")

# The README's pair: both pictures whole, side by side on white, the same
# bytes for the same pictures, no time in the file.
left_file, right_file = os.path.join(scratch, "left.png"), os.path.join(scratch, "right.png")
Image.new("RGB", (30, 20), (200, 0, 0)).save(left_file)
right = Image.new("RGB", (25, 26), (0, 0, 200))
right.putpixel((24, 25), (0, 0, 0))
right.save(right_file)
pair_file, again = os.path.join(scratch, "pair.png"), os.path.join(scratch, "again.png")
shots.pair(pair_file, left_file, right_file)
shots.pair(again, left_file, right_file)
GAP = shots.GAP
picture = Image.open(pair_file).convert("RGB")
check(picture.size == (30 + 25 + 3 * GAP, 26 + 2 * GAP), f"the pair is {picture.size}")
for (x, y), wanted, what in (
        ((GAP, GAP), (200, 0, 0), "the left picture's first pixel"),
        ((GAP + 29, GAP + 19), (200, 0, 0), "the left picture's last pixel"),
        ((GAP + 30, GAP), (255, 255, 255), "the gap"),
        ((GAP, GAP + 20), (255, 255, 255), "below the shorter picture"),
        ((30 + 2 * GAP, GAP), (0, 0, 200), "the right picture's first pixel"),
        ((30 + 2 * GAP + 24, GAP + 25), (0, 0, 0), "the right picture's last pixel")):
    check(picture.getpixel((x, y)) == wanted, f"{what} ({x},{y}) is {picture.getpixel((x, y))}")
with open(pair_file, "rb") as f, open(again, "rb") as g:
    data = f.read()
    check(data == g.read(), "the same pictures give a pair of other bytes")
check(b"tIME" not in data, "the pair holds a time")
check(Image.open(pair_file).mode == "P", "the pair is not a palette picture")

# The page texts, from a language file of NSIS's (UTF-8 with a byte-order
# mark) and one of the installer's.
nsis_file = write("Nsis.nsh", ("\ufeff" + "\n".join(
    f'  ${{LangFileString}} {ident} "{text}"' for ident, text in (
        ("MUI_TEXT_INSTALLING_SUBTITLE", "Wait while $(^NameDA) installs."),
        ("MUI_TEXT_FINISH_INFO_TITLE", "Completing $(^Name) $\\\"Setup$\\\""),
        ("MUI_UNTEXT_CONFIRM_SUBTITLE", "Remove $(^NameDA) for $$5."),
        ("MUI_UNTEXT_UNINSTALLING_SUBTITLE", "Wait while $(^NameDA) goes."),
        ("MUI_UNTEXT_FINISH_SUBTITLE", "Gone."))) + "\n").encode())
ours = ('LangString WelcomeText ${LANG_TEST} "Into$\\r$\\n$INSTDIR.$\\r$\\n$\\r$\\nClick Install."\n'
        'LangString StartProduct ${LANG_TEST} "Start ${PRODUCT}"\n')
ours_file = write("Ours.nsh", ours.encode())
printed = io.StringIO()
with contextlib.redirect_stdout(printed):
    shots.texts(nsis_file, ours_file, "Acme")
wanted = {"installing": "Wait while Acme installs.", "finish": 'Completing Acme "Setup"',
          "confirm": "Remove Acme for $5.", "uninstalling": "Wait while Acme goes.",
          "uninstalled": "Gone.", "welcome": "Click Install.", "start": "Start Acme"}
got = dict(line.split("=", 1) for line in printed.getvalue().splitlines())
check(got == wanted, f"the page texts read {got}")

# A text the wizard would show otherwise than read, and a missing one, are refused.
for label, nsis, our in (
        ("a variable left in a text", nsis_file,
         write("v.nsh", ours.replace("Click Install.", "Click $0.").encode())),
        ("no welcome text", nsis_file, write("w.nsh", ours.split("\n", 1)[1].encode())),
        ("a Modern UI string missing", write("m.nsh", b"\xef\xbb\xbf\n"), ours_file)):
    check(refused(shots.texts, nsis, our, "Acme") is not None, f"{label}: not refused")

# Every language the installer speaks: its texts read, and no page's text is
# part of another's, since the walk takes a page as shown once its text is.
with open(os.path.join(source, "scripts", "installer", "languages.nsh"), encoding="utf-8") as f:
    languages = [line.split('"')[1] for line in f if line.startswith("!insertmacro MUI_LANGUAGE")]
check(len(languages) > 1, f"languages.nsh names {languages}")
for language in languages:
    printed = io.StringIO()
    message = None
    with contextlib.redirect_stdout(printed):
        try:
            shots.texts(os.path.join(nsis_dir, language + ".nsh"),
                        os.path.join(source, "scripts", "installer", "lang", language + ".nsh"), product)
        except SystemExit as e:
            message = str(e)
    if message:
        failures.append(f"{language}: {message}")
        continue
    page_texts = dict(line.split("=", 1) for line in printed.getvalue().splitlines())
    for name, text in page_texts.items():
        check(text.strip(), f"{language}: the {name} text is empty")
        for other, other_text in page_texts.items():
            if other != name and name != "start" and text in other_text:
                failures.append(f"{language}: the {name} text {text!r} is part of the {other} text")

for failure in failures:
    print("FAIL:", failure)
print(f"{len(failures)} failures" if failures else "screenshot pictures checked")
sys.exit(1 if failures else 0)
