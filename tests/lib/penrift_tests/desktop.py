"""The desktop as a user meets it, seen from outside the program: an X server of its own, the
program's windows through it, the pointer and keyboard through xdotool, what is on screen
through screenshots and OCR."""

import ctypes
import ctypes.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

from penrift_tests import tap
from penrift_tests.sandbox import BUILD_BIN, ROOT, Installation, User

SHOTS = os.environ.get("E2E_SHOTS", os.path.join(ROOT, "build", "e2e"))
# For Program(..., **OFFLINE): a proxy on a closed local port, so that the main page's update
# check stays on this machine.
OFFLINE = {"https_proxy": "http://127.0.0.1:9", "http_proxy": "http://127.0.0.1:9"}


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def wait_for(predicate, timeout, step=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return None


class Display:
    """An X server of its own (Xvfb), the display of everything this process starts from then
    on; stop() goes back to the display before it. -noreset: otherwise the server resets
    whenever its last client leaves (a one-shot xprop, say), and a program connecting at that
    moment has its connection closed and "cannot open display"."""

    def __init__(self, width=1280, height=1024):
        self.previous = os.environ.get("DISPLAY")
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as stream:
            number = stream.readline().strip()
        if not number:
            self.xvfb.wait()
            raise RuntimeError("Xvfb did not start")
        os.environ["DISPLAY"] = ":" + number

    def stop(self):
        self.xvfb.terminate()
        self.xvfb.wait()
        if self.previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.previous


class Screen(Display):
    """A Display with a window manager (Openbox), as a desktop has one."""

    def __init__(self, width=1280, height=1024):
        super().__init__(width, height)
        self.home = tempfile.mkdtemp(prefix="penrift-e2e-screen-")
        self.wm = subprocess.Popen(["openbox"], env=dict(os.environ, HOME=self.home),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.managed = wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout, 10)

    def stop(self):
        self.wm.terminate()
        self.wm.wait()
        super().stop()
        shutil.rmtree(self.home, ignore_errors=True)


class Program:
    running = []

    def __init__(self, installation, user, **env):
        """env: variables set for this start only; the display is always the current one."""
        Program.running.append(self)
        self.started = time.monotonic()
        # Standard error goes to a file: a pipe nobody reads would stall the program once full.
        self.error_file = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([os.path.join(installation.folder, "penrift-installer")],
                                        env=dict(user.env, DISPLAY=os.environ["DISPLAY"], **env),
                                        stderr=self.error_file)

    def error_text(self):
        """What the program has written to standard error so far."""
        self.error_file.seek(0)
        return self.error_file.read()

    def elapsed_ms(self):
        return (time.monotonic() - self.started) * 1000

    def windows(self):
        """The program's windows by role. A search can fail while one of its windows is being
        destroyed (the splash at the hand-over), so a failed search of a running program is
        made again, twice at most."""
        for attempt in range(3):
            try:
                ids = run("xdotool", "search", "--pid", str(self.process.pid)).split()
                break
            except subprocess.CalledProcessError:
                if attempt == 2 or self.process.poll() is not None:
                    return {}
                time.sleep(0.02)
        found = {}
        for wid in ids:
            role = subprocess.run(["xprop", "-id", wid, "WM_WINDOW_ROLE"], capture_output=True,
                                  text=True).stdout
            if '"' in role:
                found[role.split('"')[1]] = wid
        return found

    def mapped(self, role):
        wid = self.windows().get(role)
        if wid and "IsViewable" in subprocess.run(["xwininfo", "-id", wid], capture_output=True,
                                                  text=True).stdout:
            return wid
        return None

    def appears(self, role, timeout):
        """The window with this role once it is mapped; None, reported as the failed case
        "the ROLE window appears", when it is not mapped within timeout seconds."""
        wid = wait_for(lambda: self.mapped(role), timeout)
        if not wid:
            tap.check(f"the {role} window appears", False)
        return wid

    def wait_exit(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def geometry(wid):
    info = run("xwininfo", "-id", wid)
    value = lambda key: int(info.split(key)[1].split()[0])
    return (value("Absolute upper-left X:"), value("Absolute upper-left Y:"),
            value("Width:"), value("Height:"))


def screen_size():
    info = run("xwininfo", "-root")
    return int(info.split("Width:")[1].split()[0]), int(info.split("Height:")[1].split()[0])


def centred(wid):
    x, y, w, h = geometry(wid)
    sw, sh = screen_size()
    return abs((sw - w) // 2 - x) <= 1 and abs((sh - h) // 2 - y) <= 1


def net_wm_state(wid):
    """The window's _NET_WM_STATE as xprop prints it (above, skip taskbar, ...)."""
    return subprocess.run(["xprop", "-id", wid, "_NET_WM_STATE"], capture_output=True, text=True).stdout


def size_hints(wid):
    """The window's WM_NORMAL_HINTS as xprop prints it ("minimum size: W by H", ...)."""
    return subprocess.run(["xprop", "-id", wid, "WM_NORMAL_HINTS"], capture_output=True, text=True).stdout


def focused():
    """The window that has the keyboard focus, as xdotool names windows."""
    return run("xdotool", "getwindowfocus").strip()


def painted(wid):
    """Whether the window shows more than one flat colour yet (the web view has painted)."""
    x, y, w, h = geometry(wid)
    shot = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "png:-"],
                          capture_output=True).stdout
    spread = subprocess.run(["convert", "-", "-format", "%[fx:standard_deviation]", "info:"],
                            input=shot, capture_output=True).stdout
    try:
        return float(spread) > 0.01
    except ValueError:
        return False


def pixel(wid, x, y):
    """The colour at a point of a window, as (r, g, b)."""
    wx, wy, _, _ = geometry(wid)
    text = run("import", "-window", "root", "-crop", f"1x1+{wx + x}+{wy + y}", "-depth", "8", "txt:-")
    hex_colour = text.strip().splitlines()[-1].split("#")[1][:6]
    return tuple(int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))


def screenshot(name):
    os.makedirs(SHOTS, exist_ok=True)
    path = os.path.join(SHOTS, name)
    run("import", "-window", "root", path)
    return path


def keys(*names):
    """Keys typed into the focused window, a short pause after each as a person would."""
    for name in names:
        run("xdotool", "key", name)
        time.sleep(0.05)


def scroll_down(wid, x, y, clicks):
    run("xdotool", "mousemove", "--window", wid, str(x), str(y), "click", "--repeat", str(clicks), "5")


def screen_words(wid, shot=None):
    """The words OCR reads in the window, each (text, left, top) in window pixels: on the
    screen, or in a screenshot of it taken earlier."""
    x, y, w, h = geometry(wid)
    source = ["convert", shot] if shot else ["import", "-window", "root"]
    with tempfile.TemporaryDirectory() as tmp:
        crop = os.path.join(tmp, "screen.png")
        run(*source, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-resize", "200%", "-colorspace",
            "Gray", crop)
        tsv = run("tesseract", crop, "-", "--psm", "11", "tsv")
    words = []
    for line in tsv.splitlines()[1:]:
        cols = line.split("\t")
        if len(cols) == 12 and cols[11].strip() and float(cols[10]) > 30:
            words.append((cols[11].strip(), int(cols[6]) // 2, int(cols[7]) // 2))
    return words


def corner_text(wid, left, top):
    """The text OCR reads in the window's bottom right corner, from the fractions left of its
    width and top of its height on (a block of text, such as a row of buttons)."""
    x, y, w, h = geometry(wid)
    cx, cy = int(w * left), int(h * top)
    with tempfile.TemporaryDirectory() as tmp:
        shot = os.path.join(tmp, "corner.png")
        run("import", "-window", "root", "-crop", f"{w - cx}x{h - cy}+{x + cx}+{y + cy}", "+repage",
            "-resize", "300%", "-colorspace", "Gray", shot)
        return " ".join(run("tesseract", shot, "-", "--psm", "6").split())


def screen_text(wid):
    return " ".join(word for word, _, _ in screen_words(wid))


def runner_start(arguments, known, display=Display):
    """A layer runner's start: the names asked for (all of `known` when none) and an X server
    of the kind given for them; or, reported, the exit status when a name is unknown (2), the
    program was not built or the server does not start (1)."""
    names = arguments or list(known)
    unknown = [n for n in names if n not in known]
    if unknown:
        print(f"unknown: {' '.join(unknown)}; the names: {' '.join(known)}", file=sys.stderr)
        return 2
    program = os.path.join(BUILD_BIN, "penrift-installer")
    if not os.access(program, os.X_OK):
        tap.check(f"{program} was built", False)
        return 1
    try:
        return names, display()
    except RuntimeError as error:
        tap.check("Xvfb starts", False, str(error))
        return 1


def run_scenario(body):
    """Runs body(installation, user) with a fresh copy of the program and a fresh account,
    removes what it started and made, and exits 0 only when every check passed."""
    installation, user = Installation(), User()
    try:
        code = body(installation, user)
    finally:
        for program in Program.running:
            program.stop()
        installation.remove()
        user.remove()
    sys.exit(1 if code or tap.failures else 0)


_CLIENT_MESSAGE = 33


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(wid) -> None:
    """Asks an X window to close, exactly as a window manager does when the user closes it:
    a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW."""
    window = int(wid, 0) if isinstance(wid, str) else wid
    x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_Event)]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the display " + os.environ.get("DISPLAY", ""))
    event = _Event()
    event.xclient.type = _CLIENT_MESSAGE
    event.xclient.window = window
    event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)
