#!/usr/bin/env python3
"""Moves the time stamp of one signed PE file onto the signature of another:
a stamp made over some other signature, which the signature check must
refuse. Both files must be signed; the donor time-stamped.
Usage: graft_stamp.py DONOR SIGNED OUT
"""
import struct
import sys


def element(data, pos=0):
    """(tag, content start, end) of the DER element at pos."""
    length, start = data[pos + 1], pos + 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    return data[pos], start, start + length


def encode(tag, content):
    size = len(content)
    if size < 0x80:
        return bytes([tag, size]) + content
    octets = size.to_bytes((size.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(octets)]) + octets + content


def children(data, start, end):
    found = []
    while start < end:
        tag, content, stop = element(data, start)
        found.append((tag, start, content, stop))
        start = stop
    return found


def table(data):
    """The certificate table's directory entry offset, and the PKCS#7 blob."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    entry = pe + 24 + (96 if struct.unpack_from("<H", data, pe + 24)[0] == 0x10B else 112) + 4 * 8
    offset, _ = struct.unpack_from("<II", data, entry)
    length = struct.unpack_from("<I", data, offset)[0]
    return entry, offset, data[offset + 8:offset + length]


def signer_info(blob):
    """The SignerInfo's children, and the path of (tag, start, content, end)
    from the ContentInfo down to it."""
    top = children(blob, *element(blob)[1:])
    explicit = top[1]
    signed_data = children(blob, explicit[2], explicit[3])[0]
    parts = children(blob, signed_data[2], signed_data[3])
    infos = parts[-1]
    info = children(blob, infos[2], infos[3])[0]
    return children(blob, info[2], info[3]), (top, explicit, signed_data, parts)


donor, signed, out = sys.argv[1:4]
donor_blob = table(open(donor, "rb").read())[2]
stamp = signer_info(donor_blob)[0][-1]
if stamp[0] != 0xA1:
    sys.exit(f"{donor} has no time stamp")
data = open(signed, "rb").read()
entry, offset, blob = table(data)
info, (top, explicit, signed_data, parts) = signer_info(blob)
kept = b"".join(blob[c[1]:c[3]] for c in info if c[0] != 0xA1)
new_info = encode(0x30, kept + donor_blob[stamp[1]:stamp[3]])
new_signed_data = encode(0x30, b"".join(blob[p[1]:p[3]] for p in parts[:-1]) + encode(0x31, new_info))
new_blob = encode(0x30, blob[top[0][1]:top[0][3]] + encode(0xA0, new_signed_data))
# dwLength counts the padding, as osslsigncode and signtool write it.
size = 8 + len(new_blob) + (-len(new_blob) % 8)
certificate = struct.pack("<IHH", size, 0x200, 2) + new_blob + bytes(-len(new_blob) % 8)
result = bytearray(data[:offset] + certificate)
struct.pack_into("<II", result, entry, offset, len(certificate))
open(out, "wb").write(result)
