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
started=$SECONDS
wine "$@" </dev/null >"$out" 2>"$err"
status=$?
# Every program of the build writes something before it ends with status 1, so a run that
# ends so with nothing on either stream never reached the program: Wine lost its process (seen
# once in many runs, the program's work not begun). It runs once more, and the repetition
# is noted beside the prefix, where the Windows layer reports it. A run that a test ended
# itself, with taskkill after its own wait of a minute, is not repeated.
if [ "$status" -eq 1 ] && [ ! -s "$out" ] && [ ! -s "$err" ] && [ $((SECONDS - started)) -lt 60 ]; then
  echo "$(date -u +%FT%TZ) $*" >>"$WINEPREFIX.repeated"
  wine "$@" </dev/null >"$out" 2>"$err"
  status=$?
fi
tr -d '\r' <"$out"
tr -d '\r' <"$err" >&2
exit "$status"
