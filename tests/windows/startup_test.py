#!/usr/bin/env python3
"""The shipping penrift-installer.exe under Wine, started as a user starts it: each way a start
can fail before a window opens (no WebView2Loader.dll beside it, Microsoft's loader with no
runtime installed, a stand-in loader whose runtime is too old, whose environment or web view
cannot be made), each with its status, its text on standard error and its line in
installer.log; a browser process that ends after the start and cannot be started again, which
ends the program the same way; a second start while an installer holds the session's claim;
and its command line, which never touches the web view, against the build without windows.
The windows' life is webview_test.py's.

    startup_test.py WINE_SH WINEPREFIX INSTALLER_EXE HEADLESS_EXE LOADER_DLL STANDIN_DLL
                    HOLD_EXE PACKAGE_FOLDER

Prints a TAP line per check: "ok - name" or "not ok - name: why".
"""

from __future__ import annotations

import getpass
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

from penrift_tests import tap
from penrift_tests.tap import check
from penrift_tests.wine_prefix import WinePrefix

PREFIX_LINE = "error while running Penrift Installer: "

(wine_sh, prefix, installer_exe, headless_exe, loader_dll, standin_dll, hold_exe,
 shipped) = (str(Path(sys.argv[1]).resolve()), *(Path(a).resolve() for a in sys.argv[2:9]))
drive_c = prefix / "drive_c"
root = drive_c / "penrift-startup"
profile = drive_c / "users" / getpass.getuser() / "AppData"
log = profile / "Local" / "Penrift" / "installer.log"


def folder(name: str, *files: Path) -> Path:
    """C:\\penrift-startup\\NAME holding the shipping exe, the packages and `files`."""
    place = root / name
    shutil.rmtree(place, ignore_errors=True)
    (place / "resources").mkdir(parents=True)
    shutil.copytree(shipped, place / "resources" / "zxp")
    shutil.copy(installer_exe, place / "penrift-installer.exe")
    for file in files:
        shutil.copy(file, place / file.name)
    return place


windows_path = WinePrefix(wine_sh, prefix).windows_path


def run(exe: Path, *args: str, standin: str | None = None, cwd: Path | None = None,
        path: Path | None = None) -> subprocess.CompletedProcess:
    env = dict(os.environ)
    env.pop("PENRIFT_STANDIN_WEBVIEW2", None)
    if standin:
        env["PENRIFT_STANDIN_WEBVIEW2"] = standin
    if path:
        env["WINEPATH"] = windows_path(path)
    command = [wine_sh, str(prefix), windows_path(exe), *args]
    try:
        return subprocess.run(command, capture_output=True, text=True, encoding="utf-8",
                              errors="replace", timeout=120, env=env, cwd=cwd)
    except subprocess.TimeoutExpired:  # a hang, or a crash waiting in Wine's debugger
        return subprocess.CompletedProcess(command, -1, "", "did not end within 120 s")


def log_lines() -> list[str]:
    return log.read_text(encoding="utf-8").splitlines() if log.exists() else []


def test_failed_starts() -> None:
    cases = [
        # name, loader beside the program, stand-in scenario, how the text begins[, ends]
        ("no WebView2Loader.dll beside the program", None, None,
         "WebView2Loader.dll is missing: it belongs in the program's folder, "),
        ("Microsoft's loader and no WebView2 runtime", loader_dll, None,
         "the WebView2 runtime is not installed"),
        ("a WebView2 runtime older than the program needs", standin_dll, "too-old",
         "the WebView2 Runtime 100.0.1185.44 is too old: version 110.0.1587.40 or later is needed"),
        # Windows' own texts, which Wine words its own way: the code says which.
        ("a WebView2 environment that cannot start", standin_dll, "environment-fails",
         "cannot start the WebView2 runtime: ", "(os error 5)"),
        ("a web view that cannot be made", standin_dll, "web-view-fails",
         "cannot create the web view of window splash: ", "(os error 50)"),
    ]
    for name, dll, standin, text, *code in cases:
        place = folder("failed-start", *([dll] if dll else []))
        before = len(log_lines())
        done = run(place / "penrift-installer.exe", standin=standin)
        said = done.stderr.strip().splitlines()
        check(f"{name}: failure status and the reason on standard error",
              done.returncode == 1 and len(said) == 1 and said[0].startswith(PREFIX_LINE + text)
              and said[0].endswith(code[0] if code else ""),
              f"exit {done.returncode}: {done.stderr!r}")
        new = log_lines()[before:]
        check(f"{name}: the reason is in installer.log",
              len(new) == 1 and new[0].split("\t")[1:] == ["start", "", said[0][len(PREFIX_LINE):]]
              if said else False, f"{new}")


def test_browser_process_exits() -> None:
    """Web views that load, whose browser process then ends: a new environment is tried once
    and cannot start, so the windows close and the program ends, saying why."""
    place = folder("browser-exits", standin_dll)
    before = len(log_lines())
    done = run(place / "penrift-installer.exe", standin="browser-exits")
    said = done.stderr.strip().splitlines()
    text = "cannot start the WebView2 runtime: "
    check("the browser process ends and no new one starts: the program ends with a failure "
          "status, saying why once",
          done.returncode == 1 and len(said) == 1 and said[0].startswith(PREFIX_LINE + text)
          and said[0].endswith("(os error 5)"), f"exit {done.returncode}: {done.stderr!r}")
    new = log_lines()[before:]
    check("the browser process ends and no new one starts: the reason is in installer.log",
          len(new) == 1 and new[0].split("\t")[1:] == ["start", "", said[0][len(PREFIX_LINE):]]
          if said else False, f"{new}")


def test_loader_from_elsewhere() -> None:
    """A WebView2Loader.dll in the current folder or on the search path is never loaded: only
    the program's own folder counts."""
    place = folder("planted")
    elsewhere = root / "elsewhere"
    elsewhere.mkdir(exist_ok=True)
    shutil.copy(standin_dll, elsewhere / standin_dll.name)
    done = run(place / "penrift-installer.exe", standin="too-old", cwd=elsewhere, path=elsewhere)
    check("a WebView2Loader.dll in the current folder or on PATH is not loaded",
          done.returncode == 1 and "WebView2Loader.dll is missing" in done.stderr,
          f"exit {done.returncode}: {done.stderr!r}")


def test_second_start() -> None:
    """A start while another installer holds the claim ends at once, before any web view."""
    place = folder("second-start", standin_dll)
    flag = root / "held.flag"
    flag.unlink(missing_ok=True)
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all", DISPLAY="", WAYLAND_DISPLAY="")
    holder = subprocess.Popen(["wine", windows_path(shutil.copy(hold_exe, root / hold_exe.name)),
                               windows_path(flag)], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        until = time.monotonic() + 60
        while not flag.exists() and holder.poll() is None and time.monotonic() < until:
            time.sleep(0.1)
        if not flag.exists():
            check("a second start while the claim is held", False, "the claim was never held")
            return
        before = len(log_lines())
        # The stand-in's runtime is too old: a start that got as far as the web view would fail.
        done = run(place / "penrift-installer.exe", standin="too-old")
        check("a second start while the claim is held ends with status 0, saying nothing",
              done.returncode == 0 and done.stderr.strip() == "" and log_lines()[before:] == [],
              f"exit {done.returncode}: {done.stderr!r}")
    finally:
        flag.unlink(missing_ok=True)
        try:
            holder.wait(timeout=30)
        except subprocess.TimeoutExpired:
            holder.kill()


def fresh_profile() -> None:
    shutil.rmtree(profile / "Roaming" / "Adobe", ignore_errors=True)
    subprocess.run([wine_sh, str(prefix), "reg", "delete", r"HKCU\Software\Adobe", "/f"],
                   capture_output=True, timeout=120)


def test_command_line() -> None:
    """--version, --list --json and --silent with no runtime at all, as the build without
    windows answers them: the same output and status."""
    place = folder("command-line")
    shutil.copy(headless_exe, place / "penrift-installer-headless.exe")
    shipping, headless = place / "penrift-installer.exe", place / "penrift-installer-headless.exe"
    for args in (["--version"], ["--list", "--json"], ["--silent"], ["--silent", "--only", "nope"]):
        fresh_profile()
        expected = run(headless, *args)
        fresh_profile()
        actual = run(shipping, *args)
        same = (actual.returncode, actual.stdout, actual.stderr) == (
            expected.returncode, expected.stdout, expected.stderr)
        check(f"penrift-installer.exe {' '.join(args)} with no runtime answers as the build "
              "without windows", same and (expected.stdout + expected.stderr).strip() != "",
              f"exit {actual.returncode} vs {expected.returncode}: {actual.stdout!r} vs "
              f"{expected.stdout!r} {actual.stderr!r}")
    fresh_profile()


def main() -> int:
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    try:
        test_failed_starts()
        test_browser_process_exits()
        test_loader_from_elsewhere()
        test_second_start()
        test_command_line()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return tap.status()


if __name__ == "__main__":
    sys.exit(main())
