#!/usr/bin/env python3
"""The installer's messages: every language sets every message, with the
English text's variables and line breaks, and makensis (with the flags the
build uses) reads them as UTF-8 and refuses a build where one is missing.
Usage: installer_languages.py SOURCE_DIR [MAKENSIS]"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

source = sys.argv[1]
makensis = sys.argv[2] if len(sys.argv) > 2 else "makensis"
installer = os.path.join(source, "scripts", "installer")
failures = []

LINE = re.compile(r'LangString (\w+) \$\{LANG_(\w+)\} "(.*)"$')
# Variables, defines and escapes as NSIS reads them; $\" is left out, since
# where a language puts quotation marks is its own business.
TOKEN = re.compile(r'\$\{\w+\}|\$\\[rnt]|\$\$|\$\w+', re.ASCII)


def read_messages(path, name):
    """{Id: text} of one language file."""
    messages = {}
    try:
        with open(path, encoding="utf-8", errors="strict") as f:
            lines = f.read().splitlines()
    except UnicodeDecodeError as e:
        failures.append(f"{name}: not UTF-8 ({e})")
        return messages
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.lstrip().startswith(";"):
            continue
        match = LINE.match(line)
        if not match:
            failures.append(f"{name}:{number}: not a LangString line: {line}")
            continue
        ident, table, text = match.groups()
        if table != name.upper():
            failures.append(f"{name}:{number}: {ident} is set for LANG_{table}")
        if re.search(r'(?<!\$\\)"', text):
            failures.append(f'{name}:{number}: {ident} has a " not written as $\\"')
        if ident in messages:
            failures.append(f"{name}:{number}: {ident} is set twice")
        messages[ident] = text
    return messages


# languages.nsh: English first, each language both inserted and included.
with open(os.path.join(installer, "languages.nsh"), encoding="utf-8") as f:
    script = f.read()
inserted = re.findall(r'^!insertmacro MUI_LANGUAGE "(\w+)"', script, re.M)
included = re.findall(r'^!include /CHARSET=UTF8 "\$\{__FILEDIR__\}/lang/(\w+)\.nsh"', script, re.M)
files = sorted(n[:-4] for n in os.listdir(os.path.join(installer, "lang")) if n.endswith(".nsh"))
if not inserted or inserted[0] != "English":
    failures.append(f"languages.nsh: English is not the first language: {inserted}")
if inserted != included or sorted(included) != files:
    failures.append(f"languages.nsh: languages {inserted}, includes {included}, files {files}")

languages = {name: read_messages(os.path.join(installer, "lang", name + ".nsh"), name) for name in files}
english = languages.get("English", {})
for name, messages in languages.items():
    if set(messages) != set(english):
        failures.append(f"{name}: missing {sorted(set(english) - set(messages))}, "
                        f"unknown {sorted(set(messages) - set(english))}")
    for ident in set(messages) & set(english):
        # The same variables and defines (a language may name one twice), and
        # the same line breaks.
        ours, theirs = TOKEN.findall(messages[ident]), TOKEN.findall(english[ident])
        if set(ours) != set(theirs) or ours.count("$\\n") != theirs.count("$\\n"):
            failures.append(f"{name}: {ident} has {sorted(ours)}, English {sorted(theirs)}")

# The check box on the last page is the one control that shows a text of
# ours: it has an access key, as every other control of the wizard does. The
# other messages go to message boxes and the log, where "&" shows as it is.
LABELS = {"StartProduct"}
# The welcome text gives the install folder a line of its own: no full stop
# or word after it that could read as part of the path. It is the folder as
# the label shows it, each "&" doubled (setup.nsi.in).
FOLDER_LINE = "$\\r$\\n$InstallFolderLabel$\\r$\\n"
# Each language's own typography, as Windows writes it.
TYPOGRAPHY = [
    (("French",), re.compile(r" [:;?!»]|« "),
     "a plain space at : ; ? ! or « », where U+00A0 keeps the sign on its line"),
    (("SimpChinese", "TradChinese"), re.compile(r"\(\$|\$(\{\w+\}|\w+)\)", re.ASCII),
     "half-width brackets around a variable, where Chinese text has （ ）"),
    (("Korean",), re.compile(r"\((을|은|이)\)(를|는|가)"),
     "a particle written (을)를, where Windows writes 을(를)"),
]
for name, messages in languages.items():
    for ident, text in messages.items():
        keys = text.replace("&&", "").count("&")
        if keys != (1 if ident in LABELS else 0):
            failures.append(f"{name}: {ident} has {keys} access keys: {text}")
        for where, pattern, problem in TYPOGRAPHY:
            if name in where and pattern.search(text):
                failures.append(f"{name}: {ident} has {problem}: {text}")
    if FOLDER_LINE not in messages.get("WelcomeText", FOLDER_LINE):
        failures.append(f"{name}: WelcomeText does not give $InstallFolderLabel a line of its own")

PRODUCT, VERSION = "Tstprd", "9.8.7"
TEST_SCRIPT = f"""Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompress off
OutFile "languages.exe"
!define PRODUCT "{PRODUCT}"
!define PRODUCT_LABEL "{PRODUCT}"
!define VERSION "{VERSION}"
Var InstallFolderLabel
!include MUI2.nsh
!insertmacro MUI_PAGE_INSTFILES
!include "{{LANGUAGES}}"
Section
    StrCpy $InstallFolderLabel "$INSTDIR"
""" + "".join(f'    DetailPrint "$({ident})"\n' for ident in sorted(english)) + "SectionEnd\n"


def build(folder, languages_nsh):
    """makensis as the build runs it, in a C locale; (status, output)."""
    with open(os.path.join(folder, "test.nsi"), "w", encoding="utf-8") as f:
        f.write(TEST_SCRIPT.replace("{LANGUAGES}", languages_nsh))
    run = subprocess.run([makensis, "-NOCONFIG", "-WX", "-V2", "-INPUTCHARSET", "UTF8", "test.nsi"],
                         cwd=folder, capture_output=True, text=True, errors="replace",
                         env=dict(os.environ, LC_ALL="C"))
    return run.returncode, run.stdout + run.stderr


def literal(text):
    """The longest run of text between variables, as setup.exe stores it."""
    text = text.replace("${PRODUCT_LABEL}", PRODUCT).replace("${PRODUCT}", PRODUCT).replace("${VERSION}", VERSION)
    text = text.replace("$\\r", "\r").replace("$\\n", "\n").replace("$\\t", "\t").replace('$\\"', '"')
    return max(re.split(r"\$\w+", text.replace("$$", "\0"), flags=re.ASCII), key=len).replace("\0", "$")


with tempfile.TemporaryDirectory() as scratch:
    whole = os.path.join(scratch, "whole")
    os.mkdir(whole)
    status, output = build(whole, os.path.join(installer, "languages.nsh"))
    if status != 0:
        failures.append(f"makensis refused the language files:\n{output}")
    else:
        with open(os.path.join(whole, "languages.exe"), "rb") as f:
            packed = f.read()
        for name, messages in languages.items():
            for ident, text in messages.items():
                if literal(text).encode("utf-16-le") not in packed:
                    failures.append(f"{name}: {ident} is not in setup.exe as written: {literal(text)!r}")

    # One message gone from one language: the build stops.
    broken = os.path.join(scratch, "broken")
    shutil.copytree(installer, broken)
    victim = os.path.join(broken, "lang", "Korean.nsh")
    with open(victim, encoding="utf-8") as f:
        kept = [line for line in f if not line.startswith("LangString InUse ")]
    with open(victim, "w", encoding="utf-8") as f:
        f.writelines(kept)
    status, output = build(broken, os.path.join(broken, "languages.nsh"))
    if status == 0 or "not set in language table of language Korean" not in output:
        failures.append(f"makensis built setup.exe without Korean's InUse (status {status}):\n{output}")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
