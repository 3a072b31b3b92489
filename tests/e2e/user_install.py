"""A designer's first start of the installer, driven through the screen, pointer and
keyboard only: an older copy of Tinctor and an equal copy of Arkwell are already installed;
the splash updates Tinctor and hands over; the user installs what is preselected and finishes."""

import os
import random
import subprocess
import time
import zipfile

from penrift_tests import desktop as d, sandbox, tap

import screens
from screens import TOOLS

def make_heavy(zxp, frames):
    """Adds a folder of many small media files to a shipped package, so that installing it
    holds the program for seconds, long enough to look at the screen meanwhile."""
    heavy = zxp + ".heavy"
    rng = random.Random(7)
    with zipfile.ZipFile(zxp) as source, zipfile.ZipFile(heavy, "w") as out:
        for info in source.infolist():
            out.writestr(info, source.read(info))
        for i in range(frames):
            out.writestr(zipfile.ZipInfo(f"media/frames/{i:05d}.bin", (2025, 1, 1, 0, 0, 0)),
                         rng.randbytes(2048))
    os.replace(heavy, zxp)


def shots_during_install(user, name, before, until):
    """Screenshots taken while the tool `name` was being installed: after the tool `before` it
    was in place and before `name` was. Taken until `until()` holds."""
    shots = []
    for i in range(2000):
        started = user.installed_manifest(TOOLS[before][0]) is not None
        shot = d.screenshot(f"e2e-installing-{i:03d}.png")
        if started and user.installed_manifest(TOOLS[name][0]) is None:
            shots.append(shot)
            continue
        os.remove(shot)
        if until():
            break
    return shots


def row_states(words):
    """Each tool's state label on the installing screen, as OCR reads it."""
    states = {}
    for name, left, top in words:
        if name in TOOLS:
            row = [w for w, l, t in words if abs(t - top) <= 14 and l > left + 200]
            states[name] = next((w.rstrip(".…") for w in row
                                 if w.rstrip(".…") in ("Installing", "Done", "Waiting", "Failed")), None)
    return states


def preinstall(installation, user):
    invoke = os.path.join(sandbox.BUILD_BIN, "penrift-invoke")
    subprocess.run([invoke, "--resource-dir", installation.folder, "install_tool",
                    '{"resource":"Arkwell 2.0.10.zxp"}'], env=user.env, check=True,
                   stdout=subprocess.DEVNULL)
    open(os.path.join(user.extensions, "com.penrift.arkwell", "kept.txt"), "w").write("mine")
    screens.installed_copy(user, "Tinctor", "1.0.0")
    # What the program writes to the registry stand-in is checked from scratch.
    subprocess.run(["rm", "-rf", os.path.join(user.config, "penrift")], check=True)


def scenario(installation, user):
    make_heavy(installation.package("Morlaix 3.0.zxp"), 40000)
    preinstall(installation, user)
    program = d.Program(installation, user)

    splash = d.wait_for(lambda: program.mapped("splash"), 15)
    if not tap.check("the splash appears", splash):
        return 1
    tap.check("at start only the splash is visible", not program.mapped("main"))
    # The splash card's dark ink near its lower-left corner shows that its page is painted.
    painted = d.wait_for(lambda: max(d.pixel(splash, 12, 260)) < 0x30, 5)
    tap.check("the splash page is painted", painted)
    time.sleep(0.3)
    d.screenshot("e2e-splash.png")

    main_window = d.wait_for(lambda: program.mapped("main"), 20, step=0.005)
    shown_ms = program.elapsed_ms()
    if not tap.check("the main window appears", main_window):
        return 1
    tap.check("the main window appears no sooner than 2.1 s after the start", shown_ms >= 2100,
              f"{shown_ms:.0f} ms")
    tap.check("the main window is centred", d.centred(main_window))
    tap.check("the splash is gone", d.wait_for(lambda: "splash" not in program.windows(), 3))

    tinctor = user.installed_manifest("com.penrift.tinctor") or b""
    tap.check("the update pass replaced the older Tinctor with the shipped 1.1.0",
              b'ExtensionBundleVersion="1.1.0"' in tinctor and sandbox.package_matches_folder(
                installation.package("Tinctor 1.1.zxp"),
                os.path.join(user.extensions, "com.penrift.tinctor")))
    tap.check("the update pass left the equal Arkwell alone",
              os.path.exists(os.path.join(user.extensions, "com.penrift.arkwell", "kept.txt")))

    first_screen, badges = screens.read_selection(main_window, "e2e-selection.png")
    if not tap.check("the selection screen is shown", first_screen):
        return 1
    tap.check("the selection lists the seven tools", set(badges) == set(TOOLS), str(badges))
    tap.check("Arkwell shows Installed", badges.get("Arkwell") == "Installed", str(badges))
    # The hidden main page lists the tools while the update pass runs, so Tinctor may show
    # its status from before the pass or after it.
    tap.check("Tinctor shows Update or Installed", badges.get("Tinctor") in ("Update", "Installed"))
    tap.check("the other tools show New",
              all(badges.get(n) == "New" for n in TOOLS if n not in ("Arkwell", "Tinctor")),
              str(badges))
    expected = [n for n in TOOLS if badges.get(n) not in ("Installed", None)]

    tap.check("the counter shows the preselection",
              f"{len(expected)} of 7 selected" in first_screen, first_screen)
    screens.install_preselection(badges)
    # Kestwick comes before Morlaix, whose install takes seconds.
    shots = shots_during_install(user, "Morlaix", "Kestwick",
                                 lambda: user.installed_manifest(TOOLS["Sorvane"][0]) is not None)
    if tap.check("screenshots were taken while Morlaix was installing", shots):
        shot = shots[len(shots) // 2]
        os.replace(shot, os.path.join(d.SHOTS, "e2e-installing.png"))
        states = row_states(d.screen_words(main_window, os.path.join(d.SHOTS, "e2e-installing.png")))
        tap.check("during Morlaix's install its row reads Installing, the earlier rows Done and the "
                  "later ones Waiting",
                  [states.get(n) for n in ("Idrana", "Kestwick", "Morlaix", "Pellam", "Sorvane")] ==
                  ["Done", "Done", "Installing", "Waiting", "Waiting"], str(states))
    for shot in shots:
        if os.path.exists(shot):
            os.remove(shot)
    summary = d.wait_for(lambda: "All set" in d.screen_text(main_window), 60, step=0.3)
    tap.check("the summary screen appears", summary)
    d.screenshot("e2e-summary.png")

    screens.check_installed(installation, user, expected)
    tap.check("debug mode is on for CSXS.9 to CSXS.16",
              all(user.registry(n) == "1" for n in range(9, 17)) and
              user.registry(8) is None and user.registry(17) is None)
    text = d.screen_text(main_window)
    tap.check("the summary counts the installed tools", f"{len(expected)} tools installed" in text, text)

    screens.finish(program)
    return 0


if __name__ == "__main__":
    d.run_scenario(scenario)
