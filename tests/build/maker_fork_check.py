#!/usr/bin/python3
"""Checks a maker's release folder: nothing in it, nor in what setup.exe packs,
names the placeholder product; the version resources of the exe and of
setup.exe, the winget manifests, the SBOM, the address and the shortcut bytes
in the exe name the maker's values, each as written; the release files take
the maker's file name, and SHA256SUMS, the SBOM and the manifest's
InstallerUrl name them byte for byte; the exe's largest icon is the maker's
picture.

Usage: maker_fork_check.py DIST EXPECTED.json
       maker_fork_check.py --strings EXE (prints its version strings in JSON)
EXPECTED.json: name, company, version, address, copyright, description,
packageId, license, releaseUrl, fileName (what the release files are named
after), picture (the maker's PNG) and facts (the build's product-facts.json,
whose release file names are checked too).
"""
import glob
import hashlib
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

import yaml
from PIL import Image, ImageChops, ImageStat

PLACEHOLDER = ["zorvant", "zorvant.example.com", "pelsa_official_website"]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


# --- PE resources --------------------------------------------------------------

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "scripts", "windows-launcher", "icon"))
import make_icon  # noqa: E402
from pe_resources import RT_VERSION, icon_group, resources  # noqa: E402


def version_node(block, at):
    """(key, value bytes, children, length) of the version-resource node at AT."""
    length, value_length, kind = struct.unpack_from("<HHH", block, at)
    key_end = at + 6
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value = block[value_at:value_at + (2 * value_length if kind == 1 else value_length)]
    children, child = [], (value_at + len(value) + 3) & ~3
    while value_length == 0 or kind != 1:
        if child + 6 > at + length:
            break
        node = version_node(block, child)
        children.append(node)
        child = (child + node[3] + 3) & ~3
    return key, value, children, length


def version_info(data):
    """(the fixed file version as a tuple, {StringFileInfo name: value})."""
    block = resources(data).get((RT_VERSION, 1))
    if block is None:
        return None, {}
    return version_block(block, 0)


def version_block(block, at):
    """version_info of the VS_VERSION_INFO node at AT of BLOCK."""
    _, fixed_data, children, _ = version_node(block, at)
    ms, ls = struct.unpack_from("<II", fixed_data, 8)
    strings = {}
    for key, _, tables, _ in children:
        if key == "StringFileInfo":
            for _, _, entries, _ in tables:
                for name, value, _, _ in entries:
                    strings[name] = value.decode("utf-16-le").split("\0")[0]
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF), strings


def largest_icon(data):
    """The exe's largest icon image as a PIL image, and its size."""
    group = icon_group(data)
    if not group:
        return None
    return make_icon.decode(max(group, key=lambda image: image[0])[1])


# --- the checks ------------------------------------------------------------------

def traces(label, data):
    lowered = data.lower()
    for needle in PLACEHOLDER:
        for encoding in ("ascii", "utf-16-le"):
            if needle.encode(encoding) in lowered:
                fail(f"{label} holds {needle!r} ({encoding})")


def check_no_placeholder(dist, setup):
    for path in sorted(glob.glob(os.path.join(dist, "**"), recursive=True)):
        if os.path.isfile(path):
            with open(path, "rb") as f:
                traces(os.path.relpath(path, dist), f.read())
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(["7zz", "x", "-y", f"-o{scratch}", setup], check=True, capture_output=True)
        packed = [p for p in glob.glob(os.path.join(scratch, "**"), recursive=True) if os.path.isfile(p)]
        if not packed:
            fail("7-Zip found no file in setup.exe")
        for path in packed:
            with open(path, "rb") as f:
                traces("setup.exe's " + os.path.relpath(path, scratch), f.read())


def check_version(label, data, expected, strings_wanted):
    fixed, strings = version_info(data)
    numbers = tuple(int(n) for n in expected["version"].split(".")) + (0,)
    if fixed != numbers:
        fail(f"{label}: the fixed file version is {fixed}, not {numbers}")
    for key, value in strings_wanted.items():
        if strings.get(key) != value:
            fail(f"{label}: {key} is {strings.get(key)!r}, not {value!r}")


def check_manifests(dist, setup, expected):
    identifier, version = expected["packageId"], expected["version"]
    folder = os.path.join(dist, "winget", "manifests", identifier[0].lower(), *identifier.split("."), version)
    try:
        with open(os.path.join(folder, f"{identifier}.locale.en-US.yaml")) as f:
            locale = yaml.safe_load(f)
        with open(os.path.join(folder, f"{identifier}.installer.yaml")) as f:
            installer = yaml.safe_load(f)
    except OSError as error:
        return fail(f"the winget manifests are not where {identifier} {version} puts them: {error}")
    for key, value in (("PackageIdentifier", identifier), ("PackageVersion", version),
                       ("Publisher", expected["company"]), ("PackageName", expected["name"]),
                       ("PackageUrl", expected["address"]), ("Copyright", expected["copyright"]),
                       ("ShortDescription", expected["description"]), ("License", expected["license"])):
        if locale.get(key) != value:
            fail(f"the locale manifest's {key} is {locale.get(key)!r}, not {value!r}")
    if installer.get("ProductCode") != expected["name"]:
        fail(f"the installer manifest's ProductCode is {installer.get('ProductCode')!r}, not {expected['name']!r}")
    # The address of the file as the release page keeps it: its name needs no
    # quoting, so the address holds it as it is.
    url = installer.get("Installers", [{}])[0].get("InstallerUrl", "")
    if url != expected["releaseUrl"] + "/" + os.path.basename(setup):
        fail(f"the installer manifest's InstallerUrl is {url!r}, not {expected['releaseUrl']}/{os.path.basename(setup)}")


def check_sums(dist, wanted):
    """SHA256SUMS lists every other file of DIST once, with its hash, by a
    name GitHub keeps as it is; WANTED are among them."""
    try:
        with open(os.path.join(dist, "SHA256SUMS"), "rb") as f:
            lines = f.read().decode("utf-8").splitlines()
    except (OSError, UnicodeDecodeError) as error:
        return fail(f"SHA256SUMS cannot be read: {error}")
    listed = []
    for line in lines:
        match = re.fullmatch(r"([0-9a-f]{64})  (.+)", line)
        if not match:
            fail(f"SHA256SUMS has a line that is no hash and file name: {line!r}")
            continue
        digest, name = match.groups()
        listed.append(name)
        if not re.fullmatch(r"[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)*", name):
            fail(f"SHA256SUMS names {name!r}, which holds a character outside A-Z a-z 0-9 . _ -")
        path = os.path.join(dist, *name.split("/"))
        if not os.path.isfile(path):
            fail(f"SHA256SUMS names {name!r}, which the release does not hold")
            continue
        with open(path, "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != digest:
                fail(f"SHA256SUMS gives {name} a hash that is not its own")
    files = sorted(os.path.relpath(p, dist).replace(os.sep, "/")
                   for p in glob.glob(os.path.join(dist, "**"), recursive=True) if os.path.isfile(p))
    others = [f for f in files if f != "SHA256SUMS"]
    if sorted(listed) != others:
        fail(f"SHA256SUMS lists {sorted(listed)}; the release's other files are {others}")
    for name in wanted:
        if name not in listed:
            fail(f"SHA256SUMS does not list {name}")


def check_sbom(dist, expected, exe, setup):
    path = os.path.join(dist, f"{expected['fileName']}-{expected['version']}.spdx.json")
    try:
        with open(path) as f:
            sbom = json.load(f)
    except OSError as error:
        return fail(f"no SBOM named after the product: {error}")
    own = [p for p in sbom["packages"] if p["name"] == expected["name"]]
    if len(own) != 1:
        return fail(f"the SBOM has no package named {expected['name']!r}")
    for key, value in (("versionInfo", expected["version"]), ("supplier", f"Organization: {expected['company']}"),
                       ("homepage", expected["address"]), ("copyrightText", expected["copyright"]),
                       ("description", f"The launcher's own code: {expected['description']}")):
        if own[0].get(key) != value:
            fail(f"the SBOM's {key} is {own[0].get(key)!r}, not {value!r}")
    names = sorted(entry.get("fileName") for entry in sbom.get("files", []))
    if names != sorted("./" + os.path.basename(p) for p in (exe, setup)):
        fail(f"the SBOM's files are {names}, not the release's {os.path.basename(exe)} and {os.path.basename(setup)}")
    namespace = sbom.get("documentNamespace", "")
    if not re.fullmatch(r"https://[!#-;=?-~]+", namespace):
        fail(f"the SBOM's documentNamespace {namespace!r} is not an address")


def check_exe(exe_data, expected):
    shortcut = f"[InternetShortcut]\r\nURL={expected['address']}\r\nIconIndex=0\r\n".encode("ascii")
    if shortcut not in exe_data:
        fail(f"the exe does not hold the shortcut bytes {shortcut!r}")
    if (expected["address"].encode("ascii") + b"\0") not in exe_data:
        fail(f"the exe does not hold the address {expected['address']} as a string of its own")
    if f"{expected['name']}.url".encode("utf-16-le") not in exe_data:
        fail(f"the exe does not name its shortcut files {expected['name']}.url")


def check_icon(exe_data, picture):
    icon = largest_icon(exe_data)
    if icon is None:
        return fail("the exe has no icon")
    if icon.size[0] < 256:
        fail(f"the exe's largest icon is {icon.size}, not 256x256")
    with Image.open(picture) as source:
        wanted = source.convert("RGBA").resize(icon.size, Image.LANCZOS)
    # The converter may resample and quantise: the mean difference per channel
    # stays small for the same picture, and is large for any other.
    difference = ImageStat.Stat(ImageChops.difference(icon, wanted)).mean
    if max(difference) > 6:
        fail(f"the exe's icon is not the maker's picture: mean difference per channel {difference}")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--strings":
        with open(sys.argv[2], "rb") as f:
            json.dump(version_info(f.read())[1], sys.stdout, ensure_ascii=False)
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("Usage: ")[1].splitlines()[0])
    dist = sys.argv[1]
    with open(sys.argv[2]) as f:
        expected = json.load(f)
    exe = os.path.join(dist, f"{expected['fileName']}.exe")
    setup = os.path.join(dist, f"{expected['fileName']}-{expected['version']}-setup.exe")
    with open(expected["facts"], encoding="utf-8") as f:
        files = json.load(f)["releaseFiles"]
    if (files["exe"], files["setup"]) != (os.path.basename(exe), os.path.basename(setup)):
        fail(f"the facts name the release files {files['exe']} and {files['setup']}")
    for path in (exe, setup):
        if not os.path.isfile(path):
            fail(f"the release has no {os.path.basename(path)}")
            sys.exit(1)
    with open(exe, "rb") as f:
        exe_data = f.read()
    with open(setup, "rb") as f:
        setup_data = f.read()
    check_no_placeholder(dist, setup)
    names = {"CompanyName": expected["company"], "ProductName": expected["name"],
             "LegalCopyright": expected["copyright"], "FileVersion": expected["version"],
             "ProductVersion": expected["version"]}
    # The exe ships as <name>.exe, in its install folder; setup.exe as it is
    # in the release.
    check_version("the exe", exe_data, expected,
                  dict(names, FileDescription=f"{expected['name']} launcher",
                       OriginalFilename=f"{expected['name']}.exe", InternalName=expected["name"]))
    setup_name = os.path.basename(setup)
    check_version("setup.exe", setup_data, expected,
                  dict(names, FileDescription=f"{expected['name']} Setup",
                       OriginalFilename=setup_name, InternalName=setup_name.removesuffix(".exe")))
    check_sums(dist, [os.path.basename(exe), setup_name, f"{expected['fileName']}-{expected['version']}.spdx.json"])
    check_manifests(dist, setup, expected)
    check_sbom(dist, expected, exe, setup)
    check_exe(exe_data, expected)
    check_icon(exe_data, expected["picture"])
    print(f"{dist}: the maker's release checks passed" if not failures else
          f"{dist}: {len(failures)} of the maker's release checks failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
