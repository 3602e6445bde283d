#!/usr/bin/env python3
"""Runs one step of scripts/sign.sh and ends everything it started.

The command runs in a session of its own, below this process, which is a
child subreaper (PR_SET_CHILD_SUBREAPER): whatever the command starts stays
below it, even a process that leaves the session or the process group, or
whose parent ends (a daemon). When the command exits, when SECONDS have
passed, when this process gets SIGINT, SIGTERM or SIGHUP, or when the script
that started it dies (PR_SET_PDEATHSIG), every process left below it gets
SIGTERM, and SIGKILL two seconds later; this process exits only when none is
left. Its standard input, output and error are the command's.

Exit status: the command's (128 + N when signal N ended it), 124 when the
time was up, 128 + N when signal N stopped this process.
Usage: sign_step.py SECONDS COMMAND [ARGUMENT...]
"""
import ctypes
import os
import signal
import sys
import time

PR_SET_PDEATHSIG = 1
PR_SET_CHILD_SUBREAPER = 36
GRACE_SECONDS = 2
STOPPING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def prctl(option, value):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(option, value, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), f"prctl({option})")


def descendants(root):
    """Every living process below root, by the parents /proc names now."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as source:
                stat = source.read()
        except OSError:
            continue  # it ended meanwhile
        # The name in parentheses may hold anything; state and parent follow.
        fields = stat.rsplit(b")", 1)[1].split()
        children.setdefault(int(fields[1]), []).append(int(entry))
    found, waiting = [], [root]
    while waiting:
        for child in children.get(waiting.pop(), []):
            found.append(child)
            waiting.append(child)
    return found


def reap():
    """Collects every child that ended; False once there is no child at all."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return False
        if pid == 0:
            return True


def end_everything():
    """Ends every process below this one and returns once none is left: an
    orphan below it comes to it, so no child and no descendant means none."""
    me = os.getpid()
    grace_ends = time.monotonic() + GRACE_SECONDS
    warned = set()
    while True:
        has_children = reap()
        left = descendants(me)
        if not left and not has_children:
            return
        late = time.monotonic() >= grace_ends
        for pid in left:
            if late or pid not in warned:
                try:
                    os.kill(pid, signal.SIGKILL if late else signal.SIGTERM)
                except ProcessLookupError:
                    pass
                warned.add(pid)
        time.sleep(0.02)


def main():
    limit = float(sys.argv[1])
    command = sys.argv[2:]
    stopped_by = []
    for number in STOPPING:
        signal.signal(number, lambda number, frame: stopped_by.append(number))
    parent = os.getppid()
    prctl(PR_SET_CHILD_SUBREAPER, 1)
    prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    if os.getppid() != parent:
        stopped_by.append(signal.SIGTERM)  # the script ended before the line above
    deadline = time.monotonic() + limit
    child = os.fork()
    if child == 0:
        try:
            # What Python or the shell set aside comes back for the command.
            for number in STOPPING + (signal.SIGPIPE, signal.SIGXFSZ):
                signal.signal(number, signal.SIG_DFL)
            os.setsid()
            os.execvp(command[0], command)
        except OSError as error:
            print(f"sign_step.py: cannot run {command[0]}: {error.strerror}", file=sys.stderr)
        os._exit(127)
    status = None
    while status is None and not stopped_by and time.monotonic() < deadline:
        pid, code = os.waitpid(child, os.WNOHANG)
        if pid:
            status = os.waitstatus_to_exitcode(code)
            status = 128 - status if status < 0 else status
        else:
            time.sleep(0.02)
    end_everything()
    if stopped_by:
        return 128 + stopped_by[0]
    return 124 if status is None else status


if __name__ == "__main__":
    sys.exit(main())
