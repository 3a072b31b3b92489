#!/usr/bin/env python3
"""Reads the resources of an executable built with the program's .rc file and checks them
against app/identity.h: the application icon group, the version block and the manifest.

Usage: check_resources.py EXECUTABLE IDENTITY_H
Prints one TAP line per check ("ok - name", "not ok - name: why"); exits 1 on any failure.
"""
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_GROUP_ID = 32512
ICON_SIZES = [16, 24, 32, 48, 64, 256]

results = []


def check(name, condition, detail=""):
    results.append(bool(condition))
    print(("ok - " if condition else "not ok - ") + name + ("" if condition else ": " + detail))


def identity(path):
    text = open(path, encoding="utf-8").read()
    return {m[0]: m[1].strip('"') for m in re.findall(r"#define (PENRIFT_\w+) (\S+(?: \S+)*)", text)}


def resources(pe):
    """{(type, id): [(language, bytes)]}"""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for item in kind.directory.entries:
            for language in item.directory.entries:
                data = language.data.struct
                found.setdefault((kind.id, item.id), []).append(
                    (language.id, pe.get_data(data.OffsetToData, data.Size)))
    return found


def image_size_and_depth(data):
    """(width, height, bits per pixel) of one icon image, PNG or BMP."""
    if data.startswith(b"\x89PNG\r\n\x1a\n"):
        width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
        return width, height, depth * 4 if colour == 6 else 0  # 6: RGBA
    _, width, height, _, bits = struct.unpack("<IiiHH", data[:16])
    return width, height // 2, bits  # the height counts the AND mask too


def check_icons(found):
    group = found.get((RT_GROUP_ICON, ICON_GROUP_ID))
    check("icon group 32512 present", group, "missing")
    if not group:
        return
    data = group[0][1]
    _, kind, count = struct.unpack("<HHH", data[:6])
    entries = [struct.unpack("<BBBBHHIH", data[6 + 14 * i:20 + 14 * i]) for i in range(count)]
    sizes = sorted(e[0] or 256 for e in entries)
    check("icon group holds the six sizes", kind == 1 and sizes == ICON_SIZES, str(sizes))
    for width, _, _, _, _, bits, _, icon_id in entries:
        size = width or 256
        images = found.get((RT_ICON, icon_id))
        actual = image_size_and_depth(images[0][1]) if images else "missing"
        check(f"{size}x{size} icon at 32 bits per pixel", bits == 32 and actual == (size, size, 32),
              f"group says {bits} bpp, image is {actual}")


def check_version(pe, ids):
    version = (int(ids["PENRIFT_VERSION_MAJOR"]), int(ids["PENRIFT_VERSION_MINOR"]),
               int(ids["PENRIFT_VERSION_PATCH"]), 0)
    fixed = pe.VS_FIXEDFILEINFO[0]
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    check("fixed file version", split(fixed.FileVersionMS, fixed.FileVersionLS) == version,
          str(split(fixed.FileVersionMS, fixed.FileVersionLS)))
    check("fixed product version", split(fixed.ProductVersionMS, fixed.ProductVersionLS) == version,
          str(split(fixed.ProductVersionMS, fixed.ProductVersionLS)))
    check("version block marks an application", fixed.FileType == 1, str(fixed.FileType))
    tables, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID.decode().lower()] = {
                    k.decode(): v.decode() for k, v in table.entries.items()}
        elif info.Key == b"VarFileInfo":
            translations += [v for var in info.Var for v in var.entry.values()]
    check("one language-neutral Unicode string table", list(tables) == ["000004b0"], str(list(tables)))
    strings = tables.get("000004b0", {})
    expected = {
        "FileVersion": ids["PENRIFT_VERSION_TEXT"],
        "ProductVersion": ids["PENRIFT_VERSION_TEXT"],
        "ProductName": ids["PENRIFT_PRODUCT_NAME"],
        "FileDescription": ids["PENRIFT_PRODUCT_NAME"],
        "CompanyName": ids["PENRIFT_PUBLISHER"],
    }
    for key, value in expected.items():
        check(f"version string {key}", strings.get(key) == value, repr(strings.get(key)))
    check("translation is neutral, Unicode", translations == ["0x0000 0x04b0"], str(translations))


def check_manifest(found, ids):
    manifests = found.get((RT_MANIFEST, 1))
    check("application manifest present", manifests, "missing")
    if not manifests:
        return
    text = manifests[0][1].decode("utf-8")
    root = ElementTree.fromstring(text)
    elements = list(root.iter())
    local = lambda e: e.tag.split("}")[-1]
    levels = [e.get("level") for e in elements if local(e) == "requestedExecutionLevel"]
    check("manifest asks for no elevation (asInvoker)", levels == ["asInvoker"], str(levels))
    awareness = [e.text for e in elements if local(e) == "dpiAwareness"]
    check("manifest is per-monitor DPI aware (v2)",
          awareness and awareness[0].split(",")[0].strip() == "PerMonitorV2", str(awareness))
    legacy = [e.text for e in elements if local(e) == "dpiAware"]
    check("manifest is per-monitor DPI aware before Windows 10 1607", legacy == ["true/pm"], str(legacy))
    long_paths = [e.text for e in elements if local(e) == "longPathAware"]
    check("manifest is long-path aware", long_paths == ["true"], str(long_paths))
    identities = {e.get("name"): e.get("version") for e in elements if local(e) == "assemblyIdentity"}
    check("manifest depends on common controls 6.0.0.0",
          identities.get("Microsoft.Windows.Common-Controls") == "6.0.0.0", str(identities))
    own = ids["PENRIFT_VERSION_TEXT"] + ".0"
    check("manifest's own version is the program's", own in identities.values(), str(identities))


def main():
    executable, identity_h = sys.argv[1], sys.argv[2]
    ids = identity(identity_h)
    pe = pefile.PE(executable)
    check("windowed subsystem (no console)", pe.OPTIONAL_HEADER.Subsystem == 2,
          str(pe.OPTIONAL_HEADER.Subsystem))
    found = resources(pe)
    check_icons(found)
    check_version(pe, ids)
    check_manifest(found, ids)
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
