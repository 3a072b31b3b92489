#!/usr/bin/env bash
# Builds the installer and starts it with the packages in build/bin/resources/zxp.
# Without a display it runs under an Xvfb server of its own: it saves screenshots of the splash
# and of the main window as build/run-splash.png and build/run-main.png, then closes the program
# as a user would and reports its exit status.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh

cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)"
program=$root/build/bin/penrift-installer

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

source tests/e2e/lib.sh
E2E_SHOTS=$root/build
e2e_start_xvfb
"$program" &
E2E_PID=$!
trap 'kill "$E2E_PID" 2>/dev/null || true; e2e_stop_xvfb || true' EXIT

shoot() {
  local role=$1 window
  if ! window=$(e2e_wait_for 30 e2e_mapped_window "$role"); then
    echo "the $role window did not appear" >&2
    exit 1
  fi
  e2e_wait_for 10 e2e_painted "$window" || true
  e2e_screenshot "run-$role.png"
  echo "saved build/run-$role.png" >&2
  printf '%s\n' "$window"
}

shoot splash >/dev/null
main=$(shoot main)
e2e_close "$main"
e2e_wait_exit 10
echo "the installer ended with status $E2E_STATUS" >&2
exit "$E2E_STATUS"
