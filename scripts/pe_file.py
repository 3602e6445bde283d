"""The headers of a PE file (an .exe or a .dll): where its optional header,
its data directories and its sections are, and the parts Authenticode leaves
out of the file's digest. The signature check, the release files and the
tests that look into the exe and setup.exe all read PE files through this.

Every offset is checked against the file's size: a file cut short or garbled
raises NotPE, whose message says what is missing, never struct.error.
"""
import hashlib
import struct
from typing import NamedTuple

RESOURCE_TABLE = 2
CERTIFICATE_TABLE = 4
PE32, PE32_PLUS = 0x10B, 0x20B
DIRECTORY_NAMES = {RESOURCE_TABLE: "resource table", CERTIFICATE_TABLE: "certificate table"}


class NotPE(ValueError):
    """The bytes are no PE file, or one cut short; the message says why."""


class Section(NamedTuple):
    name: str
    virtual_size: int
    virtual_address: int
    raw_size: int
    raw_offset: int

    def raw(self, data):
        """The section's bytes in the file, without the file alignment's
        padding when the section says how much it holds."""
        size = min(self.virtual_size or self.raw_size, self.raw_size)
        return data[self.raw_offset:self.raw_offset + size]


def unpack(layout, data, offset, what):
    if offset < 0 or offset + struct.calcsize(layout) > len(data):
        raise NotPE(f"the file is cut short: {what} lies past its end")
    return struct.unpack_from(layout, data, offset)


class PE:
    """Where the headers of the PE file in data are."""

    def __init__(self, data):
        if len(data) < 0x40 or data[:2] != b"MZ":
            raise NotPE("not a PE file")
        self.header = unpack("<I", data, 0x3C, "the PE header's offset")[0]
        if data[self.header:self.header + 4] != b"PE\0\0":
            raise NotPE("not a PE file: no PE header where the DOS header points")
        count, optional_size = unpack("<H12xH", data, self.header + 6, "the file header")
        self.optional = self.header + 24
        self.magic = unpack("<H", data, self.optional, "the optional header")[0]
        if self.magic not in (PE32, PE32_PLUS):
            raise NotPE("a PE file of an unknown kind")
        self.checksum = self.optional + 64
        self.directories = self.optional + (96 if self.magic == PE32 else 112)
        self.directory_count = unpack("<I", data, self.directories - 4, "the count of data directories")[0]
        self.sections = []
        for index in range(count):
            at = self.optional + optional_size + 40 * index
            name = unpack("8s", data, at, "the section table")[0].rstrip(b"\0").decode("latin-1")
            self.sections.append(Section(name, *unpack("<IIII", data, at + 8, "the section table")))
        self._data = data

    def directory_entry(self, index):
        """The offset of a data directory's entry (its RVA, then its size)."""
        if index >= self.directory_count:
            raise NotPE(f"a PE file without a {DIRECTORY_NAMES.get(index, f'data directory {index}')} entry")
        unpack("<II", self._data, self.directories + 8 * index, "the data directories")
        return self.directories + 8 * index

    def directory(self, index):
        """(RVA, size) of a data directory; for the certificate table, the
        RVA is a file offset."""
        return struct.unpack_from("<II", self._data, self.directory_entry(index))

    def offset_of(self, address):
        """The file offset of an RVA, through the section that holds it."""
        for section in self.sections:
            if section.virtual_address <= address < section.virtual_address + max(section.virtual_size,
                                                                                   section.raw_size):
                return address - section.virtual_address + section.raw_offset
        raise NotPE(f"address {address:#x} is in no section")


def authenticode_digest(data, name):
    """The Authenticode digest: the file without its checksum, the certificate
    table's directory entry and the table."""
    pe = PE(data)
    entry = pe.directory_entry(CERTIFICATE_TABLE)
    offset, size = pe.directory(CERTIFICATE_TABLE)
    end = offset if size else len(data)
    digest = hashlib.new(name)
    digest.update(data[:pe.checksum])
    digest.update(data[pe.checksum + 4:entry])
    digest.update(data[entry + 8:end])
    return digest.digest()


def without_signature(data):
    """The file with what signing changes left out: the checksum and the
    certificate table's entry zeroed, the table cut off."""
    pe = PE(data)
    entry = pe.directory_entry(CERTIFICATE_TABLE)
    offset, size = pe.directory(CERTIFICATE_TABLE)
    body = bytearray(data[:offset] if size else data)
    body[pe.checksum:pe.checksum + 4] = bytes(4)
    body[entry:entry + 8] = bytes(8)
    return bytes(body)


def resources(data):
    """{(type, name): bytes} of a PE file's resources, in the resource
    directory's order, the first language of each; names given as strings are
    keyed by their entry's offset, as the directory stores them."""
    pe = PE(data)
    rva, size = pe.directory(RESOURCE_TABLE)
    if rva == 0 or size == 0:
        return {}
    base = pe.offset_of(rva)
    subdirectory = 0x80000000

    def entries(at):
        named, numbered = unpack("<HH", data, at + 12, "a resource directory")
        for index in range(named + numbered):
            yield unpack("<II", data, at + 16 + 8 * index, "a resource directory's entries")

    found = {}
    for kind, kind_target in entries(base):
        if not kind_target & subdirectory:
            continue
        for name, name_target in entries(base + (kind_target & ~subdirectory)):
            if not name_target & subdirectory:
                continue
            for _, leaf in entries(base + (name_target & ~subdirectory)):
                if leaf & subdirectory:
                    continue
                address, length = unpack("<II", data, base + leaf, "a resource's data entry")
                start = pe.offset_of(address)
                unpack(f"{length}s", data, start, "a resource's data")
                found.setdefault((kind, name), data[start:start + length])
                break
    return found
