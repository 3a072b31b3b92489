"""Another installer of the same account hangs while it holds the install lock (a stopped
process: frozen, in a debugger, in a suspended session). The command line waits a bounded
time, says so once and fails with a plain text; a window stays responsive while it waits, says
so in the row, and closes on request without leaving anything half-done, also when it is
closed in the middle of an install.

    lock_wait.py command-line | window | close-while-installing
"""

import json
import os
import subprocess
import sys
import time

from penrift_tests import desktop as d, sandbox, tap

import screens
from screens import TOOLS
from user_install import make_heavy

BUSY = "another Penrift Installer is busy installing; try again when it has finished"
WAITING = "waiting for another Penrift Installer to finish"
NAMES = sorted(TOOLS)

def timed_run(args, env, timeout):
    """(status, standard output, seconds), or (None, what was written, seconds) when the run
    had to be killed."""
    started = time.monotonic()
    try:
        done = subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
        return done.returncode, done.stdout, time.monotonic() - started
    except subprocess.TimeoutExpired as stopped:
        return None, stopped.stdout or "", time.monotonic() - started


def work_folder(user):
    return sorted(os.listdir(user.work))


def installed_tools(user):
    return sorted(os.listdir(user.extensions)) if os.path.isdir(user.extensions) else []


def command_line(installation, user):
    limit_ms = 1500
    env = dict(user.env, PENRIFT_LOCK_WAIT_MS=str(limit_ms))
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    # An older Tinctor: the update pass has work to do, and must wait for the lock first.
    screens.installed_copy(user, "Tinctor", "1.0.0")
    holder = sandbox.StoppedHolder(user)
    if not tap.check("a stopped process holds the install lock", holder.held):
        return 1
    try:
        program = os.path.join(installation.folder, "penrift-installer")
        status, out, seconds = timed_run([program, "--silent"], env, 60)
        expected = "".join(line + "\n" for line in [
            WAITING, f"update pass failed: {BUSY}", *(f"{n} failed: {BUSY}" for n in NAMES),
            "0 installed, 0 updated, 8 failed"])
        tap.check("--silent says once that it waits, fails the pass and every tool as busy, "
                  "exit 75 (to be tried again)", (status, out) == (75, expected), repr((status, out)))
        # One wait of the limit for the whole run: the pass gave up on the holder, the
        # installs after it do not wait again.
        tap.check("--silent ends within the limit", limit_ms / 1000 <= seconds < limit_ms / 1000 + 5,
                  f"{seconds:.1f} s")
        tap.check("the log holds the waiting line",
                  ("silent", "", WAITING) in user.log_entries(), str(user.log_entries()[:3]))

        invoke = sandbox.invoke_line(os.path.join(sandbox.BUILD_BIN, "penrift-invoke"), installation.folder,
                                     "install_tool", json.dumps({"resource": TOOLS["Tinctor"][1]}))
        status, out, seconds = timed_run(invoke, dict(env), 60)
        documents = [json.loads(line) for line in out.splitlines()]
        waiting = {"event": "install:waiting"}
        tap.check("penrift-invoke install_tool tells the wait and answers the busy text, exit 1",
                  (status, documents) == (1, [dict(waiting, payload={"waiting": True}),
                                            dict(waiting, payload={"waiting": False}),
                                            {"err": BUSY}]), repr((status, out)))
        tap.check("penrift-invoke ends within the limit",
                  limit_ms / 1000 <= seconds < limit_ms / 1000 + 5, f"{seconds:.1f} s")
        tap.check("nothing was installed or changed and the work folder holds only its lock and mark",
                  installed_tools(user) == ["com.penrift.tinctor"] and work_folder(user) == sandbox.WORK_FILES
                  and b'"1.0.0"' in user.installed_manifest("com.penrift.tinctor"),
                  str((installed_tools(user), work_folder(user))))
    finally:
        holder.end()
    status, out, _ = timed_run([program, "--silent"], env, 120)
    tap.check("once the holder is gone --silent updates and installs the seven tools, exit 0",
              (status, out.splitlines()[-1:]) == (0, ["6 installed, 1 updated, 0 failed"]),
              repr((status, out)))
    return 0


def readable(wid, words):
    text = d.screen_text(wid)
    return all(word in text for word in words) and text


def window(installation, user):
    program = d.Program(installation, user, PENRIFT_LOCK_WAIT_MS="30000")
    _, main = screens.wait_for_handover(program)
    if not main:
        return 1
    if not tap.check("the selection screen is shown",
                     screens.read_selection(main, "e2e-lock-selection.png")[0]):
        return 1
    holder = sandbox.StoppedHolder(user)
    if not tap.check("a stopped process holds the install lock", holder.held):
        return 1
    try:
        screens.install_preselection()
        waiting = ("Waiting", "another", "installer")
        seen = d.wait_for(lambda: readable(main, waiting), 15, step=0.3)
        d.screenshot("e2e-lock-waiting.png")
        tap.check("the row being installed says it waits for another installer", seen,
                  d.screen_text(main))
        # Half the window off the screen and back: what comes back into view is painted
        # afresh, which a window whose thread is held cannot do.
        x, y, w, _ = d.geometry(main)
        width, _ = d.screen_size()
        d.run("xdotool", "windowmove", "--sync", main, str(width - w // 3), str(y))
        time.sleep(0.3)
        d.run("xdotool", "windowmove", "--sync", main, str(x), str(y))
        repainted = d.wait_for(lambda: readable(main, waiting + ("Installing", "Keep")), 10, step=0.3)
        tap.check("moved off the screen and back, the window is painted again", repainted,
                  d.screen_text(main))
        tap.check("the program is still waiting (the lock is still held)", program.process.poll() is None)
        d.close_window(main)
        closed = time.monotonic()
        status = program.wait_exit(15)
        tap.check("closed while it waits, the program ends at once with status 0",
                  status == 0 and time.monotonic() - closed < 10,
                  f"status {status} after {time.monotonic() - closed:.1f} s")
        tap.check("nothing was installed and the work folder holds only its lock and mark",
                  installed_tools(user) == [] and work_folder(user) == sandbox.WORK_FILES,
                  str((installed_tools(user), work_folder(user))))
    finally:
        holder.end()
    return 0


def close_while_installing(installation, user):
    """Closed while the first tool's install is under way, the program finishes that tool,
    whole, installs no other and ends."""
    first = NAMES[0]
    make_heavy(installation.package(TOOLS[first][1]), 40000)
    program = d.Program(installation, user)
    _, main = screens.wait_for_handover(program)
    if not main or not screens.read_selection(main, "e2e-close-selection.png")[0]:
        return 1
    screens.install_preselection()
    work = user.work
    staging = d.wait_for(lambda: os.path.isdir(work) and any(n not in sandbox.WORK_FILES for n in os.listdir(work)),
                         15, step=0.01)
    if not tap.check(f"{first}'s install is under way", staging):
        return 1
    d.close_window(main)
    status = program.wait_exit(60)
    tap.check("closed during an install, the program ends with status 0", status == 0,
              f"status {status}")
    tap.check(f"{first} is installed whole and no other tool was begun",
              installed_tools(user) == [TOOLS[first][0]] and sandbox.package_matches_folder(
                installation.package(TOOLS[first][1]), os.path.join(user.extensions, TOOLS[first][0])),
              str(installed_tools(user)))
    tap.check("the work folder holds only its lock and mark", work_folder(user) == sandbox.WORK_FILES, str(work_folder(user)))
    return 0


if __name__ == "__main__":
    d.run_scenario({"command-line": command_line, "window": window,
                    "close-while-installing": close_while_installing}[sys.argv[1]])
