#!/usr/bin/env python3
"""How the notices take their part of a copyright file: which DEP-5 paragraphs
cover a component's sources, the licence texts as the file holds them, the
blocks of a file in free form, one section per copyright file and each licence
text once; and the source names read from linked objects."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "release"))
import notices  # noqa: E402
import release_files  # noqa: E402

DEP5 = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: runtime

Files: *
Copyright: 2009-2016 the runtime project
License: ZPL-2.1
 Redistribution is permitted.
 .
    1. Keep this notice.

Files: crt/crt/*
       crt/misc/*.c
       crt/lib64/moldname.def
Copyright: public-domain
License: public-domain

Files: crt/gdtoa/*
       crt/stdio/pformat.c
Copyright: 1997-2001 Lucent Technologies
License: Lucent

Files: crt/ma?h/[x].c
Copyright: 2001 Bracket Holder
License: Bracket

License: public-domain
 This file has no copyright assigned and is placed in the Public
 Domain.

License: Lucent
 Permission to use, copy, modify.
"""
LICENSES = {"ZPL-2.1": "ZPL-2.1", "public-domain": "LicenseRef-pd", "Lucent": "LicenseRef-Lucent",
            "Bracket": "LicenseRef-Bracket"}

FREE_FORM = """This work was packaged for Debian.

GCC is Copyright (C) 1986 Free Software Foundation, Inc.

GCC is free software under version 3 of the license in
`/usr/share/common-licenses/GPL-3'.
 - libgcc
 - libvtv

The libffi library is licensed under other terms.

GCC RUNTIME LIBRARY EXCEPTION

You have permission to propagate a work of Target Code.
requirements of the license of GCC.

The Debian packaging is GPL.
"""


def files_kept(sources):
    """{first Files pattern of each paragraph kept: the patterns that matched}."""
    paragraphs = notices.parse_dep5(DEP5)
    return {paragraphs[i]["Files"].split()[0]: patterns
            for i, patterns in notices.select_paragraphs(paragraphs, sources).items()}


class Dep5Selection(unittest.TestCase):
    def test_paragraphs_kept_for_sources(self):
        cases = [
            # A named file takes the last paragraph that matches it, not "*" as well.
            (["crt/crt/natstart.c"], {"crt/crt/*": ["crt/crt/*"]}),
            (["crt/stdio/pformat.c"], {"crt/gdtoa/*": ["crt/stdio/pformat.c"]}),
            (["crt/stdio/acrt_iob_func.c"], {"*": ["*"]}),
            # "*" spans folders; a folder's name is not a prefix of another's.
            (["crt/misc/sub/helper.c"], {"crt/crt/*": ["crt/misc/*.c"]}),
            (["crt/crtx/a.c"], {"*": ["*"]}),
            # "?" is one character, brackets are themselves.
            (["crt/math/[x].c"], {"crt/ma?h/[x].c": ["crt/ma?h/[x].c"]}),
            (["crt/math/x.c"], {"*": ["*"]}),
            # A pattern takes every paragraph that may cover one of its files.
            (["crt/lib*/*.def"], {"*": ["*"], "crt/crt/*": ["crt/lib64/moldname.def"]}),
            (["crt/gdtoa/*"], {"*": ["*"], "crt/gdtoa/*": ["crt/gdtoa/*"]}),
            (["crt/crt/natstart.c", "crt/crt/gccmain.c", "crt/misc/a.c"],
             {"crt/crt/*": ["crt/crt/*", "crt/misc/*.c"]}),
        ]
        for sources, expected in cases:
            with self.subTest(sources=sources):
                self.assertEqual(files_kept(sources), expected)

    def test_a_file_no_paragraph_covers_stops(self):
        text = DEP5.replace("Files: *\n", "Files: other/*\n")
        with self.assertRaises(SystemExit):
            notices.select_paragraphs(notices.parse_dep5(text), ["crt/stdio/x.c"])


class Dep5Part(unittest.TestCase):
    def test_copyright_lines_identifiers_and_texts(self):
        kept, ids, texts = notices.dep5_part(DEP5, ["crt/stdio/x.c", "crt/crt/natstart.c"], LICENSES, "runtime-dev")
        self.assertEqual(ids, ["ZPL-2.1", "LicenseRef-pd"])
        self.assertEqual(list(kept.values()), [
            (["*"], "Copyright: 2009-2016 the runtime project\nLicense: ZPL-2.1"),
            (["crt/crt/*"], "Copyright: public-domain\nLicense: public-domain")])
        # The text in the Files paragraph, or else in the License paragraph of
        # that name, as written there: one leading blank off, "." an empty line.
        self.assertEqual(texts["ZPL-2.1"][0], "Redistribution is permitted.\n\n   1. Keep this notice.")
        self.assertEqual(texts["LicenseRef-pd"][0],
                         "This file has no copyright assigned and is placed in the Public\nDomain.")

    def test_licence_without_identifier_or_text_stops(self):
        for text, licenses in ((DEP5, {k: v for k, v in LICENSES.items() if k != "Lucent"}),
                               (DEP5.replace("License: Lucent\n Permission to use, copy, modify.\n", ""), LICENSES)):
            with self.subTest(licenses=sorted(licenses)), self.assertRaises(SystemExit):
                notices.dep5_part(text, ["crt/gdtoa/dtoa.c"], licenses, "runtime-dev")


class FreeForm(unittest.TestCase):
    NOTICES = {"lines": [["GCC is Copyright (C) 1986 Free Software Foundation, Inc.", " - libvtv"]],
               "license_texts": {"GPL-3.0-or-later": {"file": "/usr/share/common-licenses/GPL-3"},
                                 "GCC-exception-3.1": {"lines": ["GCC RUNTIME LIBRARY EXCEPTION",
                                                                 "requirements of the license of GCC."]}}}

    def read(self, path):
        self.assertEqual(path, "/usr/share/common-licenses/GPL-3")
        return "GNU GENERAL PUBLIC LICENSE\nVersion 3\n"

    def test_blocks_and_texts(self):
        kept, ids, texts = notices.text_part(FREE_FORM, self.NOTICES, "GPL-3.0-or-later WITH GCC-exception-3.1",
                                             "gcc", self.read)
        self.assertEqual(list(kept.values()), [([], "GCC is Copyright (C) 1986 Free Software Foundation, Inc.\n\n"
                                                    "GCC is free software under version 3 of the license in\n"
                                                    "`/usr/share/common-licenses/GPL-3'.\n - libgcc\n - libvtv")])
        self.assertEqual(ids, ["GPL-3.0-or-later", "GCC-exception-3.1"])
        self.assertEqual(texts["GPL-3.0-or-later"], ("GNU GENERAL PUBLIC LICENSE\nVersion 3",
                                                     "/usr/share/common-licenses/GPL-3"))
        self.assertEqual(texts["GCC-exception-3.1"][0], "GCC RUNTIME LIBRARY EXCEPTION\n\nYou have permission to "
                         "propagate a work of Target Code.\nrequirements of the license of GCC.")

    def test_what_does_not_hold_stops(self):
        def changed(**fields):
            return dict(self.NOTICES, **fields)
        cases = [
            ("first line missing", FREE_FORM.replace("GCC is Copyright", "It is Copyright"), self.NOTICES,
             "GPL-3.0-or-later WITH GCC-exception-3.1"),
            ("first line twice", FREE_FORM + "GCC is Copyright (C) 1986 Free Software Foundation, Inc.\n",
             self.NOTICES, "GPL-3.0-or-later WITH GCC-exception-3.1"),
            ("no last line after the first", FREE_FORM.replace(" - libvtv", " - libvtv2"), self.NOTICES,
             "GPL-3.0-or-later WITH GCC-exception-3.1"),
            ("a licence file the blocks do not name", FREE_FORM,
             changed(lines=[["The libffi library is licensed under other terms.",
                             "The libffi library is licensed under other terms."]]),
             "GPL-3.0-or-later WITH GCC-exception-3.1"),
            ("an identifier without its text", FREE_FORM, self.NOTICES,
             "GPL-3.0-or-later WITH GCC-exception-3.1 AND MIT"),
        ]
        for name, text, given, expression in cases:
            with self.subTest(name), self.assertRaises(SystemExit):
                notices.text_part(text, given, expression, "gcc", self.read)


def component(ident, package, sources, text=DEP5):
    return notices.component_notice(
        {"id": ident, "name": f"The {ident} part", "package": package, "version": "1.0-1", "sources": sources,
         "notices": {"licenses": LICENSES}}, lambda path: text)


class WholeFile(unittest.TestCase):
    def test_one_section_per_copyright_file_and_each_text_once(self):
        parts = [component("start", "runtime-dev", ["crt/crt/natstart.c", "crt/stdio/x.c"]),
                 component("math", "runtime-dev", ["crt/misc/a.c", "crt/gdtoa/dtoa.c"]),
                 component("other", "other-dev", ["x.c"], DEP5.replace("the runtime project", "the other project"))]
        # A component's licence: the identifiers of its paragraphs, in the file's order.
        self.assertEqual([p["license"] for p in parts],
                         ["ZPL-2.1 AND LicenseRef-pd", "LicenseRef-pd AND LicenseRef-Lucent", "ZPL-2.1"])
        text = notices.notices_text("Product", "2.0", parts, "MIT License\n\nCopyright (c) the authors\n")
        sections = text.split(notices.RULE)
        # The title; a heading and a body for the launcher's own code, for each of the two
        # copyright files, and for the texts.
        self.assertEqual(len(sections), 9)
        self.assertEqual(sections[1], f"\n{notices.OWN_CODE}\n  Licence: MIT\n")
        self.assertEqual(sections[2], "\n\nMIT License\n\nCopyright (c) the authors\n\n\n")
        sections = sections[:1] + sections[3:]
        self.assertEqual(sections[1], "\nThe start part\n  Debian package runtime-dev 1.0-1\n"
                                      "  Licence: ZPL-2.1 AND LicenseRef-pd\nThe math part\n"
                                      "  Debian package runtime-dev 1.0-1\n"
                                      "  Licence: LicenseRef-pd AND LicenseRef-Lucent\n")
        self.assertEqual(sections[2], "\n\nFiles: *\nCopyright: 2009-2016 the runtime project\nLicense: ZPL-2.1\n\n"
                                      "Files: crt/crt/* crt/misc/*.c\nCopyright: public-domain\n"
                                      "License: public-domain\n\nFiles: crt/gdtoa/*\n"
                                      "Copyright: 1997-2001 Lucent Technologies\nLicense: Lucent\n\n")
        for spdx, count in (("ZPL-2.1", 1), ("LicenseRef-pd", 1), ("LicenseRef-Lucent", 1), ("LicenseRef-Bracket", 0)):
            with self.subTest(spdx):
                self.assertEqual(text.count(f"\n--- {spdx} ("), count)
        self.assertEqual(text.count("Redistribution is permitted."), 1)

    def test_two_texts_under_one_identifier_stop(self):
        parts = [component("start", "runtime-dev", ["crt/stdio/x.c"]),
                 component("other", "other-dev", ["x.c"], DEP5.replace("Keep this notice.", "Keep it."))]
        with self.assertRaises(SystemExit):
            notices.notices_text("Product", "2.0", parts, "MIT License")


def archive(members):
    """A Unix archive of MEMBERS ({name: bytes}), long names in "//"."""
    names = b"".join(name.encode() + b"/\n" for name in members)
    out = [b"!<arch>\n", b"//".ljust(16) + b" " * 32 + str(len(names)).encode().ljust(10) + b"`\n" + names
           + (b"\n" if len(names) % 2 else b"")]
    offset = 0
    for name, body in members.items():
        header = f"/{offset}".encode().ljust(16) + b"0".ljust(32) + str(len(body)).encode().ljust(10) + b"`\n"
        out.append(header + body + (b"\n" if len(body) % 2 else b""))
        offset += len(name) + 2
    return b"".join(out)


class ObjectSources(unittest.TestCase):
    def test_source_names_of_linked_members(self):
        with tempfile.TemporaryDirectory() as scratch:
            path = os.path.join(scratch, "libcrt.a")
            with open(path, "wb") as f:
                f.write(archive({
                    "lib64_libcrt_a-natstart.o": b"\x00natstart.c\x00./crt-src/crt/natstart.c\x00./crt-src/include\x00",
                    "lib64_libcrt_a-helpers.o": b"xx\x00crt-src/misc/helpers.c\x00odd",
                    "libcrts00083.o": b"\x00kernel32.dll\x00__imp_CreateFileW\x00",
                    "lib64_libcrt_a-unused.o": b"\x00./crt-src/crt/unused.c\x00"}))
            self.assertEqual(release_files.object_sources(
                path, {"lib64_libcrt_a-natstart.o", "lib64_libcrt_a-helpers.o", "libcrts00083.o"}, "crt-src/"),
                {"lib64_libcrt_a-natstart.o": ["crt-src/crt/natstart.c"],
                 "lib64_libcrt_a-helpers.o": ["crt-src/misc/helpers.c"], "libcrts00083.o": None})
            with self.assertRaises(SystemExit):
                release_files.object_sources(path, {"missing.o"}, "crt-src/")


if __name__ == "__main__":
    unittest.main()
