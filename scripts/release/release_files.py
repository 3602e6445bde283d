#!/usr/bin/env python3
"""The release files that describe what ships: third-party notices, the SBOM
and the winget manifests.

What is inside each shipped file is read from the build, not typed:
  - the exe: the linker's map file (every input file that put a non-empty
    section into the exe);
  - setup.exe: its NSIS stub (the stub file whose code section is the one in
    setup.exe) and the plug-ins packed in it (listed and compared byte for
    byte with the build machine's plug-in files, by 7-Zip).
Each third-party file is traced to its Debian package (dpkg -S) and version
(dpkg-query); components.json adds names and says where each component's part
of its package's copyright file is (notices.py).

setup.exe packs the notices, so which stub and plug-ins it carries is known
only once it is built: the notices are written after a trial build of the
installer's script (its stub and plug-ins do not depend on the notices), and
the release checks that the notices setup.exe packs are those of what it
carries.

Usage:
  release_files.py notices SETTINGS.json OUTPUT SETUP_NSI LAUNCHER_EXE
  release_files.py release SETTINGS.json DIST [RELEASE_URL]
  release_files.py place SETUP_EXE DIST
SETTINGS.json is written by CMake (cmake/Release.cmake): the build's paths,
and in "facts" the product-facts.json that every name, the version, the
release files' names and the exit codes come from (scripts/product/product.py).
The commit time is SOURCE_DATE_EPOCH when set, else that of the source
folder's last commit.
"""
import filecmp
import fnmatch
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.parse
from datetime import datetime, timezone

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import notices  # noqa: E402
import pe_file  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMA = "https://aka.ms/winget-manifest.{kind}.{version}.schema.json"


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def sha1(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


_owners = {}


def debian_packages(paths):
    """{path: (package, version, architecture)} of the packages that installed
    PATHS, in two queries of the package database."""
    wanted = sorted({os.path.realpath(p) for p in paths} - set(_owners))
    if wanted:
        owner = {}
        for line in run("dpkg-query", "-S", *wanted).splitlines():
            packages, path = line.split(": ", 1)
            if path in wanted:
                owner[path] = packages.split(",")[0].split(":")[0].strip()
        details = {}
        for line in run("dpkg-query", "-W", "-f", "${Package}\t${Version}\t${Architecture}\n",
                        *sorted(set(owner.values()))).splitlines():
            package, version, arch = line.split("\t")
            details[package] = (package, version, arch)
        for path in wanted:
            if path not in owner:
                sys.exit(f"{path} belongs to no Debian package")
            _owners[path] = details[owner[path]]
    return {p: _owners[os.path.realpath(p)] for p in paths}


def debian_package(path):
    return debian_packages([path])[path]


def load_components():
    with open(os.path.join(HERE, "components.json")) as f:
        return json.load(f)


def with_stem(value, stem):
    if isinstance(value, str):
        return value.replace("{stem}", stem)
    if isinstance(value, list):
        return [with_stem(item, stem) for item in value]
    if isinstance(value, dict):
        return {key: with_stem(item, stem) for key, item in value.items()}
    return value


def component_for(path, table):
    real = os.path.realpath(path)
    for entry in table["components"]:
        for pattern in entry["files"]:
            if fnmatch.fnmatch(real, pattern):
                return with_stem(entry, os.path.splitext(os.path.basename(real))[0])
    sys.exit(f"{real} went into a shipped file but matches no entry of components.json: add it there")


# --- what is inside the exe: the linker's map --------------------------------

SECTION_LINE = re.compile(r"^\s+(?:\S+\s+)?0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")


def linked_inputs(map_file):
    """The input files (archives without their member) that put a non-empty
    section into the exe, from the map's memory map."""
    return set(linked_members(map_file))


def linked_members(map_file):
    """{input file: the names of its members} that put a non-empty section into
    the exe (no member for a plain object file)."""
    inputs = {}
    in_memory_map = False
    with open(map_file) as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                in_memory_map = True
                continue
            if not in_memory_map:
                continue
            match = SECTION_LINE.match(line)
            if match and int(match.group(1), 16) > 0:
                name = match.group(2).strip()
                member = re.search(r"\((.*)\)$", name)
                members = inputs.setdefault(re.sub(r"\(.*\)$", "", name), set())
                if member:
                    members.add(member.group(1))
    return inputs


def archive_members(path):
    """{name: bytes} of a Unix archive's members."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"!<arch>\n":
        return {os.path.basename(path): data}
    members, names, at = {}, b"", 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name, size = header[:16].decode().strip(), int(header[48:58])
        body = data[at + 60:at + 60 + size]
        if name == "//":
            names = body
        elif re.fullmatch(r"/\d+", name):
            start = int(name[1:])
            members[names[start:names.index(b"/\n", start)].decode()] = body
        elif name not in ("/", "/SYM64/"):
            members[name.rstrip("/")] = body
        at += 60 + size + (size & 1)
    return members


def object_sources(path, members, prefix):
    """The source files (under PREFIX) that the compiler named in the linked
    members of PATH (the object itself when MEMBERS is empty); None for an
    object that names none."""
    found = {}
    contents = archive_members(path)
    for member in members or [os.path.basename(path)]:
        if member not in contents:
            sys.exit(f"{path} has no member {member}")
        names = re.findall(rb"(?:\./)?(" + re.escape(prefix.encode()) + rb"[A-Za-z0-9_./+-]+\.(?:c|cc|cpp|S|s))\0",
                           contents[member])
        found[member] = sorted({name.decode() for name in names}) or None
    return found


def third_party(path):
    return path.startswith("/usr/")


# --- what is inside setup.exe --------------------------------------------------

def pe_sections(data):
    return {section.name: section.raw(data) for section in pe_file.PE(data).sections}


def nsis_stub(setup, stubs_dir):
    """The stub file whose code is setup.exe's code."""
    with open(setup, "rb") as f:
        code = pe_sections(f.read()).get(".text")
    for name in sorted(os.listdir(stubs_dir)):
        path = os.path.join(stubs_dir, name)
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] == b"MZ" and pe_sections(data).get(".text") == code:
            return path
    sys.exit(f"{setup}: no stub in {stubs_dir} has its code")


def packed_files(setup):
    """{name: sha256} of the files packed in setup.exe, by 7-Zip."""
    with tempfile.TemporaryDirectory() as scratch:
        run("7zz", "x", "-y", f"-o{scratch}", setup)
        found = {}
        for folder, _, names in os.walk(scratch):
            for name in names:
                path = os.path.join(folder, name)
                found[os.path.relpath(path, scratch)] = sha256(path)
        return found


def files_under(folder):
    return [os.path.join(where, name) for where, _, names in os.walk(folder) for name in names]


def nsis_plugins(setup, plugins_dir):
    """The build machine's plug-in files that setup.exe packs."""
    by_hash = {}
    for path in sorted(files_under(plugins_dir)):
        by_hash.setdefault(sha256(path), path)
    plugins = []
    for name, digest in sorted(packed_files(setup).items()):
        if name.lower().endswith(".dll"):
            if digest not in by_hash:
                sys.exit(f"{setup} packs {name}, which is none of the plug-ins in {plugins_dir}")
            plugins.append(by_hash[digest])
    return plugins


# --- components ------------------------------------------------------------------

def components(files, table, members=None):
    """One entry per component, in a fixed order, with the files it came from
    and the source files its part of the copyright file is chosen by.
    MEMBERS: {file: the archive members linked from it}."""
    found = {}
    debian_packages(files)
    for path in sorted(files):
        entry = component_for(path, table)
        package, version, arch = debian_package(path)
        item = found.setdefault(entry["id"], dict(entry, package=package, version=version, arch=arch, paths=[],
                                                  sources=list(entry["notices"].get("sources", []))))
        if (item["package"], item["version"]) != (package, version):
            sys.exit(f"component {entry['id']} comes from two packages: {item['package']} and {package}")
        item["paths"].append(os.path.realpath(path))
        prefix = entry["notices"].get("sources_from_objects")
        if prefix:
            for names in object_sources(path, (members or {}).get(path, set()), prefix).values():
                for name in names or [entry["notices"]["otherwise"]]:
                    if name not in item["sources"]:
                        item["sources"].append(name)
    return [notices.component_notice(found[key], read_text) for key in sorted(found)]


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def exe_components(settings, table):
    members = {p: m for p, m in linked_members(settings["map_file"]).items() if third_party(p)}
    return components(set(members), table, members)


def setup_components(settings, setup, table):
    stub = nsis_stub(setup, settings["nsis_stubs"])
    return components([stub] + nsis_plugins(setup, settings["nsis_plugins"]), table)


# --- notices -------------------------------------------------------------------

def release_notices(settings, exe_parts, setup_parts):
    own_license = read_text(os.path.join(settings["source_dir"], "LICENSE"))
    facts = settings["product"]
    return notices.notices_text(facts["name"], facts["version"], exe_parts + setup_parts, own_license)


def trial_setup_components(settings, table, setup_nsi, launcher_exe, notices_path):
    """The stub and plug-ins of a setup.exe built from SETUP_NSI, which packs
    the file at NOTICES_PATH (left empty here)."""
    with open(notices_path, "w"):
        pass
    with tempfile.TemporaryDirectory() as scratch:
        trial = os.path.join(scratch, "trial-setup.exe")
        try:
            run("makensis", "-NOCONFIG", "-V1", "-INPUTCHARSET", "UTF8", f"-DLAUNCHER_EXE={launcher_exe}",
                f"-DOUTFILE={trial}", setup_nsi)
        except subprocess.CalledProcessError as error:
            os.remove(notices_path)  # no empty notices left to pass for written ones
            sys.exit(f"makensis could not build {setup_nsi} to find its stub and plug-ins:\n"
                     f"{error.stdout}{error.stderr}")
        return setup_components(settings, trial, table)


# --- the SBOM ------------------------------------------------------------------

def spdx_license(value):
    """A setting's licence as an SPDX expression: itself when it is one, else
    a LicenseRef named after it."""
    if value != "Proprietary" and re.fullmatch(r"[A-Za-z0-9.+-]+( (AND|OR|WITH) [A-Za-z0-9.+-]+)*", value):
        return value, None
    ref = "LicenseRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", value).strip("-")
    return ref, value


def spdx_id(text):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", text).strip("-")


def sbom(settings, commit_time, exe, setup, exe_parts, setup_parts, table):
    facts = settings["product"]
    product, version = facts["name"], facts["version"]
    own_license, own_text = spdx_license(facts["license"])
    exe_id, setup_id = spdx_id("File-" + os.path.basename(exe)), spdx_id("File-" + os.path.basename(setup))
    own_id = spdx_id("Package-" + product)

    def file_entry(spdx, path):
        return {"SPDXID": spdx, "fileName": "./" + os.path.basename(path),
                "checksums": [{"algorithm": "SHA1", "checksumValue": sha1(path)},
                              {"algorithm": "SHA256", "checksumValue": sha256(path)}],
                "licenseConcluded": "NOASSERTION", "copyrightText": "NOASSERTION"}

    packages = [{
        "SPDXID": own_id, "name": product, "versionInfo": version,
        "supplier": f"Organization: {facts['company']}", "originator": f"Organization: {facts['company']}",
        "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "homepage": facts["appUrl"],
        "licenseConcluded": own_license, "licenseDeclared": own_license, "copyrightText": facts["copyright"],
        "description": f"The launcher's own code: {facts['description']}",
    }]
    relationships = [
        {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES", "relatedSpdxElement": exe_id},
        {"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES", "relatedSpdxElement": setup_id},
        {"spdxElementId": exe_id, "relationshipType": "CONTAINS", "relatedSpdxElement": own_id},
        {"spdxElementId": setup_id, "relationshipType": "CONTAINS", "relatedSpdxElement": exe_id},
    ]
    for parts, holder, kind in ((exe_parts, exe_id, "STATIC_LINK"), (setup_parts, setup_id, "CONTAINS")):
        for part in parts:
            part_id = spdx_id("Package-" + part["id"])
            packages.append({
                "SPDXID": part_id, "name": part["name"], "versionInfo": part["version"],
                "supplier": "Organization: Debian", "originator": part["originator"],
                "downloadLocation": "NOASSERTION", "filesAnalyzed": False, "homepage": part["homepage"],
                "licenseConcluded": part["license"], "licenseDeclared": part["license"],
                "copyrightText": f"See {facts['notices']} (Debian package {part['package']})",
                "sourceInfo": f"Debian package {part['package']} {part['version']} ({part['arch']}): "
                              + ", ".join(part["paths"]),
                "externalRefs": [{"referenceCategory": "PACKAGE-MANAGER", "referenceType": "purl",
                                  "referenceLocator": f"pkg:deb/debian/{part['package']}@"
                                                      f"{urllib.parse.quote(part['version'])}?arch={part['arch']}"}],
            })
            relationships.append({"spdxElementId": holder, "relationshipType": kind, "relatedSpdxElement": part_id})
    # A LicenseRef's text is the one the notices carry.
    licenses = {key: dict(value, text=text) for part in exe_parts + setup_parts
                for key, (text, _) in part["license_texts"].items() if key.startswith("LicenseRef-")
                for value in [table.get("extracted_licenses", {}).get(key, {"name": key})]}
    if own_text is not None:
        licenses[own_license] = {"name": own_text, "text": f"{product} is licensed as: {own_text}."}
    used = " ".join(p["licenseConcluded"] for p in packages)
    extracted = [{"licenseId": key, "name": value["name"], "extractedText": value["text"]}
                 for key, value in sorted(licenses.items()) if key in used]
    return {
        "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"{product}-{version}",
        "documentNamespace": f"https://{facts['host']}/spdx/{urllib.parse.quote(product)}-{version}-{sha256(setup)}",
        "creationInfo": {"created": commit_time.strftime("%Y-%m-%dT%H:%M:%SZ"),
                         "creators": [f"Organization: {facts['company']}", "Tool: windows-launcher release_files.py"]},
        "documentDescribes": [exe_id, setup_id],
        "packages": packages,
        "files": [file_entry(exe_id, exe), file_entry(setup_id, setup)],
        "hasExtractedLicensingInfos": extracted,
        "relationships": relationships,
    }


# --- winget --------------------------------------------------------------------

# Plain scalars: words, versions and addresses of characters YAML never
# reads as anything but themselves there; everything else is single-quoted,
# where only "'" needs escaping (written twice). The application's address may
# hold any of ! $ & ' ( ) * , ; @ as well (cmake/Product.cmake): such an
# address is quoted.
PLAIN = re.compile(r"[A-Za-z][A-Za-z0-9._/()+-]*( [A-Za-z0-9._/()+,-]+)*|[0-9]+\.[0-9]+\.[0-9][0-9.]*"
                   r"|https://[A-Za-z0-9._~/?=%+:-]+")
YAML_WORDS = {"yes", "no", "true", "false", "on", "off", "null", "y", "n", "~"}


def yaml_text(value):
    if isinstance(value, int):
        return str(value)
    if PLAIN.fullmatch(value) and value.lower() not in YAML_WORDS and ": " not in value and " #" not in value:
        return value
    return "'" + value.replace("'", "''") + "'"


def manifest(kind, fields, version):
    lines = [f"# yaml-language-server: $schema={SCHEMA.format(kind=kind, version=version)}", ""]
    for key, value in fields:
        if isinstance(value, list):
            lines.append(f"{key}:")
            for item in value:
                first = True
                for sub_key, sub_value in item:
                    lines.append(f"{'- ' if first else '  '}{sub_key}: {yaml_text(sub_value)}")
                    first = False
        else:
            lines.append(f"{key}: {yaml_text(value)}")
    return "\n".join(lines) + "\n"


def winget(settings, commit_time, setup, release_url, out_dir):
    """The three manifests in the community repository's layout; their paths
    relative to out_dir."""
    facts = settings["product"]
    identifier, version, manifest_version = facts["packageId"], facts["version"], facts["wingetManifestVersion"]
    common = [("PackageIdentifier", identifier), ("PackageVersion", version)]
    tail = [("ManifestVersion", manifest_version)]
    # The setup file's name is of A-Z a-z 0-9 . _ - ("fileName"), which an
    # address holds as it is: the URL is RELEASE_URL, a "/" and the name.
    url = release_url.rstrip("/") + "/" + os.path.basename(setup)
    codes = facts["exitCodes"]
    texts = {
        "version": common + [("DefaultLocale", "en-US"), ("ManifestType", "version")] + tail,
        "defaultLocale": common + [
            ("PackageLocale", "en-US"), ("Publisher", facts["company"]), ("PackageName", facts["name"]),
            ("PackageUrl", facts["appUrl"]), ("License", facts["license"]),
            ("Copyright", facts["copyright"]), ("ShortDescription", facts["description"]),
            ("ManifestType", "defaultLocale")] + tail,
        "installer": common + [
            ("InstallerType", "nullsoft"), ("Scope", "user"), ("UpgradeBehavior", "install"),
            ("ReleaseDate", commit_time.strftime("%Y-%m-%d")),
            ("ProductCode", facts["uninstallKeyName"]),
            # setup.exe's own codes beyond 0 and the failure's (a failure either way).
            ("ExpectedReturnCodes", [
                [("InstallerReturnCode", codes["alreadyRunning"]), ("ReturnResponse", "installInProgress")],
                [("InstallerReturnCode", codes["newerInstalled"]), ("ReturnResponse", "downgrade")]]),
            ("Installers", [[("Architecture", "x64"), ("InstallerUrl", url),
                             ("InstallerSha256", sha256(setup).upper())]]),
            ("ManifestType", "installer")] + tail,
    }
    written = []
    for kind in ("version", "defaultLocale", "installer"):
        path = facts["releaseFiles"]["wingetManifests"][kind]
        os.makedirs(os.path.join(out_dir, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(out_dir, path), "w", encoding="utf-8", newline="\n") as f:
            f.write(manifest(kind, texts[kind], manifest_version))
        written.append(path)
    return written


# --- the commands ----------------------------------------------------------------

def commit_time(settings):
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        try:
            epoch = run("git", "-C", settings["source_dir"], "log", "-1", "--format=%ct").strip()
        except (subprocess.CalledProcessError, FileNotFoundError):
            epoch = ""
    if not epoch:
        sys.exit("the commit time is unknown: build from a git checkout, or set SOURCE_DATE_EPOCH")
    return datetime.fromtimestamp(int(epoch), tz=timezone.utc)


def write_notices(settings, output, setup_nsi, launcher_exe):
    table = load_components()
    exe_parts = exe_components(settings, table)
    setup_parts = trial_setup_components(settings, table, setup_nsi, launcher_exe, output)
    text = release_notices(settings, exe_parts, setup_parts)
    with open(output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def release(settings, dist, release_url):
    table = load_components()
    time = commit_time(settings)
    files = settings["product"]["releaseFiles"]
    exe = os.path.join(dist, files["exe"])
    setup = os.path.join(dist, files["setup"])
    notices_file = os.path.join(dist, files["notices"])
    os.makedirs(dist, exist_ok=True)
    # Until the new sums are written, the folder holds no release: a run
    # stopped half way leaves no SHA256SUMS that its files do not match.
    sums = os.path.join(dist, "SHA256SUMS")
    if os.path.exists(sums):
        os.remove(sums)
    for source, target in ((settings["packed_exe"], exe), (settings["setup_exe"], setup),
                           (settings["notices"], notices_file)):
        if os.path.abspath(source) != os.path.abspath(target):
            shutil.copyfile(source, target)
    exe_parts = exe_components(settings, table)
    setup_parts = setup_components(settings, setup, table)
    with open(notices_file, encoding="utf-8") as f:
        if f.read() != release_notices(settings, exe_parts, setup_parts):
            sys.exit(f"{notices_file} is not the notices of what the exe and setup.exe carry: rebuild the installer")
    spdx_name = files["sbom"]
    with open(os.path.join(dist, spdx_name), "w", encoding="utf-8", newline="\n") as f:
        json.dump(sbom(settings, time, exe, setup, exe_parts, setup_parts, table), f, indent=2, sort_keys=True)
        f.write("\n")
    shutil.rmtree(os.path.join(dist, "winget"), ignore_errors=True)
    names = [files["exe"], files["setup"], files["notices"], spdx_name]
    if release_url:
        names += winget(settings, time, setup, release_url, dist)
    else:
        print("No winget manifests: RELEASE_URL (the https folder the release files are published in) is not set.")
    with open(sums, "w", newline="\n") as f:
        for name in names:
            f.write(f"{sha256(os.path.join(dist, name))}  {name.replace(os.sep, '/')}\n")


def is_signed(path):
    """Whether the PE file carries a certificate table (a signature)."""
    with open(path, "rb") as f:
        data = f.read()
    return pe_file.PE(data).directory(pe_file.CERTIFICATE_TABLE)[1] != 0


def released_names(dist):
    """The names SHA256SUMS in DIST lists (none without one). The release
    files' names need no escape: a line is HASH, two characters, the name."""
    try:
        with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as f:
            return {line.rstrip("\r\n")[66:] for line in f}
    except FileNotFoundError:
        return set()


def place(setup, dist):
    """Copies SETUP into DIST, unless DIST has a file of that name that a
    release there lists or that is signed where SETUP is not: a build never
    replaces what a release or a signed build put there."""
    name = os.path.basename(setup)
    target = os.path.join(dist, name)
    if os.path.exists(target):
        if filecmp.cmp(setup, target, shallow=False):
            print(f"{target} is this build's setup.exe")
            return
        kept = None
        if name in released_names(dist):
            kept = "the release there (SHA256SUMS) lists it"
        elif is_signed(target) and not is_signed(setup):
            kept = "it is signed and this build's is not"
        if kept:
            print(f"{target} stays as it is: {kept}. This build's setup.exe is {setup}")
            return
    os.makedirs(dist, exist_ok=True)
    partial = target + ".partial"
    shutil.copyfile(setup, partial)
    os.replace(partial, target)
    print(f"built {target}")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "place":
        place(sys.argv[2], sys.argv[3])
        return
    if len(sys.argv) < 4 or sys.argv[1] not in ("notices", "release") or \
            (sys.argv[1] == "notices" and len(sys.argv) != 6):
        sys.exit(__doc__.strip().split("Usage:")[1].split("SETTINGS.json is")[0].rstrip())
    with open(sys.argv[2], encoding="utf-8") as f:
        settings = json.load(f)
    with open(settings["facts"], encoding="utf-8") as f:
        settings["product"] = json.load(f)
    if sys.argv[1] == "notices":
        write_notices(settings, sys.argv[3], sys.argv[4], sys.argv[5])
    else:
        release(settings, sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else "")


if __name__ == "__main__":
    main()
