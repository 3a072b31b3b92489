"""The end-to-end layer's runner: the scripts named (every one without a name) in turn, on an
Xvfb server of its own; see run.sh."""

import os
import subprocess
import sys

from penrift_tests import desktop as d, tap

HERE = os.path.dirname(os.path.abspath(__file__))
# The scripts that take arguments: the names they run by, each with its script and the
# arguments of each of its runs. Every other script of this folder (a module with a __main__
# block) runs once, without arguments, by its own name.
WITH_ARGUMENTS = {
    "lock_wait": ("lock_wait.py", [["command-line"], ["window"], ["close-while-installing"]]),
    "two_at_once": ("two_installers.py", [["at-once"]]),
    "two_during_install": ("two_installers.py", [["during"]]),
}


def scripts():
    """Every name this runner knows, in order, with its script and its runs' arguments."""
    found = {}
    for file in os.listdir(HERE):
        path = os.path.join(HERE, file)
        if file.endswith(".py") and file != "run.py" and \
                '__name__ == "__main__"' in open(path, encoding="utf-8").read():
            found[file[:-3]] = (file, [[]])
    for name, (script, runs) in WITH_ARGUMENTS.items():
        found.pop(script[:-3], None)
        found[name] = (script, runs)
    return dict(sorted(found.items()))


def run(name, script, runs):
    """Runs one name's script, once per entry of runs, passing its TAP lines on; whether all
    passed."""
    passed = True
    for arguments in runs:
        process = subprocess.Popen([sys.executable, os.path.join(HERE, script), *arguments],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for line in process.stdout:
            print(line, end="", flush=True)
            passed = passed and not line.startswith("not ok")
        status = process.wait()
        if status != 0 and passed:
            tap.check(f"{name} ends with status 0", False, f"got {status}")
            passed = False
    return passed


def main():
    known = scripts()
    started = d.runner_start(sys.argv[1:], known)
    if isinstance(started, int):
        return started
    names, display = started
    try:
        results = []
        for name in names:
            print(f"-- {name}", flush=True)
            results.append(run(name, *known[name]))
    finally:
        display.stop()
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
