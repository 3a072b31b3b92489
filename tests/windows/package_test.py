#!/usr/bin/env python3
"""The Windows package (scripts/package-windows.sh): the zip holds one folder with exactly what
ships, the loader is Microsoft's, and that folder, unpacked, runs under Wine: its command line
finds the packages beside it, and a start finds the loader beside it (and then no runtime).

    package_test.py WINE_SH WINEPREFIX PACKAGE_SCRIPT BUILD_FOLDER WEBVIEW2_SDK IDENTITY_H

Prints a TAP line per check: "ok - name" or "not ok - name: why".
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from penrift_tests import tap
from penrift_tests.tap import check

wine_sh, prefix, script, build, sdk, identity_h = (sys.argv[1], Path(sys.argv[2]),
                                                   *map(Path, sys.argv[3:7]))
LICENCES = ["brotli", "gcc-runtime", "icu", "libzip", "mingw-w64-runtime", "nlohmann-json",
            "webview2-sdk", "zlib"]


def main() -> int:
    version = re.search(r'#define PENRIFT_VERSION_TEXT "([0-9.]+)"', identity_h.read_text()).group(1)
    top = f"penrift-installer-{version}-windows-x64"
    with tempfile.TemporaryDirectory() as dist:
        made = subprocess.run(["bash", str(script), str(build)], capture_output=True, text=True,
                              env=dict(os.environ, PENRIFT_DIST=dist), timeout=1800)
        zip_path = Path(dist) / f"{top}.zip"
        check("package-windows.sh writes penrift-installer-<version>-windows-x64.zip",
              made.returncode == 0 and made.stdout.strip().splitlines()[-1:] == [str(zip_path)],
              f"exit {made.returncode}: {made.stderr[-600:]}")
        if not zip_path.exists():
            return 1
        with zipfile.ZipFile(zip_path) as archive:
            names = sorted(n for n in archive.namelist() if not n.endswith("/"))
            packages = sorted(p.name for p in (build / "bin" / "resources" / "zxp").glob("*.zxp"))
            expected = sorted([f"{top}/penrift-installer.exe", f"{top}/WebView2Loader.dll"]
                              + [f"{top}/resources/zxp/{p}" for p in packages]
                              + [f"{top}/licences/{name}.txt" for name in LICENCES])
            check("the package holds the program, the loader, the packages and the licences, "
                  "and nothing else", names == expected and packages,
                  f"extra {sorted(set(names) - set(expected))}, "
                  f"missing {sorted(set(expected) - set(names))}")
            loader = (sdk / "build" / "native" / "x64" / "WebView2Loader.dll").read_bytes()
            check("the loader is Microsoft's x64 WebView2Loader.dll",
                  archive.read(f"{top}/WebView2Loader.dll") == loader)
            check("the WebView2 SDK's licence is the package's own",
                  archive.read(f"{top}/licences/webview2-sdk.txt") == (sdk / "LICENSE.txt").read_bytes())
            empty = [n for n in names if "/licences/" in n and not archive.read(n).strip()]
            check("every licence text has text", not empty, f"empty: {empty}")

            unpacked = prefix / "drive_c" / "penrift-package"
            shutil.rmtree(unpacked, ignore_errors=True)
            unpacked.mkdir()
            try:
                archive.extractall(unpacked)
                exe = f"C:\\penrift-package\\{top}\\penrift-installer.exe"
                run = lambda *args: subprocess.run([wine_sh, str(prefix), exe, *args],
                                                   capture_output=True, text=True, timeout=300)
                listed = run("--list", "--json")
                tools = json.loads(listed.stdout) if listed.returncode == 0 else []
                check("the unpacked program lists the packages beside it",
                      len(tools) == len(packages), f"exit {listed.returncode}: {listed.stderr!r}")
                started = run()
                check("the unpacked program loads the loader beside it, then finds no runtime",
                      started.returncode == 1 and "the WebView2 runtime is not installed" in started.stderr,
                      f"exit {started.returncode}: {started.stderr!r}")
            finally:
                shutil.rmtree(unpacked, ignore_errors=True)
    return tap.status()


if __name__ == "__main__":
    sys.exit(main())
