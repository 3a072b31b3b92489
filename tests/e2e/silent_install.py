"""The silent install and the tool list as a studio's deployment tool runs them: the real
program without a display, a fresh account for each case, its lines, exit status and log, and
the installed folders compared file for file with the packages."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

from penrift_tests import desktop as d, sandbox, tap

import screens
from screens import TOOLS
from user_install import make_heavy

NAMES = sorted(TOOLS)  # the order of the tool list
LABELS = {"new": "New", "upd": "Update", "ok": "Installed"}
made = []


def fresh(kind):
    thing = kind()
    made.append(thing)
    return thing


class Account(sandbox.User):
    """A user's account, logged in without a display."""

    def __init__(self):
        super().__init__()
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)

    def snapshot(self):
        found = {}
        for base, _, files in os.walk(self.home):
            for f in files:
                path = os.path.join(base, f)
                found[os.path.relpath(path, self.home)] = hashlib.sha256(
                    open(path, "rb").read()).hexdigest()
        return found


def run(installation, account, *args):
    return subprocess.run([os.path.join(installation.folder, "penrift-installer"), *args],
                          env=account.env, cwd=account.home, capture_output=True, text=True,
                          timeout=120)


def program_version():
    """The version as the identity header writes it, the one place it is written."""
    header = open(os.path.join(sandbox.ROOT, "native", "src", "app", "identity.h")).read()
    return re.search(r'#define PENRIFT_VERSION_TEXT "([^"]+)"', header).group(1)


def lines(*texts):
    return "".join(text + "\n" for text in texts)


def check_run(name, done, status, stdout, stderr=""):
    tap.check(name, (done.returncode, done.stdout, done.stderr) == (status, stdout, stderr),
              repr((done.returncode, done.stdout, done.stderr)))


def install_error(installation, resource):
    """What install_tool answers for this package on a machine of its own."""
    return sandbox.invoke(installation, fresh(Account), "install_tool",
                    json.dumps({"resource": resource}))["err"]


def fresh_profile_then_again(installation):
    account = fresh(Account)
    counts = "7 installed, 0 updated, 0 failed"
    check_run("--silent on a fresh profile installs the seven tools, exit 0",
              run(installation, account, "--silent"), 0,
              lines(*(f"{n} installed" for n in NAMES), counts))
    screens.check_installed(installation, account, NAMES)
    tap.check("--silent writes the debug mode for CSXS.9 to CSXS.16",
              all(account.registry(n) == "1" for n in range(9, 17)) and
              account.registry(8) is None and account.registry(17) is None)
    tap.check("the log holds the same lines",
              account.log_entries() == [("silent", n, "installed") for n in NAMES] +
              [("silent", "", counts)], repr(account.log_entries()))

    kept = os.path.join(account.extensions, "com.penrift.arkwell", "kept.txt")
    open(kept, "w").write("mine")
    check_run("--silent again: nothing to do, exit 0", run(installation, account, "--silent"), 0,
              lines("0 installed, 0 updated, 0 failed"))
    tap.check("--silent again reinstalls nothing", os.path.exists(kept))


def damaged_package(installation):
    pellam = TOOLS["Pellam"][1]
    screens.damage(installation.package(pellam))
    error = install_error(installation, pellam)
    account = fresh(Account)
    screens.installed_copy(account, "Sorvane", "1.5.0")  # older: the update pass replaces it
    screens.installed_copy(account, "Tinctor", "1.1")  # listed as an update, left by the pass
    done = run(installation, account, "--silent")
    installed = ["Arkwell", "Idrana", "Kestwick", "Morlaix"]
    counts = "4 installed, 2 updated, 1 failed"
    check_run("with a damaged package: its line, the others installed, exit 1", done, 1,
              lines("Sorvane updated", *(f"{n} installed" for n in installed),
                    f"Pellam failed: {error}", "Tinctor updated", counts))
    screens.check_installed(installation, account, [n for n in NAMES if n != "Pellam"])
    tap.check("nothing of the damaged package is installed",
              not os.path.exists(os.path.join(account.extensions, "com.penrift.pellam")))
    expected = [("scan_and_update", "Sorvane", "updated com.penrift.sorvane from 1.5.0 to 1.7.0"),
                ("silent", "Sorvane", "updated"),
                *(("silent", n, "installed") for n in installed),
                ("install_tool", pellam, f"failed: {error}"),
                ("silent", "Pellam", f"failed: {error}"),
                ("silent", "Tinctor", "updated"),
                ("silent", "", counts)]
    tap.check("the log holds the update, the failed command and the run's lines",
              account.log_entries() == expected, repr(account.log_entries()))


def unreadable_packages():
    """Packages the tool list leaves out (the window skips them) are tools a silent run did
    not install: each one's line names its file and the reason. One it lists without a
    bundle id fails as its install does."""
    installation = fresh(sandbox.Installation)
    pellam, kestwick, morlaix = TOOLS["Pellam"][1], TOOLS["Kestwick"][1], TOOLS["Morlaix"][1]
    with open(installation.package(pellam), "r+b") as package:
        package.truncate(os.path.getsize(installation.package(pellam)) // 2)
    with zipfile.ZipFile(installation.package(kestwick), "w") as package:
        package.writestr("index.html", "<p>no manifest</p>")
    with zipfile.ZipFile(installation.package(morlaix), "w") as package:
        package.writestr("CSXS/manifest.xml", '<ExtensionManifest ExtensionBundleVersion="3.0"/>')
    reasons = {name: install_error(installation, name) for name in (kestwick, pellam, morlaix)}
    account = fresh(Account)
    readable = [n for n in NAMES if n not in ("Kestwick", "Morlaix", "Pellam")]
    counts = "4 installed, 0 updated, 3 failed"
    failed = [f"{name} failed: {reasons[name]}" for name in (kestwick, pellam)]
    check_run("unreadable packages: a line each with the file and the reason, exit 1",
              run(installation, account, "--silent"), 1,
              lines("Arkwell installed", "Idrana installed", f"Morlaix failed: {reasons[morlaix]}",
                    "Sorvane installed", "Tinctor installed", *failed, counts))
    screens.check_installed(installation, account, readable)
    tap.check("the log holds the unreadable packages' lines",
              account.log_entries()[-3:] ==
              [("silent", name, f"failed: {reasons[name]}") for name in (kestwick, pellam)] +
              [("silent", "", counts)], repr(account.log_entries()))
    listed = run(installation, fresh(Account), "--list")
    tap.check("--list still leaves them out", [row.split()[0] for row in
                                              listed.stdout.splitlines()] ==
              sorted(readable + ["Morlaix"]), listed.stdout)
    account = fresh(Account)
    for name in ("Pellam", "kestwick"):
        done = run(installation, account, "--silent", "--only", name)
        tap.check(f"--only {name}, whose package cannot be read: no such tool, exit 2",
                  done.returncode == 2 and done.stdout == "" and done.stderr.startswith(
                    f'penrift-installer: no shipped tool is named "{name}"\n'),
                  repr((done.returncode, done.stderr[:100])))
    tap.check("--only with an unreadable tool's name installs nothing",
              not os.path.exists(account.extensions))


def letter_case_in_only():
    """--only finds a tool whatever the letter case, beyond ASCII: full case folding, and
    the Turkic capital and small i as well."""
    installation = fresh(sandbox.Installation)
    os.rename(installation.package(TOOLS["Arkwell"][1]), installation.package("Äther 2.0.10.zxp"))
    cases = [("äther", "Äther"), ("ÄTHER", "Äther"), ("İdrana", "Idrana"), ("IDRANA", "Idrana"),
             ("ſorvane", "Sorvane"), ("SORVANE", "Sorvane"), ("tİnctor", "Tinctor"),
             ("ıdrana", "Idrana"), ("pellam", "Pellam")]
    for given, tool in cases:
        check_run(f"--only {given} installs {tool}",
                  run(installation, fresh(Account), "--silent", "--only", given), 0,
                  lines(f"{tool} installed", "1 installed, 0 updated, 0 failed"))
    for given in ("ather", "Arkwell", "idrána"):
        done = run(installation, fresh(Account), "--silent", "--only", given)
        tap.check(f"--only {given} is no tool's name, exit 2", done.returncode == 2 and
                  done.stderr.startswith(f'penrift-installer: no shipped tool is named "{given}"'),
                  repr((done.returncode, done.stderr[:100])))
    # --remove names tools the same way.
    done = run(installation, fresh(Account), "--remove", "äther, İDRANA")
    tap.check("--remove äther, İDRANA finds Äther and Idrana", done.returncode == 0 and
              done.stdout == "Äther is not installed; nothing was removed.\n"
              "Idrana is not installed; nothing was removed.\n",
              repr((done.returncode, done.stdout, done.stderr[:100])))


def output_that_cannot_be_written(installation):
    """Standard output on a full device, a pipe nobody reads any more, closed (`>&-`) or open
    for reading only: the job still does its work and logs it, and ends with status 1 and one
    line on standard error."""
    invoke = os.path.join(sandbox.BUILD_BIN, "penrift-invoke")
    program = os.path.join(installation.folder, "penrift-installer")
    jobs = [("--silent",), ("--list",), ("--list", "--json"), ("--version",), ("--help",),
            ("--check",), ("--check", "--json"), ("--remove", "Arkwell")]
    bad_descriptor = "Bad file descriptor (os error 9)"
    for where, reason in [("/dev/full", "No space left on device (os error 28)"),
                          ("a closed pipe", "Broken pipe (os error 32)"),
                          ("a closed standard output", bad_descriptor),
                          ("a file open for reading only", bad_descriptor)]:
        for command in [[program, *job] for job in jobs] + [[invoke, "--resource-dir",
                                                              installation.folder, "list_tools"]]:
            account = fresh(Account)
            closed = where == "a closed standard output"
            if where == "/dev/full":
                stdout = open("/dev/full", "w")
            elif where == "a file open for reading only":
                output = os.path.join(account.home, "output.txt")
                open(output, "w").close()
                stdout = open(output, "r")
            elif closed:
                stdout = None
            else:
                read_end, stdout = os.pipe()
                os.close(read_end)
            try:
                done = subprocess.run(command, env=account.env, cwd=account.home, stdout=stdout,
                                      stderr=subprocess.PIPE, text=True, timeout=120,
                                      preexec_fn=(lambda: os.close(1)) if closed else None)
            finally:
                if isinstance(stdout, int):
                    os.close(stdout)
                elif stdout is not None:
                    stdout.close()
            name = os.path.basename(command[0])
            shown = " ".join([name] + [a for a in command[1:]
                                       if a not in (installation.folder, "--resource-dir")])
            tap.check(f"{shown} on {where}: exit 1, one line on standard error",
                      (done.returncode, done.stderr) ==
                      (1, f"{name}: cannot write to standard output: {reason}\n"),
                      repr((done.returncode, done.stderr)))
            if command[1:] == ["--silent"]:
                screens.check_installed(installation, account, NAMES)
                tap.check(f"--silent on {where}: every line is in the log",
                          account.log_entries() == [("silent", n, "installed") for n in NAMES] +
                          [("silent", "", "7 installed, 0 updated, 0 failed")],
                          repr(account.log_entries()))


def only_named_tools(installation):
    account = fresh(Account)
    screens.installed_copy(account, "Sorvane", "1.5.0")
    check_run("--only installs the named tools after the update pass of every start",
              run(installation, account, "--silent", "--only", "arkwell, TINCTOR"), 0,
              lines("Sorvane updated", "Arkwell installed", "Tinctor installed",
                    "2 installed, 1 updated, 0 failed"))
    screens.check_installed(installation, account, ["Arkwell", "Sorvane", "Tinctor"])
    tap.check("--only installs nothing else", sorted(os.listdir(account.extensions)) ==
              ["com.penrift.arkwell", "com.penrift.sorvane", "com.penrift.tinctor"])


def two_silent_runs_at_once():
    """Two deployment runs of one account started together: each decides again, under the
    install lock, whether a tool still needs installing, so every tool is installed once. The
    packages are heavy, so that both have listed the tools before the first install ends."""
    installation = fresh(sandbox.Installation)
    for name in NAMES:
        make_heavy(installation.package(TOOLS[name][1]), 3000)
    account = fresh(Account)
    program = os.path.join(installation.folder, "penrift-installer")
    runs = [subprocess.Popen([program, "--silent"], env=account.env, cwd=account.home,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for _ in range(2)]
    outcomes = [(run.wait(120), run.stdout.read()) for run in runs]
    installed = [line.split()[0] for _, out in outcomes for line in out.splitlines()
                 if line.endswith(" installed") and not line[0].isdigit()]
    tap.check("two --silent runs at once install each tool once between them, both exit 0",
              [status for status, _ in outcomes] == [0, 0] and sorted(installed) == NAMES,
              repr(outcomes))
    screens.check_installed(installation, account, NAMES)


def previous_copy_that_will_not_go(installation):
    """A file of the copy being replaced cannot be deleted (immutable, as root): the tool is
    still updated, its line says where the old copy stays, the log too, and the next run
    deletes it once it can go."""
    account = fresh(Account)
    stuck = os.path.join(screens.installed_copy(account, "Tinctor", "1.1"), "old-only.txt")
    if subprocess.run(["chattr", "+i", stuck], capture_output=True).returncode != 0:
        tap.check("a file that cannot be deleted (chattr +i, as root)", False)
        return
    try:
        left = os.path.join(account.work, "0")
        said = (f"cannot delete the old copy in {left}: Operation not permitted (os error 1); "
                "the next install or start deletes it")
        check_run("--silent with an undeletable old copy: updated, its line says so, exit 0",
                  run(installation, account, "--silent", "--only", "Tinctor"), 0,
                  lines(f"Tinctor updated; {said}", "0 installed, 1 updated, 0 failed"))
        tap.check("the log says where the old copy stays",
                  ("install_tool", TOOLS["Tinctor"][1], said) in account.log_entries(),
                  repr(account.log_entries()))
    finally:
        subprocess.run(["chattr", "-i", os.path.join(account.work, "0", "old-only.txt")],
                       capture_output=True)
    run(installation, account, "--silent", "--only", "Tinctor")
    tap.check("the next run deletes the old copy",
              sorted(os.listdir(account.work)) == sandbox.WORK_FILES, str(os.listdir(account.work)))


def tool_list(installation):
    account = fresh(Account)
    screens.installed_copy(account, "Arkwell", "2.0.10")
    screens.installed_copy(account, "Sorvane", "1.5.0")
    before = account.snapshot()
    listed = run(installation, account, "--list")
    as_json = run(installation, account, "--list", "--json")
    invoked = subprocess.run([os.path.join(sandbox.BUILD_BIN, "penrift-invoke"), "--resource-dir",
                              installation.folder, "list_tools"], env=account.env,
                             capture_output=True, text=True).stdout
    # With the other copies of each tool on the machine (none here) as a key of its own.
    with_copies = [dict(tool, other_copies=[]) for tool in
                   json.loads(re.fullmatch(r'\{"ok":(.*)\}\n', invoked).group(1))]
    check_run("--list --json prints list_tools' JSON and each tool's other copies, exit 0",
              as_json, 0, json.dumps(with_copies, ensure_ascii=False, separators=(",", ":")) + "\n")
    tools = json.loads(as_json.stdout)
    tap.check("the list shows this account's statuses",
              {t["name"]: t["status"] for t in tools} ==
              {n: {"Arkwell": "ok", "Sorvane": "upd"}.get(n, "new") for n in NAMES})

    columns = r"\S+(?: \S+)*"  # fields are apart by two spaces or more, words by one
    rows = listed.stdout.splitlines()
    tap.check("--list prints a line per tool: name, version, hosts, status; exit 0",
              listed.returncode == 0 and listed.stderr == "" and
              [re.findall(columns, row) for row in rows] ==
              [[t["name"], t["version"], t["hosts"], LABELS[t["status"]]] for t in tools],
              listed.stdout)
    starts = [[m.start() for m in re.finditer(columns, row)] for row in rows]
    tap.check("--list aligns its columns", all(s == starts[0] for s in starts), listed.stdout)
    tap.check("--list changes nothing", account.snapshot() == before)


def unreadable_tool_list():
    installation = fresh(sandbox.Installation)
    shutil.rmtree(installation.packages)
    error = sandbox.invoke(installation, fresh(Account), "list_tools")["err"]
    account = fresh(Account)
    check_run("--list without a package folder: the message, exit 1",
              run(installation, account, "--list"), 1, "", f"penrift-installer: {error}\n")
    check_run("--silent without a package folder: the message, exit 1",
              run(installation, account, "--silent"), 1,
              lines(f"tool list failed: {error}", "0 installed, 0 updated, 1 failed"))


def usage_errors(installation):
    names_needed = "--only needs tool names, separated by commas"
    jobs = "--silent, --list, --check, --remove, --version, --help"
    one_job = f"give one of {jobs}"
    cases = [
        (["--bogus"], 'unknown argument "--bogus"'),
        (["/S"], 'unknown argument "/S"'),
        (["silent"], 'unknown argument "silent"'),
        ([""], 'unknown argument ""'),
        (["--json"], one_job),
        (["--silent", "--list"], f"give only one of {jobs}"),
        (["--silent", "--silent"], "--silent is given more than once"),
        (["--list", "--only", "Arkwell"], "--only goes with --silent"),
        (["--silent", "--json"], "--json goes with --list or --check"),
        (["--silent", "--only"], names_needed),
        (["--silent", "--only", ""], names_needed),
        (["--silent", "--only", "Arkwell,,Tinctor"], names_needed),
        (["--silent", "--only", "Arkwell", "--only", "Tinctor"], "--only is given more than once"),
        (["--silent", "--only", "Arkwell,Nope"], 'no shipped tool is named "Nope"'),
        (["--bogus\x1b[2J\x07"], 'unknown argument "--bogus\\x1B[2J\\x07"'),
        (["--silent", "--only", "Ark\u0085well\u2028\x9b"],
         'no shipped tool is named "Ark\\u0085well\\u2028\\u009B"'),
    ]
    for args, message in cases:
        account = fresh(Account)
        before = os.listdir(account.home)
        done = run(installation, account, *args)
        tap.check(f"usage error {args}: exit 2, the message and the usage text, nothing changed",
                  done.returncode == 2 and done.stdout == "" and
                  done.stderr.startswith(f"penrift-installer: {message}\n\nUsage: penrift-installer ")
                  and os.listdir(account.home) == before and
                  not re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f\u2028\u2029]", done.stderr),
                  repr((done.returncode, done.stderr[:120])))


def version_and_help(installation):
    account = fresh(Account)
    check_run("--version prints the version, exit 0", run(installation, account, "--version"), 0,
              program_version() + "\n")
    shown = run(installation, account, "--help")
    tap.check("--help prints the usage text with the user it installs for and the log, exit 0",
              shown.returncode == 0 and shown.stderr == "" and
              shown.stdout.startswith("Usage: penrift-installer ") and
              "installs for that administrator" in shown.stdout and account.log in shown.stdout,
              shown.stdout)


def log_location_and_bounds(installation):
    home_default = os.path.join(".local", "state", "penrift", "installer.log")
    for state, log in [("/absolute", os.path.join("absolute", "penrift", "installer.log")),
                       ("relative/state", home_default), (None, home_default)]:
        account = fresh(Account)
        if state is None:
            del account.env["XDG_STATE_HOME"]
        else:
            account.env["XDG_STATE_HOME"] = account.home + state if state[0] == "/" else state
        run(installation, account, "--silent", "--only", "Arkwell")
        tap.check(f"with XDG_STATE_HOME {state or 'unset'} the log is ~/{log}",
                  account.log_entries(os.path.join(account.home, log))[-1:] ==
                  [("silent", "", "1 installed, 0 updated, 0 failed")])

    account = fresh(Account)
    limit = 1 << 20
    full = b"x" * (limit - 11) + b"\n"  # the next entry would pass 1 MiB
    os.makedirs(os.path.dirname(account.log))
    open(account.log, "wb").write(full)
    run(installation, account, "--silent")
    tap.check("a full log moves to installer.log.1 before it would pass 1 MiB",
              open(account.log + ".1", "rb").read() == full and
              len(account.log_entries()) == 8 and os.path.getsize(account.log) < limit)

    account = fresh(Account)
    account.env["XDG_STATE_HOME"] = os.path.join(account.home, "a-file")
    open(account.env["XDG_STATE_HOME"], "w").write("not a folder")
    log = os.path.join(account.env["XDG_STATE_HOME"], "penrift", "installer.log")
    check_run("a log that cannot be written changes nothing but says so, naming it",
              run(installation, account, "--silent"), 0,
              lines(*(f"{n} installed" for n in NAMES), "7 installed, 0 updated, 0 failed"),
              f"penrift-installer: cannot write the log {log}: Not a directory (os error 20)\n")
    screens.check_installed(installation, account, NAMES)

    account = fresh(Account)
    os.makedirs(os.path.dirname(account.log))
    os.mkfifo(account.log)
    try:
        done = subprocess.run([os.path.join(installation.folder, "penrift-installer"), "--silent"],
                              env=account.env, cwd=account.home, capture_output=True, text=True,
                              timeout=30)
        check_run("a FIFO at the log's path: the run does not wait on it", done, 0,
                  lines(*(f"{n} installed" for n in NAMES), "7 installed, 0 updated, 0 failed"),
                  f"penrift-installer: cannot write the log {account.log}: not a regular file\n")
    except subprocess.TimeoutExpired:
        tap.check("a FIFO at the log's path: the run does not wait on it", False, "still running after 30 s")


def main():
    try:
        installation = fresh(sandbox.Installation)
        fresh_profile_then_again(installation)
        only_named_tools(installation)
        previous_copy_that_will_not_go(installation)
        two_silent_runs_at_once()
        tool_list(installation)
        usage_errors(installation)
        version_and_help(installation)
        log_location_and_bounds(installation)
        unreadable_tool_list()
        damaged_package(fresh(sandbox.Installation))
        unreadable_packages()
        letter_case_in_only()
        output_that_cannot_be_written(installation)
    finally:
        for thing in made:
            thing.remove()
    sys.exit(1 if tap.failures else 0)


if __name__ == "__main__":
    main()
