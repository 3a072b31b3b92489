#!/usr/bin/env bash
# Runs a Windows program of the MinGW build under Wine: the emulator of the cross build, for
# the build-time tools, the test listing and the tests.
#   wine.sh WINEPREFIX PROGRAM [ARGUMENTS...]
# The prefix is the build's own, created headless on first use. Wine's console ends lines
# with CR LF; the output gets plain LF, and the program's exit status is kept.
set -uo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i >/dev/null 2>&1 && wineserver -w
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# Through files, not pipes: a Wine service the program starts (services.exe, explorer.exe)
# inherits its output and keeps running, so a pipe would never end.
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
wine "$@" </dev/null >"$out" 2>"$err"
status=$?
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
exit "$status"
