#!/usr/bin/env python3
"""The kit's programs carry the launcher's manifest, and the check that reads
them refuses each way a program can fall short: copies of the kit with one
program changed (its manifest's bytes altered in place, or a program without
any manifest put in its stead) must each be refused for that reason.

Usage: kit_manifests_test.py KIT.zip LAUNCHER.manifest NO_MANIFEST.exe WORK_DIR
"""
import os
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_kit_manifests import problems  # noqa: E402

PROGRAM = "bin/launcher-e2e.exe"


def copy_with(kit_zip, path, name, content):
    """A copy of the kit at `path` whose entry `name` holds `content`."""
    with zipfile.ZipFile(kit_zip) as source, zipfile.ZipFile(path, "w") as copy:
        for item in source.infolist():
            data = content if item.filename == name else source.read(item)
            item.compress_type = zipfile.ZIP_STORED  # quicker, and read the same
            copy.writestr(item, data)
    return path


def altered(data, old, new):
    assert len(old) == len(new), (old, new)
    if old not in data:
        raise SystemExit(f"FAIL: {PROGRAM} has no {old!r} to alter: its manifest changed shape")
    return data.replace(old, new)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.split("Usage: ")[1].splitlines()[0])
    kit_zip, manifest, no_manifest, work = sys.argv[1:5]
    os.makedirs(work, exist_ok=True)
    failures = 0
    found = problems(kit_zip, manifest, verbose=True)
    for problem in found:
        print(f"FAIL: the kit: {problem}")
    failures += len(found)

    with zipfile.ZipFile(kit_zip) as kit:
        program = kit.read(PROGRAM)
    with open(no_manifest, "rb") as f:
        bare = f.read()
    cases = [
        ("a program without a manifest", bare, "no manifest"),
        ("a program not long-path aware",
         altered(program, b">true</longPathAware>", b">fals</longPathAware>"), "not long-path aware"),
        ("a program without the long-path setting",
         altered(program, b"longPathAware", b"longPathAwarX"), "not long-path aware"),
        ("a program asking for another level",
         altered(program, b'level="asInvoker"', b'level="asInvokeX"'), "not asInvoker"),
        ("a program that leaves out Windows 10 and 11",
         altered(program, b"8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",
                 b"8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9b"), "not the launcher's"),
        ("a manifest that does not parse", altered(program, b"</assembly>", b"</assemblX>"), "does not parse"),
        ("a file that is no program", b"MZ but nothing else", "not a program"),
    ]
    for n, (what, content, reason) in enumerate(cases):
        copy = copy_with(kit_zip, os.path.join(work, f"broken-{n}.zip"), PROGRAM, content)
        found = problems(copy, manifest)
        if not any(problem.startswith(PROGRAM) and reason in problem for problem in found):
            print(f"FAIL: a kit with {what} is not refused for {reason!r}: {found}")
            failures += 1
        else:
            print(f"a kit with {what} is refused: {found[0]}")
    print("manifest checks passed" if not failures else f"{failures} manifest checks failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
