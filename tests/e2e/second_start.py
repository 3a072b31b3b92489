"""A second start while the installer runs, on a desktop with a window manager: the running
installer's window comes back from being minimised, to the front and focused; the second copy
ends with status 0 without a window of its own. A copy that was killed keeps no later start
from opening."""

import subprocess

from penrift_tests import desktop as d, tap

import screens


def wm_state(wid):
    return subprocess.run(["xprop", "-id", wid, "WM_STATE"], capture_output=True, text=True).stdout


def active_window():
    text = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True,
                          text=True).stdout
    return int(text.split("#")[1].split(",")[0], 16) if "#" in text else None


def installer_windows():
    """Every window of any installer shown on the display (both carry the product's name)."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Penrift Installer$"],
                          capture_output=True, text=True).stdout.split()


def second_start(installation, user, **env):
    """Starts a second copy (with env for it alone) and waits for its end; its status and
    whether it showed a window."""
    second = d.Program(installation, user, **env)
    showed = False
    while second.process.poll() is None and second.elapsed_ms() < 10_000:
        showed = showed or bool(second.windows())
    return second.wait_exit(1), showed or bool(second.windows()), second


def scenario(installation, user):
    screen = d.Screen(1280, 1024)
    try:
        first = d.Program(installation, user)
        _, main_window = screens.wait_for_handover(first)
        if not main_window:
            return 1
        d.run("xdotool", "windowminimize", "--sync", main_window)
        tap.check("the first installer's window is minimised", "Iconic" in wm_state(main_window))

        status, showed, second = second_start(installation, user)
        tap.check("the second start ends with status 0", status == 0, str(status))
        tap.check("the second start shows no window", not showed)
        tap.check("the second start writes nothing to standard error",
                  second.error_text() == "")
        restored = d.wait_for(lambda: "Normal" in wm_state(main_window), 5)
        tap.check("the first installer's window is restored", restored, wm_state(main_window))
        tap.check("the first installer's window is in front, with the focus",
                  d.wait_for(lambda: active_window() == int(main_window), 5), str(active_window()))
        tap.check("one installer window is on screen", installer_windows() == [main_window],
                  str(installer_windows()))
        d.screenshot("e2e-second-start.png")

        first.process.kill()
        first.process.wait()
        third = d.Program(installation, user)
        tap.check("after the first installer was killed, a new start opens its splash",
                  d.wait_for(lambda: third.mapped("splash"), 15))
    finally:
        screen.stop()
    return 0


if __name__ == "__main__":
    d.run_scenario(scenario)
