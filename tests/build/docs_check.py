#!/usr/bin/env python3
"""The README and the guides in docs/ against the tree they describe:

- every relative link names a file that exists, and every #anchor one that a
  heading of the target gives, by GitHub's rules;
- every `make TARGET` they write in code is a target of the Makefile, and
  every target of the Makefile is in one;
- every file of the tree they name in a code span (`tests/build/x.sh`)
  exists, and so does every line they name by number (`docs/building.md:7`);
- a code block under a "Source layout" heading names only files and folders
  that exist; a folder whose files it lists one by one has each listed, and
  a folder whose subfolders it lists has each of those listed;
- a sentence that says what CI or a workflow runs (it names CI, ci.yml,
  release.yml or a workflow, and "run" or "runs") names, as a command in
  code (`make …`, `bash …`, `sh …`), only what a workflow runs;
- every setting they name is one the build reads, and every setting the build
  reads is named in them.

A setting the build reads is
- a cache variable or option declared in CMakeLists.txt or cmake/*.cmake
  (`set(NAME ... CACHE ...)`, `option(NAME ...)`), or an environment variable
  read there (`$ENV{NAME}`);
- a Makefile variable the Makefile uses but does not assign, or assigns with
  `?=` only; or an environment variable one of its recipes reads with a
  default or a check (`$${NAME:-...}`);
- an environment variable a shell or Python script under scripts/ reads with
  a default or a check (`${NAME:-...}`, `${NAME-...}`, `${NAME+...}`,
  `${NAME:?...}`) or through os.environ.get, os.environ[...] or os.getenv;
- a secret a workflow in .github/workflows reads (`secrets.NAME`), but the
  token GitHub itself hands every workflow.

The docs name a setting in code: a code span that is the name alone
(`APP_HOST`), or a name given a value (`NAME=value`, `-DNAME=value`) in a code
span or a code block. Such a name must be a setting the build reads when it
is given a value on a `make` command line, with -D, after `export` or in
front of a command (`NAME=value command`), or when
its first word (up to the first "_") is that of a setting the build reads
(SIGN_..., LAUNCHER_...). Other upper-case names in code (USERPROFILE,
ERROR_INSTALL_FAILURE, PATH=...) are Windows' or a test's, not the build's.

Usage: docs_check.py SOURCE_DIR"""
import glob
import importlib.util
import os
import re
import sys
import unicodedata

NAME = r"[A-Z][A-Z0-9]*(?:_[A-Z0-9]+)*"
BARE_NAME = re.compile(rf"^{NAME}$")
# NAME=value: the name after the start, a blank, a quote, "-D" or "(".
ASSIGNMENT = re.compile(rf"(?:^|(?<=[\s\"'(]))(-D|export\s+)?({NAME})=")
# `make ...` where a command starts: at the start of the code, after a shell
# prompt, or after ; & | or (; elsewhere "make" is a word of a sentence.
MAKE_COMMAND = re.compile(r"(?:^\s*(?:\$\s+)?|[;&|(]\s*)make((?:[ \t]+[^\s;&|#]+)*)")
FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
HEADING = re.compile(r"^ {0,3}(#{1,6})\s+(.*?)\s*#*\s*$")
HTML_ANCHOR = re.compile(r"<a\s+(?:name|id)=\"([^\"]+)\"", re.IGNORECASE)
INLINE_LINK = re.compile(r"!?\[(?:[^\]\\]|\\.)*\]\(\s*<?([^)\s>]*)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:[ \t]*<?(\S+?)>?(?:\s|$)", re.MULTILINE)
SENTENCE_END = re.compile(r"(?<=[.;])\s+")
# NAME=value in front of a command: `CI=true bash .ci/run`.
ENVIRONMENT_PREFIX = re.compile(rf"(?:^\s*(?:\$\s+)?|[;&|]\s*)((?:{NAME}=[^\s\"'()$`]*\s+)+)(?=[a-z./])")
# A file of the tree named in a code span: `tests/build/reproducible.sh`.
TREE_PATH = re.compile(r"^(?:scripts|tests|cmake|docs|\.github|\.ci)/[A-Za-z0-9_./-]*$")
# A line of a file named by its number: `docs/building.md:7`.
SOURCE_SUFFIX = r"\.(?:md|cpp|hpp|c|h|sh|py|cmake|nsh|nsi|in|yml|txt|cmd)"
LINE_REFERENCE = re.compile(rf"(?<![\w/.-])((?:[\w.-]+/)*[\w.-]*{SOURCE_SUFFIX}):(\d+)\b")
# A sentence that says what CI or a workflow runs.
CI_CLAIM = re.compile(r"\bCI\b|\b(?:ci|release)\.yml\b|\bworkflows?\b")
RUNS = re.compile(r"\bruns?\b")
COMMAND_SPAN = re.compile(r"`((?:make|bash|sh)\s[^`]*)`")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")

MAKE_BUILTINS = {"CURDIR", "MAKE", "MAKECMDGOALS", "MAKEFILE_LIST", "MAKEFLAGS", "MAKELEVEL", "SHELL"}
GITHUB_OWN_SECRETS = {"GITHUB_TOKEN"}
SHELL_READ = re.compile(rf"\$\{{({NAME})(?::?[-?+])")
PYTHON_READ = re.compile(
    rf"(?:os\.environ\.get|os\.getenv)\(\s*[\"']({NAME})[\"']" rf"|os\.environ\[\s*[\"']({NAME})[\"']\s*\](?!\s*=[^=])"
)
CMAKE_ENV_READ = re.compile(rf"\$ENV\{{({NAME})\}}")
WORKFLOW_SECRET = re.compile(rf"\bsecrets\.({NAME})\b")


# ---------------------------------------------------------------- Markdown


class Document:
    """One Markdown file, split into what links and headings live in (prose)
    and what names commands and settings (code spans and code blocks)."""

    def __init__(self, path, root):
        self.path = path
        self.name = os.path.relpath(path, root)
        self.prose = []  # (first line number, paragraph with code spans blanked)
        self.code = []  # (line number, text, is a block line)
        self.headings = []  # (line number, heading text)
        self.sentences = []  # (line number, sentence as written, code spans kept)
        self.blocks = []  # (heading above it, [(line number, line)])
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        fence, paragraph = None, []
        for number, line in enumerate(lines, 1):
            opening = FENCE.match(line)
            if fence:
                if opening and opening.group(1)[0] == fence[0] and len(opening.group(1)) >= len(fence):
                    fence = None
                else:
                    self.code.append((number, line, True))
                    self.blocks[-1][1].append((number, line))
                continue
            heading = HEADING.match(line)
            if opening or heading or not line.strip():
                self.add_paragraph(paragraph)
                paragraph = []
            if opening:
                fence = opening.group(1)
                self.blocks.append((self.headings[-1][1] if self.headings else "", []))
            elif heading:
                self.headings.append((number, heading.group(2)))
                self.add_paragraph([(number, line)])
            elif line.strip():
                paragraph.append((number, line))
        self.add_paragraph(paragraph)

    def add_paragraph(self, lines):
        """A code span may run over several lines of a paragraph."""
        if not lines:
            return
        first = lines[0][0]
        text = "\n".join(line for _, line in lines)
        start = 0
        for end in [m.end() for m in SENTENCE_END.finditer(text)] + [len(text)]:
            if text[start:end].strip():
                self.sentences.append((first + text.count("\n", 0, start), text[start:end].strip()))
            start = end
        prose, spans = split_code_spans(text)
        self.prose.append((first, prose))
        self.code.extend((first + prose.count("\n", 0, start), span, False) for start, span in spans)

    def anchors(self):
        """The #anchors GitHub gives this file's headings (and HTML anchors)."""
        anchors, seen = set(), {}
        for _, text in self.headings:
            slug = github_slug(text)
            count = seen.get(slug, 0)
            seen[slug] = count + 1
            anchors.add(slug if count == 0 else f"{slug}-{count}")
        for _, text in self.prose:
            anchors.update(HTML_ANCHOR.findall(text))
        return anchors


def split_code_spans(text):
    """The text with its code spans blanked out (line breaks kept), and each
    span's offset and content (a line break in it read as a blank)."""
    prose, spans, i = [], [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            prose.append(text[i : i + 2])
            i += 2
            continue
        if text[i] != "`":
            prose.append(text[i])
            i += 1
            continue
        run = len(text[i:]) - len(text[i:].lstrip("`"))
        ticks = text[i : i + run]
        end = find_closing_ticks(text, i + run, ticks)
        if end < 0:  # no closing run: the backticks are text
            prose.append(ticks)
            i += run
            continue
        content = text[i + run : end].replace("\n", " ")
        if content.startswith(" ") and content.endswith(" ") and content.strip():
            content = content[1:-1]
        spans.append((i, content))
        prose.append(re.sub(r"[^\n]", " ", text[i : end + run]))
        i = end + run
    return "".join(prose), spans


def find_closing_ticks(line, start, ticks):
    i = start
    while True:
        i = line.find(ticks, i)
        if i < 0:
            return -1
        after = i + len(ticks)
        if after < len(line) and line[after] == "`":
            i = after + len(line[after:]) - len(line[after:].lstrip("`"))
            continue
        return i


def github_slug(heading):
    """GitHub's anchor for a heading: its text as shown (code, links and
    emphasis reduced to their words), lower case, every character but a
    letter, digit, "_", "-" or blank dropped, and each blank made a "-"."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"<[^>]+>", "", text)
    text = text.replace("`", "")
    text = re.sub(r"(\*+|(?<!\w)_+|_+(?!\w))", "", text)
    kept = []
    for ch in text.lower():
        category = unicodedata.category(ch)
        if ch in "-_ " or category[0] in "LNM":
            kept.append("-" if ch == " " else ch)
    return "".join(kept)


def check_links(documents, root):
    problems, by_path, checked = [], {d.path: d for d in documents}, 0
    for doc in documents:
        for first, text in doc.prose:
            links = list(INLINE_LINK.finditer(text)) + list(REFERENCE_DEFINITION.finditer(text))
            for link in links:
                target = link.group(1)
                if not target or SCHEME.match(target):
                    continue
                checked += 1
                path, _, anchor = target.partition("#")
                where = f"{doc.name}:{first + text.count(chr(10), 0, link.start(1))}"
                resolved = os.path.normpath(os.path.join(os.path.dirname(doc.path), path)) if path else doc.path
                if not os.path.realpath(resolved).startswith(os.path.realpath(root) + os.sep):
                    problems.append(f"{where}: the link {target} leaves the repository")
                    continue
                if not os.path.exists(resolved):
                    problems.append(f"{where}: the link {target} names {path}, which does not exist")
                    continue
                if not anchor or not resolved.endswith(".md"):
                    continue
                linked = by_path.get(resolved) or Document(resolved, root)
                if anchor not in linked.anchors():
                    problems.append(f"{where}: the link {target}: no heading of {linked.name} gives #{anchor}")
    return problems, checked


# ---------------------------------------------------------------- Files


def check_files(documents, root):
    """Files of the tree named in code (`tests/build/reproducible.sh`) and
    lines named by number (`docs/building.md:7`) exist."""
    problems, checked = [], 0
    for doc in documents:
        for number, text, in_block in doc.code:
            if not in_block and TREE_PATH.match(text.strip()):
                checked += 1
                if not os.path.exists(os.path.join(root, text.strip())):
                    problems.append(f"{doc.name}:{number}: `{text.strip()}` names a file that does not exist")
        mentions = [(n, s) for n, s, _ in doc.code] + doc.prose
        for number, text in mentions:
            for path, line in LINE_REFERENCE.findall(text):
                checked += 1
                found = [c for c in (os.path.join(os.path.dirname(doc.path), path), os.path.join(root, path))
                         if os.path.isfile(c)]
                if not found:
                    problems.append(f"{doc.name}:{number}: {path}:{line} names {path}, which does not exist")
                elif int(line) > len(read(found[0]).split("\n")):
                    problems.append(f"{doc.name}:{number}: {path}:{line} names a line {path} does not have")
    return problems, checked


def layout_entries(block):
    """(line number, path as written) of a source-layout block: a line at
    the left margin names a folder or file of the tree, an indented one a
    file or folder (a pattern such as `shortcut.*`) in the folder above it."""
    folder, indent = None, None
    for number, line in block:
        if not line.strip():
            continue
        name = line.split()[0].rstrip(",")
        if not line[0].isspace():
            folder, indent = (name if name.endswith("/") else None), None
            yield number, name
        elif folder:
            margin = len(line) - len(line.lstrip())
            indent = margin if indent is None else indent
            if margin == indent:  # deeper: the description above goes on
                yield number, folder + name


def check_layout(documents, root):
    """Each code block under a "Source layout" heading names only what
    exists, every file of a folder whose files it lists, and every folder
    beside the folders it lists."""
    problems, checked = [], 0
    for doc in documents:
        for heading, block in doc.blocks:
            if heading.strip().lower() != "source layout":
                continue
            entries = list(layout_entries(block))
            listed = set()
            for number, name in entries:
                checked += 1
                matches = glob.glob(os.path.join(root, name.rstrip("/")))
                if not matches:
                    problems.append(f"{doc.name}:{number}: the source layout names {name}, which does not exist")
                listed.update(os.path.relpath(m, root) for m in matches)
            # A folder whose files are listed one by one must have each listed;
            # a folder whose subfolders are listed must have each of those.
            files_of = {os.path.dirname(name) for _, name in entries if not name.endswith("/")}
            folders_of = {os.path.dirname(name.rstrip("/")) for _, name in entries if name.endswith("/")}
            for folder in sorted((files_of | folders_of) - {""}):
                if not os.path.isdir(os.path.join(root, folder)):
                    continue
                for entry in sorted(os.listdir(os.path.join(root, folder))):
                    path = os.path.join(folder, entry)
                    is_folder = os.path.isdir(os.path.join(root, path))
                    wanted = folder in folders_of if is_folder else folder in files_of
                    if wanted and path not in listed and not entry.startswith(".") and entry != "__pycache__":
                        kind, shown = ("folder", path + "/") if is_folder else ("file", path)
                        problems.append(f"{doc.name}: the source layout misses the {kind} {shown}")
    return problems, checked


# ---------------------------------------------------------------- CI


def check_ci_claims(documents, root):
    """A sentence that says what CI or a workflow runs names, as commands in
    code (`make test`), only commands a workflow in .github/workflows runs."""
    workflows = " ".join(
        " ".join(read(path).split()) for path in sorted(glob.glob(os.path.join(root, ".github", "workflows", "*.yml")))
    )
    problems, checked = [], 0
    for doc in documents:
        for number, sentence in doc.sentences:
            if not CI_CLAIM.search(sentence) or not RUNS.search(split_code_spans(sentence)[0]):
                continue
            for command in COMMAND_SPAN.findall(sentence):
                checked += 1
                if " ".join(command.split()) not in workflows:
                    problems.append(
                        f"{doc.name}:{number}: says what CI runs, but no workflow in .github/workflows runs `{command}`"
                    )
    return problems, checked


# ---------------------------------------------------------------- Make


def makefile_targets(makefile_text):
    targets = set()
    for line in makefile_text.split("\n"):
        if line.startswith("\t") or line.lstrip().startswith("#"):
            continue
        rule = re.match(r"^([A-Za-z0-9_./%-]+(?:\s+[A-Za-z0-9_./%-]+)*)\s*:(?![:=])", line)
        if rule:
            # A file the Makefile makes for itself (build/...) is no command.
            targets.update(t for t in rule.group(1).split() if not t.startswith(".") and "/" not in t)
    return targets


def make_commands(text):
    """The targets and the NAME=value settings of each `make ...` in text."""
    for match in MAKE_COMMAND.finditer(text):
        arguments = match.group(1).split()
        target = next((a for a in arguments if not a.startswith("-") and "=" not in a), None)
        settings = [a.split("=", 1)[0] for a in arguments if BARE_NAME.match(a.split("=", 1)[0]) and "=" in a]
        yield target, settings


def check_make_targets(documents, targets):
    problems, checked, named = [], 0, set()
    for doc in documents:
        for number, text, _ in doc.code:
            for target, _ in make_commands(text):
                if target is None or not re.match(r"^[a-z][a-z0-9_-]*$", target):
                    continue  # `make … NAME=…`: a placeholder, not a target
                checked += 1
                named.add(target)
                if target not in targets:
                    problems.append(f"{doc.name}:{number}: `make {target}`: the Makefile has no target {target}")
    for target in sorted(targets - named):
        problems.append(f"the Makefile's target {target} is in no `make` command of the README or docs/")
    return problems, checked


# ---------------------------------------------------------------- Settings


def cmake_commands(text):
    """(command name, [unquoted argument words]) of each command in a CMake
    file; comments dropped, quoted arguments kept as one word."""
    i, n = 0, len(text)
    while i < n:
        ch = text[i]
        if ch == "#":
            bracket = re.match(r"#\[(=*)\[", text[i:])
            if bracket:
                close = text.find("]" + bracket.group(1) + "]", i)
                i = n if close < 0 else close + len(bracket.group(1)) + 2
            else:
                newline = text.find("\n", i)
                i = n if newline < 0 else newline
            continue
        command = re.match(r"([A-Za-z_][A-Za-z0-9_]*)\s*\(", text[i:])
        if not command or (i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_")):
            i += 1
            continue
        i += command.end()
        words, depth, word = [], 1, []
        while i < n and depth:
            ch = text[i]
            if ch == '"':
                end = i + 1
                while end < n and text[end] != '"':
                    end += 2 if text[end] == "\\" else 1
                words.append(('"', text[i + 1 : end]))
                i = end + 1
                continue
            if ch == "#":
                newline = text.find("\n", i)
                i = n if newline < 0 else newline
                continue
            if ch == "(":
                depth += 1
            elif ch == ")":
                depth -= 1
            if ch.isspace() or ch in "()":
                if word:
                    words.append(("", "".join(word)))
                    word = []
            else:
                word.append(ch)
            i += 1
        yield command.group(1).lower(), words


def settings_read(root):
    """{name: where the build reads it}."""
    settings = {}

    def note(name, where):
        settings.setdefault(name, where)

    cmake_files = [os.path.join(root, "CMakeLists.txt")] + sorted(glob.glob(os.path.join(root, "cmake", "*.cmake")))
    for path in cmake_files:
        if not os.path.exists(path):
            continue
        where = os.path.relpath(path, root)
        text = read(path)
        for command, words in cmake_commands(text):
            if not words or words[0][0] or not BARE_NAME.match(words[0][1]) or words[0][1].startswith("CMAKE_"):
                continue
            if command == "option" or (command == "set" and ("", "CACHE") in words[1:]):
                note(words[0][1], where)
        for name in CMAKE_ENV_READ.findall(text):
            note(name, where)

    # The product's settings: the table's (scripts/product/product.py), which
    # cmake/Product.cmake declares in the cache and the Makefile includes.
    table = os.path.join(root, "scripts", "product", "product.py")
    product_make = ""
    if os.path.exists(table):
        found = importlib.util.spec_from_file_location("product_table", table)
        product = importlib.util.module_from_spec(found)
        found.loader.exec_module(product)
        for key in product.KEYS:
            note(key.setting, "scripts/product/product.py")
        product_make = product.make_include()

    makefile = os.path.join(root, "Makefile")
    if os.path.exists(makefile):
        text = read(makefile)
        assigned = set(re.findall(rf"^({NAME})\s*:=", product_make, re.M))
        defaulted = set()
        for line in text.split("\n"):
            assignment = re.match(rf"^(?:override\s+|export\s+)?({NAME})\s*(::=|:=|\+=|\?=|=)", line)
            if assignment:
                (defaulted if assignment.group(2) == "?=" else assigned).add(assignment.group(1))
        used = set(re.findall(rf"(?<!\$)\$[({{]({NAME})[)}}]", text))
        for name in sorted((used | defaulted) - assigned - MAKE_BUILTINS):
            note(name, "Makefile")
        for name in SHELL_READ.findall(text.replace("$$", "$")):
            note(name, "Makefile")

    for path in sorted(glob.glob(os.path.join(root, "scripts", "**", "*"), recursive=True)):
        where = os.path.relpath(path, root)
        if path.endswith(".sh"):
            for name in SHELL_READ.findall(read(path)):
                note(name, where)
        elif path.endswith(".py"):
            for pair in PYTHON_READ.findall(read(path)):
                note(pair[0] or pair[1], where)

    for path in sorted(glob.glob(os.path.join(root, ".github", "workflows", "*.yml"))):
        for name in WORKFLOW_SECRET.findall(read(path)):
            if name not in GITHUB_OWN_SECRETS:
                note(name, os.path.relpath(path, root))
    return settings


def setting_mentions(documents):
    """(document, line, name, how) for each name the docs write as a
    setting: alone in a code span ("bare"), given a value on a make line,
    with -D or after export ("given"), or NAME=value elsewhere ("valued")."""
    for doc in documents:
        for number, text, in_block in doc.code:
            if not in_block and BARE_NAME.match(text.strip()):
                yield doc, number, text.strip(), "bare"
            on_make_line = {name for _, names in make_commands(text) for name in names}
            for prefix in ENVIRONMENT_PREFIX.findall(text):
                on_make_line.update(re.findall(rf"({NAME})=", prefix))
            for prefix, name in ASSIGNMENT.findall(text):
                yield doc, number, name, "given" if prefix or name in on_make_line else "valued"


def first_word(name):
    return name.split("_", 1)[0]


def check_settings(documents, settings):
    problems, documented = [], set()
    families = {first_word(name) for name in settings}
    mentioned = 0
    for doc, number, name, how in setting_mentions(documents):
        if name in settings:
            documented.add(name)
            mentioned += 1
        elif how == "given" or first_word(name) in families:
            problems.append(f"{doc.name}:{number}: `{name}` is named as a setting, but nothing in the build reads it")
    for name in sorted(set(settings) - documented):
        problems.append(f"{settings[name]} reads the setting {name}, but neither the README nor docs/ names it")
    return problems, mentioned


# ---------------------------------------------------------------- Main


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def check(root):
    """The problems found in root's README and docs/, and what was checked."""
    root = os.path.abspath(root)
    paths = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    documents = [Document(path, root) for path in paths if os.path.exists(path)]
    problems = [] if documents and documents[0].name == "README.md" else ["README.md is missing"]
    link_problems, links = check_links(documents, root)
    makefile = os.path.join(root, "Makefile")
    make_problems, commands = check_make_targets(documents, makefile_targets(read(makefile)))
    settings = settings_read(root)
    setting_problems, mentions = check_settings(documents, settings)
    file_problems, files = check_files(documents, root)
    layout_problems, layout = check_layout(documents, root)
    ci_problems, claims = check_ci_claims(documents, root)
    problems += link_problems + make_problems + setting_problems + file_problems + layout_problems + ci_problems
    summary = (
        f"{len(documents)} files: {links} relative links, {commands} make commands, "
        f"{mentions} mentions of the {len(settings)} settings the build reads, {files} files named in code, "
        f"{layout} source layout entries, {claims} commands said to run in CI"
    )
    return problems, summary


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: docs_check.py SOURCE_DIR")
    problems, summary = check(sys.argv[1])
    for problem in problems:
        print(problem)
    print(summary)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
