"""The third-party notices: for each shipped component, the parts of its Debian
package's copyright file that cover what ships, then the text of each licence
they name, once.

Every word below the headings comes from the build machine's files:
/usr/share/doc/<package>/copyright and the /usr/share/common-licenses texts
they refer to. How a component's part of its copyright file is found is in
its "notices" entry of components.json:

  "sources": the source files the component was built from. A Debian
      machine-readable copyright file (DEP-5) is read paragraph by paragraph;
      a named source file takes the last Files paragraph that matches it, as
      the format says. A source given as a pattern (Source/7zip/*) stands for
      every file it can match, so it takes every paragraph that can cover one
      of them: where the file does not say which one covers a shipped part,
      all that may are kept.
  "sources_from_objects": the source files are read from the linked objects
      themselves (the name the compiler stored, "./<prefix>.../x.c"); an
      object without one stands for the pattern given as "otherwise".
  "licenses": the SPDX identifier of each Debian licence name those
      paragraphs carry; one the table lacks stops the build.
  "lines": for a copyright file in free form (GCC's), the blocks that cover
      what ships, each from its first line to its last, both as written there.
  "license_texts": for such a file, where each licence's text is: a block of
      the same file, or a file of /usr/share/common-licenses that the blocks
      name.
"""
import re
import sys

RULE = "=" * 78


def stop(message):
    sys.exit(message)


# --- Debian machine-readable copyright files ---------------------------------

def parse_dep5(text):
    """The paragraphs of a DEP-5 file: a list of {field: value}, where a value
    keeps its continuation lines as written (each after a newline)."""
    paragraphs, fields, last = [], {}, None
    for line in text.splitlines() + [""]:
        if not line.strip():
            if fields:
                paragraphs.append(fields)
            fields, last = {}, None
        elif line[0] in " \t":
            if last is None:
                stop(f"a continuation line opens a paragraph: {line!r}")
            fields[last] += "\n" + line
        else:
            last, _, value = line.partition(":")
            fields[last] = value.strip()
    return paragraphs


def license_text(value):
    """The text of a License field: its continuation lines without the one
    leading space, a line of "." standing for an empty one."""
    lines = value.split("\n")[1:]
    return "\n".join("" if line.strip() == "." else line[1:] for line in lines).rstrip("\n")


def dep5_pattern(pattern):
    """A Files pattern as a regular expression: "*" is any run of characters,
    "/" included, "?" one character, everything else itself."""
    return re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern) + r"\Z")


def files_patterns(paragraph):
    return paragraph["Files"].split()


def select_paragraphs(paragraphs, sources):
    """{index of paragraph: patterns of it that matched} for SOURCES (file
    names, or patterns standing for every file they can match)."""
    chosen = {}
    files = [(i, p) for i, p in enumerate(paragraphs) if "Files" in p]
    for source in sources:
        if "*" in source or "?" in source:
            # Any paragraph that may cover one of the files: either pattern
            # matches the other taken as a name.
            for index, paragraph in files:
                for pattern in files_patterns(paragraph):
                    if dep5_pattern(pattern).match(source) or dep5_pattern(source).match(pattern):
                        chosen.setdefault(index, []).append(pattern)
        else:
            last = None
            for index, paragraph in files:
                for pattern in files_patterns(paragraph):
                    if dep5_pattern(pattern).match(source):
                        last = (index, pattern)
            if last is None:
                stop(f"no Files paragraph covers {source}")
            chosen.setdefault(last[0], []).append(last[1])
    return {index: sorted(set(patterns), key=files_patterns(paragraphs[index]).index)
            for index, patterns in sorted(chosen.items())}


def dep5_part(copyright_text, sources, licenses, package):
    """What a component takes from a DEP-5 file: {paragraph's index: (the
    Files patterns that matched, the paragraph's Copyright and License
    lines)}, its licence identifiers in order, and {identifier: text}."""
    paragraphs = parse_dep5(copyright_text)
    standalone = {p["License"].split("\n")[0].strip(): license_text(p["License"])
                  for p in paragraphs if "License" in p and "Files" not in p}
    kept, ids, texts = {}, [], {}
    for index, patterns in select_paragraphs(paragraphs, sources).items():
        paragraph = paragraphs[index]
        name = paragraph["License"].split("\n")[0].strip()
        if name not in licenses:
            stop(f"{package}: the licence {name!r} of Files: {paragraph['Files'].split()[0]} has no SPDX "
                 "identifier in components.json")
        spdx = licenses[name]
        text = license_text(paragraph["License"]) or standalone.get(name, "")
        if not text:
            stop(f"{package}: the copyright file has no text of the licence {name!r}")
        if spdx not in ids:
            ids.append(spdx)
        texts.setdefault(spdx, (text, f"License {name} of {package}"))
        kept[index] = (patterns, f"Copyright: {paragraph['Copyright']}\nLicense: {name}")
    return kept, ids, texts


# --- copyright files in free form -----------------------------------------------

def block(text, first, last, package):
    """The lines of TEXT from the one that reads FIRST to the next that reads
    LAST (both compared without surrounding blanks), both included."""
    lines = text.splitlines()
    starts = [i for i, line in enumerate(lines) if line.strip() == first.strip()]
    if len(starts) != 1:
        stop(f"{package}: the copyright file has {len(starts)} lines {first!r}, not one")
    for end in range(starts[0], len(lines)):
        if lines[end].strip() == last.strip():
            return "\n".join(line.rstrip() for line in lines[starts[0]:end + 1])
    stop(f"{package}: no line {last!r} follows {first!r} in the copyright file")


def spdx_ids(expression):
    return [word for word in re.split(r"[\s()]+", expression) if word and word not in ("AND", "OR", "WITH")]


def text_part(copyright_text, notices, expression, package, read):
    """What a component takes from a copyright file in free form."""
    kept = {index: ([], block(copyright_text, first, last, package))
            for index, (first, last) in enumerate(notices["lines"])}
    statement = "\n".join(text for _, text in kept.values())
    texts = {}
    for spdx, where in notices["license_texts"].items():
        if "file" in where:
            if where["file"] not in statement:
                stop(f"{package}: the blocks kept do not name {where['file']}, the text given for {spdx}")
            texts[spdx] = (read(where["file"]).rstrip("\n"), where["file"])
        else:
            texts[spdx] = (block(copyright_text, *where["lines"], package), f"copyright file of {package}")
    if sorted(texts) != sorted(set(spdx_ids(expression))):
        stop(f"{package}: the licence {expression} needs the texts of {sorted(set(spdx_ids(expression)))}, "
             f"components.json gives {sorted(texts)}")
    return kept, spdx_ids(expression), texts


# --- the whole file ---------------------------------------------------------------

def component_notice(component, read):
    """Adds to COMPONENT (an entry of components.json with its package found)
    "notice" (its parts of the copyright file: {index: (Files patterns, text)}),
    "copyright_file" (the copyright file's text), "license" (an SPDX
    expression) and "license_texts" ({identifier: (text, where it is from)})."""
    package = component["package"]
    notices = component["notices"]
    text = read(f"/usr/share/doc/{package}/copyright")
    if "lines" in notices:
        kept, ids, texts = text_part(text, notices, component["license"], package, read)
        expression = component["license"]
    else:
        if not text.startswith("Format: "):
            stop(f"{package}: the copyright file is not machine-readable: give the lines that cover "
                 f"{component['id']} in components.json")
        kept, ids, texts = dep5_part(text, component["sources"], notices["licenses"], package)
        expression = " AND ".join(ids)
    return dict(component, notice=kept, copyright_file=text, license=expression, license_texts=texts)


def section_body(parts):
    """The parts of one copyright file that PARTS keep, each once, in the
    file's order; a paragraph's Files are the patterns any of them matched."""
    merged = {}
    for part in parts:
        for index, (patterns, text) in part["notice"].items():
            kept = merged.setdefault(index, ([], text))[0]
            kept.extend(p for p in patterns if p not in kept)
    blocks = []
    for index in sorted(merged):
        patterns, text = merged[index]
        blocks.append((f"Files: {' '.join(patterns)}\n" if patterns else "") + text)
    return "\n\n".join(blocks)


OWN_CODE = "The launcher's own code (windows-launcher), which the exe is built from"


def notices_text(product, version, components, own_license):
    """The notices of COMPONENTS (each as component_notice returns it): first
    the launcher's own code under OWN_LICENSE (the text of the project's
    LICENSE file, an MIT licence), then a section per copyright file, then
    the licence texts."""
    sections = {}
    for part in components:
        sections.setdefault(part["copyright_file"], []).append(part)
    texts, origin = {}, {}
    for part in components:
        for spdx, (text, where) in part["license_texts"].items():
            if texts.setdefault(spdx, (text, where))[0] != text:
                stop(f"{spdx} has two different texts: in the copyright files of {origin[spdx]} and "
                     f"{part['package']}; give one of them its own identifier in components.json")
            origin.setdefault(spdx, part["package"])
    out = [f"{product} {version}: third-party notices\n\n"
           f"{product} is built from the launcher's own code, under the licence that\n"
           "follows, and contains the third-party software listed after it. For each\n"
           "third-party part, the copyright lines and licences that cover it, as the\n"
           "copyright file of the Debian package it was built from states them\n"
           "(/usr/share/doc/<package>/copyright); then the text of each licence, once.\n"]
    out.append(f"\n{RULE}\n{OWN_CODE}\n  Licence: MIT\n{RULE}\n\n{own_license.rstrip()}\n\n")
    for parts in sections.values():
        out.append(f"\n{RULE}\n")
        for part in parts:
            out.append(f"{part['name']}\n  Debian package {part['package']} {part['version']}\n"
                       f"  Licence: {part['license']}\n")
        out.append(f"{RULE}\n\n{section_body(parts)}\n")
    out.append(f"\n{RULE}\nLicence texts\n{RULE}\n")
    for spdx in sorted(texts):
        text, where = texts[spdx]
        out.append(f"\n--- {spdx} ({where}) ---\n\n{text}\n")
    return "".join(out)
