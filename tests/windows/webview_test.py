#!/usr/bin/env python3
"""The shipping penrift-installer.exe with its windows, under Wine, through a scripted web view:
the stand-in WebView2Loader.dll plays the runtime (it serves every navigation and resource
request through the program's own handler, shows the scripts the program runs in a page, and
paints a plain colour where the page would be), and this test plays the pages, sending what
the bridge script sends. A user profile of its own, the packages in resources\\zxp.

- start-up: each page served as the runtime would read it (status, type, the content security
  policy), the bridge among its document-creation scripts; the splash shown on top without a
  taskbar button, the main window hidden;
- requests and navigations: the private origin served and allowed, an unknown path not found,
  another origin never served and never navigated to;
- the update pass through the bridge (scan_and_update), its events in both windows, then the
  hand-over: the main window shown and given the focus, the splash closed;
- each command and check_tools/remove_tool answered as penrift-invoke answers them, an unknown
  command and wrong arguments with the texts of the command interface; install_tool installs
  into the user's %APPDATA%\\Adobe\\CEP\\extensions and sets the debug-mode values;
- messages from a frame or from another origin unanswered;
- the window operations on the real window, and closing the main window ends with status 0;
- the main page's report of its maximise control makes it the window's maximise button (a
  malformed one refused): the hit test, the hover told to the page, a click that maximises;
- a runtime with non-client regions takes the main page's drag regions as its title bar;
- a web view that keeps failing ends the program with status 1, saying why; the session's end
  ends it with status 0.

    webview_test.py WINE_SH WINEPREFIX INSTALLER_EXE INVOKE_EXE STANDIN_DLL PACKAGE_FOLDER
                    PAGES_FOLDER

Prints a TAP line per check: "ok - name" or "not ok - name: why".
"""

from __future__ import annotations

import json
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile
from pathlib import Path

from penrift_tests import tap
from penrift_tests.tap import check
from penrift_tests.wine_prefix import WinePrefix

SHELL_FOLDERS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
USER = "Ilse Brandt"
POLICY = ("default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
          "script-src 'self'; connect-src 'self' https://penrift.example")
ORIGIN = "penrift://app"
PREFIX_LINE = "error while running Penrift Installer: "

wine_sh = str(Path(sys.argv[1]).resolve())
prefix, installer_exe, invoke_exe, standin_dll, shipped, pages = (Path(a).resolve()
                                                                  for a in sys.argv[2:8])
drive_c = prefix / "drive_c"
place = drive_c / "penrift-webview"
channel = place / "channel"
roaming = drive_c / "users" / USER / "AppData" / "Roaming"
local = drive_c / "users" / USER / "AppData" / "Local"
extensions = roaming / "Adobe" / "CEP" / "extensions"
log = local / "Penrift" / "installer.log"


windows = WinePrefix(wine_sh, prefix)
windows_path, wine, reg = windows.windows_path, windows.run, windows.reg


def invoke(command: str, args: dict | None = None) -> dict:
    """penrift-invoke's outcome for the command, on the same profile and packages."""
    line = [windows_path(place / "penrift-invoke.exe"), "--resource-dir", windows_path(place),
            command, *([json.dumps(args)] if args is not None else [])]
    out = wine(*line).stdout.decode("utf-8", "replace").splitlines()
    documents = [json.loads(text) for text in out if text.strip()]
    return documents[-1] if documents else {"crash": out}


def manifest_of(zxp: Path) -> str:
    with zipfile.ZipFile(zxp) as archive:
        return archive.read("CSXS/manifest.xml").decode("utf-8")


def attribute(text: str, name: str) -> str:
    return re.search(name + r'="([^"]*)"', text).group(1)


def set_up() -> None:
    shutil.rmtree(place, ignore_errors=True)
    shutil.rmtree(drive_c / "users" / USER, ignore_errors=True)
    (place / "resources").mkdir(parents=True)
    shutil.copytree(shipped, place / "resources" / "zxp")
    shutil.copy(installer_exe, place / "penrift-installer.exe")
    shutil.copy(invoke_exe, place / "penrift-invoke.exe")
    shutil.copy(standin_dll, place / "WebView2Loader.dll")
    roaming.mkdir(parents=True)
    local.mkdir(parents=True)
    reg("add", SHELL_FOLDERS, "/v", "AppData", "/t", "REG_EXPAND_SZ", "/d", windows_path(roaming),
        "/f")
    reg("add", SHELL_FOLDERS, "/v", "Local AppData", "/t", "REG_EXPAND_SZ", "/d",
        windows_path(local), "/f")
    reg("delete", r"HKCU\Software\Adobe", "/f")


def tear_down() -> None:
    reg("delete", SHELL_FOLDERS, "/v", "AppData", "/f")
    reg("delete", SHELL_FOLDERS, "/v", "Local AppData", "/f")
    reg("delete", r"HKCU\Software\Adobe", "/f")
    shutil.rmtree(place, ignore_errors=True)
    shutil.rmtree(drive_c / "users" / USER, ignore_errors=True)


REPLY = re.compile(r"shell\.__reply\((\d+), (true|false), (.*)\)", re.S)


class Program:
    """penrift-installer.exe running with the scripted web view; this side plays its pages."""

    def __init__(self, **settings: str) -> None:
        shutil.rmtree(channel, ignore_errors=True)
        (channel / "inbox").mkdir(parents=True)
        self.next_id = 0
        env = dict(os.environ, PENRIFT_STANDIN_WEBVIEW2="scripted",
                   PENRIFT_STANDIN_CHANNEL=windows_path(channel), **settings)
        self.process = subprocess.Popen(
            [wine_sh, str(prefix), windows_path(place / "penrift-installer.exe")], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, encoding="utf-8",
            errors="replace")

    def events(self) -> list[dict]:
        path = channel / "events.jsonl"
        if not path.exists():
            return []
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        return [json.loads(line) for line in lines if line.strip()]

    def wait_for(self, found, timeout: float = 30.0):
        """The first event since start for which `found` is true, or None."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for event in self.events():
                if found(event):
                    return event
            if self.process.poll() is not None:
                return None
            time.sleep(0.05)
        return None

    def ask(self, request: dict, timeout: float = 30.0) -> dict | None:
        """Sends a request to the stand-in and returns its answer."""
        self.next_id += 1
        request = dict(request, id=self.next_id)
        temporary = channel / f"{self.next_id:06}.tmp"
        temporary.write_text(json.dumps(request), encoding="utf-8")
        temporary.rename(channel / "inbox" / f"{self.next_id:06}.json")
        return self.wait_for(lambda e: e.get("kind") == request["do"] and e.get("id") == self.next_id,
                             timeout)

    def post(self, page: str, message: dict, source: str | None = None, frame: bool = False) -> int:
        """Posts what the bridge of `page` posts; returns the message's id."""
        self.next_id += 1
        message = dict(message, id=self.next_id + 100000)
        self.ask({"do": "post", "page": page, "text": json.dumps(message),
                  "source": source or f"{ORIGIN}/{page}", "frame": frame})
        return message["id"]

    def reply(self, page: str, message_id: int, timeout: float = 60.0) -> tuple[bool, object] | None:
        prefix = f"shell.__reply({message_id}, "
        event = self.wait_for(lambda e: e.get("kind") == "script" and e.get("page") == page
                              and e["text"].startswith(prefix), timeout)
        if event is None:
            return None
        match = REPLY.fullmatch(event["text"])
        return match.group(2) == "true", json.loads(match.group(3))

    def call(self, page: str, command: str, args: dict | None = None) -> tuple[bool, object] | None:
        message = {"kind": "invoke", "cmd": command}
        if args is not None:
            message["args"] = args
        return self.reply(page, self.post(page, message))

    def window_op(self, page: str, op: str) -> tuple[bool, object] | None:
        return self.reply(page, self.post(page, {"kind": "window", "op": op}))

    def state(self, page: str) -> dict:
        return self.ask({"do": "state", "page": page}) or {}

    def end(self, timeout: float = 60.0) -> tuple[int, str]:
        try:
            _, err = self.process.communicate(timeout=timeout)
            return self.process.returncode, err
        except subprocess.TimeoutExpired:
            # The program itself, not only Wine's starter: the next case must not find it.
            wine("taskkill", "/f", "/im", "penrift-installer.exe")
            self.process.kill()
            _, err = self.process.communicate()
            return -1, err + " (did not end)"


def as_invoke(answer: tuple[bool, object] | None) -> dict | None:
    """A bridge answer in penrift-invoke's form."""
    if answer is None:
        return None
    return {"ok": answer[1]} if answer[0] else {"err": answer[1]}


def headers_of(response: dict) -> dict[str, str]:
    pairs = [line.split(": ", 1) for line in response.get("headers", "").split("\r\n") if line]
    return {name.lower(): value for name, value in pairs}


def old_copy(zxp: Path) -> str:
    """An older installed copy of the package's tool; returns its bundle id."""
    text = manifest_of(zxp)
    bundle = attribute(text, "ExtensionBundleId")
    folder = extensions / bundle / "CSXS"
    shutil.rmtree(folder.parent, ignore_errors=True)
    folder.mkdir(parents=True)
    version = attribute(text, "ExtensionBundleVersion")
    (folder / "manifest.xml").write_text(
        text.replace(f'ExtensionBundleVersion="{version}"', 'ExtensionBundleVersion="0.0.1"'),
        encoding="utf-8")
    return bundle


def test_start(program: Program) -> None:
    for page in ("splash.html", "index.html"):
        loaded = program.wait_for(lambda e: e.get("kind") == "loaded" and e.get("page") == page)
        document = (loaded or {}).get("document", {})
        headers = headers_of(document)
        check(f"{page} is served through the program's handler as the runtime reads it",
              document.get("status") == 200 and headers.get("content-type", "").startswith("text/html")
              and headers.get("content-security-policy") == POLICY
              and document.get("body") == (pages / page).read_text(encoding="utf-8"),
              f"{document.get('status')} {headers}")
        bridge = "".join((loaded or {}).get("bridge", []))
        check(f"{page}: the bridge runs at document start in the program's own top frame only",
              "window.top === window" in bridge and f'window.location.origin === "{ORIGIN}"' in bridge
              and '"shell"' in bridge, bridge[:200])
        check(f"{page}: a runtime without non-client regions keeps the bridge's own dragging",
              "app-region" not in bridge)
    splash, main = program.state("splash.html"), program.state("index.html")
    check("at start the splash is shown on top without a taskbar button, the main window hidden",
          splash.get("visible") and splash.get("topmost") and not splash.get("taskbar")
          and main.get("exists") and not main.get("visible"), f"{splash} {main}")
    for name, state in (("splash", splash), ("main window", main)):
        window, client = state.get("window", [0] * 4), state.get("client", [1] * 4)
        check(f"the {name}'s page reaches the top of the window: no caption strip",
              client[1] == window[1], f"window {window}, page {client}")


def test_requests(program: Program) -> None:
    cases = [
        ("/main.js", 200, "text/javascript"),
        ("/styles.css", 200, "text/css"),
        ("/splash.js", 200, "text/javascript"),
        ("/nope.html", 404, None),
    ]
    for path, status, kind in cases:
        answer = program.ask({"do": "request", "page": "index.html", "url": ORIGIN + path}) or {}
        headers = headers_of(answer)
        check(f"a request for {path} is answered {status}",
              answer.get("served") and answer.get("status") == status
              and (kind is None or headers.get("content-type", "").startswith(kind))
              and headers.get("content-security-policy") == POLICY, f"{answer}")
    other = program.ask({"do": "request", "page": "index.html", "url": "https://evil.example/index.html"})
    check("a request to another origin never reaches the program's handler",
          other is not None and other.get("served") is False, f"{other}")
    for url, frame, allowed in ((f"{ORIGIN}/index.html", False, True),
                                ("https://evil.example/", False, False),
                                ("https://evil.example/", True, False),
                                (f"{ORIGIN}/splash.html", True, True)):
        answer = program.ask({"do": "navigate", "page": "index.html", "url": url, "frame": frame})
        check(f"a {'frame' if frame else 'page'} navigation to {url} is "
              f"{'allowed' if allowed else 'refused'}",
              answer is not None and answer.get("allowed") is allowed, f"{answer}")


def test_update_pass_and_hand_over(program: Program, updated: str, zxp: Path) -> None:
    answer = program.call("splash.html", "scan_and_update")
    records = answer[1] if answer and answer[0] else None
    check("scan_and_update through the bridge replaces the older copy",
          isinstance(records, list) and [r.get("bundle_id") for r in records] == [updated],
          f"{answer}")
    for page in ("splash.html", "index.html"):
        event = program.wait_for(lambda e: e.get("kind") == "script" and e.get("page") == page
                                 and e["text"].startswith('shell.__emit("splash:progress", '))
        check(f"the pass's events reach {page}", event is not None)
    old_copy(zxp)
    check("scan_and_update answers as penrift-invoke does", invoke("scan_and_update") == as_invoke(answer),
          f"{invoke('scan_and_update')} {answer}")

    # Its answer goes to the splash, which is gone by then.
    program.post("splash.html", {"kind": "invoke", "cmd": "finish_splash"})
    closed = program.wait_for(lambda e: e.get("kind") == "closed" and e.get("page") == "splash.html")
    main, splash = program.state("index.html"), program.state("splash.html")
    check("the hand-over shows the main window, with a taskbar button, and closes the splash",
          closed is not None and main.get("visible") and main.get("taskbar")
          and not splash.get("exists"), f"{main} {splash}")
    focused = program.wait_for(lambda e: e.get("kind") == "focus" and e.get("page") == "index.html")
    check("the hand-over moves the focus into the main window's web view", focused is not None)


def test_commands(program: Program, tool: Path) -> None:
    resource = tool.name
    for command, args in (("list_tools", {}), ("app_version", None), ("detect_hosts", {}),
                          ("check_tools", {}), ("check_tools", {"resource": resource}),
                          ("open_external", {"url": "http://penrift.example/"}),
                          ("install_tool", {}), ("install_tool", {"resource": 5}),
                          ("install_tool", {"resource": "../x.zxp"}), ("remove_tool", {}),
                          ("List_tools", {})):
        through_bridge = as_invoke(program.call("index.html", command, args))
        check(f"{command} {json.dumps(args)} answers through the bridge as penrift-invoke does",
              through_bridge is not None and through_bridge == invoke(command, args),
              f"{through_bridge} {invoke(command, args)}")
    texts = [
        ("nope", {}, "Command nope not found"),
        ("install_tool", {}, "invalid args `resource` for command `install_tool`: "
                             "command install_tool missing required key resource"),
        ("install_tool", {"resource": 5}, "invalid args `resource` for command `install_tool`: "
                                          "type must be string, but is number"),
        ("open_external", {}, "invalid args `url` for command `open_external`: "
                              "command open_external missing required key url"),
    ]
    for command, args, text in texts:
        answer = program.call("index.html", command, args)
        check(f"{command} {json.dumps(args)} is refused with the interface's text",
              answer == (False, text), f"{answer}")

    bundle = attribute(manifest_of(tool), "ExtensionBundleId")
    answer = program.call("index.html", "install_tool", {"resource": resource})
    manifest = extensions / bundle / "CSXS" / "manifest.xml"
    check("install_tool through the bridge installs into %APPDATA%\\Adobe\\CEP\\extensions",
          answer == (True, None) and manifest.is_file()
          and manifest.read_bytes() == manifest_of(tool).encode("utf-8"), f"{answer}")
    values = [reg("query", rf"HKCU\Software\Adobe\CSXS.{n}", "/v", "PlayerDebugMode") for n in range(9, 17)]
    check("install_tool through the bridge sets PlayerDebugMode for CSXS.9 to CSXS.16",
          all(re.search(r"PlayerDebugMode\s+REG_SZ\s+1\s*$", v.strip()) for v in values), f"{values}")
    check("install_tool answers as penrift-invoke does",
          invoke("install_tool", {"resource": resource}) == {"ok": None})
    removed = as_invoke(program.call("index.html", "remove_tool", {"resource": resource}))
    gone = not (extensions / bundle).exists()
    invoke("install_tool", {"resource": resource})
    check("remove_tool through the bridge removes the copy and answers as penrift-invoke does",
          gone and removed == invoke("remove_tool", {"resource": resource}), f"{removed}")


def test_ignored_messages(program: Program) -> None:
    message = {"kind": "invoke", "cmd": "app_version"}
    foreign = program.post("index.html", message, source="https://evil.example/index.html")
    framed = program.post("index.html", message, frame=True)
    lookalike = program.post("index.html", message, source="penrift://app.evil/index.html")
    # Answered in order: once a later call is answered, the earlier ones never will be.
    later = program.call("index.html", "app_version")
    for name, message_id in (("another origin", foreign), ("a frame", framed),
                             ("a look-alike origin", lookalike)):
        check(f"a page message from {name} is ignored",
              later is not None and program.reply("index.html", message_id, timeout=0.5) is None)


HTCLIENT, HTMAXBUTTON, HTTRANSPARENT = 1, 9, -1


def test_maximize_button(program: Program) -> None:
    state = program.state("index.html")
    left, top, right, bottom = state.get("client", [0, 0, 0, 0])
    scale = state.get("dpi", 96) / 96
    rect = {"x": (right - left) / scale - 92, "y": 0, "width": 46, "height": 38}
    middle = {"x": round((rect["x"] + 23) * scale), "y": round(19 * scale)}

    def pointer(act: str = "none", at: dict = middle) -> dict:
        answer = program.ask({"do": "pointer", "page": "index.html", "act": act, **at}) or {}
        return {key: answer[key] for key in ("hit", "child") if key in answer}

    before = pointer()
    answer = program.reply("index.html", program.post("index.html", {
        "kind": "window", "op": "maximize_button", "rect": rect}))
    after = pointer()
    check("the main page's maximise control becomes the window's maximise button",
          before.get("hit") == HTCLIENT and answer == (True, None)
          and after == {"hit": HTMAXBUTTON, "child": HTTRANSPARENT}, f"{before} {answer} {after}")
    for name, bad in (("a negative width", dict(rect, width=-46)),
                      ("a text for a number", dict(rect, x=str(rect["x"]))),
                      ("no height", {k: v for k, v in rect.items() if k != "height"})):
        answer = program.reply("index.html", program.post("index.html", {
            "kind": "window", "op": "maximize_button", "rect": bad}))
        check(f"a maximise control's rectangle with {name} is refused and changes nothing",
              answer == (False, "invalid rectangle") and pointer().get("hit") == HTMAXBUTTON,
              f"{answer}")
    pointer("move")
    hover = program.wait_for(lambda e: e.get("kind") == "script" and e.get("page") == "index.html"
                             and e["text"] == 'shell.__emit("window:maximize-hover", true)',
                             timeout=10)
    check("the pointer on the control is told to the page", hover is not None)
    pointer("click")
    zoomed = program.state("index.html").get("zoomed")
    pointer("click")
    check("a click on the control maximises the window and another restores it",
          zoomed is True and program.state("index.html").get("zoomed") is False)


def test_window_operations(program: Program) -> None:
    steps = [
        ("maximize", lambda s: s.get("zoomed") and not s.get("iconic")),
        ("unmaximize", lambda s: not s.get("zoomed") and s.get("visible")),
        ("toggle_maximize", lambda s: s.get("zoomed")),
        ("toggle_maximize", lambda s: not s.get("zoomed")),
        # Without a press in the page, dragging does nothing.
        ("start_dragging", lambda s: s.get("visible") and not s.get("zoomed")),
        ("minimize", lambda s: s.get("iconic")),
    ]
    for op, holds in steps:
        answer = program.window_op("index.html", op)
        time.sleep(0.2)
        state = program.state("index.html")
        check(f"{op} from the page changes the real window", answer == (True, None) and holds(state),
              f"{answer} {state}")
    focused = sum(1 for e in program.events() if e == {"kind": "focus", "page": "index.html"})
    program.ask({"do": "restore", "page": "index.html"})
    restored = program.wait_for(lambda e: e == {"kind": "focus", "page": "index.html"}
                                and sum(1 for f in program.events()
                                        if f == {"kind": "focus", "page": "index.html"}) > focused,
                                timeout=10)
    check("restored from the task bar, the main window moves the focus into its web view",
          restored is not None and not program.state("index.html").get("iconic"))
    answer = program.window_op("index.html", "show")
    check("a window operation the pages may not use is refused",
          answer == (False, "window operation show is not allowed"), f"{answer}")
    program.window_op("index.html", "close")
    status, err = program.end()
    check("closing the main window from its page ends the program with status 0",
          status == 0 and not err.strip(), f"exit {status}: {err!r}")


def test_failing_web_view() -> None:
    program = Program()
    program.wait_for(lambda e: e.get("kind") == "loaded" and e.get("page") == "index.html")
    before = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
    for _ in range(4):
        program.ask({"do": "fail", "page": "splash.html", "how": "renderer-exited"}, timeout=10)
    reloads = sum(1 for e in program.events() if e.get("kind") == "reload")
    status, err = program.end()
    said = err.strip().splitlines()
    text = PREFIX_LINE + "the page's renderer process ended again after 3 restarts within 60 s"
    check("a renderer that keeps ending is reloaded 3 times, then the program ends, saying why",
          reloads == 3 and status == 1 and said == [text], f"{reloads} reloads, exit {status}: {err!r}")
    after = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
    new = after[len(before):]
    check("a web view that keeps failing: the reason is in installer.log",
          len(new) == 1 and new[0].split("\t")[1:] == ["start", "", text[len(PREFIX_LINE):]], f"{new}")


def test_non_client_regions() -> None:
    """A runtime with non-client regions: the main page's drag regions become the system's
    title bar (dragging, snapping, the window menu); the splash, which must not maximise on a
    double click, keeps the bridge's own dragging."""
    program = Program(PENRIFT_STANDIN_NON_CLIENT="1")
    scripts = {}
    for page in ("splash.html", "index.html"):
        loaded = program.wait_for(lambda e: e.get("kind") == "loaded" and e.get("page") == page)
        scripts[page] = "".join((loaded or {}).get("bridge", []))
    program.ask({"do": "end-session"})
    program.end()
    check("with non-client regions the main page's drag regions are app-region: drag",
          "[data-drag-region] { app-region: drag; }" in scripts["index.html"]
          and "app-region: no-drag" in scripts["index.html"], scripts["index.html"][-400:])
    check("with non-client regions the splash keeps the bridge's own dragging",
          scripts["splash.html"] != "" and "app-region" not in scripts["splash.html"])


def test_session_end() -> None:
    program = Program()
    program.wait_for(lambda e: e.get("kind") == "loaded" and e.get("page") == "index.html")
    answer = program.ask({"do": "end-session"})
    status, err = program.end()
    check("the session's end lets it go and ends the program with status 0",
          answer is not None and answer.get("query") == [1, 1] and status == 0,
          f"{answer} exit {status}: {err!r}")


def main() -> int:
    set_up()
    try:
        packages = sorted((place / "resources" / "zxp").glob("*.zxp"))
        updated = old_copy(packages[0])
        program = Program()
        try:
            test_start(program)
            test_requests(program)
            test_update_pass_and_hand_over(program, updated, packages[0])
            test_commands(program, packages[1])
            test_ignored_messages(program)
            test_maximize_button(program)
            test_window_operations(program)
        finally:
            if program.process.poll() is None:
                program.end(timeout=0)
        test_failing_web_view()
        test_non_client_regions()
        test_session_end()
    finally:
        tear_down()
    return tap.status()


if __name__ == "__main__":
    sys.exit(main())
