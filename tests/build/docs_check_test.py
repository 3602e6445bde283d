#!/usr/bin/env python3
"""docs_check.py on a small tree: the tree as written passes, names that are
Windows' or a test's are left alone, and each fault put into a copy of it (a
dead link or anchor, a renamed or undocumented target, a setting read but not
documented or documented but not read, a file or line named that is gone, a
source layout out of step with its folders, a command CI is said to run that
no workflow runs) is reported."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docs_check  # noqa: E402

# Written as parts, so that this file lists no languages itself: the real
# tree's check reads it too.
LOCALES = ["_".join(pair) for pair in [("cy", "GB"), ("eu", "ES"), ("is", "IS"), ("eo", "XX")]]

TREE = {
    "README.md": """# Tool

![the wizard](docs/picture.png)

Run `make test`, or `make build APP_HOST=app.example.org` for another host;
see [the pictures](docs/guide.md#the-wizards-pictures), [setup](docs/guide.md#setup-1)
and [a folder](docs).

Its inputs are `USERPROFILE` and `PATH=C:\\windows`; `ERROR_INSTALL_FAILURE`
is 1603. Not a link: `[x](missing.md)`. Online: [site](https://example.com/gone.md).
`make … APP_HOST=…` keeps it. Locally, `FUZZ_SECONDS=5 bash run.sh`.

CI runs `make test` on every push; the release workflow runs `make build`.
Run `bash run.sh` by hand.
""",
    "docs/guide.md": """# The guide

## The wizard's pictures

## Setup

## Setup

Back to [the README](../README.md#tool) and [here](#setup).
Settings: `BUILD_TESTING`, `LAUNCHER_PRODUCT`, `LAUNCHER_FILE_NAME`, `FUZZ_SECONDS`, `SIGN_NAME`,
`SIGN_TIMESTAMP_URL`, `SOURCE_DATE_EPOCH` and `SIGN_CERT_BASE64`.

```
export SIGN_PASSWORD=...
cmake --preset windows -DAPP_HOST=app.example.org
system.hpp        every call the stages make to the system
```

Give it with `cmake --preset
windows -DLAUNCHER_PRODUCT=Acme`, as [the
README](../README.md) says.

[ref]: ../README.md#tool

The signing script, `scripts/sign.sh`, checks its argument first
(`scripts/sign.sh:2`); the unit tests are in `tests/unit/a_test.cpp`.

## Source layout

```
scripts/                  the scripts
  sign.sh                 signs what ships, with
                          the key given
  release.*               the release files
tests/unit/               unit tests
tests/e2e/                end-to-end tests
```

## Recipe: adding an installer language

Its lines in `scripts/installer/languages.nsh`, its locale in
`scripts/installer/pictures.sh`, and the list in `docs/setup.md`.
""",
    "docs/setup.md": """# Setup

It speaks Welsh, Basque, Icelandic and Esperanto.
""",
    "scripts/installer/languages.nsh": """!insertmacro MUI_LANGUAGE "Welsh"
!insertmacro MUI_LANGUAGE "Basque"
!insertmacro MUI_LANGUAGE "Icelandic"
!insertmacro MUI_LANGUAGE "Esperanto"
""",
    "scripts/installer/lang/German.nsh": "; Welsh, Basque, Icelandic, Esperanto\n",
    "scripts/installer/pictures.sh": f"locales=({' '.join(LOCALES)})\n",
    "scripts/installer/one.sh": f"LC_ALL={LOCALES[0]}.UTF-8 LC_MESSAGES={LOCALES[1]}.UTF-8 run Welsh Basque\n",
    "docs/picture.png": "png",
    "tests/unit/a_test.cpp": "",
    "tests/e2e/b_test.cpp": "",
    "Makefile": """FUZZ_SECONDS ?= 30
INTERNAL := $(CURDIR)/build
MAKER := scripts/make/settings.py
.PHONY: build test
build/settings.mk: $(MAKER)
\t@python3 $(MAKER) $@
-include build/settings.mk
build:
\t@cmake --preset windows $(if $(APP_HOST),"-DAPP_HOST=$(APP_HOST)") $(INTERNAL) $(TOOL_FLAGS)
test: build
\t@SIGN_NAME="$${SIGN_NAME:-product}" run $(FUZZ_SECONDS)
""",
    "CMakeLists.txt": """project(tool)
option(BUILD_TESTING "Build the tests" ON) # set(NOT_A_SETTING "" CACHE STRING "")
include(cmake/Settings.cmake)
""",
    "cmake/Settings.cmake": """set(APP_HOST "example.com" CACHE STRING "The host (of the app)")
set(LAUNCHER_PRODUCT "Zorvant"
    CACHE STRING "ProductName")
set(LAUNCHER_URL "https://${APP_HOST}/")
#[[ set(OLD_SETTING "" CACHE STRING "") ]]
""",
    "scripts/sign.sh": """#!/usr/bin/env bash
unsigned=${1:?usage: sign.sh EXE}
[ -z "${SIGN_PASSWORD+set}" ] && exit 2
ts=${SIGN_TIMESTAMP_URL:-}
""",
    "scripts/product/product.py": """class Key:
    def __init__(self, key, setting, *rest):
        self.key, self.setting = key, setting


KEYS = [
    Key("name", "LAUNCHER_PRODUCT", None, "The name", []),
    Key("fileName",
        "LAUNCHER_FILE_NAME", None, "The files' name", []),
]
""",
    "scripts/make/settings.py": """import sys
open(sys.argv[1], "w").write("TOOL_FLAGS := -q\\n")
""",
    "scripts/release.py": """import os
epoch = os.environ.get("SOURCE_DATE_EPOCH")
os.environ["CHILD_ONLY"] = "1"
""",
    ".github/workflows/ci.yml": """jobs:
  linux:
    steps:
      - run: make test
""",
    ".github/workflows/release.yml": """jobs:
  release:
    steps:
      - run: |
          make
          build
      - env:
          SIGN_CERT_BASE64: ${{ secrets.SIGN_CERT_BASE64 }}
          GH_TOKEN: ${{ secrets.GITHUB_TOKEN }}
""",
}

# (case, file, text replaced, replacement, a part of the problem reported)
FAULTS = [
    ("a link to a missing file", "README.md", "docs/guide.md#the-wizards", "docs/gide.md#the-wizards",
     "README.md:6: the link docs/gide.md#the-wizards-pictures names docs/gide.md, which does not exist"),
    ("a picture that is gone", "README.md", "docs/picture.png", "docs/pictures.png",
     "docs/pictures.png, which does not exist"),
    ("a heading renamed under its link", "docs/guide.md", "## The wizard's pictures", "## The pictures",
     "no heading of docs/guide.md gives #the-wizards-pictures"),
    ("the repeated heading that gave -1 gone", "docs/guide.md", "## Setup\n\n## Setup", "## Setup",
     "no heading of docs/guide.md gives #setup-1"),
    ("an anchor in the same file", "docs/guide.md", "[here](#setup)", "[here](#set-up)", "gives #set-up"),
    ("a link whose text runs over two lines", "docs/guide.md", "README](../README.md)", "README](../READ.md)",
     "docs/guide.md:21: the link ../READ.md names ../READ.md, which does not exist"),
    ("a reference definition", "docs/guide.md", "[ref]: ../README.md#tool", "[ref]: ../README.md#tools",
     "docs/guide.md:23: the link ../README.md#tools: no heading of README.md gives #tools"),
    ("a link out of the repository", "docs/guide.md", "../README.md#tool", "../../README.md", "leaves the repository"),
    ("a renamed target", "Makefile", "test: build", "check: build", "`make test`: the Makefile has no target test"),
    ("an undocumented cache setting", "cmake/Settings.cmake", "set(LAUNCHER_URL",
     'set(LAUNCHER_COMPANY "Zorvant" CACHE STRING "CompanyName")\nset(LAUNCHER_URL',
     "cmake/Settings.cmake reads the setting LAUNCHER_COMPANY, but neither the README nor docs/ names it"),
    ("an undocumented option", "CMakeLists.txt", "include(", 'option(LAUNCHER_FUZZ "Fuzz targets" OFF)\ninclude(',
     "reads the setting LAUNCHER_FUZZ"),
    ("an undocumented environment variable of CMake's", "cmake/Settings.cmake", '"example.com"', '"$ENV{DEFAULT_HOST}"',
     "reads the setting DEFAULT_HOST"),
    ("an undocumented Makefile variable", "Makefile", "run $(FUZZ_SECONDS)", "run $(FUZZ_SECONDS) $(REPEAT)",
     "Makefile reads the setting REPEAT"),
    ("a product key's setting left out of the docs", "docs/guide.md", "`LAUNCHER_FILE_NAME`, ", "",
     "scripts/product/product.py reads the setting LAUNCHER_FILE_NAME, but neither the README nor docs/ names it"),
    ("a make include whose maker writes no longer", "scripts/make/settings.py", "TOOL_FLAGS :=", "OTHER_FLAGS :=",
     "Makefile reads the setting TOOL_FLAGS"),
    ("a make include the Makefile no longer makes", "Makefile", "build/settings.mk: $(MAKER)", "build/other.mk: $(MAKER)",
     "Makefile reads the setting TOOL_FLAGS"),
    ("an undocumented Makefile default", "Makefile", "FUZZ_SECONDS ?= 30", "FUZZ_SECONDS ?= 30\nFUZZ_JOBS ?= 2",
     "Makefile reads the setting FUZZ_JOBS"),
    ("an undocumented variable a shell script reads", "scripts/sign.sh", "ts=", 'files=${NSIS_LANGUAGE_FILES:-/x}\nts=',
     "scripts/sign.sh reads the setting NSIS_LANGUAGE_FILES"),
    ("an undocumented variable a Python script reads", "scripts/release.py", "epoch =",
     'only = os.environ["SCREENSHOT_LANGUAGES"]\nepoch =', "scripts/release.py reads the setting SCREENSHOT_LANGUAGES"),
    ("an undocumented workflow secret", ".github/workflows/release.yml", "GH_TOKEN",
     "SIGN_KEY: ${{ secrets.SIGN_KEY }}\n          GH_TOKEN", "release.yml reads the setting SIGN_KEY"),
    ("an undocumented workflow variable", ".github/workflows/release.yml", "GH_TOKEN",
     "RELEASE_DRAFT: ${{ vars.RELEASE_DRAFT }}\n          GH_TOKEN", "release.yml reads the setting RELEASE_DRAFT"),
    ("a documented setting nobody reads", "docs/guide.md", "`SIGN_NAME`", "`SIGN_NAME`, `SIGN_DESCRIPTION`",
     "docs/guide.md:10: `SIGN_DESCRIPTION` is named as a setting, but nothing in the build reads it"),
    ("a setting renamed in the docs", "README.md", "APP_HOST=app", "APP_HOSTNAME=app",
     "`APP_HOSTNAME` is named as a setting"),
    ("a make setting nobody reads", "README.md", "`make test`", "`make test VERBOSE=1`",
     "`VERBOSE` is named as a setting"),
    ("a -D setting nobody reads", "docs/guide.md", "-DAPP_HOST=", "-DHOST=", "`HOST` is named as a setting"),
    ("a setting nobody reads, in a span over two lines", "docs/guide.md", "-DLAUNCHER_PRODUCT=", "-DLAUNCHER_NAME=",
     "docs/guide.md:19: `LAUNCHER_NAME` is named as a setting"),
    ("an exported setting nobody reads", "docs/guide.md", "export SIGN_PASSWORD", "export CERT_PASSWORD",
     "`CERT_PASSWORD` is named as a setting"),
    ("a setting nobody reads, in front of a command", "README.md", "`FUZZ_SECONDS=5 bash", "`DEBUG=5 bash",
     "README.md:11: `DEBUG` is named as a setting"),
    ("a target no doc names", "Makefile", ".PHONY: build test\n", ".PHONY: build test deps\ndeps:\n\t@true\n",
     "the Makefile's target deps is in no `make` command"),
    ("a file named in code that is gone", "docs/guide.md", "`tests/unit/a_test.cpp`", "`tests/unit/b_test.cpp`",
     "docs/guide.md:26: `tests/unit/b_test.cpp` names a file that does not exist"),
    ("a line past the end of its file", "docs/guide.md", "scripts/sign.sh:2", "scripts/sign.sh:20",
     "docs/guide.md:26: scripts/sign.sh:20 names a line scripts/sign.sh does not have"),
    ("a line of a file that is gone", "docs/guide.md", "scripts/sign.sh:2", "scripts/signer.sh:2",
     "scripts/signer.sh:2 names scripts/signer.sh, which does not exist"),
    ("a layout entry that is gone", "docs/guide.md", "  sign.sh ", "  signer.sh ",
     "docs/guide.md:32: the source layout names scripts/signer.sh, which does not exist"),
    ("a file left out of the layout", "docs/guide.md", "  release.*               the release files\n", "",
     "docs/guide.md: the source layout misses the file scripts/release.py"),
    ("a folder left out of the layout", "docs/guide.md", "tests/e2e/                end-to-end tests\n", "",
     "docs/guide.md: the source layout misses the folder tests/e2e/"),
    ("a command CI is said to run that no workflow runs", "README.md", "CI runs `make test`", "CI runs `bash ci.sh`",
     "README.md:13: says what CI runs, but no workflow in .github/workflows runs `bash ci.sh`"),
    ("a workflow that no longer runs what the docs say", ".github/workflows/ci.yml", "run: make test",
     "run: make build", "README.md:13: says what CI runs, but no workflow in .github/workflows runs `make test`"),
    ("a file that lists the languages left out of the language recipe", "docs/guide.md",
     "its locale in\n`scripts/installer/pictures.sh`", "its locale",
     "docs/guide.md:39: the recipe for adding an installer language does not name `scripts/installer/pictures.sh`"),
    ("a doc that lists the languages left out of the language recipe", "docs/guide.md",
     "and the list in `docs/setup.md`", "and the list",
     "does not name `docs/setup.md`, which lists the installer's languages"),
    ("a script that lists the languages by locale", "scripts/installer/one.sh", "run Welsh",
     f"LANG={LOCALES[2]} LANGUAGE={LOCALES[3]} run Welsh", "does not name `scripts/installer/one.sh`"),
    ("a script that lists the languages by name", "scripts/installer/one.sh", "run Welsh Basque",
     "run Welsh Basque Icelandic Esperanto", "does not name `scripts/installer/one.sh`"),
    ("a second command in a workflow's sentence", "README.md", "runs `make build`", "runs `make installer`",
     "no workflow in .github/workflows runs `make installer`"),
]


class DocsCheck(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        for name, text in TREE.items():
            path = os.path.join(self.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)

    def tearDown(self):
        shutil.rmtree(self.root)

    def test_the_tree_as_written_passes_and_every_part_is_seen(self):
        problems, summary = docs_check.check(self.root)
        self.assertEqual(problems, [])
        self.assertEqual(
            summary,
            "3 files: 8 relative links, 4 make commands, 14 mentions of the 10 settings the build reads, "
            "6 files named in code, 5 source layout entries, 2 commands said to run in CI, "
            "3 files that list the installer's languages named in a recipe",
        )

    def test_each_fault_is_reported(self):
        for case, name, old, new, expected in FAULTS:
            with self.subTest(case):
                path = os.path.join(self.root, name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                self.assertIn(old, text, "the fixture lacks the text this case replaces")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text.replace(old, new, 1))
                try:
                    problems, _ = docs_check.check(self.root)
                finally:
                    with open(path, "w", encoding="utf-8") as f:
                        f.write(text)
                self.assertTrue(any(expected in p for p in problems), f"{expected!r} not among {problems}")

    def test_a_missing_readme_is_reported(self):
        os.remove(os.path.join(self.root, "README.md"))
        problems, _ = docs_check.check(self.root)
        self.assertIn("README.md is missing", problems)

    def test_github_anchors(self):
        for heading, anchor in [
            ("The wizard's pictures", "the-wizards-pictures"),
            ("Under Wine, in `make test`", "under-wine-in-make-test"),
            ("What Wine cannot show, and how", "what-wine-cannot-show-and-how"),
            ("*Two runs* at _once_", "two-runs-at-once"),
            ("`SIGN_CERT` and [signing](docs/releasing.md)", "sign_cert-and-signing"),
            ("Build, brand, sign, ship", "build-brand-sign-ship"),
            ("Größe & Ärger", "größe--ärger"),
        ]:
            with self.subTest(heading):
                self.assertEqual(docs_check.github_slug(heading), anchor)


if __name__ == "__main__":
    unittest.main()
