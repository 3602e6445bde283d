#!/usr/bin/python3
"""Each language's view of a name carries it as written: the texts
scripts/product/product.py writes for CMake, C++, the resource script and NSIS
are read back by the tools themselves (cmake -P, g++, windres, makensis) and
compared with the text they stand for, for names that hold what each
language reads specially.

Usage: product_views_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(source, "scripts", "product"))
sys.path.insert(0, os.path.join(source, "tests", "build"))
import product  # noqa: E402

# Each is special somewhere: CMake's ${} ; # \ [[ ]] ]=] and a closing "]",
# C++'s " \ ?? trigraphs and characters outside ASCII (BMP and beyond),
# the resource script's "" and \, NSIS's $ $$ ${...} (its own defines, U+
# included) $(...) $\ and its three quotes, and "&". ("$\" before n, r or t,
# which NSIS reads as a control character wherever it stands, is refused by
# the names' rule.)
NAMES = [
    "Zorvant",
    "Kari's Cafe & Bar",
    "${CMAKE_SOURCE_DIR} $ENV{HOME} ;#x; a\\b",
    "[[a]] ]=] ]==] ends]",
    "quote \" backslash \\ ??= ??/ trigraphs?",
    "Café ノート Søn 😀",
    "$1 $$ ${PRODUCT} ${U+41} $(Lang) $\\x `back` 'single' \"double\" $' $\" $`",
    "100% {braces} ! ( ) [ ] + = , @ ~ ^",
]
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(command, cwd, quiet=False):
    """Whether COMMAND succeeded; with QUIET, a warning it prints is a fault too."""
    result = subprocess.run(command, cwd=cwd, capture_output=True)
    if result.returncode != 0 or (quiet and result.stderr.strip()):
        fail(f"{' '.join(command)} failed: {result.stdout.decode(errors='replace')}"
             f"{result.stderr.decode(errors='replace')}")
    return result.returncode == 0


def check_cmake(scratch):
    script = "".join(f"set(v{i} {product.cmake_text(name)})\nfile(WRITE ${{out}}/{i}.txt \"${{v{i}}}\")\n"
                     for i, name in enumerate(NAMES))
    with open(os.path.join(scratch, "view.cmake"), "w", encoding="utf-8") as f:
        f.write(script)
    if run(["cmake", f"-Dout={scratch}", "-P", "view.cmake"], scratch):
        for i, name in enumerate(NAMES):
            with open(os.path.join(scratch, f"{i}.txt"), encoding="utf-8") as f:
                if f.read() != name:
                    fail(f"CMake reads {product.cmake_text(name)} as another text than {name!r}")


def check_cpp(scratch):
    lines = ["#include <cstdio>", "#include <string_view>", "int main() {"]
    for i, name in enumerate(NAMES):
        lines.append(f"    constexpr std::u16string_view w{i} = {product.cpp_text(name, 'u')};")
        lines.append(f"    for (char16_t c : w{i}) std::printf(\"%04x\", static_cast<unsigned>(c));")
        lines.append("    std::printf(\"\\n\");")
    lines.append("}")
    with open(os.path.join(scratch, "view.cpp"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    if run(["g++", "-std=c++20", "-Wall", "-Werror", "-Wtrigraphs", "view.cpp", "-o", "view"], scratch):
        printed = subprocess.run([os.path.join(scratch, "view")], capture_output=True, text=True).stdout.split()
        for name, units in zip(NAMES, printed):
            wanted = "".join(f"{int.from_bytes(name.encode('utf-16-le')[j:j + 2], 'little'):04x}"
                             for j in range(0, len(name.encode("utf-16-le")), 2))
            if units != wanted:
                fail(f"C++ reads {product.cpp_text(name, 'u')} as another text than {name!r}")


def resource_strings(data):
    """{key: value} of the VERSIONINFO block in a compiled .res file: its
    node starts 6 bytes before its key."""
    from maker_fork_check import version_block
    return version_block(data, data.find("VS_VERSION_INFO".encode("utf-16-le")) - 6)[1]


def check_resource(scratch):
    values = "\n".join(f"            VALUE \"K{i}\", {product.rc_text(name)}" for i, name in enumerate(NAMES))
    with open(os.path.join(scratch, "view.rc"), "w", encoding="utf-8") as f:
        f.write(f"""1 VERSIONINFO
FILEVERSION 1,0,0,0
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904B0"
        BEGIN
{values}
        END
    END
END
""")
    if run(["x86_64-w64-mingw32-windres", "-O", "res", "view.rc", "view.res"], scratch, quiet=True):
        with open(os.path.join(scratch, "view.res"), "rb") as f:
            strings = resource_strings(f.read())
        for i, name in enumerate(NAMES):
            if strings.get(f"K{i}") != name:
                fail(f"windres reads {product.rc_text(name)} as {strings.get(f'K{i}')!r}, not {name!r}")


def check_nsis(scratch):
    """The run-time texts as StrCpy stores them (uncompressed, the stored
    string is the text), and the version texts as VIAddVersionKey writes them."""
    lines = ["Unicode true", "Target amd64-unicode", "SetCompress off", "OutFile view.exe", "Name view",
             "RequestExecutionLevel user", '!define PRODUCT "defined"', 'VIProductVersion "1.0.0.0"']
    for key in ("FileVersion", "ProductName", "CompanyName", "LegalCopyright", "FileDescription"):
        lines.append(f'VIAddVersionKey /LANG=1033 "{key}" "x"')
    for i, name in enumerate(NAMES):
        lines.append(f'VIAddVersionKey /LANG=1033 "K{i}" {product.nsis_version_text(name)}')
    lines.append("Section")
    for i, name in enumerate(NAMES):
        lines.append(f"    StrCpy $R{i} {product.nsis_runtime(name + '|')}")
        lines.append(f"    DetailPrint $R{i}")
    lines.append("SectionEnd")
    with open(os.path.join(scratch, "view.nsi"), "wb") as f:
        f.write(b"\xef\xbb\xbf" + "\n".join(lines).encode("utf-8") + b"\n")
    if run(["makensis", "-NOCONFIG", "-WX", "-V2", "-INPUTCHARSET", "UTF8", "view.nsi"], scratch):
        with open(os.path.join(scratch, "view.exe"), "rb") as f:
            data = f.read()
        from maker_fork_check import version_info
        _, strings = version_info(data)
        for i, name in enumerate(NAMES):
            if (name + "|").encode("utf-16-le") + b"\0\0" not in data:
                fail(f"makensis stores {product.nsis_runtime(name)} as another text than {name!r}")
            if f"K{i}" in strings and strings[f"K{i}"] != name:
                fail(f"VIAddVersionKey writes {product.nsis_version_text(name)} as {strings[f'K{i}']!r}, "
                     f"not {name!r}")


def main():
    with tempfile.TemporaryDirectory() as scratch:
        for check in (check_cmake, check_cpp, check_resource, check_nsis):
            check(scratch)
    print(f"{len(NAMES)} names through CMake, C++, windres and makensis: "
          + ("as written" if not failures else f"{len(failures)} faults"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
