"""A user's machine in a temporary folder, and the checks every hostile test makes on it.

Layout of one sandbox:
    res/resources/zxp/        the installer's package folder (--resource-dir res)
    config/                   XDG_CONFIG_HOME: Adobe/CEP/extensions, the work folder penrift, the registry
    outside/                  a folder no package may reach; hostile names aim at it
"""

from __future__ import annotations

import hashlib
import json
import os
import shutil
import subprocess
import tempfile
from dataclasses import dataclass
from pathlib import Path

BUNDLE_ID = "com.hostile.case"


def tree(root: Path) -> dict[str, str]:
    """Every path below `root` (relative, `/`-separated) with its kind and, for a file, the
    SHA-256 of its content. Links are reported as links, never followed."""
    found: dict[str, str] = {}
    if not root.exists():
        return found
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = Path(folder) / name
            rel = path.relative_to(root).as_posix()
            if path.is_symlink():
                found[rel] = "link:" + os.readlink(path)
            elif path.is_dir():
                found[rel] = "dir"
            else:
                found[rel] = "file:" + hashlib.sha256(path.read_bytes()).hexdigest()
    return found


def files_of(root: Path) -> dict[str, str]:
    return {k: v for k, v in tree(root).items() if v != "dir"}


def digest(content: bytes) -> str:
    return "file:" + hashlib.sha256(content).hexdigest()


@dataclass
class Machine:
    root: Path
    invoke: Path
    threads: int | None = None  # that write a package's files; the program's own choice if None

    @classmethod
    def create(cls, invoke: Path, parent: Path | None = None, threads: int | None = None) -> "Machine":
        root = Path(tempfile.mkdtemp(prefix="penrift-hostile-", dir=parent))
        for sub in ("res/resources/zxp", "config", "outside"):
            (root / sub).mkdir(parents=True)
        return cls(root, invoke, threads)

    @property
    def packages(self) -> Path:
        return self.root / "res/resources/zxp"

    @property
    def config(self) -> Path:
        return self.root / "config"

    @property
    def extensions(self) -> Path:
        return self.config / "Adobe/CEP/extensions"

    @property
    def work(self) -> Path:
        return self.config / "Adobe/CEP/penrift"

    @property
    def registry(self) -> Path:
        return self.config / "penrift"

    @property
    def outside(self) -> Path:
        return self.root / "outside"

    def target(self, bundle_id: str = BUNDLE_ID) -> Path:
        return self.extensions / bundle_id

    def write_copy(self, files: dict[str, bytes], bundle_id: str = BUNDLE_ID) -> None:
        for rel, content in files.items():
            path = self.target(bundle_id) / rel
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content)

    def command(self, name: str, args: dict | None = None) -> list[str]:
        line = [str(self.invoke), "--resource-dir", str(self.root / "res"), name]
        return line + ([json.dumps(args)] if args is not None else [])

    def environment(self) -> dict[str, str]:
        env = dict(os.environ)
        env["XDG_CONFIG_HOME"] = str(self.config)
        env.pop("HOME", None)
        env.pop("XDG_STATE_HOME", None)  # the failures provoked here are logged nowhere
        env.pop("PENRIFT_UNPACK_WORKERS", None)
        if self.threads is not None:
            env["PENRIFT_UNPACK_WORKERS"] = str(self.threads)
        return env

    def install(self, resource: str, timeout: float = 120) -> dict:
        """Runs install_tool and answers its outcome document ({"ok": ...} or {"err": ...})."""
        done = subprocess.run(self.command("install_tool", {"resource": resource}),
                              env=self.environment(), capture_output=True, timeout=timeout)
        lines = done.stdout.decode("utf-8", "replace").strip().splitlines()
        if not lines:
            return {"crash": f"exit {done.returncode}: {done.stderr.decode('utf-8', 'replace')[-400:]}"}
        return json.loads(lines[-1])

    def leftovers(self) -> list[str]:
        """What the work folder still holds besides its lock file (it may be absent)."""
        return sorted(k for k in tree(self.work) if k != "lock")

    def links(self) -> list[str]:
        return sorted(k for k, v in tree(self.root).items() if v.startswith("link:"))

    def remove(self) -> None:
        shutil.rmtree(self.root, ignore_errors=True)
