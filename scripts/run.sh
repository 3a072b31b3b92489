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

source tests/lib/env.sh
E2E_SHOTS=$root/build exec python3 scripts/lib/run_headless.py
