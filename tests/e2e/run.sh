#!/usr/bin/env bash
# The end-to-end layer: the real program (build/bin/penrift-installer) under an Xvfb server of
# its own, driven from outside as a user meets it (penrift_tests.desktop). Runs the scripts of
# this folder in turn (run.py); each reports its checks as TAP lines ("ok - name",
# "not ok - name"). The status is non-zero on any failure.
#   tests/e2e/run.sh [NAME...]   only these scripts, by name: lock_wait, window_keys, ...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/env.sh"
exec python3 "$here/run.py" "$@"
