#!/usr/bin/env python3
"""Fault injection, as root: installs that meet a full disk, a previous copy that cannot be
moved, and SIGKILL at random moments. For each fault the previous copy must survive whole
(or the new copy be complete), and no staging folder may be left behind.

    faults.py PENRIFT_INVOKE SCRATCH_DIR [NO_EXCHANGE_SO]

SCRATCH_DIR holds every sandbox and mount point; the caller removes it (and unmounts what
is left under it) on every exit path. NO_EXCHANGE_SO is the preload library built from
no_exchange.c; without it the scenarios that need it fail.
Prints one TAP line per scenario ("ok - ...", "not ok - ...").
"""

from __future__ import annotations

import os
import random
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

from penrift_tests import tap
from penrift_tests.hostile_packages import manifest
from penrift_tests.sandbox import BUNDLE_ID, Machine, digest, files_of
from penrift_tests.zipwriter import Archive, Entry

KILLS = int(os.environ.get("PENRIFT_KILLS", "50"))


def package_files(version: str, count: int, size: int, seed: int) -> dict[str, bytes]:
    """A tool of `count` files of about `size` bytes, half of them compressible."""
    rng = random.Random(seed)
    files = {"CSXS/manifest.xml": manifest(version=version), "index.html": b"<p>" + version.encode()}
    for i in range(count):
        if i % 2:
            body = rng.randbytes(size)
        else:
            body = (f"{version} file {i} ".encode() * (size // 16 + 1))[:size]
        files[f"js/part{i // 100:02d}/file{i:05d}.js"] = body
    return files


def write_package(path: Path, files: dict[str, bytes], method: int | None = None) -> None:
    entries = [Entry(name.encode(), data, **({"method": method} if method is not None else {}))
               for name, data in files.items()]
    path.write_bytes(Archive(entries).build())


def expected(files: dict[str, bytes]) -> dict[str, str]:
    return {k: digest(v) for k, v in files.items()}


def run(cmd: list[str], **kw) -> subprocess.CompletedProcess:
    return subprocess.run(cmd, check=True, capture_output=True, **kw)


class Scenario:
    def __init__(self, scratch: Path, invoke: Path):
        self.scratch, self.invoke = scratch, invoke

    def machine(self) -> Machine:
        return Machine.create(self.invoke, self.scratch)

    def install_previous(self, m: Machine, files: dict[str, bytes], name: str = "previous.zxp") -> None:
        write_package(m.packages / name, files)
        answer = m.install(name)
        if answer != {"ok": None} or files_of(m.target()) != expected(files):
            raise AssertionError(f"could not install the previous copy: {answer}")
        shutil.rmtree(m.registry)  # so that a failed install can be seen to leave it alone


def check_failed_install(m: Machine, answer: dict, message: str, previous: dict[str, bytes]) -> list[str]:
    problems = []
    if answer != {"err": message}:
        problems.append(f"answer {answer}, expected {{'err': {message!r}}}")
    if files_of(m.target()) != expected(previous):
        problems.append("previous copy changed")
    if m.leftovers():
        problems.append(f"work folder holds {m.leftovers()[:3]}")
    if m.registry.exists():
        problems.append("registry written")
    return problems


def mount_tmpfs(where: Path, options: str) -> None:
    where.mkdir(parents=True, exist_ok=True)
    run(["mount", "-t", "tmpfs", "-o", options, "penrift-hostile", str(where)])


def umount(where: Path) -> None:
    subprocess.run(["umount", str(where)], capture_output=True)


def free_bytes(path: Path) -> int:
    st = os.statvfs(path)
    return st.f_bavail * st.f_frsize


def free_inodes(path: Path) -> int:
    return os.statvfs(path).f_favail


# --- a small tmpfs as the CEP folder -----------------------------------------------------

def full_disk(s: Scenario, what: str, options: str, new_files: dict[str, bytes] | None,
              new_archive: bytes | None = None) -> tuple[bool, str]:
    """The extensions folder and the work folder on a small tmpfs; the new copy does not fit."""
    m = s.machine()
    cep = m.config / "Adobe/CEP"
    mount_tmpfs(cep, options)
    try:
        previous = package_files("1.0.0", 20, 2048, seed=1)
        s.install_previous(m, previous)
        space, inodes = free_bytes(cep), free_inodes(cep)
        if new_archive is not None:
            (m.packages / "new.zxp").write_bytes(new_archive)
        else:
            write_package(m.packages / "new.zxp", new_files)
        answer = m.install("new.zxp")
        problems = check_failed_install(m, answer, "No space left on device (os error 28)", previous)
        if free_bytes(cep) != space or free_inodes(cep) != inodes:
            problems.append(f"space not given back: {space - free_bytes(cep)} bytes, "
                            f"{inodes - free_inodes(cep)} inodes still used")
        line = f"{what}: answer {answer}; previous copy intact, no staging folder, space given back"
        return (not problems, line if not problems else what + ": " + "; ".join(problems))
    finally:
        umount(cep)
        m.remove()


def zip_bomb_package() -> bytes:
    """400 directory entries sharing one record of 1 MiB of zeros (about 1 KiB packed):
    400 MiB from a package of some 20 KiB, and a single 64 MiB entry of zeros."""
    zeros = bytes(1 << 20)
    entries = [Entry(b"CSXS/manifest.xml", manifest(version="2.0.0")),
               Entry(b"single.bin", bytes(64 << 20)), Entry(b"b000", zeros)]
    shared = len(entries) - 1
    entries += [Entry(b"b%03d" % i, zeros, shares_record_of=shared) for i in range(1, 400)]
    return Archive(entries).build()


# --- a previous copy that cannot be moved ------------------------------------------------

def chattr_works(probe: Path) -> bool:
    probe.mkdir(parents=True, exist_ok=True)
    ok = subprocess.run(["chattr", "+i", str(probe)], capture_output=True).returncode == 0
    if ok:
        subprocess.run(["chattr", "-i", str(probe)], capture_output=True)
    return ok


def unmovable(s: Scenario, how: str) -> tuple[bool, str]:
    m = s.machine()
    target = m.target()
    previous = package_files("1.0.0", 20, 2048, seed=3)
    s.install_previous(m, previous)
    write_package(m.packages / "new.zxp", package_files("2.0.0", 20, 2048, seed=4))
    if how == "chattr" and not chattr_works(s.scratch / "chattr-probe"):
        how = "read-only bind mount (chattr not supported here)"
    try:
        if how == "chattr":
            run(["chattr", "+i", str(target)])
            message = "cannot clear old version: Operation not permitted (os error 1)"
        else:
            run(["mount", "--bind", str(target), str(target)])
            run(["mount", "-o", "remount,bind,ro", str(target)])
            message = "cannot clear old version: Device or resource busy (os error 16)"
        answer = m.install("new.zxp")
        problems = check_failed_install(m, answer, message, previous)
    finally:
        if how == "chattr":
            subprocess.run(["chattr", "-i", str(target)], capture_output=True)
        else:
            umount(target)
    try:
        # Once movable again, the same package installs.
        after = m.install("new.zxp")
        if after != {"ok": None} or m.leftovers():
            problems.append(f"the next install answered {after}, leftovers {m.leftovers()[:3]}")
        name = f"previous copy unmovable ({how})"
        line = f"{name}: answer {answer}; previous copy kept, no staging folder; next install ok"
        return (not problems, line if not problems else name + ": " + "; ".join(problems))
    finally:
        m.remove()


# --- SIGKILL during an install ----------------------------------------------------------

def kills(s: Scenario, what: str, preload: str | None, threads: int = 8) -> tuple[bool, str]:
    """install_tool of a package of 3,000 files, written by `threads` threads, killed at a
    random moment, KILLS times, alternating between two versions, so that each install
    replaces the other's copy. After each kill the installed folder must be the complete old
    or the complete new version; the next install must succeed and leave the work folder
    empty."""
    m = s.machine()
    m.threads = threads
    versions = {v: package_files(v, 3000, 4096, seed=i) for i, v in enumerate(("1.0.0", "2.0.0"))}
    for v, files in versions.items():
        write_package(m.packages / f"big-{v}.zxp", files)
    sums = {v: expected(files) for v, files in versions.items()}
    env = m.environment()
    if preload:
        env["LD_PRELOAD"] = preload

    def install(v: str) -> dict:
        done = subprocess.run(m.command("install_tool", {"resource": f"big-{v}.zxp"}), env=env,
                              capture_output=True, timeout=300)
        return {"code": done.returncode, "out": done.stdout.decode()[-300:]}

    try:
        current = "1.0.0"
        first = install(current)
        if first["code"] != 0:
            return False, f"{what}: the first install failed: {first}"
        started = time.monotonic()
        install("2.0.0")
        duration = time.monotonic() - started
        current = "2.0.0"
        seed = int(os.environ.get("PENRIFT_KILL_SEED", str(random.randrange(1 << 30))))
        rng = random.Random(seed)
        left = {"old": 0, "new": 0}
        finished_first = 0
        problems: list[str] = []
        failed_rounds: set[int] = set()
        for round_ in range(1, KILLS + 1):
            before = len(problems)
            new = "1.0.0" if current == "2.0.0" else "2.0.0"
            delay = rng.uniform(0, duration * 1.1)
            proc = subprocess.Popen(m.command("install_tool", {"resource": f"big-{new}.zxp"}),
                                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            if proc.poll() is not None:
                finished_first += 1
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            state = files_of(m.target())
            others = sorted(p.name for p in m.extensions.iterdir() if p.name != BUNDLE_ID)
            if state == sums[current]:
                left["old"] += 1
            elif state == sums[new]:
                left["new"] += 1
            else:
                missing = len(set(sums[current]) - set(state))
                problems.append(f"kill {round_} after {delay * 1000:.0f} ms left neither copy "
                                f"({len(state)} files, {missing} of the old missing)")
            if others:
                problems.append(f"kill {round_}: extensions folder holds {others}")
            again = install(new)
            if again["code"] != 0 or files_of(m.target()) != sums[new] or m.leftovers():
                problems.append(f"kill {round_}: next install {again}, leftovers {m.leftovers()[:3]}")
            current = new
            if len(problems) > before:
                failed_rounds.add(round_)
        survived = KILLS - len(failed_rounds)
        line = (f"{what}: {survived} of {KILLS} kills left a complete copy "
                f"({left['old']} the old version, {left['new']} the new, {finished_first} of them "
                f"after the install had ended; one install takes {duration * 1000:.0f} ms; "
                f"seed {seed}); every next install succeeded with an empty work folder")
        return (not problems, line if not problems else what + ": " + "; ".join(problems[:6]))
    finally:
        m.remove()


def kill_between_renames(s: Scenario, preload: str | None) -> tuple[bool, str]:
    """Without an atomic exchange the swap is two renames, and a kill between them leaves the
    extension missing with its previous copy in the work folder. The next start's update
    pass must find the tool installed again, and list_tools must show it."""
    what = "kill between the two renames (no atomic exchange)"
    if not preload:
        return False, f"{what}: the preload library was not built"
    m = s.machine()
    try:
        previous = package_files("1.0.0", 20, 2048, seed=5)
        s.install_previous(m, previous)
        write_package(m.packages / "previous.zxp", previous)
        write_package(m.packages / "new.zxp", package_files("2.0.0", 20, 2048, seed=6))
        env = m.environment() | {"LD_PRELOAD": preload, "PENRIFT_KILL_AFTER_ASIDE": "1"}
        killed = subprocess.run(m.command("install_tool", {"resource": "new.zxp"}), env=env,
                                capture_output=True, timeout=60)
        problems = []
        if killed.returncode != -signal.SIGKILL or m.target().exists():
            problems.append(f"the install was not killed between the renames ({killed.returncode})")
        # The next start: the update pass runs before anything else.
        os.remove(m.packages / "new.zxp")
        subprocess.run(m.command("scan_and_update"), env=m.environment(), capture_output=True, timeout=60)
        if files_of(m.target()) != expected(previous):
            problems.append(f"after the next start the installed folder holds "
                            f"{len(files_of(m.target()))} files, not the previous copy")
        if m.leftovers():
            problems.append(f"after the next start the work folder holds {m.leftovers()[:3]}")
        line = (f"{what}: the extension was missing after the kill; the next start put the "
                f"previous copy back and emptied the work folder")
        return (not problems, line if not problems else what + ": " + "; ".join(problems))
    finally:
        m.remove()


def arguments(doc: str, why_root: str) -> tuple[Scenario, str | None] | int:
    """PENRIFT_INVOKE SCRATCH_DIR [NO_EXCHANGE_SO] from the command line, as a scenario and
    the preload library; the exit status instead when they are wrong or this is not root."""
    if len(sys.argv) not in (3, 4):
        print(doc, file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        tap.check(f"{why_root} needs root", False)
        return 1
    invoke, scratch = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    return Scenario(scratch, invoke), (sys.argv[3] if len(sys.argv) == 4 else None)


def report(results: list[tuple[bool, str]]) -> int:
    """One TAP line per scenario; the exit status."""
    for ok, line in results:
        tap.check(line, ok)
    return tap.status()


def main() -> int:
    parsed = arguments(__doc__, "fault injection (tmpfs and bind mounts, chattr)")
    if isinstance(parsed, int):
        return parsed
    s, preload = parsed
    big = package_files("2.0.0", 200, 65536, seed=2)
    bomb = zip_bomb_package()
    scenarios = [
        lambda: full_disk(s, "disk full (4 MiB tmpfs, a 13 MiB copy)", "size=4m", big),
        lambda: full_disk(s, "no inodes left (tmpfs of 200 inodes, 3,000 files)", "size=64m,nr_inodes=200",
                          package_files("2.0.0", 3000, 16, seed=7)),
        lambda: full_disk(s, f"zip bomb (464 MiB from {len(bomb) >> 10} KiB, 16 MiB tmpfs)", "size=16m",
                          None, bomb),
        lambda: unmovable(s, "chattr"),
        lambda: unmovable(s, "read-only bind mount"),
        lambda: kills(s, "SIGKILL during install_tool, 8 threads (atomic exchange)", None),
        lambda: kills(s, "SIGKILL during install_tool, 1 thread (atomic exchange)", None, threads=1),
        lambda: kills(s, "SIGKILL during install_tool, 8 threads (two renames, as on Windows)", preload)
        if preload else (False, "two-rename kills: the preload library was not built"),
        lambda: kill_between_renames(s, preload),
    ]
    results = []
    for scenario in scenarios:
        try:
            results.append(scenario())
        except Exception as error:  # a scenario that breaks is a failed scenario
            results.append((False, f"{type(error).__name__}: {error}"))
    print(f"faults: {len(scenarios)} injected, {sum(ok for ok, _ in results)} survived")
    return report(results)


if __name__ == "__main__":
    sys.exit(main())
