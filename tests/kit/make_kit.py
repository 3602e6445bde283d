#!/usr/bin/env python3
"""Writes the test kit's zip reproducibly: the entries sorted by name, each
dated with the commit's time, with fixed attributes, compressed alike.

Usage: make_kit.py SOURCE_DIR OUTPUT.zip PRODUCT_FACTS.json NAME=PATH...
NAME is the entry's path in the zip (with /). .cmd and .txt files are written
with CR LF line ends, and @PRODUCT@ and @VERSION@ in them replaced by the
product's name and version (PRODUCT_FACTS.json, the build's). The commit
time is SOURCE_DATE_EPOCH when set, else that of SOURCE_DIR's last commit.
"""
import json
import os
import subprocess
import sys
import zipfile
from datetime import datetime, timezone


def commit_time(source):
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "-C", source, "log", "-1", "--format=%ct"], check=True, capture_output=True,
        text=True).stdout.strip()
    when = datetime.fromtimestamp(int(epoch), tz=timezone.utc)
    # A zip cannot date anything before 1980.
    return max(when.timetuple()[:6], (1980, 1, 1, 0, 0, 0))


def content(path, product, version):
    with open(path, "rb") as f:
        data = f.read()
    if path.endswith((".cmd", ".txt")):
        text = data.decode("utf-8").replace("\r\n", "\n")
        text = text.replace("@PRODUCT@", product).replace("@VERSION@", version)
        data = text.replace("\n", "\r\n").encode("utf-8")
    return data


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__.split("Usage: ")[1].splitlines()[0])
    source, output, facts_file = sys.argv[1:4]
    with open(facts_file, encoding="utf-8") as f:
        facts = json.load(f)
    product, version = facts["name"], facts["version"]
    entries = dict(item.split("=", 1) for item in sys.argv[4:])
    when = commit_time(source)
    partial = output + ".partial"
    with zipfile.ZipFile(partial, "w") as kit:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=when)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 0  # MS-DOS: attributes as Windows reads them
            info.external_attr = 0x20  # FILE_ATTRIBUTE_ARCHIVE
            kit.writestr(info, content(entries[name], product, version), compresslevel=9)
    os.replace(partial, output)
    print(f"wrote {output} ({os.path.getsize(output)} bytes, {len(entries)} files)")


if __name__ == "__main__":
    main()
