#!/usr/bin/env python3
"""Checks the Authenticode signature of a signed PE file, whoever made it.

A file passes when:
- it carries exactly one signature, at its end;
- the signed digest is that of the file as it is now, and the signature over
  it verifies with the signer's public key;
- the signer's certificate allows code signing (extended key usage);
- with --unsigned, the file is that one apart from the signature (the
  checksum, the certificate table's directory entry, the table itself, and
  the padding before it);
- with --signer, the signer's certificate is the first one in that PEM file;
- with --timestamp, the signature carries an RFC 3161 time stamp made over
  this very signature (a stamp of the older Authenticode kind alone counts
  as none).
Whether the signer is trusted is for Windows to say: this checks what the
file holds, not who issued the certificate.

Usage: check_signature.py SIGNED [--unsigned FILE] [--signer CHAIN_PEM] [--timestamp]
Prints who signed it; exits 1 with the reason when the file does not pass.
"""
import argparse
import hashlib
import struct
import sys

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID

OID_SIGNED_DATA = "1.2.840.113549.1.7.2"
OID_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
OID_MESSAGE_DIGEST = "1.2.840.113549.1.9.4"
OID_RFC3161_TIMESTAMP = "1.3.6.1.4.1.311.3.3.1"
OID_TST_INFO = "1.2.840.113549.1.9.16.1.4"
DIGESTS = {
    "1.3.14.3.2.26": "sha1",
    "2.16.840.1.101.3.4.2.1": "sha256",
    "2.16.840.1.101.3.4.2.2": "sha384",
    "2.16.840.1.101.3.4.2.3": "sha512",
}


class Refused(Exception):
    """The file does not pass; the message says why."""


class Der:
    """One DER element: its tag, its whole encoding and its content."""

    def __init__(self, data, pos=0):
        if pos + 2 > len(data):
            raise Refused("the signature is cut short")
        self.tag = data[pos]
        length, start = data[pos + 1], pos + 2
        if length & 0x80:
            count = length & 0x7F
            if count == 0 or count > 4 or start + count > len(data):
                raise Refused("the signature holds a length DER does not allow")
            length = int.from_bytes(data[start:start + count], "big")
            start += count
        if start + length > len(data):
            raise Refused("the signature is cut short")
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


def pe_layout(data):
    """Offsets of the checksum and of the certificate table's directory entry,
    and the table's offset and size (0, 0 when unsigned)."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        raise Refused("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise Refused("not a PE file")
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    if magic not in (0x10B, 0x20B):
        raise Refused("a PE file of an unknown kind")
    directories = optional + (96 if magic == 0x10B else 112)
    count = struct.unpack_from("<I", data, directories - 4)[0]
    if count < 5:
        raise Refused("a PE file without a certificate table entry")
    entry = directories + 4 * 8
    offset, size = struct.unpack_from("<II", data, entry)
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
    """The PKCS#7 SignedData of the file's one signature."""
    _, _, offset, size = pe_layout(data)
    if size == 0:
        raise Refused("the file is not signed")
    if offset + size != len(data):
        raise Refused("the certificate table is not at the end of the file")
    length, revision, kind = struct.unpack_from("<IHH", data, offset)
    if revision != 0x200 or kind != 2 or length < 8 or length > size:
        raise Refused("the certificate table holds no Authenticode signature")
    return data[offset + 8:offset + length]


def digest_name(algorithm):
    oid = algorithm.children()[0].oid()
    if oid not in DIGESTS:
        raise Refused(f"the signature uses a digest this check does not know ({oid})")
    return DIGESTS[oid]


def attributes(element):
    """Attribute OID to its first value, from an [0] or [1] attribute set."""
    found = {}
    for attribute in element.children():
        parts = attribute.children()
        values = parts[1].children()
        if values:
            found.setdefault(parts[0].oid(), values[0])
    return found


def verify_signature(certificate, signature, signed, digest):
    key = certificate.public_key()
    algorithm = getattr(hashes, digest.upper())()
    try:
        if isinstance(key, rsa.RSAPublicKey):
            key.verify(signature, signed, padding.PKCS1v15(), algorithm)
        elif isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(signature, signed, ec.ECDSA(algorithm))
        else:
            raise Refused("the signer's key is neither RSA nor ECDSA")
    except InvalidSignature:
        raise Refused("the signature does not verify with the signer's public key") from None


def timestamp_time(unsigned, encrypted_digest):
    """When the signature was time-stamped (RFC 3161), or None when it was
    not; a stamp over some other signature is refused."""
    found = attributes(unsigned) if unsigned else {}
    if OID_RFC3161_TIMESTAMP in found:
        token = found[OID_RFC3161_TIMESTAMP].children()
        signed_data = Der(token[1].content).children()
        content = signed_data[2].children()
        if content[0].oid() != OID_TST_INFO:
            raise Refused("the time stamp holds no time-stamp information")
        info = Der(Der(content[1].content).content).children()
        imprint = info[2].children()
        expected = hashlib.new(digest_name(imprint[0]), encrypted_digest).digest()
        if imprint[1].content != expected:
            raise Refused("the time stamp was made over some other signature")
        return info[4].content.decode("ascii", "replace")
    return None


def check(signed_path, unsigned_path=None, signer_path=None, want_timestamp=False):
    with open(signed_path, "rb") as source:
        data = source.read()
    info = Der(signature_blob(data))
    top = info.children()
    if top[0].oid() != OID_SIGNED_DATA:
        raise Refused("the certificate table holds no signed data")
    parts = Der(top[1].content).children()
    content = parts[2].children()
    if content[0].oid() != OID_INDIRECT_DATA:
        raise Refused("the signature is not an Authenticode signature")
    indirect = Der(content[1].content)
    digest_info = indirect.children()[1].children()
    name = digest_name(digest_info[0])
    if digest_info[1].content != pe_digest(data, name):
        raise Refused("the signed digest is not the file's: the file changed after it was signed")
    certificates = [x509.load_der_x509_certificate(c.encoded) for c in parts[3].children()] if parts[3].tag == 0xA0 else []
    signers = parts[-1].children()
    if len(signers) != 1:
        raise Refused(f"the signature has {len(signers)} signers, not one")
    signer = signers[0].children()
    issuer_serial = signer[1].children()
    serial = int.from_bytes(issuer_serial[1].content, "big", signed=True)
    matches = [c for c in certificates
               if c.serial_number == serial and c.issuer.public_bytes() == issuer_serial[0].encoded]
    if not matches:
        raise Refused("the signer's certificate is not in the signature")
    certificate = matches[0]
    if signer[3].tag != 0xA0:
        raise Refused("the signature signs no attributes")
    signed_attributes = attributes(signer[3])
    signer_digest = digest_name(signer[2])
    if signed_attributes.get(OID_MESSAGE_DIGEST) is None or \
            signed_attributes[OID_MESSAGE_DIGEST].content != hashlib.new(signer_digest, indirect.content).digest():
        raise Refused("the signed attributes do not cover the file's digest")
    encrypted_digest = signer[5].content
    verify_signature(certificate, encrypted_digest, b"\x31" + signer[3].encoded[1:], signer_digest)
    try:
        usage = certificate.extensions.get_extension_for_class(x509.ExtendedKeyUsage).value
    except x509.ExtensionNotFound:
        usage = []
    if ExtendedKeyUsageOID.CODE_SIGNING not in usage:
        raise Refused(f"the signer's certificate ({certificate.subject.rfc4514_string()}) is not for code signing")
    if unsigned_path:
        with open(unsigned_path, "rb") as source:
            original = without_signature(source.read())
        body = without_signature(data)
        padded = len(body) - len(original)
        if not body.startswith(original) or not 0 <= padded < 8 or body[len(original):].strip(b"\0"):
            raise Refused(f"the signed file is not {unsigned_path} apart from its signature")
    if signer_path:
        with open(signer_path, "rb") as source:
            chain = x509.load_pem_x509_certificates(source.read()) if hasattr(x509, "load_pem_x509_certificates") \
                else [x509.load_pem_x509_certificate(source.read())]
        if not chain or chain[0] != certificate:
            raise Refused(f"the signer is {certificate.subject.rfc4514_string()}, not the first certificate "
                          f"of {signer_path}")
    stamped = timestamp_time(signer[6] if len(signer) > 6 else None, encrypted_digest)
    if want_timestamp and stamped is None:
        raise Refused("the signature carries no time stamp")
    return certificate.subject.rfc4514_string(), stamped


def main():
    parser = argparse.ArgumentParser(description="Checks a PE file's Authenticode signature.")
    parser.add_argument("signed")
    parser.add_argument("--unsigned", help="the file as it was before signing")
    parser.add_argument("--signer", help="PEM file whose first certificate must be the signer")
    parser.add_argument("--timestamp", action="store_true", help="a time stamp is required")
    options = parser.parse_args()
    try:
        subject, stamped = check(options.signed, options.unsigned, options.signer, options.timestamp)
    except (Refused, IndexError, ValueError, OSError) as error:
        print(f"{options.signed}: {error}", file=sys.stderr)
        return 1
    print(f"{options.signed}: signed by {subject}" + (f", time-stamped {stamped}" if stamped else ", no time stamp"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
