"""The desktop as a user meets it, seen from outside the program: its windows through the X
server, the pointer and keyboard through xdotool, what is on screen through screenshots and
OCR. Also a home of its own, a copy of the installed program, and reporting as TAP lines."""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BUILD_BIN = os.path.join(ROOT, "build", "bin")
SHOTS = os.environ.get("E2E_SHOTS", os.path.join(ROOT, "build", "e2e"))
failures = 0


def check(name, ok, detail=""):
    global failures
    print(f"ok - {name}" if ok else f"not ok - {name}{': ' + detail if detail else ''}", flush=True)
    failures += 0 if ok else 1
    return ok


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


class Installation:
    """A copy of build/bin's program and packages in a folder of its own."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="penrift-e2e-install-")
        shutil.copy2(os.path.join(BUILD_BIN, "penrift-installer"), self.folder)
        shutil.copytree(os.path.join(BUILD_BIN, "resources"), os.path.join(self.folder, "resources"))
        self.packages = os.path.join(self.folder, "resources", "zxp")

    def package(self, name):
        return os.path.join(self.packages, name)

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


class User:
    """A designer's account: a fresh home with its configuration folder."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="penrift-e2e-home-")
        self.config = os.path.join(self.home, "config")
        self.extensions = os.path.join(self.config, "Adobe", "CEP", "extensions")
        self.log = os.path.join(self.home, "state", "penrift", "installer.log")
        # A session of its own too: an installer running elsewhere on this machine is not
        # this account's.
        self.runtime = os.path.join(self.home, "run")
        os.mkdir(self.runtime, 0o700)
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=self.config,
                        XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                        XDG_STATE_HOME=os.path.join(self.home, "state"),
                        XDG_RUNTIME_DIR=self.runtime)

    def registry(self, csxs):
        path = os.path.join(self.config, "penrift", "registry", "HKCU", "Software", "Adobe",
                            f"CSXS.{csxs}", "PlayerDebugMode")
        return open(path).read() if os.path.exists(path) else None

    def installed_manifest(self, bundle_id):
        path = os.path.join(self.extensions, bundle_id, "CSXS", "manifest.xml")
        return open(path, "rb").read() if os.path.exists(path) else None

    def log_entries(self, log=None):
        """The program's log as (what, tool, text) entries; an entry whose time is not a UTC
        time stamp reads ("bad time", line)."""
        log = log or self.log
        if not os.path.exists(log):
            return []
        entries = []
        for line in open(log, encoding="utf-8").read().splitlines():
            time, *fields = line.split("\t")
            ok = re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", time) and len(fields) == 3
            entries.append(tuple(fields) if ok else ("bad time", line))
        return entries

    def remove(self):
        shutil.rmtree(self.home, ignore_errors=True)


def _digest(stream):
    h = hashlib.sha256()
    for chunk in iter(lambda: stream.read(1 << 20), b""):
        h.update(chunk)
    return h.hexdigest()


def package_matches_folder(zxp, folder):
    """Whether the folder holds exactly the package's files (mimetype aside), byte for byte."""
    with zipfile.ZipFile(zxp) as z:
        expected = {n: _digest(z.open(n)) for n in z.namelist()
                    if n != "mimetype" and not n.endswith("/")}
    found = {}
    for base, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(base, f)
            with open(path, "rb") as stream:
                found[os.path.relpath(path, folder)] = _digest(stream)
    return found == expected


def invoke(installation, user, command, args=None):
    """The outcome document of penrift-invoke running one command for this installation and
    account: {"ok": value} or {"err": message}."""
    line = [os.path.join(BUILD_BIN, "penrift-invoke"), "--resource-dir", installation.folder,
            command] + ([args] if args else [])
    out = subprocess.run(line, env=user.env, capture_output=True, text=True).stdout
    return json.loads(out.splitlines()[-1])


class Screen:
    """An X server of its own with a window manager (Openbox), the display of everything this
    process starts from then on; stop() goes back to the display before it."""

    def __init__(self, width, height):
        self.previous = os.environ.get("DISPLAY")
        self.home = tempfile.mkdtemp(prefix="penrift-e2e-screen-")
        read, write = os.pipe()
        # -noreset, as in lib.sh: no reset when the last client leaves, so no start can
        # connect into one.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as stream:
            os.environ["DISPLAY"] = ":" + stream.readline().strip()
        self.wm = subprocess.Popen(["openbox"], env=dict(os.environ, HOME=self.home),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout, 10)

    def stop(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            process.wait()
        if self.previous is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.previous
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
        try:
            ids = run("xdotool", "search", "--pid", str(self.process.pid)).split()
        except subprocess.CalledProcessError:
            return {}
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
    sys.exit(1 if code or failures else 0)
