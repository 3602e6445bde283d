#!/usr/bin/python3
"""The product's icon (LAUNCHER_ICON) through the build, in build trees of its own.

  icon_test.py refusals SOURCE WORK
      Each wrong file stops the configuration with its rule's message, and
      nothing is built.
  icon_test.py builds SOURCE WORK
      A 300-pixel PNG with transparency, then an .ico of PNG and bitmap
      entries that the wizard's old reader refused, then the PNG again, then
      another picture in its place: the exe's icon resources and the wizard's
      picture are made from each in turn, and setup.exe carries the icon made
      from the PNG. A PNG of noise makes an exe that the exe's checks take,
      its icon weighed apart. Last, the PNG changed into a wrong one stops
      the build.

The fixtures are drawn here with Pillow, under Debian's Python.
"""
import io
import pathlib
import random
import shutil
import struct
import subprocess
import sys

from PIL import Image, ImageDraw

if len(sys.argv) != 4 or sys.argv[1] not in ("refusals", "builds"):
    sys.exit("usage: icon_test.py refusals|builds SOURCE WORK")
SOURCE, WORK = (pathlib.Path(arg).resolve() for arg in sys.argv[2:4])
sys.path.insert(0, str(SOURCE / "scripts/windows-launcher/icon"))
import make_icon  # noqa: E402

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from pe_resources import icon_group  # noqa: E402
failures = []


def fail(text):
    print("FAIL:", text)
    failures.append(text)


def picture(size, height=None, hue=0):
    """A picture with shapes, colours and a transparent ground, for telling one from another."""
    image = Image.new("RGBA", (size, height or size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    width, height = image.size
    colours = [(220, 40, 30, 255), (30, 160, 60, 255), (40, 70, 210, 255)]
    first, second, third = colours[hue % 3:] + colours[:hue % 3]
    draw.ellipse((width * 0.05, height * 0.05, width * 0.95, height * 0.95), fill=first)
    draw.rectangle((width * 0.30, height * 0.30, width * 0.70, height * 0.70), fill=second)
    draw.polygon([(width * 0.5, height * 0.1), (width * 0.9, height * 0.5), (width * 0.5, height * 0.5)], fill=third)
    return image


def png_bytes(image, **options):
    out = io.BytesIO()
    image.save(out, "PNG", **options)
    return out.getvalue()


def ico_bytes(entries):
    """An .ico of (listed width, listed height, image bytes) entries."""
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    data = b""
    for width, height, blob in entries:
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return directory + data


def bitmap_entry(image):
    """A 32-bit bitmap image of an .ico: header, BGRA rows and AND mask, bottom-up."""
    size = image.size[0]
    flipped = image.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    mask_row = (size + 31) // 32 * 4
    mask = bytes(mask_row * size)  # nothing masked: the alpha says it all
    pixels = flipped.tobytes("raw", "BGRA")
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def png_ico(*sizes):
    return ico_bytes([(w, h, png_bytes(picture(w, h))) for w, h in sizes])


def configure(tree, icon, check=True):
    command = ["cmake", "--preset", "windows", "-B", str(tree), f"-DLAUNCHER_ICON={icon}",
               f"-DLAUNCHER_DIST_DIR={tree / 'dist'}"]
    return subprocess.run(command, cwd=SOURCE, capture_output=True, text=True, check=check)


def build(tree, *targets, check=True):
    result = subprocess.run(["cmake", "--build", str(tree), "--target", *targets], capture_output=True, text=True)
    if check and result.returncode != 0:
        sys.exit(f"building {' '.join(targets)} failed:\n{result.stdout}{result.stderr}")
    return result


def one_line(text):
    return " ".join(text.split())


def refusals():
    work = WORK / "refusals"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    good = png_bytes(picture(300))
    jpeg = io.BytesIO()
    picture(256).convert("RGB").save(jpeg, "JPEG")
    lying = png_ico((16, 16), (32, 32), (48, 48), (128, 128))
    lying = lying[:6 + 16 * 3] + b"\0\0" + lying[6 + 16 * 3 + 2:]  # the 128 image listed as 256
    # (file, its bytes, what the message says of it)
    cases = [
        ("small.png", png_bytes(picture(200, 180)), "is 200×180 pixels"),
        ("just-too-small.png", png_bytes(picture(255)), "is 255×255 pixels"),
        ("oblong.png", png_bytes(picture(300, 299)), "is 300×299 pixels"),
        ("notes.png", b"not a picture at all\n", "is neither a PNG nor an .ico"),
        ("photo.jpg", jpeg.getvalue(), "is neither a PNG nor an .ico"),
        ("cut.png", good[:len(good) // 2], "is not a readable PNG"),
        ("no-48.ico", png_ico((16, 16), (32, 32), (256, 256)), "lacks images of 48 pixels"),
        ("small-only.ico", png_ico((16, 16), (32, 32), (48, 48)), "lacks images of 256 pixels"),
        ("oblong.ico", png_ico((16, 16), (32, 32), (48, 32), (48, 48), (256, 256)), "holds images of 48×32 pixels"),
        ("lying.ico", lying, "is not a readable .ico (image 4 is listed as 256×256 pixels and is 128×128)"),
        ("cut.ico", png_ico((16, 16), (32, 32), (48, 48), (256, 256))[:-200], "is not a readable .ico"),
    ]
    # A file that is not there is the product settings' refusal: it names the
    # setting, before the icon's rule is looked at.
    cases.append(("missing.png", None, None))
    tree = work / "tree"
    for name, content, problem in cases:
        path = work / name
        if content is not None:
            path.write_bytes(content)
        (tree / "build.ninja").unlink(missing_ok=True)  # written by no earlier case's configuration
        result = configure(tree, path, check=False)
        output = one_line(result.stdout + result.stderr)
        # Named from the project's root when it lies inside it.
        name_shown = path.relative_to(SOURCE) if path.is_relative_to(SOURCE) else path
        if problem is None:
            expected, rule = f"LAUNCHER_ICON names no file: {path}", ""
        else:
            expected, rule = f"icon {name_shown} {problem}", make_icon.RULE
        if result.returncode == 0:
            fail(f"{name}: the configuration went on")
        elif expected not in output or rule not in output:
            fail(f"{name}: the configuration stopped without saying «{expected}: {rule}»:\n{output[-600:]}")
        elif (tree / "build.ninja").exists():
            fail(f"{name}: the configuration stopped, but after writing build.ninja")
        else:
            print(f"refused {name}: …{problem or 'names no file'}")
    return len(cases)


def exe_icon(exe):
    """[(size, RGBA picture, image bytes)] of the exe's icon group, in its order."""
    group = icon_group(exe.read_bytes())
    if group is None:
        fail("the exe does not hold exactly one icon group")
        return []
    return [(size, make_icon.decode(blob), blob) for size, blob in group]


def difference(one, other):
    """Mean difference of two RGBA pictures of one size, colours weighted by their cover, 0 to 255."""
    one, other = (image.convert("RGBA").convert("RGBa").tobytes() for image in (one, other))
    return sum(abs(a - b) for a, b in zip(one, other)) / len(one)


def on_white(image):
    ground = Image.new("RGBA", image.size, (255, 255, 255, 255))
    return Image.alpha_composite(ground, image.convert("RGBA")).convert("RGB")


def check_build(tree, label, reference, expected_sizes, given_ico=None):
    """The exe's icon and the wizard's picture are made from REFERENCE (an RGBA picture)."""
    images = exe_icon(tree / "windows-launcher.exe")
    sizes = [size for size, _, _ in images]
    if sizes != list(expected_sizes):
        fail(f"{label}: the exe's icon has images of {sizes}, not {list(expected_sizes)}")
    for size, image, blob in images:
        if given_ico is not None:
            if blob not in given_ico:
                fail(f"{label}: the exe's {size}-pixel image is not the .ico's own")
            continue
        off = difference(image, reference.resize((size, size), Image.Resampling.LANCZOS))
        if off > 4:
            fail(f"{label}: the exe's {size}-pixel image is not the picture (it differs by {off:.1f} on average)")
    wizard = Image.open(tree / "installer/wizard.bmp").convert("RGB")
    drawn = wizard.crop((18, 40, 18 + 128, 40 + 128))
    off = difference(drawn, on_white(reference.resize((128, 128), Image.Resampling.LANCZOS)))
    if off > 4:
        fail(f"{label}: the wizard's picture is not the icon's (it differs by {off:.1f} on average)")
    print(f"{label}: the exe's icon ({', '.join(map(str, sizes))}) and the wizard's picture are made from it")


def builds():
    work = WORK / "builds"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    tree = work / "tree"
    wizard = "installer/wizard.bmp"

    logo = picture(300)
    png = work / "logo.png"
    png.write_bytes(png_bytes(logo))
    configure(tree, png)
    build(tree, "windows-launcher", wizard, "installer")
    check_build(tree, "300-pixel PNG", logo, make_icon.SIZES)
    # setup.exe and its uninstaller carry the same images (NSIS takes the
    # PNG entries made here).
    setup = (tree / "dist").glob("*-setup.exe")
    packed = b"".join(path.read_bytes() for path in setup)
    lacking = [size for size, _, blob in exe_icon(tree / "windows-launcher.exe") if blob not in packed]
    if not packed or lacking:
        fail(f"300-pixel PNG: setup.exe lacks the icon's images of {lacking or 'every size'} pixels")

    # Entries that the wizard's old reader stopped on: a palette PNG, grey
    # with alpha, and bitmaps.
    large = png_bytes(picture(256, hue=1).quantize(64))
    given = ico_bytes([
        (256, 256, large),
        (48, 48, png_bytes(picture(48, hue=1).convert("LA"))),
        (32, 32, bitmap_entry(picture(32, hue=1))),
        (16, 16, bitmap_entry(picture(16, hue=1))),
    ])
    ico = work / "designer.ico"
    ico.write_bytes(given)
    configure(tree, ico)
    build(tree, "windows-launcher", wizard)
    reference = Image.open(io.BytesIO(large)).convert("RGBA")
    check_build(tree, ".ico of PNG and bitmap entries", reference, (256, 48, 32, 16), given)

    # Back to the PNG; then another picture under the same name: the build
    # alone (no configure command) makes the icon again.
    configure(tree, png)
    build(tree, "windows-launcher", wizard)
    check_build(tree, "back to the PNG", logo, make_icon.SIZES)
    changed = picture(300, hue=2)
    png.write_bytes(png_bytes(changed))
    build(tree, "windows-launcher", wizard)
    check_build(tree, "the PNG changed in place", changed, make_icon.SIZES)

    # Noise, which no PNG packs: images that outweigh the code and the old
    # limit of the whole exe. The exe's checks weigh code and icon apart, so
    # such a build passes them.
    noise = Image.frombytes("RGBA", (256, 256), random.Random(256).randbytes(256 * 256 * 4))
    png.write_bytes(png_bytes(noise))
    build(tree, "windows-launcher")
    exe = tree / "windows-launcher.exe"
    checks = subprocess.run([str(SOURCE / "tests/build/exe_checks.sh"), str(exe), str(tree / "icon/launcher.ico")],
                            capture_output=True, text=True)
    if exe.stat().st_size <= 72 * 1024:
        fail(f"a PNG of noise: the exe has {exe.stat().st_size} bytes, no more than without a large icon")
    elif checks.returncode != 0:
        fail(f"a PNG of noise: the exe's checks refuse a sound exe: {one_line(checks.stdout + checks.stderr)}")
    else:
        print(f"a PNG of noise: {checks.stdout.strip()}")

    # And changed into a file the rule refuses: the build stops, saying why.
    png.write_bytes(png_bytes(picture(200, 180)))
    result = build(tree, "windows-launcher", check=False)
    if result.returncode == 0 or f"is 200×180 pixels: {make_icon.RULE}" not in one_line(result.stdout + result.stderr):
        fail("a PNG changed into a 200×180 one: the build did not stop with the rule")
    return 6


def main():
    cases = refusals() if sys.argv[1] == "refusals" else builds()
    if failures:
        sys.exit(f"{len(failures)} of the icon checks failed")
    print(f"icon checks passed ({cases} cases)")


if __name__ == "__main__":
    main()
