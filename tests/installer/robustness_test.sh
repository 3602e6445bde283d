#!/usr/bin/env bash
# What real machines do to an installation, under Wine in the prefix
# WINEPREFIX: a file held with delete sharing or a running launcher during an
# upgrade and an uninstall, a file locked after others were placed, leftovers
# of a cut-off run, a full drive, two setups at once, one setup waiting for
# another, and an installation moved with /D=. After each, either the new
# installation is whole or the earlier one is, exactly as it was: exe,
# uninstaller and the one entry all for the same version and folder.
set -euo pipefail
usage="usage: robustness_test.sh OLDER_DIR SETUP_EXE PACKED_EXE HOLDER_EXE PRODUCT_FACTS"
work=${1:?$usage} # build_older.sh's WORK_DIR
setup=${2:?$usage}
packed=${3:?$usage}
holder=${4:?$usage}
FACTS=${5:?$usage}
source "$(dirname "$0")/wine_env.sh"
version=$(fact version)
older_build "$work"
start_prefix
uninstaller_of() { echo "$1/uninstall.exe"; }

clean_slate() {
    run reg delete "$uninstall_key" /f
    rm -rf "$install_dir" "$WINEPREFIX/drive_c/A" "$WINEPREFIX/drive_c/B"
}

# Whether the folder $1 holds the whole installation of version $2 with the
# exe $3, named by the one entry (as $4, by default the folder's path on
# drive C:); says what differs.
whole() {
    local folder=$1 shown where windows=${4:-$(windows_path "$1")}
    shown=$(entry_values | sed -n 's/^DisplayVersion=//p')
    where=$(entry_values | sed -n 's/^InstallLocation=//p')
    [ "$shown" = "$2" ] || { echo "the entry shows version '$shown', not $2"; return 1; }
    [ "$where" = "$windows" ] || { echo "the entry names '$where', not $folder"; return 1; }
    cmp -s "$3" "$folder/$exe_name" || { echo "$folder/$exe_name is not the exe of $2"; return 1; }
    cmp -s "$WINEPREFIX/uninstall-$2.exe" "$folder/uninstall.exe" || { echo "$folder/uninstall.exe is not that of $2"; return 1; }
}
expect_whole() { # $1: the case, then whole's arguments
    local why
    why=$(whole "${@:2}") || fail "$1: $why"
}

# Every file in the folder $1 with its SHA-256, one a line: the same text
# before and after means the same names and bytes.
folder_state() {
    (cd "$1" && find . -type f -exec sha256sum {} + | sort -k2)
}

# Starts holder.exe in the background holding $2 as $1 (file, run, mutex);
# release_hold lets go and waits for it.
signal="$WINEPREFIX/drive_c/holder.signal"
hold() {
    rm -f "$signal"
    "${runner[@]}" "$holder" "$1" "$2" 'C:\holder.signal' </dev/null >"$WINEPREFIX/holder.log" 2>&1 &
    holder_pid=$!
    local waited=0
    while [ ! -e "$signal" ]; do
        kill -0 "$holder_pid" 2>/dev/null || { echo "FAIL: holder.exe could not hold $2"; exit 1; }
        waited=$((waited + 1))
        [ "$waited" -lt 600 ] || { echo "FAIL: holder.exe did not start"; exit 1; }
        sleep 0.05
    done
}
release_hold() {
    rm -f "$signal"
    wait "$holder_pid" || true
}

exe_win=$(windows_path "$install_dir")'\'"$exe_name"
log="$(users_folder)/Temp/$setup_log"

# The uninstaller each version writes, for whole() to compare with.
for each in "$old_setup:$older" "$setup:$version"; do
    clean_slate
    run "${each%:*}" /S
    cp "$install_dir/uninstall.exe" "$WINEPREFIX/uninstall-${each##*:}.exe"
done

echo "== upgrade while a reader holds the exe with delete sharing, while the launcher runs, and while it is locked (at ${SECONDS} s)"
# A file that cannot even be renamed: the upgrade fails, the older
# installation stays exactly as it was.
clean_slate
run "$old_setup" /S
entry=$(entry_values)
hold lock "$exe_win"
run "$setup" /S
release_hold
[ "$status" -eq $((exit_failed % 256)) ] || fail "upgrade, exe locked: setup.exe exited with $status, not $((exit_failed % 256))"
expect_whole "upgrade, exe locked" "$install_dir" "$older" "$old_exe"
[ "$(entry_values)" = "$entry" ] || fail "upgrade, exe locked: the entry changed"
[ "$(ls -A "$install_dir" | sort | tr '\n' ' ')" = "$installed_files" ] ||
    fail "upgrade, exe locked: the folder holds $(ls -A "$install_dir" | tr '\n' ' ')"
for how in file run; do
    clean_slate
    run "$old_setup" /S
    hold "$how" "$exe_win"
    run "$setup" /S
    [ "$status" -eq 0 ] || fail "upgrade, exe held ($how): setup.exe exited with $status"
    expect_whole "upgrade, exe held ($how), while held" "$install_dir" "$version" "$packed"
    release_hold
    expect_whole "upgrade, exe held ($how), once let go" "$install_dir" "$version" "$packed"
done
# The running image stays aside until the next run or the uninstaller.
uninstall_in_place
[ "$status" -eq 0 ] || fail "uninstalling after an upgrade over a running launcher exited with $status"
[ "$(ls -A "$install_dir" 2>/dev/null)" = uninstall.exe ] ||
    fail "the uninstaller left more than itself: $(ls -A "$install_dir" | tr '\n' ' ')"

echo "== upgrade while a later file is locked: the files placed before it go back (at ${SECONDS} s)"
# Each file is placed in turn, the earlier one renamed aside. When the
# uninstaller or the notices cannot be moved, the exe (and the uninstaller)
# already stand new: the failure must rename the older ones back, or the
# clean-up deletes them under their aside names and the entry names an
# installation without its exe.
for held in uninstall.exe THIRD-PARTY-NOTICES.txt; do
    clean_slate
    run "$old_setup" /S
    entry=$(entry_values)
    before=$(folder_state "$install_dir")
    hold lock "$(windows_path "$install_dir")\\$held"
    rm -f "$log"
    run "$setup" /S
    release_hold
    [ "$status" -eq $((exit_failed % 256)) ] || fail "upgrade, $held locked: setup.exe exited with $status, not $((exit_failed % 256))"
    expect_whole "upgrade, $held locked" "$install_dir" "$older" "$old_exe"
    [ "$(entry_values)" = "$entry" ] || fail "upgrade, $held locked: the entry changed"
    after=$(folder_state "$install_dir")
    [ "$after" = "$before" ] ||
        fail "upgrade, $held locked: the folder is not as it was: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]' | tr '\n' ' ')"
    # The administrator's line: the code, and the file that stopped the run.
    iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null | grep -qF "Not installed (exit code 1603): $(windows_path "$install_dir")\\$held cannot be moved aside" ||
        fail "upgrade, $held locked: the log does not name the file: $(iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null)"
    iconv -f UTF-16 -t UTF-8 "$log" | tr -d '\r' | grep -vE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [^ ]' &&
        fail "upgrade, $held locked: log lines without their date and time"
done

echo "== leftovers of a cut-off run go, in a first install and in an upgrade (at ${SECONDS} s)"
# A run cut off (power lost, killed) leaves new files under temporary names
# and earlier ones aside; a name an earlier run passed over leaves a higher
# number. The next run clears them all before it places anything.
leftovers=("$exe_name.new" uninstall.exe.new THIRD-PARTY-NOTICES.txt.new
    "$exe_name.old3" uninstall.exe.old0 THIRD-PARTY-NOTICES.txt.old9)
for over in nothing older; do
    clean_slate
    [ "$over" = older ] && run "$old_setup" /S
    mkdir -p "$install_dir"
    for name in "${leftovers[@]}"; do
        echo "left by a cut-off run" >"$install_dir/$name"
    done
    run "$setup" /S
    [ "$status" -eq 0 ] || fail "leftovers, over $over: setup.exe exited with $status"
    expect_whole "leftovers, over $over" "$install_dir" "$version" "$packed"
    [ "$(ls -A "$install_dir" | sort | tr '\n' ' ')" = "$installed_files" ] ||
        fail "leftovers, over $over: the folder holds $(ls -A "$install_dir" | tr '\n' ' ')"
done

echo "== uninstall while a reader holds the exe with delete sharing: removed, entry gone (at ${SECONDS} s)"
clean_slate
run "$setup" /S
hold file "$exe_win"
uninstall_in_place
[ "$status" -eq 0 ] || fail "uninstall, exe held with delete sharing: exited with $status"
[ -z "$(entry_values)" ] || fail "uninstall, exe held with delete sharing: the entry is still there"
release_hold
[ -e "$install_dir/$exe_name" ] && fail "uninstall, exe held with delete sharing: the exe came back"

echo "== uninstall while the launcher runs: refused with 1603, the installation whole (at ${SECONDS} s)"
clean_slate
run "$setup" /S
hold run "$exe_win"
uninstall_in_place
[ "$status" -eq $((exit_failed % 256)) ] || fail "uninstall while the launcher runs exited with $status, not $((exit_failed % 256))"
release_hold
expect_whole "uninstall while the launcher runs" "$install_dir" "$version" "$packed"
clean_slate

echo "== one at a time: a second setup waits for the first, or gives up with 1618 (at ${SECONDS} s)"
# The lock is let go only once setup.exe is at it: its first System call
# (the one before the lock) has unpacked the System plugin into its
# temporary folder. Until then nothing may be logged or installed; after, it
# goes on. However slow Wine is to start setup.exe, the lock is held as long
# after that.
temp="$(users_folder)/Temp"
rm -rf "$temp"/ns*.tmp "$log"
hold mutex "$setup_lock"
"${runner[@]}" "$setup" /S </dev/null >/dev/null 2>&1 &
waiting=$!
deadline=$((SECONDS + 60))
until compgen -G "$temp/ns*.tmp/System.dll" >/dev/null; do
    kill -0 "$waiting" 2>/dev/null || break
    [ "$SECONDS" -lt "$deadline" ] || { fail "setup.exe did not come to its lock within 60 s"; break; }
    sleep 0.05
done
sleep 3 # the lock held, setup.exe at it
kill -0 "$waiting" 2>/dev/null || fail "setup.exe ended while another held the lock"
[ -e "$log" ] && fail "setup.exe went on while another held the lock: $(iconv -f UTF-16 -t UTF-8 "$log")"
[ -e "$install_dir" ] && fail "setup.exe installed while another held the lock"
release_hold
status=0
wait "$waiting" || status=$?
[ "$status" -eq 0 ] || fail "a setup that waited for another exited with $status"
expect_whole "after waiting" "$install_dir" "$version" "$packed"
entry=$(entry_values)
hold mutex "$setup_lock"
run "$setup" /S
release_hold
[ "$status" -eq $((exit_already_running % 256)) ] || fail "a setup that could not wait exited with $status, not $((exit_already_running % 256))"
[ "$(entry_values)" = "$entry" ] || fail "a setup that gave up changed the entry"
hold mutex "$setup_lock"
uninstall_in_place
release_hold
[ "$status" -eq $((exit_already_running % 256)) ] || fail "an uninstaller that could not wait exited with $status, not $((exit_already_running % 256))"
expect_whole "an uninstaller that gave up" "$install_dir" "$version" "$packed"

echo "== two silent setups at once, fresh and over an installation (at ${SECONDS} s)"
rounds=${ROBUSTNESS_ROUNDS:-8} # enough to show two unguarded setups colliding
for round in $(seq 1 $rounds); do
    for over in nothing older; do
        clean_slate
        [ "$over" = older ] && run "$old_setup" /S
        "${runner[@]}" "$setup" /S </dev/null >/dev/null 2>&1 &
        first=$!
        sleep "0.0$((RANDOM % 46))"
        "${runner[@]}" "$setup" /S </dev/null >/dev/null 2>&1 &
        second=$!
        first_status=0 second_status=0
        wait "$first" || first_status=$?
        wait "$second" || second_status=$?
        wineserver -w
        why=$(whole "$install_dir" "$version" "$packed") ||
            fail "round $round over $over: exits $first_status and $second_status, yet $why"
        [ "$first_status" -eq 0 ] && [ "$second_status" -eq 0 ] ||
            fail "round $round over $over: exits $first_status and $second_status"
        [ "$(ls -A "$install_dir" | sort | tr '\n' ' ')" = "$installed_files" ] ||
            fail "round $round over $over: the folder holds $(ls -A "$install_dir" | tr '\n' ' ')"
    done
done

echo "== a moved installation: /D= another folder takes it, the old one is left empty (at ${SECONDS} s)"
clean_slate
mkdir -p "$WINEPREFIX/drive_c/A"
run "$old_setup" /S '/D=C:\A'
expect_whole "installed in A" "$WINEPREFIX/drive_c/A" "$older" "$old_exe"
touch "$WINEPREFIX/drive_c/A/notes.txt"
cp "$WINEPREFIX/drive_c/A/uninstall.exe" "$WINEPREFIX/drive_c/old-uninstall.exe"
run "$setup" /S '/D=C:\B'
[ "$status" -eq 0 ] || fail "moving the installation exited with $status"
expect_whole "moved to B" "$WINEPREFIX/drive_c/B" "$version" "$packed"
[ "$(ls -A "$WINEPREFIX/drive_c/A")" = notes.txt ] ||
    fail "the old folder should keep only the user's file: $(ls -A "$WINEPREFIX/drive_c/A" | tr '\n' ' ')"
echo "== an upgrade without /D= stays in the folder the entry names (at ${SECONDS} s)"
run "$setup" /S
expect_whole "upgrade after the move" "$WINEPREFIX/drive_c/B" "$version" "$packed"
[ -e "$install_dir" ] && fail "an upgrade without /D= installed into the default folder"
echo "== an uninstaller left in the old folder removes its own files, not the live entry (at ${SECONDS} s)"
mv "$WINEPREFIX/drive_c/old-uninstall.exe" "$WINEPREFIX/drive_c/A/uninstall.exe"
cp "$old_exe" "$WINEPREFIX/drive_c/A/$exe_name"
printf '@"C:\\A\\uninstall.exe" /S _?=C:\\A\r\n@exit %%ERRORLEVEL%%\r\n' >"$WINEPREFIX/drive_c/old.bat"
run cmd /c 'C:\old.bat'
[ "$status" -eq 0 ] || fail "the old folder's uninstaller exited with $status"
[ -e "$WINEPREFIX/drive_c/A/$exe_name" ] && fail "the old folder's uninstaller left its exe"
expect_whole "after the old folder's uninstaller" "$WINEPREFIX/drive_c/B" "$version" "$packed"
rm -f "$WINEPREFIX/drive_c/old.bat"
clean_slate

echo "== a full drive: a first install and an upgrade fail with 1603 and change nothing (at ${SECONDS} s)"
drive="$WINEPREFIX/full-drive"
mkdir -p "$drive"
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: mounting a small drive needs root"
elif ! mount -t tmpfs -o size=1m tmpfs "$drive"; then
    # A container's root, as in CI's Debian container, may not mount.
    echo "SKIP: this root may not mount a small drive"
else
    trap 'umount "$drive" 2>/dev/null || true; rm -f "$WINEPREFIX/dosdevices/q:"; wineserver -k 2>/dev/null || true; rm -f "$run_log"' EXIT
    ln -sfn "$drive" "$WINEPREFIX/dosdevices/q:"
    fill() { dd if=/dev/zero of="$drive/filler" bs=4k >/dev/null 2>&1 || true; }
    # A first install, with an entry left behind by a lost installation.
    run reg add "$uninstall_key" /v InstallLocation /d 'Q:\Lost' /f
    run reg add "$uninstall_key" /v DisplayVersion /d "$version" /f
    fill
    run "$setup" /S '/D=Q:\Fresh'
    [ "$status" -eq $((exit_failed % 256)) ] || fail "a first install on a full drive exited with $status, not $((exit_failed % 256))"
    [ -e "$drive/Fresh" ] && fail "a first install on a full drive left its folder: $(ls -A "$drive/Fresh" | tr '\n' ' ')"
    [ -z "$(entry_values)" ] || fail "a first install on a full drive left an entry with no installation behind it"
    rm -f "$drive/filler"
    # An upgrade.
    run "$old_setup" /S '/D=Q:\Kept'
    expect_whole "installed on the small drive" "$drive/Kept" "$older" "$old_exe" 'Q:\Kept'
    entry=$(entry_values)
    fill
    run "$setup" /S
    [ "$status" -eq $((exit_failed % 256)) ] || fail "an upgrade on a full drive exited with $status, not $((exit_failed % 256))"
    expect_whole "an upgrade on a full drive" "$drive/Kept" "$older" "$old_exe" 'Q:\Kept'
    [ "$(entry_values)" = "$entry" ] || fail "an upgrade on a full drive changed the entry"
    [ "$(ls -A "$drive/Kept" | sort | tr '\n' ' ')" = "$installed_files" ] ||
        fail "an upgrade on a full drive left $(ls -A "$drive/Kept" | tr '\n' ' ')"
    rm -f "$drive/filler"
    clean_slate
fi

[ "$failures" -eq 0 ] && echo "robustness checks passed"
exit "$failures"
