#!/usr/bin/env bash
# Benchmark (not a test): start-up of the real program under Xvfb, measured from outside the
# process, against the floor of a bare WebKitGTK window loading one page from a custom scheme.
#   - splash painted: target within 1.15 x the floor's first paint
#   - main window mapped: target no later than 100 ms after the splash's 2.1 s minimum, which
#     runs from the splash page's start; its first paint is the earliest sign of that start
#     visible from outside, so the hand-over is measured from there
#   - the native process's peak resident memory
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${BENCH_RUNS:-7}
source "$root/scripts/lib/deps.sh"
ensure_debian_packages build-essential cmake pkg-config libwebkit2gtk-4.1-dev libx11-dev xvfb python3
cmake --preset linux -S "$root" >/dev/null
cmake --build "$root/build" -j"$(nproc)" >/dev/null
bench="$root/build/bench"
mkdir -p "$bench"
gcc -O2 -o "$bench/bare_webview" "$root/scripts/bench/bare_webview.c" \
  $(pkg-config --cflags --libs webkit2gtk-4.1)
gcc -O2 -o "$bench/watch_windows" "$root/scripts/bench/watch_windows.c" -lX11

exec 3>&1
Xvfb -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp -noreset 4>"$bench/display" >/dev/null 2>&1 &
xvfb=$!
home=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 50); do [ -s "$bench/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$bench/display")"

measure() {  # label, then the watch_windows arguments
  local label=$1
  shift
  for _ in $(seq "$runs"); do
    rm -rf "$home/config" "$home/state" "$home/run"
    mkdir -m 700 "$home/run"
    # A session of its own: an installer already running in this one would take the start.
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_RUNTIME_DIR=$home/run \
      "$bench/watch_windows" "$@" | sed "s/^/$label /"
  done
}
{
  measure floor 14171F -- "$bench/bare_webview"
  measure penrift --second 14171F -- "$root/build/bin/penrift-installer"
} | python3 "$root/scripts/bench/startup_figures.py"
