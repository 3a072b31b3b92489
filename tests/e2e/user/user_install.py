"""A designer's first start of the installer, driven through the screen, pointer and
keyboard only: an older copy of Tinctor and an equal copy of Arkwell are already installed;
the splash updates Tinctor and hands over; the user installs what is preselected and finishes."""

import os
import random
import subprocess
import sys
import time
import zipfile

import desktop as d

TOOLS = {
    "Arkwell": ("com.penrift.arkwell", "Arkwell 2.0.10.zxp"),
    "Tinctor": ("com.penrift.tinctor", "Tinctor 1.1.zxp"),
    "Morlaix": ("com.penrift.morlaix", "Morlaix 3.0.zxp"),
    "Pellam": ("com.penrift.pellam", "Pellam 1.2.0.zxp"),
    "Kestwick": ("com.penrift.kestwick", "Kestwick 1.0.0.zxp"),
    "Idrana": ("com.penrift.idrana", "Idrana 1.3.0.zxp"),
    "Sorvane": ("com.penrift.sorvane", "Sorvane 1.7.0.zxp"),
}
BADGES = {"Installed", "Update", "New"}


def make_heavy(zxp, megabytes):
    """Adds a large media file to a shipped package, so that installing it takes long
    enough for the installing screen to be seen."""
    heavy = zxp + ".heavy"
    with zipfile.ZipFile(zxp) as source, zipfile.ZipFile(heavy, "w") as out:
        for info in source.infolist():
            out.writestr(info, source.read(info))
        with out.open(zipfile.ZipInfo("media/footage.bin", (2025, 1, 1, 0, 0, 0)), "w") as f:
            rng = random.Random(7)
            for _ in range(megabytes):
                f.write(rng.randbytes(1 << 20))
    os.replace(heavy, zxp)


def preinstall(installation, user):
    invoke = os.path.join(d.BUILD_BIN, "penrift-invoke")
    subprocess.run([invoke, "--resource-dir", installation.folder, "install_tool",
                    '{"resource":"Arkwell 2.0.10.zxp"}'], env=user.env, check=True,
                   stdout=subprocess.DEVNULL)
    open(os.path.join(user.extensions, "com.penrift.arkwell", "kept.txt"), "w").write("mine")
    tinctor = os.path.join(user.extensions, "com.penrift.tinctor")
    os.makedirs(os.path.join(tinctor, "CSXS"))
    open(os.path.join(tinctor, "CSXS", "manifest.xml"), "w").write(
        '<ExtensionManifest ExtensionBundleId="com.penrift.tinctor" ExtensionBundleName="Tinctor" '
        'ExtensionBundleVersion="1.0.0"><Host Name="ILST" Version="[25.0,99.9]"/></ExtensionManifest>')
    open(os.path.join(tinctor, "old-only.txt"), "w").write("from 1.0.0")
    # What the program writes to the registry stand-in is checked from scratch.
    subprocess.run(["rm", "-rf", os.path.join(user.config, "penrift")], check=True)


def badges_on_screen(words):
    """Each tool name on screen with the badge on its row."""
    found = {}
    for name, left, top in words:
        if name in TOOLS:
            row = [w for w, l, t in words if w in BADGES and abs(t - top) <= 14 and l > left]
            if row:
                found[name] = row[0]
    return found


def main():
    installation, user = d.Installation(), d.User()
    program = None
    try:
        make_heavy(installation.package("Morlaix 3.0.zxp"), 250)
        preinstall(installation, user)
        program = d.Program(installation, user)

        splash = d.wait_for(lambda: program.mapped("splash"), 15)
        if not d.check("the splash appears", splash):
            return 1
        d.check("at start only the splash is visible", not program.mapped("main"))
        # The splash card's dark ink near its lower-left corner shows that its page is painted.
        painted = d.wait_for(lambda: max(d.pixel(splash, 12, 260)) < 0x30, 5)
        d.check("the splash page is painted", painted)
        time.sleep(0.3)
        d.screenshot("e2e-splash.png")

        main_window = d.wait_for(lambda: program.mapped("main"), 20, step=0.005)
        shown_ms = program.elapsed_ms()
        if not d.check("the main window appears", main_window):
            return 1
        d.check("the main window appears no sooner than 2.1 s after the start", shown_ms >= 2100,
                f"{shown_ms:.0f} ms")
        d.check("the main window is centred", d.centred(main_window))
        d.check("the splash is gone", d.wait_for(lambda: "splash" not in program.windows(), 3))

        tinctor = user.installed_manifest("com.penrift.tinctor") or b""
        d.check("the update pass replaced the older Tinctor with the shipped 1.1.0",
                b'ExtensionBundleVersion="1.1.0"' in tinctor and d.package_matches_folder(
                    installation.package("Tinctor 1.1.zxp"),
                    os.path.join(user.extensions, "com.penrift.tinctor")))
        d.check("the update pass left the equal Arkwell alone",
                os.path.exists(os.path.join(user.extensions, "com.penrift.arkwell", "kept.txt")))

        words = d.wait_for(lambda: (w := d.screen_words(main_window)) and
                           any(x[0] == "selected" for x in w) and w, 15, step=0.2)
        if not d.check("the selection screen is shown", words):
            return 1
        d.screenshot("e2e-selection.png")
        first_screen = " ".join(w for w, _, _ in words)
        badges = badges_on_screen(words)
        # The list is taller than the window: scroll to its end and read the rest.
        d.scroll_down(main_window, 380, 400, 10)
        time.sleep(0.4)
        badges.update({k: v for k, v in badges_on_screen(d.screen_words(main_window)).items()
                       if k not in badges})
        d.check("the selection lists the seven tools", set(badges) == set(TOOLS), str(badges))
        d.check("Arkwell shows Installed", badges.get("Arkwell") == "Installed", str(badges))
        # The hidden main page lists the tools while the update pass runs, so Tinctor may show
        # its status from before the pass or after it.
        d.check("Tinctor shows Update or Installed", badges.get("Tinctor") in ("Update", "Installed"))
        d.check("the other tools show New",
                all(badges.get(n) == "New" for n in TOOLS if n not in ("Arkwell", "Tinctor")),
                str(badges))
        expected = [n for n in TOOLS if badges.get(n) not in ("Installed", None)]

        d.check("the counter shows the preselection",
                f"{len(expected)} of 7 selected" in first_screen, first_screen)
        # Keyboard: "Select all", the seven tools, "Close", then "Install".
        d.keys(*["Tab"] * 10, "Return")
        time.sleep(0.25)
        d.screenshot("e2e-installing.png")
        summary = d.wait_for(lambda: "All set" in d.screen_text(main_window), 60, step=0.3)
        d.check("the summary screen appears", summary)
        d.screenshot("e2e-summary.png")

        for name in expected:
            bundle_id, resource = TOOLS[name]
            d.check(f"{name} is installed complete",
                    d.package_matches_folder(installation.package(resource),
                                             os.path.join(user.extensions, bundle_id)))
        d.check("debug mode is on for CSXS.9 to CSXS.16",
                all(user.registry(n) == "1" for n in range(9, 17)) and
                user.registry(8) is None and user.registry(17) is None)
        text = d.screen_text(main_window)
        d.check("the summary counts the installed tools", f"{len(expected)} tools installed" in text, text)

        # Keyboard: "Install more", then "Finish".
        d.keys("Tab", "Tab", "Return")
        d.check("Finish ends the program with status 0", program.wait_exit(10) == 0)
        return 0
    finally:
        if program:
            program.stop()
        installation.remove()
        user.remove()


if __name__ == "__main__":
    code = main()
    sys.exit(1 if code or d.failures else 0)
