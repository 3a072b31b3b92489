#!/usr/bin/env bash
# The Win32 layer under Wine: builds tests/windows with MinGW-w64 into build/windows, runs
# the GoogleTest program and the resource checks in a Wine prefix of its own (created on first
# use, headless), and prints "RESULT <passed> <failed>" as its last line.
#   PENRIFT_WINDOWS_BUILD  another build folder (default: build/windows)
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${PENRIFT_WINDOWS_BUILD:-$root/build/windows}
python=/usr/bin/python3  # Debian's, which has python3-pefile
[ -x "$python" ] || python=python3

passed=0
failed=0
finish() {
  echo "RESULT $passed $failed"
  [ "$failed" -eq 0 ]
  exit
}
fail_setup() {
  echo "windows layer: $*" >&2
  failed=$((failed + 1))
  finish
}

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineboot wineserver; do
  command -v "$tool" >/dev/null || fail_setup "$tool is missing (g++-mingw-w64-x86-64-posix, wine)"
done
"$python" -c 'import pefile' 2>/dev/null || fail_setup "python3-pefile is missing"

echo "-- building the Win32 layer with MinGW-w64 into $build"
mkdir -p "$build"
if ! cmake -S "$root/tests/windows" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  fail_setup "configure failed"
fi
cmake --build "$build" -j"$(nproc)" >/dev/null || {
  cmake --build "$build" 2>&1 | tail -n 40
  fail_setup "build failed"
}

# Headless: no display and no Wayland; no Mono or Gecko installer prompts.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=
export WINEDLLOVERRIDES="mscoree,mshtml="
# Ends this prefix's wineserver and the Wine processes it runs, nothing else.
trap 'wineserver -k >/dev/null 2>&1' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "-- creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot -i >"$build/wineboot.log" 2>&1 && timeout 120 wineserver -w ||
    { cat "$build/wineboot.log"; fail_setup "wineboot failed"; }
fi

# Windows without a display: Wine's null graphics driver (some tests make page windows). The
# running wineserver and its desktop keep the driver they started with, so end them.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1

echo "-- C++ tests under Wine"
log="$build/windows-tests.log"
# Wine's console writes CR LF line ends.
(cd "$build" && timeout 600 wine ./penrift-windows-tests.exe --gtest_color=no) 2>"$log.stderr" |
  tr -d '\r' >"$log"
status=${PIPESTATUS[0]}
cat "$log"
if summary=$(grep -E '^\[==========\] [0-9]+ tests? from' "$log"); then
  ok=$(sed -nE 's/^\[  PASSED  \] ([0-9]+) tests?\.$/\1/p' "$log")
  bad=$(sed -nE 's/^\[  FAILED  \] ([0-9]+) tests?, listed below:$/\1/p' "$log")
  passed=$((passed + ${ok:-0}))
  failed=$((failed + ${bad:-0}))
  [ "$status" -ne 0 ] && [ "${bad:-0}" -eq 0 ] && failed=$((failed + 1))
else
  echo "the test program ended without a summary (status $status)"
  cat "$log.stderr"
  failed=$((failed + 1))
fi

echo "-- executable resources"
checks=$("$python" "$root/tests/windows/check_resources.py" "$build/resource-probe.exe" \
  "$root/native/src/app/identity.h" 2>&1)
echo "$checks"
if line=$(grep -E '^CHECKS [0-9]+ [0-9]+$' <<<"$checks"); then
  read -r _ ok bad <<<"$line"
  passed=$((passed + ok))
  failed=$((failed + bad))
else
  failed=$((failed + 1))
fi
if (cd "$build" && timeout 120 wine ./resource-probe.exe) 2>/dev/null; then
  echo "ok   Windows loads the application icon at every size"
  passed=$((passed + 1))
else
  echo "FAIL Windows does not load the application icon at every size (status $?)"
  failed=$((failed + 1))
fi

finish
