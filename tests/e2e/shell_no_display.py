"""Without a display the program says why it cannot run and fails."""

import os
import subprocess

from penrift_tests import sandbox, tap


def main():
    program = os.path.join(sandbox.BUILD_BIN, "penrift-installer")
    for display in ("", ":404"):
        env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
        env["DISPLAY"] = display
        done = subprocess.run([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                              text=True, timeout=30)
        message = done.stderr.rstrip("\n")
        expected = "error while running Penrift Installer: cannot open display" + (f" {display}" if display else "")
        tap.check(f"without display '{display}' the program explains", message == expected,
                  f"got '{message}', expected '{expected}'")
        tap.check(f"without display '{display}' the program fails", done.returncode != 0)
    return tap.status()


if __name__ == "__main__":
    raise SystemExit(main())
