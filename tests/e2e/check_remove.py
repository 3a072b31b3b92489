"""The "Not showing up?" check and removing a tool, as a designer and a studio's IT meet them:
the real program on the command line and in its window, with stand-ins for the machine's
places (Program Files with the host folders, the system extension folder, the temporary
folder). Removal takes the user's copy only and nothing beside it."""

import hashlib
import json
import os
import shutil
import stat
import subprocess
import tempfile
import threading

from penrift_tests import desktop as d, sandbox, tap

import screens
from screens import TOOLS


class Machine:
    """The places outside the account that the check reads: Illustrator 2024 and InDesign
    2024 installed, a system extensions folder, the temporary folder."""

    def __init__(self, user):
        self.root = tempfile.mkdtemp(prefix="penrift-e2e-machine-")
        self.programs = os.path.join(self.root, "Program Files")
        self.common = os.path.join(self.root, "Common Files")
        self.system = os.path.join(self.common, "Adobe", "CEP", "extensions")
        self.temp = os.path.join(self.root, "Temp")
        for folder in ("Adobe Illustrator 2024", "Adobe InDesign 2024"):
            os.makedirs(os.path.join(self.programs, "Adobe", folder))
        os.makedirs(self.system)
        os.makedirs(self.temp)
        user.env.update({"ProgramFiles": self.programs, "CommonProgramFiles": self.common,
                         "TMPDIR": self.temp})
        for name in ("ProgramFiles(x86)", "ProgramW6432", "CommonProgramFiles(x86)"):
            user.env.pop(name, None)

    def system_copy(self, name, version):
        """A copy for all users, as another installer run by an administrator left it."""
        bundle_id = TOOLS[name][0]
        folder = os.path.join(self.system, bundle_id.split(".")[-1])
        os.makedirs(os.path.join(folder, "CSXS"), exist_ok=True)
        open(os.path.join(folder, "CSXS", "manifest.xml"), "w").write(
            f'<ExtensionManifest ExtensionBundleId="{bundle_id}" ExtensionBundleVersion="{version}">'
            '<ExecutionEnvironment><HostList><Host Name="ILST" Version="[25.0,99.9]"/></HostList>'
            '</ExecutionEnvironment></ExtensionManifest>')
        return folder

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def run(installation, user, *args):
    return subprocess.run([os.path.join(installation.folder, "penrift-installer"), *args],
                          env=user.env, cwd=user.home, capture_output=True, text=True, timeout=120)


def snapshot(*roots):
    """Every file below the roots with its content's digest, and every link with its target."""
    found = {}
    for root in roots:
        for base, folders, files in os.walk(root):
            for entry in folders + files:
                path = os.path.join(base, entry)
                if os.path.islink(path):
                    found[path] = "-> " + os.readlink(path)
                elif os.path.isfile(path):
                    found[path] = hashlib.sha256(open(path, "rb").read()).hexdigest()
    return found


def without(found, *folders):
    return {p: v for p, v in found.items()
            if not any(p == f or p.startswith(f + os.sep) for f in folders)}


def folder_of(user, name):
    return os.path.join(user.extensions, TOOLS[name][0])


def command_line(installation, user, machine):
    unset = {n: user.env.pop(n, None) for n in ("DISPLAY", "WAYLAND_DISPLAY")}
    done = run(installation, user, "--silent")
    tap.check("--silent installs the seven tools", done.returncode == 0, done.stdout + done.stderr)

    check = run(installation, user, "--check")
    tap.check("--check with nothing wrong exits 0 and says how to open each tool",
              check.returncode == 0 and check.stdout.count(
                "Installed correctly. Restart Illustrator, then open Window > Extensions.") >= 1 and
              all(name in check.stdout.splitlines() for name in TOOLS), check.stdout + check.stderr)

    # A host that runs must be restarted to see a new tool: said, but no reason for exit 1.
    host = os.path.join(machine.temp, "Illustrator.exe")
    shutil.copy("/bin/sleep", host)
    running = subprocess.Popen([host, "60"])
    try:
        check = run(installation, user, "--check")
    finally:
        running.kill()
        running.wait()
    tap.check("--check says a running Illustrator must be restarted, exit 0",
              check.returncode == 0 and "  Illustrator is running, and it reads its extensions only "
              "when it starts: quit Illustrator and open it again to see Arkwell." in check.stdout.splitlines(),
              check.stdout)
    os.remove(host)

    newer = machine.system_copy("Arkwell", "9.0.0")
    open(os.path.join(machine.temp, "CEP11-ILST.log"), "w").write("host log")
    listed = run(installation, user, "--list")
    lines = listed.stdout.splitlines()
    at = next((i for i, line in enumerate(lines) if line.startswith("Arkwell")), None)
    tap.check("--list shows the copy for all users under Arkwell, and that the hosts load it",
              at is not None and lines[at + 1] ==
              f"    other copy, for all users: {newer}, version 9.0.0 (the one that loads)",
              listed.stdout)
    as_json = json.loads(run(installation, user, "--list", "--json").stdout)
    copies = {tool["name"]: tool["other_copies"] for tool in as_json}
    tap.check("--list --json has other_copies for every tool, the system copy under Arkwell",
              copies.get("Arkwell") == [{"folder": newer, "version": "9.0.0", "place": "system",
                                       "loads": True}] and
              all(copies[n] == [] for n in TOOLS if n != "Arkwell"), str(copies))

    check = run(installation, user, "--check")
    tap.check("--check exits 1 and says which copy Illustrator loads instead",
              check.returncode == 1 and
              f"  Illustrator loads the copy in {newer} (version 9.0.0), not this one (version 2.0.10); "
              "to use this one, an administrator must remove that copy." in check.stdout.splitlines(),
              check.stdout)
    report = json.loads(run(installation, user, "--check", "--json").stdout)
    tap.check("--check --json says Arkwell will not show and every other tool will",
              {t["name"]: t["shows"] for t in report} == {n: n != "Arkwell" for n in TOOLS},
              str(report))
    shutil.rmtree(newer)

    # Debug mode reset by another program: the key is named, and exit 1.
    key = os.path.join(user.config, "penrift", "registry", "HKCU", "Software", "Adobe", "CSXS.11",
                       "PlayerDebugMode")
    open(key, "w").write("0")
    check = run(installation, user, "--check")
    tap.check("--check names the debug-mode key another program reset",
              check.returncode == 1 and "HKEY_CURRENT_USER\\Software\\Adobe\\CSXS.11" in check.stdout,
              check.stdout)
    open(key, "w").write("1")

    # Removing: only the user's copies of the tools named go.
    beside = os.path.join(user.config, "Adobe", "CEP", "my notes.txt")
    open(beside, "w").write("the user's own")
    open(os.path.join(user.extensions, "readme.txt"), "w").write("the user's own")
    system_kept = machine.system_copy("Pellam", "1.2.0")
    before = snapshot(user.home, machine.root)
    wrong = run(installation, user, "--remove", "Arkwell,Nonesuch")
    tap.check("--remove with a name no tool has exits 2 and removes nothing",
              wrong.returncode == 2 and 'no shipped tool is named "Nonesuch"' in wrong.stderr and
              snapshot(user.home, machine.root) == before, wrong.stderr)

    for args, message in ((["--check", "--list"], "--check takes only --json"),
                          (["--list", "--check"], "--check and --remove go alone (--check may take --json)"),
                          (["--remove"], "--remove takes one list of tool names, separated by commas"),
                          (["--remove", "Arkwell,"], "--remove needs tool names, separated by commas"),
                          (["--remove", "Arkwell", "--json"],
                           "--remove takes one list of tool names, separated by commas")):
        done = run(installation, user, *args)
        tap.check(f"usage error {args}: exit 2, the message and the usage text, nothing removed",
                  done.returncode == 2 and done.stdout == "" and
                  done.stderr.startswith(f"penrift-installer: {message}\n\nUsage: penrift-installer ") and
                  snapshot(user.home, machine.root) == before, done.stderr[:200])

    removed = run(installation, user, "--remove", "arkwell, Pellam")
    arkwell, pellam = folder_of(user, "Arkwell"), folder_of(user, "Pellam")
    tap.check("--remove NAME,NAME exits 0 and says where each went from",
              removed.returncode == 0 and removed.stdout.splitlines() == [
                f"Arkwell was removed from {arkwell}.",
                f"Pellam was removed from {pellam}.",
                f"A copy for all users stays in {system_kept}; an administrator must remove it."],
              removed.stdout + removed.stderr)
    after = snapshot(user.home, machine.root)
    tap.check("the two copies are gone and nothing else changed: the other tools, the user's "
              "files, the system folder, the debug-mode keys",
              not os.path.exists(arkwell) and not os.path.exists(pellam) and
              without(after, arkwell, pellam, user.log) == without(before, arkwell, pellam, user.log),
              str(set(after) ^ set(before)))
    tap.check("the log records each removal",
              [e for e in user.log_entries() if e[0] == "remove_tool"] == [
                ("remove_tool", "Arkwell", f"removed {arkwell}"),
                ("remove_tool", "Pellam", f"removed {pellam}")], repr(user.log_entries()))
    again = run(installation, user, "--remove", "Arkwell")
    tap.check("removing a tool that is not installed exits 0 and says so",
              again.returncode == 0 and again.stdout == "Arkwell is not installed; nothing was removed.\n",
              again.stdout)
    shutil.rmtree(os.path.join(user.config, "penrift", "registry"))
    only_system = run(installation, user, "--remove", "Pellam")
    tap.check("a tool installed for all users only is left to an administrator, exit 1",
              only_system.returncode == 1 and only_system.stdout ==
              f"Pellam is installed for all users only, in {system_kept}; an administrator must "
              "remove it.\n" and os.path.exists(os.path.join(system_kept, "CSXS", "manifest.xml")),
              only_system.stdout)

    # A read-only copy, and a bundle folder that is a link to a folder elsewhere.
    tinctor = folder_of(user, "Tinctor")
    for base, folders, files in os.walk(tinctor):
        for f in files:
            os.chmod(os.path.join(base, f), 0o444)
    for base, folders, _ in sorted(os.walk(tinctor), reverse=True):
        os.chmod(base, 0o555)
    morlaix = folder_of(user, "Morlaix")
    elsewhere = os.path.join(user.home, "my extensions", "morlaix")
    os.makedirs(os.path.dirname(elsewhere))
    shutil.move(morlaix, elsewhere)
    os.symlink(elsewhere, morlaix)
    kept = snapshot(elsewhere)
    removed = run(installation, user, "--remove", "Tinctor,Morlaix")
    tap.check("a read-only copy and a linked bundle folder are removed, exit 0",
              removed.returncode == 0 and not os.path.lexists(tinctor) and
              not os.path.lexists(morlaix), removed.stdout + removed.stderr)
    tap.check("what the link pointed at is untouched", snapshot(elsewhere) == kept and kept)
    work = user.work
    tap.check("the work folder holds nothing but its lock and mark",
              sorted(os.listdir(work)) == sandbox.WORK_FILES, str(os.listdir(work)))

    # A removal racing an install of the same tool: the lock lets one finish before the
    # other starts, so the copy is whole or gone, never half.
    zxp = installation.package(TOOLS["Kestwick"][1])
    kestwick = folder_of(user, "Kestwick")
    whole = True
    for _ in range(6):
        results = {}
        jobs = [threading.Thread(target=lambda a=args: results.__setitem__(a, run(installation, user, *a)))
                for args in (("--silent", "--only", "Kestwick"), ("--remove", "Kestwick"))]
        for job in jobs:
            job.start()
        for job in jobs:
            job.join()
        state = "gone" if not os.path.lexists(kestwick) else (
            "whole" if sandbox.package_matches_folder(zxp, kestwick) else "half")
        whole = whole and state != "half" and all(r.returncode == 0 for r in results.values())
    tap.check("a removal racing an install leaves the copy whole or gone, both exit 0", whole)
    tap.check("after the races the work folder holds nothing but its lock and mark",
              sorted(os.listdir(work)) == sandbox.WORK_FILES, str(os.listdir(work)))
    user.env.update({k: v for k, v in unset.items() if v is not None})


def window(installation, user, machine):
    """Arkwell and Idrana installed; the findings of Arkwell and its removal by keyboard."""
    for name in ("Arkwell", "Idrana"):
        sandbox.invoke(installation, user, "install_tool", json.dumps({"resource": TOOLS[name][1]}))
    idrana_before = snapshot(folder_of(user, "Idrana"))
    program = d.Program(installation, user)
    _, main = screens.wait_for_handover(program)
    if not main:
        return 1
    text, badges = screens.read_selection(main, "e2e-check-selection.png")
    tap.check("the installed rows show Not showing up?", text and "showing" in text, text)
    d.run("xdotool", "windowraise", main, "windowfocus", "--sync", main)
    # "Select all", Arkwell's box, its "Not showing up?".
    d.keys("Tab", "Tab", "Tab", "Return")
    shown = d.wait_for(lambda: "Installed correctly" in d.screen_text(main), 15, step=0.3)
    d.screenshot("e2e-check-findings.png")
    tap.check("Not showing up? shows Arkwell's findings", shown, d.screen_text(main))
    d.keys("Escape", "Tab", "Return")  # back on "Not showing up?", on to "Remove…"
    asked = d.wait_for(lambda: "Remove Arkwell?" in d.screen_text(main), 15, step=0.3)
    d.screenshot("e2e-remove-confirm.png")
    tap.check("Remove… asks first, naming the tool", asked, d.screen_text(main))
    tap.check("nothing is removed before the answer", os.path.exists(folder_of(user, "Arkwell")))
    d.keys("Tab", "Return")  # "Cancel", then "Remove Arkwell"
    said = d.wait_for(lambda: "was removed" in d.screen_text(main), 15, step=0.3)
    d.screenshot("e2e-removed.png")
    tap.check("the window says the tool was removed", said, d.screen_text(main))
    tap.check("Arkwell's folder is gone, Idrana's as it was",
              not os.path.exists(folder_of(user, "Arkwell")) and
              snapshot(folder_of(user, "Idrana")) == idrana_before)
    tap.check("the window's removal is logged",
              ("remove_tool", "Arkwell", f"removed {folder_of(user, 'Arkwell')}") in user.log_entries(),
              repr(user.log_entries()))
    program.stop()

    # The next start's update pass does not bring the removed tool back.
    program = d.Program(installation, user)
    _, main = screens.wait_for_handover(program)
    text, badges = screens.read_selection(main, "e2e-check-after.png") if main else (None, {})
    tap.check("after a new start Arkwell is still gone and listed as New",
              not os.path.exists(folder_of(user, "Arkwell")) and badges.get("Arkwell") == "New",
              str(badges))
    program.stop()
    return 0


def scenario(installation, user):
    machine = Machine(user)
    try:
        command_line(installation, user, machine)
        second = sandbox.User()
        second.env.update({k: user.env[k] for k in ("ProgramFiles", "CommonProgramFiles", "TMPDIR")})
        try:
            return window(installation, second, machine)
        finally:
            second.remove()
    finally:
        machine.remove()


if __name__ == "__main__":
    d.run_scenario(scenario)
