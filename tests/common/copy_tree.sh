# Sourced by the tests that build a copy of the project: copy_tree SOURCE DEST
# copies the working tree's files as git sees them (tracked and untracked, not
# ignored ones, not build/), so the copy tests the code as it is now, not the
# last commit. A tracked file deleted in the working tree is left out. The
# copy is no git checkout: SOURCE_DATE_EPOCH (exported) keeps the source's
# commit time for it, which the copyright's year and the release files take.
copy_tree() {
    local source=$1 destination=$2
    if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
        SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
        export SOURCE_DATE_EPOCH
    fi
    mkdir -p "$destination"
    (cd "$source" && git ls-files -z --cached --others --exclude-standard --deduplicate |
        while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
        xargs -0 cp --parents -t "$destination")
}
