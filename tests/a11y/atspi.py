"""The program as a screen reader meets it: its accessibility tree and events on the AT-SPI bus
of this session (run.sh starts the layer in a D-Bus session of its own, whose accessibility bus
is started on first use)."""

import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

APP = "penrift-installer"
# The events a screen reader speaks from: what a page says, and where the focus goes.
EVENTS = ("object:announcement", "object:text-changed:insert", "object:state-changed:focused")


class Node:
    """One accessible object as read at one moment: role, name, states (by their nicks) and
    its object, which may have died since."""

    def __init__(self, acc):
        self.acc = acc
        self.role = acc.get_role_name()
        self.name = acc.get_name() or ""
        states = acc.get_state_set()
        self.states = {s.value_nick for s in STATES if states.contains(s)}

    def __repr__(self):
        return f"{self.role} {self.name!r}"


STATES = [Atspi.StateType(i) for i in range(int(Atspi.StateType.LAST_DEFINED))]


def alive(acc):
    """Whether the object still exists (a screen reader cannot read a destroyed one)."""
    try:
        acc.get_role_name()
        return acc.get_state_set().contains(Atspi.StateType.DEFUNCT) is False
    except GLib.Error:
        return False


class Listener:
    """Every event of EVENTS from the program, in order, as (time, type, text, what): the text
    an announcement or insertion carries; for a focus event the object's (role, name) as read
    when the event arrived, ("gone", "") when it no longer existed."""

    def __init__(self):
        self.events = []
        self.listener = Atspi.EventListener.new(self._heard)
        for kind in EVENTS:
            self.listener.register(kind)

    def _heard(self, event):
        try:
            if event.source.get_application().get_name() != APP:
                return
        except GLib.Error:
            pass  # an object already gone: kept, since a screen reader would get it too
        if event.type.startswith("object:state-changed"):
            if not event.detail1:
                return  # focus leaving an object says nothing
            what = (event.source.get_role_name(), event.source.get_name()) if alive(event.source) else ("gone", "")
            self.events.append((time.monotonic(), event.type, None, what))
            return
        text = event.any_data if isinstance(event.any_data, str) else None
        self.events.append((time.monotonic(), event.type, text, None))

    def pump(self, seconds):
        """Lets the events of `seconds` arrive."""
        end = time.monotonic() + seconds
        context = GLib.MainContext.default()
        while True:
            while context.iteration(False):
                pass
            if time.monotonic() >= end:
                return
            time.sleep(0.02)

    def said(self, since=0.0):
        """The texts announced or inserted since a moment, in order."""
        return [text for at, kind, text, _ in self.events
                if at >= since and text and not kind.startswith("object:state-changed")]

    def focus_names(self, since=0.0):
        """The (role, name) of each object the focus moved to since a moment."""
        return [what for at, kind, _, what in self.events
                if at >= since and kind.startswith("object:state-changed")]

    def wait_said(self, predicate, timeout, since=0.0):
        """The texts said since a moment, once predicate(texts) holds; None after timeout."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.pump(0.1)
            texts = self.said(since)
            if predicate(texts):
                return texts
        return None

    def stop(self):
        for kind in EVENTS:
            self.listener.deregister(kind)


def application(timeout=30):
    """The program's application object on the bus, once it is there."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_name() == APP:
                    return app
            except GLib.Error:
                pass
        time.sleep(0.2)
    return None


def children(acc):
    try:
        return [c for c in (acc.get_child_at_index(i) for i in range(acc.get_child_count())) if c]
    except GLib.Error:
        return []


def frame(app, title):
    """The window of that title (its frame), or None."""
    for child in children(app):
        try:
            if child.get_name() == title:
                return child
        except GLib.Error:
            pass
    return None


def walk(acc):
    """The object and everything below it, depth first in reading order."""
    yield acc
    for child in children(acc):
        yield from walk(child)


def find(root, role, name=None):
    """The first object below root of that role (and name), or None."""
    for acc in walk(root):
        try:
            if acc.get_role_name() == role and (name is None or acc.get_name() == name):
                return acc
        except GLib.Error:
            pass
    return None


def focusable(root):
    """Every object below root that can take the focus and is visible (also when scrolled out
    of view), as a Node."""
    found = []
    for acc in walk(root):
        try:
            states = acc.get_state_set()
            if states.contains(Atspi.StateType.FOCUSABLE) and states.contains(Atspi.StateType.VISIBLE):
                found.append(Node(acc))
        except GLib.Error:
            pass
    return found


def focused(root):
    """The deepest showing object below root that has the focus, as a Node, or None."""
    found = None
    for acc in walk(root):
        try:
            if acc.get_state_set().contains(Atspi.StateType.FOCUSED):
                found = acc
        except GLib.Error:
            pass
    return Node(found) if found is not None else None


def description(acc):
    try:
        return acc.get_description() or ""
    except GLib.Error:
        return ""


def value(acc):
    """The current value of an object with a value (a progress bar), or None."""
    try:
        iface = acc.get_value_iface()
        return None if iface is None else iface.get_current_value()
    except GLib.Error:
        return None
