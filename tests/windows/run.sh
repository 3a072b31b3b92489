#!/usr/bin/env bash
# The Windows layer, under Wine: builds the MinGW-w64 dependencies (scripts/build-mingw-deps.sh)
# and fetches Microsoft's WebView2 SDK (scripts/fetch-webview2-sdk.sh), both cached outside the
# work tree, cross-builds every native target, the shipping penrift-installer.exe with its
# WebView2 backend among them, into build/windows, and runs there, in a Wine prefix of the
# build's own (created on first use, headless):
#   - the C++ tests of native/tests that the Windows build makes, the shared ones and the
#     *_windows_test.cpp ones (ctest; Wine is the cross build's emulator),
#   - the checks of the executables' resources, and of the shipping program's imports and
#     hardening,
#   - penrift-invoke.exe and penrift-installer.exe's command line end to end (invoke_test.py),
#   - the shipping program's start-up paths with no WebView2 runtime (startup_test.py),
#   - the shipping program's windows and bridge through a scripted web view (webview_test.py),
#   - the Windows package: its file list, symbols, sums and signing (package_test.py), and
#     the same bytes from two copies of the tree built in folders of their own (rebuild_test.py).
# Every case is reported as a TAP line ("ok - name", "not ok - name"); exits non-zero on any
# failure.
#   tests/windows/run.sh [NAME...]   after the build, only these parts: cpp, resources, invoke,
#                                    startup, webview, package, rebuild
#   PENRIFT_WINDOWS_BUILD     another build folder (default: build/windows)
#   PENRIFT_MINGW_DEPS_CACHE  another place for the dependency builds
#   PENRIFT_WEBVIEW2_SDK_CACHE another place for the WebView2 SDK
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${PENRIFT_WINDOWS_BUILD:-$root/build/windows}
python=/usr/bin/python3  # Debian's, which has python3-pefile
[ -x "$python" ] || python=python3
source "$root/tests/lib/env.sh"
source "$root/tests/lib/parts.sh"
choose_parts "cpp resources invoke startup webview package rebuild" "$@"

status=0
fail_setup() {
  echo "not ok - windows layer: $*"
  exit 1
}

for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres wine wineboot wineserver \
  osslsigncode openssl softhsm2-util zip git; do
  command -v "$tool" >/dev/null || fail_setup "$tool is missing (scripts/install-deps.sh installs it)"
done
"$python" -c 'import pefile' 2>/dev/null || fail_setup "python3-pefile is missing"

echo "-- the MinGW-w64 dependencies"
started=$(date +%s)
deps=$(bash "$root/scripts/build-mingw-deps.sh") || fail_setup "the dependencies did not build"
echo "$deps ($(($(date +%s) - started)) s; $(cat "$(dirname "$deps")/complete"))"

echo "-- Microsoft's WebView2 SDK"
command -v dotnet >/dev/null ||
  echo "-- dotnet (the .NET SDK) is missing: the SDK's package comes from the NuGet flat container by curl"
sdk=$(bash "$root/scripts/fetch-webview2-sdk.sh") || fail_setup "the WebView2 SDK could not be fetched"
echo "$sdk ($(cat "$sdk/complete" | cut -c1-40)...)"

# Headless: no display and no Wayland; no Mono or Gecko installer prompts.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY=
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$build"
# Ends this prefix's wineserver and the Wine processes it runs, nothing else; and names the
# runs that cmake/wine.sh had to repeat (TAP comments, no cases).
rm -f "$WINEPREFIX.repeated"
trap 'wineserver -k >/dev/null 2>&1; [ ! -s "$WINEPREFIX.repeated" ] ||
  sed "s/^/# Wine lost the process and wine.sh ran it again: /" "$WINEPREFIX.repeated"' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "-- creating the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  timeout 300 wineboot -i >"$build/wineboot.log" 2>&1 && timeout 120 wineserver -w ||
    { cat "$build/wineboot.log"; fail_setup "wineboot failed"; }
fi
# Windows without a display: Wine's null graphics driver (some tests make page windows). A
# running wineserver keeps the driver it started with, so the setting comes first.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
# The system's long-path setting off, as on most Windows machines: paths past 260 characters
# work only because the program writes them in the extended-length form.
wine reg add 'HKLM\System\CurrentControlSet\Control\FileSystem' /v LongPathsEnabled \
  /t REG_DWORD /d 0 /f >/dev/null 2>&1
wineserver -k >/dev/null 2>&1
wineserver -w >/dev/null 2>&1
wineserver -p  # one server for all the runs below

echo "-- cross-building with MinGW-w64 into $build"
# A folder configured from another source tree (an older layout of this layer) starts afresh.
if [ -f "$build/CMakeCache.txt" ] &&
  ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$build/CMakeCache.txt"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
if ! cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DPENRIFT_MINGW_DEPS="$deps" -DPENRIFT_WEBVIEW2_SDK="$sdk" -DPENRIFT_WINEPREFIX="$WINEPREFIX" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  fail_setup "configure failed"
fi
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 || {
  grep -E 'error|Error' "$build/build.log" | head -n 40
  fail_setup "build failed"
}

if wanted cpp; then
  echo "-- C++ tests under Wine"
  bash "$root/scripts/lib/ctest-tap.sh" --test-dir "$build" -j"$(nproc)" --timeout 300 \
    --no-tests=error --output-on-failure 2>&1 |
    grep -vE '^( +Start|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)'
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  # The page windows' frame again with the system at 200 % (Wine's LogPixels, read when its
  # server starts), then back at 100 % for what follows.
  echo "-- the page windows' frame at 200 %"
  set_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
    wineserver -p
  }
  set_dpi 192
  (cd "$build/bin" && PENRIFT_TEST_DPI=192 timeout 300 wine ./shell_win32_frame_windows_test.exe) \
    >"$build/frame-200.log" 2>&1
  frame_status=$?
  sed -nE 's/^\[       OK \] ([^ ]+).*/ok - \1 at 200 %/p; s/^\[  FAILED  \] ([^ ]+) \(.*/not ok - \1 at 200 %/p' \
    "$build/frame-200.log"
  if [ "$frame_status" -ne 0 ]; then
    grep -A12 'Failure' "$build/frame-200.log" | head -n 60
    grep -q '^\[  FAILED  \]' "$build/frame-200.log" ||
      echo "not ok - the frame test at 200 % ended with status $frame_status"
    status=1
  fi
  set_dpi 96
fi

if wanted resources; then
  echo "-- executable resources"
  identity=("$root/native/src/app/identity.h" "$build/native/generated/app/identity_settings.h")
  "$python" "$root/tests/windows/check_resources.py" "$build/bin/resource-probe.exe" \
    "${identity[@]}" || status=1
  "$python" "$root/tests/windows/check_resources.py" --shipping --hardened \
    "$build/bin/penrift-installer.exe" "${identity[@]}" || status=1
  if (cd "$build/bin" && timeout 120 wine ./resource-probe.exe) >/dev/null 2>&1; then
    echo "ok - Windows loads the application icon at every size"
  else
    echo "not ok - Windows loads the application icon at every size (status $?)"
    status=1
  fi
fi

if wanted invoke; then
  echo "-- penrift-invoke.exe and penrift-installer.exe's command line end to end"
  "$python" "$root/tests/windows/invoke_test.py" "$root/cmake/wine.sh" "$WINEPREFIX" \
    "$build/bin/penrift-invoke.exe" "$build/bin/penrift-installer.exe" "$build/bin/resources/zxp" ||
    status=1
fi

if wanted startup; then
  echo "-- the shipping penrift-installer.exe's start-up with no WebView2 runtime"
  "$python" "$root/tests/windows/startup_test.py" "$root/cmake/wine.sh" "$WINEPREFIX" \
    "$build/bin/penrift-installer.exe" "$build/bin/penrift-installer-headless.exe" \
    "$build/bin/WebView2Loader.dll" "$build/standin-loader/WebView2Loader.dll" \
    "$build/bin/hold-instance.exe" "$build/bin/resources/zxp" || status=1
fi

if wanted webview; then
  echo "-- the shipping penrift-installer.exe's windows through a scripted web view"
  "$python" "$root/tests/windows/webview_test.py" "$root/cmake/wine.sh" "$WINEPREFIX" \
    "$build/bin/penrift-installer.exe" "$build/bin/penrift-invoke.exe" \
    "$build/standin-loader/WebView2Loader.dll" "$build/bin/resources/zxp" "$root/src" || status=1
fi

if wanted package; then
  echo "-- the Windows package"
  "$python" "$root/tests/windows/package_test.py" "$root/cmake/wine.sh" "$WINEPREFIX" \
    "$root/scripts/package-windows.sh" "$build" "$sdk" "$root/native/src/app/identity.h" || status=1
fi

if wanted rebuild; then
  echo "-- the Windows package rebuilt from two copies of the tree"
  "$python" "$root/tests/windows/rebuild_test.py" "$root" || status=1
fi

exit "$status"
