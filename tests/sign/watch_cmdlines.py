#!/usr/bin/env python3
"""Watches the command line and the environment of every process on the
machine for secrets, as another user's `ps` would read command lines and as
anything the process starts, dumps or logs would carry its environment, until
FOLDER/stop appears.

The secrets come from the environment (WATCH_SECRETS, one a line), never from
this process's own command line. WATCH_CANARY names a text that a test puts on
a command line and in an environment on purpose: once both are seen,
FOLDER/canary is written, which proves the watch sees what it should.
An environment may hold a secret only in a process that is given it on
purpose: one whose own command line matches the regular expression
WATCH_ENV_ENTRY (the script a test hands the secret to), or whose command
line or an ancestor's matches WATCH_ENV_HOLDER (a signing command and what it
runs). Every other command line or environment that holds a secret is written
to FOLDER/leaks (the secrets blotted out); FOLDER/scans says how many passes
over /proc were made.
Usage: WATCH_SECRETS=... WATCH_CANARY=... watch_cmdlines.py FOLDER
"""
import os
import re
import sys

folder = sys.argv[1]
secrets = [line.encode() for line in os.environ["WATCH_SECRETS"].split("\n") if line]
canary = os.environ["WATCH_CANARY"].encode()
entry = re.compile(os.environ.get("WATCH_ENV_ENTRY") or "(?!)")
holder = re.compile(os.environ.get("WATCH_ENV_HOLDER") or "(?!)")
me = str(os.getpid())
seen = set()
leaks = set()
scans = 0


def read(pid, name):
    try:
        with open(f"/proc/{pid}/{name}", "rb") as source:
            return source.read()
    except OSError:
        return None  # it ended meanwhile


def shown(line):
    for secret in secrets:
        line = line.replace(secret, b"[secret]")
    return line.replace(b"\0", b" ").decode("utf-8", "replace")


# Each process's parent and command line as first seen, by its id and start
# time (ids come round again): a parent that ended since is still known by
# what it was.
known = {}


def remember(pid, command):
    stat = read(pid, "stat")
    if not stat:
        return None
    # The name in parentheses may hold spaces; the parent follows the state,
    # the start time is the 20th field after the name.
    fields = stat.rsplit(b")", 1)[1].split()
    started, ppid = int(fields[19]), fields[1].decode()
    lives = known.setdefault(pid, {})
    lives.setdefault(started, (ppid, command))
    return started


def parent_of(pid, started):
    """The parent's id and command line, and its start time."""
    ppid = known[pid][started][0]
    lives = [time for time in known.get(ppid, {}) if time <= started]
    if not lives:
        return None
    return ppid, max(lives)


def given_on_purpose(pid, started, command):
    if entry.search(shown(command)):
        return True
    for _ in range(64):
        if holder.search(shown(known[pid][started][1])):
            return True
        found = parent_of(pid, started)
        if found is None:
            return False
        pid, started = found
    return False


def note(text):
    if text not in leaks:
        leaks.add(text)
        with open(os.path.join(folder, "leaks"), "a", encoding="utf-8") as out:
            out.write(text + "\n")


with open(os.path.join(folder, "ready"), "w", encoding="ascii"):
    pass
while not os.path.exists(os.path.join(folder, "stop")):
    scans += 1
    # Every process of the pass is remembered before any is judged: ids come
    # round again, so a parent may come after its child in the listing.
    seen_now = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid == me:
            continue
        command = read(pid, "cmdline")
        environment = read(pid, "environ")
        # A process that ran another program between the two reads is seen
        # as it is on the next pass.
        if read(pid, "cmdline") != command:
            continue
        # A process between fork and exec, or ending, shows no command line
        # for a moment: the next pass sees it as it is.
        if not command or environment is None:
            continue
        started = remember(pid, command)
        if started is not None:
            seen_now.append((pid, started, command, environment))
    for pid, started, command, environment in seen_now:
        if any(secret in command for secret in secrets):
            note(f"command line of pid {pid}: {shown(command)}")
        if any(secret in environment for secret in secrets) and not given_on_purpose(pid, started, command):
            note(f"environment of pid {pid}: {shown(command)}")
        if canary in command:
            seen.add("command line")
        if canary in environment:
            seen.add("environment")
        if len(seen) == 2 and not os.path.exists(os.path.join(folder, "canary")):
            with open(os.path.join(folder, "canary"), "w", encoding="ascii"):
                pass
with open(os.path.join(folder, "scans"), "w", encoding="ascii") as out:
    out.write(f"{scans}\n")
