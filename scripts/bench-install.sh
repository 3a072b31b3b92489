#!/usr/bin/env bash
# Benchmark (not a test): how fast penrift-invoke installs a package compared with bsdtar and
# unzip on the same package and disk, and how much memory it needs for a small and a large one.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/deps.sh"
ensure_debian_packages build-essential cmake libarchive-tools unzip python3 time
cmake --preset linux >/dev/null -S "$root"
cmake --build "$root/build" --target penrift-invoke -j"$(nproc)" >/dev/null
exec python3 "$root/scripts/bench/install.py" "$root/build/bin/penrift-invoke" "$@"
