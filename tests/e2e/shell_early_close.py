"""A user who closes the splash before the hand-over gets the main window at once instead of a
program running on with no window."""

import time

from penrift_tests import desktop as d, tap


def scenario(installation, user):
    program = d.Program(installation, user, **d.OFFLINE)
    splash = program.appears("splash", 15)
    if not splash:
        return 1
    closed = time.monotonic()
    d.close_window(splash)
    # The splash page never hands over sooner than 1.2 s after it starts.
    main = d.wait_for(lambda: program.mapped("main"), 1)
    if not main:
        tap.check("the main window is shown when the splash is closed early", False)
        return 1
    tap.check(f"the main window is shown when the splash is closed early "
              f"({(time.monotonic() - closed) * 1000:.0f} ms)", True)
    tap.check("the splash is gone", d.wait_for(lambda: "splash" not in program.windows(), 2))
    focus = d.focused()
    tap.check("the main window has the focus", focus == main, f"got '{focus}', expected '{main}'")
    d.close_window(main)
    status = program.wait_exit(10)
    tap.check("closing the main window then ends the program with status 0", status == 0,
              f"got '{status}', expected '0'")


if __name__ == "__main__":
    d.run_scenario(scenario)
