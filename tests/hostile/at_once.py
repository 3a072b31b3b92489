#!/usr/bin/env python3
"""Two and three installers at once, and a work folder or extensions folder that is not what
it seems. As root (tmpfs and bind mounts, chattr, a run as an unprivileged user).

    at_once.py PENRIFT_INVOKE SCRATCH_DIR [NO_EXCHANGE_SO]

The stress runs install_tool and scan_and_update in two and three processes started at
random offsets, PENRIFT_ROUNDS rounds (default 100) with the atomic exchange and as many with
the two-rename swap (NO_EXCHANGE_SO preloaded). After every round the installed folder is,
file for file, a package some process answered ok for (or the copy from before the round),
every answer is ok, and the work folder holds nothing but its lock file and mark.
Prints one TAP line per scenario ("ok - ...", "not ok - ...").
"""

from __future__ import annotations

import fcntl
import json
import os
import random
import shutil
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from faults import (Scenario, arguments, expected, mount_tmpfs, package_files, report,
                    umount, write_package)
from penrift_tests.hostile_packages import manifest
from penrift_tests.sandbox import BUNDLE_ID, WORK_FILES, Machine, files_of, tree

ROUNDS = int(os.environ.get("PENRIFT_ROUNDS", "100"))
MANIFEST = "CSXS/manifest.xml"
CHANGED = f"the package changed during the install: it no longer holds {BUNDLE_ID}"


def answer_of(stdout: bytes) -> dict:
    lines = stdout.decode("utf-8", "replace").strip().splitlines()
    return json.loads(lines[-1]) if lines else {"crash": "no output"}


def refused_work_folder(m: Machine) -> str:
    return f"work folder is a link, a mount point or a file, not a folder: {m.work}"


# --- the stress ------------------------------------------------------------------------

def stress(s: Scenario, what: str, preload: str | None) -> tuple[bool, str]:
    m = s.machine()
    first = package_files("1.0.0", 1500, 64, seed=11)  # the manifest is the first entry
    newer = package_files("2.0.0", 1500, 64, seed=12)
    last = {k: v for k, v in newer.items() if k != MANIFEST} | {MANIFEST: newer[MANIFEST]}
    write_package(m.packages / "first.zxp", first)
    write_package(m.packages / "last.zxp", last)
    sums = {"first.zxp": expected(first), "last.zxp": expected(last)}
    env = m.environment() | ({"LD_PRELOAD": preload} if preload else {})

    def start(job: str) -> subprocess.Popen:
        command = m.command("scan_and_update") if job == "scan" else \
            m.command("install_tool", {"resource": job})
        return subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def installed() -> str | None:
        state = files_of(m.target())
        return next((name for name, files in sums.items() if files == state), None)

    try:
        started = time.monotonic()
        if answer_of(start("first.zxp").communicate(timeout=120)[0]) != {"ok": None}:
            return False, f"{what}: the first install failed"
        duration = time.monotonic() - started
        seed = int(os.environ.get("PENRIFT_STRESS_SEED", str(random.randrange(1 << 30))))
        rng = random.Random(seed)
        patterns = [["first.zxp", "last.zxp"], ["first.zxp", "scan"], ["last.zxp", "scan"],
                    ["first.zxp", "last.zxp", "scan"]]
        problems: list[str] = []
        three = 0
        now = installed()
        for round_ in range(1, ROUNDS + 1):
            before = now
            jobs = patterns[(round_ - 1) % len(patterns)]
            three += len(jobs) == 3
            offsets = sorted((rng.uniform(0, duration), job) for job in jobs)
            procs, elapsed = [], 0.0
            for offset, job in offsets:
                time.sleep(offset - elapsed)
                elapsed = offset
                procs.append((job, start(job)))
            allowed = {before}
            for job, proc in procs:
                answer = answer_of(proc.communicate(timeout=120)[0])
                if "ok" not in answer:
                    problems.append(f"round {round_}: {job} answered {answer}")
                elif job != "scan":
                    allowed.add(job)
                elif answer["ok"]:
                    allowed.add("last.zxp")  # the pass updates 1.0.0 to 2.0.0 only
            now = installed()
            if now is None:
                problems.append(f"round {round_} ({', '.join(jobs)}): the installed folder is no "
                                f"complete copy ({len(files_of(m.target()))} files)")
            elif now not in allowed:
                problems.append(f"round {round_}: {now} is installed, which no answer reported")
            if m.leftovers():
                problems.append(f"round {round_}: the work folder holds {m.leftovers()[:3]}")
            others = sorted(p.name for p in m.extensions.iterdir() if p.name != BUNDLE_ID)
            if others:
                problems.append(f"round {round_}: the extensions folder holds {others}")
        line = (f"{what}: {ROUNDS} rounds ({three} of three processes, offsets up to "
                f"{duration * 1000:.0f} ms, seed {seed}): every answer ok, every copy complete "
                f"and reported, the work folder empty")
        return (not problems, line if not problems else what + ": " + "; ".join(problems[:6]))
    finally:
        m.remove()


# --- one case each ---------------------------------------------------------------------

def with_previous(s: Scenario) -> tuple[Machine, dict[str, bytes]]:
    m = s.machine()
    previous = package_files("1.0.0", 20, 512, seed=21)
    s.install_previous(m, previous)
    write_package(m.packages / "new.zxp", package_files("2.0.0", 20, 512, seed=22))
    return m, previous


def work_folder_elsewhere(s: Scenario, how: str) -> list[str]:
    """The work folder replaced by a link to, or a bind mount of, a folder of the user's."""
    m, previous = with_previous(s)
    user = m.outside / "my folder"
    (user / "sub").mkdir(parents=True)
    (user / "notes.txt").write_text("mine")
    (user / "sub/more.txt").write_text("mine too")
    mine = tree(user)
    shutil.rmtree(m.work)
    try:
        if how == "link":
            m.work.symlink_to(user)
        else:
            m.work.mkdir()
            subprocess.run(["mount", "--bind", str(user), str(m.work)], check=True)
        problems = []
        answer = m.install("new.zxp")
        if answer != {"err": refused_work_folder(m)}:
            problems.append(f"install answered {answer}")
        pass_answer = answer_of(subprocess.run(m.command("scan_and_update"), env=m.environment(),
                                               capture_output=True, timeout=60).stdout)
        if pass_answer != {"err": refused_work_folder(m)}:
            problems.append(f"the update pass answered {pass_answer}")
        if tree(user) != mine:
            problems.append("the user's folder changed")
        if files_of(m.target()) != expected(previous):
            problems.append("the previous copy changed")
        return problems
    finally:
        if how == "mount":
            umount(m.work)
        m.remove()


def in_the_way(folder: Path) -> str:
    return (f"cannot use the work folder {folder}: it holds files that Penrift Installer did not put "
            "there; move that folder elsewhere and try again")


def users_folder_in_the_work_folders_place(s: Scenario, how: str) -> list[str]:
    """A folder of the user's own where the work folder belongs: `penrift` beside the target
    of a linked extensions folder (~/Documents/cep-ext), or `.penrift` inside an extensions
    folder that is a mount point. Installing, the update pass, removing and a silent run of
    the program all refuse it by name; nothing on the machine changes."""
    m = s.machine()
    documents = m.root / "Documents"
    if how == "link":
        real = documents / "cep-ext"
        real.mkdir(parents=True)
        m.extensions.parent.mkdir(parents=True)
        m.extensions.symlink_to(real)
        theirs = documents / "penrift"
    else:
        real = m.extensions
        mount_tmpfs(real, "size=16m")
        theirs = real / ".penrift"
    try:
        (theirs / "project").mkdir(parents=True)
        (theirs / "notes.txt").write_text("mine")
        (theirs / "project/plan.txt").write_text("mine too")
        previous = package_files("1.0.0", 5, 100, seed=41)
        for rel, content in previous.items():
            (real / BUNDLE_ID / rel).parent.mkdir(parents=True, exist_ok=True)
            (real / BUNDLE_ID / rel).write_bytes(content)
        write_package(m.packages / "new.zxp", package_files("2.0.0", 5, 100, seed=42))
        before = tree(m.root)
        problems = []
        runs = {
            "install": m.command("install_tool", {"resource": "new.zxp"}),
            "the update pass": m.command("scan_and_update"),
            "removal": m.command("remove_tool", {"resource": "new.zxp"}),
        }
        for what, command in runs.items():
            done = subprocess.run(command, env=m.environment(), capture_output=True, timeout=60)
            answer = answer_of(done.stdout)
            if not str(answer.get("err")).endswith(in_the_way(theirs)):
                problems.append(f"{what} answered {answer}")
        program = m.invoke.parent / "penrift-installer"
        done = subprocess.run([str(program), "--silent", "--only", "Arkwell"], env=m.environment(),
                              capture_output=True, timeout=120, text=True)
        if done.returncode != 1 or f"Arkwell failed: {in_the_way(theirs)}" not in done.stdout:
            problems.append(f"--silent --only Arkwell: exit {done.returncode}, {done.stdout!r}")
        if tree(m.root) != before:
            changed = sorted(set(tree(m.root).items()) ^ set(before.items()))
            problems.append(f"the machine changed: {changed[:3]}")
        return problems
    finally:
        if how == "mount":
            umount(real)
        m.remove()


def install_twice(m: Machine, installed: Path, seed: int) -> list[str]:
    """Installs a tool, then a newer package of it over the first; each time the folder
    `installed` (where the extensions folder truly is) must hold the package whole."""
    problems = []
    for version, offset in (("1.0.0", 0), ("2.0.0", 1)):
        files = package_files(version, 50, 512, seed=seed + offset)
        write_package(m.packages / "tool.zxp", files)
        answer = m.install("tool.zxp")
        if answer != {"ok": None} or files_of(installed) != expected(files):
            problems.append(f"installing {version} answered {answer}")
    return problems


def extensions_on_another_volume(s: Scenario) -> list[str]:
    """The extensions folder a link to a folder on another tmpfs."""
    m = s.machine()
    volume = m.root / "other-volume"
    mount_tmpfs(volume, "size=64m")
    try:
        (volume / "extensions").mkdir()
        m.extensions.parent.mkdir(parents=True)
        m.extensions.symlink_to(volume / "extensions")
        problems = install_twice(m, volume / "extensions" / BUNDLE_ID, 31)
        if sorted(tree(volume / "penrift")) != WORK_FILES:
            problems.append(f"the work folder on that volume holds {sorted(tree(volume / 'penrift'))[:3]}")
        return problems
    finally:
        umount(volume)
        m.remove()


def extensions_a_mount_point(s: Scenario) -> list[str]:
    """A tmpfs mounted as the extensions folder itself: nothing beside it is on its volume."""
    m = s.machine()
    mount_tmpfs(m.extensions, "size=64m")
    try:
        problems = install_twice(m, m.target(), 33)
        left = sorted(tree(m.extensions))
        if [k for k in left if not k.startswith(BUNDLE_ID)] != [".penrift"] + [f".penrift/{n}" for n in WORK_FILES]:
            problems.append(f"the extensions folder holds {left[:3]} besides the tool")
        return problems
    finally:
        umount(m.extensions)
        m.remove()


def extensions_a_bind_mount(s: Scenario) -> list[str]:
    """A folder of the same file system bind-mounted as the extensions folder: the same
    device, another mount, across which nothing can be renamed."""
    m = s.machine()
    source = m.root / "bound"
    source.mkdir()
    m.extensions.mkdir(parents=True)
    subprocess.run(["mount", "--bind", str(source), str(m.extensions)], check=True)
    try:
        problems = install_twice(m, source / BUNDLE_ID, 35)
        left = sorted(tree(source))
        if [k for k in left if not k.startswith(BUNDLE_ID)] != [".penrift"] + [f".penrift/{n}" for n in WORK_FILES]:
            problems.append(f"the extensions folder holds {left[:3]} besides the tool")
        if m.work.exists():
            problems.append("a work folder was made beside the mount")
        return problems
    finally:
        umount(m.extensions)
        m.remove()


def longest_path(s: Scenario) -> list[str]:
    """A file whose installed path is the longest the system accepts (4,095 bytes)."""
    m = s.machine()
    try:
        folder = str(m.target())
        length = 4095 - len(folder) - 1
        relative = ""
        while len(relative) + 201 < length:
            relative += "d" * 200 + "/"
        relative += "f" * (length - len(relative))
        files = {MANIFEST: manifest(), relative: b"deep"}
        write_package(m.packages / "deep.zxp", files)
        answer = m.install("deep.zxp")
        if answer != {"ok": None} or files_of(m.target()) != expected(files) or m.leftovers():
            return [f"answer {answer}, leftovers {m.leftovers()[:2]}"]
        return []
    finally:
        m.remove()


def read_only_copy(s: Scenario) -> list[str]:
    """An unprivileged user's previous copy holding read-only files in a read-only folder."""
    nobody = 65534
    m = s.machine()
    # The user must be able to reach the sandbox through the scratch folders.
    above = [p for p in [s.scratch, *s.scratch.parents] if p.stat().st_mode & 0o011 != 0o011]
    modes = {p: p.stat().st_mode & 0o7777 for p in above}
    try:
        for path, mode in modes.items():
            os.chmod(path, mode | 0o011)
        previous = package_files("1.0.0", 20, 512, seed=41)
        write_package(m.packages / "previous.zxp", previous)
        new = package_files("2.0.0", 20, 512, seed=42)
        write_package(m.packages / "new.zxp", new)
        for path in [m.root, *m.root.rglob("*")]:
            os.lchown(path, nobody, nobody)
        as_nobody = ["setpriv", f"--reuid={nobody}", f"--regid={nobody}", "--clear-groups"]

        def install(name: str) -> dict:
            done = subprocess.run(as_nobody + m.command("install_tool", {"resource": name}),
                                  env=m.environment(), capture_output=True, timeout=60)
            return answer_of(done.stdout)

        problems = []
        if install("previous.zxp") != {"ok": None}:
            return ["the previous copy did not install"]
        locked = m.target() / "js"
        for path in locked.rglob("*"):
            path.chmod(0o444 if path.is_file() else 0o555)
        locked.chmod(0o555)
        answer = install("new.zxp")
        if answer != {"ok": None} or files_of(m.target()) != expected(new):
            problems.append(f"the install answered {answer}")
        if m.leftovers():
            problems.append(f"the work folder holds {m.leftovers()[:3]}")
        return problems
    finally:
        for path, mode in modes.items():
            os.chmod(path, mode)
        m.remove()


def undeletable_leftover(s: Scenario) -> list[str]:
    """A leftover that cannot be deleted (immutable) never blocks; once it can, it goes."""
    m, _ = with_previous(s)
    stuck = m.work / "0" / "stuck.txt"
    stuck.parent.mkdir()
    stuck.write_text("left by an earlier run")
    try:
        subprocess.run(["chattr", "+i", str(stuck)], check=True, capture_output=True)
        problems = []
        answer = m.install("new.zxp")
        if answer != {"ok": None}:
            problems.append(f"with the leftover stuck the install answered {answer}")
        if m.leftovers() != ["0", "0/stuck.txt"]:
            problems.append(f"the work folder holds {m.leftovers()[:3]}")
        subprocess.run(["chattr", "-i", str(stuck)], check=True)
        answer = m.install("new.zxp")
        if answer != {"ok": None} or m.leftovers():
            problems.append(f"the next install answered {answer}, leftovers {m.leftovers()[:3]}")
        return problems
    finally:
        subprocess.run(["chattr", "-i", str(stuck)], capture_output=True)
        m.remove()


def wait_told(proc: subprocess.Popen) -> bool:
    """Reads penrift-invoke's lines until it says that it waits for the lock."""
    waiting = {"event": "install:waiting", "payload": {"waiting": True}}
    for line in proc.stdout:
        if json.loads(line) == waiting:
            return True
    return False


def swapped_package(s: Scenario) -> list[str]:
    """The package file replaced by another tool's after install_tool read its manifest: the
    install waits for the lock this test holds, and meanwhile the file changes."""
    m, previous = with_previous(s)
    other = {MANIFEST: manifest(bundle_id="com.other.tool"), "index.html": b"other"}
    write_package(m.packages / "other.zxp", other)
    with open(m.work / "lock", "r+b") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        proc = subprocess.Popen(m.command("install_tool", {"resource": "new.zxp"}),
                                env=m.environment(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        told = wait_told(proc)
        os.replace(m.packages / "other.zxp", m.packages / "new.zxp")
        fcntl.flock(lock, fcntl.LOCK_UN)
    try:
        answer = answer_of(proc.communicate(timeout=60)[0])
        problems = [] if told else ["the install never said that it waits"]
        if answer != {"err": CHANGED}:
            problems.append(f"answer {answer}")
        if files_of(m.target()) != expected(previous) or (m.extensions / "com.other.tool").exists():
            problems.append("the extensions folder changed")
        if m.leftovers() or m.registry.exists():
            problems.append("leftovers or registry written")
        return problems
    finally:
        m.remove()


def special_manifests(m: Machine) -> dict[Path, str]:
    """Folders beside the tool whose manifest no one may read whole, or at all: a FIFO, a
    1 GiB sparse file, a link to a device, a link to the FIFO. What each is, to compare."""
    made = {}
    fifo = m.root / "fifo"  # beside the machine's folders: no digest of a tree reads it
    os.mkfifo(fifo)
    for name, make in (("fifo", lambda at: os.mkfifo(at)),
                       ("huge", lambda at: open(at, "wb").truncate(1 << 30)),
                       ("device", lambda at: at.symlink_to("/dev/zero")),
                       ("linked", lambda at: at.symlink_to(fifo))):
        at = m.extensions / f"com.stray.{name}" / MANIFEST
        at.parent.mkdir(parents=True)
        make(at)
        made[at] = special_state(at)
    return made


def special_state(at: Path) -> str:
    info = at.lstat()
    return f"{oct(info.st_mode)} {info.st_size} {os.readlink(at) if at.is_symlink() else ''}"


def racing_beside_special_manifests(s: Scenario) -> list[str]:
    """An install and a removal of the same tool at once, rounds over, with special files at
    the manifest paths of other folders: each answers within its time, an ok install leaves
    the package whole, an ok removal leaves no copy, and the special files stay as they are."""
    m = s.machine()
    files = package_files("2.0.0", 40, 512, seed=31)
    write_package(m.packages / "tool.zxp", files)
    try:
        if m.install("tool.zxp") != {"ok": None}:
            return ["the first install failed"]
        (m.outside / "mine.txt").write_text("the user's")
        specials = special_manifests(m)
        outside = tree(m.outside)
        problems: list[str] = []
        rng = random.Random(int(os.environ.get("PENRIFT_STRESS_SEED", "7")))
        for round_ in range(1, min(ROUNDS, 20) + 1):
            jobs = [("install", m.command("install_tool", {"resource": "tool.zxp"})),
                    ("remove", m.command("remove_tool", {"resource": "tool.zxp"}))]
            rng.shuffle(jobs)
            procs = []
            for what, command in jobs:
                procs.append((what, subprocess.Popen(command, env=m.environment(),
                                                     stdout=subprocess.PIPE,
                                                     stderr=subprocess.DEVNULL)))
                time.sleep(rng.random() * 0.02)
            answers = {}
            for what, proc in procs:
                try:
                    answers[what] = answer_of(proc.communicate(timeout=60)[0])
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    answers[what] = {"hung": True}
            state = files_of(m.target())
            whole = state == expected(files)
            if any("ok" not in a for a in answers.values()):
                problems.append(f"round {round_}: {answers}")
            elif state and not whole:
                problems.append(f"round {round_}: a half copy after {answers}")
            elif not state and not answers["remove"]["ok"]["removed"]:
                problems.append(f"round {round_}: no copy, and no removal said so: {answers}")
            if m.leftovers():
                problems.append(f"round {round_}: the work folder holds {m.leftovers()[:3]}")
            if problems:
                break
        if any(special_state(at) != was for at, was in specials.items()):
            problems.append("a special file changed")
        if tree(m.outside) != outside:
            problems.append("the folder outside changed")
        return problems
    finally:
        m.remove()


def guarded(scenario, s: Scenario, what: str, *args) -> tuple[bool, str]:
    try:
        return scenario(s, what, *args)
    except Exception as error:  # a scenario that breaks is a failed scenario
        return False, f"{what}: {type(error).__name__}: {error}"


def table(s: Scenario) -> list[tuple[bool, str]]:
    cases = [
        ("work folder a link to a user folder: install and update pass refuse, the user folder untouched",
         lambda: work_folder_elsewhere(s, "link")),
        ("work folder a bind mount of a user folder: both refuse, the user folder untouched",
         lambda: work_folder_elsewhere(s, "mount")),
        ("a user's own folder penrift beside a linked extensions folder's target: every job refuses "
         "it by name, nothing changes", lambda: users_folder_in_the_work_folders_place(s, "link")),
        ("a user's own folder .penrift in an extensions folder that is a mount point: every job "
         "refuses it by name, nothing changes", lambda: users_folder_in_the_work_folders_place(s, "mount")),
        ("extensions folder a link to another tmpfs: installs and replaces there",
         lambda: extensions_on_another_volume(s)),
        ("extensions folder the mount point of another tmpfs: installs, staged inside it",
         lambda: extensions_a_mount_point(s)),
        ("extensions folder a bind mount of the same file system: installs, staged inside it",
         lambda: extensions_a_bind_mount(s)),
        ("a 4,095-byte installed path: installs", lambda: longest_path(s)),
        ("a read-only folder and files in an unprivileged user's copy: replaced, nothing left",
         lambda: read_only_copy(s)),
        ("an undeletable leftover: no obstacle, tidied once it can go", lambda: undeletable_leftover(s)),
        ("the package replaced after its manifest was read: refused, the previous copy kept",
         lambda: swapped_package(s)),
        ("an install and a removal at once beside a FIFO, a huge file and a device at other "
         "manifests: each ok leaves a whole copy or none, nothing waits",
         lambda: racing_beside_special_manifests(s)),
    ]
    results = []
    for name, case in cases:
        try:
            problems = case()
        except Exception as error:  # a case that breaks is a failed case
            problems = [f"{type(error).__name__}: {error}"]
        results.append((not problems, name if not problems else name + ": " + "; ".join(problems)))
    return results


def main() -> int:
    parsed = arguments(__doc__, "the installers-at-once suite (mounts, chattr, another user)")
    if isinstance(parsed, int):
        return parsed
    s, preload = parsed
    results = table(s)
    modes = [("two and three processes (atomic exchange)", None)]
    if preload:
        modes.append(("two and three processes (two renames, as on Windows)", preload))
    else:
        results.append((False, "two renames: the preload library was not built"))
    # The two swaps in parallel, each in a sandbox of its own.
    with ThreadPoolExecutor(max_workers=len(modes)) as pool:
        results += list(pool.map(lambda mode: guarded(stress, s, *mode), modes))
    return report(results)


if __name__ == "__main__":
    sys.exit(main())
