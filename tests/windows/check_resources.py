#!/usr/bin/env python3
"""Reads the resources of an executable built with the program's .rc file and checks them
against app/identity.h and the build's app/identity_settings.h: the windowed subsystem, the
application icon group, the version block and the manifest. With --shipping, also that it
imports from the system's DLLs only (the program ships as the one executable and Microsoft's
WebView2Loader.dll, which it loads itself). With --hardened (the MinGW-w64 build, whose
symbols the executable still holds), also the protections of its image: Windows 10 as the
oldest system, ASLR with high-entropy addresses, DEP, a build id in the debug directory, the
stack protector and fortified calls linked in.

Usage: check_resources.py [--shipping] [--hardened] EXECUTABLE IDENTITY_H SETTINGS_H
Prints one TAP line per check ("ok - name", "not ok - name: why"), each named after the
executable; exits 1 on any failure.
"""
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pefile

from penrift_tests import tap
from penrift_tests.pe_image import build_id

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ICON_GROUP_ID = 32512
ICON_SIZES = [16, 24, 32, 48, 64, 256]
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
# What every Windows 10 and 11 has: the system's own DLLs (msvcrt.dll is the system's C
# runtime, which MinGW-w64 programs use).
SYSTEM_DLLS = {"advapi32.dll", "comctl32.dll", "dwmapi.dll", "gdi32.dll", "kernel32.dll",
               "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shcore.dll", "shell32.dll",
               "shlwapi.dll", "user32.dll", "uxtheme.dll", "version.dll", "ws2_32.dll"}

label = ""


def check(name, condition, detail=""):
    """A case named for the executable checked."""
    tap.check(label + name, condition, detail)


def identity(*paths):
    text = "".join(open(path, encoding="utf-8").read() for path in paths)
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
        "LegalCopyright": f"Copyright (C) {ids['PENRIFT_PUBLISHER']}",
        "OriginalFilename": "penrift-installer.exe",
        "InternalName": "penrift-installer",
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
    supported = [e.get("Id") for e in elements if local(e) == "supportedOS"]
    check("manifest names Windows 10 and 11 as supported", WINDOWS_10_AND_11 in supported,
          str(supported))


def check_imports(pe):
    pe.parse_data_directories()
    imported = sorted({entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])})
    delayed = sorted({entry.dll.decode().lower()
                      for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])})
    foreign = [dll for dll in imported + delayed if dll not in SYSTEM_DLLS]
    check("imports from the system's DLLs only", imported and not foreign, f"also {foreign}")


def symbols(executable):
    listed = subprocess.run(["x86_64-w64-mingw32-nm", executable], capture_output=True, text=True)
    return {line.split()[-1] for line in listed.stdout.splitlines() if line.strip()}


def check_hardening(pe, executable):
    header = pe.OPTIONAL_HEADER
    check("needs Windows 10 (subsystem version 10.0)",
          (header.MajorSubsystemVersion, header.MinorSubsystemVersion) == (10, 0),
          f"{header.MajorSubsystemVersion}.{header.MinorSubsystemVersion}")
    check("needs Windows 10 (OS version 10.0)",
          (header.MajorOperatingSystemVersion, header.MinorOperatingSystemVersion) == (10, 0),
          f"{header.MajorOperatingSystemVersion}.{header.MinorOperatingSystemVersion}")
    flags = header.DllCharacteristics
    for name in ("DYNAMIC_BASE", "HIGH_ENTROPY_VA", "NX_COMPAT"):
        bit = pefile.DLL_CHARACTERISTICS[f"IMAGE_DLLCHARACTERISTICS_{name}"]
        check(f"image flag {name}", flags & bit, f"DllCharacteristics {flags:#06x}")
    relocations = pe.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    check("keeps its relocations, so that ASLR can move it", relocations.Size > 0)
    check("a build id (CodeView record) in the debug directory", build_id(pe))
    found = symbols(executable)
    check("stack protector linked in (__stack_chk_fail, __stack_chk_guard)",
          {"__stack_chk_fail", "__stack_chk_guard"} <= found, "missing")
    fortified = sorted(n for n in found if re.fullmatch(r"__\w+_chk", n) and "stack" not in n)
    check("fortified calls linked in (__memcpy_chk and others)", "__memcpy_chk" in fortified,
          str(fortified))


def main():
    global label
    arguments = sys.argv[1:]
    options = {a for a in arguments if a.startswith("--")}
    executable, identity_h, settings_h = [a for a in arguments if not a.startswith("--")]
    label = os.path.basename(executable) + ": "
    ids = identity(identity_h, settings_h)
    pe = pefile.PE(executable)
    if "--shipping" in options:
        check_imports(pe)
    if "--hardened" in options:
        check_hardening(pe, executable)
    check("windowed subsystem (no console)", pe.OPTIONAL_HEADER.Subsystem == 2,
          str(pe.OPTIONAL_HEADER.Subsystem))
    found = resources(pe)
    check_icons(found)
    check_version(pe, ids)
    check_manifest(found, ids)
    return tap.status()


if __name__ == "__main__":
    sys.exit(main())
