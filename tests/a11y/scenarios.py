"""What a screen reader gets from the program, screen by screen: each scenario starts the
program for a fresh account and checks the accessibility tree and events on the AT-SPI bus."""

import re
import subprocess
import time

import atspi
import screens
from penrift_tests import desktop as d, sandbox, tap
from screens import TOOLS
from user_install import make_heavy

NAMES = sorted(TOOLS)
HEADING = "Install Penrift tools"
OUTCOME_WITH_ISSUES = "Finished with issues."
WAITING = "Waiting for another Penrift Installer to finish"


def start(listener, installation, user, **env):
    """The program started, and its main window once it has taken over from the splash with the
    focus on its heading; None when it does not."""
    program = d.Program(installation, user, **d.OFFLINE, **env)
    app = atspi.application()
    if not tap.check("the program is on the accessibility bus", app, program.error_text()[-600:]):
        return None
    main = screens.wait_for_handover(program)[1]
    frame = d.wait_for(lambda: window_holding(app, "heading", HEADING), 30, step=0.2)
    if not (main and tap.check("the main window's tree is read", frame)):
        return None
    listener.pump(0.5)
    return app, frame


def window_holding(app, role, name=None):
    """The frame of the program's window that holds an object of that role (and name)."""
    for frame in atspi.children(app):
        if atspi.find(frame, role, name) is not None:
            return frame
    return None


def focus_in(frame, timeout=5, predicate=lambda node: True):
    """The focused object of the window once predicate holds for it (else the last one seen)."""
    node = None
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        node = atspi.focused(frame)
        if node is not None and predicate(node):
            return node
        time.sleep(0.05)
    return node


def key(listener, *names):
    """Keys typed into the focused window; the events meanwhile are read as they come, as a
    screen reader reads them, while the objects they name still exist."""
    for name in names:
        typing = subprocess.Popen(["xdotool", "key", name])
        while typing.poll() is None:
            listener.pump(0.01)
        listener.pump(0.05)
    listener.pump(0.2)


def tab_walk(listener, frame, key_name, count):
    """The objects focused after each of `count` presses of the key."""
    stops = []
    for _ in range(count):
        key(listener, key_name)
        stops.append(atspi.focused(frame))
    return stops


def box_name(name, status):
    return re.compile(rf"{re.escape(name)} (Illustrator|InDesign)( · (Illustrator|InDesign))? {status}")


def inside(acc, role):
    """Whether the object lies within one of that role."""
    try:
        at = acc
        while at is not None:
            if at.get_role_name() == role:
                return True
            at = at.get_parent()
    except atspi.GLib.Error:
        pass
    return False


def said_in_order(texts, wanted):
    """Whether every wanted text was said, in this order (with anything between)."""
    position = 0
    for text in texts:
        if position < len(wanted) and wanted[position] in text:
            position += 1
    return position == len(wanted)


def selection(listener, installation, user):
    """The selection screen with one installed tool: names and states of every focusable object,
    every Tab stop both ways, a box ticked by the keyboard."""
    screens.installed_copy(user, "Arkwell", "2.0.10")
    since = time.monotonic()
    started = start(listener, installation, user)
    if not started:
        return
    _, frame = started
    listener.pump(0.5)
    first = focus_in(frame, predicate=lambda n: n.role == "heading")
    tap.check("the first thing focused in the main window is its heading",
              first and (first.role, first.name) == ("heading", HEADING), repr(first))
    # The web view around the page reports its own focus as the window activates: the heading's
    # must come after it, or a screen reader stays on the view.
    moves = listener.focus_names(since)
    tap.check("as the main window activates, the last focus event is its heading's",
              moves and moves[-1] == ("heading", HEADING), repr(moves))

    document = atspi.find(frame, "document web")
    objects = atspi.focusable(document)
    tap.check("every focusable object of the selection screen has a name",
              objects and all(n.name for n in objects), repr([n for n in objects if not n.name]))
    boxes = [n for n in objects if n.role == "check box"]
    buttons = [n.name for n in objects if n.role == "push button"]
    wanted = {"Select all": "indeterminate",
              **{name: "" if name == "Arkwell" else "checked" for name in NAMES}}
    got = {}
    for node in boxes:
        tool = node.name.split(" ")[0]
        named = node.name == "Select all" or box_name(tool, "Installed" if tool == "Arkwell" else "New").fullmatch(node.name)
        state = "checked" if "checked" in node.states else "indeterminate" if "indeterminate" in node.states else ""
        got["Select all" if node.name == "Select all" else tool] = state if named else f"misnamed: {node.name}"
    tap.check("each tool's box is named by the tool, its hosts and its status, ticked unless installed",
              got == wanted, f"{got}")
    tap.check("the installed tool's two actions are buttons with names of their own",
              buttons == ["Not showing up? Arkwell", "Remove Arkwell…", "Close", "Install 6"], repr(buttons))

    forward = tab_walk(listener, frame, "Tab", 13)
    names = [n.name if n else None for n in forward]
    expected = (["Select all", None, "Not showing up? Arkwell", "Remove Arkwell…"] +
                [None] * 6 + ["Close", "Install 6", "Select all"])
    tap.check("Tab stops at every control in order, each named, and comes round to the first",
              len(names) == 13 and all(names) and
              all(e is None or e == n for e, n in zip(expected, names)) and
              names[1].startswith("Arkwell ") and [n.split(" ")[0] for n in names[4:10]] == NAMES[1:],
              repr(names))
    backward = [n.name if n else None for n in tab_walk(listener, frame, "shift+Tab", 13)]
    tap.check("Shift+Tab stops at the same controls the other way round",
              len(names) == 13 and backward == [names[-k % 12] for k in range(1, 14)], repr(backward))

    # From "Install 6" back to Pellam's box: Space unticks it, and the count is said.
    key(listener, "shift+Tab", "shift+Tab", "shift+Tab", "shift+Tab")
    box = atspi.focused(frame)
    since = time.monotonic()
    key(listener, "space")
    said = listener.wait_said(lambda texts: any("selected" in t for t in texts), 5, since)
    after = atspi.focused(frame)
    tap.check("ticking a box by the keyboard says the count", said and "5 of 7 selected" in said, repr(said))
    tap.check("the box keeps the focus, alive, its state changed",
              box and after and box.name == after.name and atspi.alive(box.acc) and
              "checked" in box.states and "checked" not in after.states and box.name.startswith("Pellam "),
              f"{box} {box and box.states} -> {after} {after and after.states}")


def install(listener, installation, user):
    """An install of all seven tools with one damaged package: each step, the failure and the
    outcome are said; each new screen moves the focus once, to its heading, alive and named."""
    screens.damage(installation.package(TOOLS["Pellam"][1]))
    make_heavy(installation.package(TOOLS["Arkwell"][1]), 3000)  # the install screen lasts a while
    started = start(listener, installation, user)
    if not started:
        return
    _, frame = started
    since = time.monotonic()
    key(listener, "shift+Tab")  # round to the last control, "Install 7"
    on_install = atspi.focused(frame)
    tap.check("Shift+Tab from the heading reaches Install", on_install and on_install.name == "Install 7",
              repr(on_install))
    key(listener, "Return")
    said = listener.wait_said(lambda texts: any(OUTCOME_WITH_ISSUES in t for t in texts), 90, since) or \
        listener.said(since)
    steps = [f"Installing {name}, {i + 1} of 7" for i, name in enumerate(NAMES)]
    tap.check("each step is said", said_in_order(said, steps), repr(said))
    tap.check("the failure is said after its step",
              said_in_order(said, ["Installing Pellam, 5 of 7", "Pellam could not be installed",
                                   "Installing Sorvane, 6 of 7"]), repr(said))
    tap.check("the outcome and the summary's alert are said",
              "Finished with issues. 6 tools installed." in said and
              any(t.startswith("1 tool could not be installed. Pellam.") for t in said), repr(said))
    done = focus_in(frame, predicate=lambda n: n.role == "heading" and n.name != "Installing…")
    tap.check("the summary's heading has the focus, alive and named",
              done and done.name == "Finished with issues" and atspi.alive(done.acc), repr(done))
    # Read as each focus event came: the object was alive then and had that name.
    moves = listener.focus_names(since)
    tap.check("each new screen moved the focus once, to its heading, alive and named",
              [m for m in moves if m[0] != "push button"] == [("heading", "Installing…"), ("heading", "Finished with issues")],
              repr(moves))


def splash_wait(listener, installation, user):
    """Another installer holds the install lock while the splash updates a tool: the splash
    says that it waits and that the pass did not finish; its bar is named, with no value."""
    screens.installed_copy(user, "Tinctor", "1.0.0")  # the update pass has something to do
    holder = sandbox.StoppedHolder(user)
    if not tap.check("a stopped process holds the install lock", holder.held):
        return
    try:
        since = time.monotonic()
        d.Program(installation, user, **d.OFFLINE, PENRIFT_LOCK_WAIT_MS="2500")
        app = atspi.application()
        said = listener.wait_said(lambda texts: any(WAITING in t for t in texts), 30, since)
        tap.check("the splash says it waits for another installer", said, repr(listener.said(since)))
        splash = app and window_holding(app, "progress bar", "Updating tools")
        bar = splash and atspi.find(splash, "progress bar", "Updating tools")
        # WebKitGTK still gives the middle of the range as the value of a bar without one.
        states = bar is not None and atspi.Node(bar).states
        tap.check("the splash's bar is named, and indeterminate while it cannot tell the share",
                  states and "indeterminate" in states, repr(states))
        said = listener.wait_said(lambda texts: any("could not be updated" in t for t in texts), 30, since)
        tap.check("the splash says the update pass did not finish", said, repr(listener.said(since)))
    finally:
        holder.end()


def install_wait(listener, installation, user):
    """Another installer takes the install lock once the main window is up: the install says
    its step, that it waits, the failure and the outcome; the summary's heading has the focus."""
    started = start(listener, installation, user, PENRIFT_LOCK_WAIT_MS="2500")
    if not started:
        return
    _, frame = started
    holder = sandbox.StoppedHolder(user)
    if not tap.check("a stopped process holds the install lock", holder.held):
        return
    try:
        since = time.monotonic()
        key(listener, "shift+Tab", "Return")
        said = listener.wait_said(lambda texts: any(OUTCOME_WITH_ISSUES in t for t in texts), 60, since) or \
            listener.said(since)
        tap.check("the install says its step, the wait, the failure and the outcome",
                  said_in_order(said, ["Installing Arkwell, 1 of 7", WAITING, "Arkwell could not be installed",
                                       "Finished with issues. 0 tools installed."]), repr(said))
        done = focus_in(frame, predicate=lambda n: n.role == "heading" and n.name != "Installing…")
        tap.check("after the wait the summary's heading has the focus",
                  done and done.name == "Finished with issues" and atspi.alive(done.acc), repr(done))
    finally:
        holder.end()


def dialog_of(frame):
    return atspi.find(frame, "dialog")


def dialog_keys(listener, frame, title, described, opener):
    """The open dialog: named and described, Tab and Shift+Tab keep the focus inside it, Escape
    closes it and gives the focus back to the opener."""
    dialog = d.wait_for(lambda: dialog_of(frame), 5, step=0.1)
    description = d.wait_for(lambda: dialog and (text := atspi.description(dialog)) != "Checking…" and text, 10, step=0.1)
    tap.check(f"{title}: a dialog named by its title and described by its text",
              dialog and dialog.get_name() == title and description and description.startswith(described),
              repr((dialog and dialog.get_name(), description)))
    stops = tab_walk(listener, frame, "shift+Tab", 3) + tab_walk(listener, frame, "Tab", 3)
    tap.check(f"{title}: Shift+Tab and Tab keep the focus inside the dialog, on named objects",
              all(n and n.name and inside(n.acc, "dialog") for n in stops), repr(stops))
    key(listener, "Escape")
    back = focus_in(frame, predicate=lambda n: n.name == opener)
    tap.check(f"{title}: Escape closes it and the focus goes back to {opener}",
              dialog_of(frame) is None and back and back.name == opener, repr(back))


def dialogs(listener, installation, user):
    """Both dialogs from the keyboard, then a removal: the focus ends on the tool's row."""
    screens.installed_copy(user, "Arkwell", "2.0.10")
    started = start(listener, installation, user)
    if not started:
        return
    _, frame = started
    focus_in(frame, predicate=lambda n: n.role == "heading")
    key(listener, "Tab", "Tab", "Tab", "Return")
    dialog_keys(listener, frame, "Not showing up? Arkwell", "Arkwell", "Not showing up? Arkwell")
    key(listener, "Tab", "Return")
    dialog_keys(listener, frame, "Remove Arkwell?", "Arkwell will be removed from your extensions folder.",
                "Remove Arkwell…")
    since = time.monotonic()
    key(listener, "Return", "Tab", "Return")  # the dialog again; past Cancel to "Remove Arkwell"
    said = listener.wait_said(lambda texts: any("removed" in t for t in texts), 15, since)
    tap.check("the removal's outcome is said", said, repr(listener.said(since)))
    key(listener, "Escape")
    row = focus_in(frame, predicate=lambda n: n.role == "check box")
    tap.check("after the removal the focus is on the tool's row, now new",
              row and box_name("Arkwell", "New").fullmatch(row.name), repr(row))


ALL = {"selection": selection, "install": install, "splash_wait": splash_wait,
       "install_wait": install_wait, "dialogs": dialogs}
