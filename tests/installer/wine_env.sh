# Sourced by the installer tests: the Wine prefix they run in, the product's
# names and paths in it, and small checks. The caller sets
#   WINEPREFIX  a prefix of its own inside the build tree
#   PRODUCT     the product name (LAUNCHER_PRODUCT)
#   runner      optional: the command that runs a Windows program (wine)
# and defines nothing else of these names.
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
[ -n "${runner+set}" ] || runner=(wine)

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

run() { # a Windows program; its exit status (cut to 8 bits) in $status
    status=0
    "${runner[@]}" "$@" </dev/null >/dev/null 2>&1 || status=$?
}

# Sets the prefix up with real user folders and the paths below, and stops
# its server when the test ends.
start_prefix() {
    mkdir -p "$WINEPREFIX"
    trap 'wineserver -k 2>/dev/null || true' EXIT
    run reg query 'HKCU\Software'
    make_user_folders_real
    set_paths
}

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'"\\$PRODUCT"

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
    programs="$home/AppData/Local/Programs"
    install_dir="$programs/$PRODUCT"
    desktop="$home/Desktop"
    start_menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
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
