#!/usr/bin/env bash
# run-as-user.sh PREFIX PROGRAM [ARGS...]
#
# Runs `wine PROGRAM ARGS` in the Wine prefix PREFIX as an ordinary Linux
# account, so that Wine refuses what Linux refuses: a read-only file, a folder
# that takes no new entry, a folder that cannot be entered. Root reads and
# writes everything, so a test of a refusal run as root proves nothing.
#
# Run as root (as CI does), it creates the account wine-tester when missing,
# hands it the prefix folder (created when missing) and runs Wine as that
# account, with HOME set to PREFIX/home: the prefix's Desktop, Documents and
# the like lead there, so that runs in other prefixes at the same time (other
# tests, other build trees) share no file of the account's. Run as anyone
# else, it runs Wine as that user, in that user's HOME. The exit status is
# Wine's, that is the program's cut to 8 bits.
#
# The program and its folder must be readable and executable by the account
# (a build tree of mode 755 is); folders above them that it cannot pass get an
# access entry letting it through. Everything a test writes must lie in folders
# the account owns: inside the prefix, Wine's temporary folder is
# C:\users\wine-tester\AppData\Local\Temp, which belongs to it.
#
# Wine runs with a fixed address layout (setarch -R), as in run-under-wine.sh:
# with Linux's random one, a start sometimes fails with error 1359.
set -euo pipefail

if [ "$#" -lt 2 ]; then
    echo "usage: $0 PREFIX PROGRAM [ARGS...]" >&2
    exit 2
fi
prefix=$1
shift
account=wine-tester

if [ "$(id -u)" -ne 0 ]; then
    mkdir -p "$prefix"
    prefix=$(cd "$prefix" && pwd)
    export WINEPREFIX=$prefix WINEDEBUG=-all
    # The first program of a session starts Wine's services, which inherit its
    # standard handles: they must not be a pipe the caller reads.
    setarch -R wineboot -i </dev/null >/dev/null 2>&1
    exec setarch -R wine "$@"
fi

if ! id -u "$account" >/dev/null 2>&1; then
    useradd -m "$account"
fi
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
# Wine runs only in a prefix its user owns. A prefix left by a run as root
# changes hands whole; an owned one is left as it is.
if [ "$(stat -c %U "$prefix")" != "$account" ] ||
    [ -n "$(find "$prefix" -not -user "$account" -print -quit)" ]; then
    chown -R "$account:" "$prefix"
fi

# The account reaches the prefix and the program only through folders it may
# enter. A build tree below a private folder (a clone in root's home, say)
# gets an entry for the account alone on each folder above it that it cannot
# pass: search only, no listing, nobody else.
grant_passage() {
    local folder
    folder=$(dirname "$(realpath -s -- "$1")")
    while [ "$folder" != / ]; do
        if ! runuser -u "$account" -- test -x "$folder" && command -v setfacl >/dev/null; then
            setfacl -m "u:$account:x" "$folder"
        fi
        folder=$(dirname "$folder")
    done
}
grant_passage "$prefix"
[ -e "$1" ] && grant_passage "$1"
if ! runuser -u "$account" -- test -w "$prefix" ||
    { [ -e "$1" ] && ! runuser -u "$account" -- test -r "$1"; }; then
    echo "$0: $account cannot reach $prefix or $1: every folder above them must let it pass (mode 755, or setfacl from the acl package)" >&2
    exit 2
fi
home=$prefix/home
runuser -u "$account" -- mkdir -p "$home"

as_account=(runuser -u "$account" -- env HOME="$home" USER="$account" LOGNAME="$account"
    WINEPREFIX="$prefix" WINEDEBUG=-all setarch -R)
# The account may not be able to enter the caller's current folder (root's
# home is private); Wine would then start its programs elsewhere anyway.
if ! runuser -u "$account" -- test -x . 2>/dev/null; then
    if [ -e "$1" ]; then
        program=$(realpath -s -- "$1")
        shift
        set -- "$program" "$@"
    fi
    cd "$home"
fi
"${as_account[@]}" wineboot -i </dev/null >/dev/null 2>&1
exec "${as_account[@]}" wine "$@"
