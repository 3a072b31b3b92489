#!/usr/bin/env python3
"""Anyone can rebuild the Windows package and get the same bytes: the work tree copied into two
folders of different names and lengths, each packed by its own scripts/package-windows.sh
into a clean build folder of its own, the second with MinGW-w64 libraries built anew in a
cache of its own and the WebView2 SDK in another, gives the same program, symbols and zip,
with no trace of any of those folders. Both are packed with a publisher's identity instead of
the placeholders, which reaches the program's version block, its policy and its main page.

    rebuild_test.py SOURCE_ROOT

Prints a TAP line per check: "ok - name" or "not ok - name: why".
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

import pefile

from penrift_tests import tap
from penrift_tests.tap import check

root = Path(sys.argv[1])
PUBLISHER = "Tarn Works Ltd"
APP_ID = "org.tarnworks.penrift-installer"
SITE = "https://tools.tarnworks.org"


def copy_tree(destination: Path) -> None:
    """The work tree as it stands (its tracked and new files, without what git ignores)."""
    listed = subprocess.run(["git", "-C", str(root), "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], capture_output=True, check=True).stdout
    for name in filter(None, listed.decode().split("\0")):
        source = root / name
        if source.is_file():
            (destination / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(source, destination / name)


def package(source: Path, build: Path, dist: Path, when: int,
            caches: dict) -> subprocess.CompletedProcess:
    environment = dict(os.environ, PENRIFT_DIST=str(dist), SOURCE_DATE_EPOCH=str(when),
                       PENRIFT_PUBLISHER=PUBLISHER, PENRIFT_APP_ID=APP_ID, PENRIFT_SITE_ORIGIN=SITE,
                       **caches)
    return subprocess.run(["bash", str(source / "scripts" / "package-windows.sh"), str(build)],
                          capture_output=True, text=True, env=environment, timeout=1800)


def end_wine(build: Path) -> None:
    """Ends the Wine server of the build folder's own prefix (its build-time tools run under
    Wine), which would otherwise go on writing into the folder while it is removed."""
    environment = dict(os.environ, WINEPREFIX=str(build / "wineprefix"))
    for option in ("-k", "-w"):
        subprocess.run(["wineserver", option], env=environment, capture_output=True, timeout=60)


def version_strings(program: bytes) -> dict[str, str]:
    image = pefile.PE(data=program)
    return {k.decode(): v.decode() for info in image.FileInfo[0] if info.Key == b"StringFileInfo"
            for table in info.StringTable for k, v in table.entries.items()}


def main() -> int:
    when = int(subprocess.run(["git", "-C", str(root), "log", "-1", "--format=%ct"],
                              capture_output=True, text=True, check=True).stdout)
    with tempfile.TemporaryDirectory() as scratch:
        folders = [Path(scratch) / "a" / "penrift", Path(scratch) / "second-clone" / "src" / "p"]
        # The first with the caches every clone shares, the second with caches of its own.
        sdk = Path(subprocess.run(["bash", str(root / "scripts" / "fetch-webview2-sdk.sh")],
                                  capture_output=True, text=True, check=True).stdout.strip())
        caches = Path(scratch) / "other-caches"
        shutil.copytree(sdk, caches / "webview2-sdk" / sdk.name)
        environments = [{}, {"PENRIFT_MINGW_DEPS_CACHE": str(caches / "mingw-deps"),
                             "PENRIFT_WEBVIEW2_SDK_CACHE": str(caches / "webview2-sdk")}]
        outputs = []
        for source, environment in zip(folders, environments):
            source.mkdir(parents=True)
            copy_tree(source)
            build, dist = source.parent / "build-folder", source.parent / "dist"
            try:
                made = package(source, build, dist, when, environment)
            finally:
                end_wine(build)
            zips = sorted(dist.glob("*.zip"))
            if not check(f"packed in {source}", made.returncode == 0 and len(zips) == 1,
                         f"exit {made.returncode}: {made.stderr[-800:]}"):
                return 1
            with zipfile.ZipFile(zips[0]) as archive:
                program = next(archive.read(n) for n in archive.namelist() if n.endswith(".exe"))
            outputs.append({"zip": zips[0].read_bytes(), "program": program,
                            "symbols": next(dist.glob("*.debug")).read_bytes(),
                            "sums": (dist / "SHA256SUMS").read_bytes(), "stderr": made.stderr,
                            "page": (build / "native" / "src" / "shell" / "pages" / "main.js").read_text()})
        first, second = outputs
        for part in ("program", "symbols", "zip", "sums"):
            check(f"the two packagings give the same {part}, byte for byte",
                  first[part] == second[part],
                  f"{len(first[part])} and {len(second[part])} bytes")
        places = [f.parent for f in folders] + [caches, sdk.parent.parent]
        leaks = {str(place) for place in places for o in outputs
                 for part in ("program", "symbols") if str(place).encode() in o[part]}
        check("neither the program nor its symbols name the folders of the sources, the build "
              "or the libraries", not leaks, str(leaks))

        program = first["program"]
        strings = version_strings(program)
        check("the publisher's name is the version block's company and copyright holder",
              strings.get("CompanyName") == PUBLISHER
              and strings.get("LegalCopyright") == f"Copyright (C) {PUBLISHER}", str(strings))
        check("the program's policy admits the publisher's site",
              f"connect-src 'self' {SITE}".encode() in program)
        check("the program carries the publisher's identifier and none of the placeholders",
              APP_ID.encode() in program and b"example.penrift" not in program
              and b"penrift.example" not in program)
        check("the main page asks the publisher's site for the update manifest and download page",
              f'"{SITE}/installer-latest.json"' in first["page"]
              and f'"{SITE}/installer.php"' in first["page"] and "penrift.example" not in first["page"])
        check("packed with a publisher's site, no placeholder warning",
              not re.search("placeholder", first["stderr"]), first["stderr"][-300:])
    return tap.status()


if __name__ == "__main__":
    sys.exit(main())
