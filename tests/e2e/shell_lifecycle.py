"""The program's windows through one ordinary start: the splash alone at first, on top and
without a taskbar button; the hand-over to the main window; closing it ends the program."""

from penrift_tests import desktop as d, tap


def both_sizes(hints, width, height):
    return f"minimum size: {width} by {height}" in hints and f"maximum size: {width} by {height}" in hints


def scenario(installation, user):
    program = d.Program(installation, user, **d.OFFLINE)
    splash = program.appears("splash", 15)
    if not splash:
        return 1
    tap.check("only the splash is mapped at start", not program.mapped("main"))
    state = d.net_wm_state(splash)
    tap.check("the splash is kept above other windows", "_NET_WM_STATE_ABOVE" in state, state)
    tap.check("the splash has no taskbar button", "_NET_WM_STATE_SKIP_TASKBAR" in state, state)
    _, _, w, h = d.geometry(splash)
    tap.check("the splash is 460 x 300", (w, h) == (460, 300), f"got '{w} x {h}', expected '460 x 300'")
    tap.check("the splash cannot be resized", both_sizes(d.size_hints(splash), 460, 300))
    tap.check("the splash is centred", d.centred(splash))
    tap.check("the splash page is painted", d.wait_for(lambda: d.painted(splash), 10))
    d.screenshot("shell-splash.png")

    # The splash page hands over once its update pass is done.
    main = d.wait_for(lambda: program.mapped("main"), 15)
    if not main:
        tap.check("the main window appears after the hand-over", False)
        return 1
    tap.check("the splash is gone with the hand-over",
              d.wait_for(lambda: "splash" not in program.windows(), 2))
    _, _, w, h = d.geometry(main)
    tap.check("the main window is 760 x 640", (w, h) == (760, 640), f"got '{w} x {h}', expected '760 x 640'")
    tap.check("the main window cannot be made smaller than 680 x 560",
              "minimum size: 680 by 560" in d.size_hints(main))
    tap.check("the main window is centred", d.centred(main))
    focus = d.focused()
    tap.check("the main window has the focus", focus == main, f"got '{focus}', expected '{main}'")
    state = d.net_wm_state(main)
    tap.check("the main window has a taskbar button and is not kept above",
              "SKIP_TASKBAR" not in state and "_ABOVE" not in state, state)
    tap.check("the main page is painted", d.wait_for(lambda: d.painted(main), 10))
    d.screenshot("shell-main.png")

    d.close_window(main)
    status = program.wait_exit(10)
    tap.check("closing the main window ends the program with status 0", status == 0,
              f"got '{status}', expected '0'")
    error = program.error_text()
    tap.check("nothing was written to standard error", error == "", f"got '{error}', expected ''")


if __name__ == "__main__":
    d.run_scenario(scenario)
