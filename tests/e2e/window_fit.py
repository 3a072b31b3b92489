"""Small and scaled screens, each with a window manager: on a 1024 x 600 netbook and at
GDK_SCALE=2 on 1920 x 1080 (960 x 540 logical) the splash and the main window open inside the
screen, centred, and the main window's footer with its buttons is on screen."""

import subprocess

from penrift_tests import desktop as d, tap

import screens

# [name, screen width, height, scale]
SCREENS = [
    ("1024 x 600", 1024, 600, 1),
    ("1920 x 1080 at GDK_SCALE=2", 1920, 1080, 2),
]


def inside(wid, width, height):
    x, y, w, h = d.geometry(wid)
    return x >= 0 and y >= 0 and x + w <= width and y + h <= height, f"{w} x {h} at {x}, {y}"


def minimum(wid):
    hints = subprocess.run(["xprop", "-id", wid, "WM_NORMAL_HINTS"], capture_output=True,
                           text=True).stdout
    words = hints.split("minimum size:")[1].split()
    return int(words[0]), int(words[2])


def read_into(texts, wid):
    """The text of the window's footer corner, also kept in `texts`."""
    texts.append(d.corner_text(wid, 0.55, 0.85))
    return texts[-1]


def on_screen(installation, user, name, width, height, scale):
    program = d.Program(installation, user, GDK_SCALE=str(scale))
    splash, main_window = screens.wait_for_handover(program)
    if not main_window:
        return
    tap.check(f"{name}: the main window is inside the screen", *inside(main_window, width, height))
    tap.check(f"{name}: the main window is centred", d.centred(main_window), str(d.geometry(main_window)))
    min_w, min_h = minimum(main_window)
    tap.check(f"{name}: the main window's minimum fits the screen", min_w <= width and min_h <= height,
              f"{min_w} x {min_h}")
    d.wait_for(lambda: "selected" in d.screen_text(main_window), 15, step=0.2)
    # Read until it shows: a screenshot can catch the page halfway through a repaint.
    read = []
    footer = lambda: d.wait_for(lambda: "Close Install" in read_into(read, main_window), 5, step=0.5)
    shown = footer()
    if not shown:
        # Under Xvfb's software rendering at GDK_SCALE=2 WebKitGTK now and then leaves a frame
        # painted only in part, and nothing repaints a window nobody touches. Keep the picture,
        # then make the page repaint whole (one pixel narrower and back) and read again: the
        # check is whether the footer fits, and a repaint does not move it.
        shot = d.screenshot(f"e2e-fit-{width}x{height}@{scale}x-part-painted.png")
        print(f"# {name}: the footer did not read ({read[-1]!r}); picture in {shot}; repainting")
        x, y, w, h = d.geometry(main_window)
        d.run("xdotool", "windowsize", "--sync", main_window, str(w - 1), str(h))
        d.run("xdotool", "windowsize", "--sync", main_window, str(w), str(h))
        shown = footer()
    tap.check(f"{name}: the footer buttons are on screen", shown, read[-1] if read else "")
    d.screenshot(f"e2e-fit-{width}x{height}@{scale}x.png")
    program.stop()


def scenario(installation, user):
    for name, width, height, scale in SCREENS:
        screen = d.Screen(width, height)
        try:
            on_screen(installation, user, name, width, height, scale)
        finally:
            screen.stop()
    return 0


if __name__ == "__main__":
    d.run_scenario(scenario)
