#!/usr/bin/env python3
"""docs_check.py on a small tree: the tree as written passes, names that are
Windows' or a test's are left alone, and each fault put into a copy of it (a
dead link or anchor, a renamed target, a setting read but not documented or
documented but not read) is reported."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docs_check  # noqa: E402

TREE = {
    "README.md": """# Tool

![the wizard](docs/picture.png)

Run `make test`, or `make build APP_HOST=app.example.org` for another host;
see [the pictures](docs/guide.md#the-wizards-pictures), [setup](docs/guide.md#setup-1)
and [a folder](docs).

Its inputs are `USERPROFILE` and `PATH=C:\\windows`; `ERROR_INSTALL_FAILURE`
is 1603. Not a link: `[x](missing.md)`. Online: [site](https://example.com/gone.md).
`make … APP_HOST=…` keeps it.
""",
    "docs/guide.md": """# The guide

## The wizard's pictures

## Setup

## Setup

Back to [the README](../README.md#tool) and [here](#setup).
Settings: `BUILD_TESTING`, `LAUNCHER_PRODUCT`, `FUZZ_SECONDS`, `SIGN_NAME`,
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
""",
    "docs/picture.png": "png",
    "Makefile": """FUZZ_SECONDS ?= 30
INTERNAL := $(CURDIR)/build
.PHONY: build test
build:
\t@cmake --preset windows $(if $(APP_HOST),"-DAPP_HOST=$(APP_HOST)") $(INTERNAL)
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
    "scripts/release.py": """import os
epoch = os.environ.get("SOURCE_DATE_EPOCH")
os.environ["CHILD_ONLY"] = "1"
""",
    ".github/workflows/release.yml": """jobs:
  release:
    steps:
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
    ("an undocumented Makefile default", "Makefile", "FUZZ_SECONDS ?= 30", "FUZZ_SECONDS ?= 30\nFUZZ_JOBS ?= 2",
     "Makefile reads the setting FUZZ_JOBS"),
    ("an undocumented variable a shell script reads", "scripts/sign.sh", "ts=", 'files=${NSIS_LANGUAGE_FILES:-/x}\nts=',
     "scripts/sign.sh reads the setting NSIS_LANGUAGE_FILES"),
    ("an undocumented variable a Python script reads", "scripts/release.py", "epoch =",
     'only = os.environ["SCREENSHOT_LANGUAGES"]\nepoch =', "scripts/release.py reads the setting SCREENSHOT_LANGUAGES"),
    ("an undocumented workflow secret", ".github/workflows/release.yml", "GH_TOKEN",
     "SIGN_KEY: ${{ secrets.SIGN_KEY }}\n          GH_TOKEN", "release.yml reads the setting SIGN_KEY"),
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
            summary, "2 files: 8 relative links, 2 make commands, 12 mentions of the 9 settings the build reads"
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
