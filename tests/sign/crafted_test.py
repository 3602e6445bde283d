#!/usr/bin/env python3
"""Files that must not pass the signature check, each made here from a good
signature plus one fault: time stamps that are forged, chains OpenSSL's
chain engine refuses (an issuer that is no CA or may not sign certificates,
a path longer than a CA allows), bytes that no signature covers (in the
certificate table, among the attributes, in the SignedData's fields, after
an element inside a wrapper, in algorithm parameters, in a longer encoding
than DER's), certificates Windows refuses, a signer other than the one
pinned, weak digests and files cut short. Each is refused by
scripts/check_signature.py for its own reason, in one line: the table says
which words that line must hold. The good files pass, so the check is seen
to accept what it should: one signed by osslsigncode, with and without the
signer pinned, one signed again here (as the faults that need a signature
over them are), one through a CA, one stamped through a TSA's CA, and one
whose certificates hold a decoy (the signer's issuer and serial number,
another key) before the signer's.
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


def certificate(subject, key, *, issued_by=None, usage=(ExtendedKeyUsageOID.CODE_SIGNING,), critical=False,
                ca=False, path_length=None, key_usage=None, extensions=(), serial=None,
                valid=(now - datetime.timedelta(days=1), now + datetime.timedelta(days=2))):
    """A certificate for key, self-signed or issued_by (certificate, key);
    extensions: more (extension, critical) pairs; usage () for none."""
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)])
    issuer, issuer_key = issued_by or (None, key)
    builder = (x509.CertificateBuilder().subject_name(name).issuer_name(issuer.subject if issuer else name)
               .public_key(key.public_key()).serial_number(serial or x509.random_serial_number())
               .not_valid_before(valid[0]).not_valid_after(valid[1])
               .add_extension(x509.BasicConstraints(ca=ca, path_length=path_length), critical=True))
    if usage:
        builder = builder.add_extension(x509.ExtendedKeyUsage(list(usage)), critical=critical)
    if key_usage:
        flags = dict.fromkeys(["digital_signature", "content_commitment", "key_encipherment", "data_encipherment",
                               "key_agreement", "key_cert_sign", "crl_sign", "encipher_only", "decipher_only"], False)
        flags.update({flag: True for flag in key_usage})
        builder = builder.add_extension(x509.KeyUsage(**flags), critical=True)
    for extension, is_critical in extensions:
        builder = builder.add_extension(extension, critical=is_critical)
    return builder.sign(issuer_key, hashes.SHA256())


def authority(subject, issued_by=None, **options):
    """A CA: its certificate and key (a root when issued_by is None)."""
    key = rsa_key()
    options.setdefault("key_usage", ["key_cert_sign", "crl_sign"])
    options.setdefault("usage", ())
    return certificate(subject, key, issued_by=issued_by, ca=True, **options), key


def tsa_identity(subject, issued_by):
    """A time-stamp authority's certificate and key, issued_by (certificate,
    key)."""
    key = rsa_key()
    return certificate(subject, key, issued_by=issued_by, usage=(ExtendedKeyUsageOID.TIME_STAMPING,),
                       critical=True), key


def pem(*certificates):
    return b"".join(c.public_bytes(serialization.Encoding.PEM) for c in certificates)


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


def chained(name, issuer, above, tsa, **options):
    """A file signed by a new maker that issuer (certificate, key) certified,
    osslsigncode embedding the chain: the maker's certificate, then above
    (the issuer and what is over it). Its path, and the chain's PEM file (as
    --signer takes it)."""
    key = rsa_key()
    made = certificate(f"Crafted {name}", key, issued_by=issuer, **options)
    chain = write(f"{name}-chain.pem", pem(made, *above))
    key_file = write(f"{name}-key.pem", key.private_bytes(serialization.Encoding.PEM,
                                                          serialization.PrivateFormat.PKCS8,
                                                          serialization.NoEncryption()))
    out = path(f"{name}.exe")
    osslsigncode("sign", "-certs", chain, "-key", key_file, "-h", "sha256", "-n", "Launcher Test", "-ts", tsa,
                 "-in", exe, "-out", out)
    return out, chain, made, key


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


def resigned(data, key, stamp_signer, *, indirect=None, digest="sha256", unordered=False):
    """The file's signature made again with key over its attributes and
    stamped again by stamp_signer (certificate, key): the
    SpcIndirectDataContent replaced by indirect (its DER) when given, the
    signer's digest (and the SignedData's) set to digest, the signed
    attributes out of DER's order when unordered. One fault, then, and
    everything else in order."""
    blob = der.signature(data)
    parts = der.signed_data_parts(blob)
    content_info = parts[2].children()
    indirect = indirect or content_info[1].children()[0].encoded
    signer = der.signer_parts(blob)
    attributes = []
    for item in der.Node(signer[3].encoded).children():
        if item.children()[0].encoded == der.oid(der.OID_MESSAGE_DIGEST):
            item = der.Node(der.attribute(der.OID_MESSAGE_DIGEST,
                                          der.octets(hashlib.new(digest, der.Node(indirect).content).digest())))
        attributes.append(item.encoded)
    signed_set = der.tlv(0x31, b"".join(sorted(attributes, reverse=True))) if unordered else der.set_of(*attributes)
    value = key.sign(signed_set, padding.PKCS1v15(), getattr(hashes, digest.upper())())
    info = der.seq(signer[0].encoded, signer[1].encoded, der.algorithm(digest), b"\xa0" + signed_set[1:],
                   signer[4].encoded, der.octets(value))
    blob = der.with_signed_data(blob, [parts[0].encoded, der.set_of(der.algorithm(digest)),
                                       der.seq(content_info[0].encoded, der.tlv(0xA0, indirect)),
                                       *[part.encoded for part in parts[3:-1]], der.set_of(info)])
    data = der.with_table(data, der.win_certificate(blob))
    return with_unsigned(data, der.attribute(der.OID_RFC3161_TIMESTAMP, made_token(data, stamp_signer,
                                                                                   [stamp_signer[0]])))


def with_signed_data(data, edit, after=b""):
    """The file with its SignedData's children passed through edit (from the
    list of children to the list of their new encodings)."""
    blob = der.signature(data)
    return der.with_table(data, der.win_certificate(der.with_signed_data(blob, edit(der.signed_data_parts(blob)),
                                                                         after)))


def with_signer_field(data, index, encoded):
    """The file with one of its SignerInfo's children replaced."""
    blob = der.edit_signer(der.signature(data), lambda children: [
        encoded if place == index else child.encoded for place, child in enumerate(children)])
    return der.with_table(data, der.win_certificate(blob))


def stamped_by(data, signer, certificates):
    """The file with its stamp replaced by one that signer (certificate, key)
    made, carrying certificates."""
    return with_unsigned(data, der.attribute(der.OID_RFC3161_TIMESTAMP, made_token(data, signer, certificates)))


failures = []
try:
    tsa_url, tsa_cert = start_tsa("genuine")
    rogue_url, rogue_cert = start_tsa("not-for-time-stamping")
    tsa_folder = os.path.dirname(tsa_cert)
    tsa_certificate = x509.load_pem_x509_certificate(read(tsa_cert))
    tsa_key = serialization.load_pem_private_key(read(os.path.join(tsa_folder, "tsa-key.pem")), None)
    loopback = (tsa_certificate, tsa_key)
    maker_pfx, maker, maker_key = identity("maker")
    maker_pem = write("maker.pem", pem(maker))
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
    # Time-stamp authorities under a root the trust file holds: one through a
    # CA, as real ones are; one under a TLS server's certificate (CA:FALSE),
    # as anyone with such a certificate's key could make; one a CA deeper
    # than its root's path length allows.
    root = authority("Crafted Root CA")
    stamp_ca = authority("Crafted TSA CA", issued_by=root)
    chained_tsa = tsa_identity("Crafted chained TSA", stamp_ca)
    tls_key = rsa_key()
    tls_server = certificate("Crafted TLS server", tls_key, issued_by=root, usage=(ExtendedKeyUsageOID.SERVER_AUTH,),
                             key_usage=["digital_signature", "key_encipherment"])
    tls_tsa = tsa_identity("Crafted TSA under a TLS server", (tls_server, tls_key))
    flat_root = authority("Crafted flat Root CA", path_length=0)
    deep_ca = authority("Crafted TSA CA too deep", issued_by=flat_root)
    deep_tsa = tsa_identity("Crafted TSA too deep", deep_ca)
    anchors = write("anchors.pem", read(tsa_cert) + pem(lax, root[0], flat_root[0]))
    # Makers certified through a CA under the root, each chain ending in it:
    # a good one, and one fault in each of the others.
    code_ca = authority("Crafted Code CA", issued_by=root)
    odd = x509.UnrecognizedExtension(x509.ObjectIdentifier("1.3.6.1.4.1.55555.7"), b"\x05\x00")
    chained_good, chain_pem, chained_maker, _ = chained("chained", code_ca, [code_ca[0], root[0]], tsa_url)
    no_cert_sign = authority("Crafted CA without keyCertSign", issued_by=root, key_usage=["digital_signature"])
    server_ca = authority("Crafted CA for servers", issued_by=root, usage=(ExtendedKeyUsageOID.SERVER_AUTH,))
    odd_ca = authority("Crafted CA with an odd extension", issued_by=root, extensions=[(odd, True)])
    # A decoy: the chained maker's issuer and serial number, another key. In
    # the certificates before the maker's, and in the chain --signer names,
    # it must not make the file fail; outside that chain it is one more
    # certificate, refused as that.
    decoy = certificate("Crafted decoy", rsa_key(), issued_by=code_ca, serial=chained_maker.serial_number)
    decoy_chain = write("decoy-chain.pem", pem(chained_maker, decoy, code_ca[0], root[0]))
    payload = secrets.token_bytes(2048)
    # A certificate whose extension's value is not DER (an integer longer
    # than it need be), the rest of it in order.
    loose_pfx = identity("loose", extensions=[(x509.UnrecognizedExtension(
        x509.ObjectIdentifier("1.3.6.1.4.1.55555.8"), b"\x02\x02\x00\x01"), False)])[0]
    maker_der = maker.public_bytes(serialization.Encoding.DER)
    # A TSTInfo with an element after its last field, in a token made here.
    info_surplus = der.seq(*[part.encoded for part in der.Node(der.tst_info(now, hashlib.sha256(
        encrypted_digest(der.signer_parts(blob))).digest())).children()], der.octets(payload))
    indirect = der.Node(der.signed_data_parts(blob)[2].children()[1].children()[0].encoded).children()
    made_good = made_token(data, loopback, [tsa_certificate])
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
    pinned = usual + ["--signer", maker_pem]
    cases = [
        ("good", good, None),
        ("good-pinned", good, None, pinned),
        ("good-signed-again", write("again.exe", resigned(data, maker_key, loopback)), None,
         pinned),
        ("good-chain", chained_good, None, usual + ["--signer", chain_pem]),
        ("good-stamp-through-ca", write("stamp-ca.exe", stamped_by(data, chained_tsa, [chained_tsa[0], stamp_ca[0]])),
         None, pinned),
        ("decoy-before-signer", write("decoy.exe", with_signed_data(read(chained_good), lambda parts: [
            der.tlv(0xA0, decoy.public_bytes(serialization.Encoding.DER) + part.content) if part.tag == 0xA0
            else part.encoded for part in parts])), None, usual + ["--signer", decoy_chain]),
        # Trust in chains, as OpenSSL's chain engine and this check decide it
        ("stamp-under-tls-server", write("tls-tsa.exe", stamped_by(data, tls_tsa, [tls_tsa[0], tls_server])),
         r"does not chain to a trusted time-stamp authority \(OpenSSL: invalid CA certificate "
         r"\(CN = Crafted TLS server, at depth 1\)", pinned),
        ("stamp-path-too-long", write("deep-tsa.exe", stamped_by(data, deep_tsa, [deep_tsa[0], deep_ca[0]])),
         r"OpenSSL: path length constraint exceeded \(CN = Crafted flat Root CA, at depth 2\)", pinned),
        ("chain-without-key-cert-sign", chained("no-cert-sign", no_cert_sign, [no_cert_sign[0], root[0]], tsa_url)[0],
         r"does not chain to the last certificate of .* \(OpenSSL: .*key usage does not include certificate signing "
         r"\(CN = Crafted CA without keyCertSign, at depth 1\)",
         usual + ["--signer", path("no-cert-sign-chain.pem")]),
        ("chain-ca-for-servers", chained("server-ca", server_ca, [server_ca[0], root[0]], tsa_url)[0],
         r"\(CN=Crafted CA for servers\) is a CA whose extended key usage leaves out code signing",
         usual + ["--signer", path("server-ca-chain.pem")]),
        ("chain-unknown-critical", chained("odd-ca", odd_ca, [odd_ca[0], root[0]], tsa_url)[0],
         r"\(CN=Crafted CA with an odd extension\) marks an extension critical that this check does not know "
         r"\(1\.3\.6\.1\.4\.1\.55555\.7\)", usual + ["--signer", path("odd-ca-chain.pem")]),
        ("signer-unknown-critical", chained("odd signer", code_ca, [code_ca[0], root[0]], tsa_url,
                                            extensions=[(odd, True)])[0],
         r"\(CN=Crafted odd signer\) marks an extension critical that this check does not know",
         usual + ["--signer", path("odd signer-chain.pem")]),
        ("other-signer-than-pinned", path("donor.exe"),
         r"the signer is CN=Crafted other \(SHA-256 [0-9a-f]{64}\), not the first certificate of .*maker\.pem, "
         r"CN=Crafted maker \(SHA-256 [0-9a-f]{64}\)$",
         pinned),
        # Nothing unsigned in the SignedData but its one time stamp
        ("digest-algorithms-payload", write("digests.exe", with_signed_data(data, lambda parts: [
            parts[0].encoded, der.set_of(der.algorithm("sha256"), der.seq(der.oid("1.3.6.1.4.1.55555.2"),
                                                                          der.octets(payload))),
            *[part.encoded for part in parts[2:]]])), "names 2 digest algorithms: one, the signer's", pinned),
        ("crls", write("crls.exe", with_signed_data(data, lambda parts: [
            *[part.encoded for part in parts[:-1]], der.tlv(0xA1, der.seq(der.octets(payload))), parts[-1].encoded])),
         "holds crls", pinned),
        ("second-certificate-set", write("second-set.exe", with_signed_data(data, lambda parts: [
            *[part.encoded for part in parts[:-1]], der.tlv(0xA0, der.Node(other_blob).children()[1].children()[0]
                                                           .children()[3].content), parts[-1].encoded])),
         "holds 2 certificate sets: one at most", pinned),
        ("extra-certificate", write("extra.exe", read(path("decoy.exe"))),
         r"holds a certificate beyond the signer's chain in .*: CN=Crafted decoy", usual + ["--signer", chain_pem]),
        ("after-signed-data-in-wrapper", write("wrapper.exe", with_signed_data(data, lambda parts: [
            part.encoded for part in parts], after=der.octets(payload))),
         r"ContentInfo \[0\] holds 1 more element\(s\) after its first", pinned),
        ("algorithm-parameters-payload", write("parameters.exe", with_signer_field(
            data, 4, der.seq(der.oid(der.OID_RSA), der.octets(payload)))),
         r"signature algorithm \(1\.2\.840\.113549\.1\.1\.1\) carries parameters", pinned),
        ("oid-not-minimal", write("oid.exe", der.with_table(data, der.win_certificate(der.seq(
            der.oid(der.OID_SIGNED_DATA, padded=True), der.Node(blob).children()[1].encoded)))),
         "an object identifier not in its shortest form", pinned),
        ("length-not-minimal", write("length.exe", der.with_table(data, der.win_certificate(der.seq(
            der.Node(blob).children()[0].encoded, der.tlv(0xA0, der.Node(blob).children()[1].content,
                                                          length_octets=4))))),
         "a length or a tag not in its shortest form", pinned),
        ("signed-data-version-99", write("version.exe", with_signed_data(data, lambda parts: [
            der.integer(99), *[part.encoded for part in parts[1:]]])), "SignedData has version 99, not 1", pinned),
        ("indirect-data-not-pe", write("not-pe.exe", resigned(data, maker_key, loopback, indirect=der.seq(
            der.seq(der.oid("1.3.6.1.4.1.311.2.1.25"), indirect[0].children()[1].encoded),
            indirect[1].encoded))),
         r"over data of type 1\.3\.6\.1\.4\.1\.311\.2\.1\.25, not a PE image", pinned),
        ("signed-data-unknown-element", write("unknown-element.exe", with_signed_data(data, lambda parts: [
            *[part.encoded for part in parts[:-1]], der.octets(payload), parts[-1].encoded])),
         r"SignedData holds 1 element\(s\) it has no field for", pinned),
        ("signer-field-after-attributes", write("signer-surplus.exe", der.with_table(data, der.win_certificate(
            der.edit_signer(blob, lambda children: [child.encoded for child in children] + [der.octets(payload)])))),
         "the signature's signer holds more than its fields", pinned),
        ("signer-version-3", write("signer-version.exe", with_signer_field(data, 0, der.integer(3))),
         "signer has version 3, not 1 for a signer named by issuer and serial number", pinned),
        ("digest-algorithm-not-signers", write("digest-other.exe", with_signed_data(data, lambda parts: [
            parts[0].encoded, der.set_of(der.seq(der.oid("2.16.840.1.101.3.4.2.2"), b"\x05\x00")),
            *[part.encoded for part in parts[2:]]])), "names a digest algorithm that is not its signer's", pinned),
        ("signed-attributes-unordered", write("unordered.exe", resigned(data, maker_key, loopback, unordered=True)),
         "signed attributes are not in DER's order", pinned),
        ("indirect-data-surplus", write("indirect-surplus.exe", resigned(data, maker_key, loopback, indirect=der.seq(
            *[part.encoded for part in indirect], der.octets(payload)))),
         r"SpcIndirectDataContent holds 1 more element\(s\) after its digest", pinned),
        ("stamp-info-surplus", write("info-surplus.exe", with_unsigned(data, der.attribute(
            der.OID_RFC3161_TIMESTAMP, der.signed_data(der.OID_TST_INFO, info_surplus, [tsa_certificate],
                                                       loopback)))),
         "TSTInfo holds an element after its fields", pinned),
        ("certificate-extension-not-der", sign("loose", loose_pfx, tsa=tsa_url),
         r"extension 1\.3\.6\.1\.4\.1\.55555\.8 holds an integer not in its shortest form: a certificate must be DER"),
        ("certificate-twice", write("twice.exe", with_signed_data(data, lambda parts: [
            der.tlv(0xA0, part.content + maker_der) if part.tag == 0xA0 else part.encoded for part in parts])),
         "the signature holds a certificate twice", pinned),
        ("extra-leaf-unpinned", path("decoy.exe"),
         r"holds a certificate that is neither the signer's nor a CA's: CN=Crafted decoy"),
        ("signature-algorithm-for-ec", write("ec-algorithm.exe", with_signer_field(
            data, 4, der.seq(der.oid("1.2.840.10045.4.3.2")))),
         r"is for EC keys, and its certificate's key is RSA", pinned),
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
        ("stamp-extra-certificate", write("stamp-extra.exe", stamped_by(data, loopback,
                                                                         [tsa_certificate, maker])),
         r"time stamp holds a certificate that is neither its signer's nor a CA's: CN=Crafted maker", pinned),
        ("stamp-unsigned-attribute", write("stamp-unsigned.exe", with_unsigned(data, der.attribute(
            der.OID_RFC3161_TIMESTAMP, der.edit_signer(made_good, lambda children: [
                child.encoded for child in children] + [der.tlv(0xA1, der.attribute(
                    "1.3.6.1.4.1.55555.9", der.octets(payload)))])))),
         "time stamp's signer holds unsigned attributes", pinned),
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
        ("sha1-signature", write("sha1-signature.exe", resigned(data, maker_key, loopback,
                                                                digest="sha1")), "the signature uses SHA1"),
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
