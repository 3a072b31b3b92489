"""The frameless main window still answers the system's own keys while the page has the
keyboard: Alt+Space opens the window manager's window menu, Escape closes it again, and Alt+F4
closes the window and so ends the program. On an X server of its own with a window manager
(Openbox), as a desktop has one."""

import re

from penrift_tests import desktop as d, tap


def viewable():
    """How many top-level windows are on screen: the program's and the window manager's menus."""
    children = re.findall(r"^ +(0x[0-9a-f]+)", d.run("xwininfo", "-root", "-children"), re.M)
    return sum("IsViewable" in d.run("xwininfo", "-id", wid) for wid in children)


def scenario(installation, user):
    screen = d.Screen(1280, 1024)
    try:
        if not screen.managed:
            tap.check("the window manager starts", False)
            return 1
        program = d.Program(installation, user, **d.OFFLINE)
        main = program.appears("main", 30)
        if not main:
            return 1
        d.wait_for(lambda: d.painted(main), 10)
        focus = d.focused()
        tap.check("the main window has the focus", focus == main, f"got '{focus}', expected '{main}'")
        # The page's first control takes the keyboard, as it does for a keyboard user.
        d.keys("Tab")
        shown = viewable()

        d.keys("alt+space")
        tap.check("Alt+Space opens the window menu", d.wait_for(lambda: viewable() == shown + 1, 3))
        d.screenshot("window-menu.png")
        d.keys("Escape")
        tap.check("Escape closes the window menu", d.wait_for(lambda: viewable() == shown, 3))
        tap.check("the program still runs", program.process.poll() is None)

        d.keys("alt+F4")
        status = program.wait_exit(10)
        tap.check("Alt+F4 closes the main window and ends the program with status 0", status == 0,
                  f"got '{status}', expected '0'")
        error = program.error_text()
        tap.check("nothing was written to standard error", error == "", f"got '{error}', expected ''")
    finally:
        screen.stop()


if __name__ == "__main__":
    d.run_scenario(scenario)
