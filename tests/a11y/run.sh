#!/usr/bin/env bash
# The accessibility layer: the real program (build/bin/penrift-installer) under an Xvfb server
# and a D-Bus session of its own, read as a screen reader reads it, through the AT-SPI bus
# that the session starts on first use: each screen's roles, names and states, the Tab stops,
# what is announced during an install and a wait for another installer, the dialogs' keys.
# Debian's Python runs it, for its AT-SPI binding (python3-gi, gir1.2-atspi-2.0). Each case
# is a TAP line; the status is non-zero on any failure.
#   tests/a11y/run.sh [NAME...]   only these scenarios: selection, install, splash_wait, install_wait,
#                                 dialogs
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/env.sh"
exec dbus-run-session -- /usr/bin/python3 "$here/run.py" "$@" 2> >(grep -v -E 'dbus-daemon|SpiRegistry' >&2)
