#!/usr/bin/env python3
"""Files that must not pass the signature check, each made here from a good
signature: time stamps that are forged, bytes that no signature covers,
attributes that carry what the signer did not sign, certificates Windows
refuses, weak digests and files cut short. Each is refused by
scripts/check_signature.py for its own reason, in one line: the table says
which words that line must hold. Two good files pass, so the check is seen
to accept what it should.
Usage: crafted_test.py EXE SOURCE_DIR WORK_DIR
"""
import datetime
import hashlib
import os
import re
import secrets
import shutil
import subprocess
import sys
import time

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.serialization import pkcs12
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import der  # noqa: E402 (next to this file)

exe, source, work = sys.argv[1:4]
work = os.path.join(work, "crafted")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
password = secrets.token_hex(12)  # throwaway; osslsigncode reads it from a pipe
now = datetime.datetime.now(datetime.timezone.utc)
helpers = []


def path(name):
    return os.path.join(work, name)


def read(name):
    with open(name, "rb") as source:
        return source.read()


def write(name, data):
    with open(path(name), "wb") as out:
        out.write(data)
    return path(name)


def start_tsa(mode):
    """A loopback time-stamp server; its URL and its certificate's file."""
    folder = path(f"tsa-{mode}")
    helpers.append(subprocess.Popen([sys.executable, os.path.join(source, "tests/sign/tsa_server.py"), folder, mode],
                                    stderr=subprocess.DEVNULL))
    for _ in range(600):
        if os.path.exists(os.path.join(folder, "port")):
            break
        time.sleep(0.05)
    return f"http://127.0.0.1:{read(os.path.join(folder, 'port')).decode().strip()}", os.path.join(folder, "tsa.pem")


def certificate(subject, key, *, issuer=None, usage=(ExtendedKeyUsageOID.CODE_SIGNING,), critical=False,
                ca=False, key_usage=None, valid=(now - datetime.timedelta(days=1), now + datetime.timedelta(days=2))):
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)])
    builder = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
               .serial_number(x509.random_serial_number()).not_valid_before(valid[0]).not_valid_after(valid[1])
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
               .add_extension(x509.ExtendedKeyUsage(list(usage)), critical=critical))
    if key_usage:
        flags = dict.fromkeys(["digital_signature", "content_commitment", "key_encipherment", "data_encipherment",
                               "key_agreement", "key_cert_sign", "crl_sign", "encipher_only", "decipher_only"], False)
        flags.update({flag: True for flag in key_usage})
        builder = builder.add_extension(x509.KeyUsage(**flags), critical=True)
    return builder.sign(issuer or key, hashes.SHA256())


def rsa_key(bits=2048):
    if bits >= 1024:
        return rsa.generate_private_key(public_exponent=65537, key_size=bits)
    # cryptography makes no keys this small; OpenSSL still does.
    pem = subprocess.run(["openssl", "genrsa", str(bits)], check=True, capture_output=True).stdout
    return serialization.load_pem_private_key(pem, None)


def identity(name, key=None, **options):
    """A PKCS#12 file for a signer made to order; its path, certificate, key."""
    key = key or rsa_key()
    made = certificate(f"Crafted {name}", key, **options)
    with open(path(f"{name}.pfx"), "wb") as out:
        out.write(pkcs12.serialize_key_and_certificates(
            name.encode(), key, made, None, serialization.BestAvailableEncryption(password.encode())))
    return path(f"{name}.pfx"), made, key


def osslsigncode(*arguments):
    result = subprocess.run(["osslsigncode", *arguments, "-readpass", "/dev/stdin"] if "-pkcs12" in arguments
                            else ["osslsigncode", *arguments], input=password.encode(), capture_output=True)
    if result.returncode != 0:
        raise RuntimeError(f"osslsigncode {arguments[0]} failed: {result.stdout.decode()[-300:]}")


def sign(name, pfx, *, tsa=None, digest="sha256", unsigned=exe, description="Launcher Test"):
    out = path(f"{name}.exe")
    osslsigncode("sign", "-pkcs12", pfx, "-h", digest, "-n", description,
                 *(["-ts", tsa] if tsa else []), "-in", unsigned, "-out", out)
    return out


def encrypted_digest(children):
    return next(child for child in children if child.tag == 0x04).content


def with_unsigned(data, *attributes):
    """The file with its signer's unsigned attributes replaced."""
    blob = der.edit_signer(der.signature(data), lambda children: [
        c.encoded for c in der.unsigned_attributes(children)[0]] + ([der.tlv(0xA1, b"".join(attributes))]
                                                                   if attributes else []))
    return der.with_table(data, der.win_certificate(blob))


def stamp_attribute(data):
    return der.unsigned_attributes(der.signer_parts(der.signature(data)))[1].children()[0].encoded


def made_token(data, signer, certificates, when=None):
    """A token over the file's signature, made here and signed by signer."""
    imprint = hashlib.sha256(encrypted_digest(der.signer_parts(der.signature(data)))).digest()
    info = der.tst_info(when or datetime.datetime.now(datetime.timezone.utc), imprint)
    return der.signed_data(der.OID_TST_INFO, info, certificates, signer)


def resigned_with_sha1(data, key):
    """The signature made again over its attributes with SHA-1, the file
    digest left SHA-256."""
    blob = der.signature(data)
    parts = der.Node(blob).children()[1].children()[0].children()
    indirect = parts[2].children()[1].children()[0]

    def edit(children):
        signed = der.Node(children[3].encoded)
        attributes = []
        for item in signed.children():
            kind = item.children()[0]
            if kind.encoded == der.oid(der.OID_MESSAGE_DIGEST):
                item = der.Node(der.attribute(der.OID_MESSAGE_DIGEST,
                                              der.octets(hashlib.sha1(indirect.content).digest())))
            attributes.append(item.encoded)
        signed_set = der.tlv(0x31, b"".join(attributes))
        value = key.sign(signed_set, padding.PKCS1v15(), hashes.SHA1())
        kept = [children[0].encoded, children[1].encoded, der.algorithm("sha1"), b"\xa0" + signed_set[1:],
                children[4].encoded, der.octets(value)]
        return kept
    return der.with_table(data, der.win_certificate(der.edit_signer(blob, edit)))


failures = []
try:
    tsa_url, tsa_cert = start_tsa("genuine")
    rogue_url, rogue_cert = start_tsa("not-for-time-stamping")
    tsa_folder = os.path.dirname(tsa_cert)
    tsa_certificate = x509.load_pem_x509_certificate(read(tsa_cert))
    tsa_key = serialization.load_pem_private_key(read(os.path.join(tsa_folder, "tsa-key.pem")), None)
    maker_pfx, _, maker_key = identity("maker")
    other_pfx = identity("other")[0]
    # A good signature whose DER leaves padding to fill: the description's
    # length moves the DER's.
    for extra in range(8):
        good = sign("good", maker_pfx, tsa=tsa_url, description="Launcher Test" + "." * extra)
        data = read(good)
        blob = der.signature(data)
        if len(blob) % 8:
            break
        os.remove(good)
    other_blob = der.signature(read(sign("other", other_pfx)))
    stamp = stamp_attribute(data)
    pad = -len(blob) % 8
    # A TSA certificate whose time-stamping usage is not critical, and a
    # trust file holding it with the loopback server's.
    lax_key = rsa_key()
    lax = certificate("Crafted lax TSA", lax_key, usage=(ExtendedKeyUsageOID.TIME_STAMPING,))
    anchors = write("anchors.pem", read(tsa_cert) + lax.public_bytes(serialization.Encoding.PEM))
    made_good = made_token(data, (tsa_certificate, tsa_key), [tsa_certificate])
    forged = made_good[:-1] + bytes([made_good[-1] ^ 1])
    edited = re.sub(rb"\x18\x0f\d{4}", b"\x18\x0f2001", data[len(data) - len(blob) - pad:], count=1)
    unauthenticated = path("blob.exe")
    osslsigncode("add", "-addUnauthenticatedBlob", "-in", good, "-out", unauthenticated)
    osslsigncode("sign", "-nest", "-pkcs12", other_pfx, "-h", "sha256", "-in", good, "-out", path("nested.exe"))
    ec_key = ec.generate_private_key(ec.SECP192R1())
    old = (datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc),
           datetime.datetime(2021, 1, 1, tzinfo=datetime.timezone.utc))

    # name, the file, what the refusal says (a regular expression; None: it
    # passes), and the options when they are not the usual ones.
    usual = ["--unsigned", exe, "--tsa-cafile", anchors, "--timestamp"]
    cases = [
        ("good", good, None),
        ("good-stamp-made-here", write("made.exe", with_unsigned(data, der.attribute(
            der.OID_RFC3161_TIMESTAMP, made_good))), None),
        # Time stamps
        ("stamp-no-signer-1999", write("1999.exe", with_unsigned(data, der.attribute(der.OID_RFC3161_TIMESTAMP,
            made_token(data, None, [], datetime.datetime(1999, 1, 1))))), "time stamp has 0 signers, not one"),
        ("stamp-time-edited", write("edited.exe", data[:len(data) - len(blob) - pad] + edited),
         "time stamp's signed attributes do not cover what it signs"),
        ("stamp-signature-forged", write("forged-stamp.exe", with_unsigned(data, der.attribute(
            der.OID_RFC3161_TIMESTAMP, forged))), "time stamp does not verify with its certificate's public key"),
        ("stamp-email-protection", sign("rogue", maker_pfx, tsa=rogue_url), "is not for time stamping",
         ["--unsigned", exe, "--tsa-cafile", rogue_cert]),
        ("stamp-usage-not-critical", write("lax.exe", with_unsigned(data, der.attribute(
            der.OID_RFC3161_TIMESTAMP, made_token(data, (lax, lax_key), [lax])))),
         "does not mark its time-stamping usage critical"),
        ("stamp-untrusted", good, "does not chain to a trusted time-stamp authority", ["--unsigned", exe]),
        ("stamp-over-other-signature", write("borrowed.exe", with_unsigned(data, stamp_attribute(
            read(sign("donor", other_pfx, tsa=tsa_url))))), "time stamp was made over some other signature"),
        # One signature and nothing else
        ("data-after-der", write("after.exe", der.with_table(data, der.win_certificate(
            blob, b"unsigned" + bytes(pad)))), r"holds \d+ bytes after the signature's DER"),
        ("second-win-certificate", write("second.exe", der.with_table(
            data, der.win_certificate(blob) + der.win_certificate(other_blob))), "second WIN_CERTIFICATE"),
        ("padding-not-zero", write("padding.exe", der.with_table(data, der.win_certificate(blob, b"\x01" * pad))),
         "padding after the signature is not zero"),
        ("dwlength-not-table-size", write("dwlength.exe", der.with_table(data, der.win_certificate(blob) + bytes(8))),
         r"dwLength \(\d+\) is not the table's size"),
        ("table-not-at-end", write("end.exe", data + bytes(16)), "certificate table is not at the end of the file"),
        ("nested-signature", path("nested.exe"), "a second signature nested in this one"),
        ("unauthenticated-blob", unauthenticated, "an unauthenticated blob"),
        ("unknown-attribute", write("unknown.exe", with_unsigned(data, stamp, der.attribute(
            "1.3.6.1.4.1.55555.9", der.octets(b"a payload nobody signed")))),
         r"an attribute this check does not know \(1\.3\.6\.1\.4\.1\.55555\.9\)"),
        ("older-countersignature", write("counter.exe", with_unsigned(data, der.attribute(
            "1.2.840.113549.1.9.6", der.seq(der.integer(1))))), "older Authenticode kind"),
        ("two-stamps", write("two.exe", with_unsigned(data, stamp, stamp)), "more than one time stamp"),
        # The signer's certificate
        ("expired-fresh-stamp", sign("expired", identity("expired", valid=old)[0], tsa=tsa_url),
         "was not valid at .* when it signed"),
        ("expired-no-stamp", sign("expired-now", identity("expired-now", valid=old)[0]),
         "was not valid at .* when it signed", ["--unsigned", exe]),
        ("ca-signer", sign("ca", identity("ca", ca=True)[0], tsa=tsa_url), "is a CA certificate"),
        ("no-digital-signature", sign("encipher", identity("encipher", key_usage=["key_encipherment"])[0],
                                      tsa=tsa_url), "key usage without digitalSignature"),
        ("rsa-512", sign("rsa512", identity("rsa512", rsa_key(512))[0], tsa=tsa_url),
         "RSA key has 512 bits: at least 2048"),
        ("ec-p192", sign("p192", identity("p192", ec_key)[0], tsa=tsa_url), "EC key is on secp192r1"),
        ("sha1-file-digest", sign("sha1", maker_pfx, digest="sha1", tsa=tsa_url), "file digest uses SHA1"),
        ("sha1-signature", write("sha1-signature.exe", resigned_with_sha1(data, maker_key)),
         "the signature uses SHA1", ["--unsigned", exe]),
        # Files cut short or garbled
        ("cut-in-dos-header", write("cut-dos.exe", data[:0x30]), "not a PE file"),
        ("cut-in-table", write("cut-table.exe", data[:-100]), "cut short: its certificate table ends at"),
        ("pe-header-far", write("far.exe", data[:0x3C] + b"\xff\xff\xff\x7f" + data[0x40:]), "not a PE file"),
        ("garbled-signature", write("garbled.exe", data[:-len(blob) - pad + 200] + b"\xff" * 64
                                    + data[-len(blob) - pad + 264:]), "garbled|DER|cut short"),
    ]
    for case in cases:
        name, signed, expected = case[:3]
        options = case[3] if len(case) > 3 else usual
        result = subprocess.run([sys.executable, os.path.join(source, "scripts/check_signature.py"), signed, *options],
                                capture_output=True, text=True)
        said = (result.stdout + result.stderr).strip()
        if expected is None:
            if result.returncode != 0:
                failures.append(f"{name}: refused: {said}")
        elif result.returncode != 1:
            failures.append(f"{name}: not refused (exit {result.returncode}): {said}")
        elif "\n" in said or "Traceback" in said:
            failures.append(f"{name}: the refusal is not one line: {said}")
        elif not re.search(expected, said):
            failures.append(f"{name}: refused, but not saying '{expected}': {said}")
        else:
            print(f"{name}: {said.split(': ', 1)[1]}")
finally:
    for helper in helpers:
        helper.kill()
        helper.wait()
for failure in failures:
    print(f"FAIL: {failure}")
if not failures:
    print("crafted signature checks passed")
sys.exit(1 if failures else 0)
