#!/usr/bin/env python3
"""Checks a release folder: the winget manifests against winget's field rules
and the files they name, the SBOM against the shipped files, the linker's map,
the files packed in setup.exe and the package database, the notices against
the SBOM and the Debian files, and the sums. The expected values come from the
build's product-facts.json (scripts/product/product.py).

Usage: check_release.py DIST MAP_FILE PRODUCT_FACTS RELEASE_URL
The commit time is SOURCE_DATE_EPOCH, or that of the current folder's git commit.
"""
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse
from datetime import datetime, timezone

import yaml

failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


# winget's rules for the fields written here (manifest schema 1.12.0).
IDENTIFIER = r'[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}'
VERSION = r'[^\\/:\*\?"<>\|\x01-\x1f]+'
RULES = {
    "version": {
        "PackageIdentifier": IDENTIFIER, "PackageVersion": VERSION, "DefaultLocale": r"en-US",
        "ManifestType": r"version", "ManifestVersion": r"1\.12\.0",
    },
    "defaultLocale": {
        "PackageIdentifier": IDENTIFIER, "PackageVersion": VERSION, "PackageLocale": r"en-US",
        "Publisher": r".{2,256}", "PackageName": r".{2,256}", "PackageUrl": r"https://[^\s]+",
        "License": r".{3,512}", "Copyright": r".{3,512}", "ShortDescription": r".{3,256}",
        "ManifestType": r"defaultLocale", "ManifestVersion": r"1\.12\.0",
    },
    "installer": {
        "PackageIdentifier": IDENTIFIER, "PackageVersion": VERSION, "InstallerType": r"nullsoft",
        "Scope": r"user", "UpgradeBehavior": r"install", "ReleaseDate": r"\d{4}-\d{2}-\d{2}",
        "ProductCode": r".{1,255}", "ExpectedReturnCodes": None, "Installers": None,
        "ManifestType": r"installer", "ManifestVersion": r"1\.12\.0",
    },
}
REQUIRED = {"PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion", "DefaultLocale",
            "PackageLocale", "Publisher", "PackageName", "License", "ShortDescription", "Installers"}
INSTALLER_RULES = {"Architecture": r"x64", "InstallerUrl": r"https://[^\s]+", "InstallerSha256": r"[A-Fa-f0-9]{64}"}


def check_fields(name, data, rules):
    if not isinstance(data, dict):
        return fail(f"{name} is not a mapping")
    for key in data:
        if key not in rules:
            fail(f"{name}: unexpected field {key}")
    for key, pattern in rules.items():
        if key not in data:
            if key in REQUIRED or pattern is None or key in INSTALLER_RULES:
                fail(f"{name}: {key} is missing")
            continue
        if pattern is not None and not (isinstance(data[key], str) and re.fullmatch(pattern, data[key])):
            fail(f"{name}: {key} = {data[key]!r} is not of the form {pattern}")


def check_manifests(dist, setup, facts, release_url, commit):
    product, company, version = facts["name"], facts["company"], facts["version"]
    identifier, license_ = facts["packageId"], facts["license"]
    folder = os.path.join(dist, "winget", "manifests", identifier[0].lower(), *identifier.split("."), version)
    expected = {"version": f"{identifier}.yaml", "defaultLocale": f"{identifier}.locale.en-US.yaml",
                "installer": f"{identifier}.installer.yaml"}
    if {kind: os.path.join(dist, path) for kind, path in facts["releaseFiles"]["wingetManifests"].items()} != \
            {kind: os.path.join(folder, name) for kind, name in expected.items()}:
        fail(f"the facts name the manifests {facts['releaseFiles']['wingetManifests']}, not winget's layout")
    found = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    if found != sorted(expected.values()):
        return fail(f"{folder} holds {found}, not the three manifests {sorted(expected.values())}")
    manifests = {}
    for kind, name in expected.items():
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            text = f.read()
        schema = f"# yaml-language-server: $schema=https://aka.ms/winget-manifest.{kind}.1.12.0.schema.json"
        if text.splitlines()[0] != schema:
            fail(f"{name}: the first line is not {schema}")
        data = yaml.safe_load(text)
        check_fields(name, data, RULES[kind])
        manifests[kind] = data if isinstance(data, dict) else {}
    for kind, data in manifests.items():
        if (data.get("PackageIdentifier"), data.get("PackageVersion")) != (identifier, version):
            fail(f"{kind}: identifier and version are {data.get('PackageIdentifier')} {data.get('PackageVersion')}")
    locale = manifests["defaultLocale"]
    for key, value in (("Publisher", company), ("PackageName", product), ("License", license_)):
        if locale.get(key) != value:
            fail(f"defaultLocale: {key} is {locale.get(key)!r}, not {value!r}")
    installer = manifests["installer"]
    if installer.get("ReleaseDate") != commit.strftime("%Y-%m-%d"):
        fail(f"ReleaseDate {installer.get('ReleaseDate')} is not the commit's date {commit:%Y-%m-%d}")
    codes = installer.get("ExpectedReturnCodes")
    exits = facts["exitCodes"]
    for code, response in ((exits["alreadyRunning"], "installInProgress"), (exits["newerInstalled"], "downgrade")):
        if not isinstance(codes, list) or {"InstallerReturnCode": code, "ReturnResponse": response} not in codes:
            fail(f"ExpectedReturnCodes does not map {code} to {response}: {codes}")
    entries = installer.get("Installers")
    if not isinstance(entries, list) or len(entries) != 1:
        return fail(f"Installers is not one installer: {entries}")
    check_fields("Installers[0]", entries[0], INSTALLER_RULES)
    if str(entries[0].get("InstallerSha256", "")).lower() != sha256(setup):
        fail(f"InstallerSha256 {entries[0].get('InstallerSha256')} is not the hash of {setup} ({sha256(setup)})")
    url = str(entries[0].get("InstallerUrl"))
    # Byte for byte: the release folder, "/" and the setup file's own name.
    if url != release_url.rstrip("/") + "/" + os.path.basename(setup) or \
            not re.fullmatch(r"https://[A-Za-z0-9.-]+(:[0-9]+)?/[A-Za-z0-9._~%/+:-]*", url):
        fail(f"InstallerUrl {url} is not the address of {os.path.basename(setup)} in {release_url}")
    text = json.dumps(installer)
    if "/LAUNCH" in text.upper():
        fail("a switch of the installer manifest starts the launcher")


def map_inputs(map_file):
    """Every input that put a non-empty section into the exe, as a real path."""
    inputs, started = set(), False
    with open(map_file) as f:
        for line in f:
            started = started or line.startswith("Linker script and memory map")
            fields = line.split()
            if started and len(fields) >= 3 and fields[-2].startswith("0x") and fields[-3].startswith("0x"):
                if int(fields[-2], 16) and fields[-1].startswith("/usr/"):
                    inputs.add(os.path.realpath(fields[-1].split("(")[0]))
    return inputs


def check_sbom(dist, exe, setup, map_file, facts, commit):
    product, version, license_ = facts["name"], facts["version"], facts["license"]
    path = os.path.join(dist, facts["releaseFiles"]["sbom"])
    try:
        with open(path) as f:
            doc = json.load(f)
    except (OSError, ValueError) as error:
        return fail(f"the SBOM does not parse: {error}")
    for key, value in (("spdxVersion", "SPDX-2.3"), ("dataLicense", "CC0-1.0"), ("SPDXID", "SPDXRef-DOCUMENT")):
        if doc.get(key) != value:
            fail(f"SBOM {key} is {doc.get(key)!r}")
    if doc.get("creationInfo", {}).get("created") != commit.strftime("%Y-%m-%dT%H:%M:%SZ"):
        fail(f"SBOM created {doc.get('creationInfo', {}).get('created')} is not the commit time")
    files = {f["fileName"]: f for f in doc.get("files", [])}
    ids = {}
    for shipped in (exe, setup):
        entry = files.get("./" + os.path.basename(shipped))
        if entry is None:
            fail(f"the SBOM does not name {os.path.basename(shipped)}")
            continue
        ids[shipped] = entry["SPDXID"]
        sums = {c["algorithm"]: c["checksumValue"] for c in entry.get("checksums", [])}
        if sums.get("SHA256") != sha256(shipped):
            fail(f"the SBOM's SHA-256 of {os.path.basename(shipped)} is {sums.get('SHA256')}, not {sha256(shipped)}")
    packages = {p["SPDXID"]: p for p in doc.get("packages", [])}
    inside = {}
    for r in doc.get("relationships", []):
        inside.setdefault(r["spdxElementId"], []).append(packages.get(r["relatedSpdxElement"]))
    own = [p for p in inside.get(ids.get(exe), []) if p and p["name"] == product]
    if not own or own[0]["versionInfo"] != version or license_ not in own[0]["licenseConcluded"]:
        fail(f"the exe's own code is not {product} {version} under {license_}: {own}")
    # Every third-party component: its version is the package database's.
    claimed = {}
    for holder in (exe, setup):
        for package in inside.get(ids.get(holder), []):
            if package is None or "externalRefs" not in package:
                continue
            purl = package["externalRefs"][0]["referenceLocator"]
            name = re.match(r"pkg:deb/debian/([^@]+)@", purl).group(1)
            installed = run("dpkg-query", "-W", "-f", "${Version}", name)
            if package["versionInfo"] != installed or urllib.parse.unquote(purl.split("@")[1].split("?")[0]) != installed:
                fail(f"{package['name']}: version {package['versionInfo']} ({purl}), but {name} is {installed}")
            if not re.fullmatch(r"Organization: .+|Person: .+", package.get("supplier", "")):
                fail(f"{package['name']}: no supplier")
            paths = package.get("sourceInfo", "").split(": ", 1)[-1].split(", ")
            claimed.setdefault(holder, set()).update(paths)
    # What the exe links is what the linker's map shows, neither more nor less.
    linked = map_inputs(map_file)
    if claimed.get(exe, set()) != linked:
        fail(f"the SBOM claims for the exe {sorted(claimed.get(exe, set()) - linked)} that the map does not show, "
             f"and misses {sorted(linked - claimed.get(exe, set()))}")
    # The plug-ins claimed for setup.exe are those 7-Zip finds packed in it.
    listing = run("7zz", "l", "-ba", setup)
    packed = {line.split("/")[-1] for line in listing.splitlines() if line.lower().endswith(".dll")}
    plugins = {os.path.basename(p) for p in claimed.get(setup, set()) if p.endswith(".dll")}
    if packed != plugins:
        fail(f"setup.exe packs the plug-ins {sorted(packed)}, the SBOM claims {sorted(plugins)}")
    if not any("/Stubs/" in p for p in claimed.get(setup, set())):
        fail("the SBOM claims no NSIS stub for setup.exe")
    extracted = {e["licenseId"]: e["extractedText"] for e in doc.get("hasExtractedLicensingInfos", [])}
    return [p for p in packages.values() if "externalRefs" in p], extracted


def words(text):
    """TEXT with the layout of a copyright file undone: a continuation line's
    "." is an empty line, and every run of blanks is one."""
    return " ".join(word for line in text.splitlines() if line.strip() != "." for word in line.split())


def licence_ids(expression):
    return {word for word in re.split(r"[\s()]+", expression) if word and word not in ("AND", "OR", "WITH")}


def check_notices(dist, components, extracted):
    """The notices agree with the SBOM: a section per component naming its
    package, version and licence; the text of each licence the SBOM names,
    once, and of none it does not; and every word under the headings is in
    the components' copyright files or the common licence texts they use."""
    with open(os.path.join(dist, "THIRD-PARTY-NOTICES.txt"), encoding="utf-8") as f:
        notices = f.read()
    rule = "=" * 78
    head, _, texts_part = notices.partition(f"\n{rule}\nLicence texts\n{rule}\n")
    if not texts_part:
        return fail("THIRD-PARTY-NOTICES.txt has no licence texts")
    # The launcher's own code comes first, under the project's LICENSE as it is.
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE"), encoding="utf-8") as f:
        own = f.read().rstrip()
    own_section = (f"\n{rule}\nThe launcher's own code (windows-launcher), which the exe is built from\n"
                   f"  Licence: MIT\n{rule}\n\n{own}\n\n\n{rule}\n")
    if head.count(own_section) != 1 or notices.count(own) != 1:
        fail("THIRD-PARTY-NOTICES.txt does not carry the launcher's own code under the project's LICENSE, once")
    head = head.replace(own_section, f"\n{rule}\n", 1)
    sources = {}
    for c in components:
        package = re.match(r"pkg:deb/debian/([^@]+)@", c["externalRefs"][0]["referenceLocator"]).group(1)
        entry = f"{c['name']}\n  Debian package {package} {c['versionInfo']}\n  Licence: {c['licenseConcluded']}\n"
        if head.count(f"\n{entry}") != 1:
            fail(f"THIRD-PARTY-NOTICES.txt has no section of {c['name']} ({package} {c['versionInfo']}, "
                 f"{c['licenseConcluded']}) as the SBOM names it")
        with open(f"/usr/share/doc/{package}/copyright", encoding="utf-8") as f:
            sources[package] = words(f.read())
    named = head.count("\n  Debian package ")
    if named != len(components):
        fail(f"THIRD-PARTY-NOTICES.txt names {named} components, the SBOM {len(components)}")
    # The parts of each section's copyright file, a paragraph's Files aside.
    for section in head.split(f"\n{rule}\n")[2::2]:
        for chunk in section.strip("\n").split("\n\n"):
            chunk = re.sub(r"\AFiles: .*\n", "", chunk)
            if not any(words(chunk) in text for text in sources.values()):
                fail(f"THIRD-PARTY-NOTICES.txt says what no copyright file of the SBOM's components says: "
                     f"{chunk[:80]!r}")
    common = {}
    folder = "/usr/share/common-licenses"
    for name in os.listdir(folder):
        if os.path.isfile(os.path.join(folder, name)):
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                common[name] = words(f.read())
    found = {}
    heading = r"^--- (\S+) \([^\n]*\) ---\n"
    for match in re.finditer(heading + r"\n(.*?)(?=\n" + heading[1:] + r"|\Z)", texts_part, re.S | re.M):
        found.setdefault(match.group(1), []).append(match.group(2).rstrip("\n"))
    wanted = set().union(*(licence_ids(c["licenseConcluded"]) for c in components))
    for spdx in sorted(wanted | set(found)):
        bodies = found.get(spdx, [])
        if spdx not in wanted:
            fail(f"THIRD-PARTY-NOTICES.txt has the text of {spdx}, which no component of the SBOM names")
        elif len(bodies) != 1:
            fail(f"THIRD-PARTY-NOTICES.txt has {len(bodies)} texts of {spdx}, not one")
            continue
        text = bodies[0]
        if notices.count(text) != 1:
            fail(f"the text of {spdx} stands {notices.count(text)} times in THIRD-PARTY-NOTICES.txt")
        if not text.strip() or not any(words(text) in source for source in [*sources.values(), *common.values()]):
            fail(f"the text of {spdx} is in no copyright file of the SBOM's components nor in {folder}")
        if spdx in extracted and extracted[spdx] != text:
            fail(f"the SBOM's text of {spdx} is not the one in THIRD-PARTY-NOTICES.txt")


def check_sums(dist):
    listed = set()
    with open(os.path.join(dist, "SHA256SUMS")) as f:
        for line in f:
            digest, name = line.rstrip("\n").split("  ", 1)
            listed.add(name)
            if sha256(os.path.join(dist, name)) != digest:
                fail(f"SHA256SUMS: {name} does not match")
    present = {os.path.relpath(os.path.join(w, n), dist) for w, _, ns in os.walk(dist) for n in ns} - {"SHA256SUMS"}
    if present != listed:
        fail(f"SHA256SUMS leaves out {sorted(present - listed)} and lists {sorted(listed - present)}")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.split("Usage: ")[1].splitlines()[0])
    dist, map_file, facts_file, release_url = sys.argv[1:]
    with open(facts_file, encoding="utf-8") as f:
        facts = json.load(f)
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or run("git", "log", "-1", "--format=%ct").strip()
    commit = datetime.fromtimestamp(int(epoch), tz=timezone.utc)
    exe = os.path.join(dist, facts["releaseFiles"]["exe"])
    setup = os.path.join(dist, facts["releaseFiles"]["setup"])
    check_manifests(dist, setup, facts, release_url, commit)
    components, extracted = check_sbom(dist, exe, setup, map_file, facts, commit) or ([], {})
    check_notices(dist, components, extracted)
    check_sums(dist)
    print("release checks passed" if not failures else f"{len(failures)} release checks failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
