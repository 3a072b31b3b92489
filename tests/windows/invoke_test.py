#!/usr/bin/env python3
"""penrift-invoke.exe and the program's command line (penrift-installer.exe --list, --silent)
end to end under Wine, as on a designer's Windows machine: a user whose Roaming folder and the
installer's own folder both have names beyond ASCII, the extensions folder from the AppData
known folder, the debug-mode values in the real registry, read back with `reg query`, the log
under the LocalAppData known folder, and the hostile-archive cases that Windows reads
differently from POSIX.

    invoke_test.py WINE_SH WINEPREFIX PENRIFT_INVOKE_EXE PENRIFT_INSTALLER_EXE PACKAGE_FOLDER

Prints a TAP line per check: "ok - name" or "not ok - name: why".
"""

from __future__ import annotations

import json
import os
import random
import signal
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

from penrift_tests import tap
from penrift_tests.hostile_packages import cases, manifest
from penrift_tests.sandbox import WORK_FILES, digest, files_of
from penrift_tests.tap import check
from penrift_tests.wine_prefix import WinePrefix
from penrift_tests.zipwriter import Archive, Entry

SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
USER = "Zoë Ünal"  # the user folder, as Windows names it after the account
INSTALLER = "Penrift Prüfung ✓"
# The hostile cases whose names Windows reads differently from POSIX, and case collisions.
WINDOWS_CASES = ["device-names", "alternate-data-streams", "trailing-dots-spaces", "drive-paths",
                 "unc-paths", "absolute-paths", "zip-slip-backslash", "duplicate-names",
                 "file-then-folder"]
THREADS = (1, 8)  # PENRIFT_UNPACK_WORKERS: one thread, and the pool's most
PREVIOUS = {"CSXS/manifest.xml": manifest(version="1.0.0"), "old-only.txt": b"from the previous version"}

wine_sh, prefix, invoke_exe, installer_exe, shipped = (sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3]),
                                                       Path(sys.argv[4]), Path(sys.argv[5]))
drive_c = prefix / "drive_c"
roaming = drive_c / "users" / USER / "AppData" / "Roaming"
local = drive_c / "users" / USER / "AppData" / "Local"
extensions = roaming / "Adobe" / "CEP" / "extensions"
installer = drive_c / INSTALLER
packages = installer / "resources" / "zxp"


windows = WinePrefix(wine_sh, prefix)
wine, reg = windows.run, windows.reg


def invoke(command: str, args: dict | None = None, threads: int | None = None) -> list[dict]:
    """The documents penrift-invoke printed, one per line; `threads` write a package's files."""
    line = ["C:\\penrift\\penrift-invoke.exe", "--resource-dir", f"C:\\{INSTALLER}", command]
    env = dict(os.environ, PENRIFT_UNPACK_WORKERS=str(threads)) if threads else None
    started = time.monotonic()
    done = wine(*line, *([json.dumps(args, ensure_ascii=False)] if args is not None else []), env=env)
    out = done.stdout.decode("utf-8", "replace").splitlines()
    try:
        documents = [json.loads(text) for text in out if text.strip()]
    except json.JSONDecodeError:
        documents = []
    return documents or [{"crash": f"exit {done.returncode} after {time.monotonic() - started:.1f} s: "
                                   f"{done.stdout[-400:]!r} {done.stderr[-400:]!r}"}]


def installer_run(*args: str) -> tuple[int, list[str]]:
    """penrift-installer.exe from its own folder: the exit status and the lines it printed."""
    done = wine(f"C:\\{INSTALLER}\\penrift-installer.exe", *args)
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r", "").splitlines()


def package_files(zxp: Path) -> dict[str, str]:
    """What installing a package must leave: every file entry but mimetype and META-INF/."""
    with zipfile.ZipFile(zxp) as archive:
        return {i.filename: digest(archive.read(i)) for i in archive.infolist()
                if not i.is_dir() and i.filename != "mimetype" and not i.filename.startswith("META-INF/")}


def write_copy(bundle_id: str, files: dict[str, bytes]) -> None:
    target = extensions / bundle_id
    shutil.rmtree(target, ignore_errors=True)
    for rel, content in files.items():
        (target / rel).parent.mkdir(parents=True, exist_ok=True)
        (target / rel).write_bytes(content)


def bundle_id_of(zxp: Path) -> str:
    with zipfile.ZipFile(zxp) as archive:
        text = archive.read("CSXS/manifest.xml").decode()
    return text.split('ExtensionBundleId="', 1)[1].split('"', 1)[0]


def set_up() -> None:
    shutil.rmtree(installer, ignore_errors=True)
    shutil.rmtree(drive_c / "users" / USER, ignore_errors=True)
    shutil.rmtree(drive_c / "penrift", ignore_errors=True)
    (drive_c / "penrift").mkdir()
    shutil.copy(invoke_exe, drive_c / "penrift" / "penrift-invoke.exe")
    packages.mkdir(parents=True)
    shutil.copy(installer_exe, installer / "penrift-installer.exe")
    for zxp in shipped.glob("*.zxp"):
        shutil.copy(zxp, packages / zxp.name)
    roaming.mkdir(parents=True)
    local.mkdir(parents=True)
    reg("add", SHELL_FOLDERS, "/v", "AppData", "/t", "REG_EXPAND_SZ", "/d",
        f"C:\\users\\{USER}\\AppData\\Roaming", "/f")
    reg("add", SHELL_FOLDERS, "/v", "Local AppData", "/t", "REG_EXPAND_SZ", "/d",
        f"C:\\users\\{USER}\\AppData\\Local", "/f")
    reg("delete", r"HKCU\Software\Adobe", "/f")


def tear_down() -> None:
    reg("delete", SHELL_FOLDERS, "/v", "AppData", "/f")
    reg("delete", SHELL_FOLDERS, "/v", "Local AppData", "/f")
    reg("delete", r"HKCU\Software\Adobe", "/f")
    for folder in (installer, drive_c / "users" / USER, drive_c / "penrift", SYSTEM_EXTENSIONS / "ark",
                   HOST_FOLDER):
        shutil.rmtree(folder, ignore_errors=True)


def test_list_tools() -> None:
    answer = invoke("list_tools")[-1]
    tools = answer.get("ok") or []
    names = [t["name"] for t in tools]
    check("list_tools lists the shipped tools by name, all new",
          names == sorted(names, key=str.lower) and len(tools) == len(list(shipped.glob("*.zxp")))
          and all(t["status"] == "new" for t in tools), json.dumps(answer)[:400])


def test_install_tool() -> None:
    zxp = packages / "Arkwell 2.0.10.zxp"
    answer = invoke("install_tool", {"resource": zxp.name})
    target = extensions / bundle_id_of(zxp)
    check("install_tool answers null", answer == [{"ok": None}], json.dumps(answer)[:400])
    check("install_tool puts the package's files under %APPDATA%\\Adobe\\CEP\\extensions",
          files_of(target) == package_files(zxp), f"{sorted(files_of(target))}")
    for csxs in range(9, 17):
        out = reg("query", rf"HKCU\Software\Adobe\CSXS.{csxs}", "/v", "PlayerDebugMode")
        fields = next((line.split() for line in out.splitlines() if "PlayerDebugMode" in line), [])
        check(f"reg query reads PlayerDebugMode REG_SZ 1 under CSXS.{csxs}",
              fields == ["PlayerDebugMode", "REG_SZ", "1"], out.strip())
    for csxs in (8, 17):
        out = reg("query", rf"HKCU\Software\Adobe\CSXS.{csxs}")
        check(f"no CSXS.{csxs} key", "PlayerDebugMode" not in out, out.strip())


def test_scan_and_update() -> None:
    zxp = packages / "Tinctor 1.1.zxp"
    bundle_id = bundle_id_of(zxp)
    write_copy(bundle_id, {"CSXS/manifest.xml": manifest(bundle_id, "0.1.0"),
                           "old-only.txt": b"from the previous version"})
    lines = invoke("scan_and_update")
    records = lines[-1].get("ok")
    phases = [line["payload"]["phase"] for line in lines if "event" in line]
    check("scan_and_update replaces the older copy and reports it",
          isinstance(records, list) and [r["bundle_id"] for r in records] == [bundle_id]
          and records[0]["from_version"] == "0.1.0" and phases == ["scan", "update", "done"],
          json.dumps(lines)[:400])
    check("the replaced copy holds exactly the package's files",
          files_of(extensions / bundle_id) == package_files(zxp), f"{sorted(files_of(extensions / bundle_id))}")


def test_hostile_cases() -> None:
    outside = drive_c / "outside"
    outside.mkdir(exist_ok=True)
    chosen = {case.id: case for case in cases() if case.id in WINDOWS_CASES}
    unicode_collision = Archive([Entry(b"CSXS/manifest.xml", manifest()), Entry(b"index.html", b"page"),
                                 Entry("Ä.txt".encode(), b"first"), Entry("ä.txt".encode(), b"second"),
                                 Entry("Σ/x.txt".encode(), b"first"), Entry("σ/x.txt".encode(), b"second")])
    builds = {case_id: (case.build(outside), case.answer, case.files) for case_id, case in chosen.items()}
    builds["unicode-case-collisions"] = (unicode_collision.build(), {"ok": None},
                                         {"CSXS/manifest.xml": manifest(), "index.html": b"page",
                                          "Ä.txt": b"first", "Σ/x.txt": b"first"})
    check("every chosen hostile case exists", len(chosen) == len(WINDOWS_CASES), f"{sorted(chosen)}")
    for case_id, (data, expected, files) in builds.items():
        (packages / f"{case_id}.zxp").write_bytes(data)
        want = {k: digest(v) for k, v in (files if "ok" in expected else PREVIOUS).items()}
        for threads in THREADS:
            shutil.rmtree(extensions / "com.hostile.case", ignore_errors=True)
            write_copy("com.hostile.case", PREVIOUS)
            answer = invoke("install_tool", {"resource": f"{case_id}.zxp"}, threads)[-1]
            installed = files_of(extensions / "com.hostile.case")
            escaped = sorted(p.name for p in outside.rglob("*")) + sorted(
                p.name for p in drive_c.glob("*.txt"))
            check(f"hostile case {case_id} ({threads} thread{'s' if threads > 1 else ''})",
                  answer == expected and installed == want and not escaped,
                  f"answer {json.dumps(answer)}, installed {sorted(installed)}, outside {escaped}")
        (packages / f"{case_id}.zxp").unlink()


def test_threads_write_the_same_bytes() -> None:
    """A package of many files in many folders, large and small, stored and deflated, and two
    entries that fail: one thread and eight install the same bytes and answer the same."""
    rng = random.Random(22)
    files = {"CSXS/manifest.xml": manifest(version="3.0.0")}
    for i in range(400):
        files[f"js/{i % 11}/m{i}.js"] = rng.randbytes(i * 53) if i % 2 else b"text " * (i * 40)
    files["media/clip.bin"] = rng.randbytes(3 << 20)
    entries = [Entry(name.encode(), data, method=0 if i % 3 == 0 else 8)
               for i, (name, data) in enumerate(files.items())]
    (packages / "many.zxp").write_bytes(Archive(entries).build())
    # A large file whose CRC-32 fails at its end, before an entry refused at once.
    failing = entries + [Entry(b"late/large.bin", bytes(4 << 20), crc=7),
                         Entry(b"late/secret.bin", b"s", encrypted=True)]
    (packages / "failing.zxp").write_bytes(Archive(failing).build())
    target = extensions / "com.hostile.case"
    for resource, expected, want in (("many.zxp", {"ok": None}, files),
                                     ("failing.zxp", {"err": "CRC error"}, PREVIOUS)):
        seen = []
        for threads in THREADS:
            shutil.rmtree(target, ignore_errors=True)
            write_copy("com.hostile.case", PREVIOUS)
            seen.append((invoke("install_tool", {"resource": resource}, threads)[-1], files_of(target)))
        wanted = (expected, {k: digest(v) for k, v in want.items()})
        check(f"{resource}: 1 and 8 threads answer {json.dumps(expected)} and leave the same bytes",
              all(s == wanted for s in seen),
              "; ".join(f"{t} threads: {json.dumps(a)}, {len(f)} files" for t, (a, f) in zip(THREADS, seen)))
        (packages / resource).unlink()


def test_kills_during_a_parallel_install() -> None:
    """penrift-invoke.exe writing a package of 3,000 files on 8 threads, ended at random
    moments (the Windows program's own Unix process killed): each time the extension is the
    whole previous or the whole new copy, or, ended between the two renames of the swap, the
    previous copy waits whole in the work folder, where the next run puts it back; every next
    install succeeds and leaves the work folder empty."""
    target = extensions / "com.hostile.case"
    work = roaming / "Adobe" / "CEP" / "penrift"
    versions = {}
    for n, version in enumerate(("1.0.0", "2.0.0")):
        rng = random.Random(n)
        files = {"CSXS/manifest.xml": manifest(version=version)}
        for i in range(3000):
            files[f"js/{i // 100:02d}/f{i}.js"] = rng.randbytes(4096) if i % 2 else version.encode() * 800
        (packages / f"big-{version}.zxp").write_bytes(Archive([Entry(k.encode(), v) for k, v in files.items()]).build())
        versions[version] = {k: digest(v) for k, v in files.items()}
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", DISPLAY="", WAYLAND_DISPLAY="",
               WINEDLLOVERRIDES="mscoree,mshtml=", PENRIFT_UNPACK_WORKERS="8")

    def start(version: str) -> subprocess.Popen:
        return subprocess.Popen(["wine", "C:\\penrift\\penrift-invoke.exe", "--resource-dir", f"C:\\{INSTALLER}",
                                 "install_tool", json.dumps({"resource": f"big-{version}.zxp"})],
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    shutil.rmtree(target, ignore_errors=True)
    started = time.monotonic()
    first = start("1.0.0").wait(timeout=300)
    duration = time.monotonic() - started
    current, problems, kills = "1.0.0", [], 10
    left_old = 0
    rng = random.Random()
    for round_ in range(1, kills + 1):
        new = "2.0.0" if current == "1.0.0" else "1.0.0"
        proc = start(new)
        delay = rng.uniform(0.1, 0.8 * duration)
        time.sleep(delay)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        state = files_of(target)
        aside = [files_of(p) for p in work.glob("*.old/com.hostile.case")]
        left_old += state == versions[current] or not state
        if state not in (versions[current], versions[new]) and not (not state and versions[current] in aside):
            problems.append(f"kill {round_} after {delay:.1f} s left neither copy ({len(state)} files)")
        answer = invoke("install_tool", {"resource": f"big-{new}.zxp"}, 8)[-1]
        left = sorted(p.name for p in work.iterdir() if p.name not in WORK_FILES)
        if answer != {"ok": None} or files_of(target) != versions[new] or left:
            problems.append(f"kill {round_}: the next install answered {answer}, the work folder holds {left}")
        current = new
    check(f"{kills} kills of a parallel install ({duration:.1f} s each) left a whole copy ({left_old} the "
          "previous one); every next install succeeded with an empty work folder", first == 0 and not problems,
          f"first install exit {first}; " + "; ".join(problems[:4]))
    for version in versions:
        (packages / f"big-{version}.zxp").unlink()


def test_arguments_beyond_ascii() -> None:
    zxp = packages / "Kestwick – Übersicht ✓.zxp"
    shutil.copy(packages / "Kestwick 1.0.0.zxp", zxp)
    answer = invoke("install_tool", {"resource": zxp.name})
    check("a package name beyond ASCII reaches the command intact",
          answer == [{"ok": None}] and files_of(extensions / bundle_id_of(zxp)) == package_files(zxp),
          json.dumps(answer, ensure_ascii=False)[:400])
    zxp.unlink()


def debug_mode_on() -> bool:
    for csxs in range(9, 17):
        out = reg("query", rf"HKCU\Software\Adobe\CSXS.{csxs}", "/v", "PlayerDebugMode")
        if not any(line.split() == ["PlayerDebugMode", "REG_SZ", "1"] for line in out.splitlines()):
            return False
    return True


def test_command_line() -> None:
    """What a deployment tool runs: the tool list, then a silent install on a fresh profile."""
    status, listed = installer_run("--list", "--json")
    answer = [dict(tool, other_copies=[]) for tool in invoke("list_tools")[-1]["ok"]]
    check("--list --json prints list_tools' answer with each tool's other copies, exit 0",
          status == 0 and len(listed) == 1 and json.loads(listed[0]) == answer,
          f"exit {status}: {listed[:3]}")
    status, listed = installer_run("--list")
    names = [line.split()[0] for line in listed if line.strip()]
    check("--list prints a line per shipped tool, exit 0",
          status == 0 and len(names) == len(list(packages.glob("*.zxp"))), f"exit {status}: {listed}")

    shutil.rmtree(roaming / "Adobe", ignore_errors=True)
    reg("delete", r"HKCU\Software\Adobe", "/f")
    status, said = installer_run("--silent")
    tools = sorted(packages.glob("*.zxp"))
    check("--silent on a fresh profile installs every tool, a line each and the counts, exit 0",
          status == 0 and said[-1:] == [f"{len(tools)} installed, 0 updated, 0 failed"]
          and len([line for line in said if line.endswith(" installed")]) == len(tools),
          f"exit {status}: {said}")
    check("every silently installed tool holds its package's files",
          all(files_of(extensions / bundle_id_of(zxp)) == package_files(zxp) for zxp in tools))
    check("--silent switches on the debug mode in the registry", debug_mode_on())
    status, said = installer_run("--silent")
    check("--silent again finds nothing to do, exit 0",
          status == 0 and said == ["0 installed, 0 updated, 0 failed"], f"exit {status}: {said}")
    log = local / "Penrift" / "installer.log"
    text = log.read_text(encoding="utf-8") if log.exists() else ""
    check("the silent runs are written to %LOCALAPPDATA%\\Penrift\\installer.log",
          f"{len(tools)} installed, 0 updated, 0 failed" in text, text[-400:])
    # As a deployment tool starts it: no console and no output handle at all. The lines have
    # nowhere to go, which is no failure; the log holds them.
    done = subprocess.run([wine_sh, str(prefix), f"C:\\{INSTALLER}\\penrift-installer.exe", "--silent"],
                          stderr=subprocess.PIPE, timeout=300, preexec_fn=lambda: os.close(1))
    text = log.read_text(encoding="utf-8") if log.exists() else ""
    check("--silent with no output handle at all: exit 0, no complaint about its output, the log "
          "holds its lines", done.returncode == 0 and b"cannot write" not in done.stderr
          and text.count("0 installed, 0 updated") == 2,
          f"exit {done.returncode}: {done.stderr[-300:]!r}")


# The C runtime's words, which MinGW's std::filesystem gives for these failures.
C_RUNTIME_TEXTS = ("No such file or directory", "Not a directory", "File exists", "Input/output error")


def windows_error(text: str, prefix: str, code: int) -> str:
    """Why `text` is not `prefix`, a Windows message and " (os error CODE)"; empty when it is.
    Wine's words differ from Windows', so only the form and the code are compared."""
    if not text.startswith(prefix) or not text.endswith(f" (os error {code})"):
        return f"not {prefix!r}<text> (os error {code}): {text!r}"
    message = text[len(prefix):-len(f" (os error {code})")]
    if not message.strip() or message != message.strip() or "\n" in message:
        return f"no message of its own: {text!r}"
    if any(message.startswith(words) for words in C_RUNTIME_TEXTS):
        return f"the C runtime's text, not Windows': {text!r}"
    return ""


def test_file_system_errors() -> None:
    """The failures a designer can meet, each with Windows' own code and text, in the answer
    and in the log."""
    aside = packages.with_name("zxp.aside")
    packages.rename(aside)
    try:
        for what, make, code in (("missing", lambda: None, 2),
                                 ("a file", lambda: packages.write_bytes(b"not a folder"), 267)):
            make()
            answer = invoke("list_tools")[-1]
            why = windows_error(str(answer.get("err")), "cannot read bundled tools: ", code)
            check(f"list_tools with the package folder {what} says why in Windows' words", not why, why)
            packages.unlink(missing_ok=True)
    finally:
        aside.rename(packages)

    # The installed tools are set aside, not deleted: the check and removal cases use them.
    adobe = roaming / "Adobe"
    adobe_aside = roaming / "Adobe.aside"
    had_adobe = adobe.exists()
    if had_adobe:
        adobe.rename(adobe_aside)
    adobe.write_bytes(b"a file where the Adobe folder belongs")
    try:
        answer = invoke("install_tool", {"resource": "Arkwell 2.0.10.zxp"})[-1]
    finally:
        adobe.unlink()
        if had_adobe:
            adobe_aside.rename(adobe)
    text = str(answer.get("err"))
    why = windows_error(text, "", 183)
    check("install_tool with a file in the extensions folder's way says why in Windows' words",
          not why, why)
    log = local / "Penrift" / "installer.log"
    logged = log.read_text(encoding="utf-8") if log.exists() else ""
    check("the log holds the same text", f"\tfailed: {text}\n" in logged, logged[-400:])


SYSTEM_EXTENSIONS = drive_c / "Program Files (x86)" / "Common Files" / "Adobe" / "CEP" / "extensions"
HOST_FOLDER = drive_c / "Program Files" / "Adobe" / "Adobe Illustrator 2024"


def test_check_and_remove() -> None:
    """The check and removal at the Windows places: a newer copy of Arkwell for all users in
    %CommonProgramFiles(x86)%, Illustrator 2024 in %ProgramFiles%, the registry's debug mode."""
    system_copy = SYSTEM_EXTENSIONS / "ark"
    (system_copy / "CSXS").mkdir(parents=True, exist_ok=True)
    (system_copy / "CSXS" / "manifest.xml").write_text(
        '<ExtensionManifest ExtensionBundleId="com.penrift.arkwell" ExtensionBundleVersion="9.0.0">'
        '<ExecutionEnvironment><HostList><Host Name="ILST" Version="[25.0,99.9]"/></HostList>'
        '</ExecutionEnvironment></ExtensionManifest>')
    HOST_FOLDER.mkdir(parents=True, exist_ok=True)
    windows_copy = "C:\\Program Files (x86)\\Common Files\\Adobe\\CEP\\extensions\\ark"
    ours = f"C:\\users\\{USER}\\AppData\\Roaming\\Adobe\\CEP\\extensions\\com.penrift.arkwell"

    status, listed = installer_run("--list")
    check("--list shows the copy for all users under Arkwell",
          f"    other copy, for all users: {windows_copy}, version 9.0.0 (the one that loads)" in listed,
          f"exit {status}: {listed}")
    status, said = installer_run("--check")
    check("--check says which copy Illustrator loads, exit 1",
          status == 1 and f"  Illustrator loads the copy in {windows_copy} (version 9.0.0), not this one "
          "(version 2.0.10); to use this one, an administrator must remove that copy." in said,
          f"exit {status}: {said}")
    reg("delete", r"HKCU\Software\Adobe\CSXS.11", "/v", "PlayerDebugMode", "/f")
    found = invoke("check_tools", {"resource": "Idrana 1.3.0.zxp"})[-1].get("ok", [{}])[0]
    check("check_tools names the debug-mode key another program removed",
          [f["kind"] for f in found.get("findings", [])] == ["debug_mode_off"] and
          "HKEY_CURRENT_USER\\Software\\Adobe\\CSXS.11" in found["findings"][0]["text"], str(found))

    status, said = installer_run("--remove", "Arkwell")
    check("--remove takes the user's copy and leaves the copy for all users to an administrator",
          status == 0 and said == [f"Arkwell was removed from {ours}.",
                                   f"A copy for all users stays in {windows_copy}; an administrator "
                                   "must remove it."]
          and not (extensions / "com.penrift.arkwell").exists()
          and (system_copy / "CSXS" / "manifest.xml").exists(), f"exit {status}: {said}")
    check("removing keeps the other tools and the debug-mode values of the other CEP versions",
          (extensions / "com.penrift.idrana" / "CSXS" / "manifest.xml").exists() and
          "PlayerDebugMode" in reg("query", r"HKCU\Software\Adobe\CSXS.12", "/v", "PlayerDebugMode"))
    work = roaming / "Adobe" / "CEP" / "penrift"
    check("the work folder holds nothing but its lock and mark",
          sorted(p.name for p in work.iterdir()) == WORK_FILES,
          str(sorted(p.name for p in work.iterdir())))
    status, said = installer_run("--remove", "Arkwell")
    check("a tool installed for all users only is left to an administrator, exit 1",
          status == 1 and said == [f"Arkwell is installed for all users only, in {windows_copy}; "
                                   "an administrator must remove it."], f"exit {status}: {said}")
    shutil.rmtree(system_copy, ignore_errors=True)
    shutil.rmtree(HOST_FOLDER, ignore_errors=True)


def test_text_from_disk() -> None:
    """A copy for all users whose version holds an escape sequence, a line feed and a
    bidirectional control, beside one whose manifest is larger than the installer reads."""
    forged = SYSTEM_EXTENSIONS / "forged"
    (forged / "CSXS").mkdir(parents=True, exist_ok=True)
    (forged / "CSXS" / "manifest.xml").write_text(
        '<ExtensionManifest ExtensionBundleId="com.penrift.idrana" '
        'ExtensionBundleVersion="0.1\x1b[2J\nIdrana  fine\u202e"></ExtensionManifest>', encoding="utf-8")
    huge = SYSTEM_EXTENSIONS / "huge"
    (huge / "CSXS").mkdir(parents=True, exist_ok=True)
    with open(huge / "CSXS" / "manifest.xml", "wb") as f:
        f.truncate(1 << 30)
    windows_huge = "C:\\Program Files (x86)\\Common Files\\Adobe\\CEP\\extensions\\huge"
    try:
        status, listed = installer_run("--list")
        text = "\n".join(listed)
        check("--list prints a version from disk with its controls escaped",
              status == 0 and "version 0.1\\x1B[2J\\x0AIdrana  fine\\u202E (does not load)" in text
              and not any(c in text for c in ("\x1b", "\u202e")), f"exit {status}: {listed}")
        status, said = installer_run("--check")
        check("--check names the manifest it will not read whole",
              status in (0, 1) and any(f"{windows_huge}\\CSXS\\manifest.xml cannot be read (larger than "
                                  "1048576 bytes)" in line for line in said), f"exit {status}: {said}")
    finally:
        shutil.rmtree(forged, ignore_errors=True)
        shutil.rmtree(huge, ignore_errors=True)


def main() -> int:
    set_up()
    try:
        test_list_tools()
        test_install_tool()
        test_scan_and_update()
        test_hostile_cases()
        test_threads_write_the_same_bytes()
        test_kills_during_a_parallel_install()
        test_arguments_beyond_ascii()
        test_command_line()
        test_check_and_remove()  # needs the tools test_command_line installed
        test_text_from_disk()
        test_file_system_errors()  # takes the Adobe folder away
    finally:
        tear_down()
    return tap.status()


if __name__ == "__main__":
    sys.exit(main())
