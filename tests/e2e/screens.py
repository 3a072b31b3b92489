"""What the installer's own screens and folders hold, read the way a user reads them."""

import os
import struct
import time
import zipfile

from penrift_tests import desktop as d, sandbox, tap

# The shipped sample tools: display name -> (bundle id, package file name).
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


def installed_copy(user, name, version, manifest=None, marker="old-only.txt"):
    """An installed copy of a tool as an earlier installer left it, with a file of its own."""
    bundle_id = TOOLS[name][0]
    folder = os.path.join(user.extensions, bundle_id)
    os.makedirs(os.path.join(folder, "CSXS"), exist_ok=True)
    if manifest is None:
        manifest = (f'<ExtensionManifest ExtensionBundleId="{bundle_id}" ExtensionBundleName="{name}" '
                    f'ExtensionBundleVersion="{version}"><Host Name="ILST" Version="[25.0,99.9]"/>'
                    '</ExtensionManifest>').encode()
    open(os.path.join(folder, "CSXS", "manifest.xml"), "wb").write(manifest)
    open(os.path.join(folder, marker), "w").write("left by an earlier version")
    return folder


def damage(zxp, entry="panel.css"):
    """Stores one entry of a package uncompressed and changes a byte of its data: the package
    is still listed (its manifest reads), and installing it fails that entry's checksum."""
    with zipfile.ZipFile(zxp) as z:
        entries = [(info, z.read(info)) for info in z.infolist()]
    with zipfile.ZipFile(zxp, "w") as out:
        for info, data in entries:
            if info.filename == entry:
                info.compress_type = zipfile.ZIP_STORED
            out.writestr(info, data)
    with zipfile.ZipFile(zxp) as z:
        offset = z.getinfo(entry).header_offset
    data = bytearray(open(zxp, "rb").read())
    name_length, extra_length = struct.unpack("<HH", data[offset + 26:offset + 30])
    data[offset + 30 + name_length + extra_length] ^= 0xFF
    open(zxp, "wb").write(data)


def check_installed(installation, user, names):
    """Each tool's folder holds exactly its shipped package's files."""
    for name in names:
        bundle_id, resource = TOOLS[name]
        tap.check(f"{name} is installed complete",
                  sandbox.package_matches_folder(installation.package(resource),
                                         os.path.join(user.extensions, bundle_id)))


def _badges(words):
    found = {}
    for name, left, top in words:
        if name in TOOLS:
            row = [w for w, l, t in words if w in BADGES and abs(t - top) <= 14 and l > left]
            if row:
                found[name] = row[0]
    return found


def read_selection(window, screenshot):
    """The selection screen's text as first shown, and each tool's badge (the list is taller
    than the window, so it is scrolled to its end and read again)."""
    words = d.wait_for(lambda: (w := d.screen_words(window)) and
                       any(x[0] == "selected" for x in w) and w, 15, step=0.2)
    if not words:
        return None, {}
    d.screenshot(screenshot)
    text = " ".join(w for w, _, _ in words)
    badges = _badges(words)
    d.scroll_down(window, 380, 400, 10)
    time.sleep(0.4)
    for name, badge in _badges(d.screen_words(window)).items():
        badges.setdefault(name, badge)
    return text, badges


def wait_for_handover(program):
    """The splash, then the main window; None when either never appears."""
    # The very first start on a machine loads the web engine from a cold disk: allow for it.
    d.wait_for(lambda: program.mapped("splash") or program.process.poll() is not None, 60)
    splash = program.mapped("splash")
    if not tap.check("the splash appears", splash,
                     f"after {program.elapsed_ms():.0f} ms, status {program.process.poll()}, "
                     f"standard error {program.error_text()[-600:]!r}"):
        return None, None
    main = d.wait_for(lambda: program.mapped("main"), 20, step=0.005)
    tap.check("the main window appears", main)
    return splash, main


def install_preselection(badges=None):
    """Keyboard: "Select all", the seven tools (an installed one, by the badges read, with its
    "Not showing up?" and "Remove…"), "Close", then "Install"."""
    installed = sum(1 for badge in (badges or {}).values() if badge in ("Installed", "Update"))
    d.keys(*["Tab"] * (10 + 2 * installed), "Return")


def finish(program):
    """Keyboard on the summary after a tool was installed: "Not showing up?", "Install more",
    then "Finish", which ends the program."""
    d.keys("Tab", "Tab", "Tab", "Return")
    tap.check("Finish ends the program with status 0", program.wait_exit(10) == 0)
