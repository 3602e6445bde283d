#!/usr/bin/env python3
"""Checks the manifest of every program in the test kit's bin/, read from the
PE files in the zip: each must declare what the launcher's own manifest
declares (asInvoker, long-path aware, the same supported systems), so that
no test program is held to MAX_PATH or asks for elevation on Windows.
setup.exe and older-setup.exe are the installer under test, not the kit's
programs: their manifest is the installer's own and is left to its tests.

Usage: check_kit_manifests.py KIT.zip LAUNCHER.manifest
"""
import os
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import pe_file  # noqa: E402 (the project's PE reader)

RT_MANIFEST = 24
INSTALLER = {"bin/setup.exe", "bin/older-setup.exe"}
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_SETTINGS = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


class NotAProgram(Exception):
    pass


def manifest_of(data):
    """The text of the PE's first RT_MANIFEST resource, or None."""
    try:
        found = pe_file.resources(data)
    except pe_file.NotPE as error:
        raise NotAProgram(str(error)) from None
    manifests = [blob for (kind, _), blob in found.items() if kind == RT_MANIFEST]
    return manifests[0].decode("utf-8-sig") if manifests else None


def declarations(text):
    """(execution level, uiAccess, long-path aware, supported system ids)."""
    root = ET.fromstring(text)
    level = root.find(f".//{ASM_V3}requestedExecutionLevel")
    if level is None:
        level = root.find(".//{urn:schemas-microsoft-com:asm.v2}requestedExecutionLevel")
    aware = root.find(f".//{WINDOWS_SETTINGS}longPathAware")
    systems = {os.get("Id") for os in root.iter(f"{COMPATIBILITY}supportedOS")}
    return (level.get("level") if level is not None else None,
            level.get("uiAccess") if level is not None else None,
            aware.text.strip().lower() == "true" if aware is not None and aware.text else False,
            systems)


def problems(kit_zip, launcher_manifest, verbose=False):
    """Every way the kit's programs fall short, as text; empty when none do."""
    with open(launcher_manifest, encoding="utf-8") as f:
        _, _, _, wanted_systems = declarations(f.read())
    found = []
    with zipfile.ZipFile(kit_zip) as kit:
        programs = sorted(name for name in kit.namelist()
                          if name.startswith("bin/") and name.lower().endswith(".exe"))
        if not programs:
            return ["the kit's bin/ holds no program"]
        for name in programs:
            if name in INSTALLER:
                continue
            try:
                text = manifest_of(kit.read(name))
            except (NotAProgram, struct.error) as error:
                found.append(f"{name}: not a program ({error})")
                continue
            if text is None:
                found.append(f"{name}: no manifest")
                continue
            try:
                level, ui_access, long_paths, systems = declarations(text)
            except ET.ParseError as error:
                found.append(f"{name}: its manifest does not parse: {error}")
                continue
            if level != "asInvoker" or ui_access not in (None, "false"):
                found.append(f"{name}: runs at level {level!r} (uiAccess {ui_access!r}), not asInvoker")
            if not long_paths:
                found.append(f"{name}: not long-path aware")
            if systems != wanted_systems:
                found.append(f"{name}: supports {sorted(systems)}, not the launcher's {sorted(wanted_systems)}")
            if verbose:
                print(f"{name}: asInvoker, long-path aware, {len(systems)} supported systems")
    return found


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.split("Usage: ")[1].splitlines()[0])
    found = problems(*sys.argv[1:3], verbose=True)
    for problem in found:
        print("FAIL: " + problem)
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
