"""Finds the fields of an Authenticode signature, a PKCS#7 SignedData over an
SpcIndirectDataContent, and of the RFC 3161 time stamp inside it, as the
bytes hold them: each element where it is, and every element beyond the ones
a field takes, whether or not it belongs there. Nothing here decides what is
allowed; scripts/check_signature.py judges what this finds.

It also encodes each element again as DER from what it read (the length in
its shortest form, an integer or an object identifier from its value, a SET
in DER's order) and says where that differs from the bytes: DER has one
encoding for each value, so any other carries something no one checked.

asn1crypto reads each tag and length and re-encodes the values. Its typed
classes are not used to find the fields: they keep silent about elements
after the one a wrapper holds, or after the last field of a SEQUENCE, and
finding those is the point.
"""
import re
from typing import NamedTuple, Optional

from asn1crypto import core, parser

UNIVERSAL, CONTEXT = 0, 2
BOOLEAN, INTEGER, BIT_STRING, OCTET_STRING, NULL, OID, ENUMERATED = 1, 2, 3, 4, 5, 6, 10
SEQUENCE, SET, UTC_TIME, GENERALIZED_TIME = 16, 17, 23, 24
STRINGS = {12, 18, 19, 20, 21, 22, 25, 26, 27, 28, 30}


class Unreadable(ValueError):
    """The bytes are not the structure at all; the message says where."""


class Element:
    """One DER element: its class, form, tag, encoding and content."""

    def __init__(self, data, what):
        try:
            self.class_, self.constructed, self.tag, header, self.content, trailer = parser.parse(data, strict=True)
        except ValueError as error:
            raise Unreadable(f"{what} is not ASN.1 ({_short(error)})") from None
        self.encoded = data
        self.indefinite = bool(trailer)
        self.what = what

    def children(self, what=None):
        return elements(self.content, what or f"an element of {self.what}")

    def universal(self, tag):
        return self.class_ == UNIVERSAL and self.tag == tag

    def context(self, tag):
        return self.class_ == CONTEXT and self.tag == tag

    def integer(self):
        if not self.universal(INTEGER) or not self.content:
            raise Unreadable(f"{self.what} holds no integer where one belongs")
        return int.from_bytes(self.content, "big", signed=True)

    def oid(self):
        if not self.universal(OID) or not self.content or self.content[-1] & 0x80:
            raise Unreadable(f"{self.what} holds no object identifier where one belongs")
        return core.ObjectIdentifier.load(self.encoded).dotted


def _short(error):
    """asn1crypto's reason, without the lengths it read from a garbled file."""
    text = str(error)
    return "an element runs past the end of what holds it" if text.startswith("Insufficient data") else text[:120]


def elements(data, what):
    """The elements one after another in data."""
    found, pos = [], 0
    while pos < len(data):
        try:
            size = parser.peek(data[pos:])
        except ValueError as error:
            raise Unreadable(f"{what} is not ASN.1 ({_short(error)})") from None
        found.append(Element(data[pos:pos + size], what))
        pos += size
    return found


def first_length(data, what):
    """The length of the element data starts with."""
    try:
        return parser.peek(data)
    except ValueError as error:
        raise Unreadable(f"{what} is not ASN.1 ({_short(error)})") from None


def wrapped(element, surplus, what):
    """The first element inside a wrapper (an explicit tag or an OCTET STRING
    that holds DER); notes in surplus what follows it."""
    inner = elements(element.content, what)
    if not inner:
        raise Unreadable(f"{what} is empty")
    if len(inner) > 1:
        surplus.append(f"{what} holds {len(inner) - 1} more element(s) after its first")
    return inner[0]


def parts(element, minimum, what):
    if not element.constructed:
        raise Unreadable(f"{what} is not a constructed element")
    found = element.children(what)
    if len(found) < minimum:
        raise Unreadable(f"{what} holds {len(found)} elements, fewer than {minimum}")
    return found


# --- DER, encoded again ----------------------------------------------------------

def _shortest_integer(content):
    return core.Integer(int.from_bytes(content, "big", signed=True)).contents


def _primitive_again(tag, content):
    """(the content as DER encodes its value, or None when DER has no
    encoding of it; what is wrong when that differs from the content)."""
    if tag == BOOLEAN:
        return (b"\x00" if content == b"\x00" else b"\xff"), "a boolean other than 00 or FF"
    if tag in (INTEGER, ENUMERATED):
        if not content:
            return None, "an empty integer"
        return _shortest_integer(content), "an integer not in its shortest form"
    if tag == BIT_STRING:
        if not content or content[0] > 7 or (len(content) == 1 and content[0]):
            return None, "a bit string whose count of unused bits is wrong"
        if len(content) == 1:
            return content, None
        return content[:-1] + bytes([content[-1] & (0xFF << content[0]) & 0xFF]), "a bit string with unused bits set"
    if tag == NULL:
        return b"", "a NULL with content"
    if tag == OID:
        if not content or content[-1] & 0x80:
            return None, "an object identifier cut short"
        dotted = core.ObjectIdentifier.load(parser.emit(UNIVERSAL, 0, OID, content)).dotted
        return core.ObjectIdentifier(dotted).contents, "an object identifier not in its shortest form"
    if tag == UTC_TIME:
        return (content if re.fullmatch(rb"\d{12}Z", content) else None), "a UTCTime not in DER's form"
    if tag == GENERALIZED_TIME:
        return (content if re.fullmatch(rb"\d{14}(\.\d*[1-9])?Z", content) else None), \
            "a GeneralizedTime not in DER's form"
    if tag == OCTET_STRING or tag in STRINGS:
        return content, None
    return None, f"a type DER has no place for here (universal tag {tag})"


def der_problem(data, what):
    """Where data, one element, is not the DER of what it holds: a line that
    names the first element whose encoding, made again, differs; None when
    all of it is DER."""
    try:
        top = Element(data, what)
    except Unreadable as error:
        return str(error)
    return _element_problem(top, what)


def _element_problem(element, what):
    constructed = element.constructed
    if element.class_ == UNIVERSAL:
        constructed = element.tag in (SEQUENCE, SET)
        if constructed != bool(element.constructed):
            return f"{what} holds a {'constructed' if element.constructed else 'primitive'} encoding of " \
                   f"universal tag {element.tag}"
    if element.indefinite:
        return f"{what} holds an element of indefinite length"
    if constructed:
        try:
            children = element.children(what)
        except Unreadable as error:
            return str(error)
        for child in children:
            problem = _element_problem(child, what)
            if problem:
                return problem
        encoded = [child.encoded for child in children]
        if element.universal(SET) and encoded != sorted(encoded):
            return f"{what} holds a SET whose elements are not in DER's order"
        content = b"".join(encoded)
    else:
        content, problem = _primitive_again(element.tag, element.content) if element.class_ == UNIVERSAL \
            else (element.content, None)
        if content != element.content:
            return f"{what} holds {problem}"
    again = parser.emit(element.class_, 1 if constructed else 0, element.tag, content)
    if again != element.encoded:
        return f"{what} holds a length or a tag not in its shortest form"
    return None


# --- the fields ------------------------------------------------------------------

class Algorithm(NamedTuple):
    oid: str
    parameters: Optional[bytes]  # the parameters' DER, None when absent
    surplus: int  # elements after the parameters


def algorithm(element, what):
    found = parts(element, 1, what)
    return Algorithm(found[0].oid(), found[1].encoded if len(found) > 1 else None, max(len(found) - 2, 0))


class Attribute(NamedTuple):
    oid: str
    values: list  # Elements
    surplus: int


def attribute_set(element, what):
    found = []
    for item in element.children(what):
        pieces = parts(item, 2, what)
        found.append(Attribute(pieces[0].oid(), pieces[1].children(what), len(pieces) - 2))
    return found


class SignerFields:
    """A SignerInfo's fields; each None when the bytes hold none there."""

    def __init__(self, element, what):
        found = parts(element, 5, what)
        self.version = found[0].integer()
        sid = found[1]
        self.issuer = self.serial = self.key_id = None
        if sid.universal(SEQUENCE):
            issuer, serial = parts(sid, 2, f"{what}'s issuer and serial number")[:2]
            self.issuer, self.serial = issuer.encoded, serial.integer()
            self.sid_surplus = len(sid.children()) - 2
            self.sid_kind = "issuer and serial number"
        elif sid.context(0) and not sid.constructed:
            self.key_id, self.sid_surplus = sid.content, 0
            self.sid_kind = "key identifier"
        else:
            raise Unreadable(f"{what} names its certificate in no way CMS knows")
        self.digest_algorithm = algorithm(found[2], f"{what}'s digest algorithm")
        rest = found[3:]
        self.signed_attributes = self.signed_encoded = None
        if rest and rest[0].context(0):
            signed = rest.pop(0)
            self.signed_attributes = attribute_set(signed, f"{what}'s signed attributes")
            # The signature is over the attributes as a SET OF, not as the [0]
            # they are tagged with here.
            self.signed_encoded = parser.emit(UNIVERSAL, 1, SET, signed.content)
            self.signed_in_order = [c.encoded for c in signed.children()] == sorted(
                c.encoded for c in signed.children())
        if len(rest) < 2:
            raise Unreadable(f"{what} holds no signature algorithm and signature")
        self.signature_algorithm = algorithm(rest[0], f"{what}'s signature algorithm")
        if not rest[1].universal(OCTET_STRING):
            raise Unreadable(f"{what}'s signature is no OCTET STRING")
        self.signature = rest[1].content
        self.unsigned_attributes = None
        self.surplus = []
        for extra in rest[2:]:
            if extra.context(1) and self.unsigned_attributes is None:
                self.unsigned_attributes = attribute_set(extra, f"{what}'s unsigned attributes")
            else:
                self.surplus.append(extra)


class SignedDataFields:
    """A ContentInfo holding SignedData: every element found in it."""

    def __init__(self, data, what):
        self.surplus = []  # where elements follow the one a wrapper holds
        top = Element(data, what)
        info = parts(top, 2, what)
        self.content_info_type = info[0].oid()
        if len(info) > 2:
            self.surplus.append(f"{what}'s ContentInfo holds {len(info) - 2} more element(s) after its content")
        if not info[1].context(0):
            raise Unreadable(f"{what} holds no content where its ContentInfo's [0] belongs")
        signed = wrapped(info[1], self.surplus, f"{what}'s ContentInfo [0]")
        found = parts(signed, 4, f"{what}'s SignedData")
        self.version = found[0].integer()
        self.digest_algorithms = [algorithm(item, f"{what}'s digest algorithms")
                                  for item in found[1].children(f"{what}'s digest algorithms")]
        encapsulated = parts(found[2], 1, f"{what}'s content")
        self.content_type = encapsulated[0].oid()
        self.content = None  # the content element inside the [0]
        if len(encapsulated) > 1:
            if not encapsulated[1].context(0):
                raise Unreadable(f"{what}'s content is not tagged [0]")
            self.content = wrapped(encapsulated[1], self.surplus, f"{what}'s content [0]")
        if len(encapsulated) > 2:
            self.surplus.append(f"{what}'s content holds {len(encapsulated) - 2} more element(s) after its [0]")
        self.certificate_sets, self.crl_sets, self.other = [], [], []
        for item in found[3:-1]:
            if item.context(0) and item.constructed:
                self.certificate_sets.append(item.children(f"{what}'s certificates"))
            elif item.context(1) and item.constructed:
                self.crl_sets.append(item.children(f"{what}'s crls"))
            else:
                self.other.append(item)
        if not found[-1].universal(SET):
            raise Unreadable(f"{what}'s SignedData does not end with its signers")
        self.signers = [SignerFields(item, f"{what}'s signer") for item in found[-1].children(f"{what}'s signers")]

    @property
    def certificates(self):
        """The DER of every certificate in every certificate set."""
        return [item.encoded for group in self.certificate_sets for item in group]

    @property
    def signer(self):
        return self.signers[0] if len(self.signers) == 1 else None


class IndirectDataFields:
    """An SpcIndirectDataContent: what kind of file it is over, and the file's
    digest."""

    def __init__(self, element, what):
        self.surplus = []
        found = parts(element, 2, what)
        if len(found) > 2:
            self.surplus.append(f"{what} holds {len(found) - 2} more element(s) after its digest")
        data = parts(found[0], 1, f"{what}'s data")
        self.data_type = data[0].oid()
        if len(data) > 2:
            self.surplus.append(f"{what}'s data holds {len(data) - 2} more element(s) after its value")
        digest = parts(found[1], 2, f"{what}'s digest")
        self.digest_algorithm = algorithm(digest[0], f"{what}'s digest algorithm")
        if not digest[1].universal(OCTET_STRING):
            raise Unreadable(f"{what}'s digest is no OCTET STRING")
        self.digest = digest[1].content
        if len(digest) > 2:
            self.surplus.append(f"{what}'s digest holds {len(digest) - 2} more element(s) after its value")
        # Authenticode signs the SEQUENCE's content, without its tag and length.
        self.signed = element.content


class StampInfoFields:
    """An RFC 3161 TSTInfo: its imprint and its time."""

    def __init__(self, data, what):
        self.encoded = data
        found = parts(Element(data, what), 5, what)
        self.version = found[0].integer()
        self.policy = found[1].oid()
        imprint = parts(found[2], 2, f"{what}'s imprint")
        self.imprint_algorithm = algorithm(imprint[0], f"{what}'s imprint algorithm")
        self.imprint = imprint[1].content
        self.imprint_surplus = len(imprint) - 2
        self.time_tag = found[4].tag if found[4].class_ == UNIVERSAL else None
        self.time = found[4].content
        # The optional fields, each in its place: accuracy, ordering, nonce,
        # tsa [0], extensions [1].
        self.surplus = []
        places = [(UNIVERSAL, SEQUENCE), (UNIVERSAL, BOOLEAN), (UNIVERSAL, INTEGER), (CONTEXT, 0), (CONTEXT, 1)]
        for item in found[5:]:
            while places and places[0] != (item.class_, item.tag):
                places.pop(0)
            if not places:
                self.surplus.append(f"{what} holds an element after its fields")
                break
            places.pop(0)


def stamp_content(fields, what):
    """The TSTInfo's DER inside a time stamp's content (an OCTET STRING), and
    notes in the fields' surplus what follows it there."""
    if fields.content is None or not fields.content.universal(OCTET_STRING):
        raise Unreadable(f"{what} holds no time-stamp information")
    return wrapped(fields.content, fields.surplus, f"{what}'s TSTInfo").encoded


class CertificateFields:
    """What a certificate's bytes hold where the signature names it: its
    issuer's name (DER), its serial number, its subject key identifier; and
    each extension's OID, whether it is marked critical, and its value's
    DER."""

    def __init__(self, der, what):
        tbs = parts(Element(der, what), 3, what)[0]
        found = parts(tbs, 6, f"{what}'s content")
        if found[0].context(0):
            found = found[1:]
        self.serial = found[0].integer()
        self.issuer = found[2].encoded
        self.extensions, self.criticality, self.key_id = [], [], None
        for item in found[6:]:
            if not item.context(3):
                continue
            for extension in wrapped(item, [], f"{what}'s extensions").children(f"{what}'s extensions"):
                pieces = parts(extension, 2, f"{what}'s extension")
                oid, value = pieces[0].oid(), pieces[-1].content
                critical = len(pieces) > 2 and pieces[1].universal(BOOLEAN) and pieces[1].content != b"\x00"
                self.extensions.append((oid, value))
                self.criticality.append((oid, critical))
                if oid == "2.5.29.14":
                    self.key_id = Element(value, f"{what}'s key identifier").content
