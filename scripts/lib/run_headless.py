"""Starts build/bin/penrift-installer on an Xvfb server of its own, saves screenshots of the
splash and of the main window as build/run-splash.png and build/run-main.png, then closes the
program as a user would. Exits with the program's status. Used by scripts/run.sh."""

import os
import sys
from types import SimpleNamespace

from penrift_tests import desktop as d, sandbox


def shoot(program, role):
    """The window with this role once it is mapped and painted, after its screenshot."""
    window = d.wait_for(lambda: program.mapped(role), 30)
    if not window:
        sys.exit(f"the {role} window did not appear")
    d.wait_for(lambda: d.painted(window), 10)
    d.screenshot(f"run-{role}.png")
    print(f"saved build/run-{role}.png", file=sys.stderr)
    return window


def main():
    display = d.Display()
    # The program as built, in this user's own environment.
    program = d.Program(SimpleNamespace(folder=sandbox.BUILD_BIN), SimpleNamespace(env=os.environ))
    try:
        shoot(program, "splash")
        d.close_window(shoot(program, "main"))
        status = program.wait_exit(10)
    finally:
        program.stop()
        display.stop()
        sys.stderr.write(program.error_text())
    print(f"the installer ended with status {status}", file=sys.stderr)
    return 124 if status is None else status


if __name__ == "__main__":
    sys.exit(main())
