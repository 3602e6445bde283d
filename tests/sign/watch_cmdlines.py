#!/usr/bin/env python3
"""Watches the command line of every process on the machine for secrets,
as another user's `ps` would read them, until FOLDER/stop appears.

The secrets come from the environment (WATCH_SECRETS, one a line), never from
this process's own command line. WATCH_CANARY names a text that a test puts on a
command line on purpose: the first time it is seen, FOLDER/canary is written,
which proves the watch sees what it should. Every command line that holds a
secret is written to FOLDER/leaks (with the secrets blotted out); FOLDER/scans
says how many passes over /proc were made.
Usage: WATCH_SECRETS=... WATCH_CANARY=... watch_cmdlines.py FOLDER
"""
import os
import sys

folder = sys.argv[1]
secrets = [line.encode() for line in os.environ["WATCH_SECRETS"].split("\n") if line]
canary = os.environ["WATCH_CANARY"].encode()
me = str(os.getpid())
seen_canary = False
leaks = set()
scans = 0
with open(os.path.join(folder, "ready"), "w", encoding="ascii"):
    pass
while not os.path.exists(os.path.join(folder, "stop")):
    scans += 1
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid == me:
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as source:
                line = source.read()
        except OSError:
            continue  # it ended meanwhile
        if any(secret in line for secret in secrets):
            for secret in secrets:
                line = line.replace(secret, b"[secret]")
            shown = line.replace(b"\0", b" ").decode("utf-8", "replace")
            if shown not in leaks:
                leaks.add(shown)
                with open(os.path.join(folder, "leaks"), "a", encoding="utf-8") as out:
                    out.write(f"pid {pid}: {shown}\n")
        if not seen_canary and canary in line:
            seen_canary = True
            with open(os.path.join(folder, "canary"), "w", encoding="ascii"):
                pass
with open(os.path.join(folder, "scans"), "w", encoding="ascii") as out:
    out.write(f"{scans}\n")
