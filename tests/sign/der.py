"""DER reading and writing for the signing tests' crafted files and time
stamps: just what they need, nothing checked (the check is what is tested),
and able to write what DER forbids (a length or an object identifier longer
than it need be) so that a test can make it.
"""
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import pe_file  # noqa: E402 (the project's PE reader)

OID_SIGNED_DATA = "1.2.840.113549.1.7.2"
OID_CONTENT_TYPE = "1.2.840.113549.1.9.3"
OID_MESSAGE_DIGEST = "1.2.840.113549.1.9.4"
OID_TST_INFO = "1.2.840.113549.1.9.16.1.4"
OID_RFC3161_TIMESTAMP = "1.3.6.1.4.1.311.3.3.1"
OID_RSA = "1.2.840.113549.1.1.1"
OID_DIGEST = {"sha1": "1.3.14.3.2.26", "sha256": "2.16.840.1.101.3.4.2.1"}


class Node:
    """One element: its tag, its encoding, and its children when it is
    constructed."""

    def __init__(self, data, pos=0):
        self.tag = data[pos]
        length, start = data[pos + 1], pos + 2
        if length & 0x80:
            count = length & 0x7F
            length = int.from_bytes(data[start:start + count], "big")
            start += count
        self.content = data[start:start + length]
        self.encoded = data[pos:start + length]
        self.end = start + length

    def children(self):
        found, pos = [], 0
        while pos < len(self.content):
            found.append(Node(self.content, pos))
            pos = found[-1].end
        return found


def tlv(tag, content, length_octets=None):
    """An element; length_octets: the length in long form, in that many
    octets, whether or not it needs them."""
    size = len(content)
    if size < 0x80 and length_octets is None:
        return bytes([tag, size]) + content
    octets = size.to_bytes(length_octets or (size.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + content


def seq(*items):
    return tlv(0x30, b"".join(items))


def set_of(*items):
    return tlv(0x31, b"".join(sorted(items)))


def integer(value):
    return tlv(0x02, value.to_bytes(value.bit_length() // 8 + 1, "big", signed=True))


def octets(value):
    return tlv(0x04, value)


def oid(text, padded=False):
    """An object identifier; padded: its first arc past the first two with a
    leading 0x80, a longer encoding of the same number."""
    numbers = [int(part) for part in text.split(".")]
    body = bytes([numbers[0] * 40 + numbers[1]])
    for index, number in enumerate(numbers[2:]):
        chunk = [number & 0x7F]
        number >>= 7
        while number:
            chunk.insert(0, 0x80 | (number & 0x7F))
            number >>= 7
        if padded and index == 0:
            chunk.insert(0, 0x80)
        body += bytes(chunk)
    return tlv(0x06, body)


def algorithm(name):
    return seq(oid(OID_DIGEST[name]), b"\x05\x00")


def attribute(name, *values):
    return seq(oid(name), set_of(*values))


# The PE file's certificate table.

def table_entry(data):
    """Offset of the certificate table's directory entry."""
    return pe_file.PE(data).directory_entry(pe_file.CERTIFICATE_TABLE)


def signature(data):
    """The file's first PKCS#7 blob, the DER alone."""
    offset = struct.unpack_from("<I", data, table_entry(data))[0]
    return Node(data, offset + 8).encoded


def win_certificate(blob, padding=None):
    """A WIN_CERTIFICATE for the blob, dwLength counting the padding."""
    padding = bytes(-len(blob) % 8) if padding is None else padding
    return struct.pack("<IHH", 8 + len(blob) + len(padding), 0x200, 2) + blob + padding


def with_table(data, table):
    """The file with its certificate table replaced, the entry sized to it."""
    entry = table_entry(data)
    offset = struct.unpack_from("<I", data, entry)[0]
    result = bytearray(data[:offset] + table)
    struct.pack_into("<II", result, entry, offset, len(table))
    return bytes(result)


def signed_data_parts(blob):
    """The children of the blob's SignedData."""
    return Node(blob).children()[1].children()[0].children()


def with_signed_data(blob, parts, after=b""):
    """The blob with its SignedData made of parts (their encodings), and
    after: bytes put after it inside the ContentInfo's [0]."""
    return seq(Node(blob).children()[0].encoded, tlv(0xA0, seq(*parts) + after))


def signer_parts(blob):
    """The children of the blob's one SignerInfo."""
    top = Node(blob).children()
    return top[1].children()[0].children()[-1].children()[0].children()


def edit_signer(blob, edit):
    """The blob with its one SignerInfo's children passed through edit (a
    function from the list of children to a new one)."""
    top = Node(blob).children()
    parts = top[1].children()[0].children()
    signer = seq(*edit(signer_parts(blob)))
    signed_data = seq(*[part.encoded for part in parts[:-1]], set_of(signer))
    return seq(top[0].encoded, tlv(0xA0, signed_data))


def unsigned_attributes(children):
    """The SignerInfo's children without the unsigned attributes, and those."""
    if children[-1].tag == 0xA1:
        return children[:-1], children[-1]
    return children, None


def tst_info(when, imprint, digest="sha256", serial=1, nonce=None):
    return seq(integer(1), oid("1.3.6.1.4.1.55555.1"), seq(algorithm(digest), octets(imprint)), integer(serial),
               tlv(0x18, when.strftime("%Y%m%d%H%M%SZ").encode()), integer(nonce) if nonce is not None else b"")


def signed_data(content_type, content, certificates, signer=None, digest="sha256"):
    """A ContentInfo with SignedData over content; signer: (certificate,
    private key) signing attributes that cover it, or None for no signer."""
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    infos = []
    if signer:
        certificate, key = signer
        attributes = set_of(attribute(OID_CONTENT_TYPE, oid(content_type)),
                            attribute(OID_MESSAGE_DIGEST, octets(hashlib.new(digest, content).digest())))
        value = key.sign(attributes, padding.PKCS1v15(), getattr(hashes, digest.upper())())
        issuer_serial = seq(certificate.issuer.public_bytes(), integer(certificate.serial_number))
        infos.append(seq(integer(1), issuer_serial, algorithm(digest), b"\xa0" + attributes[1:],
                         seq(oid(OID_RSA), b"\x05\x00"), octets(value)))
    encoded = [c.public_bytes(serialization.Encoding.DER) for c in certificates]
    body = [integer(3), set_of(algorithm(digest)), seq(oid(content_type), tlv(0xA0, octets(content)))]
    if encoded:
        body.append(tlv(0xA0, b"".join(encoded)))
    body.append(set_of(*infos))
    return seq(oid(OID_SIGNED_DATA), tlv(0xA0, seq(*body)))
