#!/usr/bin/env bash
# Stands in for a signing service's client in the signing tests, run as
# SIGN_COMMAND: `fake_signer.sh BEHAVIOUR IN OUT`. It signs with the PKCS#12
# file FAKE_SIGNER_PFX (password SIGN_PASSWORD, through a pipe) when it signs.
#   signs       signs IN into OUT, as a service would
#   signs-stamped  signs IN into OUT, time-stamped by FAKE_SIGNER_TSA
#   fails       says why and exits 3
#   copies      copies IN to OUT unsigned and exits 0
#   nothing     writes nothing and exits 0
#   other-file  signs a file that differs from IN in one byte
#   tampers     signs IN, then changes one byte of OUT
#   forges      signs IN, then changes the signature's last byte: the digest
#               is the file's, the signature over it is not the key's
#   borrows-stamp  signs IN, then gives the signature the time stamp of the
#               file FAKE_SIGNER_STAMPED, which was made over another one
#   changes-in  changes one byte of IN, then signs it
#   links-out   signs IN into a file elsewhere (FAKE_SIGNER_ELSEWHERE) and
#               leaves OUT a symbolic link to it
#   blob        signs IN with an unauthenticated blob beside the signature,
#               which osslsigncode verify does not mind
#   leaves-daemon  signs IN, and leaves a daemon in a session of its own that
#               holds OUT open and writes its process id to FAKE_SIGNER_PIDS;
#               it overwrites OUT once FAKE_SIGNER_GO appears
#   hands-out   signs IN, and hands OUT's name to a service already running
#               (the folder FAKE_SIGNER_SERVICE: the name goes to its file
#               request, and it answers with the file held), as a client of
#               a signing agent may; the paths it got go to FAKE_SIGNER_PATHS
#   prints-password  prints SIGN_PASSWORD on stdout and stderr, then signs
#   traces      signs under `set -x`, so the shell prints the password
#   hangs       writes its process id, and that of a child in a session of its
#               own, to FAKE_SIGNER_PIDS and never ends
set -euo pipefail
behaviour=$1 in=$2 out=$3
sign() { # $1: in, $2: out, then more of osslsigncode's options
    printf '%s' "$SIGN_PASSWORD" |
        osslsigncode sign -pkcs12 "$FAKE_SIGNER_PFX" -readpass /dev/stdin -h sha256 "${@:3}" -in "$1" -out "$2" >/dev/null
}
flip() { # $1: file, $2: offset of the byte to change
    local byte
    byte=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')
    printf '%b' "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
case $behaviour in
signs) sign "$in" "$out" ;;
signs-stamped) sign "$in" "$out" -ts "$FAKE_SIGNER_TSA" ;;
fails)
    echo "signing service: the request was refused" >&2
    exit 3
    ;;
copies) cp "$in" "$out" ;;
nothing) ;;
other-file)
    cp "$in" "$out.other"
    flip "$out.other" 100 # in the DOS stub's message
    sign "$out.other" "$out"
    rm -f "$out.other"
    ;;
tampers)
    sign "$in" "$out"
    flip "$out" 1024
    ;;
forges)
    sign "$in" "$out"
    # The certificate table's directory entry (PE32+) says where the
    # signature is; without a time stamp its DER ends with the signature value.
    end=$(python3 - "$out" "$(dirname "$0")/../../scripts" <<'PYTHON'
import sys
sys.path.insert(0, sys.argv[2])
import pe_file
data = open(sys.argv[1], "rb").read()
start = pe_file.PE(data).directory(pe_file.CERTIFICATE_TABLE)[0] + 8  # past the WIN_CERTIFICATE header
count = data[start + 1] & 0x7F  # the SignedData's DER length, in long form
print(start + 2 + count + int.from_bytes(data[start + 2:start + 2 + count], "big") - 1)
PYTHON
    )
    flip "$out" "$end"
    ;;
borrows-stamp)
    sign "$in" "$out.own"
    python3 "$(dirname "$0")/graft_stamp.py" "$FAKE_SIGNER_STAMPED" "$out.own" "$out"
    rm -f "$out.own"
    ;;
changes-in)
    flip "$in" 100
    sign "$in" "$out"
    ;;
links-out)
    sign "$in" "$FAKE_SIGNER_ELSEWHERE"
    ln -s "$FAKE_SIGNER_ELSEWHERE" "$out"
    ;;
blob) sign "$in" "$out" -addUnauthenticatedBlob ;;
leaves-daemon)
    sign "$in" "$out"
    # shellcheck disable=SC2016 # the script expands its own arguments
    env -u SIGN_PASSWORD setsid sh -c 'exec 3<>"$1"; echo $$ >>"$2"
        until [ -e "$3" ]; do sleep 0.05; done; head -c 4096 /dev/zero >&3' daemon \
        "$out" "$FAKE_SIGNER_PIDS" "$FAKE_SIGNER_GO" </dev/null >/dev/null 2>&1 &
    until [ -s "$FAKE_SIGNER_PIDS" ]; do sleep 0.05; done
    ;;
hands-out)
    sign "$in" "$out"
    printf '%s\n%s\n' "$in" "$out" >"$FAKE_SIGNER_PATHS"
    printf '%s' "$out" >"$FAKE_SIGNER_SERVICE/request.part"
    mv "$FAKE_SIGNER_SERVICE/request.part" "$FAKE_SIGNER_SERVICE/request"
    until [ -e "$FAKE_SIGNER_SERVICE/held" ]; do sleep 0.05; done
    ;;
prints-password)
    echo "signing service: logging in with $SIGN_PASSWORD"
    echo "signing service: password $SIGN_PASSWORD accepted" >&2
    sign "$in" "$out"
    ;;
traces)
    set -x
    sign "$in" "$out"
    ;;
hangs)
    echo $$ >>"$FAKE_SIGNER_PIDS"
    setsid sleep 1000 &
    echo $! >>"$FAKE_SIGNER_PIDS"
    wait
    ;;
*)
    echo "fake_signer.sh: unknown behaviour $behaviour" >&2
    exit 2
    ;;
esac
