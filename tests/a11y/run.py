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
    started = d.runner_start(sys.argv[1:], scenarios.ALL, d.Screen)
    if isinstance(started, int):
        return started
    names, screen = started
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
