#!/usr/bin/env bash
# Runs ctest with the given arguments (from the repository's root) and reports its tests as
# TAP lines after ctest's own output. Exits with ctest's status.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
report=$(mktemp --suffix=.xml)
trap 'rm -f "$report"' EXIT
ctest "$@" --output-junit "$report"
status=$?
python3 "$here/junit_tap.py" "$report" || status=1
exit "$status"
