"""A user's machine in a temporary folder: the installed program (Installation), a designer's
account with a home of its own (User), the bare machine the hostile tests install into
(Machine), and what the tests read back from them.

Layout of one Machine:
    res/resources/zxp/        the installer's package folder (--resource-dir res)
    config/                   XDG_CONFIG_HOME: Adobe/CEP/extensions, the work folder penrift, the registry
    outside/                  a folder no package may reach; hostile names aim at it
"""

from __future__ import annotations

import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile
from dataclasses import dataclass
from pathlib import Path

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BUILD_BIN = os.path.join(ROOT, "build", "bin")
BUNDLE_ID = "com.hostile.case"
# Below the configuration folder (XDG_CONFIG_HOME), the POSIX stand-ins of the user's places.
EXTENSIONS = os.path.join("Adobe", "CEP", "extensions")
WORK = os.path.join("Adobe", "CEP", "penrift")
REGISTRY = "penrift"
# What the installer keeps in its work folder between runs: the lock file and the mark that
# makes the folder its own.
WORK_FILES = ["lock", "made-by-penrift-installer.txt"]


def invoke_line(invoke, resource_dir, command: str, args: str | None = None) -> list[str]:
    """penrift-invoke's command line for one command; args is its JSON text."""
    return [str(invoke), "--resource-dir", str(resource_dir), command] + ([args] if args else [])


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
        return self.config / EXTENSIONS

    @property
    def work(self) -> Path:
        return self.config / WORK

    @property
    def registry(self) -> Path:
        return self.config / REGISTRY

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
        return invoke_line(self.invoke, self.root / "res", name,
                           json.dumps(args) if args is not None else None)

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
        """What the work folder still holds besides its lock file and mark (it may be absent)."""
        return sorted(k for k in tree(self.work) if k not in WORK_FILES)

    def links(self) -> list[str]:
        return sorted(k for k, v in tree(self.root).items() if v.startswith("link:"))

    def remove(self) -> None:
        shutil.rmtree(self.root, ignore_errors=True)


class Installation:
    """A copy of build/bin's program and packages in a folder of its own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="penrift-e2e-install-")
        shutil.copy2(os.path.join(BUILD_BIN, "penrift-installer"), self.folder)
        shutil.copytree(os.path.join(BUILD_BIN, "resources"), os.path.join(self.folder, "resources"))
        self.packages = os.path.join(self.folder, "resources", "zxp")

    def package(self, name):
        return os.path.join(self.packages, name)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class User:
    """A designer's account: a fresh home with its configuration folder."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="penrift-e2e-home-")
        self.config = os.path.join(self.home, "config")
        self.extensions = os.path.join(self.config, EXTENSIONS)
        self.work = os.path.join(self.config, WORK)
        self.log = os.path.join(self.home, "state", "penrift", "installer.log")
        # A session of its own too: an installer running elsewhere on this machine is not
        # this account's.
        self.runtime = os.path.join(self.home, "run")
        os.mkdir(self.runtime, 0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config,
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_STATE_HOME=os.path.join(self.home, "state"),
                        XDG_RUNTIME_DIR=self.runtime)

    def registry(self, csxs):
        path = os.path.join(self.config, REGISTRY, "registry", "HKCU", "Software", "Adobe",
                            f"CSXS.{csxs}", "PlayerDebugMode")
        return open(path).read() if os.path.exists(path) else None

    def installed_manifest(self, bundle_id):
        path = os.path.join(self.extensions, bundle_id, "CSXS", "manifest.xml")
        return open(path, "rb").read() if os.path.exists(path) else None

    def log_entries(self, log=None):
        """The program's log as (what, tool, text) entries; an entry whose time is not a UTC
        time stamp reads ("bad time", line)."""
        log = log or self.log
        if not os.path.exists(log):
            return []
        entries = []
        for line in open(log, encoding="utf-8").read().splitlines():
            time, *fields = line.split("\t")
            ok = re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", time) and len(fields) == 3
            entries.append(tuple(fields) if ok else ("bad time", line))
        return entries

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


# Takes the lock as an installer does, says so, and stops itself.
_HOLDER = """
import fcntl, os, signal, sys
lock = open(sys.argv[1], "a")
fcntl.flock(lock, fcntl.LOCK_EX)
print("held", flush=True)
os.kill(os.getpid(), signal.SIGSTOP)
signal.pause()
"""


class StoppedHolder:
    """A process that holds the account's install lock and is stopped (frozen, in a debugger,
    in a suspended session); killed by end()."""

    def __init__(self, user):
        os.makedirs(user.work, exist_ok=True)
        self.process = subprocess.Popen([sys.executable, "-c", _HOLDER, os.path.join(user.work, "lock")],
                                        stdout=subprocess.PIPE, text=True)
        self.held = self.process.stdout.readline().strip() == "held" and self._stops(5)

    def stopped(self):
        with open(f"/proc/{self.process.pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "T"

    def _stops(self, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.stopped():
                return True
            time.sleep(0.02)
        return False

    def end(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
            self.process.wait()


def _digest(stream):
    h = hashlib.sha256()
    for chunk in iter(lambda: stream.read(1 << 20), b""):
        h.update(chunk)
    return h.hexdigest()


def package_matches_folder(zxp, folder):
    """Whether the folder holds exactly the package's files (mimetype aside), byte for byte."""
    with zipfile.ZipFile(zxp) as z:
        expected = {n: _digest(z.open(n)) for n in z.namelist()
                    if n != "mimetype" and not n.endswith("/")}
    found = {}
    for base, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(base, f)
            with open(path, "rb") as stream:
                found[os.path.relpath(path, folder)] = _digest(stream)
    return found == expected


def invoke(installation, user, command, args=None):
    """The outcome document of penrift-invoke running one command for this installation and
    account: {"ok": value} or {"err": message}."""
    line = invoke_line(os.path.join(BUILD_BIN, "penrift-invoke"), installation.folder, command, args)
    out = subprocess.run(line, env=user.env, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])
