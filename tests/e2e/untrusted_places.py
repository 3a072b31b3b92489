"""The command line among places the installer does not own, as a crowded or hostile machine
has them: special files at a manifest's path, extensions folders that cannot be read, text on
disk that would drive a terminal, a copy of the user's own under another name, a damaged
package, another installer holding the lock. Every job answers in bounded time and says
what it could not read, with the path and the reason."""

import os
import subprocess

from penrift_tests import desktop as d, sandbox, tap

from check_remove import Machine, folder_of
from lock_wait import WAITING
from screens import TOOLS

NOT_REGULAR = "not a regular file"
TOO_LARGE = "larger than 1048576 bytes"


def run(installation, user, *args, env=None):
    """The program's run, or None when it did not end within 20 s (it hung)."""
    try:
        return subprocess.run([os.path.join(installation.folder, "penrift-installer"), *args],
                              env=dict(user.env, **(env or {})), cwd=user.home,
                              capture_output=True, text=True, timeout=20)
    except subprocess.TimeoutExpired:
        return None


def said(done):
    return "hung" if done is None else f"exit {done.returncode}: {done.stdout}{done.stderr}"


def special_manifests(installation, user, outside):
    """The installed manifest of Arkwell replaced by what no one may read whole, or at all."""
    arkwell = folder_of(user, "Arkwell")
    manifest = os.path.join(arkwell, "CSXS", "manifest.xml")

    def fifo(at):
        os.mkfifo(at)

    def sparse(at):
        with open(at, "wb") as f:
            f.truncate(1 << 30)

    def linked_to(make, name):
        def link(at):
            target = os.path.join(outside, name)
            make(target)
            os.symlink(target, at)
        return link

    cases = [("a FIFO", fifo, NOT_REGULAR),
             ("a link to a FIFO", linked_to(fifo, "fifo"), NOT_REGULAR),
             ("a link to a device", lambda at: os.symlink("/dev/zero", at), NOT_REGULAR),
             ("a huge sparse file", sparse, TOO_LARGE),
             ("a link to a huge sparse file", linked_to(sparse, "huge"), TOO_LARGE)]
    for name, make, reason in cases:
        for entry in os.listdir(outside):
            os.remove(os.path.join(outside, entry))
        os.remove(manifest)
        make(manifest)
        check = run(installation, user, "--check")
        tap.check(f"{name} at Arkwell's manifest: --check exits 1 and names it with the reason",
                  check is not None and check.returncode == 1 and
                  f"  The manifest of Arkwell in {manifest} cannot be read ({reason}), so "
                  "Illustrator and InDesign cannot load that copy; install Arkwell again to "
                  "replace it." in check.stdout.splitlines(), said(check))
        listed = run(installation, user, "--list")
        tap.check(f"{name} at Arkwell's manifest: --list answers, Arkwell a copy without a version",
                  listed is not None and listed.returncode == 0 and any(
                      line.startswith("Arkwell") and line.endswith("New")
                      for line in listed.stdout.splitlines()), said(listed))
        removed = run(installation, user, "--remove", "Arkwell")
        tap.check(f"{name} at Arkwell's manifest: --remove leaves the copy and says why, exit 1",
                  removed is not None and removed.returncode == 1 and removed.stdout ==
                  f"cannot remove Arkwell: cannot read {manifest}: {reason}; it was left as it "
                  "is\n" and os.path.lexists(manifest), said(removed))
    os.remove(manifest)
    again = run(installation, user, "--silent", "--only", "Arkwell")
    tap.check("Arkwell installs again over the copy whose manifest was gone",
              again is not None and again.returncode == 0, said(again))


def unreadable_folders(installation, user):
    """The extensions folder as a loop of links, and a file in its place."""
    extensions = user.extensions
    kept = extensions + ".kept"
    os.rename(extensions, kept)
    cases = [("a loop of links", lambda: os.symlink(extensions, extensions),
              "Too many levels of symbolic links (os error 40)"),
             ("a file", lambda: open(extensions, "w").write("not a folder"),
              "Not a directory (os error 20)")]
    for name, make, reason in cases:
        make()
        failure = f"penrift-installer: cannot read {extensions}: {reason}\n"
        for args in (["--check"], ["--list"], ["--remove", "Arkwell"]):
            done = run(installation, user, *args)
            tap.check(f"{name} for the extensions folder: {' '.join(args)} names it, exit 1",
                      done is not None and done.returncode == 1 and done.stderr == failure,
                      said(done))
        os.remove(extensions)
    os.rename(kept, extensions)


def terminal_text(installation, user, machine):
    """A copy for all users whose version, and a copy of the user's own whose folder name,
    hold escape sequences, line feeds and bidirectional controls."""
    forged = "9.0.0\x1b[2J\nArkwell  fine\u202e"
    system = machine.system_copy("Arkwell", forged)
    own = os.path.join(user.extensions, "my\x1b]0;pwned\x07copy\u2066")
    os.makedirs(os.path.join(own, "CSXS"))
    open(os.path.join(own, "CSXS", "manifest.xml"), "w").write(
        '<ExtensionManifest ExtensionBundleId="com.penrift.idrana" ExtensionBundleVersion="0.1">'
        '</ExtensionManifest>')
    raw = ("\x1b", "\x07", "\u202e", "\u2066")
    # --check names the other copy only where it matters (Arkwell's loads); --list every one.
    for args, folder in ((["--check"], False), (["--list"], True)):
        done = run(installation, user, *args)
        tap.check(f"{' '.join(args)} prints text from disk with its controls escaped",
                  done is not None and not any(c in done.stdout for c in raw) and
                  "9.0.0\\x1B[2J\\x0AArkwell  fine\\u202E" in done.stdout and
                  (not folder or "my\\x1B]0;pwned\\x07copy\\u2066" in done.stdout) and
                  "\nArkwell  fine" not in done.stdout, said(done))
    as_json = run(installation, user, "--list", "--json")
    tap.check("--list --json keeps the text as it is", as_json is not None and
              "9.0.0\\u001b[2J\\nArkwell  fine\u202e" in as_json.stdout, said(as_json))
    os.remove(os.path.join(system, "CSXS", "manifest.xml"))
    os.rmdir(os.path.join(system, "CSXS"))
    os.rmdir(system)
    return own


def removal(installation, user, own):
    """A copy of the user's own under another name, the Turkish small I, a damaged package and
    another installer holding the lock."""
    idrana = folder_of(user, "Idrana")
    removed = run(installation, user, "--remove", "Idrana")
    escaped = os.path.join(user.extensions, "my\\x1B]0;pwned\\x07copy\\u2066")
    tap.check("--remove names the copy of the user's own that stays, on its own line",
              removed is not None and removed.returncode == 0 and removed.stdout.splitlines() == [
                  f"Idrana was removed from {idrana}.",
                  f"A copy of Idrana that this installer did not put there stays in {escaped}, "
                  "and the hosts may load it; remove that folder to remove it."] and
              os.path.isdir(own), said(removed))
    tap.check("the removal is logged", ("remove_tool", "Idrana", f"removed {idrana}") in
              user.log_entries(), repr(user.log_entries()))
    again = run(installation, user, "--remove", "Idrana")
    tap.check("--remove of a tool on the machine only as the user's own copy names it, exit 1",
              again is not None and again.returncode == 1 and again.stdout ==
              "Idrana was not installed by this installer for you; nothing was removed. A copy "
              f"of Idrana that this installer did not put there stays in {escaped}, and the hosts "
              "may load it; remove that folder to remove it.\n" and os.path.isdir(own), said(again))

    tinctor = folder_of(user, "Tinctor")
    removed = run(installation, user, "--remove", "t\u0131nctor")
    tap.check("--remove tınctor removes Tinctor", removed is not None and
              removed.returncode == 0 and not os.path.exists(tinctor), said(removed))
    installed = run(installation, user, "--silent", "--only", "T\u0130NCTOR")
    tap.check("--silent --only TİNCTOR installs Tinctor", installed is not None and
              installed.returncode == 0 and os.path.isdir(tinctor), said(installed))

    package = installation.package(TOOLS["Pellam"][1])
    data = open(package, "rb").read()
    open(package, "wb").write(data[: len(data) // 2])
    pellam = folder_of(user, "Pellam")
    removed = run(installation, user, "--remove", "pellam")
    tap.check("a tool whose shipped package is damaged is removed by its installed copy",
              removed is not None and removed.returncode == 0 and
              removed.stdout == f"Pellam was removed from {pellam}.\n" and
              not os.path.exists(pellam), said(removed))
    open(package, "wb").write(data)

    holder = sandbox.StoppedHolder(user)
    try:
        waited = run(installation, user, "--remove", "Kestwick", env={"PENRIFT_LOCK_WAIT_MS": "300"})
    finally:
        holder.end()
    tap.check("--remove waiting for another installer says so once, then fails, exit 1",
              holder.held and waited is not None and waited.returncode == 1 and
              waited.stdout.splitlines() == [
                  WAITING, "cannot remove Kestwick: another Penrift Installer is busy installing; "
                  "try again when it has finished"] and os.path.isdir(folder_of(user, "Kestwick")),
              said(waited))


def scenario(installation, user):
    machine = Machine(user)
    outside = os.path.join(user.home, "outside")
    os.makedirs(outside)
    try:
        done = run(installation, user, "--silent")
        tap.check("--silent installs the seven tools", done is not None and done.returncode == 0,
                  said(done))
        special_manifests(installation, user, outside)
        unreadable_folders(installation, user)
        own = terminal_text(installation, user, machine)
        removal(installation, user, own)
    finally:
        machine.remove()
    return 0


if __name__ == "__main__":
    d.run_scenario(scenario)
