#!/usr/bin/env bash
# The Windows layer, under Wine: builds the MinGW-w64 dependencies (scripts/build-mingw-deps.sh,
# cached outside the work tree), cross-builds every native target but the WebView2 backend
# into build/windows, and runs there, in a Wine prefix of the build's own (created on first
# use, headless):
#   - the C++ tests with Windows expectations (ctest; Wine is the cross build's emulator),
#   - the checks of the program's executable resources,
#   - penrift-invoke.exe end to end (invoke_test.py).
# Prints "RESULT <passed> <failed>" as its last line.
#   PENRIFT_WINDOWS_BUILD     another build folder (default: build/windows)
#   PENRIFT_MINGW_DEPS_CACHE  another place for the dependency builds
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
# Adds a "<label> <passed> <failed>" line of `output` to the counts.
count() {
  local line ok bad
  if line=$(grep -E "^$1 [0-9]+ [0-9]+$" <<<"$2" | tail -n 1); then
    read -r _ ok bad <<<"$line"
    passed=$((passed + ok))
    failed=$((failed + bad))
  else
    failed=$((failed + 1))
  fi
}

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineboot wineserver; do
  command -v "$tool" >/dev/null || fail_setup "$tool is missing (g++-mingw-w64-x86-64-posix, wine)"
done
"$python" -c 'import pefile' 2>/dev/null || fail_setup "python3-pefile is missing"

echo "-- the MinGW-w64 dependencies"
started=$(date +%s)
deps=$(bash "$root/scripts/build-mingw-deps.sh") || fail_setup "the dependencies did not build"
echo "$deps ($(($(date +%s) - started)) s; $(cat "$(dirname "$deps")/complete"))"

# Headless: no display and no Wayland; no Mono or Gecko installer prompts.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$build"
# Ends this prefix's wineserver and the Wine processes it runs, nothing else.
trap 'wineserver -k >/dev/null 2>&1' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "-- creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot -i >"$build/wineboot.log" 2>&1 && timeout 120 wineserver -w ||
    { cat "$build/wineboot.log"; fail_setup "wineboot failed"; }
fi
wineserver -p  # one server for all the runs below

echo "-- cross-building with MinGW-w64 into $build"
# A folder configured from another source tree (an older layout of this layer) starts afresh.
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
if ! cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DPENRIFT_MINGW_DEPS="$deps" -DPENRIFT_WINEPREFIX="$WINEPREFIX" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  fail_setup "configure failed"
fi
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || {
  grep -E 'error|Error' "$build/build.log" | head -n 40
  fail_setup "build failed"
}

# Windows without a display: Wine's null graphics driver (some tests make page windows). The
# running wineserver and its desktop keep the driver they started with, so end them.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1

echo "-- C++ tests under Wine"
log="$build/ctest.log"
ctest --test-dir "$build" -j"$(nproc)" --timeout 300 --no-tests=error --output-on-failure 2>&1 |
  tee "$log" | grep -vE '^( +Start|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)'
if line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log"); then
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
else
  failed=$((failed + 1))
fi

echo "-- executable resources"
checks=$("$python" "$root/tests/windows/check_resources.py" "$build/bin/resource-probe.exe" \
  "$root/native/src/app/identity.h" 2>&1)
echo "$checks"
count CHECKS "$checks"
if (cd "$build/bin" && timeout 120 wine ./resource-probe.exe) >/dev/null 2>&1; then
  echo "ok   Windows loads the application icon at every size"
  passed=$((passed + 1))
else
  echo "FAIL Windows does not load the application icon at every size (status $?)"
  failed=$((failed + 1))
fi

echo "-- penrift-invoke.exe end to end"
outcome=$("$python" "$root/tests/windows/invoke_test.py" "$root/cmake/wine.sh" "$WINEPREFIX" \
  "$build/bin/penrift-invoke.exe" "$build/bin/resources/zxp" 2>&1)
echo "$outcome"
count COUNT "$outcome"

finish
