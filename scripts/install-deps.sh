#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian 12 machine: the Debian packages
# (as root; otherwise it prints the exact apt-get line and fails) and the npm packages of the
# lock file. Both README commands run it first; it does nothing when all is there.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/deps.sh"
ensure_debian_packages "${PENRIFT_DEBIAN_PACKAGES[@]}" || exit 1
ensure_npm_packages "$root" || { echo "npm install failed" >&2; exit 1; }
