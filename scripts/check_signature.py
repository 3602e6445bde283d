#!/usr/bin/env python3
"""Checks the Authenticode signature of a signed PE file, whoever made it.

A file passes when it carries one signature and nothing else:
- the certificate table is the file's end, its size is the one entry's
  dwLength, the entry is one PKCS#7 SignedData, and what follows the DER in
  the entry is at most 7 bytes of zero padding (the bytes Windows'
  EnableCertPaddingCheck refuses to leave unsigned);
- the signature has one signer, and its unsigned attributes hold at most one
  RFC 3161 time stamp and nothing else: no nested second signature, no
  unauthenticated blob, no older Authenticode countersignature, no payload;
- the signed digest is that of the file as it is now, the signed attributes
  cover it, and the signature over them verifies with the signer's key;
- the file digest and the signature's digest are SHA-256 or stronger;
- the signer's certificate allows code signing (extended key usage), is no
  CA, has digitalSignature when it has a key usage, holds an RSA key of at
  least 2048 bits or an EC key of at least 256, and was valid when the time
  stamp says the file was signed, or now when there is no stamp;
- a time stamp verifies: its TSTInfo is what its signed attributes cover, its
  signature over them verifies, its imprint is over this signature, and its
  certificate is for time stamping only (critical extended key usage), was
  valid at the stamp's time and chains to a trust anchor: the system's CA
  bundle, or the PEM file given with --tsa-cafile;
- with --unsigned, the file is that one apart from the signature (the
  checksum, the certificate table's directory entry, the table itself, and
  the padding before it);
- with --signer, the signer's certificate is the first one in that PEM file;
- with --timestamp, a time stamp is there.
Whether the signer is trusted is for Windows to say: this checks what the
file holds, not who issued the signer's certificate.

Usage: check_signature.py SIGNED [--unsigned FILE] [--signer CHAIN_PEM]
                          [--timestamp] [--tsa-cafile PEM]
Prints who signed it; exits 1 with the reason, one line, when it does not pass.
"""
import argparse
import datetime
import hashlib
import struct
import sys
import warnings

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID

SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
OID_SIGNED_DATA = "1.2.840.113549.1.7.2"
OID_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
OID_CONTENT_TYPE = "1.2.840.113549.1.9.3"
OID_MESSAGE_DIGEST = "1.2.840.113549.1.9.4"
OID_TST_INFO = "1.2.840.113549.1.9.16.1.4"
OID_RFC3161_TIMESTAMP = "1.3.6.1.4.1.311.3.3.1"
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
# Signature algorithms, with the digest they name when they name one.
SIGNATURE_ALGORITHMS = {
    "1.2.840.113549.1.1.1": None,  # rsaEncryption
    "1.2.840.113549.1.1.5": "sha1",
    "1.2.840.113549.1.1.11": "sha256",
    "1.2.840.113549.1.1.12": "sha384",
    "1.2.840.113549.1.1.13": "sha512",
    "1.2.840.10045.2.1": None,  # ecPublicKey
    "1.2.840.10045.4.1": "sha1",
    "1.2.840.10045.4.3.2": "sha256",
    "1.2.840.10045.4.3.3": "sha384",
    "1.2.840.10045.4.3.4": "sha512",
}
MIN_RSA_BITS = 2048
# The system's CA bundle may hold old certificates that cryptography warns
# about when it loads them; the check's output is its verdict alone.
warnings.simplefilter("ignore")
MIN_EC_BITS = 256


class Refused(Exception):
    """The file does not pass; the message says why."""


class Der:
    """One DER element: its tag, its whole encoding and its content."""

    def __init__(self, data, pos=0, what="the signature"):
        if pos + 2 > len(data):
            raise Refused(f"{what} is cut short")
        self.tag = data[pos]
        length, start = data[pos + 1], pos + 2
        if length & 0x80:
            count = length & 0x7F
            if count == 0 or count > 4 or start + count > len(data):
                raise Refused(f"{what} holds a length DER does not allow")
            length = int.from_bytes(data[start:start + count], "big")
            start += count
        if start + length > len(data):
            raise Refused(f"{what} is cut short")
        self.encoded = data[pos:start + length]
        self.content = data[start:start + length]
        self.end = start + length

    def children(self):
        items, pos = [], 0
        while pos < len(self.content):
            item = Der(self.content, pos)
            items.append(item)
            pos = item.end
        return items

    def inner(self):
        """The one element an explicit tag or an OCTET STRING wraps."""
        return Der(self.content)

    def oid(self):
        if self.tag != 0x06 or not self.content:
            raise Refused("the signature holds no object identifier where one belongs")
        first = self.content[0]
        parts, value = [str(min(first // 40, 2)), str(first - 40 * min(first // 40, 2))], 0
        for byte in self.content[1:]:
            value = (value << 7) | (byte & 0x7F)
            if not byte & 0x80:
                parts.append(str(value))
                value = 0
        return ".".join(parts)


def unpack(layout, data, offset, what):
    if offset < 0 or offset + struct.calcsize(layout) > len(data):
        raise Refused(f"the file is cut short: {what} lies past its end")
    return struct.unpack_from(layout, data, offset)


def pe_layout(data):
    """Offsets of the checksum and of the certificate table's directory entry,
    and the table's offset and size (0, 0 when unsigned)."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise Refused("not a PE file")
    pe = unpack("<I", data, 0x3C, "the PE header's offset")[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise Refused("not a PE file: no PE header where the DOS header points")
    optional = pe + 24
    magic = unpack("<H", data, optional, "the optional header")[0]
    if magic not in (0x10B, 0x20B):
        raise Refused("a PE file of an unknown kind")
    directories = optional + (96 if magic == 0x10B else 112)
    count = unpack("<I", data, directories - 4, "the count of data directories")[0]
    if count < 5:
        raise Refused("a PE file without a certificate table entry")
    entry = directories + 4 * 8
    offset, size = unpack("<II", data, entry, "the certificate table's directory entry")
    return optional + 64, entry, offset, size


def pe_digest(data, name):
    """The Authenticode digest: the file without its checksum, the table's
    directory entry and the table."""
    checksum, entry, offset, size = pe_layout(data)
    end = offset if size else len(data)
    digest = hashlib.new(name)
    digest.update(data[:checksum])
    digest.update(data[checksum + 4:entry])
    digest.update(data[entry + 8:end])
    return digest.digest()


def without_signature(data):
    """The file with the fields and the table that signing changes left out."""
    checksum, entry, offset, size = pe_layout(data)
    body = bytearray(data[:offset] if size else data)
    body[checksum:checksum + 4] = bytes(4)
    body[entry:entry + 8] = bytes(8)
    return bytes(body)


def signature_blob(data):
    """The PKCS#7 SignedData of the file's one signature: the table is the
    file's end and one WIN_CERTIFICATE fills it, the DER and zero padding."""
    _, _, offset, size = pe_layout(data)
    if size == 0:
        raise Refused("the file is not signed")
    if offset + size > len(data):
        raise Refused(f"the file is cut short: its certificate table ends at {offset + size}, the file at {len(data)}")
    if offset + size != len(data):
        raise Refused("the certificate table is not at the end of the file "
                      f"(it ends at {offset + size}, the file at {len(data)})")
    length, revision, kind = unpack("<IHH", data, offset, "the certificate table")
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
    der = Der(entry).end
    if length - 8 - der >= 8:
        raise Refused(f"the certificate entry holds {length - 8 - der} bytes after the signature's DER")
    if entry[der:].strip(b"\0"):
        raise Refused("the certificate entry's padding after the signature is not zero")
    return entry[:der]


def digest_name(algorithm, what):
    oid = algorithm.children()[0].oid()
    if oid not in DIGESTS:
        raise Refused(f"{what} uses a digest this check does not know ({oid})")
    name = DIGESTS[oid]
    if name not in STRONG_DIGESTS:
        raise Refused(f"{what} uses {name.upper()}: SHA-256 or stronger is required")
    return name


def signature_digest(algorithm, what):
    """Checks a SignerInfo's signature algorithm: one this check knows, naming
    no weak digest."""
    oid = algorithm.children()[0].oid()
    if oid not in SIGNATURE_ALGORITHMS:
        raise Refused(f"{what} uses a signature algorithm this check does not know ({oid})")
    named = SIGNATURE_ALGORITHMS[oid]
    if named is not None and named not in STRONG_DIGESTS:
        raise Refused(f"{what}'s algorithm uses {named.upper()}: SHA-256 or stronger is required")


def attributes(element):
    """(OID, values) of each attribute of an [0] or [1] attribute set."""
    found = []
    for attribute in element.children():
        parts = attribute.children()
        found.append((parts[0].oid(), parts[1].children()))
    return found


def signed_attribute(found, oid, what):
    values = [values for name, values in found if name == oid]
    if len(values) != 1 or len(values[0]) != 1:
        raise Refused(f"{what}'s signed attributes hold no single {oid}")
    return values[0][0]


def signer_info(element):
    """The parts of a SignerInfo, found by their tags."""
    parts = element.children()
    info = {"sid": parts[1], "digest": parts[2], "signed": None, "unsigned": None}
    rest = parts[3:]
    if rest and rest[0].tag == 0xA0:
        info["signed"] = rest.pop(0)
    info["algorithm"], info["signature"] = rest[0], rest[1]
    if len(rest) > 2:
        if rest[2].tag != 0xA1 or len(rest) > 3:
            raise Refused("a signer holds more than its attributes")
        info["unsigned"] = rest[2]
    return info


def signed_data(content_info, what):
    """The parts of a ContentInfo's SignedData, found by their tags."""
    top = content_info.children()
    if top[0].oid() != OID_SIGNED_DATA:
        raise Refused(f"{what} holds no signed data")
    parts = top[1].inner().children()
    found = {"content": parts[2].children(), "certificates": [], "signers": parts[-1].children()}
    for part in parts[3:-1]:
        if part.tag == 0xA0:
            found["certificates"] = [x509.load_der_x509_certificate(c.encoded) for c in part.children()]
    return found


def certificate_of(sid, certificates, what):
    if sid.tag == 0x30:
        issuer, serial = sid.children()
        number = int.from_bytes(serial.content, "big", signed=True)
        matches = [c for c in certificates
                   if c.serial_number == number and c.issuer.public_bytes() == issuer.encoded]
    elif sid.tag == 0x80:
        matches = []
        for candidate in certificates:
            try:
                key_id = candidate.extensions.get_extension_for_class(x509.SubjectKeyIdentifier).value.digest
            except x509.ExtensionNotFound:
                continue
            if key_id == sid.content:
                matches.append(candidate)
    else:
        matches = []
    if not matches:
        raise Refused(f"{what}'s certificate is not in it")
    return matches[0]


def verify_signature(certificate, signature, signed, digest, what):
    key = certificate.public_key()
    algorithm = getattr(hashes, digest.upper())()
    try:
        if isinstance(key, rsa.RSAPublicKey):
            key.verify(signature, signed, padding.PKCS1v15(), algorithm)
        elif isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(signature, signed, ec.ECDSA(algorithm))
        else:
            raise Refused(f"{what}'s key is neither RSA nor ECDSA")
    except InvalidSignature:
        raise Refused(f"{what} does not verify with its certificate's public key") from None


def verify_signer_info(info, content, certificates, content_type, what):
    """Checks that the signed attributes cover the content and that the
    signature over them verifies; returns the signer's certificate."""
    if info["signed"] is None:
        raise Refused(f"{what} signs no attributes")
    digest = digest_name(info["digest"], what)
    signature_digest(info["algorithm"], what)
    found = attributes(info["signed"])
    if signed_attribute(found, OID_CONTENT_TYPE, what).oid() != content_type:
        raise Refused(f"{what}'s signed attributes name some other content")
    if signed_attribute(found, OID_MESSAGE_DIGEST, what).content != hashlib.new(digest, content).digest():
        raise Refused(f"{what}'s signed attributes do not cover what it signs")
    certificate = certificate_of(info["sid"], certificates, what)
    # The signature is over the attributes as a SET OF, not as the [0] they
    # are tagged with in the SignerInfo.
    verify_signature(certificate, info["signature"].content, b"\x31" + info["signed"].encoded[1:], digest, what)
    return certificate


def valid_at(certificate, when):
    return certificate.not_valid_before_utc <= when <= certificate.not_valid_after_utc


def name_of(certificate):
    return certificate.subject.rfc4514_string()


def chains_to_anchor(certificate, pool, anchors, when):
    """Whether a chain from the certificate through the pool reaches one of
    the anchors, every certificate on it valid at that time."""
    current = certificate
    for _ in range(8):
        if current in anchors:
            return True
        for issuer in anchors + [c for c in pool if c != current]:
            if issuer.subject != current.issuer:
                continue
            try:
                current.verify_directly_issued_by(issuer)
            except (ValueError, TypeError, InvalidSignature):
                continue
            if not valid_at(issuer, when):
                continue
            if issuer in anchors:
                return True
            current = issuer
            break
        else:
            return False
    return False


def generalized_time(element):
    text = element.content.decode("ascii", "replace")
    if element.tag != 0x18 or not text.endswith("Z") or len(text) < 15:
        raise Refused("the time stamp's time is not a GeneralizedTime in UTC")
    try:
        return datetime.datetime.strptime(text[:14], "%Y%m%d%H%M%S").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        raise Refused("the time stamp's time is not a GeneralizedTime in UTC") from None


def verify_stamp(token, encrypted_digest, anchors):
    """Verifies an RFC 3161 time-stamp token over this signature; returns
    when it says the signature was made."""
    what = "the time stamp"
    found = signed_data(token, what)
    content = found["content"]
    if content[0].oid() != OID_TST_INFO or len(content) != 2:
        raise Refused("the time stamp holds no time-stamp information")
    tst_info = content[1].inner().content
    info = Der(tst_info).children()
    if len(found["signers"]) != 1:
        raise Refused(f"the time stamp has {len(found['signers'])} signers, not one")
    certificate = verify_signer_info(signer_info(found["signers"][0]), tst_info, found["certificates"],
                                     OID_TST_INFO, what)
    imprint = info[2].children()
    expected = hashlib.new(digest_name(imprint[0], "the time stamp's imprint"), encrypted_digest).digest()
    if imprint[1].content != expected:
        raise Refused("the time stamp was made over some other signature")
    when = generalized_time(info[4])
    try:
        usage = certificate.extensions.get_extension_for_class(x509.ExtendedKeyUsage)
    except x509.ExtensionNotFound:
        usage = None
    if usage is None or ExtendedKeyUsageOID.TIME_STAMPING not in usage.value:
        raise Refused(f"the time stamp's certificate ({name_of(certificate)}) is not for time stamping")
    if not usage.critical:
        raise Refused(f"the time stamp's certificate ({name_of(certificate)}) does not mark its time-stamping "
                      "usage critical")
    if not valid_at(certificate, when):
        raise Refused(f"the time stamp's certificate ({name_of(certificate)}) was not valid at the stamp's time")
    if not chains_to_anchor(certificate, found["certificates"], anchors, when):
        raise Refused(f"the time stamp's certificate ({name_of(certificate)}) does not chain to a trusted "
                      "time-stamp authority")
    return when


def stamp_of(unsigned):
    """The one RFC 3161 token among the unsigned attributes, or None."""
    if unsigned is None:
        return None
    found = attributes(unsigned)
    for oid, values in found:
        if oid != OID_RFC3161_TIMESTAMP:
            kind = UNSIGNED_KINDS.get(oid, f"an attribute this check does not know ({oid})")
            raise Refused(f"the unsigned attributes hold {kind}: only one RFC 3161 time stamp may be there")
    if len(found) > 1 or len(found[0][1]) != 1:
        raise Refused("the unsigned attributes hold more than one time stamp: only one may be there")
    return found[0][1][0] if found else None


def check_signer_certificate(certificate, when):
    name = name_of(certificate)
    try:
        usage = certificate.extensions.get_extension_for_class(x509.ExtendedKeyUsage).value
    except x509.ExtensionNotFound:
        usage = []
    if ExtendedKeyUsageOID.CODE_SIGNING not in usage:
        raise Refused(f"the signer's certificate ({name}) is not for code signing")
    try:
        if certificate.extensions.get_extension_for_class(x509.BasicConstraints).value.ca:
            raise Refused(f"the signer's certificate ({name}) is a CA certificate, which must not sign code")
    except x509.ExtensionNotFound:
        pass
    try:
        if not certificate.extensions.get_extension_for_class(x509.KeyUsage).value.digital_signature:
            raise Refused(f"the signer's certificate ({name}) has a key usage without digitalSignature")
    except x509.ExtensionNotFound:
        pass
    key = certificate.public_key()
    if isinstance(key, rsa.RSAPublicKey) and key.key_size < MIN_RSA_BITS:
        raise Refused(f"the signer's RSA key has {key.key_size} bits: at least {MIN_RSA_BITS} are required")
    if isinstance(key, ec.EllipticCurvePublicKey) and key.curve.key_size < MIN_EC_BITS:
        raise Refused(f"the signer's EC key is on {key.curve.name}: P-256 or larger is required")
    if not valid_at(certificate, when):
        raise Refused(f"the signer's certificate ({name}) was not valid at {when:%Y-%m-%d %H:%M:%S} UTC, "
                      "when it signed (the stamp's time, or now without one)")


def load_anchors(path):
    with open(path, "rb") as source:
        return x509.load_pem_x509_certificates(source.read())


def check(signed_path, unsigned_path=None, signer_path=None, want_timestamp=False, tsa_cafile=None):
    with open(signed_path, "rb") as source:
        data = source.read()
    found = signed_data(Der(signature_blob(data)), "the certificate table")
    content = found["content"]
    if content[0].oid() != OID_INDIRECT_DATA:
        raise Refused("the signature is not an Authenticode signature")
    indirect = content[1].inner()
    digest_info = indirect.children()[1].children()
    name = digest_name(digest_info[0], "the file digest")
    if digest_info[1].content != pe_digest(data, name):
        raise Refused("the signed digest is not the file's: the file changed after it was signed")
    if len(found["signers"]) != 1:
        raise Refused(f"the signature has {len(found['signers'])} signers, not one")
    info = signer_info(found["signers"][0])
    token = stamp_of(info["unsigned"])
    # Authenticode signs the content of the SpcIndirectDataContent, without
    # its own tag and length.
    certificate = verify_signer_info(info, indirect.content, found["certificates"], OID_INDIRECT_DATA,
                                     "the signature")
    stamped = None
    if token is not None:
        anchors = load_anchors(tsa_cafile or SYSTEM_CA_BUNDLE)
        stamped = verify_stamp(token, info["signature"].content, anchors)
    check_signer_certificate(certificate, stamped or datetime.datetime.now(datetime.timezone.utc))
    if unsigned_path:
        with open(unsigned_path, "rb") as source:
            original = without_signature(source.read())
        body = without_signature(data)
        padded = len(body) - len(original)
        if not body.startswith(original) or not 0 <= padded < 8 or body[len(original):].strip(b"\0"):
            raise Refused(f"the signed file is not {unsigned_path} apart from its signature")
    if signer_path:
        with open(signer_path, "rb") as source:
            chain = x509.load_pem_x509_certificates(source.read())
        if not chain or chain[0] != certificate:
            raise Refused(f"the signer is {name_of(certificate)}, not the first certificate of {signer_path}")
    if want_timestamp and stamped is None:
        raise Refused("the signature carries no time stamp")
    return name_of(certificate), stamped


def main():
    parser = argparse.ArgumentParser(description="Checks a PE file's Authenticode signature.")
    parser.add_argument("signed")
    parser.add_argument("--unsigned", help="the file as it was before signing")
    parser.add_argument("--signer", help="PEM file whose first certificate must be the signer")
    parser.add_argument("--timestamp", action="store_true", help="a time stamp is required")
    parser.add_argument("--tsa-cafile", help=f"PEM trust anchors for time stamps (default {SYSTEM_CA_BUNDLE})")
    options = parser.parse_args()
    try:
        subject, stamped = check(options.signed, options.unsigned, options.signer, options.timestamp,
                                 options.tsa_cafile)
    except Refused as error:
        print(f"{options.signed}: {error}", file=sys.stderr)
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
