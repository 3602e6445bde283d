# Sourced by the installer tests: the Wine prefix they run in, the product's
# names and paths in it, and small checks. The caller sets
#   WINEPREFIX  a prefix of its own inside the build tree
#   FACTS       the build's product-facts.json (scripts/product/product.py),
#               which every name here comes from
#   runner      optional: the command that runs a Windows program (setarch -R wine,
#               as tests/e2e/run-under-wine.sh says why)
# and defines nothing else of these names.
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
: "${FACTS:?FACTS must name the product-facts.json of the build}"
# The value of KEY (a.b for a member) in the facts file FILE (FACTS by default).
fact() {
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../../scripts/product/product.py" fact "${2:-$FACTS}" "$1"
}
PRODUCT=$(fact name)
exe_name=$(fact exeName)
shortcut_file=$(fact shortcutFile)
setup_log=$(fact setupLog)
exit_failed=$(fact exitCodes.failed)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
[ -n "${runner+set}" ] || runner=(setarch -R wine)

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A Windows program; its exit status (cut to 8 bits) in $status, what it and
# the runner said in $run_log.
run_log=$(mktemp)
run() {
    status=0
    "${runner[@]}" "$@" </dev/null >"$run_log" 2>&1 || status=$?
}

# Sets the prefix up with real user folders and the paths below, and stops
# its server when the test ends.
start_prefix() {
    mkdir -p "$WINEPREFIX"
    trap 'wineserver -k 2>/dev/null || true; rm -f "$run_log"' EXIT
    run reg query 'HKCU\Software'
    make_user_folders_real
    set_paths
}

uninstall_key="HKCU\\$(fact uninstallKey)"
# What a whole installation's folder holds, as `ls -A | sort | tr '\n' ' '` shows it.
installed_files=$(printf '%s\n' "$exe_name" "$(fact notices)" "$(fact uninstaller)" | sort | tr '\n' ' ')

# The Windows user folder of the prefix's owner.
users_folder() {
    local owner
    owner=$(stat -c %U "$WINEPREFIX")
    [ "$owner" = root ] || [ -d "$WINEPREFIX/drive_c/users/$owner" ] || owner=$(id -un)
    echo "$WINEPREFIX/drive_c/users/$owner"
}

set_paths() {
    local home
    home=$(users_folder)
    # The facts' folders with backslashes, as Windows writes them.
    install_dir="$home/AppData/Local/$(fact installFolder | tr '\\' /)"
    programs=$(dirname "$install_dir")
    desktop="$home/$(fact shortcutFolders.desktop | tr '\\' /)"
    start_menu="$home/$(fact shortcutFolders.startMenu | tr '\\' /)"
}

# A new prefix's Desktop, Documents and the like are links to the Linux home:
# they become real, empty folders, so the tests write inside the prefix only.
make_user_folders_real() {
    local home link
    home=$(users_folder)
    for link in "$home"/*; do
        if [ -L "$link" ]; then
            rm "$link"
            mkdir "$link"
        fi
    done
}

# Every value of the uninstall entry as NAME=VALUE lines, sorted (nothing when
# there is no entry). Output goes through a file: services Wine starts would
# hold a pipe open.
entry_values() {
    local out
    out=$(mktemp)
    "${runner[@]}" reg query "$uninstall_key" </dev/null >"$out" 2>/dev/null || true
    tr -d '\r' <"$out" | sed -nE 's/^    ([^ ]+)    REG_[A-Z_]+    (.*)$/\1=\2/p' | sort
    rm -f "$out"
}

# The Windows form of a path inside the prefix's drive C.
windows_path() {
    local path=${1#"$WINEPREFIX/drive_c"}
    echo "C:${path//\//\\}"
}

# Runs the uninstaller in place with /S, so that its exit status is the real
# one (in $status); left alone it copies itself to a temporary folder and
# returns at once. NSIS wants "_?=" last and unquoted even with blanks in the
# folder, which a command line built from arguments cannot give: a batch
# file holds the line as written. In place, the uninstaller cannot delete
# itself.
uninstall_in_place() {
    local folder batch="$WINEPREFIX/drive_c/uninstall-in-place.bat"
    folder=$(windows_path "$install_dir")
    printf '@"%s\\uninstall.exe" /S _?=%s\r\n@exit %%ERRORLEVEL%%\r\n' "$folder" "$folder" >"$batch"
    run cmd /c 'C:\uninstall-in-place.bat'
    rm -f "$batch"
}

# What build_older.sh left in the folder $1: $older (its version), $old_setup
# and $old_exe (the exe that setup.exe packs); the test ends when it is
# missing or not older than the packed exe $packed.
older_build() {
    local old_facts="$1/src/build/windows/generated/product-facts.json"
    old_setup="$1/dist/$(fact releaseFiles.setup "$old_facts")"
    older=$(fact version "$old_facts")
    old_exe="$1/src/build/windows/installer/$(fact releaseFiles.exe "$old_facts")"
    [ -f "$old_setup" ] && [ -f "$old_exe" ] || { echo "FAIL: no older build in $1"; exit 1; }
    cmp -s "$old_exe" "$packed" && { echo "FAIL: the older exe equals the newer one"; exit 1; }
    return 0
}

# Wine's chain from rundll32 and url.dll to a browser (winebrowser) ends in a
# stand-in that appends the address it was given to $browser_record, so
# nothing opens outside the test and the test sees each address handed over.
record_browser_starts() {
    browser_stand_in="$WINEPREFIX/browser-stand-in.sh"
    browser_record="$WINEPREFIX/browser.record"
    printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$browser_record" >"$browser_stand_in"
    chmod +x "$browser_stand_in"
    run reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d "$browser_stand_in" /f
}

# Waits until the prefix's programs have ended (wineserver -w) and then until
# every stand-in they started has written its line: winebrowser starts the
# stand-in and ends without waiting for it, so the Wine session can be over
# while the address is still on its way to the record. A generous deadline.
browser_starts_done() {
    wineserver -w
    local deadline=$((SECONDS + 60))
    while pgrep -f "$browser_stand_in" >/dev/null; do
        [ "$SECONDS" -lt "$deadline" ] || { fail "the browser stand-in still runs after 60 s"; return; }
        sleep 0.05
    done
}
