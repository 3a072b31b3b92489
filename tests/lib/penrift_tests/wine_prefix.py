"""The Windows layer's Wine prefix, reached through cmake/wine.sh: a program run there, its
registry, and the Windows form of a path on its drive C."""

from __future__ import annotations

import subprocess
from pathlib import Path


class WinePrefix:
    def __init__(self, wine_sh: str | Path, prefix: Path):
        self.wine_sh = str(wine_sh)
        self.prefix = prefix
        self.drive_c = prefix / "drive_c"

    def run(self, *args: str, env: dict[str, str] | None = None) -> subprocess.CompletedProcess:
        return subprocess.run([self.wine_sh, str(self.prefix), *args], capture_output=True, timeout=300,
                              env=env)

    def reg(self, *args: str) -> str:
        """What `reg` printed on standard output."""
        return self.run("reg", *args).stdout.decode("utf-8", "replace")

    def windows_path(self, path: Path) -> str:
        return "C:\\" + str(path.relative_to(self.drive_c)).replace("/", "\\")
