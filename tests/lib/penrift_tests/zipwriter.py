"""Writes ZIP archives from a description, byte by byte.

A well-behaved writer never produces what the hostile suite needs: NUL bytes in names,
checksums and sizes that lie, encryption flags without encryption, central-directory
entries that share one local record, a local header that names another file, truncated or
doubled directories. Every field here is written explicitly, so an archive is exactly what
its description says.
"""

from __future__ import annotations

import bz2
import lzma
import struct
import zlib
from dataclasses import dataclass, field

STORED, DEFLATE, BZIP2, XZ = 0, 8, 12, 95

LOCAL_SIGNATURE = 0x04034B50
CENTRAL_SIGNATURE = 0x02014B50
END_SIGNATURE = 0x06054B50

FLAG_ENCRYPTED = 0x0001
FLAG_UTF8 = 0x0800


def compress(method: int, data: bytes) -> bytes:
    if method == STORED:
        return data
    if method == DEFLATE:
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        return packer.compress(data) + packer.flush()
    if method == BZIP2:
        return bz2.compress(data)
    if method == XZ:
        return lzma.compress(data, format=lzma.FORMAT_XZ)
    return data  # any other method id: the bytes are stored as they are under that id


@dataclass
class Entry:
    name: bytes
    data: bytes = b""
    method: int = DEFLATE
    encrypted: bool = False  # the flag only; the data is not encrypted
    symlink: bool = False  # a Unix link entry whose data is the link's target
    utf8_flag: bool = False
    crc: int | None = None  # overrides the computed CRC-32
    size: int | None = None  # overrides the declared uncompressed size
    compressed_size: int | None = None  # overrides the declared compressed size
    payload: bytes | None = None  # overrides the compressed bytes
    local_name: bytes | None = None  # a different name in the local header
    shares_record_of: int | None = None  # no local record of its own: points at entry N's
    extra: bytes = b""  # extra fields, in both headers

    def packed(self) -> bytes:
        return self.payload if self.payload is not None else compress(self.method, self.data)


@dataclass
class Archive:
    entries: list[Entry] = field(default_factory=list)
    comment: bytes = b""
    declared_count: int | None = None  # overrides the entry count of the end record
    declared_directory_size: int | None = None  # overrides the directory size of the end record
    prefix: bytes = b""  # bytes before the first local record (a self-extractor stub, say)

    def build(self) -> bytes:
        body = bytearray(self.prefix)
        offsets: list[int] = []
        for entry in self.entries:
            if entry.shares_record_of is not None:
                offsets.append(offsets[entry.shares_record_of])
                continue
            offsets.append(len(body))
            body += local_record(entry)
        directory = b"".join(directory_header(e, offsets[i]) for i, e in enumerate(self.entries))
        count = self.declared_count if self.declared_count is not None else len(self.entries)
        size = self.declared_directory_size if self.declared_directory_size is not None else len(directory)
        return bytes(body + directory + end_record(count, size, len(body), self.comment))


def declared(entry: Entry) -> tuple[int, int, int]:
    """The CRC-32, compressed size and size that the headers state."""
    crc = entry.crc if entry.crc is not None else zlib.crc32(entry.data)
    compressed = entry.compressed_size if entry.compressed_size is not None else len(entry.packed())
    size = entry.size if entry.size is not None else len(entry.data)
    return crc, compressed, size


def local_record(entry: Entry) -> bytes:
    return local_header(entry, *declared(entry)) + entry.packed()


def directory_header(entry: Entry, offset: int) -> bytes:
    return central_header(entry, *declared(entry), offset)


def flags(entry: Entry) -> int:
    return (FLAG_ENCRYPTED if entry.encrypted else 0) | (FLAG_UTF8 if entry.utf8_flag else 0)


def local_header(entry: Entry, crc: int, compressed: int, size: int) -> bytes:
    name = entry.local_name if entry.local_name is not None else entry.name
    return struct.pack(
        "<IHHHHHIIIHH", LOCAL_SIGNATURE, 20, flags(entry), entry.method, 0, 0x21,
        crc, compressed, size, len(name), len(entry.extra)) + name + entry.extra


def central_header(entry: Entry, crc: int, compressed: int, size: int, offset: int) -> bytes:
    mode = 0o120777 if entry.symlink else (0o040755 if entry.name.endswith(b"/") else 0o100644)
    made_by = (3 << 8) | 20  # Unix, so the mode in the external attributes counts
    return struct.pack(
        "<IHHHHHHIIIHHHHHII", CENTRAL_SIGNATURE, made_by, 20, flags(entry), entry.method, 0,
        0x21, crc, compressed, size, len(entry.name), len(entry.extra), 0, 0, 0, mode << 16,
        offset) + entry.name + entry.extra


def unicode_path_field(stored_name: bytes, utf8_name: str) -> bytes:
    """Info-ZIP's Unicode Path field (0x7075): the name in UTF-8 for a legacy stored name."""
    body = struct.pack("<BI", 1, zlib.crc32(stored_name)) + utf8_name.encode()
    return struct.pack("<HH", 0x7075, len(body)) + body


def end_record(count: int, directory_size: int, directory_offset: int, comment: bytes) -> bytes:
    return struct.pack(
        "<IHHHHIIH", END_SIGNATURE, 0, 0, count & 0xFFFF, count & 0xFFFF, directory_size,
        directory_offset, len(comment)) + comment
