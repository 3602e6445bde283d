"""test_times.py SECONDS REPORT.xml...: the end of `make test`'s output.

Prints the run's wall time (SECONDS, from the make recipe's start) and the
five slowest tests of the JUnit reports ctest wrote (--output-junit), each
with its time and the build tree it ran in. A test that ran more than once
(REPEAT) shows its slowest run. A report that is missing (its ctest did not
run) is left out.
"""
import os
import sys
import xml.etree.ElementTree as ET

SHOWN = 5


def main():
    seconds = int(sys.argv[1])
    slowest = {}
    for report in sys.argv[2:]:
        if not os.path.exists(report):
            continue
        tree = os.path.basename(os.path.dirname(report))
        for case in ET.parse(report).iter("testcase"):
            key = (case.get("name"), tree)
            slowest[key] = max(slowest.get(key, 0.0), float(case.get("time") or 0))
    print(f"make test took {seconds // 60} min {seconds % 60} s; the slowest tests:")
    for (name, tree), time in sorted(slowest.items(), key=lambda item: -item[1])[:SHOWN]:
        print(f"  {time:8.1f} s  {name} ({tree})")


if __name__ == "__main__":
    main()
