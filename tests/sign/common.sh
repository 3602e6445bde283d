# shellcheck shell=bash disable=SC2154,SC2034 # sourced: the test sets work and source, and reads what this sets
# Shared by the signing tests (sourced): a loopback time-stamp server, a
# SoftHSM token with a key made inside it, and a PKCS#12 file, all throwaway
# and all in the folder `work`, which each test names first and this empties;
# the secret (SIGN_PASSWORD) is made afresh; what was started is stopped on
# exit.
rm -rf "$work"
mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
trap stop_helpers EXIT
export SIGN_PASSWORD="pin-$RANDOM-$RANDOM-secret"
export SOFTHSM2_CONF=$work/softhsm2.conf
softhsm_module=/usr/lib/x86_64-linux-gnu/softhsm/libsofthsm2.so
token_label=launcher-test
key_uri="pkcs11:token=$token_label;object=signer;type=private"
helper_pids=()
python=${PYTHON3:-python3}

stop_helpers() {
    local pid
    for pid in "${helper_pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
    return 0
}

# Waits up to 30 s for a file to appear; says what it waited for otherwise.
wait_for_file() { # $1: the file, $2: what it means
    local deadline=$((SECONDS + 30))
    until [ -e "$1" ]; do
        [ $SECONDS -lt $deadline ] || { echo "FAIL: gave up waiting for $2"; return 1; }
        sleep 0.05
    done
}

# Sets tsa_url and tsa_cert.
start_tsa() {
    rm -rf "$work/tsa"
    mkdir -p "$work/tsa"
    # Started before the watch, it must not hold the secret.
    env -u SIGN_PASSWORD "$python" "$source/tests/sign/tsa_server.py" "$work/tsa" 2>"$work/tsa.log" &
    helper_pids+=($!)
    wait_for_file "$work/tsa/port" "the time-stamp server to listen" || { cat "$work/tsa.log"; exit 1; }
    tsa_url="http://127.0.0.1:$(cat "$work/tsa/port")"
    tsa_cert=$work/tsa/tsa.pem
}

# A token in $work/tokens with an RSA key generated inside it, and a
# certificate for that key (signer.pem) made by OpenSSL through the module:
# the key is never written out. The user PIN is SIGN_PASSWORD, the security
# officer's TOKEN_SO_PIN; pkcs11-tool and openssl read both from the
# environment (env:), never from their command lines.
make_token() {
    rm -rf "$work/tokens"
    mkdir -p "$work/tokens"
    printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" >"$SOFTHSM2_CONF"
    export TOKEN_SO_PIN="so-$RANDOM$RANDOM"
    local tool=(pkcs11-tool --module "$softhsm_module")
    "${tool[@]}" --init-token --label "$token_label" --so-pin env:TOKEN_SO_PIN >"$work/token.log" 2>&1 &&
        "${tool[@]}" --token-label "$token_label" --login --login-type so --so-pin env:TOKEN_SO_PIN \
            --init-pin --new-pin env:SIGN_PASSWORD >>"$work/token.log" 2>&1 &&
        "${tool[@]}" --token-label "$token_label" --login --pin env:SIGN_PASSWORD --keypairgen \
            --key-type rsa:2048 --id 01 --label signer >>"$work/token.log" 2>&1 ||
        { echo "FAIL: could not make the SoftHSM token"; cat "$work/token.log"; exit 1; }
    cat >"$work/openssl.cnf" <<CONFIG
openssl_conf = init
[init]
engines = engines
[engines]
pkcs11 = pkcs11
[pkcs11]
MODULE_PATH = $softhsm_module
[req]
distinguished_name = dn
[dn]
CONFIG
    OPENSSL_CONF=$work/openssl.cnf openssl req -new -x509 -engine pkcs11 -keyform engine -key "$key_uri" \
        -passin env:SIGN_PASSWORD -subj "/CN=Launcher Token Signer" -days 2 -sha256 \
        -addext basicConstraints=critical,CA:FALSE -addext extendedKeyUsage=codeSigning -out "$work/signer.pem" >>"$work/token.log" 2>&1 ||
        { echo "FAIL: could not make the token's certificate"; cat "$work/token.log"; exit 1; }
}

# A PKCS#12 file ($work/$1.pfx, certificate $work/$1.pem) with the password
# SIGN_PASSWORD; $2: extra openssl req options (the key usage).
make_pfx() {
    openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Launcher Test $1" \
        -addext basicConstraints=critical,CA:FALSE "${@:2}" \
        -keyout "$work/$1.key" -out "$work/$1.pem" -passout env:SIGN_PASSWORD >/dev/null 2>&1 &&
        openssl pkcs12 -export -inkey "$work/$1.key" -in "$work/$1.pem" -out "$work/$1.pfx" \
            -passin env:SIGN_PASSWORD -passout env:SIGN_PASSWORD >/dev/null 2>&1 ||
        { echo "FAIL: openssl could not make $1.pfx"; exit 1; }
}

# Verifies a signed file against a certificate and, with $3, its time stamp
# against that TSA certificate; prints osslsigncode's report on failure.
verifies() { # $1: file, $2: signer certificate, $3: optional TSA certificate
    local options=(-CAfile "$2") report
    [ -n "${3:-}" ] && options+=(-TSA-CAfile "$3")
    report=$(osslsigncode verify "${options[@]}" -in "$1" 2>&1)
    if ! grep -q "^Signature verification: ok" <<<"$report"; then
        printf '%s\n' "$report" | tail -15
        return 1
    fi
    if [ -n "${3:-}" ] && ! grep -q "^Timestamp Server Signature verification: ok" <<<"$report"; then
        printf '%s\n' "$report" | tail -15
        return 1
    fi
}

# Watches every process's command line and environment for SIGN_PASSWORD,
# and for the other secrets given ($@), from here to stop_watch, which fails
# the test if one showed. An environment may hold it only in a process the
# test gives it to: one whose command line matches watch_entry, or whose
# command line or an ancestor's matches watch_holder (regular expressions the
# test sets). From here on the test hands SIGN_PASSWORD out only on purpose:
# it is no longer exported. A canary put on a command line and in an
# environment on purpose must be seen first: a watch that sees nothing proves
# nothing.
start_watch() {
    rm -rf "$work/watch"
    mkdir -p "$work/watch"
    export -n SIGN_PASSWORD
    local canary="canary-$RANDOM$RANDOM" secrets
    secrets=$(printf '%s\n' "$SIGN_PASSWORD" "$@")
    WATCH_SECRETS=$secrets WATCH_CANARY=$canary WATCH_ENV_ENTRY=${watch_entry:-} WATCH_ENV_HOLDER=${watch_holder:-} \
        "$python" "$source/tests/sign/watch_cmdlines.py" "$work/watch" &
    helper_pids+=($!)
    watch_pid=$!
    wait_for_file "$work/watch/ready" "the watch to start" || exit 1
    WATCH_CANARY_HERE=$canary sh -c 'read -r line' "$canary" < <(wait_for_file "$work/watch/canary" \
        "the watch to see a command line and an environment" || kill "$watch_pid") || true
    [ -e "$work/watch/canary" ] || { echo "FAIL: the watch does not see command lines and environments"; exit 1; }
}

stop_watch() {
    touch "$work/watch/stop"
    wait "$watch_pid"
    if [ -s "$work/watch/leaks" ]; then
        echo "FAIL: a secret showed in these command lines or environments:"
        cat "$work/watch/leaks"
        failures=$((failures + 1))
    else
        echo "watched every command line and environment: $(cat "$work/watch/scans") passes over /proc, no secret out of place"
    fi
}

# Installs a signed setup.exe under Wine (in WINEPREFIX), checks that the exe
# and the uninstaller it installed verify, then uninstalls.
installed_files_verify() { # $1: setup.exe, $2: product, then verifies' certificates
    local setup=$1 product=$2 file
    shift 2
    export WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d"
    mkdir -p "$WINEPREFIX"
    setarch -R wineboot -i </dev/null >/dev/null 2>&1
    local installed="$WINEPREFIX/drive_c/signed-install"
    rm -rf "$installed"
    setarch -R wine "$setup" /S '/D=C:\signed-install' </dev/null >/dev/null 2>&1 || fail "the signed setup.exe failed"
    for file in "$product.exe" uninstall.exe; do
        verifies "$installed/$file" "$@" || fail "the installed $file is not signed as it should be: by $*"
    done
    setarch -R wine "$installed/uninstall.exe" /S </dev/null >/dev/null 2>&1
    wineserver -w
    wineserver -k 2>/dev/null || true
}
