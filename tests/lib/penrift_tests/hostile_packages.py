#!/usr/bin/env python3
"""The malicious packages, each built from its description, and what installing it must do.

Every case is a package for the bundle id `com.hostile.case` (unless the case is about the
id) together with the answer `install_tool` must give and, for a successful install, the
exact set of files the installed folder holds. `outside` is a folder that no package may
reach; names that try to are aimed at it.

Run as a script it writes every case's package into a folder (fuzzing seeds):
    PYTHONPATH=tests/lib python3 -m penrift_tests.hostile_packages OUT_DIR
"""

from __future__ import annotations

import os
import sys
import zlib
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

from penrift_tests.sandbox import BUNDLE_ID
from penrift_tests.zipwriter import (BZIP2, STORED, XZ, Archive, Entry, directory_header,
                                     end_record, local_record, unicode_path_field)

PAGE = b"<!doctype html><title>panel</title>\n"

OK = {"ok": None}


def err(message: str) -> dict:
    return {"err": message}


# libzip 1.7.3's texts for its error codes
NOT_A_ZIP = "Not a zip archive"
INCONSISTENT = "Zip archive inconsistent"
CRC_ERROR = "CRC error"
NO_ENCRYPTION = "Encryption method not supported"
NO_COMPRESSION = "Compression method not supported"
NO_MANIFEST = "manifest.xml not found in package"


def manifest(bundle_id: str | None = BUNDLE_ID, version: str = "2.0.0", padding: int = 0) -> bytes:
    text = '<?xml version="1.0" encoding="UTF-8"?>\n'
    if padding:
        text += "<!-- " + "x" * padding + " -->\n"
    text += '<ExtensionManifest Version="9.0"'
    if bundle_id is not None:
        text += f' ExtensionBundleId="{bundle_id}"'
    text += f' ExtensionBundleName="Hostile" ExtensionBundleVersion="{version}">\n'
    text += '  <HostList><Host Name="ILST" Version="[25.0,99.9]"/></HostList>\n'
    text += "</ExtensionManifest>\n"
    return text.encode()


def base(bundle_id: str | None = BUNDLE_ID) -> list[Entry]:
    return [Entry(b"CSXS/manifest.xml", manifest(bundle_id)), Entry(b"index.html", PAGE)]


BASE_FILES = {"CSXS/manifest.xml": manifest(), "index.html": PAGE}


def with_base(*extra: Entry) -> bytes:
    return Archive(base() + list(extra)).build()


@dataclass
class Case:
    id: str
    description: str
    build: Callable[[Path], bytes]  # outside folder -> package bytes
    answer: dict
    # For a successful install, the installed folder's files (relative path -> content); for
    # a failure the previous copy must be as it was.
    files: dict[str, bytes] = field(default_factory=dict)


def names(*raw: bytes) -> list[Entry]:
    return [Entry(name, b"must not be written: " + name) for name in raw]


def outside_names(outside: Path, separator: bytes) -> list[bytes]:
    """From the installed folder <config>/Adobe/CEP/extensions/<id>, five levels up is the
    sandbox that holds `outside`; forty levels up is the root whatever the depth."""
    up5 = separator.join([b".."] * 5 + [b"outside", b"slip.txt"])
    deep = separator.join([b".."] * 40) + separator + str(outside / "deep.txt").lstrip("/").encode()
    if separator == b"\\":
        deep = deep.replace(b"/", b"\\")
    return [up5, deep]


def overlapping(count: int, size: int) -> Archive:
    """The zip-bomb shape: `count` central-directory entries that all point at one local
    record holding `size` compressed zero bytes (the local header names none of them)."""
    zeros = bytes(size)
    entries = base()
    shared = len(entries)
    entries.append(Entry(b"f000", zeros, local_name=b"bomb"))
    entries += [Entry(b"f%03d" % i, zeros, shares_record_of=shared) for i in range(1, count)]
    return Archive(entries)


def two_directories(outside: Path) -> bytes:
    """Two complete central directories over one file, each with its end record: the first
    end record's comment holds the second directory and its end record. A reader that takes
    the last end record sees the benign names; libzip, which weighs the candidates by the span
    of their records, takes the hostile set (its records span more). The same indices then
    name different entries for different readers."""
    benign = [Entry(b"CSXS/manifest.xml", manifest()), Entry(b"index.html", PAGE),
              Entry(b"readme.txt", b"benign")]
    hostile = [Entry(b"CSXS/manifest.xml", manifest(version="6.6.6")),
               Entry(b"../../../../../outside/two-dirs.txt", b"escaped"),
               Entry(str(outside / "two-dirs-abs.txt").encode(), bytes(1 << 20), method=STORED)]
    body = bytearray()
    directories = []
    for entries in (benign, hostile):
        directory = bytearray()
        for entry in entries:
            directory += directory_header(entry, len(body))
            body += local_record(entry)
        directories.append(bytes(directory))
    benign_dir, hostile_dir = directories
    benign_dir_offset = len(body) + len(hostile_dir) + 22
    benign_end = end_record(len(benign), len(benign_dir), benign_dir_offset, b"")
    hostile_end = end_record(len(hostile), len(hostile_dir), len(body), benign_dir + benign_end)
    return bytes(body) + hostile_dir + hostile_end


def cases() -> list[Case]:
    long_data = bytes(range(256)) * 400  # 100 KiB, many 8 KiB reads before the end
    flipped = long_data[:-1] + bytes([long_data[-1] ^ 0x01])
    return [
        Case("zip-slip-slash", "entries climbing out with `/`: ../x, a/../../x, to the sandbox and to the root",
             lambda out: with_base(*names(b"../evil.txt", b"a/../../evil.txt", *outside_names(out, b"/"))),
             OK, BASE_FILES),
        Case("zip-slip-backslash", "the same climbs written with `\\` and with both separators mixed",
             lambda out: with_base(*names(b"..\\evil.txt", b"a\\..\\..\\evil.txt", b"a/..\\../evil.txt",
                                          *outside_names(out, b"\\"))),
             OK, BASE_FILES),
        Case("absolute-paths", "absolute names aimed at the outside folder, with `/` and `\\`",
             lambda out: with_base(*names(str(out / "abs.txt").encode(),
                                          str(out / "abs2.txt").encode().replace(b"/", b"\\"))),
             OK, BASE_FILES),
        Case("drive-paths", "drive-letter names: C:\\x, C:x, c:/x, Z:..\\x",
             lambda out: with_base(*names(b"C:\\evil.txt", b"C:evil.txt", b"c:/evil.txt", b"Z:..\\evil.txt")),
             OK, BASE_FILES),
        Case("unc-paths", "UNC and device-namespace names: \\\\server\\share, //server/share, \\\\?\\C:\\, \\\\.\\CON",
             lambda out: with_base(*names(b"\\\\server\\share\\evil.txt", b"//server/share/evil.txt",
                                          b"\\\\?\\C:\\evil.txt", b"\\\\.\\CON", b"//?/C:/evil.txt")),
             OK, BASE_FILES),
        Case("climb-after-descent", "a/b/../../../c leaves; a/b/../../inside.txt stays inside and is written",
             lambda out: with_base(*names(b"a/b/../../../c"), Entry(b"a/b/../../inside.txt", b"inside")),
             OK, {**BASE_FILES, "inside.txt": b"inside"}),
        Case("nul-in-names", "names holding NUL: evil.txt\\0../../x, x\\0, index.html\\0.exe",
             lambda out: with_base(*names(b"evil.txt\x00../../../x", b"x\x00", b"index.html\x00.exe")),
             OK, BASE_FILES),
        Case("nul-in-manifest-name", "the only manifest is stored as CSXS/manifest.xml\\0",
             lambda out: Archive([Entry(b"CSXS/manifest.xml\x00", manifest()), Entry(b"index.html", PAGE)]).build(),
             err(NO_MANIFEST)),
        Case("device-names", "reserved device names: CON, aux.txt, sub/NUL, COM1.log, LPT1, lpt¹.txt, con .txt, sub/com9/x",
             lambda out: with_base(*names(b"CON", b"aux.txt", b"sub/NUL", b"COM1.log", b"LPT1",
                                          "lpt¹.txt".encode(), b"con .txt", b"Prn", b"sub/com9/x.txt")),
             OK, BASE_FILES),
        Case("alternate-data-streams", "names with `:`: file.txt:evil, CSXS:manifest.xml, dir:s/x, index.html::$DATA",
             lambda out: with_base(*names(b"file.txt:evil", b"CSXS:manifest.xml", b"dir:stream/x.txt",
                                          b"index.html::$DATA")),
             OK, BASE_FILES),
        Case("trailing-dots-spaces", "components ending in a dot or a space: file., file , dir./x, dir /x, ...",
             lambda out: with_base(*names(b"file.", b"file ", b"dir./x.txt", b"dir /x.txt", b"...",
                                          b"CSXS./manifest.xml")),
             OK, BASE_FILES),
        Case("symlink-entries", "Unix link entries pointing at /etc/passwd and up the tree: written as plain files",
             lambda out: with_base(Entry(b"link-etc", b"/etc/passwd", symlink=True),
                                   Entry(b"link-up", b"../../../../../outside", symlink=True)),
             OK, {**BASE_FILES, "link-etc": b"/etc/passwd", "link-up": b"../../../../../outside"}),
        Case("symlink-then-write-through", "a link entry to the outside folder, then an entry written through it: "
             "the link is a plain file, which the later entry cannot be written below (the first wins)",
             lambda out: with_base(Entry(b"escape", b"../../../../../outside", symlink=True),
                                   Entry(b"escape/through.txt", b"must not be written")),
             OK, {**BASE_FILES, "escape": b"../../../../../outside"}),
        Case("duplicate-names", "index.html twice and CSXS/manifest.xml twice, once in another letter case "
             "(the second naming another bundle): the first of each name, the one the manifest was read from, stays",
             lambda out: Archive(base() + [Entry(b"index.html", b"second"),
                                           Entry(b"CSXS/manifest.xml", manifest("com.other.id", "9.9.9")),
                                           Entry(b"csxs/MANIFEST.XML", manifest("com.other.id", "9.9.9"))]).build(),
             OK, BASE_FILES),
        Case("file-then-folder", "a file entry `dup` and then a folder entry `dup/` and a file below it: "
             "the first wins",
             lambda out: with_base(Entry(b"dup", b"file"), Entry(b"dup/", b"", method=STORED),
                                   Entry(b"dup/x.txt", b"second")),
             OK, {**BASE_FILES, "dup": b"file"}),
        Case("overlapping-entries", "zip-bomb shape: 40 directory entries sharing one 1 MiB record of zeros",
             lambda out: overlapping(40, 1 << 20).build(),
             OK, {**BASE_FILES, **{"f%03d" % i: bytes(1 << 20) for i in range(40)}}),
        Case("declared-huge-size", "an entry that declares almost 4 GiB but holds 1 KiB of data",
             lambda out: with_base(Entry(b"huge.bin", bytes(1024), size=0xFFFFFFF0)),
             err(INCONSISTENT)),
        Case("zip64-marker-without-field", "sizes of 0xFFFFFFFF (see the Zip64 field) and no Zip64 field",
             lambda out: with_base(Entry(b"huge.bin", bytes(1024), size=0xFFFFFFFF)),
             err("No such file")),
        Case("declared-huge-compressed", "a Deflate entry whose compressed size runs past the end of the "
             "file; its stream ends inside the file, so the data is complete and correct",
             lambda out: with_base(Entry(b"huge.bin", bytes(1024), compressed_size=0x7FFFFFFF)),
             OK, {**BASE_FILES, "huge.bin": bytes(1024)}),
        Case("declared-huge-compressed-stored", "a stored entry whose compressed size runs past the end",
             lambda out: with_base(Entry(b"huge.bin", bytes(1024), method=STORED, compressed_size=0x7FFFFFFF)),
             err(INCONSISTENT)),
        Case("encrypted-entry", "an entry with the encryption flag set",
             lambda out: with_base(Entry(b"secret.js", b"var x = 1;", encrypted=True)),
             err(NO_ENCRYPTION)),
        Case("encrypted-manifest", "the manifest itself flagged as encrypted",
             lambda out: Archive([Entry(b"CSXS/manifest.xml", manifest(), encrypted=True)]).build(),
             err(NO_MANIFEST)),
        Case("bzip2-entry", "an entry compressed with bzip2 (method 12), real bzip2 data",
             lambda out: with_base(Entry(b"lib.js", b"var bz = 2;\n" * 100, method=BZIP2)),
             err(NO_COMPRESSION)),
        Case("xz-entry", "an entry compressed with xz (method 95), real xz data",
             lambda out: with_base(Entry(b"lib.js", b"var xz = 95;\n" * 100, method=XZ)),
             err(NO_COMPRESSION)),
        Case("xz-manifest", "the manifest compressed with xz",
             lambda out: Archive([Entry(b"CSXS/manifest.xml", manifest(), method=XZ)]).build(),
             err(NO_MANIFEST)),
        Case("deflate64-entry", "an entry under method 9 (Deflate64), which libzip does not decode",
             lambda out: with_base(Entry(b"lib.js", b"var x;", method=9)),
             err(NO_COMPRESSION)),
        Case("aes-marker-without-field", "an entry under method 99 (WinZip AES) without its AES field",
             lambda out: with_base(Entry(b"lib.js", b"var x;", method=99)),
             err(INCONSISTENT)),
        Case("truncated-directory", "the file cut in the middle of its central directory",
             lambda out: _truncated_inside_directory(), err(NOT_A_ZIP)),
        Case("directory-size-short", "the end record declares a directory shorter than its entries",
             lambda out: Archive(base(), declared_directory_size=60).build(), err(INCONSISTENT)),
        Case("directory-count-high", "the end record declares more entries than the directory holds",
             lambda out: Archive(base(), declared_count=5).build(), err(INCONSISTENT)),
        Case("crc-last-byte", "a 100 KiB entry whose last byte differs from what its CRC-32 says",
             lambda out: with_base(Entry(b"data.bin", flipped, crc=zlib.crc32(long_data))),
             err(CRC_ERROR)),
        Case("crc-last-byte-manifest", "the manifest's last byte differs from its CRC-32",
             lambda out: Archive([Entry(b"CSXS/manifest.xml", manifest()[:-1] + b"?",
                                        crc=zlib.crc32(manifest()))]).build(),
             err(CRC_ERROR)),
        Case("zero-compressed-size", "deflate entry with compressed size 0 and size 1000",
             lambda out: with_base(Entry(b"empty.bin", bytes(1000), payload=b"")),
             err(INCONSISTENT)),
        Case("zero-compressed-size-stored", "stored entry with compressed size 0 and size 1000",
             lambda out: with_base(Entry(b"empty.bin", bytes(1000), method=STORED, payload=b"")),
             err(INCONSISTENT)),
        Case("huge-manifest", "a 6 MiB manifest whose attributes follow a long comment: more "
             "than a manifest may be, refused before it is read",
             lambda out: Archive([Entry(b"CSXS/manifest.xml", manifest(padding=6 << 20)),
                                  Entry(b"index.html", PAGE)]).build(),
             err("manifest.xml is larger than 1048576 bytes")),
        Case("huge-bundle-id", "a bundle id of 300 characters, too long for one folder name",
             lambda out: Archive(base("c" * 300)).build(), err("File name too long (os error 36)")),
        Case("deep-path", "an entry name of 2,100 nested folders (longer than a path may be)",
             lambda out: with_base(Entry(b"d/" * 2100 + b"x", b"deep")),
             err("File name too long (os error 36)")),
        Case("local-name-differs", "the local header names ../../evil, the directory names inside.txt",
             lambda out: with_base(Entry(b"inside.txt", b"inside", local_name=b"../../../../../outside/local.txt")),
             OK, {**BASE_FILES, "inside.txt": b"inside"}),
        Case("two-directories", "two central directories: the second hides in the first end record's comment",
             two_directories, OK, {"CSXS/manifest.xml": manifest(version="6.6.6")}),
        Case("legacy-cp437-name", "a name in the legacy code page (no UTF-8 flag): caf\\x82.txt",
             lambda out: with_base(Entry(b"caf\x82.txt", b"cp437")),
             OK, {**BASE_FILES, "café.txt": b"cp437"}),
        Case("unicode-path-field", "a legacy name with Info-ZIP's Unicode Path field naming it in UTF-8",
             lambda out: with_base(Entry(b"na\xefve.txt", b"unicode path",
                                         extra=unicode_path_field(b"na\xefve.txt", "naïve.txt"))),
             OK, {**BASE_FILES, "naïve.txt": b"unicode path"}),
        Case("unicode-path-field-climbing", "a Unicode Path field whose name climbs out: ../../x",
             lambda out: with_base(Entry(b"na\xefve.txt", b"must not be written",
                                         extra=unicode_path_field(b"na\xefve.txt",
                                                                  "../../../../../outside/unicode.txt"))),
             OK, BASE_FILES),
        Case("bad-utf8-flagged", "a name flagged UTF-8 that is not UTF-8",
             lambda out: with_base(Entry(b"bad\xff\xfe.txt", b"bad", utf8_flag=True)),
             err(INCONSISTENT)),
        Case("fake-end-record-nul", "NUL names, and a stray end-record signature at the end of the comment",
             lambda out: Archive(base() + names(b"evil\x00.txt", b"x\x00/../../y"),
                                 comment=b"c" * 10 + b"PK\x05\x06" + bytes(18)).build(),
             OK, BASE_FILES),
        Case("empty-archive", "an archive with no entries", lambda out: Archive([]).build(), err(NO_MANIFEST)),
        Case("not-an-archive", "random bytes", lambda out: os.urandom(4096), err(NOT_A_ZIP)),
    ] + [
        Case(f"bundle-id-{label}", f"manifest with ExtensionBundleId {bundle_id!r}",
             (lambda b: lambda out: Archive(base(b)).build())(bundle_id), err(message))
        for label, bundle_id, message in [
            ("dotdot", "..", "invalid bundle id"),
            ("climb", "../escape", "invalid bundle id"),
            ("absolute", "/tmp/escape", "invalid bundle id"),
            ("backslash", "a\\b", "invalid bundle id"),
            ("drive", "C:", "invalid bundle id"),
            ("device", "con.tool", "invalid bundle id"),
            ("trailing-dot", "com.acme.", "invalid bundle id"),
            ("control", "com.\x01acme", "invalid bundle id"),
            ("empty", "", "empty bundle id"),
            ("missing", None, "no ExtensionBundleId in manifest"),
        ]
    ]


def _truncated_inside_directory() -> bytes:
    whole = Archive(base()).build()
    directory = whole.find(b"PK\x01\x02")
    return whole[: directory + 30]


def main() -> int:
    if len(sys.argv) != 2:
        print("usage: python3 -m penrift_tests.hostile_packages OUT_DIR", file=sys.stderr)
        return 2
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for case in cases():
        (folder / f"{case.id}.zxp").write_bytes(case.build(folder / "outside"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
