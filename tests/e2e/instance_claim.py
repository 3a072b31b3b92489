"""Second starts that meet a first installer which does not answer, and session folders that
cannot hold the claim: a second start never waits for long, and one installer runs per
session even when its runtime folder is not writable or too long a path for a socket."""

import os
import signal
import tempfile

from penrift_tests import desktop as d, tap

import screens
from second_start import second_start, wm_state

LIMIT_S = 3 + 5  # the hand-over's own limit, and time to start and end a busy process


def stopped_first_installer(installation, user):
    first = d.Program(installation, user)
    if not d.wait_for(lambda: first.mapped("splash") or first.mapped("main"), 60):
        return tap.check("the first installer shows a window", False, first.error_text()[-600:])
    os.kill(first.process.pid, signal.SIGSTOP)
    try:
        starts = [d.Program(installation, user) for _ in range(20)]
        ended = []
        for start in starts:
            left = LIMIT_S - start.elapsed_ms() / 1000
            ended.append((start.wait_exit(max(left, 0.1)), round(start.elapsed_ms())))
        tap.check("with the first installer stopped, 20 second starts each end within "
                  f"{LIMIT_S} s with status 0", all(status == 0 for status, _ in ended),
                  repr(ended))
    finally:
        os.kill(first.process.pid, signal.SIGCONT)
        first.stop()


def one_installer_in(installation, user, what, **env):
    """With the session's folder as env makes it: the first start runs, a second ends with
    status 0, shows no window, and brings the first one's window back to the front."""
    first = d.Program(installation, user, **env)
    _, main_window = screens.wait_for_handover(first)
    if not main_window:
        return
    d.run("xdotool", "windowminimize", "--sync", main_window)
    status, showed, second = second_start(installation, user, **env)
    tap.check(f"{what}: a second start ends with status 0 and no window of its own",
              status == 0 and not showed, repr((status, showed, second.error_text()[-300:])))
    tap.check(f"{what}: the first installer's window comes back",
              d.wait_for(lambda: "Normal" in wm_state(main_window), 5), wm_state(main_window))
    first.stop()


def main(installation, user):
    screen = d.Screen(1280, 1024)
    try:
        stopped_first_installer(installation, user)

        temporary = tempfile.mkdtemp(prefix="tmp-", dir=user.home)
        not_a_folder = os.path.join(user.home, "a-file")
        open(not_a_folder, "w").write("not a folder")
        one_installer_in(installation, user, "a runtime folder that cannot be made",
                         XDG_RUNTIME_DIR=os.path.join(not_a_folder, "run"), TMPDIR=temporary)
        made = [os.path.join(temporary, name) for name in os.listdir(temporary)]
        tap.check("the claim went to a folder of the user's own in the temporary folder",
                  len(made) == 1 and os.stat(made[0]).st_mode & 0o777 == 0o700 and
                  os.stat(made[0]).st_uid == os.getuid(), repr(made))

        long_folder = os.path.join(user.home, "r" * 110)
        os.mkdir(long_folder, 0o700)
        one_installer_in(installation, user, "a runtime folder too long for a socket",
                         XDG_RUNTIME_DIR=long_folder, TMPDIR=temporary)

        nowhere = {"XDG_RUNTIME_DIR": os.path.join(not_a_folder, "run"),
                   "TMPDIR": os.path.join(not_a_folder, "tmp")}
        alone = d.Program(installation, user, **nowhere)
        tap.check("with no folder for the claim at all, a start opens its splash as the only one",
                  d.wait_for(lambda: alone.mapped("splash") or alone.mapped("main"), 60),
                  alone.error_text()[-300:])
        alone.stop()
    finally:
        screen.stop()
    return 0


if __name__ == "__main__":
    d.run_scenario(main)
