"""The end-to-end layer's runner: the scripts named (every one without a name) in turn, on an
Xvfb server of its own; see run.sh."""

import os
import subprocess
import sys

from penrift_tests import desktop as d, sandbox, tap

HERE = os.path.dirname(os.path.abspath(__file__))
# Each name: its script and the arguments of each of its runs.
SCRIPTS = {
    "check_remove": ("check_remove.py", [[]]),
    "damaged_package": ("damaged_package.py", [[]]),
    "failed_install_log": ("failed_install_log.py", [[]]),
    "instance_claim": ("instance_claim.py", [[]]),
    "lock_wait": ("lock_wait.py", [["command-line"], ["window"], ["close-while-installing"]]),
    "second_start": ("second_start.py", [[]]),
    "shell_early_close": ("shell_early_close.py", [[]]),
    "shell_lifecycle": ("shell_lifecycle.py", [[]]),
    "shell_no_display": ("shell_no_display.py", [[]]),
    "silent_install": ("silent_install.py", [[]]),
    "two_at_once": ("two_installers.py", [["at-once"]]),
    "two_during_install": ("two_installers.py", [["during"]]),
    "user_install": ("user_install.py", [[]]),
    "window_fit": ("window_fit.py", [[]]),
    "window_keys": ("window_keys.py", [[]]),
}


def run(name):
    """Runs one name's script(s), passing their TAP lines on; whether all passed."""
    script, runs = SCRIPTS[name]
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
    names = sys.argv[1:] or list(SCRIPTS)
    unknown = [n for n in names if n not in SCRIPTS]
    if unknown:
        print(f"unknown: {' '.join(unknown)}; the names: {' '.join(SCRIPTS)}", file=sys.stderr)
        return 2
    program = os.path.join(sandbox.BUILD_BIN, "penrift-installer")
    if not os.access(program, os.X_OK):
        tap.check(f"{program} was built", False)
        return 1
    try:
        display = d.Display()
    except RuntimeError as error:
        tap.check("Xvfb starts", False, str(error))
        return 1
    try:
        results = []
        for name in names:
            print(f"-- {name}", flush=True)
            results.append(run(name))
    finally:
        display.stop()
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
