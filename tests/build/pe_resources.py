"""A PE file's resources, read from its resource directory, for the checks of
the exe and setup.exe (exe_checks.sh, icon_test.py, maker_fork_check.py).

As a program: pe_resources.py EXE prints one line per resource type, its
number, how many resources it holds and their bytes, as "TYPE COUNT BYTES".
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import pe_file  # noqa: E402 (the project's PE reader)

RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16


resources = pe_file.resources


def icon_group(data):
    """[(size in pixels, image bytes)] of the file's icon group, in its order;
    None when it holds no group or more than one."""
    found = resources(data)
    groups = [blob for (kind, _), blob in found.items() if kind == RT_GROUP_ICON]
    if len(groups) != 1:
        return None
    images = []
    for index in range(struct.unpack_from("<H", groups[0], 4)[0]):
        width, _, _, _, _, _, _, ident = struct.unpack_from("<BBBBHHIH", groups[0], 6 + 14 * index)
        images.append((width or 256, found[(RT_ICON, ident)]))
    return images


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: pe_resources.py EXE")
    with open(sys.argv[1], "rb") as f:
        found = resources(f.read())
    totals = {}
    for (kind, _), blob in found.items():
        number, size = totals.get(kind, (0, 0))
        totals[kind] = (number + 1, size + len(blob))
    for kind in sorted(totals):
        print(kind, *totals[kind])


if __name__ == "__main__":
    main()
