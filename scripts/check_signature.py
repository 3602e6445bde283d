#!/usr/bin/env python3
"""Checks the Authenticode signature of a signed PE file, whoever made it.

A file passes when it carries one signature and nothing unsigned but its one
time stamp:
- the certificate table is the file's end, its size is the one entry's
  dwLength, the entry is one PKCS#7 SignedData, and what follows the DER in
  the entry is at most 7 bytes of zero padding (the bytes Windows'
  EnableCertPaddingCheck refuses to leave unsigned);
- the whole signature is DER, each element encoded again from its value
  giving the same bytes: the PKCS#7, each certificate and each of its
  extensions, the SpcIndirectDataContent and the time stamp's TSTInfo; and
  no wrapper or SEQUENCE holds an element after the ones it has fields for;
- the SignedData holds what Authenticode writes and nothing else: version 1,
  one digest algorithm (the signer's), the SpcIndirectDataContent of a PE
  image, one set of certificates and no crls, one signer (version 1, or 3
  when it names its certificate by key identifier); every algorithm's
  parameters absent or NULL as that algorithm defines, and the signature
  algorithm one that fits the signer's key and digest;
- the unsigned attributes hold at most one RFC 3161 time stamp and nothing
  else: no nested second signature, no unauthenticated blob, no older
  Authenticode countersignature, no payload;
- the signed digest is that of the file as it is now, the signed attributes
  cover it, and the signature over them verifies with the signer's key; the
  signer's certificate is the one in the set that has the issuer and serial
  number (or key identifier) the signer names and whose key verifies it;
- the file digest and the signature's digest are SHA-256 or stronger;
- the signer's certificate allows code signing (extended key usage), is no
  CA, has digitalSignature when it has a key usage, holds an RSA key of at
  least 2048 bits or an EC key of at least 256, knows every extension it
  marks critical, and was valid when the time stamp says the file was
  signed, or now when there is no stamp;
- with --signer, the signer's certificate is the first one in that PEM
  file (a signature by any other is refused, naming both), the signature's
  certificates are that file's and no others, and OpenSSL's chain engine
  (openssl verify) accepts the signer's path through the file's
  certificates to its last one, at the signing time: every issuer a CA that
  may sign certificates, within its path length, with no critical
  extension OpenSSL does not handle; a CA there that names extended key
  usages must name code signing. Without --signer, the signature's
  certificates beyond the signer's must be CA certificates;
- a time stamp is the same kind of SignedData (version 3) over a TSTInfo:
  its signed attributes cover the TSTInfo (so an edited time fails), its
  signature over them verifies, its imprint is over this signature, its
  certificate is for time stamping only (critical extended key usage) and
  was valid at the stamp's time, and OpenSSL's chain engine accepts that
  certificate for time stamping (purpose timestampsign) at the stamp's time,
  through the stamp's certificates, to a trust anchor of the system's CA
  bundle or of the PEM file given with --tsa-cafile;
- with --unsigned, the file is that one apart from the signature (the
  checksum, the certificate table's directory entry, the table itself, and
  the padding before it);
- with --timestamp, a time stamp is there.

Usage: check_signature.py SIGNED [--unsigned FILE] [--signer CHAIN_PEM]
                          [--timestamp] [--tsa-cafile PEM]
Prints who signed it; exits 1 with the reason, one line, when it does not pass.
"""
import importlib.util
import os
import sys

# The check runs on Debian's Python and its packages (python3-asn1crypto,
# python3-cryptography); a build may hand over another python3 that lacks
# them, so the check moves itself to Debian's.
DEBIAN_PYTHON = "/usr/bin/python3"
if importlib.util.find_spec("asn1crypto") is None and os.access(DEBIAN_PYTHON, os.X_OK) \
        and os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON):
    os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON, os.path.abspath(__file__), *sys.argv[1:]])

import argparse  # noqa: E402
import datetime  # noqa: E402
import hashlib  # noqa: E402
import re  # noqa: E402
import struct  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import warnings  # noqa: E402

from asn1crypto import pem  # noqa: E402
from cryptography import x509  # noqa: E402
from cryptography.exceptions import InvalidSignature  # noqa: E402
from cryptography.hazmat.primitives import hashes, serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa  # noqa: E402
from cryptography.x509.oid import ExtendedKeyUsageOID  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_file  # noqa: E402 (next to this file)
import signature_fields as fields  # noqa: E402 (next to this file)

SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
OID_SIGNED_DATA = "1.2.840.113549.1.7.2"
OID_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
OID_PE_IMAGE_DATA = "1.3.6.1.4.1.311.2.1.15"
OID_CONTENT_TYPE = "1.2.840.113549.1.9.3"
OID_MESSAGE_DIGEST = "1.2.840.113549.1.9.4"
OID_TST_INFO = "1.2.840.113549.1.9.16.1.4"
OID_RFC3161_TIMESTAMP = "1.3.6.1.4.1.311.3.3.1"
# The versions each SignedData is written with: Authenticode's is PKCS#7's
# version 1; an RFC 3161 token is CMS over content other than data, version 3.
AUTHENTICODE_VERSION, STAMP_VERSION = 1, 3
# A SignerInfo's version follows how it names its certificate.
SIGNER_VERSIONS = {"issuer and serial number": 1, "key identifier": 3}
# What else osslsigncode or signtool may put among the unsigned attributes.
UNSIGNED_KINDS = {
    "1.3.6.1.4.1.311.2.4.1": "a second signature nested in this one",
    "1.2.840.113549.1.9.6": "a time stamp of the older Authenticode kind (a countersignature, not checked here)",
    "1.3.6.1.4.1.42921.1.2.1": "an unauthenticated blob",
}
DIGESTS = {
    "1.3.14.3.2.26": "sha1",
    "2.16.840.1.101.3.4.2.1": "sha256",
    "2.16.840.1.101.3.4.2.2": "sha384",
    "2.16.840.1.101.3.4.2.3": "sha512",
}
STRONG_DIGESTS = {"sha256", "sha384", "sha512"}
NULL = b"\x05\x00"
# Signature algorithms: the key each fits, the digest it names (None: the
# signer's), and the parameters it defines (RFC 3279, RFC 4055, RFC 5758):
# NULL for RSA, which may be left out; none at all for ECDSA.
SIGNATURE_ALGORITHMS = {
    "1.2.840.113549.1.1.1": ("RSA", None, (None, NULL)),  # rsaEncryption
    "1.2.840.113549.1.1.5": ("RSA", "sha1", (None, NULL)),
    "1.2.840.113549.1.1.11": ("RSA", "sha256", (None, NULL)),
    "1.2.840.113549.1.1.12": ("RSA", "sha384", (None, NULL)),
    "1.2.840.113549.1.1.13": ("RSA", "sha512", (None, NULL)),
    "1.2.840.10045.2.1": ("EC", None, (None,)),  # ecPublicKey
    "1.2.840.10045.4.1": ("EC", "sha1", (None,)),
    "1.2.840.10045.4.3.2": ("EC", "sha256", (None,)),
    "1.2.840.10045.4.3.3": ("EC", "sha384", (None,)),
    "1.2.840.10045.4.3.4": ("EC", "sha512", (None,)),
}
# The extensions OpenSSL's chain engine acts on; a certificate that marks
# any other critical is refused, as RFC 5280 wants of one that does not
# know it.
HANDLED_CRITICAL = {
    "2.5.29.15",  # keyUsage
    "2.5.29.17",  # subjectAltName
    "2.5.29.19",  # basicConstraints
    "2.5.29.30",  # nameConstraints
    "2.5.29.31",  # cRLDistributionPoints
    "2.5.29.32",  # certificatePolicies
    "2.5.29.33",  # policyMappings
    "2.5.29.36",  # policyConstraints
    "2.5.29.37",  # extKeyUsage
    "2.5.29.54",  # inhibitAnyPolicy
}
MIN_RSA_BITS = 2048
MIN_EC_BITS = 256
# The system's CA bundle may hold old certificates that cryptography warns
# about when it loads them; the check's output is its verdict alone.
warnings.simplefilter("ignore")


class Refused(Exception):
    """The file does not pass; the message says why."""


# --- the file and its certificate table --------------------------------------

def signature_blob(data):
    """The PKCS#7 SignedData of the file's one signature: the table is the
    file's end and one WIN_CERTIFICATE fills it, the DER and zero padding."""
    pe = pe_file.PE(data)
    offset, size = pe.directory(pe_file.CERTIFICATE_TABLE)
    if size == 0:
        raise Refused("the file is not signed")
    if offset + size > len(data):
        raise Refused(f"the file is cut short: its certificate table ends at {offset + size}, the file at {len(data)}")
    if offset + size != len(data):
        raise Refused("the certificate table is not at the end of the file "
                      f"(it ends at {offset + size}, the file at {len(data)})")
    length, revision, kind = pe_file.unpack("<IHH", data, offset, "the certificate table")
    if revision != 0x200 or kind != 2 or length < 8:
        raise Refused("the certificate table holds no Authenticode signature")
    if length != size:
        following = offset + (length + 7) // 8 * 8
        if following + 8 <= offset + size:
            more = struct.unpack_from("<IHH", data, following)
            if more[0] >= 8 and more[1] == 0x200:
                raise Refused("the certificate table holds a second WIN_CERTIFICATE: one signature only")
        raise Refused(f"the certificate entry's dwLength ({length}) is not the table's size ({size})")
    entry = data[offset + 8:offset + length]
    der = fields.first_length(entry, "the signature")
    if length - 8 - der >= 8:
        raise Refused(f"the certificate entry holds {length - 8 - der} bytes after the signature's DER")
    if entry[der:].strip(b"\0"):
        raise Refused("the certificate entry's padding after the signature is not zero")
    return entry[:der]


# --- certificates ------------------------------------------------------------

class Certificate:
    """A certificate: cryptography's reading of it, and its issuer and serial
    number as the bytes hold them."""

    def __init__(self, der, what):
        self.der = der
        try:
            self.x509 = x509.load_der_x509_certificate(der)
            self.found = fields.CertificateFields(der, what)
        except (ValueError, fields.Unreadable) as error:
            raise Refused(f"{what} does not parse as a certificate ({error})") from None
        self.name = self.x509.subject.rfc4514_string()
        self.fingerprint = self.x509.fingerprint(hashes.SHA256()).hex()

    def __eq__(self, other):
        return isinstance(other, Certificate) and self.der == other.der

    def __hash__(self):
        return hash(self.der)

    def named(self):
        return f"{self.name} (SHA-256 {self.fingerprint})"

    def extension(self, kind):
        try:
            return self.x509.extensions.get_extension_for_class(kind)
        except x509.ExtensionNotFound:
            return None

    def is_ca(self):
        constraints = self.extension(x509.BasicConstraints)
        return constraints is not None and constraints.value.ca

    def pem(self):
        return self.x509.public_bytes(serialization.Encoding.PEM)


def valid_from(certificate):
    return getattr(certificate, "not_valid_before_utc", None) or \
        certificate.not_valid_before.replace(tzinfo=datetime.timezone.utc)


def valid_until(certificate):
    return getattr(certificate, "not_valid_after_utc", None) or \
        certificate.not_valid_after.replace(tzinfo=datetime.timezone.utc)


def valid_at(certificate, when):
    return valid_from(certificate.x509) <= when <= valid_until(certificate.x509)


def check_certificate_der(certificate, what):
    """Each certificate is DER, and so is each of its extensions' values."""
    problem = fields.der_problem(certificate.der, what)
    for oid, value in certificate.found.extensions:
        problem = problem or fields.der_problem(value, f"{what}'s extension {oid}")
    if problem:
        raise Refused(f"{problem}: a certificate must be DER")


def check_critical_extensions(certificate, what):
    for oid, critical in certificate.found.criticality:
        if critical and oid not in HANDLED_CRITICAL:
            raise Refused(f"{what} ({certificate.name}) marks an extension critical that this check does not "
                          f"know ({oid})")


def check_issuer_usages(certificates, usage, label, what):
    """A CA that names extended key usages limits what it vouches for to those."""
    for certificate in certificates:
        named = certificate.extension(x509.ExtendedKeyUsage)
        if certificate.is_ca() and named is not None and usage not in named.value:
            raise Refused(f"{what} ({certificate.name}) is a CA whose extended key usage leaves out {label}")


def load_chain(path):
    with open(path, "rb") as source:
        text = source.read()
    try:
        found = [Certificate(der, f"a certificate of {path}")
                 for kind, _, der in pem.unarmor(text, multiple=True) if kind == "CERTIFICATE"]
    except ValueError as error:
        raise Refused(f"{path} is no PEM file of certificates ({error})") from None
    if not found:
        raise Refused(f"{path} holds no certificate")
    return found


def openssl_verify(leaf, untrusted, anchors, purpose, when, partial_chain=False):
    """What OpenSSL's chain engine says against the leaf's path through the
    untrusted certificates to one of the anchors (a PEM file's path), at that
    time; None when it accepts it."""
    with tempfile.TemporaryDirectory() as folder:
        names = {}
        for name, group in (("leaf", [leaf]), ("untrusted", untrusted)):
            if group:
                names[name] = os.path.join(folder, f"{name}.pem")
                with open(names[name], "wb") as out:
                    out.write(b"".join(certificate.pem() for certificate in group))
        command = ["openssl", "verify", "-no-CApath", "-no-CAstore", "-CAfile", anchors, "-purpose", purpose,
                   "-attime", str(int(when.timestamp()))]
        if "untrusted" in names:
            command += ["-untrusted", names["untrusted"]]
        if partial_chain:
            command.append("-partial_chain")
        result = subprocess.run([*command, names["leaf"]], capture_output=True, text=True)
    if result.returncode == 0:
        return None
    # openssl verify prints each error it met, the subject it met it at on
    # the line before.
    lines = (result.stdout + result.stderr).splitlines()
    said = []
    for index, line in enumerate(lines):
        error = re.match(r"error \d+ at (\d+) depth lookup: (.*)", line)
        if error:
            subject = lines[index - 1].strip() if index else "?"
            said.append(f"{error[2]} ({subject}, at depth {error[1]})")
    if said:
        return "; ".join(dict.fromkeys(said))
    return lines[-1].strip() if lines else f"openssl verify exited {result.returncode}"


# --- what a SignedData may hold ----------------------------------------------

def digest_name(algorithm, what):
    if algorithm.oid not in DIGESTS:
        raise Refused(f"{what} uses a digest this check does not know ({algorithm.oid})")
    check_parameters(algorithm, (None, NULL), f"{what}'s digest algorithm")
    name = DIGESTS[algorithm.oid]
    if name not in STRONG_DIGESTS:
        raise Refused(f"{what} uses {name.upper()}: SHA-256 or stronger is required")
    return name


def check_parameters(algorithm, allowed, what):
    if algorithm.surplus or algorithm.parameters not in allowed:
        shown = "absent" if allowed == (None,) else "absent or NULL"
        raise Refused(f"{what} ({algorithm.oid}) carries parameters where the algorithm defines them {shown}")


def require_der(data, what):
    problem = fields.der_problem(data, what)
    if problem:
        raise Refused(f"{problem}: the signature must be DER")


def read_signed_data(data, what, content_type, otherwise):
    """The fields of a SignedData, which must be DER, over content of that
    type (else refused as otherwise says)."""
    require_der(data, what)
    found = fields.SignedDataFields(data, what)
    if found.content_info_type == OID_SIGNED_DATA and found.content_type != content_type:
        raise Refused(otherwise)
    return found


def check_signed_data(found, version, what):
    """The elements of a SignedData: what its kind writes, once each."""
    if found.surplus:
        raise Refused(f"{found.surplus[0]}: no field takes it")
    if found.content_info_type != OID_SIGNED_DATA:
        raise Refused(f"{what} holds no signed data")
    if found.version != version:
        raise Refused(f"{what}'s SignedData has version {found.version}, not {version}")
    if found.other:
        raise Refused(f"{what}'s SignedData holds {len(found.other)} element(s) it has no field for")
    if len(found.certificate_sets) > 1:
        raise Refused(f"{what}'s SignedData holds {len(found.certificate_sets)} certificate sets: one at most")
    if found.crl_sets:
        raise Refused(f"{what}'s SignedData holds crls: they are for no one to read there")
    if len(found.signers) != 1:
        raise Refused(f"{what} has {len(found.signers)} signers, not one")
    signer = found.signer
    if signer.surplus or signer.sid_surplus:
        raise Refused(f"{what}'s signer holds more than its fields")
    if signer.version != SIGNER_VERSIONS[signer.sid_kind]:
        raise Refused(f"{what}'s signer has version {signer.version}, not {SIGNER_VERSIONS[signer.sid_kind]} "
                      f"for a signer named by {signer.sid_kind}")
    if len(found.digest_algorithms) != 1:
        raise Refused(f"{what}'s SignedData names {len(found.digest_algorithms)} digest algorithms: one, "
                      "the signer's")
    if found.digest_algorithms[0] != signer.digest_algorithm:
        raise Refused(f"{what}'s SignedData names a digest algorithm that is not its signer's")
    check_parameters(found.digest_algorithms[0], (None, NULL), f"{what}'s SignedData's digest algorithm")
    if signer.signed_attributes is None:
        raise Refused(f"{what} signs no attributes")
    if not signer.signed_in_order:
        raise Refused(f"{what}'s signed attributes are not in DER's order")


def signed_attribute(found, oid, what):
    values = [item for item in found if item.oid == oid]
    if len(values) != 1 or len(values[0].values) != 1 or values[0].surplus:
        raise Refused(f"{what}'s signed attributes hold no single {oid}")
    return values[0].values[0]


def verifies(certificate, signature, signed, digest):
    key = certificate.x509.public_key()
    algorithm = getattr(hashes, digest.upper())()
    try:
        if isinstance(key, rsa.RSAPublicKey):
            key.verify(signature, signed, padding.PKCS1v15(), algorithm)
        elif isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(signature, signed, ec.ECDSA(algorithm))
        else:
            return False
    except InvalidSignature:
        return False
    return True


def key_kind(certificate):
    key = certificate.x509.public_key()
    return "RSA" if isinstance(key, rsa.RSAPublicKey) else "EC" if isinstance(key, ec.EllipticCurvePublicKey) \
        else type(key).__name__


def verify_signer(signer, content, certificates, content_type, what):
    """Checks that the signed attributes cover the content and that the
    signature over them verifies; returns the signer's certificate: of those
    the signer names, the one whose key verifies it."""
    digest = digest_name(signer.digest_algorithm, what)
    algorithm = signer.signature_algorithm
    if algorithm.oid not in SIGNATURE_ALGORITHMS:
        raise Refused(f"{what} uses a signature algorithm this check does not know ({algorithm.oid})")
    kind, named, parameters = SIGNATURE_ALGORITHMS[algorithm.oid]
    if named is not None and named not in STRONG_DIGESTS:
        raise Refused(f"{what}'s algorithm uses {named.upper()}: SHA-256 or stronger is required")
    check_parameters(algorithm, parameters, f"{what}'s signature algorithm")
    attributes = signer.signed_attributes
    if signed_attribute(attributes, OID_CONTENT_TYPE, what).oid() != content_type:
        raise Refused(f"{what}'s signed attributes name some other content")
    if signed_attribute(attributes, OID_MESSAGE_DIGEST, what).content != hashlib.new(digest, content).digest():
        raise Refused(f"{what}'s signed attributes do not cover what it signs")
    if signer.key_id is not None:
        named_ones = [c for c in certificates if c.found.key_id == signer.key_id]
    else:
        named_ones = [c for c in certificates if c.found.issuer == signer.issuer and c.found.serial == signer.serial]
    if not named_ones:
        raise Refused(f"{what}'s certificate is not in it")
    certificate = next((c for c in named_ones if verifies(c, signer.signature, signer.signed_encoded, digest)), None)
    if certificate is None:
        raise Refused(f"{what} does not verify with its certificate's public key")
    if kind != key_kind(certificate):
        raise Refused(f"{what}'s algorithm ({algorithm.oid}) is for {kind} keys, and its certificate's key is "
                      f"{key_kind(certificate)}")
    if named is not None and named != digest:
        raise Refused(f"{what}'s algorithm ({algorithm.oid}) names {named.upper()}, and its signer's digest is "
                      f"{digest.upper()}")
    return certificate


def certificates_of(found, what, repeats=False):
    """The certificates of a SignedData; one that is there twice is refused
    unless repeats are allowed (`openssl ts` writes its signer's twice when
    its configuration names it among the certificates too)."""
    certificates = [Certificate(der, f"a certificate in {what}") for der in found.certificates]
    for certificate in certificates:
        check_certificate_der(certificate, f"{what}'s certificate {certificate.name}")
        check_critical_extensions(certificate, f"a certificate in {what}")
    if len(set(certificates)) != len(certificates):
        if not repeats:
            raise Refused(f"{what} holds a certificate twice")
        certificates = list(dict.fromkeys(certificates))
    return certificates


# --- the time stamp ----------------------------------------------------------

def stamp_time(found):
    text = found.time.decode("ascii", "replace")
    if found.time_tag != fields.GENERALIZED_TIME or not text.endswith("Z") or len(text) < 15:
        raise Refused("the time stamp's time is not a GeneralizedTime in UTC")
    try:
        return datetime.datetime.strptime(text[:14], "%Y%m%d%H%M%S").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        raise Refused("the time stamp's time is not a GeneralizedTime in UTC") from None


def verify_stamp(token, encrypted_digest, anchors):
    """Verifies an RFC 3161 time-stamp token over this signature; returns
    when it says the signature was made."""
    what = "the time stamp"
    found = read_signed_data(token, what, OID_TST_INFO, "the time stamp holds no time-stamp information")
    tst_der = fields.stamp_content(found, what)
    check_signed_data(found, STAMP_VERSION, what)
    require_der(tst_der, "the time stamp's TSTInfo")
    info = fields.StampInfoFields(tst_der, "the time stamp's TSTInfo")
    if info.surplus:
        raise Refused(f"{info.surplus[0]}: no field takes it")
    if found.signer.unsigned_attributes is not None:
        raise Refused("the time stamp's signer holds unsigned attributes: nothing unsigned may ride in a stamp")
    certificates = certificates_of(found, what, repeats=True)
    certificate = verify_signer(found.signer, tst_der, certificates, OID_TST_INFO, what)
    expected = hashlib.new(digest_name(info.imprint_algorithm, "the time stamp's imprint"), encrypted_digest).digest()
    if info.imprint != expected:
        raise Refused("the time stamp was made over some other signature")
    when = stamp_time(info)
    usage = certificate.extension(x509.ExtendedKeyUsage)
    if usage is None or ExtendedKeyUsageOID.TIME_STAMPING not in usage.value:
        raise Refused(f"the time stamp's certificate ({certificate.name}) is not for time stamping")
    if not usage.critical:
        raise Refused(f"the time stamp's certificate ({certificate.name}) does not mark its time-stamping "
                      "usage critical")
    if not valid_at(certificate, when):
        raise Refused(f"the time stamp's certificate ({certificate.name}) was not valid at the stamp's time")
    others = [c for c in certificates if c != certificate]
    check_issuer_usages(others, ExtendedKeyUsageOID.TIME_STAMPING, "time stamping", "a certificate in the time stamp")
    said = openssl_verify(certificate, others, anchors, "timestampsign", when)
    if said:
        raise Refused(f"the time stamp's certificate ({certificate.name}) does not chain to a trusted "
                      f"time-stamp authority (OpenSSL: {said})")
    for other in others:
        if not other.is_ca():
            raise Refused(f"the time stamp holds a certificate that is neither its signer's nor a CA's: "
                          f"{other.named()}")
    return when


def stamp_of(unsigned):
    """The one RFC 3161 token among the unsigned attributes, or None."""
    if unsigned is None:
        return None
    for item in unsigned:
        if item.oid != OID_RFC3161_TIMESTAMP:
            kind = UNSIGNED_KINDS.get(item.oid, f"an attribute this check does not know ({item.oid})")
            raise Refused(f"the unsigned attributes hold {kind}: only one RFC 3161 time stamp may be there")
    if len(unsigned) != 1 or len(unsigned[0].values) != 1 or unsigned[0].surplus:
        raise Refused("the unsigned attributes hold more than one time stamp: only one may be there")
    return unsigned[0].values[0].encoded


# --- the signer --------------------------------------------------------------

def check_signer_certificate(certificate, when):
    name = certificate.name
    usage = certificate.extension(x509.ExtendedKeyUsage)
    if usage is None or ExtendedKeyUsageOID.CODE_SIGNING not in usage.value:
        raise Refused(f"the signer's certificate ({name}) is not for code signing")
    if certificate.is_ca():
        raise Refused(f"the signer's certificate ({name}) is a CA certificate, which must not sign code")
    key_usage = certificate.extension(x509.KeyUsage)
    if key_usage is not None and not key_usage.value.digital_signature:
        raise Refused(f"the signer's certificate ({name}) has a key usage without digitalSignature")
    key = certificate.x509.public_key()
    if isinstance(key, rsa.RSAPublicKey) and key.key_size < MIN_RSA_BITS:
        raise Refused(f"the signer's RSA key has {key.key_size} bits: at least {MIN_RSA_BITS} are required")
    if isinstance(key, ec.EllipticCurvePublicKey) and key.curve.key_size < MIN_EC_BITS:
        raise Refused(f"the signer's EC key is on {key.curve.name}: P-256 or larger is required")
    if not valid_at(certificate, when):
        raise Refused(f"the signer's certificate ({name}) was not valid at {when:%Y-%m-%d %H:%M:%S} UTC, "
                      "when it signed (the stamp's time, or now without one)")


def check_pinned(certificate, certificates, chain, path, when):
    """The signature holds that chain's certificates and no others, and OpenSSL
    accepts the signer's path through it to its last certificate."""
    for other in certificates:
        if other not in chain:
            raise Refused(f"the signature holds a certificate beyond the signer's chain in {path}: {other.named()}")
    for member in chain[1:]:
        check_critical_extensions(member, f"a certificate of {path}")
    check_issuer_usages(chain[1:], ExtendedKeyUsageOID.CODE_SIGNING, "code signing", f"a certificate of {path}")
    # The chain's own last certificate is the anchor (-partial_chain: it may
    # be an intermediate). OpenSSL 3.0 has no code-signing purpose: "any"
    # leaves the usages to this check's own, above and in
    # check_signer_certificate, and still checks every issuer on the path.
    with tempfile.NamedTemporaryFile(suffix=".pem") as anchor:
        anchor.write(chain[-1].pem())
        anchor.flush()
        said = openssl_verify(certificate, chain[1:-1], anchor.name, "any", when, partial_chain=True)
    if said:
        raise Refused(f"the signer's certificate ({certificate.name}) does not chain to the last certificate "
                      f"of {path} (OpenSSL: {said})")


def check(signed_path, unsigned_path=None, signer_path=None, want_timestamp=False, tsa_cafile=None):
    with open(signed_path, "rb") as source:
        data = source.read()
    try:
        blob = signature_blob(data)
    except pe_file.NotPE as error:
        raise Refused(str(error)) from None
    what = "the signature"
    found = read_signed_data(blob, what, OID_INDIRECT_DATA, "the signature is not an Authenticode signature")
    check_signed_data(found, AUTHENTICODE_VERSION, what)
    if found.content is None:
        raise Refused("the signature holds no SpcIndirectDataContent")
    indirect = fields.IndirectDataFields(found.content, "the SpcIndirectDataContent")
    if indirect.surplus:
        raise Refused(f"{indirect.surplus[0]}: no field takes it")
    if indirect.data_type != OID_PE_IMAGE_DATA:
        raise Refused(f"the signature is over data of type {indirect.data_type}, not a PE image "
                      f"({OID_PE_IMAGE_DATA})")
    name = digest_name(indirect.digest_algorithm, "the file digest")
    if indirect.digest != pe_file.authenticode_digest(data, name):
        raise Refused("the signed digest is not the file's: the file changed after it was signed")
    signer = found.signer
    token = stamp_of(signer.unsigned_attributes)
    certificates = certificates_of(found, what)
    certificate = verify_signer(signer, indirect.signed, certificates, OID_INDIRECT_DATA, what)
    chain = load_chain(signer_path) if signer_path else None
    if chain and certificate != chain[0]:
        raise Refused(f"the signer is {certificate.named()}, not the first certificate of {signer_path}, "
                      f"{chain[0].named()}")
    stamped = None
    if token is not None:
        stamped = verify_stamp(token, signer.signature, tsa_cafile or SYSTEM_CA_BUNDLE)
    when = stamped or datetime.datetime.now(datetime.timezone.utc)
    check_signer_certificate(certificate, when)
    if chain:
        check_pinned(certificate, certificates, chain, signer_path, when)
    else:
        for other in certificates:
            if other != certificate and not other.is_ca():
                raise Refused(f"the signature holds a certificate that is neither the signer's nor a CA's: "
                              f"{other.named()}")
    if unsigned_path:
        with open(unsigned_path, "rb") as source:
            original = pe_file.without_signature(source.read())
        body = pe_file.without_signature(data)
        padded = len(body) - len(original)
        if not body.startswith(original) or not 0 <= padded < 8 or body[len(original):].strip(b"\0"):
            raise Refused(f"the signed file is not {unsigned_path} apart from its signature")
    if want_timestamp and stamped is None:
        raise Refused("the signature carries no time stamp")
    return certificate.name, stamped


def main():
    parser = argparse.ArgumentParser(description="Checks a PE file's Authenticode signature.")
    parser.add_argument("signed")
    parser.add_argument("--unsigned", help="the file as it was before signing")
    parser.add_argument("--signer", help="PEM chain: the signer's certificate first, then the chain it was given")
    parser.add_argument("--timestamp", action="store_true", help="a time stamp is required")
    parser.add_argument("--tsa-cafile", help=f"PEM trust anchors for time stamps (default {SYSTEM_CA_BUNDLE})")
    options = parser.parse_args()
    try:
        subject, stamped = check(options.signed, options.unsigned, options.signer, options.timestamp,
                                 options.tsa_cafile)
    except Refused as error:
        print(f"{options.signed}: {error}", file=sys.stderr)
        return 1
    except (fields.Unreadable, pe_file.NotPE) as error:
        print(f"{options.signed}: the signature is garbled: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"{options.signed}: cannot read {error.filename}: {error.strerror}", file=sys.stderr)
        return 1
    except Exception as error:  # noqa: BLE001 (whatever a garbled file raises, one line says it)
        print(f"{options.signed}: the signature is garbled ({type(error).__name__}: {error})", file=sys.stderr)
        return 1
    print(f"{options.signed}: signed by {subject}"
          + (f", time-stamped {stamped:%Y-%m-%d %H:%M:%S} UTC" if stamped else ", no time stamp"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
