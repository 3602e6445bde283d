#!/usr/bin/python3
"""The product's identity: the one declaration of every product key and of
every fact derived from them, and the views of it each language reads.

product.json, at the project's root, names the product. KEYS below is the
table of its keys: the key, its CMake setting, its default or how it is
derived, its rule, its help text, and the outputs that carry it. facts()
derives from the effective values everything else a consumer names: the
installed exe, the install folder, the shortcut files and their folders, the
uninstall entry's key, the setup log and lock, the exit codes, the version
resources' strings and the release files' names. Nothing outside this file
writes one of these again; each consumer reads its view:

  build/windows/generated/product.cmake       CMake variables (bracket arguments:
                                              nothing in a value is expanded or split)
  build/windows/generated/product.hpp         C++: the address, the shortcut files'
                                              name (UTF-16), bytes and folders
  build/windows/generated/product_version.rc  the exe's version strings (UTF-16 escapes)
  build/windows/generated/product.nsh         NSIS: every name, escaped for NSIS
  build/windows/generated/product-facts.json  every effective key and derived fact:
                                              what scripts and tests read
  build/product-settings.mk                   make: the settings (PRODUCT_SETTINGS)

cmake/Product.cmake runs `configure` before project(); the Makefile runs
`make-include` to learn the settings before anything is configured.

Usage:
  product.py settings-cmake OUT.cmake
  product.py configure SOURCE_DIR GENERATED_DIR [SETTING=VALUE ...]
  product.py make-include OUT.mk
  product.py fact FACTS.json KEY
The SETTING=VALUE arguments are the settings given for the build tree (not
empty); each overrides its key of product.json. The copyright's year is that
of SOURCE_DATE_EPOCH when set, else of the source folder's last commit.
"""
import json
import os
import re
import subprocess
import sys
import unicodedata
from datetime import datetime, timezone

# --- the keys -----------------------------------------------------------------


class Key:
    def __init__(self, key, setting, default, rule, help_text, outputs):
        self.key, self.setting, self.default, self.rule = key, setting, default, rule
        self.help, self.outputs = help_text, outputs


class Refused(Exception):
    """A value that breaks its rule; the message names the rule."""


NAME_LIMIT = 64  # UTF-16 code units, as Windows counts a file name's characters
# What Windows refuses in a file name, besides control characters.
FILE_NAME_FORBIDDEN = '<>:"/\\|?*'
# Windows' device names: a file name whose part before the first dot is one of
# these names the device, whatever follows. The superscript digits count as
# digits there.
DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {
    f"{kind}{digit}" for kind in ("COM", "LPT") for digit in "0123456789\u00b9\u00b2\u00b3"}
FILE_NAME_SET = "A-Z a-z 0-9 . _ -"
FILE_NAME_CHARS = re.compile(r"[A-Za-z0-9._-]")


def printable(key, value):
    """Any printable Unicode text: no control, format, private-use, unassigned
    or separator character other than the blank, no blank at either end."""
    for char in value:
        if char != " " and not char.isprintable():
            raise Refused(f"holds the character U+{ord(char):04X}, a control or unprintable character: "
                          f"{key} may hold printable text only")
    if value != value.strip(" "):
        raise Refused("starts or ends with a blank")
    # NSIS reads "$\n", "$\r" and "$\t" as a line end or a tab wherever they
    # stand, even after a "$" written twice: no NSIS string can carry them.
    if re.search(r"\$\\[nrt]", value):
        raise Refused("holds '$\\' before n, r or t, which NSIS reads as a control character in every string "
                      "of setup.exe")


def utf16_length(value):
    return len(value.encode("utf-16-le")) // 2


def check_name(value):
    printable("name", value)
    bad = sorted({c for c in value if c in FILE_NAME_FORBIDDEN})
    if bad:
        raise Refused(f"names files and folders, and Windows allows none of {' '.join(FILE_NAME_FORBIDDEN)} "
                      f"in a file name: it holds {' '.join(bad)}")
    if value[0] in " ." or value[-1] in " .":
        raise Refused("starts or ends with a blank or a dot, which Windows drops from a file name")
    stem = value.split(".")[0].rstrip(" ").upper()
    if stem in DEVICE_NAMES:
        raise Refused(f"is the Windows device name {stem} (or starts with it and a dot): a file of that name "
                      f"is the device")
    if utf16_length(value) > NAME_LIMIT:
        raise Refused(f"has {utf16_length(value)} characters; {NAME_LIMIT} at most, so that every path of the "
                      f"installation stays within Windows' 260")


def check_text(key):
    def rule(value):
        printable(key, value)
    return rule


def check_file_name(value):
    if not re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._-]*", value) or len(value) > NAME_LIMIT:
        raise Refused(f"must be 1 to {NAME_LIMIT} of {FILE_NAME_SET}, starting with a letter or digit: "
                      f"the release files are named by it, and it travels in addresses")


def check_host(value):
    if not 1 <= len(value) <= 253:
        raise Refused("is not a host name: it must have 1 to 253 characters")
    if not re.fullmatch(r"[A-Za-z0-9.-]+", value):
        raise Refused("is not a host name: only letters, digits, hyphens and dots may appear")
    for label in value.split("."):
        if not re.fullmatch(r"[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?", label):
            raise Refused("is not a host name: use letters, digits, hyphens (not at either end of a label) and "
                          "dots between labels of 1 to 63 characters")


def check_path(value):
    """What RFC 3986 allows in a path and a query, "%" only as %HH, no fragment."""
    if not value.startswith("/"):
        raise Refused("must start with '/'")
    if re.search(r"[^!-~]", value):
        raise Refused("holds a character that is not printable ASCII (a blank, a control character or a letter "
                      "outside ASCII): percent-encode it as UTF-8 bytes, %HH")
    if "#" in value:
        raise Refused("holds '#': the address may hold no fragment")
    other = re.search(r"[^-A-Za-z0-9._~!$&'()*+,;=:@/?%]", value)
    if other:
        raise Refused(f"holds '{other.group()}', which an address's path and query may not hold as it is "
                      f"(RFC 3986): percent-encode it, %HH")
    if "%" in re.sub(r"%[0-9A-Fa-f]{2}", "", value):
        raise Refused("holds a '%' that does not start a percent-encoded byte (% and two hexadecimal digits): "
                      "write it %25")


def check_version(value):
    parts = value.split(".")
    if len(parts) != 3 or not all(re.fullmatch(r"0|[1-9][0-9]{0,4}", p) and int(p) <= 65535 for p in parts):
        raise Refused("is not a version: it must be three numbers from 0 to 65535, major.minor.patch, "
                      "such as 1.0.0")


def check_package_id(value):
    parts = value.split(".")
    if not 2 <= len(parts) <= 8 or not all(re.fullmatch(r'[^. \t\\/:*?"<>|]{1,32}', p) for p in parts) or \
            not re.fullmatch(r"[ -~]+", value):
        raise Refused("is not a winget package identifier: it must be two to eight dot-separated parts of 1 to "
                      "32 ASCII characters without blanks or \\ / : * ? \" < > |")


def ascii_words(text, blank):
    """TEXT in ASCII for a file name or an identifier: marks dropped (NFKD),
    blanks made BLANK, everything outside A-Z a-z 0-9 . _ - dropped."""
    kept = []
    for char in unicodedata.normalize("NFKD", text):
        if unicodedata.combining(char):
            continue
        if char == " ":
            kept.append(blank)
        elif FILE_NAME_CHARS.fullmatch(char):
            kept.append(char)
    return "".join(kept)


def letters_and_digits(text):
    return sum(1 for c in text if c.isalnum())


def default_file_name(values):
    name = values["name"]
    if re.fullmatch(r"[A-Za-z0-9][A-Za-z0-9._-]*", name):
        return name  # already a file name of the set: today's release names
    derived = re.sub(r"-{2,}", "-", ascii_words(name, "-")).strip("-._")
    # Too little left to stand for the name (a name in another script):
    # the maker names the files.
    if not derived or 2 * letters_and_digits(derived) < letters_and_digits(name):
        raise Refused(f"cannot be made from the name '{name}': only {FILE_NAME_SET} may name the release "
                      f"files, and '{derived}' is too little of it. Set \"fileName\" in product.json")
    return derived  # no longer than the name, which has 64 at most


def id_part(text):
    """TEXT for a part of winget's identifier, as a file name is made: marks
    dropped (NFKD), blanks left out, everything outside A-Z a-z 0-9 . _ -
    dropped. A name of letters, digits and blanks keeps today's identifier."""
    return ascii_words(text, "")


def default_package_id(values):
    return f"{id_part(values['company'])}.{id_part(values['name'])}"


def default_copyright(values):
    # The year of the commit built, as the release files' dates: the same
    # sources give the same copyright whenever they are built.
    return f"Copyright (C) {commit_time(SOURCE_DIR).year} {values['company']}"


KEYS = [
    Key("name", "LAUNCHER_PRODUCT", None, check_name,
        "The product's name (ProductName, the exe's, folder's and shortcut's names)",
        ["version resources", "wizard", "uninstall entry", "shortcut files", "install folder", "winget", "SBOM"]),
    Key("company", "LAUNCHER_COMPANY", None, check_text("company"),
        "The maker (CompanyName, winget Publisher)",
        ["version resources", "uninstall entry Publisher", "winget Publisher", "SBOM supplier"]),
    Key("host", "APP_HOST", None, check_host, "Host name of the web application's address",
        ["address"]),
    Key("path", "APP_PATH", lambda values: "/", check_path,
        "Path and query of the web application's address, from its first /", ["address"]),
    Key("version", "LAUNCHER_VERSION", lambda values: "1.0.0", check_version, "The version, major.minor.patch",
        ["version resources", "release file names", "uninstall entry", "winget", "SBOM"]),
    Key("copyright", "LAUNCHER_COPYRIGHT", default_copyright, check_text("copyright"),
        "LegalCopyright in the version resources, winget Copyright",
        ["version resources", "winget Copyright", "SBOM"]),
    # The picture's own rule is make_icon.py's (cmake/Icon.cmake); configure()
    # checks that the file is there.
    Key("icon", "LAUNCHER_ICON", lambda values: "scripts/windows-launcher/icon/launcher.ico", check_text("icon"),
        "The icon's source picture, relative to the project's root", ["exe", "setup.exe", "wizard"]),
    Key("fileName", "LAUNCHER_FILE_NAME", default_file_name, check_file_name,
        "The release files' name (setup.exe, the kit, the SBOM, the shipped exe): A-Z a-z 0-9 . _ -",
        ["release file names", "winget InstallerUrl", "SHA256SUMS"]),
    Key("packageId", "LAUNCHER_PACKAGE_ID", default_package_id, check_package_id,
        "winget PackageIdentifier, Publisher.Package", ["winget"]),
    Key("description", "LAUNCHER_DESCRIPTION",
        lambda values: f"{values['name']} opens the {values['name']} web application in its own window.",
        check_text("description"), "One sentence about the product (winget ShortDescription)",
        ["winget ShortDescription", "SBOM"]),
    Key("license", "LAUNCHER_LICENSE", lambda values: "Proprietary", check_text("license"),
        "The launcher's licence for winget and the SBOM: an SPDX expression, or Proprietary", ["winget", "SBOM"]),
]
BY_KEY = {k.key: k for k in KEYS}
BY_SETTING = {k.setting: k for k in KEYS}
# The defaults that follow other keys are derived after the keys they read.
DEFAULT_ORDER = ["name", "company", "host", "path", "version", "copyright", "icon", "fileName", "packageId",
                 "description", "license"]

# --- fixed facts ------------------------------------------------------------------

EXIT_CODES = {"failed": 1603, "alreadyRunning": 1618, "newerInstalled": 1638}
UNINSTALLER = "uninstall.exe"
NOTICES = "THIRD-PARTY-NOTICES.txt"
UNINSTALL_KEY_PARENT = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
# The shortcut files' folders, under the user's profile (USERPROFILE), each a
# list of folder names; the write rule makes the Start menu's folders when
# missing, never the Desktop.
SHORTCUT_FOLDERS = {
    "desktop": ["Desktop"],
    "startMenu": ["AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs"],
}
SHORTCUT_FOLDERS_MADE = {"desktop": False, "startMenu": True}
# Under LOCALAPPDATA.
INSTALL_PARENT = ["Programs"]
# The longest user folder Windows makes: C:\Users\ and a 20-character account name.
LONGEST_PROFILE = "C:\\Users\\" + "u" * 20
WINGET_MANIFEST_VERSION = "1.12.0"


def shortcut_text(url, newline):
    return f"[InternetShortcut]{newline}URL={url}{newline}IconIndex=0{newline}"


def release_files(values):
    stem, version, identifier = values["fileName"], values["version"], values["packageId"]
    folder = "/".join(["winget", "manifests", identifier[0].lower(), *identifier.split("."), version])
    return {
        "exe": f"{stem}.exe",
        "setup": f"{stem}-{version}-setup.exe",
        "notices": NOTICES,
        "sbom": f"{stem}-{version}.spdx.json",
        "kit": f"{stem}-{version}-windows-tests.zip",
        "wingetFolder": folder,
        "wingetManifests": {
            "version": f"{folder}/{identifier}.yaml",
            "defaultLocale": f"{folder}/{identifier}.locale.en-US.yaml",
            "installer": f"{folder}/{identifier}.installer.yaml",
        },
    }


def setup_file_name(values, version=None):
    """setup.exe's name for VERSION (the build's when None)."""
    return release_files(dict(values, version=version or values["version"]))["setup"]


def facts(values, commit):
    name, version = values["name"], values["version"]
    exe = f"{name}.exe"
    files = release_files(values)
    install_folder = "\\".join(INSTALL_PARENT + [name])
    longest = "\\".join([LONGEST_PROFILE, "AppData", "Local", install_folder,
                         max([exe + ".old9", UNINSTALLER + ".old9", NOTICES + ".old9"], key=utf16_length)])
    # MAX_PATH, with its final NUL: what a program that is not long-path aware
    # can reach. The name's limit keeps the installation within it.
    if utf16_length(longest) >= 260:
        raise Refused(f"the installation's longest path would have {utf16_length(longest)} characters: "
                      f"{longest}; Windows allows 259")
    strings = {"CompanyName": values["company"], "FileVersion": version, "LegalCopyright": values["copyright"],
               "ProductName": name, "ProductVersion": version}
    url = f"https://{values['host']}{values['path']}"
    return dict(values, **{
        "appUrl": url,
        "versionNumbers": [int(p) for p in version.split(".")],
        "commitTime": commit,  # seconds since 1970, or None when unknown
        "exeName": exe,
        "uninstaller": UNINSTALLER,
        "notices": NOTICES,
        "installFolder": install_folder,
        "installFolderParent": "LOCALAPPDATA",
        "longestInstallPath": longest,
        "shortcutFile": f"{name}.url",
        "shortcutBytes": shortcut_text(url, "\r\n"),
        "shortcutFolders": {k: "\\".join(v) for k, v in SHORTCUT_FOLDERS.items()},
        "shortcutFoldersMade": SHORTCUT_FOLDERS_MADE,
        "uninstallKeyName": name,
        "uninstallKey": f"{UNINSTALL_KEY_PARENT}\\{name}",
        "setupLog": f"{name}-setup.log",
        "setupLock": f"Local\\{name}.Setup",
        "exitCodes": EXIT_CODES,
        "releaseFiles": files,
        "versionResources": {
            "exe": dict(strings, FileDescription=f"{name} launcher", InternalName=name, OriginalFilename=exe),
            "setup": dict(strings, FileDescription=f"{name} Setup", InternalName=files["setup"][:-len(".exe")],
                          OriginalFilename=files["setup"]),
        },
        "wingetManifestVersion": WINGET_MANIFEST_VERSION,
    })


# --- reading product.json ------------------------------------------------------------


class FileError(Exception):
    pass


def line_of(text, at):
    return text.count("\n", 0, at) + 1


def strict_json(text):
    """One JSON object of strings, strictly: no duplicate key, no comment, no
    trailing comma; each fault names its line."""
    if text.startswith("\ufeff"):
        text = text[1:]  # a UTF-8 byte-order mark is taken
    stripped = text.strip()
    if not stripped.startswith("{"):
        raise FileError('must hold one JSON object, {"name": ..., "company": ..., "host": ...}')
    comment = re.search(r'^(?:[^"\n]|"(?:[^"\\\n]|\\.)*")*?(//|/\*)', text, re.M)
    if comment:
        raise FileError(f"line {line_of(text, comment.start(1))}: a comment ({comment.group(1)}): JSON has none")
    trailing = None
    for match in re.finditer(r'"(?:[^"\\]|\\.)*"|,(\s*)[}\]]', text):
        if match.group(0).startswith(","):
            trailing = match
            break
    if trailing:
        raise FileError(f"line {line_of(text, trailing.start())}: a comma before the closing bracket: JSON "
                        f"allows none there")

    def pairs(items):
        seen = {}
        for key, value in items:
            if key in seen:
                raise FileError(f"the key \"{key}\" stands twice: give each key once")
            seen[key] = value
        return seen

    try:
        data = json.loads(text, object_pairs_hook=pairs)
    except json.JSONDecodeError as error:
        raise FileError(f"not valid JSON: line {error.lineno}, column {error.colno}: {error.msg}")
    if not isinstance(data, dict):
        raise FileError('must hold one JSON object, {"name": ..., "company": ..., "host": ...}')
    # The line of a duplicate key, for the message.
    return data


def duplicate_line(text, key):
    hits = [m.start() for m in re.finditer(r'"' + re.escape(json.dumps(key)[1:-1]) + r'"\s*:', text)]
    return line_of(text, hits[1]) if len(hits) > 1 else None


def read_product(path):
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except FileNotFoundError:
        raise FileError("is missing from the project's root: it names the product (\"name\", \"company\" and "
                        "\"host\" at least).")
    for mark, what in ((b"\xff\xfe", "UTF-16"), (b"\xfe\xff", "UTF-16")):
        if raw.startswith(mark):
            raise FileError(f"starts with a {what} byte-order mark: save it as UTF-8")
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        line = raw[:error.start].count(b"\n") + 1
        raise FileError(f"line {line}: not UTF-8: save it as UTF-8")
    try:
        data = strict_json(text)
    except FileError as error:
        message = str(error)
        twice = re.match(r'the key "(.*)" stands twice', message)
        if twice:
            line = duplicate_line(text, twice.group(1))
            message = f"line {line}: {message}" if line else message
        raise FileError(message)
    for key, value in data.items():
        if key not in BY_KEY:
            raise FileError(f"unknown key \"{key}\"; the keys are {', '.join(BY_KEY)}.")
        if not isinstance(value, str):
            kind = {bool: "BOOLEAN", int: "NUMBER", float: "NUMBER", list: "ARRAY", dict: "OBJECT",
                    type(None): "NULL"}[type(value)]
            raise FileError(f"\"{key}\" must be a JSON string (in double quotes), not {kind}.")
        if value == "":
            raise FileError(f"\"{key}\" is empty: give it a value, or leave the key out for its default.")
    return data


# --- the commit time -------------------------------------------------------------------

# The source folder whose last commit dates the copyright (configure() sets it).
SOURCE_DIR = "."


def commit_time(source):
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if not epoch:
        try:
            epoch = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], check=True,
                                   capture_output=True, text=True).stdout.strip()
        except (subprocess.CalledProcessError, FileNotFoundError):
            epoch = ""
    if not re.fullmatch(r"[0-9]+", epoch):
        raise Refused("the commit time is unknown: build from a git checkout, or set SOURCE_DATE_EPOCH")
    return datetime.fromtimestamp(int(epoch), tz=timezone.utc)


def commit_depends(source):
    """The files whose change means a new last commit, for CMake to watch."""
    try:
        git_dir = subprocess.run(["git", "-C", source, "rev-parse", "--absolute-git-dir"], check=True,
                                 capture_output=True, text=True).stdout.strip()
        head = subprocess.run(["git", "-C", source, "rev-parse", "--symbolic-full-name", "HEAD"], check=True,
                              capture_output=True, text=True).stdout.strip()
        common = subprocess.run(["git", "-C", source, "rev-parse", "--git-common-dir"], check=True,
                                capture_output=True, text=True).stdout.strip()
    except (subprocess.CalledProcessError, FileNotFoundError):
        return []
    common = os.path.join(source, common) if not os.path.isabs(common) else common
    paths = [os.path.join(git_dir, "HEAD"), os.path.join(common, "packed-refs")]
    if head.startswith("refs/"):
        paths.append(os.path.join(common, head))
    return [os.path.abspath(p) for p in paths if os.path.exists(p)]


# --- the effective values ---------------------------------------------------------------


def effective(file_values, overrides):
    """{key: value} and {key: origin} (what a message names the value by), with
    the notices the configure prints."""
    values, origins, notices = {}, {}, []
    for key in DEFAULT_ORDER:
        entry = BY_KEY[key]
        if entry.setting in overrides:
            values[key] = overrides[entry.setting]
            origins[key] = entry.setting
            notices.append(f"{entry.setting}={values[key]} overrides product.json's \"{key}\" for this build "
                           f"tree (-D{entry.setting}= returns to the file)")
        elif key in file_values:
            values[key] = file_values[key]
            origins[key] = f"product.json's \"{key}\""
        elif entry.default is not None:
            origins[key] = f"\"{key}\" (product.json gives none: the default)"
            try:
                values[key] = entry.default(values)
            except Refused as error:
                raise Refused(f"{origins[key]} {error}")
        else:
            raise FileError(f"\"{key}\" is needed (and no {entry.setting} overrides it).")
        try:
            entry.rule(values[key])
        except Refused as error:
            # A default the rule refuses: the maker sets the key.
            hint = f' Set "{key}" in product.json.' if origins[key].endswith("the default)") else ""
            raise Refused(f"{origins[key]} '{values[key]}' {error}.{hint}")
    url = f"https://{values['host']}{values['path']}"
    if len(url) > 2048:
        raise Refused(f"The address https://host/path has {len(url)} characters; 2048 at most (winget's limit).")
    return values, origins, notices


# --- the views --------------------------------------------------------------------------


def cmake_text(value):
    """VALUE as a CMake bracket argument: nothing in it is expanded or split."""
    value = str(value)
    level = 0
    while f"]{'=' * level}]" in value or value.endswith("]" + "=" * level):
        level += 1
    return f"[{'=' * level}[{value}]{'=' * level}]"


def cmake_view(values, all_facts, depends):
    lines = ["# Generated by scripts/product/product.py from product.json; do not edit."]
    for entry in KEYS:
        # The icon by its absolute path, as cmake/Icon.cmake reads it.
        value = all_facts["iconPath"] if entry.key == "icon" else values[entry.key]
        lines.append(f"set({entry.setting} {cmake_text(value)})")
    files = all_facts["releaseFiles"]
    for var, value in (("LAUNCHER_APP_URL", all_facts["appUrl"]), ("LAUNCHER_EXE_NAME", all_facts["exeName"]),
                       ("LAUNCHER_SHORTCUT_FILE", all_facts["shortcutFile"]),
                       ("LAUNCHER_UNINSTALL_KEY_NAME", all_facts["uninstallKeyName"]),
                       ("LAUNCHER_DIST_EXE_NAME", files["exe"]), ("LAUNCHER_SETUP_NAME", files["setup"]),
                       ("LAUNCHER_SBOM_NAME", files["sbom"]), ("LAUNCHER_KIT_NAME", files["kit"]),
                       ("LAUNCHER_NOTICES_NAME", files["notices"]),
                       ("LAUNCHER_OLDER_SETUP_NAME", setup_file_name(values, "0.0.1"))):
        lines.append(f"set({var} {cmake_text(value)})")
    lines.append("set(product_configure_depends " + " ".join(cmake_text(p) for p in depends) + ")")
    return "\n".join(lines) + "\n"


def cpp_text(value, prefix=""):
    """VALUE as a C++ string literal: '"', '\\' and '?' (trigraphs) escaped,
    everything outside printable ASCII as a universal character name."""
    out = []
    for char in value:
        if char in '"\\?':
            out.append("\\" + char)
        elif " " <= char <= "~":
            out.append(char)
        elif char == "\r":
            out.append("\\r")
        elif char == "\n":
            out.append("\\n")
        elif ord(char) < 0x10000:
            out.append(f"\\u{ord(char):04X}")
        else:
            out.append(f"\\U{ord(char):08X}")
    return f'{prefix}"{"".join(out)}"'


def cpp_view(all_facts):
    def folder(parts):
        return ", ".join(cpp_text(p, "u") for p in parts)
    return f"""// Generated by scripts/product/product.py from product.json; do not edit.
#pragma once

#include <array>
#include <string_view>

namespace launcher {{

// The web application's address, used verbatim in the shortcut files, the
// browser's app switch and the default-handler call.
inline constexpr std::string_view appURL = {cpp_text(all_facts["appUrl"])};

// The shortcut files' name, on the desktop and in the Start menu.
inline constexpr std::u16string_view shortcutFileName = {cpp_text(all_facts["shortcutFile"], "u")};

// The files' bytes: three CR LF lines, ASCII, no byte-order mark.
inline constexpr std::string_view shortcutBytes = {cpp_text(all_facts["shortcutBytes"])};

// The folders they go in, under the user's profile: the Desktop, never made;
// the Start menu's programs, made when missing.
inline constexpr std::array<std::u16string_view, {len(SHORTCUT_FOLDERS["desktop"])}> desktopFolder = {{{folder(SHORTCUT_FOLDERS["desktop"])}}};
inline constexpr std::array<std::u16string_view, {len(SHORTCUT_FOLDERS["startMenu"])}> startMenuFolder = {{
    {folder(SHORTCUT_FOLDERS["startMenu"])}}};

// What setup.exe installs and writes, for the programs that test it.
namespace installed {{
inline constexpr std::u16string_view productName = {cpp_text(all_facts["name"], "u")};
inline constexpr std::u16string_view companyName = {cpp_text(all_facts["company"], "u")};
inline constexpr std::u16string_view version = {cpp_text(all_facts["version"], "u")};
inline constexpr std::u16string_view exeName = {cpp_text(all_facts["exeName"], "u")};
inline constexpr std::u16string_view uninstallerName = {cpp_text(all_facts["uninstaller"], "u")};
inline constexpr std::u16string_view noticesName = {cpp_text(all_facts["notices"], "u")};
// Under LOCALAPPDATA.
inline constexpr std::u16string_view installFolder = {cpp_text(all_facts["installFolder"], "u")};
// Under HKEY_CURRENT_USER.
inline constexpr std::u16string_view uninstallKey = {cpp_text(all_facts["uninstallKey"], "u")};
// Under TEMP: the log every run appends to.
inline constexpr std::u16string_view setupLog = {cpp_text(all_facts["setupLog"], "u")};
// The mutex that lets one setup or uninstaller run at a time.
inline constexpr std::u16string_view setupLock = {cpp_text(all_facts["setupLock"], "u")};
inline constexpr unsigned long exitFailed = {EXIT_CODES["failed"]};
inline constexpr unsigned long exitAlreadyRunning = {EXIT_CODES["alreadyRunning"]};
inline constexpr unsigned long exitNewerInstalled = {EXIT_CODES["newerInstalled"]};
}} // namespace installed

}} // namespace launcher
"""


def rc_text(value):
    """VALUE as a resource script's wide string: '"' doubled, '\\' escaped,
    '?' (the preprocessor's trigraphs) and everything outside printable ASCII
    as UTF-16 code units, \\xHHHH."""
    out = []
    units = value.encode("utf-16-le")
    for index in range(0, len(units), 2):
        unit = int.from_bytes(units[index:index + 2], "little")
        char = chr(unit)
        if char == '"':
            out.append('""')
        elif char == "\\":
            out.append("\\\\")
        elif " " <= char <= "~" and char != "?":
            out.append(char)
        else:
            out.append(f"\\x{unit:04x}")
    return f'L"{"".join(out)}"'


def rc_view(all_facts):
    lines = ["// Generated by scripts/product/product.py from product.json; do not edit."]
    for key, value in sorted(all_facts["versionResources"]["exe"].items()):
        lines.append(f"            VALUE \"{key}\", {rc_text(value)}")
    return "\n".join(lines) + "\n"


def nsis_quoted(value, escapes):
    """VALUE in an NSIS string, each character of ESCAPES written as it says,
    and a "{" after "$" written so that the preprocessor never reads ${...}
    in it (${U+7B} is expanded once, and its result never again)."""
    out = []
    for index, char in enumerate(value):
        if char == "{" and index and value[index - 1] == "$":
            out.append("${U+7B}")
        else:
            out.append(escapes.get(char, char))
    return '"' + "".join(out) + '"'


def nsis_runtime(value):
    """VALUE inside an NSIS string that NSIS reads at run time or for a label:
    $ doubled, each quote escaped."""
    return nsis_quoted(value, {"$": "$$", '"': '$\\"', "'": "$\\'", "`": "$\\`"})


def nsis_version_text(value):
    """VALUE for VIAddVersionKey, which takes "$" as it is but reads $\\" as a
    quote."""
    return nsis_quoted(value, {'"': '$\\"'})


def label(value):
    """A text Windows shows in a control that reads "&" as an access key."""
    return value.replace("&", "&&")


# Each name the script uses, as a variable set at the start of the installer
# and of the uninstaller: no text of the maker's passes through NSIS's
# preprocessor or its quoting more than once, however it is used.
NSIS_NAMES = [
    ("PRODUCT", "LauncherProduct", lambda f: f["name"]),
    ("PRODUCT_LABEL", "LauncherProductLabel", lambda f: label(f["name"])),
    ("COMPANY", "LauncherCompany", lambda f: f["company"]),
    ("EXE_NAME", "LauncherExeName", lambda f: f["exeName"]),
    ("SHORTCUT_FILE", "LauncherShortcutFile", lambda f: f["shortcutFile"]),
    ("UNINSTALL_KEY", "LauncherUninstallKey", lambda f: f["uninstallKey"]),
    ("LOG_NAME", "LauncherLogName", lambda f: f["setupLog"]),
    ("LOCK_NAME", "LauncherLockName", lambda f: f["setupLock"]),
]


def nsis_view(all_facts):
    f = all_facts
    lines = ["; Generated by scripts/product/product.py from product.json; do not edit.",
             "; Each name is a variable, set by Call ProductNames (un.ProductNames in the",
             "; uninstaller) first in .onInit; the commands NSIS takes at compile time get",
             "; their texts written out here."]
    for define, var, _ in NSIS_NAMES:
        lines.append(f"Var {var}")
        lines.append(f'!define {define} "${var}"')
    for define, value in (("VERSION", f["version"]), ("APP_URL", f["appUrl"]), ("UNINSTALLER", f["uninstaller"]),
                          ("NOTICES", f["notices"]), ("SHORTCUT_CONTENT", shortcut_text(f["appUrl"], "\r\n")),
                          ("SHORTCUT_DESKTOP", f["shortcutFolders"]["desktop"]),
                          ("SHORTCUT_START_MENU", f["shortcutFolders"]["startMenu"]),
                          ("SETUP_NAME", f["releaseFiles"]["setup"])):
        text = nsis_runtime(value).replace("\r", "$\\r").replace("\n", "$\\n")
        lines.append(f"!define {define} {text}")
    for define, code in (("EXIT_FAILED", "failed"), ("EXIT_ALREADY_RUNNING", "alreadyRunning"),
                         ("EXIT_NEWER_INSTALLED", "newerInstalled")):
        lines.append(f"!define {define} {f['exitCodes'][code]}")
    for prefix in ("", "un."):
        lines.append(f"Function {prefix}ProductNames")
        for _, var, value in NSIS_NAMES:
            lines.append(f"    StrCpy ${var} {nsis_runtime(value(f))}")
        lines.append("FunctionEnd")
    lines.append(f"Name {nsis_runtime(f['name'])} {nsis_runtime(label(f['name']))}")
    lines.append(f"InstallDir \"$LOCALAPPDATA\\{nsis_runtime(f['installFolder'])[1:]}")
    lines.append(f"BrandingText {nsis_runtime(f['name'] + ' ' + f['version'])}")
    lines.append(f'VIProductVersion "{".".join(map(str, f["versionNumbers"]))}.0"')
    lines.append(f'VIFileVersion "{".".join(map(str, f["versionNumbers"]))}.0"')
    for key, value in sorted(f["versionResources"]["setup"].items()):
        lines.append(f"VIAddVersionKey /LANG=1033 \"{key}\" {nsis_version_text(value)}")
    return "\n".join(lines) + "\n"


def make_include():
    settings = " ".join(k.setting for k in KEYS)
    return ("# Generated by scripts/product/product.py; do not edit. The settings that\n"
            "# override product.json's keys, one each.\n"
            f"PRODUCT_SETTINGS := {settings}\n")


def settings_cmake():
    lines = ["# Generated by scripts/product/product.py; do not edit.",
             "set(product_settings " + " ".join(k.setting for k in KEYS) + ")"]
    for entry in KEYS:
        lines.append(f"set(product_key_{entry.setting} {cmake_text(entry.key)})")
        help_text = f"{entry.help}; empty: product.json's \"{entry.key}\""
        lines.append(f"set(product_help_{entry.setting} {cmake_text(help_text)})")
    return "\n".join(lines) + "\n"


def write_if_changed(path, text, bom=False):
    data = (b"\xef\xbb\xbf" if bom else b"") + text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def configure(source, generated, arguments):
    """ARGUMENTS: SETTING=VALUE overrides; each setting's PRODUCT_SETTING_<setting>
    in the environment, when not empty, overrides too (cmake/Product.cmake)."""
    global SOURCE_DIR
    SOURCE_DIR = source
    overrides = {}
    for entry in KEYS:
        value = os.environ.get(f"PRODUCT_SETTING_{entry.setting}", "")
        if value:
            overrides[entry.setting] = value
    for argument in arguments:
        setting, _, value = argument.partition("=")
        if setting not in BY_SETTING:
            raise FileError(f"{setting} is no product setting")
        if value:
            overrides[setting] = value
    try:
        file_values = read_product(os.path.join(source, "product.json"))
    except FileError as error:
        raise FileError(f"product.json: {error}")
    try:
        values, origins, notices = effective(file_values, overrides)
    except FileError as error:
        raise FileError(f"product.json: {error}")
    icon = os.path.normpath(os.path.join(source, values["icon"]))
    if not os.path.isfile(icon):
        raise Refused(f"{origins['icon']} names no file: {icon}")
    try:
        commit = int(commit_time(source).timestamp())
    except Refused:
        commit = None  # only the copyright's default needs it, and it was given
    all_facts = facts(dict(values, iconPath=icon), commit)
    write_if_changed(os.path.join(generated, "product.cmake"), cmake_view(values, all_facts, commit_depends(source)))
    write_if_changed(os.path.join(generated, "product.hpp"), cpp_view(all_facts))
    write_if_changed(os.path.join(generated, "product_version.rc"), rc_view(all_facts))
    write_if_changed(os.path.join(generated, "product.nsh"), nsis_view(all_facts), bom=True)
    write_if_changed(os.path.join(generated, "product-facts.json"),
                     json.dumps(all_facts, indent=2, sort_keys=True, ensure_ascii=False) + "\n")
    for line in notices:
        print(line)
    print(f"Product: {values['name']} {values['version']} by {values['company']}, package id "
          f"{values['packageId']}, files {values['fileName']}\nAddress: {all_facts['appUrl']}")


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    try:
        if command == "settings-cmake" and len(argv) == 3:
            write_if_changed(argv[2], settings_cmake())
        elif command == "make-include" and len(argv) == 3:
            write_if_changed(argv[2], make_include())
        elif command == "configure" and len(argv) >= 4:
            configure(argv[2], argv[3], argv[4:])
        elif command == "fact" and len(argv) == 4:
            with open(argv[2], encoding="utf-8") as f:
                value = json.load(f)
            for part in argv[3].split("."):
                value = value[part]
            print(value if isinstance(value, str) else json.dumps(value, ensure_ascii=False))
        else:
            sys.exit(__doc__.split("Usage:")[1].split("The SETTING")[0].rstrip())
    except (FileError, Refused) as error:
        sys.stderr.write(f"{error}\n")
        sys.exit(1)


if __name__ == "__main__":
    main(sys.argv)
