#!/usr/bin/env bash
# release.yml's own shell steps, read from the workflow and run here in order
# (workflow_steps.py), with stand-ins for what only GitHub has: the secrets,
# the variables and the runner's folders are given, apt-get does nothing, and
# gh records each call's arguments (and refuses a file that does not exist).
# Its build job runs here, then its publish job on the files the build's
# release artifact holds (the artifact's paths read from the workflow); the
# prove job between them calls windows-proof.yml (Windows only), and the workflows
# check holds publish to it.
# - Cases with a stand-in make that fills build/dist/ with files whose names
#   hold blanks, quotes, glob characters, a backslash, a line break, a CR and
#   a leading dash: the upload is exactly the files SHA256SUMS lists, and
#   SHA256SUMS; the build makes no call to gh; missing secrets stop the job in
#   its first step, naming them, and a manual run on a branch in its second,
#   before anything is installed; RELEASE_UNSIGNED=true builds without a
#   certificate; a make kit that rewrites a release file stops the build; a
#   name gh would read as a label (#) stops the upload.
# - A fork whose product's name has a blank, through a real `make release`,
#   signed with a throwaway certificate made by the shipping tutorial's
#   recipe: the upload is exactly its SHA256SUMS, each file signed with it.
#   (Its release files are named by fileName, Fabrikam-Notes, without the
#   blank: the names above are what shows the upload's quoting. Its make
#   test and make kit are recorded, not run: the release is what it shows.)
# Usage: workflow_steps_test.sh SOURCE_DIR
set -uo pipefail
source=${1:?usage: workflow_steps_test.sh SOURCE_DIR}
python=/usr/bin/python3
workflow=$source/.github/workflows/release.yml
scratch=$(mktemp -d)
# KEEP_SCRATCH=1 keeps the folder, to read each case's output.
if [ -n "${KEEP_SCRATCH:-}" ]; then echo "scratch: $scratch"; else trap 'rm -rf "$scratch"' EXIT; fi
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The steps' `git config --global` writes here, not to the account's file.
export HOME=$scratch/home
mkdir -p "$HOME"

# --- the stand-ins ------------------------------------------------------------------
bin=$scratch/bin
mkdir -p "$bin"
# Each call: one file in $STANDIN_LOG, its working folder and then its
# arguments, each ended by a NUL.
cat >"$bin/gh" <<'SH'
#!/usr/bin/env bash
set -uo pipefail
record=$STANDIN_LOG/$(date +%s%N)-gh
printf '%s\0' "$PWD" "$@" >"$record"
[ -n "${GH_TOKEN:-}" ] || { echo "gh: no GH_TOKEN" >&2; exit 4; }
case "$1 $2" in
"release view") [ -n "${STANDIN_RELEASE_EXISTS:-}" ] || { echo "release not found" >&2; exit 1; } ;;
"release download")
    # STANDIN_RELEASE_EXISTS: "empty", or the SHA256SUMS the release holds.
    output=""
    while [ $# -gt 0 ]; do
        case $1 in --output) output=$2; shift ;; esac
        shift
    done
    [ -n "$output" ] || { echo "gh: the stand-in takes --output" >&2; exit 2; }
    [ "$STANDIN_RELEASE_EXISTS" != empty ] || { echo "no assets match the file pattern" >&2; exit 1; }
    cp "$STANDIN_RELEASE_EXISTS" "$output" ;;
"release upload")
    # gh's own reading: flags until --, then the tag and the files.
    shift 3
    files_only=""
    while [ $# -gt 0 ]; do
        case $files_only$1 in
        --) files_only=yes ;;
        --repo | -R) shift ;;
        --clobber) ;;
        *) [ -f "$1" ] || { echo "gh: no such file: $1" >&2; exit 1; } ;;
        esac
        shift
    done ;;
esac
exit 0
SH
cat >"$bin/apt-get" <<'SH'
#!/usr/bin/env bash
printf '%s\0' "$PWD" "$@" >"$STANDIN_LOG/$(date +%s%N)-apt-get"
SH
# The stand-in make: records its arguments, whether it got SIGN_PASSWORD, and
# a copy of the certificate it was named. `make release` fills build/dist/
# from STANDIN_DIST and writes the product's facts the release names files
# by; `make kit` writes the kit where the workflow uploads it from, and with
# STANDIN_KIT_REWRITES=yes also rewrites setup.exe in build/dist/, as a kit
# that emptied the folder and built its own setup.exe once did.
mkdir -p "$scratch/standin-make"
cat >"$scratch/standin-make/make" <<'SH'
#!/usr/bin/env bash
set -uo pipefail
record=$STANDIN_LOG/$(date +%s%N)-make
printf '%s\0' "$PWD" "$@" >"$record"
printf '%s' "$1" >"$record.target"
case $1 in
release)
    for argument in "$@"; do
        case $argument in SIGN_CERT=*)
            cp "${argument#SIGN_CERT=}" "$record.cert"
            stat -c %a "${argument#SIGN_CERT=}" >"$record.cert-mode" ;;
        esac
    done
    printf '%s' "${SIGN_PASSWORD-(unset)}" >"$record.password"
    mkdir -p build/windows/generated
    cp -a "$STANDIN_DIST" build/dist
    printf '{"releaseFiles": {"setup": "%s", "exe": "%s", "kit": "%s"}}' "$STANDIN_SETUP" "$STANDIN_EXE" "$STANDIN_KIT" \
        >build/windows/generated/product-facts.json ;;
kit)
    mkdir -p "$KIT_DIR" && echo kit >"$KIT_DIR/$STANDIN_KIT"
    [ "${STANDIN_KIT_REWRITES:-}" != yes ] || echo unsigned >"build/dist/$STANDIN_SETUP" ;;
esac
SH
chmod +x "$bin/gh" "$bin/apt-get" "$scratch/standin-make/make"

# A throwaway code-signing certificate in a PKCS#12 file, made by the openssl
# commands of the shipping tutorial's recipe as written there (so the fork's
# signed release below proves the recipe's certificate passes the build's
# checks), and the secret as a maker pastes it from Windows: base64 in lines
# that end with CR LF.
password="secret-$RANDOM-$RANDOM"
mkdir -p "$scratch/recipe"
"$python" - "$source/docs/shipping.md" >"$scratch/recipe/make-cert.sh" <<'PY' || fail "docs/shipping.md has no openssl commands under 'Trying the signing'"
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = text[text.index("### Trying the signing"):]
block = re.search(r"^```\n(.*?)^```$", section, re.M | re.S).group(1).replace("\\\n", " ")
commands = [line for line in block.split("\n") if line.startswith("openssl ")]
assert len(commands) == 2, commands
print("\n".join(commands))
PY
(cd "$scratch/recipe" && SIGN_PASSWORD=$password bash -e make-cert.sh) >"$scratch/recipe/log" 2>&1 || {
    echo "FAIL: the shipping tutorial's openssl commands failed: $(cat "$scratch/recipe/log")"
    exit 1
}
cp "$scratch/recipe/acme-test.pfx" "$scratch/cert.p12"
cert_base64=$(base64 "$scratch/cert.p12" | sed 's/$/\r/')

# $1: the context file, $2: the workspace, $3: SIGN_CERT_BASE64, $4:
# SIGN_PASSWORD, $5: the variable RELEASE_UNSIGNED ("" for none), $6: the ref
# the run is on.
write_context() {
    mkdir -p "$2" "$2.temp"
    "$python" - "$@" <<'PY'
import json, sys
path, workspace, cert, password, unsigned, ref = sys.argv[1:]
secrets = {"GITHUB_TOKEN": "token-from-github"}
secrets.update({k: v for k, v in {"SIGN_CERT_BASE64": cert, "SIGN_PASSWORD": password}.items() if v})
json.dump({"github": {"repository": "fabrikam/notes", "ref": ref, "ref_name": ref.rsplit("/", 1)[-1],
                      "workspace": workspace, "event": {"repository": {"private": False}}},
           "secrets": secrets, "vars": {"RELEASE_UNSIGNED": unsigned} if unsigned else {},
           "runner": {"temp": f"{workspace}.temp"}}, open(path, "w"))
PY
}

# What the release artifact hands publish: the build's files as the
# workflow's upload of release-files names them (its paths, with the build's
# outputs put in; a "!" path left out), copied into the publish job's
# download folder. $1: the build's workspace, $2: the build's output
# (workflow_steps.py's), $3: the publish job's workspace.
hand_over() {
    "$python" - "$workflow" "$@" <<'PY'
import os, re, shutil, sys, yaml
workflow, built, out, publish = sys.argv[1:]
outputs = dict(line[len("output: "):].split("=", 1) for line in open(out, encoding="utf-8", errors="surrogateescape")
               .read().splitlines() if line.startswith("output: "))
jobs = yaml.safe_load(open(workflow, encoding="utf-8"))["jobs"]
def artifact(job, action, name):
    steps = [s for s in jobs[job]["steps"] if s.get("uses", "").startswith(f"actions/{action}@") and s["with"]["name"] == name]
    assert len(steps) == 1, f"{job} has {len(steps)} {action} steps for {name}"
    return steps[0]["with"]
def put_in(text):
    return re.sub(r"\$\{\{ steps\.names\.outputs\.(\w+) \}\}", lambda m: outputs[m.group(1)], text)
paths = [put_in(p) for p in artifact("build", "upload-artifact", "release-files")["path"].split("\n") if p]
included = [p for p in paths if not p.startswith("!")]
left_out = {os.path.normpath(os.path.join(built, p[1:])) for p in paths if p.startswith("!")}
assert len(included) == 1 and included[0].endswith("/"), included
folder = os.path.join(built, included[0])
target = os.path.join(publish, artifact("publish", "download-artifact", "release-files")["path"])
shutil.copytree(folder, target, ignore=lambda where, names: [n for n in names if os.path.join(where, n) in left_out])
PY
}

# Checks what the stand-ins recorded. $1: the log folder, $2: a file of the
# names the upload must take (NUL-ended), "" for no upload at all, $3: the
# calls wanted in order (gh's first two words, make, apt-get), blank-separated.
check_calls() {
    "$python" - "$@" <<'PY'
import glob, os, sys
log, expected_file, wanted = sys.argv[1], sys.argv[2], sys.argv[3].split()
calls = []
for record in sorted(glob.glob(os.path.join(log, "*"))):
    tool = os.path.basename(record).split("-", 1)[1]
    if tool in ("gh", "make", "apt-get"):
        cwd, *argv = open(record, "rb").read().decode("utf-8", "surrogateescape").split("\0")[:-1]
        calls.append((tool, cwd, argv))
said = [(f"gh {' '.join(argv[:2])}" if tool == "gh" else tool) for tool, _, argv in calls]
problems = []
wanted = [w.replace("_", " ") for w in wanted]
if said != wanted:
    problems.append(f"the calls were {said}, not {wanted}")
uploads = [(cwd, argv) for tool, cwd, argv in calls if tool == "gh" and argv[:2] == ["release", "upload"]]
if expected_file:
    expected = sorted(open(expected_file, "rb").read().decode("utf-8", "surrogateescape").split("\0")[:-1] + ["SHA256SUMS"])
    if len(uploads) != 1:
        problems.append(f"gh release upload was called {len(uploads)} times")
    for cwd, argv in uploads:
        if argv[2:6] != ["v2.3.4", "--repo", "fabrikam/notes", "--clobber"]:
            problems.append(f"gh release upload was called as {argv[:6]}")
            continue
        taken = sorted(argv[7:] if argv[6:7] == ["--"] else argv[6:])
        if taken != expected:
            problems.append(f"the upload took {taken}, not {expected}")
        missing = [name for name in taken if not os.path.isfile(os.path.join(cwd, name))]
        if missing:
            problems.append(f"the upload named files that do not exist: {missing}")
print("; ".join(problems))
sys.exit(1 if problems else 0)
PY
}

# --- the cases with a stand-in make --------------------------------------------------
# Names as a maker, a tool or a mistake might give them; beside them, files
# that word splitting or a glob would pick up, and one SHA256SUMS leaves out.
names=("Cafe Nordlys-2.0.1-setup.exe" "Kari's \"Cafe\".exe" "two  blanks .txt" "*" "[ab]?.txt" 'back\slash.txt'
    $'line\nbreak.txt' $'cr\rname.txt' "-dash.txt" "\$HOME.txt" "winget/manifests/c/Cafe Co/2.0.1/Cafe Co.yaml")
dist=$scratch/dist
mkdir -p "$dist/winget/manifests/c/Cafe Co/2.0.1"
for name in "${names[@]}" Cafe Nordlys-2.0.1-setup.exe a b.txt Cafe-2.0.1-windows-tests.zip; do
    printf '%s\n' "$name" >"$dist/$name"
done
(cd "$dist" && sha256sum -- "${names[@]}" >SHA256SUMS)
printf '%s\0' "${names[@]}" >"$scratch/names"
export STANDIN_SETUP="Cafe Nordlys-2.0.1-setup.exe" STANDIN_EXE="Cafe Nordlys.exe" STANDIN_KIT=Cafe-2.0.1-windows-tests.zip
grep -q '^\\' "$dist/SHA256SUMS" || fail "sha256sum escaped no name: the case shows nothing"
# A name gh would split at its "#" (its syntax for an asset's label).
hash_dist=$scratch/hash-dist
mkdir -p "$hash_dist"
echo x >"$hash_dist/Cafe #1.exe"
(cd "$hash_dist" && sha256sum -- "Cafe #1.exe" >SHA256SUMS)

# case | secrets set | RELEASE_UNSIGNED | a release made before ("empty", or the SHA256SUMS it
#   holds) | dist | ref | make kit rewrites |
#   the job that stops the run ("" for none) | calls, in order | text the run must print
build="apt-get apt-get make make make"
tag=refs/tags/v2.3.4
cases=(
    "signed|cert password|||$dist|$tag|||$build gh_release_view gh_release_create gh_release_upload|"
    "signed, a release made before without files|cert password||empty|$dist|$tag|||$build gh_release_view gh_release_download gh_release_upload|"
    "signed, a re-run after an upload cut short|cert password||$dist/SHA256SUMS|$dist|$tag|||$build gh_release_view gh_release_download gh_release_upload|"
    "signed, a release published before with other files|cert password||$hash_dist/SHA256SUMS|$dist|$tag||publish|$build gh_release_view gh_release_download|the release v2.3.4 already holds other files than this run's"
    "no secrets|||||$tag||build||set the repository secret(s) SIGN_CERT_BASE64 SIGN_PASSWORD ("
    "no password|cert||||$tag||build||set the repository secret(s) SIGN_PASSWORD ("
    "no certificate|password||||$tag||build||set the repository secret(s) SIGN_CERT_BASE64 ("
    "a manual run on a branch|cert password||||refs/heads/main||build||run the release workflow on a tag v<version> (Run workflow > Use workflow from > Tags), not on refs/heads/main"
    "unsigned by choice||true||$dist|$tag|||$build gh_release_view gh_release_create gh_release_upload|the variable RELEASE_UNSIGNED is true: the release files are not signed"
    "unsigned by choice, yet a secret set|password|true|||$tag||build||yet a signing secret is set"
    "make kit rewriting setup.exe|cert password|||$dist|$tag|yes|build|$build|Cafe Nordlys-2.0.1-setup.exe: FAILED"
    "a name with #|cert password|||$hash_dist|$tag||publish|$build|gh cannot upload a file whose name holds #: Cafe #1.exe"
)
number=0
for case in "${cases[@]}"; do
    IFS='|' read -r what secrets unsigned exists case_dist ref rewrites stops calls says <<<"$case"
    cert_secret="" password_secret=""
    [[ " $secrets " != *" cert "* ]] || cert_secret=$cert_base64
    [[ " $secrets " != *" password "* ]] || password_secret=$password
    number=$((number + 1))
    folder=$scratch/case-$number
    workspace=$folder/workspace
    out=$folder/out
    export STANDIN_LOG=$folder/log STANDIN_DIST=$case_dist STANDIN_RELEASE_EXISTS=$exists STANDIN_KIT_REWRITES=$rewrites
    mkdir -p "$STANDIN_LOG"
    write_context "$folder/context.json" "$workspace" "$cert_secret" "$password_secret" "$unsigned" "$ref"
    PATH=$scratch/standin-make:$bin:$PATH "$python" "$source/tests/release/workflow_steps.py" "$workflow" build \
        "$folder/context.json" >"$out" 2>&1
    status=$?
    if [ "$stops" = build ]; then
        [ "$status" -ne 0 ] || fail "$what: the build went to its end"
    elif [ "$status" -ne 0 ]; then
        fail "$what: the build failed: $(grep -v "^skipped " "$out" | tail -4)"
    else
        # A build that went to its end names setup.exe and the kit; publish
        # runs on what its release artifact holds, without the kit.
        grep -qxF "output: setup=$STANDIN_SETUP" "$out" || fail "$what: the build's outputs do not name $STANDIN_SETUP"
        grep -qxF "output: exe=$STANDIN_EXE" "$out" || fail "$what: the build's outputs do not name $STANDIN_EXE"
        grep -qxF "output: kit=$STANDIN_KIT" "$out" || fail "$what: the build's outputs do not name $STANDIN_KIT"
        write_context "$folder/publish-context.json" "$folder/publish" "" "" "$unsigned" "$ref"
        hand_over "$workspace" "$out" "$folder/publish" || fail "$what: the release artifact could not be made"
        [ ! -e "$folder/publish/release/$STANDIN_KIT" ] || fail "$what: the release artifact holds the kit"
        PATH=$bin:$PATH "$python" "$source/tests/release/workflow_steps.py" "$workflow" publish \
            "$folder/publish-context.json" >>"$out" 2>&1
        status=$?
        if [ "$stops" = publish ]; then
            [ "$status" -ne 0 ] || fail "$what: publish went to its end"
        else
            [ "$status" -eq 0 ] || fail "$what: publish failed: $(grep -v "^skipped " "$out" | tail -4)"
        fi
    fi
    # The upload when the run went to its end; otherwise none.
    if [ -z "$stops" ]; then
        report=$(check_calls "$STANDIN_LOG" "$scratch/names" "$calls" 2>&1) || fail "$what: $report"
    else
        report=$(check_calls "$STANDIN_LOG" "" "$calls" 2>&1) || fail "$what: $report"
    fi
    [ -z "$says" ] || grep -qF -- "$says" "$out" || fail "$what: the run did not say '$says': $(tail -5 "$out")"
    # A stop in the checks before the install: nothing after them ran.
    if [ -z "$calls" ] && grep -q '^run: Install' "$out"; then
        fail "$what: steps ran after the checks: $(grep '^run: ' "$out" | tr '\n' ';')"
    fi
    # What make release got: the certificate as the maker made it (CRs gone),
    # private, and removed after; the password in its environment; or,
    # unsigned by choice, no certificate at all.
    for record in "$STANDIN_LOG"/*-make; do
        [ -e "$record" ] || continue
        if [ "$(cat "$record.target")" != release ]; then
            [ ! -e "$record.cert" ] || fail "$what: make $(cat "$record.target") was named a certificate"
            continue
        fi
        if [ -n "$cert_secret" ]; then
            cmp -s "$record.cert" "$scratch/cert.p12" || fail "$what: make's SIGN_CERT is not the certificate the secret holds"
            [ "$(cat "$record.cert-mode")" = 600 ] || fail "$what: the certificate was mode $(cat "$record.cert-mode")"
            [ "$(cat "$record.password")" = "$password" ] || fail "$what: make did not get SIGN_PASSWORD"
        elif [ -e "$record.cert" ]; then
            fail "$what: make was named a certificate"
        fi
    done
    [ ! -e "$workspace.temp/signing.p12" ] || fail "$what: the certificate was left in RUNNER_TEMP"
    grep -qF "$password" "$out" && fail "$what: the run printed SIGN_PASSWORD"
done

# --- a fork whose name has a blank, through a real make release ---------------------------
# shellcheck source=../common/copy_tree.sh
. "$source/tests/common/copy_tree.sh"
fork=$scratch/fork
copy_tree "$source" "$fork"
cat >"$fork/product.json" <<'JSON'
{
  "name": "Fabrikam Notes",
  "company": "Fabrikam Ltd",
  "host": "notes.fabrikam.example",
  "path": "/",
  "version": "2.3.4"
}
JSON
# The copy is no git checkout: the release takes the commit's time from here.
SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct)
export SOURCE_DATE_EPOCH
export STANDIN_LOG=$scratch/fork-log STANDIN_RELEASE_EXISTS=
mkdir -p "$STANDIN_LOG"
# make test and make kit are recorded, not run; make release is the real one.
mkdir -p "$scratch/fork-make"
cat >"$scratch/fork-make/make" <<'SH'
#!/usr/bin/env bash
printf '%s\0' "$PWD" "$@" >"$STANDIN_LOG/$(date +%s%N)-make"
case $1 in test | kit) exit 0 ;; esac
exec /usr/bin/make "$@"
SH
chmod +x "$scratch/fork-make/make"
write_context "$scratch/fork-context.json" "$fork" "$cert_base64" "$password" "" refs/tags/v2.3.4
PATH=$scratch/fork-make:$bin:$PATH "$python" "$source/tests/release/workflow_steps.py" "$workflow" build \
    "$scratch/fork-context.json" >"$scratch/fork.out" 2>&1 || {
    fail "the fork's build job failed: $(tail -20 "$scratch/fork.out")"
    exit "$failures"
}
write_context "$scratch/fork-publish-context.json" "$scratch/fork-publish" "" "" "" refs/tags/v2.3.4
hand_over "$fork" "$scratch/fork.out" "$scratch/fork-publish" || fail "the fork's release artifact could not be made"
PATH=$bin:$PATH "$python" "$source/tests/release/workflow_steps.py" "$workflow" publish \
    "$scratch/fork-publish-context.json" >>"$scratch/fork.out" 2>&1 || {
    fail "the fork's publish job failed: $(tail -20 "$scratch/fork.out")"
    exit "$failures"
}
# The names SHA256SUMS lists, read here on their own terms.
"$python" - "$fork/build/dist/SHA256SUMS" "$scratch/fork-names" <<'PY' || fail "the fork's SHA256SUMS cannot be read"
import sys
names = []
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    assert not line.startswith("\\"), line  # no name of this fork needs escaping
    names.append(line[66:])
open(sys.argv[2], "w", encoding="utf-8").write("".join(name + "\0" for name in names))
PY
report=$(check_calls "$STANDIN_LOG" "$scratch/fork-names" "$build gh_release_view gh_release_create gh_release_upload" 2>&1) ||
    fail "the fork: $report"
grep -qF "$password" "$scratch/fork.out" && fail "the fork's run printed SIGN_PASSWORD"
# Signed with the certificate the secret carried, the recipe's.
for key in exe setup; do
    file=$fork/build/dist/$("$python" -c 'import json, sys; print(json.load(open(sys.argv[1]))["releaseFiles"][sys.argv[2]])' \
        "$fork/build/windows/generated/product-facts.json" "$key")
    osslsigncode verify -CAfile "$scratch/recipe/acme-test.crt" -in "$file" 2>&1 | grep -qx "Signature verification: ok" ||
        fail "the fork's ${file##*/} is not signed with the recipe's certificate"
done

[ "$failures" -eq 0 ] && echo "release.yml's build and publish steps upload exactly what SHA256SUMS lists, and stop without the signing secrets"
exit "$failures"
