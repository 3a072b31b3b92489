"""The accessibility layer's runner: the scenarios named (every one without a name) in turn,
each with a fresh installation and account, on one Xvfb server with a window manager; see
run.sh."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))  # screens: what the pages show

import atspi  # noqa: E402
import scenarios  # noqa: E402
from penrift_tests import desktop as d, sandbox, tap  # noqa: E402


def main():
    names = sys.argv[1:] or list(scenarios.ALL)
    unknown = [n for n in names if n not in scenarios.ALL]
    if unknown:
        print(f"unknown: {' '.join(unknown)}; the names: {' '.join(scenarios.ALL)}", file=sys.stderr)
        return 2
    program = os.path.join(sandbox.BUILD_BIN, "penrift-installer")
    if not os.access(program, os.X_OK):
        tap.check(f"{program} was built", False)
        return 1
    try:
        screen = d.Screen()
    except RuntimeError as error:
        tap.check("Xvfb starts", False, str(error))
        return 1
    listener = atspi.Listener()
    try:
        for name in names:
            print(f"-- {name}", flush=True)
            installation, user = sandbox.Installation(), sandbox.User()
            try:
                scenarios.ALL[name](listener, installation, user)
            finally:
                for running in d.Program.running:
                    running.stop()
                d.Program.running.clear()
                installation.remove()
                user.remove()
    finally:
        listener.stop()
        screen.stop()
    return tap.status()


if __name__ == "__main__":
    sys.exit(main())
