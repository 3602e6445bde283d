#!/usr/bin/env python3
"""Checks what run-tests.cmd left after a run under Wine: its exit code, its
lines, results/summary.txt and every results/<suite>.xml.

Usage: check_kit_results.py [--setup | --refused] PREFIX KIT_DIR OUTPUT STATUS [...]
PREFIX is the Wine prefix, KIT_DIR the kit's folder in it, OUTPUT what
run-tests.cmd printed, STATUS its exit code. Without a switch the kit tested
its own build, and summary.txt names its bin\\setup.exe and exe.
  --setup ... SETUP SIGNER: run with /setup: on SETUP (a release's, the Linux
      path of the file given), which SIGNER (its certificate's subject)
      signed; summary.txt names it and the release's exe beside it, their
      hashes and their signer.
  --refused ... GIVEN RELEASED: run with /setup: on GIVEN, a changed copy
      of RELEASED beside the release's SHA256SUMS: refused before any suite
      ran, naming both hashes.
"""
import hashlib
import os
import re
import sys
import xml.etree.ElementTree as ET

SUITES = ["launcher", "refusals", "installer", "bench", "real-browser"]
# What a skip may say under Wine: a case that needs Windows says why, and so
# does one that needs a drive it may fill (installer-e2e's --full-drive=).
KNOWN_REASONS = ("needs Windows: ", "needs a drive to fill: ")
NOT_GIVEN = "run-tests.cmd /real-browser not given"

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def without_location(message):
    first, _, rest = message.partition("\n")
    return rest if re.search(r":\d+$", first) else message


def cases_of(path):
    """{name: (outcome, reason)} from GoogleTest's XML, read by a real parser."""
    cases = {}
    for case in ET.parse(path).getroot().iter("testcase"):
        name = f"{case.get('classname')}.{case.get('name')}"
        if case.find("failure") is not None:
            cases[name] = ("failed", "")
        elif case.find("skipped") is not None:
            cases[name] = ("skipped", " ".join(without_location(case.find("skipped").get("message")).splitlines()))
        else:
            cases[name] = ("passed", "")
    return cases


def properties_of(path):
    """{name without "summary.": value} of every case's summary property."""
    found = {}
    for prop in ET.parse(path).getroot().iter("property"):
        if prop.get("name", "").startswith("summary."):
            found[prop.get("name")[len("summary."):]] = " ".join(prop.get("value").splitlines())
    return found


def windows_path(prefix, path):
    """The Linux path of a C:\\ path in the prefix."""
    drive, _, rest = path.partition(":\\")
    return os.path.join(prefix, "dosdevices", drive.lower() + ":", *rest.split("\\"))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# What Wine 8's WinVerifyTrust answers on a file signed by the throwaway
# certificate of release_targets_test.sh, which no root store holds: Wine
# checks the signature, not the chain to a root it holds, and calls it
# trusted.
WINE_SIGNED = "trusted (WinVerifyTrust 0x00000000)"


def expect_lines(summary, lines):
    for line in lines:
        if not re.search("^" + re.escape(line) + "$", summary, re.M):
            found = re.findall("^" + re.escape(line.split(":")[0]) + ":.*$", summary, re.M)
            fail(f"summary.txt has no line {line!r}; it has {found}")


def tested_files(kit_dir, setup, signer):
    """The lines that name the setup.exe and the exe the suites tested."""
    if setup is None:
        bin_dir = os.path.join(kit_dir, "bin")
        return [f"Setup tested: setup.exe (the kit's own build, bin\\setup.exe)",
                f"Setup SHA-256: {sha256(os.path.join(bin_dir, 'setup.exe'))}",
                f"Exe tested: windows-launcher.exe (the kit's own build, bin\\windows-launcher.exe)",
                f"Exe SHA-256: {sha256(os.path.join(bin_dir, 'windows-launcher.exe'))}"]
    release = os.path.dirname(setup)
    with open(os.path.join(release, "SHA256SUMS"), encoding="utf-8") as f:
        names = [line.rstrip("\n")[66:] for line in f]
    exe = next(name for name in names if name.endswith(".exe") and not name.endswith("-setup.exe"))
    folder = "C:\\release files\\"
    lines = []
    for label, name, origin in (("Setup", os.path.basename(setup), f"given with /setup:, {folder}"),
                                ("Exe", exe, f"the release's, beside it: {folder}")):
        lines += [f"{label} tested: {name} ({origin}{name})",
                  f"{label} SHA-256: {sha256(os.path.join(release, name))} (as SHA256SUMS beside it lists)",
                  f"{label} signature: {WINE_SIGNED}",
                  f"{label} signer: {signer}"]
    return lines


def check_refused(kit_dir, output, status, given, released):
    """A refused run: exit code 3, both hashes named, no suite run."""
    results = os.path.join(kit_dir, "results")
    if int(status) != 3:
        fail(f"run-tests.cmd exited with {status}, not 3 (refused)")
    name = os.path.basename(given)
    problem = f"{name} has the SHA-256 {sha256(given)}, SHA256SUMS lists {sha256(released)}"
    if f"Refused: {problem}\nNothing was run or installed.\n" not in output:
        fail(f"run-tests.cmd did not print 'Refused: {problem}' and that nothing ran")
    summary_path = os.path.join(results, "summary.txt")
    summary = open(summary_path, encoding="utf-8").read() if os.path.isfile(summary_path) else ""
    # WinVerifyTrust sees the change too: the signature no longer covers the file.
    expect_lines(summary, [f"Refused: {problem}", "Result: REFUSED, nothing was run or installed",
                           f"Setup tested: {name} (given with /setup:, C:\\tampered\\{name})",
                           f"Setup SHA-256: {sha256(given)}",
                           "Setup signature: signed, but the file is not what was signed (WinVerifyTrust 0x80096010)"])
    ran = sorted(name for name in os.listdir(results) if name.endswith((".xml", ".log"))) \
        if os.path.isdir(results) else []
    if ran:
        fail(f"suites ran before the refusal: results holds {ran}")
    if re.search(r"^\S+ {2,}\d+ passed", output, re.M):
        fail("run-tests.cmd printed a suite's line")


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1].startswith("--") else None
    arguments = sys.argv[2:] if mode else sys.argv[1:]
    if mode not in (None, "--setup", "--refused") or len(arguments) != (4 if mode is None else 6):
        sys.exit(__doc__.split("Usage: ")[1].splitlines()[0])
    prefix, kit_dir, output_file, status = arguments[:4]
    results = os.path.join(kit_dir, "results")
    with open(output_file, encoding="utf-8", errors="replace") as f:
        output = f.read().replace("\r\n", "\n")
    if mode == "--refused":
        check_refused(kit_dir, output, status, *arguments[4:])
        return
    if int(status) != 0:
        fail(f"run-tests.cmd exited with {status}, not 0")

    summary_path = os.path.join(results, "summary.txt")
    if not os.path.isfile(summary_path):
        fail(f"no {summary_path}")
        return
    with open(summary_path, encoding="utf-8") as f:
        summary = f.read()
    setup, signer = arguments[4:] if mode == "--setup" else (None, None)
    expect_lines(summary, tested_files(kit_dir, setup, signer))
    # run-as-user.sh starts Wine with the fixed address layout; Wine has no
    # shell window.
    for field in (r"Windows: \d+\.\d+\.\d+", r"Under Wine: yes, Wine \S+, fixed address layout$",
                  r"Long paths enabled: (yes|no) \(",
                  r"Developer Mode: (on|off)", r"Elevated: (yes|no)$", r"Token: (default|full|limited) \(",
                  r"Shell: none \(no shell window in this session\)$",
                  r"Microsoft Edge: \S",
                  r"Google Chrome: \S", r"Result: PASSED"):
        if not re.search(r"^" + field, summary, re.M):
            fail(f"summary.txt has no line matching {field!r}")

    printed = [line for line in output.splitlines() if re.match(r"(\S+) {2,}|\S+ (not run|FAILED)", line)]
    printed_suites = [line.split()[0] for line in printed]
    if printed_suites != SUITES:
        fail(f"run-tests.cmd printed the suites {printed_suites}, not {SUITES}")
    for suite in SUITES:
        line = next((line for line in printed if line.split()[0] == suite), "")
        xml = os.path.join(results, suite + ".xml")
        if suite == "real-browser":
            if not re.search(rf"^Suite real-browser: not run \({re.escape(NOT_GIVEN)}\)$", summary, re.M):
                fail(f"summary.txt does not say the real-browser suite was not run because {NOT_GIVEN}")
            if os.path.exists(xml):
                fail("the real-browser suite wrote results without /real-browser")
            continue
        try:
            cases = cases_of(xml)
        except (OSError, ET.ParseError) as error:
            fail(f"{suite}: {xml} does not parse: {error}")
            continue
        counts = {kind: sum(1 for outcome, _ in cases.values() if outcome == kind)
                  for kind in ("passed", "failed", "skipped")}
        print(f"{suite}: {len(cases)} tests in the XML: {counts}")
        if counts["passed"] == 0:
            fail(f"{suite}: no test ran (every one of {len(cases)} skipped)")
        for name, (outcome, reason) in sorted(cases.items()):
            if outcome == "failed":
                fail(f"{suite}: {name} failed")
            if outcome == "skipped" and not reason.startswith(KNOWN_REASONS):
                fail(f"{suite}: {name} skipped for an unknown reason: {reason!r}")
        told = f"{counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped"
        if not line.endswith(told):
            fail(f"{suite}: run-tests.cmd printed {line!r}, the XML says {told}")
        block = re.search(rf"^Suite {re.escape(suite)}: (.*)\n((?:  .*\n)*)", summary, re.M)
        if not block or block.group(1) != told:
            fail(f"{suite}: summary.txt says {block.group(1) if block else 'nothing'!r}, the XML says {told}")
        else:
            listed = set(re.findall(r"^  skipped (\S+): (.*)$", block.group(2), re.M))
            skipped = {(name, reason) for name, (outcome, reason) in cases.items() if outcome == "skipped"}
            if listed != skipped:
                fail(f"{suite}: summary.txt lists the skips {sorted(listed - skipped)}, "
                     f"the XML has {sorted(skipped - listed)} besides")
            # Every figure and fact a case recorded for the summary is there.
            recorded = properties_of(xml)
            shown = dict(re.findall(r"^  (?!failed |skipped )(\S+) = (.*)$", block.group(2), re.M))
            if shown != recorded:
                fail(f"{suite}: summary.txt shows the properties {shown}, the XML has {recorded}")
            if suite == "bench":
                for figure in ("launcher_ms", "same_calls_alone_ms"):
                    if not re.fullmatch(r"min [\d.]+ / median [\d.]+ / max [\d.]+", shown.get(f"bench.{figure}", "")):
                        fail(f"bench: summary.txt has no bench.{figure} as min / median / max")
                if not re.fullmatch(r"[\d.]+ \(medians, \d+ rounds\)", shown.get("bench.ratio", "")):
                    fail("bench: summary.txt has no bench.ratio")

    # The work folder, and the test folders made under its TEMP, are gone.
    work = re.search(r"^Work folder: (.+)$", output, re.M)
    if not work:
        fail("run-tests.cmd did not say which work folder it used")
    else:
        folder = windows_path(prefix, work.group(1).strip())
        if os.path.exists(folder):
            fail(f"the work folder {work.group(1).strip()} is still there")
        # The end-to-end driver makes its test folders under TEMP: the run's
        # own TEMP is inside the work folder, not beside it.
        if os.path.exists(os.path.join(os.path.dirname(folder), "launcher-e2e")):
            fail(f"the tests wrote outside the work folder, into {os.path.dirname(folder)}")
    if not re.search(r"^(PASSED|FAILED); results in C:\\kit test\\results$", output, re.M):
        fail("run-tests.cmd did not say where the results are")


if __name__ == "__main__":
    main()
    print("kit checks passed" if not failures else f"{len(failures)} kit checks failed")
    sys.exit(1 if failures else 0)
