"""A designer's account runs the installer twice: two windows at once, or the second while the
first is installing. Within one session a second start only brings the first to the front
(second_start.py), so each start here has a session of its own over the one profile, as when
the account is logged in twice. Both windows work, each summary counts what it installed, and
every tool on disk is its shipped package, whole.

    two_installers.py at-once | during
"""

import os
import re
import sys
import tempfile

from penrift_tests import desktop as d, sandbox, tap

import screens
from screens import TOOLS
from user_install import make_heavy


def in_own_session(installation, user):
    """The installer started for this account in a session of its own."""
    return d.Program(installation, user, XDG_RUNTIME_DIR=tempfile.mkdtemp(dir=user.home))


def side_by_side(programs):
    """Moves the main windows apart, so that each can be read on the screen."""
    width = d.screen_size()[0]
    for index, program in enumerate(programs):
        wid = program.appears("main", 10)
        if not wid:
            continue
        _, y, w, _ = d.geometry(wid)
        d.run("xdotool", "windowmove", "--sync", wid, str(index * (width - w)), str(y))


def focus(wid):
    """Keyboard input to this window (there is no window manager to activate it)."""
    d.run("xdotool", "windowraise", wid, "windowfocus", "--sync", wid)


def start_installing(program):
    """Installs what the window preselects; answers how many tools that is (its counter reads
    "N of 7 selected") and the badges it showed."""
    wid = program.mapped("main")
    focus(wid)
    text, badges = screens.read_selection(wid, f"e2e-two-selection-{program.process.pid}.png")
    found = re.search(r"(\d+) of 7 selected", text or "")
    chosen = int(found.group(1)) if found else None
    if chosen:
        screens.install_preselection(badges)
    return chosen, badges


def summary(program):
    """The summary's count of installed tools, and the text read on the screen."""
    wid = program.mapped("main")

    def read():
        d.run("xdotool", "windowraise", wid)  # the windows overlap a little
        return d.screen_text(wid)

    text = d.wait_for(lambda: (t := read()) and "All set" in t and t, 90, step=0.3)
    found = re.search(r"(\d+) tools? installed", text or "")
    return (int(found.group(1)) if found else None), text


def check_summaries(installation, user, programs, chosen):
    """Each window that installed counts what it chose; every tool is whole on disk."""
    for name, program in zip(("first", "second"), programs):
        if not tap.check(f"the {name} window shows how many tools it installs",
                         chosen[program] is not None):
            continue
        if chosen[program] == 0:
            continue
        count, text = summary(program)
        tap.check(f"the {name} window's summary counts the {chosen[program]} tools it installed",
                  count == chosen[program], f"the screen reads {text!r}")
    screens.check_installed(installation, user, TOOLS)
    tap.check("the work folder holds nothing but its lock and mark",
              sorted(os.listdir(user.work)) == sandbox.WORK_FILES)


def finish(programs, chosen):
    for program in programs:
        if not chosen[program]:
            continue
        wid = d.wait_for(lambda: program.mapped("main"), 5)
        if not tap.check("the main window is still there to finish", wid,
                         f"status {program.process.poll()}, standard error "
                         f"{program.error_text()[-600:]!r}"):
            continue
        focus(wid)
        screens.finish(program)


def at_once(installation, user):
    """Both splashes run their update passes at once (an older Tinctor is installed), then
    both windows install their preselections at once."""
    make_heavy(installation.package("Morlaix 3.0.zxp"), 120)
    screens.installed_copy(user, "Tinctor", "1.0.0")
    programs = [in_own_session(installation, user), in_own_session(installation, user)]
    for name, program in zip(("first", "second"), programs):
        if not tap.check(f"the {name} program shows its main window",
                         d.wait_for(lambda: program.mapped("main"), 30, step=0.05)):
            return 1
    tap.check("both update passes left a whole Tinctor",
              sandbox.package_matches_folder(installation.package("Tinctor 1.1.zxp"),
                                     os.path.join(user.extensions, "com.penrift.tinctor")))
    side_by_side(programs)
    chosen = {program: start_installing(program)[0] for program in programs}
    check_summaries(installation, user, programs, chosen)
    finish(programs, chosen)
    return 0


def during(installation, user):
    """The second start's update pass and listing run while the first window installs; the
    second installs what it still shows as not installed, if anything."""
    for heavy in ("Morlaix 3.0.zxp", "Pellam 1.2.0.zxp", "Sorvane 1.7.0.zxp"):
        make_heavy(installation.package(heavy), 200)
    first = in_own_session(installation, user)
    if not screens.wait_for_handover(first)[1]:
        return 1
    chosen = {first: start_installing(first)[0]}
    second = in_own_session(installation, user)
    if not screens.wait_for_handover(second)[1]:
        return 1
    side_by_side([first, second])
    chosen[second], badges = start_installing(second)
    tap.check("the second window shows a status for every tool", set(badges) == set(TOOLS),
              str(badges))
    check_summaries(installation, user, [first, second], chosen)
    finish([first, second], chosen)
    return 0


if __name__ == "__main__":
    d.run_scenario({"at-once": at_once, "during": during}[sys.argv[1]])
