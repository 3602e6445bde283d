#!/usr/bin/env python3
"""The kit runner's verdicts, under Wine: the kit's own run-tests.cmd and
kit-runner.exe, with a stand-in (kit_standin.cpp) in place of every suite's
program, run once per way a suite can end. Each run must exit with 0 only
when every suite passed, say on the faulty suite's line and in summary.txt
why it failed, and still run every other suite.

The kit lies in a folder named with "&" and parentheses, and the run with
every suite passing is started as a double click starts it: cmd's command
line names the script in quotes (cmdcmdline, which Wine's cmd takes from the
environment), so run-tests.cmd must hand it over without breaking at the "&".

A double click gives the run a console of its own, and the runner then
waits for Enter at the end; so does a run started with other credentials
(CreateProcessWithLogonW always gives one), which /no-pause must end all
the same. Wine makes a console of its own only on an X display: on a
virtual one (Xvfb), the stand-in starts run-tests.cmd as Explorer does, once
with /no-pause, which must end, and once without, which must still wait.

Usage: kit_verdicts_test.py KIT.zip STANDIN.exe WORK_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

SUITES = ["launcher", "refusals", "installer", "bench", "real-browser"]
# The suite programs the stand-in replaces: every one the kit runs.
PROGRAMS = ["launcher-e2e.exe", "installer-e2e.exe", "kit-bench.exe"]
PASSED = "1 passed, 0 failed, 1 skipped"
KIT_FOLDER = "kit & (verdicts)"
LIMIT = 8  # seconds: the limit of the run that never ends; the other suites end well within it

# name, KIT_STANDIN, arguments, {suite: what its line must end with}
# The one run with plain wine: Linux's random address layout, which the
# runner names, with its fix, before anything else.
RANDOM_LAYOUT = "plain wine (Linux's random address layout)"
LAYOUT_HINT = ("Wine runs with Linux's random address layout", "setarch -R wine cmd /c run-tests.cmd")

SCENARIOS = [
    ("every suite passes", "", ["/real-browser"], {}),
    ("a case fails", "launcher=fail", [], {"launcher": "1 passed, 1 failed, 0 skipped"}),
    ("a suite crashes after its report", "refusals=crash", [],
     {"refusals": f"{PASSED}; FAILED: exited with code 0xC0000005 (a crash) after writing its report"}),
    ("a suite writes no report", "installer=noreport", [],
     {"installer": "0 passed, 0 failed, 0 skipped; FAILED: exited with code 0 and wrote no report"}),
    ("a suite runs no test", "bench=notests", [],
     {"bench": "0 passed, 0 failed, 0 skipped; FAILED: ran no tests"}),
    ("a suite runs past its time limit", "launcher=hang", [f"/suite-limit:{LIMIT}"],
     {"launcher": f"0 passed, 0 failed, 0 skipped; FAILED: did not end within its time limit of {LIMIT} s"}),
    (RANDOM_LAYOUT, "", [], {}),
]

# Wine with a fixed address layout, as the project's other Wine runs: with
# Linux's random one, a start now and then fails with error 1359.
WINE = ["setarch", "-R"]

failures = 0


def fail(message):
    global failures
    failures += 1
    print("FAIL: " + message)


def wine_environment(prefix):
    environment = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    for name in ("KIT_STANDIN", "cmdcmdline", "KIT_CMDLINE", "KIT_SCRIPT"):
        environment.pop(name, None)
    return environment


def make_kit(kit_zip, standin, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "bin"))
    with zipfile.ZipFile(kit_zip) as kit:
        for name in ("run-tests.cmd", "bin/kit-runner.exe"):
            with open(os.path.join(folder, *name.split("/")), "wb") as f:
                f.write(kit.read(name))
    for program in PROGRAMS:
        shutil.copyfile(standin, os.path.join(folder, "bin", program))


def check(name, standin_setting, arguments, faults, status, output, errors, summary, script):
    printed = {}
    for line in output.splitlines():
        match = re.match(r"(\S+) +(\d+ passed, .*|not run: .*|FAILED: .*)$", line)
        if match and match.group(1) in SUITES:
            printed[match.group(1)] = match.group(2)
    if list(printed) != SUITES:
        fail(f"{name}: run-tests.cmd printed the suites {list(printed)}, not {SUITES}")
    for suite in SUITES:
        if suite == "real-browser" and "/real-browser" not in arguments:
            wanted = "not run: run-tests.cmd /real-browser not given"
        else:
            wanted = faults.get(suite, PASSED)
        if printed.get(suite) != wanted:
            fail(f"{name}: the {suite} line says {printed.get(suite)!r}, not {wanted!r}")
        block = re.search(rf"^Suite {re.escape(suite)}: (.*)\n((?:  .*\n)*)", summary, re.M)
        told = block.group(1) if block else None
        if wanted.startswith("not run: "):
            wanted = f"not run ({wanted[len('not run: '):]})"
        if told != wanted:
            fail(f"{name}: summary.txt says of {suite} {told!r}, its line {wanted!r}")
        # A suite whose report was read hands on what its cases recorded.
        if block and wanted.startswith("1 passed"):
            if f"  standin.suite = {suite}\n" not in block.group(2):
                fail(f"{name}: summary.txt does not show what the {suite} suite recorded:\n{block.group(0)}")
            # The bench suite's launcher median reaches the real-browser
            # suite alone, for its timing verdict.
            cost = "2.5" if suite == "real-browser" else ""
            if f"  standin.launcher_cost = {cost}\n" not in block.group(2):
                fail(f"{name}: the {suite} suite was not handed the launcher's cost {cost!r}:\n"
                     f"{block.group(0)}")
        if block and suite in faults and "failed, " in wanted and "1 failed" in wanted:
            if "  failed  StandIn.Fails\n" not in block.group(2):
                fail(f"{name}: summary.txt does not name the failed case of {suite}")
    verdict = "FAILED" if faults else "PASSED"
    if not re.search(rf"^Result: {verdict}$", summary, re.M):
        fail(f"{name}: summary.txt does not end with Result: {verdict}")
    if (status == 0) != (not faults):
        fail(f"{name}: run-tests.cmd exited with {status}")
    if errors.strip():
        fail(f"{name}: run-tests.cmd wrote errors: {errors.strip()}")
    random = name == RANDOM_LAYOUT
    layout = "random" if random else "fixed"
    if not re.search(rf"^Under Wine: yes, Wine .*, {layout} address layout$", summary, re.M):
        fail(f"{name}: summary.txt does not say Wine runs with the {layout} address layout")
    first_lines = output.split("Work folder:")[0]
    if random and not all(hint in first_lines for hint in LAYOUT_HINT):
        fail(f"{name}: the first lines do not name the random layout and its fix: {first_lines!r}")
    if not random and LAYOUT_HINT[0] in output:
        fail(f"{name}: the runner names a random layout under setarch -R")
    if script:
        # The double click's line, as run-tests.cmd handed it on.
        seen = re.search(r"^  standin\.cmdline = (.*)$", summary, re.M)
        if not seen or seen.group(1) != script.replace('"', ""):
            fail(f"{name}: the suites saw cmd's line as {seen.group(1) if seen else None!r}, "
                 f"not {script.replace(chr(34), '')!r}")
    print(f"{name}: exit code {status}; " + "; ".join(f"{s}: {printed.get(s)}" for s in SUITES))


def start_xvfb(log_path):
    """Xvfb on a display number it picks itself; (process, DISPLAY)."""
    read_end, write_end = os.pipe()
    with open(log_path, "wb") as log:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log,
                                stderr=log)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        return None, None
    return xvfb, ":" + number


# How long a run may take to end, or to write its summary; and how long a
# run that has written it is then watched: one that does not wait for Enter
# ends at once after its summary.
CONSOLE_RUN_LIMIT = 120
STILL_WAITING_AFTER = 10


def wait_for_summary(run, summary, limit):
    """Until summary exists or the run ends, for at most limit seconds."""
    deadline = time.monotonic() + limit
    while run.poll() is None and not os.path.isfile(summary) and time.monotonic() < deadline:
        time.sleep(0.2)


def console_runs(kit_zip, standin, work, prefix):
    """run-tests.cmd in a console of its own, started as a double click."""
    xvfb, display = start_xvfb(os.path.join(work, "xvfb.log"))
    if not xvfb:
        fail("a console of its own: Xvfb did not start")
        return
    # The session keeps Linux's own layout on a display; the programs run
    # with the fixed one (see run-with-display.sh).
    environment = dict(wine_environment(prefix), DISPLAY=display, KIT_STANDIN="")
    subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL)
    try:
        subprocess.run(["wineboot", "-i"], env=environment, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        for n, (arguments, ends) in enumerate([(["/no-pause"], True), ([], False)]):
            name = "a console of its own, " + ("with /no-pause" if ends else "without /no-pause")
            folder = os.path.join(prefix, "drive_c", KIT_FOLDER, f"console-{n}")
            make_kit(kit_zip, standin, folder)
            # The stand-in's console starts cmd with the double click's line;
            # Wine's cmd takes cmdcmdline from the environment.
            script = f"C:\\{KIT_FOLDER}\\console-{n}\\run-tests.cmd"
            line = f'C:\\windows\\system32\\cmd.exe /c ""{script}" {" ".join(arguments)}"'
            helper = os.path.join(folder, "double-click.exe")
            shutil.copyfile(standin, helper)
            run = subprocess.Popen([*WINE, "wine", helper, "--double-click", script, *arguments],
                                   env=dict(environment, cmdcmdline=line), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            summary = os.path.join(folder, "results", "summary.txt")
            if not ends:
                wait_for_summary(run, summary, CONSOLE_RUN_LIMIT)
            try:
                status = run.wait(timeout=CONSOLE_RUN_LIMIT if ends else STILL_WAITING_AFTER)
            except subprocess.TimeoutExpired:
                status = None
            if ends and status != 0:
                fail(f"{name}: the run " + ("did not end within "
                     f"{CONSOLE_RUN_LIMIT} s: it waits for Enter" if status is None
                     else f"ended with {status}"))
            if not ends and status is not None:
                fail(f"{name}: the run ended ({status}) without Enter: it did not see a console "
                     "of its own and a double click's line, so the run with /no-pause shows nothing")
            if not os.path.isfile(summary):
                fail(f"{name}: no results/summary.txt")
            waited = f"{CONSOLE_RUN_LIMIT} s" if ends else f"{STILL_WAITING_AFTER} s after its summary"
            print(f"{name}: " + (f"still waiting for Enter {waited}" if status is None
                                 else f"ended with {status}"))
            if status is None:
                run.kill()
                run.wait()
    finally:
        subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL)
        xvfb.kill()
        xvfb.wait()


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("Usage: ")[1].splitlines()[0])
    kit_zip, standin, work = (os.path.abspath(a) for a in sys.argv[1:4])
    prefix = os.path.join(work, "prefix")
    environment = wine_environment(prefix)
    subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(prefix)
    # Wine's services start with the prefix and inherit the standard handles
    # of that first program: files, never a pipe this script would wait on.
    subprocess.run([*WINE, "wineboot", "-i"], env=environment, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    try:
        for n, (name, setting, arguments, faults) in enumerate(SCENARIOS):
            folder = os.path.join(prefix, "drive_c", KIT_FOLDER, str(n))
            make_kit(kit_zip, standin, folder)
            script = f"C:\\{KIT_FOLDER}\\{n}\\run-tests.cmd"
            run_environment = dict(environment, KIT_STANDIN=setting)
            double_click = None
            if n == 0:
                double_click = f'C:\\windows\\system32\\cmd.exe /c ""{script}" "'
                run_environment["cmdcmdline"] = double_click
            output_path = os.path.join(work, f"output-{n}.txt")
            errors_path = os.path.join(work, f"errors-{n}.txt")
            with open(output_path, "wb") as out, open(errors_path, "wb") as err:
                # A deadline far past the suites' own limits, for a runner
                # that never ends.
                wine = [*WINE, "wine"]
                if name == RANDOM_LAYOUT:
                    # Wine's processes take the layout of the session's
                    # first: the plain run starts a session of its own.
                    subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL)
                    wine = ["wine"]
                status = subprocess.run([*wine, script, *arguments], env=run_environment,
                                        stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                        timeout=300).returncode
            with open(output_path, encoding="utf-8", errors="replace") as f:
                output = f.read().replace("\r\n", "\n")
            with open(errors_path, encoding="utf-8", errors="replace") as f:
                errors = f.read()
            summary_path = os.path.join(folder, "results", "summary.txt")
            if not os.path.isfile(summary_path):
                fail(f"{name}: no results/summary.txt; run-tests.cmd printed:\n{output}{errors}")
                continue
            with open(summary_path, encoding="utf-8") as f:
                summary = f.read()
            check(name, setting, arguments, faults, status, output, errors, summary, double_click)
    finally:
        subprocess.run(["wineserver", "-k"], env=environment, stderr=subprocess.DEVNULL)
    console_runs(kit_zip, standin, work, prefix)
    print("verdict checks passed" if not failures else f"{failures} verdict checks failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
