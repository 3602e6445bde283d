#!/usr/bin/env python3
"""Checks what run-tests.cmd left after a run under Wine: its exit code, its
lines, results/summary.txt and every results/<suite>.xml.

Usage: check_kit_results.py PREFIX KIT_DIR OUTPUT STATUS
PREFIX is the Wine prefix, KIT_DIR the kit's folder in it, OUTPUT what
run-tests.cmd printed, STATUS its exit code.
"""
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


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.split("Usage: ")[1].splitlines()[0])
    prefix, kit_dir, output_file, status = sys.argv[1:5]
    results = os.path.join(kit_dir, "results")
    with open(output_file, encoding="utf-8", errors="replace") as f:
        output = f.read().replace("\r\n", "\n")
    if int(status) != 0:
        fail(f"run-tests.cmd exited with {status}, not 0")

    summary_path = os.path.join(results, "summary.txt")
    if not os.path.isfile(summary_path):
        fail(f"no {summary_path}")
        return
    with open(summary_path, encoding="utf-8") as f:
        summary = f.read()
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
